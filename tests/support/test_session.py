#!/usr/bin/env python3
"""Runs one whole-program test in a session of its own, and ends what it leaves behind.

Usage: test_session.py LOG_DIR -- COMMAND [ARG...]

COMMAND runs in a new session with a fresh folder as its E2E_TMP, reached as LOG_DIR (a link
to it: the folder itself lies outside the source and build trees, where the program would take
a copy of itself for a build of the tree, and keeps the paths of its sockets short). This is a
child subreaper: whatever the test starts, and whatever those start and orphan, stays a
descendant of it. Once COMMAND has ended, every process still left is ended through a pidfd
opened while it was an unreaped child of ours, so no signal can reach a process that merely
got a recycled number: SIGTERM, then SIGKILL after a grace period. LOG_DIR is removed after a
pass (status 0) or a skip (77), and kept, with its path printed, otherwise; the next run of the
same test removes it.

The exit status is COMMAND's (128 + N when signal N ended it).
"""
import ctypes
import os
import select
import shutil
import signal
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
GRACE = 5.0 * float(os.environ.get("PLUMBLINE_TEST_TIMEOUT_SCALE") or 1)


def children():
    """Our own children, reaped or not: the kernel lists them per thread."""
    found = set()
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as f:
                found.update(int(p) for p in f.read().split())
        except FileNotFoundError:
            pass
    return found


def reap_orphans(test_pid):
    """Reaps children that have ended, except the test itself (waited for by pidfd)."""
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if info is None or info.si_pid == test_pid:
            return
        os.waitid(os.P_PID, info.si_pid, os.WEXITED)


def end_all():
    """Ends every descendant, generation by generation (the grandchildren of one we end become
    our children). A pidfd is opened only for a child we have not reaped: its number is ours."""
    while True:
        fds = {}
        for pid in children():
            try:
                fds[pid] = os.pidfd_open(pid)
            except ProcessLookupError:
                pass
        if not fds:
            return
        for fd in fds.values():
            try:
                signal.pidfd_send_signal(fd, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + GRACE
        waiting = dict(fds)
        while waiting:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select(list(waiting.values()), [], [], left)
            for fd in ready:
                waiting = {p: f for p, f in waiting.items() if f != fd}
        for fd in waiting.values():
            try:
                signal.pidfd_send_signal(fd, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for fd in fds.values():
            try:
                os.waitid(os.P_PIDFD, fd, os.WEXITED)
            except ChildProcessError:
                pass
            os.close(fd)


def forget(log_dir):
    """Removes LOG_DIR, and the folder it leads to."""
    if os.path.islink(log_dir):
        shutil.rmtree(os.readlink(log_dir), ignore_errors=True)
        os.unlink(log_dir)
    else:
        shutil.rmtree(log_dir, ignore_errors=True)


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    log_dir, command = os.path.abspath(sys.argv[1]), sys.argv[3:]
    forget(log_dir)
    os.makedirs(os.path.dirname(log_dir), exist_ok=True)
    folder = tempfile.mkdtemp(prefix=f"plumbline-{os.path.basename(log_dir)}.")
    os.symlink(folder, log_dir)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"test_session: prctl: {os.strerror(ctypes.get_errno())}")

    env = dict(os.environ, E2E_TMP=folder, PLUMBLINE_TEST_SESSION=folder)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            os.execvpe(command[0], command, env)
        finally:
            os._exit(127)
    test = os.pidfd_open(pid)

    # A signal to this process (CTest's timeout, ^C) goes to the test, whose traps clean up.
    def forward(signum, _frame):
        try:
            signal.pidfd_send_signal(test, signum)
        except ProcessLookupError:
            pass
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    signal.signal(signal.SIGCHLD, lambda *_: None)   # wakes the select below

    while True:
        try:
            ready, _, _ = select.select([test], [], [], 1.0)
        except InterruptedError:
            ready = []
        if ready:
            break
        reap_orphans(pid)
    status = os.waitid(os.P_PIDFD, test, os.WEXITED)
    os.close(test)
    code = status.si_status if status.si_code == os.CLD_EXITED else 128 + status.si_status
    end_all()

    if code in (0, 77):
        forget(log_dir)
    else:
        print(f"test logs kept in {log_dir}", file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
