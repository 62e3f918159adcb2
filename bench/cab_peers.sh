#!/usr/bin/env bash
# Decodes the same cabinets with cabtool and with the installed peers, in one
# run, interleaved, several rounds; prints each peer's median time divided by
# ours (above 1: we are faster) and the peak memory of each.
#   bench/cab_peers.sh [ROUNDS]     (cabtool from build/release, built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
FIXTURES=${PELLUMBRA_FIXTURES:-../shared/fixtures}/cab
TOOL=build/release/tools/cabtool/cabtool
tools/install-packages.sh bench >/dev/null
if [[ ! -x $TOOL ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/release --target cabtool >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The 2 GiB MSZIP member lies in a cabinet that is itself stored, LZX
# compressed, in another one; a peer unpacks the outer one.
cabextract -q -d "$WORK" "$FIXTURES/cabextract/large-files-cab.cab"

# case name | cabinet | member (every member when empty)
CASES=(
  "mszip-mixed-31mb|$FIXTURES/generated/mszip-mixed-31mb.cab|"
  "mszip-2gb|$WORK/large-files.cab|mszip-2gb.txt"
)
PEERS=(cabtool cabextract 7zz bsdtar)

command_for() {  # command_for PEER CABINET MEMBER
  local peer=$1 cab=$2 member=$3
  case $peer in
    cabtool) echo "$TOOL extract -p $cab $member" ;;
    cabextract) echo "cabextract -p ${member:+-F $member} $cab" ;;
    7zz) echo "7zz e -so $cab $member" ;;
    bsdtar) echo "bsdtar -xOf $cab $member" ;;
  esac
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

for case in "${CASES[@]}"; do
  IFS='|' read -r name cab member <<<"$case"
  for peer in "${PEERS[@]}"; do : >"$WORK/$name.$peer"; done
  for ((round = 1; round <= ROUNDS; round++)); do
    for peer in "${PEERS[@]}"; do
      # seconds and peak resident kilobytes
      /usr/bin/time -f "%e %M" -o "$WORK/t" $(command_for "$peer" "$cab" "$member") >/dev/null 2>&1
      cat "$WORK/t" >>"$WORK/$name.$peer"
    done
  done
  ours=$(cut -d' ' -f1 "$WORK/$name.cabtool" | median)
  echo "== $name ($ROUNDS rounds, median)"
  printf '%-11s %12s %14s\n' peer "time / ours" "peak memory"
  for peer in "${PEERS[@]}"; do
    t=$(cut -d' ' -f1 "$WORK/$name.$peer" | median)
    m=$(cut -d' ' -f2 "$WORK/$name.$peer" | sort -g | tail -1)
    printf '%-11s %12s %11s KB\n' "$peer" "$(awk -v t="$t" -v o="$ours" 'BEGIN {printf "%.2f", (o > 0 ? t / o : 0)}')" "$m"
  done
done
