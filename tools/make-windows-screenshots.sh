#!/usr/bin/env bash
# Pictures of the Windows program's dialogs and message boxes in German,
# English and French, made under 32-bit Wine (as Windows 10) with the 32-bit
# build from the scripts in tests/windows/screenshots, as PNG files in
# OUT-DIR (default build/windows32/screenshots).
#   tools/make-windows-screenshots.sh [OUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh build windows

build=build/windows32
out=${1:-$build/screenshots}
base="http://127.0.0.1:${PELLUMBRA_TEST_PORT:-30180}"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPELLUMBRA_DOWNLOAD_BASE="$base" >/dev/null
cmake --build "$build"

session=$build/screenshot-session
bitmaps=$build/screenshot-bitmaps
rm -rf "$bitmaps"
tests/windows/wine_session.sh start "$session" win32 win10
trap 'tests/windows/wine_session.sh stop "$session"' EXIT

for language in de_DE C fr_FR; do
  for script in tests/windows/screenshots/*.txt; do
    if ! PELLUMBRA_LANGUAGE=$language.UTF-8 python3 tests/windows/setup_scenario.py \
        --session "$session" --script "$script" --shots "$bitmaps" \
        --setup "$build/programs/pellumbra-setup.exe" \
        --driver "$build/tests/windows/setup_driver.exe" \
        --stand-ins "$build/tests/windows/stand-ins" \
        --packages "$build/tests/windows/packages" --base "$base" >"$bitmaps.log" 2>&1; then
      echo "$script ($language) did not run through:" >&2
      cat "$bitmaps.log" >&2
      exit 1
    fi
  done
done

mkdir -p "$out"
for bitmap in "$bitmaps"/*.bmp; do
  name=$(basename "$bitmap" .bmp)
  convert "$bitmap" -strip -colors 64 "PNG8:$out/$name.png"
done
ls "$out"
