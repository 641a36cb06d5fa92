#!/usr/bin/env python3
"""Compares plumbline-pose output with MediaPipe's reference results.

usage: compare_pose.py OURS.json REFERENCE.json [--xy-tol T] [--vis-tol T]
Compares what the tool printed with the reference frame by frame: the files, timestamps and
number of poses, and the head and shoulder landmarks (0 to 12) of the first pose. Lists the
posture reading the tool printed for each frame; the reference has no reading, and the
program's reading of MediaPipe's own landmarks is compared in tests/unit/pose_reference_test.cpp.
Exits 1 when a frame breaks a tolerance, and prints the worst differences either way.
"""
import argparse
import json
import os
import sys

HEAD_AND_SHOULDERS = range(13)


def vis(lm):
    v = lm.get("visibility")
    return 1.0 if v is None else v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("reference")
    ap.add_argument("--xy-tol", type=float, default=0.01)
    ap.add_argument("--vis-tol", type=float, default=0.05)
    args = ap.parse_args()
    with open(args.ours) as f:
        ours = json.load(f)["frames"]
    with open(args.reference) as f:
        ref = json.load(f)["frames"]
    failures = []
    worst = {"xy": (0.0, ""), "visibility": (0.0, "")}

    def note(key, value, where, tol):
        if value > worst[key][0]:
            worst[key] = (value, where)
        if value > tol:
            failures.append(f"{where}: {key} differs by {value:.4f} (tolerance {tol})")

    if len(ours) != len(ref):
        failures.append(f"{len(ours)} frames against {len(ref)} in the reference")
    for i, (frame, r) in enumerate(zip(ours, ref)):
        name = f"{frame['file']} (#{i})"
        if os.path.basename(frame["file"]) != os.path.basename(r["file"]):
            failures.append(f"#{i}: {frame['file']} against {r['file']} in the reference")
            continue
        if frame.get("timestamp_ms") != r.get("timestamp_ms"):
            failures.append(f"{frame['file']}: timestamp {frame.get('timestamp_ms')} against {r.get('timestamp_ms')}")
        if frame["num_poses"] != r["num_poses"]:
            failures.append(f"{name}: {frame['num_poses']} poses, MediaPipe found {r['num_poses']}")
            continue
        if not r["num_poses"]:
            if frame["reading"] is not None:
                failures.append(f"{name}: a reading without a pose")
            continue
        a, b = frame["poses"][0], r["poses"][0]
        for k in HEAD_AND_SHOULDERS:
            where = f"{name} landmark {k}"
            note("xy", max(abs(a[k]["x"] - b[k]["x"]), abs(a[k]["y"] - b[k]["y"])), where, args.xy_tol)
            note("visibility", abs(vis(a[k]) - vis(b[k])), where, args.vis_tol)
        reading = frame["reading"]
        if reading is None:
            print(f"reading {name}: none (neither side visible)")
        else:
            print(f"reading {name}: neck {reading['neck_angle']:.2f} deg, tilt {reading['shoulder_tilt']:.2f} deg, "
                  f"{frame['side']} side")
    for key, (value, where) in worst.items():
        print(f"worst {key}: {value:.5f} at {where}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
