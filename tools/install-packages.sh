#!/usr/bin/env bash
# Installs the Debian packages the named jobs need, skipping those present.
#   tools/install-packages.sh build test demo windows fuzz bench
set -euo pipefail

declare -A PACKAGES=(
  [build]="cmake ninja-build g++ python3 libgtest-dev libgmock-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev pkg-config zlib1g-dev libncurses-dev"
  [test]="openssl tmux cabextract 7zip libarchive-tools clang-format"
  [demo]="openssl"
  [windows]="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine32:i386 wine64 xvfb xdotool imagemagick x11-apps"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [bench]="libbenchmark-dev cabextract 7zip libarchive-tools libdeflate-tools gcab time curl hyperfine pigz"
)

wanted=()
for job in "$@"; do
  [[ -n "${PACKAGES[$job]+x}" ]] || { echo "unknown job: $job" >&2; exit 2; }
  for p in ${PACKAGES[$job]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || wanted+=("$p")
  done
done
if ((${#wanted[@]})); then
  echo "installing: ${wanted[*]}"
  sudo_cmd=""
  [[ $(id -u) -eq 0 ]] || sudo_cmd="sudo"
  # A package named NAME:ARCH of a foreign architecture (32-bit Wine) needs
  # that architecture known to dpkg before the package lists are read.
  for arch in $(printf '%s\n' "${wanted[@]}" | sed -n 's/.*:\(.*\)$/\1/p' | sort -u); do
    [[ $arch == "$(dpkg --print-architecture)" ]] || dpkg --print-foreign-architectures | grep -qx "$arch" \
      || $sudo_cmd dpkg --add-architecture "$arch"
  done
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${wanted[@]}"
fi
