#!/usr/bin/env python3
"""Readiness of a test's X session, and the tests' wait on a condition, for Python and shell.

As a command (exit status 0 when ready, 1 when not yet):
  x_ready.py wm     a window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the
                    root window names a window that exists)
  x_ready.py tray   a system tray host owns _NET_SYSTEM_TRAY_S<screen>
on the display in DISPLAY. As a module: XReady (the same checks on one connection) and
wait_until, the wait that the benchmark and the tests share.
"""
import ctypes
import os
import sys
import time

SCALE = float(os.environ.get("PLUMBLINE_TEST_TIMEOUT_SCALE") or 1)


class Timeout(Exception):
    pass


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as error:
        return f"({path}: {error.strerror})"


def wait_until(what, ready, seconds, process=None, log=None, every=0.05):
    """Waits until ready() is true, at most SECONDS times PLUMBLINE_TEST_TIMEOUT_SCALE. Raises
    Timeout naming WHAT, with the end of LOG, when the time is up or PROCESS (a Popen) ends."""
    deadline = time.monotonic() + seconds * SCALE
    while True:
        if ready():
            return
        why = None
        if process is not None and process.poll() is not None:
            why = f"{what}: {os.path.basename(str(process.args[0]))} ended with status {process.returncode}"
        elif time.monotonic() >= deadline:
            why = f"{what}: not within {seconds * SCALE:g} s"
        if why:
            raise Timeout(why + (f"\n--- {log}:\n{tail(log)}" if log else ""))
        time.sleep(every)


# Kept for the life of the process: Xlib holds on to it.
_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


class XReady:
    def __init__(self, display=None):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XRootWindow.restype = ctypes.c_ulong
        x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window gone between two requests must not end the process (Xlib's default).
        x11.XSetErrorHandler(_IGNORE_ERRORS)
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode() if display else None)
        if not self.display:
            raise OSError("cannot open the X display")
        self.screen = x11.XDefaultScreen(self.display)
        self.root = x11.XRootWindow(self.display, self.screen)

    def _window_property(self, window, name):
        atom = self.x11.XInternAtom(self.display, name.encode(), 0)
        kind, fmt, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                         ctypes.c_void_p())
        status = self.x11.XGetWindowProperty(self.display, window, atom, 0, 1, 0, 33,  # XA_WINDOW
                                             ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                             ctypes.byref(after), ctypes.byref(data))
        value = 0
        if status == 0 and data.value:
            if count.value == 1 and fmt.value == 32:
                value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x11.XFree(data)
        return value

    def wm(self):
        """The window manager's check window, on the root and on itself (EWMH)."""
        check = self._window_property(self.root, "_NET_SUPPORTING_WM_CHECK")
        return bool(check) and self._window_property(check, "_NET_SUPPORTING_WM_CHECK") == check

    def tray(self):
        atom = self.x11.XInternAtom(self.display, f"_NET_SYSTEM_TRAY_S{self.screen}".encode(), 0)
        return self.x11.XGetSelectionOwner(self.display, atom) != 0

    def close(self):
        self.x11.XCloseDisplay(self.display)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("wm", "tray"):
        sys.exit(__doc__)
    try:
        x = XReady()
    except OSError:
        return 1
    try:
        return 0 if getattr(x, sys.argv[1])() else 1
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
