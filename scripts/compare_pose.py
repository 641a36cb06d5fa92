#!/usr/bin/env python3
"""Compares plumbline-pose output with MediaPipe's reference results.

usage: compare_pose.py OURS.json REFERENCE.json [--xy-tol T] [--vis-tol T] [--angle-tol DEG]
Exits 1 when a frame breaks a tolerance, and prints the worst differences either way.
"""
import argparse
import json
import math
import os
import sys

HEAD_AND_SHOULDERS = range(13)
LEFT_EAR, RIGHT_EAR, LEFT_SHOULDER, RIGHT_SHOULDER = 7, 8, 11, 12
VISIBILITY_FLOOR = 0.5


def vis(lm):
    v = lm.get("visibility")
    return 1.0 if v is None else v


def reading(pose):
    ls, rs, le, re = pose[LEFT_SHOULDER], pose[RIGHT_SHOULDER], pose[LEFT_EAR], pose[RIGHT_EAR]
    left = vis(ls) >= VISIBILITY_FLOOR and vis(le) >= VISIBILITY_FLOOR
    right = vis(rs) >= VISIBILITY_FLOOR and vis(re) >= VISIBILITY_FLOOR
    if not left and not right:
        return None
    side = "left"
    if right and (not left or vis(rs) + vis(re) > vis(ls) + vis(le)):
        side = "right"
    s, e = (ls, le) if side == "left" else (rs, re)
    dx, dy = abs(e["x"] - s["x"]), abs(s["y"] - e["y"])
    neck = 90.0 if dy == 0 else math.degrees(math.atan2(dx, dy))
    tdx = rs["x"] - ls["x"]
    tilt = math.degrees(math.atan2(abs(rs["y"] - ls["y"]), abs(tdx) if tdx != 0 else 1e-6))
    return side, neck, tilt


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("reference")
    ap.add_argument("--xy-tol", type=float, default=0.01)
    ap.add_argument("--vis-tol", type=float, default=0.05)
    ap.add_argument("--angle-tol", type=float, default=1.0)
    args = ap.parse_args()
    ours = json.load(open(args.ours))["frames"]
    ref = json.load(open(args.reference))["frames"]
    failures = []
    worst = {"xy": (0.0, ""), "visibility": (0.0, ""), "neck": (0.0, ""), "tilt": (0.0, "")}

    def note(key, value, where, tol):
        if value > worst[key][0]:
            worst[key] = (value, where)
        if value >= tol if key in ("neck", "tilt") else value > tol:
            failures.append(f"{where}: {key} differs by {value:.4f} (tolerance {tol})")

    if len(ours) != len(ref):
        failures.append(f"{len(ours)} frames against {len(ref)} in the reference")
    for i, frame in enumerate(ours):
        if i >= len(ref):
            break
        r = ref[i]
        if os.path.basename(frame["file"]) != os.path.basename(r["file"]):
            failures.append(f"#{i}: {frame['file']} against {r['file']} in the reference")
            continue
        if frame.get("timestamp_ms") != r.get("timestamp_ms"):
            failures.append(f"{frame['file']}: timestamp {frame.get('timestamp_ms')} against {r.get('timestamp_ms')}")
        if frame["num_poses"] != r["num_poses"]:
            failures.append(f"{frame['file']} (#{i}): {frame['num_poses']} poses, MediaPipe found {r['num_poses']}")
            continue
        if not r["num_poses"]:
            continue
        a, b = frame["poses"][0], r["poses"][0]
        for k in HEAD_AND_SHOULDERS:
            where = f"{frame['file']} (#{i}) landmark {k}"
            note("xy", max(abs(a[k]["x"] - b[k]["x"]), abs(a[k]["y"] - b[k]["y"])), where, args.xy_tol)
            note("visibility", abs(vis(a[k]) - vis(b[k])), where, args.vis_tol)
        ra, rb = reading(a), reading(b)
        if (ra is None) != (rb is None):
            failures.append(f"{frame['file']} (#{i}): reading {ra} against {rb} from MediaPipe's landmarks")
        elif ra is not None:
            if ra[0] != rb[0]:
                print(f"note: {frame['file']} (#{i}) uses the {ra[0]} side, MediaPipe's landmarks the {rb[0]}")
            note("neck", abs(ra[1] - rb[1]), f"{frame['file']} (#{i})", args.angle_tol)
            note("tilt", abs(ra[2] - rb[2]), f"{frame['file']} (#{i})", args.angle_tol)
    for key, (value, where) in worst.items():
        print(f"worst {key}: {value:.5f} at {where}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
