#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info): the linux presets of
# CMakePresets.json, as a person runs them from the top of the tree.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux
