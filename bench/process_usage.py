#!/usr/bin/env python3
"""What the whole running program costs, each figure beside its goal, in one run:

- steady CPU of plumbline-replay on three 640 x 480 MJPEG clips at 15 samples a second (a
  person tracked, the same in bad posture, an empty scene), as a ratio to the floor: the CPU
  of 15 landmark-model invokes a second, paced as the program runs them, through the
  program's own model wrapper, timed right before, during and right after each clip;
- its threads and their names;
- private (Pss_Anon) and resident memory at minutes 2 and 10 of the person clip; private
  memory with nobody in view, and over a clip where the person leaves and comes back;
- the time from the exec of the process to the grey dot on the X screen, split into steps;
- plumbline itself on the virtual webcam (tests/support/virtual_webcam) at 30 frames a second,
  YUYV and MJPG: the same CPU ratio, threads and memory, and the age of the frame each reading
  came from (capture to delivery, from the device's log), median and worst.

The clips are made from the fixtures with OpenCV's MJPEG writer. The program runs on a
virtual X screen of the benchmark's own, with a window manager and a tray host, started here
with the same steps and readiness checks as tests/e2e/lib.sh (tests/support/x_ready.py), each
process in a session of its own, ended (with its group) before it is reaped.

Usage: bench/process_usage.py [--quick] [--profile] [BUILD_DIR]
  --quick    memory at 30 s and 90 s instead of minutes 2 and 10, shorter CPU windows
  --profile  afterwards, 15 s of perf samples on each clip: the share of each library
"""
import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from x_ready import Timeout, XReady, wait_until  # noqa: E402
SCREEN_W, SCREEN_H = 1024, 768
DOT_X, DOT_Y, DOT_SIZE = SCREEN_W - 46, SCREEN_H - 94, 22   # the dot window's top-left corner
TRAY_AREA = (SCREEN_W - 120, 0, 120, 32)                    # where trayer is put
COLOURS = {"grey": 0x808080, "green": 0x3CAA5A, "red": 0xE0463C}
CLK_TCK = os.sysconf("SC_CLK_TCK")


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def mib(kib):
    return f"{kib / 1024:.1f}"


# --- the processes of the run, each in a session of its own --------------------------------

