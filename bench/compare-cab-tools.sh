#!/usr/bin/env bash
# Times our cabtool side by side with the installed cabinet tools on the same
# cabinets in one run and prints each peer's median time relative to ours (above 1:
# we are faster).
#   bench/compare-cab-tools.sh [BUILD-DIR] [CABINET...]
# Defaults: build/release and the Quantum throughput cabinet of the shared
# fixtures. Every tool decodes all members to standard output, which goes to
# /dev/null.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh bench >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 2; }

build=${1:-build/release}
shift || true
fixtures=$(cd .. && pwd)/shared/fixtures/cab
cabinets=("$@")
((${#cabinets[@]})) || cabinets=("$fixtures/generated/quantum-mixed.cab")

cabtool="$build/tools/cabtool/cabtool"
[[ -x $cabtool ]] || { echo "build $cabtool first" >&2; exit 2; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for cabinet in "${cabinets[@]}"; do
  commands=("$cabtool extract -p $cabinet" "cabextract -q -p $cabinet" "7zz e -so $cabinet")
  names=(cabtool cabextract 7zz)
  # bsdtar reads no Quantum folders; it joins in where it can decode the cabinet.
  if bsdtar -xOf "$cabinet" >/dev/null 2>&1; then
    commands+=("bsdtar -xOf $cabinet")
    names+=(bsdtar)
  fi
  args=()
  for i in "${!commands[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  hyperfine -N --warmup 3 --min-runs 30 --output=pipe --export-csv "$results" "${args[@]}" >/dev/null
  echo "$(basename "$cabinet"):"
  awk -F, 'NR == 2 { ours = $4 } NR > 1 { printf "  %-10s %8.1f ms  %5.2fx\n", $1, $4 * 1000, $4 / ours }' "$results"
done
