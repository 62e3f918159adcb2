#!/usr/bin/env bash
# Our download (dialog, worker, HTTP client) of a large file from a loopback
# server, side by side with `curl -o`, in one run. The two take turns run by
# run, so that a change in the machine's load touches both alike, and write
# into a memory-backed folder where there is one (/dev/shm): on a disk the
# write-back of earlier runs' files slows whichever runs next. Prints both
# throughputs (medians) and our ratio to curl's.
#   bench/download-vs-curl.sh [BUILD-DIR] (default build/bench; SIZE in bytes,
#   RUNS per client)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build bench
BUILD=${1:-build/bench}
SIZE=${SIZE:-536870912}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUMBRA_BUILD_TESTS=OFF \
  -DPELLUMBRA_BUILD_BENCH=ON -DPELLUMBRA_DOWNLOAD_BASE=http://127.0.0.1 >/dev/null
cmake --build "$BUILD" --target download_bench >/dev/null
BENCH="$BUILD/bench/download_bench"

OUT_BASE=/dev/shm
[[ -d "$OUT_BASE" && -w "$OUT_BASE" ]] || OUT_BASE=${TMPDIR:-/tmp}
WORK=$(mktemp -d "$OUT_BASE/download-bench.XXXXXX")
exec 3> >("$BENCH" serve "$SIZE" > "$WORK/port")
trap 'exec 3>&-; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
URL="http://127.0.0.1:$(cat "$WORK/port")/big.cab"

python3 - "$BENCH" "$URL" "$WORK" "$SIZE" "${RUNS:-15}" <<'PY'
import filecmp, os, statistics, subprocess, sys, time
bench, url, work, size, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
out = {"ours": os.path.join(work, "ours.cab"), "curl": os.path.join(work, "curl.cab")}
commands = {"ours": [bench, "fetch", url, out["ours"]], "curl": ["curl", "-s", "-o", out["curl"], url]}
times = {name: [] for name in commands}
for run in range(runs + 1):
    order = list(commands) if run % 2 == 0 else list(reversed(list(commands)))
    for name in order:
        if os.path.exists(out[name]):
            os.remove(out[name])
        start = time.perf_counter()
        subprocess.run(commands[name], check=True)
        if run > 0:  # the first round warms up
            times[name].append(time.perf_counter() - start)
if not filecmp.cmp(out["ours"], out["curl"], shallow=False):
    sys.exit("the two downloads differ")
median = {name: statistics.median(values) for name, values in times.items()}
best = {name: min(values) for name, values in times.items()}
for name in commands:
    print(f"{name}: {size / median[name] / 1e6:.0f} MB/s median, {size / best[name] / 1e6:.0f} MB/s best"
          f" ({len(times[name])} runs)")
# Each round's two runs lie close in time: the median of their ratios
# leans least on the load of the moment.
rounds = statistics.median(c / o for o, c in zip(times["ours"], times["curl"]))
print(f"ratio ours/curl: {rounds:.3f} (median of the rounds' ratios; medians {median['curl'] / median['ours']:.3f},"
      f" best runs {best['curl'] / best['ours']:.3f})")
PY