class Session:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="plumbline-bench.")
        self.children = []   # started after the X server, ended before it
        self.xvfb = None
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        os.environ["LOCALAPPDATA"] = os.path.join(self.tmp, "appdata")
        os.environ["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "runtime")
        os.mkdir(os.environ["XDG_RUNTIME_DIR"], 0o700)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def log(self, name):
        return open(self.path(name), "ab")

    def spawn(self, argv, out, err=None, env=None):
        with self.log(out) as o, self.log(err or out) as e:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=o, stderr=e, env=env,
                                       start_new_session=True)
        self.children.append(process)
        return process

    @staticmethod
    def end(process, timeout=10):
        """SIGTERM to the process and its group, then SIGKILL; only this code reaps it, so
        until the wait below its pid and group are its own."""
        def signal_all(signum):
            for send in (lambda: os.killpg(process.pid, signum), lambda: process.send_signal(signum)):
                try:
                    send()
                except ProcessLookupError:
                    pass
        if process.returncode is None:
            signal_all(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                signal_all(signal.SIGKILL)
                process.wait()

    def stop(self, process):
        self.end(process)
        if process in self.children:
            self.children.remove(process)

    def start_x(self, wm=False, tray=False):
        """Xvfb (its display number, then an answered request), then openbox once it has
        announced itself and trayer once it owns the tray selection, as tests/e2e/lib.sh does."""
        try:
            self._start_xvfb()
            x = None

            def answers():
                nonlocal x
                try:
                    x = XReady()
                except OSError:
                    return False
                return True
            wait_until(f"an answer from Xvfb on {os.environ['DISPLAY']}", answers, 10, self.xvfb, self.path("xvfb.log"))
            try:
                if wm:
                    openbox = self.spawn(["openbox", "--sm-disable"], "wm.log")
                    wait_until("openbox managing the screen", x.wm, 10, openbox, self.path("wm.log"))
                if tray:
                    trayer = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                         "--width", "120", "--heighttype", "pixel", "--height", "32"], "tray.log")
                    wait_until("trayer owning the tray selection", x.tray, 10, trayer, self.path("tray.log"))
            finally:
                x.close()
        except (Timeout, OSError) as error:
            fail(str(error))

    def _start_xvfb(self):
        # -noreset: without it the server resets whenever its last client leaves, and refuses
        # connections while it does. Xvfb gives up ("server already running") when a server
        # started for a fixed display takes the lock of the one it picked: it is started again.
        for attempt in range(3):
            read_end, write_end = os.pipe()
            with self.log("xvfb.log") as log:
                self.xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                     "-nolisten", "tcp", "-noreset"],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,), start_new_session=True)
            os.close(write_end)
            number = b""

            def has_number():
                nonlocal number
                if select.select([read_end], [], [], 0.05)[0]:
                    number += os.read(read_end, 16) or b"\n"   # end of file: Xvfb has gone
                return number.endswith(b"\n")
            try:
                wait_until("the display number of Xvfb", has_number, 10, self.xvfb, self.path("xvfb.log"))
            except Timeout:
                if self.xvfb.poll() is None or attempt == 2:
                    raise
                continue
            finally:
                os.close(read_end)
            if number.strip():
                os.environ["DISPLAY"] = ":" + number.decode().strip()
                return
            self.xvfb.wait()
        raise Timeout("the display number of Xvfb: it ended each time\n" + open(self.path("xvfb.log")).read())

    def close(self):
        for process in reversed(self.children):
            self.end(process)
        if self.xvfb:
            self.end(self.xvfb)
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- the X screen, read in place ------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            fail("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def count(self, x, y, w, h, rgb):
        """How many pixels of the area have exactly that colour."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            return 0
        im = image.contents
        if im.bits_per_pixel != 32:
            fail("the X screen must have 32 bits a pixel")
        found = 0
        for row in range(im.height):
            line = ctypes.string_at(im.data + row * im.bytes_per_line, im.width * 4)
            found += sum(1 for col in range(im.width) if int.from_bytes(line[4 * col:4 * col + 3], "little") == rgb)
        self.x11.XFree(im.data)
        self.x11.XFree(image)
        return found

    def dot_shows(self):
        return self.count(DOT_X, DOT_Y, DOT_SIZE, DOT_SIZE, COLOURS["grey"]) > 20  # the disc is some 250 pixels

    def tray_state(self):
        """The tray icon's colour, to show the clip is in the state it is meant to show."""
        for name, rgb in COLOURS.items():
            if self.count(*TRAY_AREA, rgb) > 20:
                return name
        return "none"

    def close(self):
        self.x11.XCloseDisplay(self.display)


# --- figures of a running process -----------------------------------------------------------

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime + stime


def threads(pid):
    """The thread count and the names, "name" or "name xN", in name order."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().rstrip("\n"))
        except FileNotFoundError:
            pass
    counts = Counter(names)
    return len(names), ", ".join(name + (f" x{n}" if n > 1 else "") for name, n in sorted(counts.items()))


def smaps(pid, key):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            words = line.split()
            if words and words[0] == key + ":":
                return int(words[1])
    fail(f"no {key} in /proc/{pid}/smaps_rollup")


# --- the benchmark --------------------------------------------------------------------------

STEPS = [("process and library loading", "main"), ("camera open", "camera"), ("settings", "settings"),
         ("model located", "model located"), ("model check", "model check"),
         ("detector interpreter", "detector interpreter"), ("landmark interpreter", "landmark interpreter"),
         ("rest of the detector", "detector"), ("monitor", "monitor"), ("Qt start", "Qt"),
         ("rest of the overlay", "overlay"), ("dashboard", "dashboard"), ("tray", "tray"),
         ("first frame", "first frame"), ("first sample", "first sample"),
         ("first paint, until the dot shows", "dot")]   # (label, the mark that ends the step); "dot" is the poll's own


class Bench:
    def __init__(self, build, session, screen, quick):
        self.build, self.session, self.screen, self.quick = build, session, screen, quick
        if quick:
            self.mem_marks, self.mem_label, self.window = (30, 90), ("30 s", "90 s"), 15
        else:
            self.mem_marks, self.mem_label, self.window = (120, 600), ("2 min", "10 min"), 30
        # The floor is also timed during a window, every floor_every seconds, on another core:
        # the neighbours' load then weighs on both sides at the same moments.
        self.floor_every = 10 if quick else 60
        self.clips = session.path("clips")
        os.mkdir(self.clips)
        self.max_threads, self.names = 0, ""
        self.pss, self.rss = [], []

    def tool(self, name):
        return os.path.join(self.build, name)

    def clip(self, name):
        return os.path.join(self.clips, name + ".avi")

    def make_clip(self, kind, seconds, name=None):
        subprocess.run([self.tool("bench/plumbline-make-clip"), kind, str(seconds), self.clip(name or kind)],
                       check=True, stdout=subprocess.DEVNULL)

    def floor_seconds(self):
        """CPU seconds of one second of tracking: 15 landmark invokes, one every 1/15 s as the
        program runs them (each after the thread has slept, on caches the machine has used
        meanwhile), over three seconds."""
        out = subprocess.run([self.tool("bench/plumbline_bench"), "--benchmark_filter=^BM_Landmarks15InvokesPaced/",
                              "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
        b = json.loads(out)["benchmarks"][0]
        return b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]

    def start_app(self, argv, env=None):
        self.app_started = time.monotonic()
        return self.session.spawn(argv, "app.out", "app.err", env)

    def start_replay(self, clip):
        return self.start_app([self.tool("plumbline-replay"), clip])

    @staticmethod
    def ratio(floors, cpu, per_invoke):
        floor = sum(floors) / len(floors)
        text = f"{cpu / floor:.2f} ({100 * cpu:.1f} % of a core; floor {100 * floor:.1f} %"
        if per_invoke:
            text += ": " + " ".join(f"{f * 1000 / 15:.1f}" for f in floors) + " ms an invoke"
        return cpu / floor, text + ")"

    def take_marks(self, app):
        """Memory at the marks of the long run, counted from its start."""
        age = time.monotonic() - self.app_started
        while len(self.pss) < len(self.mem_marks) and age >= self.mem_marks[len(self.pss)]:
            self.pss.append(smaps(app.pid, "Pss_Anon"))
            self.rss.append(smaps(app.pid, "Rss"))

    def measure(self, clip, warmup, seconds, marks=False):
        """CPU a second over SECONDS after WARMUP, as a ratio to the floor timed before, during
        and after; returns (ratio, text, tray state)."""
        floors = [self.floor_seconds()]
        app = self.start_replay(clip)
        time.sleep(warmup)
        start, t0 = time.monotonic(), cpu_ticks(app.pid)
        next_floor = start + self.floor_every / 2
        while time.monotonic() - start < seconds:
            time.sleep(1)
            n, names = threads(app.pid)
            if n > self.max_threads:
                self.max_threads, self.names = n, names
            if marks:
                self.take_marks(app)
            now = time.monotonic()
            if now >= next_floor and now - start + 6 < seconds:
                floors.append(self.floor_seconds())
                next_floor = time.monotonic() + self.floor_every
        t1, elapsed = cpu_ticks(app.pid), time.monotonic() - start
        state = self.screen.tray_state()
        self.session.stop(app)
        floors.append(self.floor_seconds())
        return (*self.ratio(floors, (t1 - t0) / CLK_TCK / elapsed, True), state)

    def private_memory_while(self, clip, warmup, seconds):
        """Pss_Anon once a second from WARMUP on, for SECONDS: the medians of the first and of
        the last third, their largest samples, and the growth between the medians."""
        app = self.start_replay(clip)
        time.sleep(warmup)
        kib = []
        for _ in range(seconds):
            kib.append(smaps(app.pid, "Pss_Anon"))
            time.sleep(1)
        self.session.stop(app)
        third = max(1, len(kib) // 3)
        first, last = kib[:third], kib[-third:]
        return (f"{mib(statistics.median(first))} / {mib(statistics.median(last))} MiB (largest {mib(max(first))} / "
                f"{mib(max(last))}; growth {mib(statistics.median(last) - statistics.median(first))} MiB)")

    def startup_split(self, runs=5):
        """From the exec of the process to the grey dot on the X screen, polled every
        millisecond in the dot's place; the median of RUNS starts of the person clip, and the
        median of each step from the marks of plumbline-replay --startup-marks (each step
        counted from the end of the one before, the first from the exec; the last one ends
        when the dot shows, which may come before the first pass's own "first paint" mark)."""
        if self.screen.dot_shows():
            fail("startup: a grey dot shows before the start")
        totals, split = [], {label: [] for label, _ in STEPS}
        for run in range(runs):
            with open(self.session.path(f"startup{run}.err"), "w+") as err:
                start = time.monotonic()
                app = subprocess.Popen([self.tool("plumbline-replay"), "--startup-marks", self.clip("person")],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
                self.session.children.append(app)
                seen = None
                while time.monotonic() - start < 20:
                    if self.screen.dot_shows():
                        seen = time.monotonic()
                        break
                    time.sleep(0.001)
                self.session.stop(app)
                if seen is None:
                    fail("startup: no grey dot within 20 s")
                err.seek(0)
                marks = {"dot": seen}
                for line in err:
                    words = line.split()
                    if len(words) >= 3 and words[0] == "startup":
                        marks.setdefault(" ".join(words[1:-1]), float(words[-1]))
            totals.append(seen - start)
            before = start
            for label, mark in STEPS:
                if mark in marks:
                    split[label].append(marks[mark] - before)
                    before = marks[mark]
            while self.screen.dot_shows():
                time.sleep(0.05)
        total = statistics.median(totals)
        lines = [f"  {label:<42} {1000 * statistics.median(split[label]):7.1f} ms"
                 for label, _ in STEPS if split[label]]
        return total, f"{total:.3f} (of {' '.join(f'{t:.3f}' for t in totals)})", lines

    def measure_webcam(self, webcam_lib, fmt):
        """As measure, for plumbline on the virtual webcam delivering FMT; frames come from a
        3 s person clip looped by the device at 30 frames a second. Its pictures sit in the
        device's shared memory (counted in Rss, not in Pss_Anon), as a driver's buffers do."""
        log = self.session.path(f"webcam_{fmt}.log")
        floors = [self.floor_seconds()]
        env = dict(os.environ, LD_PRELOAD=webcam_lib, VIRTUAL_WEBCAM_SOURCE=self.clip("webcam_person"),
                   VIRTUAL_WEBCAM_FORMAT=fmt, VIRTUAL_WEBCAM_FPS="30", VIRTUAL_WEBCAM_LOG=log)
        app = self.start_app([self.tool("plumbline")], env)
        time.sleep(8)
        since, t0 = time.monotonic(), cpu_ticks(app.pid)
        most, names = 0, ""
        for _ in range(self.window):
            time.sleep(1)
            n, seen = threads(app.pid)
            if n > most:
                most, names = n, seen
        t1, elapsed = cpu_ticks(app.pid), time.monotonic() - since
        memory = f"{mib(smaps(app.pid, 'Pss_Anon'))} MiB Pss_Anon, {mib(smaps(app.pid, 'Rss'))} MiB Rss"
        state = self.screen.tray_state()
        self.session.stop(app)
        floors.append(self.floor_seconds())
        ratio, text = self.ratio(floors, (t1 - t0) / CLK_TCK / elapsed, False)
        ages = []
        with open(log) as f:
            for line in f:
                words = line.split()
                if words and words[0] == "frame" and float(words[3]) >= since:
                    ages.append(1000 * (float(words[3]) - float(words[2])))
        age = (f"median {statistics.median(ages):.0f} ms, worst {max(ages):.0f} ms over {len(ages)} readings"
               if ages else "no readings")
        return ratio, text, state, f"{most}: {names}", memory, age

    def profile(self, name):
        app = self.start_replay(self.clip(name))
        time.sleep(12)
        data = self.session.path(f"{name}.perf")
        subprocess.run(["perf", "record", "-q", "-F", "999", "-e", "cpu-clock", "-p", str(app.pid), "-o", data,
                        "--", "sleep", "15"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session.stop(app)
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "dso", "--stdio"],
                                capture_output=True, text=True).stdout
        print()
        print(f"Profile, {name} clip: share of the samples by library")
        for line in report.splitlines():
            words = line.split()
            if "%" not in line or len(words) < 2:
                continue
            try:
                share = float(words[0].rstrip("%"))
            except ValueError:
                continue
            if share >= 0.3:
                print(f"  {words[0]:>7}  {words[1]}")


def row(goal, figure, target, ok=None):
    line = f"{goal:<44} {figure:<76} {target}"
    if ok is not None:
        line += " ok" if ok else " MISSED"
    print(line, flush=True)


def run(args, session):
    build = os.path.abspath(args.build_dir)
    for tool in ("plumbline-replay", "bench/plumbline-make-clip", "bench/plumbline_bench"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            fail(f"{os.path.join(build, tool)} is missing: build first")
    webcam_lib = os.path.join(build, "tests/support/virtual_webcam/libvirtual_webcam.so")
    if args.profile and not shutil.which("perf"):
        fail("--profile needs perf (linux-perf)")

    session.start_x(wm=True, tray=True)
    screen = Screen()
    try:
        bench = Bench(build, session, screen, args.quick)
        bench.make_clip("person", 20)
        bench.make_clip("bad", bench.window + 20)
        bench.make_clip("empty", 20)
        bench.make_clip("comes", 27)

        m0, m1 = bench.mem_marks
        clips = {}
        clips["person"] = bench.measure(bench.clip("person"), m0, m1 - m0 + 1, marks=True)
        clips["bad"] = bench.measure(bench.clip("bad"), 12, bench.window)
        clips["empty"] = bench.measure(bench.clip("empty"), 5, bench.window)
        nobody = bench.private_memory_while(bench.clip("empty"), 10, 30)
        comes = bench.private_memory_while(bench.clip("comes"), 10, 60 if args.quick else 270)
        startup = bench.startup_split()

        if not os.path.isfile(webcam_lib):
            fail(f"{webcam_lib} is missing: build first")
        bench.make_clip("person", 3, "webcam_person")
        webcam = {fmt: bench.measure_webcam(webcam_lib, fmt) for fmt in ("YUYV", "MJPG")}

        if len(bench.pss) < 2:
            fail("the memory marks were not reached")
        pss, rss = bench.pss, bench.rss
        growth = pss[1] - pss[0]
        label = bench.mem_label
        print()
        print("Plumbline whole-program cost (" + (
            f"QUICK run: memory at {label[0]} and {label[1]}, not minutes 2 and 10" if args.quick else "full run") + ")")
        print(f"{'goal':<44} {'figure':<76} target")
        for name, (ratio, text, state) in clips.items():
            row(f"CPU / model floor, {name} (tray {state})", text, "<= 1.2", ratio <= 1.2)
        row("threads while running (most seen)", f"{bench.max_threads}: {bench.names}", "<= 6", bench.max_threads <= 6)
        # 60 MiB, plus the model file's 5.5 MiB, which the program holds in memory of its own.
        for at, kib in zip(label, pss):
            row(f"private memory (Pss_Anon) at {at}", f"{mib(kib)} MiB", "<= 66", kib <= 66 * 1024)
        row("growth between the two", f"{mib(growth)} MiB", "<= 1", growth <= 1024)
        row(f"resident memory (Rss) at {label[0]} / {label[1]}", f"{mib(rss[0])} / {mib(rss[1])} MiB", "(for reference)")
        row("private memory, nobody in view (first / last)", nobody, "(for reference)")
        row("private memory, person comes and goes", comes, "flat")
        total, text, steps = startup
        row("start-up to the grey dot on screen, seconds", text, "<= 0.5", total <= 0.5)
        for line in steps:
            print(line)
        for fmt, (ratio, text, state, thread_text, memory, age) in webcam.items():
            row(f"CPU / model floor, webcam {fmt} (tray {state})", text, "<= 1.2", ratio <= 1.2)
            row("  threads (most seen)", thread_text, "(for reference)")
            row("  memory at the end of the window", memory, "(for reference)")
            row("  frame age at reading, 30 fps device", age, "(for reference)")

        if args.profile:
            for name in ("person", "bad", "empty"):
                bench.profile(name)
    finally:
        screen.close()


def main():
    parser = argparse.ArgumentParser(description="What the whole running program costs, each figure beside its goal.")
    parser.add_argument("--quick", action="store_true",
                        help="memory at 30 s and 90 s instead of minutes 2 and 10, shorter CPU windows")
    parser.add_argument("--profile", action="store_true",
                        help="afterwards, 15 s of perf samples on each clip: the share of each library")
    parser.add_argument("build_dir", nargs="?", default=os.path.join(HERE, "..", "build"), metavar="BUILD_DIR")
    args = parser.parse_args()
    if not os.path.isdir(args.build_dir):
        sys.exit(f"FAIL: {args.build_dir} is not a folder")

    # A signal ends the run through the cleanup below, like any failure.
    def stop(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)

    session = Session()
    try:
        run(args, session)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as error:
        print(f"FAIL: {' '.join(map(str, error.cmd))} ended with status {error.returncode}", file=sys.stderr)
        return 1
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
