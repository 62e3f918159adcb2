#!/usr/bin/env bash
# A complete setup run on this machine: builds the program, sets up a
# simulated PC and handheld, and runs the setup on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build demo

BASE="http://127.0.0.1:47180"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLUMBRA_DOWNLOAD_BASE="$BASE" -DPELLUMBRA_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

export PELLUMBRA_SIMULATION="${PELLUMBRA_SIMULATION:-$PWD/build/demo-pc}"
mkdir -p "$PELLUMBRA_SIMULATION"

# The handheld is plugged in a while after the start, as a user would once
# asked to; DEMO_HANDHELD names another profile in tools/handheld/profiles.
handheld=build/release/tools/handheld/handheld
"$handheld" unplug >/dev/null
( sleep 8; "$handheld" plug "tools/handheld/profiles/${DEMO_HANDHELD:-wm5-pocket-pc}.txt" >/dev/null ) &
plugger=$!

set +e
build/release/platform/pellumbra-setup
code=$?
set -e
kill "$plugger" 2>/dev/null || true
echo "setup ended with exit code $((code > 127 ? code - 256 : code))"
