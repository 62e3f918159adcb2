#!/usr/bin/env bash
# Times cabtool beside the installed cabinet tools on the same files in one
# run, every member decoded to /dev/null, and prints each peer's time as a
# ratio of cabtool's (above 1: cabtool is faster).
#   bench/cab_side_by_side.sh [BUILD-DIR]     (default build/bench, built here)
# Environment: RUNS (default 5) timed runs of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build bench

BUILD=${1:-build/bench}
RUNS=${RUNS:-5}
if [[ $# -eq 0 ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUMBRA_BUILD_TESTS=OFF -DPELLUMBRA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD" --target cabtool >/dev/null
fi
CABTOOL=$(realpath "$BUILD/tools/cabtool/cabtool")
FIXTURES=$(realpath ../shared/fixtures/cab)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The 2 GiB members live in a cabinet that is itself the member of another.
"$CABTOOL" extract -d "$WORK" "$FIXTURES/cabextract/large-files-cab.cab" >/dev/null
LARGE="$WORK/large-files.cab"

# case name | cabinet | member ("" = all) | peers that can decode it
CASES=(
  "lzx21-mixed|$FIXTURES/generated/lzx21-mixed.cab||7zz cabextract bsdtar"
  "lzx15-2gb|$LARGE|lzx15-2gb.txt|7zz cabextract"
  "lzx21-2gb|$LARGE|lzx21-2gb.txt|7zz cabextract"
)

command_for() {  # command_for TOOL CABINET MEMBER
  local tool=$1 cab=$2 member=$3
  case $tool in
    cabtool) echo "$CABTOOL extract -p '$cab' ${member:+'$member'}" ;;
    7zz) echo "7zz e -so '$cab' ${member:+'$member'}" ;;
    cabextract) echo "cabextract -q -p ${member:+-F '$member'} '$cab'" ;;
    bsdtar) echo "bsdtar -xOf '$cab' ${member:+'$member'}" ;;
  esac
}

printf '%-12s %-11s %9s %8s\n' case tool seconds ratio
for entry in "${CASES[@]}"; do
  IFS='|' read -r name cab member peers <<<"$entry"
  commands=()
  for tool in cabtool $peers; do commands+=("$(command_for "$tool" "$cab" "$member")"); done
  # hyperfine sends each command's output to /dev/null; a failing peer is
  # reported as such.
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/$name.json" "${commands[@]}" >/dev/null 2>&1
  python3 - "$WORK/$name.json" "$name" cabtool $peers <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
name, tools = sys.argv[2], sys.argv[3:]
ours = results[0]["median"]
for tool, result in zip(tools, results):
    failed = any(code != 0 for code in result.get("exit_codes", []))
    ratio = "failed" if failed else f"{result['median'] / ours:.2f}"
    print(f"{name:<12} {tool:<11} {result['median']:9.3f} {ratio:>8}")
PY
done
