#!/usr/bin/env python3
"""Readiness of a test's X session, and the tests' wait on a condition, for Python and shell.

As a command (exit status 0 when ready, 1 when not yet):
  x_ready.py wm     a window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the
                    root window names a window that exists) and handles its events: it maps a
                    window of ours, which is then withdrawn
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


class XWindowAttributes(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("x", "y", "width", "height", "border_width", "depth")] + [
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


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
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        # A window gone between two requests must not end the process (Xlib's default).
        x11.XSetErrorHandler(_IGNORE_ERRORS)
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode() if display else None)
        if not self.display:
            raise OSError("cannot open the X display")
        self.screen = x11.XDefaultScreen(self.display)
        self.root = x11.XRootWindow(self.display, self.screen)

    def _window_properties(self, window, name, most=1):
        atom = self.x11.XInternAtom(self.display, name.encode(), 0)
        kind, fmt, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                         ctypes.c_void_p())
        status = self.x11.XGetWindowProperty(self.display, window, atom, 0, most, 0, 33,  # XA_WINDOW
                                             ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                             ctypes.byref(after), ctypes.byref(data))
        values = []
        if status == 0 and data.value:
            if fmt.value == 32:  # Xlib hands 32-bit items over as longs
                values = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value])
            self.x11.XFree(data)
        return values

    def _window_property(self, window, name):
        values = self._window_properties(window, name)
        return values[0] if len(values) == 1 else 0

    def _viewable(self, window):
        attributes = XWindowAttributes()
        if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable

    def announced(self):
        """The window manager's check window, on the root and on itself (EWMH)."""
        check = self._window_property(self.root, "_NET_SUPPORTING_WM_CHECK")
        return bool(check) and self._window_property(check, "_NET_SUPPORTING_WM_CHECK") == check

    def wm(self, within=1.0):
        """Announced, and handling its events. openbox reads events during its start-up that it
        handles only once more X events wake it: a window mapped just after it has announced
        itself can stay unmapped until something else happens. A 1 x 1 window of our own is
        mapped while a property of the root window is touched (an event openbox selects) until
        it shows, then withdrawn, and awaited until openbox has let go of it."""
        if not self.announced():
            return False
        x11, display = self.x11, self.display
        probe = x11.XCreateSimpleWindow(display, self.root, 0, 0, 1, 1, 0, 0, 0)
        x11.XMapWindow(display, probe)
        wake = x11.XInternAtom(display, b"_PLUMBLINE_TEST_WAKE", 0)
        value = ctypes.c_ulong(probe)
        deadline = time.monotonic() + within
        mapped = False
        while not mapped and time.monotonic() < deadline:
            x11.XChangeProperty(display, self.root, wake, 6, 32, 0, ctypes.byref(value), 1)  # CARDINAL, replace
            mapped = self._viewable(probe)
            if not mapped:
                time.sleep(0.02)
        x11.XDestroyWindow(display, probe)
        x11.XDeleteProperty(display, self.root, wake)
        while mapped and probe in self._window_properties(self.root, "_NET_CLIENT_LIST", 1024):
            if time.monotonic() >= deadline + within:
                return False
            time.sleep(0.02)
        return mapped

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
