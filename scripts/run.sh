#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine if needed, builds, and starts Plumbline.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/build/plumbline"
