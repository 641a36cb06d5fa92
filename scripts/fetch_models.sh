#!/usr/bin/env bash
# Brings in the TensorFlow Lite C runtime and MediaPipe's pose models from two pinned npm
# tarballs, checks them, and builds models/pose_landmarker_lite.task from the two models.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="$root/third_party/cache"
tflite="$root/third_party/tflite"
models="$root/models"

tflite_pkg=tfjs-tflite-node@0.0.2
tflite_tgz=tfjs-tflite-node-0.0.2.tgz
tflite_sri=sha512-Zed9biOz9lkWsekvPwdEmxXnsjXJnZO8iOV0s2Y20QU15cwiPedzFEBYiGbK7smYpkJpQNNY9SukoKmUi9bk9w==
pose_pkg=@mediapipe/pose@0.5.1675469404
pose_tgz=mediapipe-pose-0.5.1675469404.tgz
pose_sri=sha512-DFZsNWTsSphRIZppnUCuunzBiHP2FdJXR9ehc7mMi4KG+oPaOH0Em3d6kr7Py+TSyTXC1doH88KcF28k2sBxsQ==

# The models' digests are pinned in one file, which the build also compiles into the program.
digest_of() { awk -v name="$1" '$2 == name { print $1 }' "$root/scripts/pose_models.sha256"; }
detector_sha=$(digest_of pose_detector.tflite)
landmarks_sha=$(digest_of pose_landmarks_detector.tflite)
[ -n "$detector_sha" ] && [ -n "$landmarks_sha" ] || { echo "fetch: scripts/pose_models.sha256 lacks a digest" >&2; exit 1; }
detector_bytes=2962288   # pose_detection.tflite is the head of the packed assets file

sri_of() { printf 'sha512-%s' "$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }
sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# Downloads a tarball once into the cache; a cached copy that fails the check is fetched again.
fetch() { # package file sri
  local package=$1 file=$2 sri=$3
  if [ -f "$cache/$file" ] && [ "$(sri_of "$cache/$file")" = "$sri" ]; then return; fi
  mkdir -p "$cache"
  rm -f "$cache/$file"
  echo "fetch: npm pack $package"
  # npm's own errors (its stderr) are what tells a failure apart: no network, a proxy, a
  # certificate; only the name it prints on success is dropped.
  (cd "$cache" && npm pack --loglevel=error "$package" >/dev/null) \
    || { echo "fetch: npm pack $package failed (npm's messages above)" >&2; exit 1; }
  if [ "$(sri_of "$cache/$file")" != "$sri" ]; then
    rm -f "$cache/$file"
    echo "fetch: $file does not match its pinned integrity $sri" >&2
    exit 1
  fi
}

case "$(uname -m)" in
  x86_64) arch=linux_amd64 ;;
  aarch64) arch=linux_arm64 ;;
  *) echo "fetch: no TensorFlow Lite build for $(uname -m)" >&2; exit 1 ;;
esac

# TensorFlow Lite C library and headers.
stamp="$tflite/.from-$tflite_tgz"
if [ ! -f "$stamp" ] || [ ! -f "$tflite/lib/libtensorflowlite_c.so" ]; then
  fetch "$tflite_pkg" "$tflite_tgz" "$tflite_sri"
  rm -rf "$tflite" && mkdir -p "$tflite/lib"
  tar -xzf "$cache/$tflite_tgz" -C "$tflite" --strip-components=2 package/cc_deps/include
  tar -xzf "$cache/$tflite_tgz" -C "$tflite/lib" --strip-components=3 "package/cc_deps/$arch/libtensorflowlite_c.so"
  touch "$stamp"
fi

# The pose models, checked by their own digests, and the bundle built from them.
task="$models/pose_landmarker_lite.task"
work="$models/.parts"
if [ ! -f "$task" ] || [ "$(sha_of "$work/pose_detector.tflite" 2>/dev/null)" != "$detector_sha" ] \
   || [ "$(sha_of "$work/pose_landmarks_detector.tflite" 2>/dev/null)" != "$landmarks_sha" ]; then
  fetch "$pose_pkg" "$pose_tgz" "$pose_sri"
  rm -rf "$work" && mkdir -p "$work"
  tar -xzf "$cache/$pose_tgz" -C "$work" --strip-components=1 \
    package/pose_landmark_lite.tflite package/pose_solution_packed_assets.data
  head -c "$detector_bytes" "$work/pose_solution_packed_assets.data" > "$work/pose_detector.tflite"
  mv "$work/pose_landmark_lite.tflite" "$work/pose_landmarks_detector.tflite"
  rm "$work/pose_solution_packed_assets.data"
  for f in pose_detector.tflite:$detector_sha pose_landmarks_detector.tflite:$landmarks_sha; do
    if [ "$(sha_of "$work/${f%%:*}")" != "${f#*:}" ]; then
      echo "fetch: ${f%%:*} does not match its pinned SHA-256" >&2
      rm -rf "$work"
      exit 1
    fi
  done
  # Stored, not deflated: the bundle reader maps the entries as they lie in the archive. The
  # same bytes from every checkout: fixed modes and times (zip writes local time), no extras.
  chmod 644 "$work"/*.tflite
  touch -d 2023-02-03T00:00:00Z "$work"/*.tflite
  rm -f "$task.tmp"
  (cd "$work" && TZ=UTC0 zip -q -0 -X "$task.tmp" pose_detector.tflite pose_landmarks_detector.tflite)
  mv "$task.tmp" "$task"
fi
