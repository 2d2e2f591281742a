#!/usr/bin/env bash
# Installs what building and testing the door needs, when it is missing.
# With "build" only what building the door itself needs. Only root can
# install; anyone else is told what is missing.
set -euo pipefail

build_packages=(cmake make g++ googletest)
packages=(
  cmake make g++ googletest        # the native build and its tests
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64   # the Windows builds, tests under Wine
  clang libclang-rt-14-dev         # fuzzing with libFuzzer
  inetutils-telnet python3 python3-websockets      # real peers in the end-to-end tests
)

[ "${1:-}" = build ] && packages=("${build_packages[@]}")
# The benchmarks time Python's csv module beside the door.
[ "${1:-}" = bench ] && packages=("${build_packages[@]}" python3)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
