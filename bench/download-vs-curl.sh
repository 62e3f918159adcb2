#!/usr/bin/env bash
# Our download (dialog, worker, HTTP client) of a large file from a loopback
# server, side by side with `curl -o`, in one hyperfine run. Prints both
# throughputs and our ratio to curl's.
#   bench/download-vs-curl.sh [BUILD-DIR] (default build/bench; SIZE in bytes)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build bench
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 2; }
BUILD=${1:-build/bench}
SIZE=${SIZE:-536870912}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUMBRA_BUILD_TESTS=OFF \
  -DPELLUMBRA_BUILD_BENCH=ON -DPELLUMBRA_DOWNLOAD_BASE=http://127.0.0.1 >/dev/null
cmake --build "$BUILD" --target download_bench >/dev/null
BENCH="$BUILD/bench/download_bench"

WORK=$(mktemp -d)
exec 3> >("$BENCH" serve "$SIZE" > "$WORK/port")
trap 'exec 3>&-; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
URL="http://127.0.0.1:$(cat "$WORK/port")/big.cab"

hyperfine --style basic --warmup 1 --runs "${RUNS:-7}" --export-json "$WORK/times.json" \
  -n ours "$BENCH fetch $URL $WORK/ours.cab" \
  -n curl "curl -s -o $WORK/curl.cab $URL"
cmp "$WORK/ours.cab" "$WORK/curl.cab"

python3 - "$WORK/times.json" "$SIZE" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
size = int(sys.argv[2])
for name in ("ours", "curl"):
    print(f"{name}: {size / runs[name]['median'] / 1e6:.0f} MB/s (median of {len(runs[name]['times'])})")
print(f"ratio ours/curl: {runs['curl']['median'] / runs['ours']['median']:.3f}")
PY
