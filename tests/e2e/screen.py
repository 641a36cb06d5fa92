#!/usr/bin/env python3
"""Pixel questions about a screenshot, for the whole-process tests.

  screen.py pixel IMAGE X Y              the colour at (X, Y) as rrggbb
  screen.py count IMAGE X Y W H RRGGBB   how many pixels of the area have exactly that colour
  screen.py box IMAGE X Y W H RRGGBB     "x y w h" around those pixels (screen coordinates); status 1 if none
  screen.py across IMAGE X Y W H RRGGBB  the longest horizontal run of that colour in the area
  screen.py blob IMAGE X Y W H           "x y w h" around the pixels that differ from the area's
                                         top-left one (its background); status 1 if none
  screen.py knob IMAGE X Y W H           "x y": the right end of the topmost run of a slider's blue fill
  screen.py run IMAGE X Y W H RRGGBB MIN MAX
                                         "x y": the middle of the topmost horizontal run of that colour
                                         MIN to MAX pixels long; status 1 if none
"""
import subprocess
import sys


def area(image, x, y, w, h):
    raw = subprocess.run(["convert", image, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    if len(raw) != w * h * 3:
        sys.exit(f"{image}: area {w}x{h}+{x}+{y} lies outside the image")
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def main(argv):
    command, image = argv[1], argv[2]
    if command == "pixel":
        x, y = int(argv[3]), int(argv[4])
        print("%02x%02x%02x" % area(image, x, y, 1, 1)[0][0])
        return 0
    x, y, w, h = map(int, argv[3:7])
    rows = area(image, x, y, w, h)
    if command == "knob":
        for r, row in enumerate(rows):
            blue = [c for c, (pr, pg, pb) in enumerate(row) if pb - pr > 100 and pb > 180]
            if len(blue) > 3:
                print(x + max(blue), y + r)
                return 0
        return 1
    if command == "blob":
        hits = [(c, r) for r, row in enumerate(rows) for c, p in enumerate(row) if p != rows[0][0]]
        if not hits:
            return 1
        xs, ys = [c for c, _ in hits], [r for _, r in hits]
        print(x + min(xs), y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
        return 0
    want = colour(argv[7])
    if command == "run":
        shortest, longest = int(argv[8]), int(argv[9])
        for r, row in enumerate(rows):
            c = 0
            while c < w:
                if row[c] != want:
                    c += 1
                    continue
                start = c
                while c < w and row[c] == want:
                    c += 1
                if shortest <= c - start <= longest:
                    print(x + (start + c - 1) // 2, y + r)
                    return 0
        return 1
    hits = [(c, r) for r, row in enumerate(rows) for c, p in enumerate(row) if p == want]
    if command == "count":
        print(len(hits))
    elif command == "box":
        if not hits:
            return 1
        xs, ys = [c for c, _ in hits], [r for _, r in hits]
        print(x + min(xs), y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    elif command == "across":
        best = 0
        for row in rows:
            run = 0
            for p in row:
                run = run + 1 if p == want else 0
                best = max(best, run)
        print(best)
    else:
        sys.exit(f"unknown command {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
