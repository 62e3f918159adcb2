#!/usr/bin/env bash
# Checks the sources' format, then builds everything and runs every test:
# the normal build (and the quick differential of the cabinet writer
# against the installed readers), then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, those
# of the threaded code under ThreadSanitizer, then the Windows program
# (cross-built with mingw-w64, 32-bit and 64-bit) and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build test windows

# Tests and the demo use a download server on loopback, on a port below the
# range the system hands out to outgoing connections; PELLUMBRA_TEST_PORT lets
# two checkouts test side by side.
BASE="http://127.0.0.1:${PELLUMBRA_TEST_PORT:-30180}"
JOBS=$(nproc)

# The code's style (.clang-format), before anything is built.
tools/check-format.sh

# Every build here treats warnings as errors, so none slips in.
configure() {  # configure DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DPELLUMBRA_DOWNLOAD_BASE="$BASE" -DPELLUMBRA_BUILD_BENCH=OFF \
    -DPELLUMBRA_WERROR=ON "$@" >/dev/null
}

run_build() {  # run_build DIR CMAKE-ARGS...
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600
}

run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The cabinet writer against every installed reader, over this machine's
# files: the quick slice of the differential (about twenty seconds).
python3 bench/cab_differential.py --quick --cabtool build/release/tools/cabtool/cabtool --jobs "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPELLUMBRA_SANITIZE=ON
# The tests of every piece that runs threads, under ThreadSanitizer: picked
# by program (each test is labelled with its program's name), of the
# writer's only those that compress on several threads. Left out, as they
# run on one thread: the base, the resources, the decoders and encoders,
# the App Manager stand-in, the programs' help and the install test.
#   writer and cabtool: create on threads, test and extract by folders at
#     once beside the progress meter, ExtractFiles on several threads;
#   the download worker, the test servers and the download server;
#   the terminal front end, its answer script and the programs on it;
#   the simulated handheld's link, the wait for it, the whole runs;
#   the dialogs and steps over the fake platform's worker thread.
THREADED='^((app|ui|device|catalogue|extract_files|cab_fixture|cabtool|cabtool_create'
THREADED+='|cabtool_extract_names|cabtool_read_ahead|cabtool_temporary_files|posix_platform'
THREADED+='|terminal_tmux|setup_program|setup_wait|simulated_pc|download_server|e2e)_tests'
THREADED+='|(download_dialog|download_worker|download_over_server|download_on_terminal'
THREADED+='|download_limits|model_refresh_over_server)_test)$'
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUMBRA_SANITIZE_THREAD=ON
cmake --build build/tsan -j "$JOBS"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 600 -L "$THREADED"
ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 600 -L '^cab_writer_tests$' \
  -R 'Jobs|Parallel|FolderCompression'
unset TSAN_OPTIONS
run_build build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release
run_build build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
