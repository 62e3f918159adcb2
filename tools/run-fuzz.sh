#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time,
# failing on any crash, hang (per-input timeout), leak or sanitizer report.
#   tools/run-fuzz.sh [SECONDS-PER-HARNESS] [HARNESS...]
# Findings land in build/fuzz/findings/; keep each as a small regression
# fixture with a test. For long offline runs pass e.g. 14400 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build fuzz

SECONDS_EACH=${1:-${PELLUMBRA_FUZZ_SECONDS:-60}}
shift || true
BUILD=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLUMBRA_FUZZ=ON -DPELLUMBRA_WERROR=ON -DPELLUMBRA_BUILD_TESTS=OFF -DPELLUMBRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

FIXTURES=$(cd .. && pwd)/shared/fixtures
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  mapfile -t harnesses < <(find "$BUILD/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi

# Seeds: the project's own small samples, plus the shared cabinets copied at
# run time (never into the repository).
seed() {  # seed HARNESS CORPUS-DIR
  local name=${1#fuzz_} dir=$2
  mkdir -p "$dir"
  [[ -d fuzz/seeds/$name ]] && cp -n fuzz/seeds/"$name"/* "$dir"/ 2>/dev/null || true
  [[ -d $FIXTURES/cab ]] || return 0
  local small
  mapfile -t small < <(find "$FIXTURES/cab" -name '*.cab' -size -2M)
  case $name in
    inf) ;;
    cab_reader) cp -n "${small[@]}" "$dir"/ 2>/dev/null || true ;;
    mszip) python3 fuzz/make_decoder_seeds.py 1 "$dir" "${small[@]}" ;;
    quantum) python3 fuzz/make_decoder_seeds.py 2 "$dir" "${small[@]}" ;;
    lzx) python3 fuzz/make_decoder_seeds.py 3 "$dir" "${small[@]}" ;;
  esac
}

status=0
mkdir -p "$BUILD/findings"
for h in "${harnesses[@]}"; do
  corpus="$BUILD/corpus/$h"
  seed "$h" "$corpus"
  dict=()
  [[ -f fuzz/${h#fuzz_}.dict ]] && dict=(-dict="fuzz/${h#fuzz_}.dict")
  echo "== $h: ${SECONDS_EACH}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$BUILD/fuzz/$h" "$corpus" "${dict[@]}" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$BUILD/findings/$h-" >"$BUILD/$h.log" 2>&1; then
    echo "$h FAILED: see $BUILD/$h.log and $BUILD/findings/"
    tail -40 "$BUILD/$h.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$BUILD/$h.log" | tr '\n' ' '
    echo
  fi
done
exit $status
