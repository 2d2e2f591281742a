#!/usr/bin/env bash
# The install script's checks, run with --dry-run against a made-up machine:
# a PATH of stub commands and a tree of the files it looks for. Each case
# takes some of them away and compares the whole report and the exit status.
set -uo pipefail

script="$(cd "$(dirname "$0")/.." && pwd)/install-deps.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

commands=(cmake make g++ clang++ x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix
          wine wineserver socat chromium node npm
          aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ zip
          x86_64-w64-mingw32-windres i686-w64-mingw32-windres
          x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump
          qemu-aarch64-static qemu-arm-static)
files=(usr/src/googletest/CMakeLists.txt
       usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
       usr/lib/wine/wine64
       usr/bin/telnet
       usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
       usr/lib/x86_64-linux-gnu/libc.a
       usr/aarch64-linux-gnu/lib/libc.a
       usr/arm-linux-gnueabihf/lib/libc.a
       usr/lib/binfmt.d/qemu-aarch64.conf
       usr/lib/binfmt.d/qemu-arm.conf)

# A machine with everything but what is named in $1 (commands, files by
# their path, "websockets" for the Python module). $2 is what the stub
# dpkg-query says the nodejs package provides.
machine() {
  local without=" $1 " provides=${2:-}
  rm -rf "$scratch/bin" "$scratch/root"
  mkdir -p "$scratch/bin" "$scratch/root/usr/bin"
  ln -s "$(command -v grep)" "$scratch/bin/grep"
  printf '#!/bin/sh\necho "%s"\n' "$provides" >"$scratch/bin/dpkg-query"
  chmod +x "$scratch/bin/dpkg-query"
  local c f
  for c in "${commands[@]}"; do
    [[ "$without" == *" $c "* ]] && continue
    printf '#!/bin/sh\n' >"$scratch/bin/$c"
    chmod +x "$scratch/bin/$c"
  done
  for f in "${files[@]}"; do
    [[ "$without" == *" $f "* ]] && continue
    mkdir -p "$scratch/root/$(dirname "$f")"
    : >"$scratch/root/$f"
  done
  if [[ "$without" != *" python3 "* ]]; then
    local imports=0
    [[ "$without" == *" websockets "* ]] && imports=1
    printf '#!/bin/sh\nexit %s\n' "$imports" >"$scratch/root/usr/bin/python3"
    chmod +x "$scratch/root/usr/bin/python3"
  fi
}

failures=0
# expect NAME MODE STATUS REPORT: REPORT is standard error then standard
# output, with the made-up root written as ROOT.
expect() {
  local name=$1 mode=$2 want_status=$3 want=$4 got status
  got=$(env -i PATH="$scratch/bin" VANTREL_DEPS_ROOT="$scratch/root" \
        "$BASH" "$script" --dry-run $mode 2>&1)
  status=$?
  got=${got//$scratch\/root/ROOT}
  if [ "$status" != "$want_status" ] || [ "$got" != "$want" ]; then
    printf 'FAIL %s: status %s (want %s)\n--- got:\n%s\n--- want:\n%s\n' \
      "$name" "$status" "$want_status" "$got" "$want"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

machine ""
expect "everything there" "" 0 ""

# Debian's wine64 alone: the loader is there, the commands are not.
machine "wine wineserver"
expect "wine64 without wine" "" 1 "missing: wine (wine)
missing: wineserver (wine)
would install: wine"

machine "cmake usr/src/googletest/CMakeLists.txt clang++ x86_64-w64-mingw32-g++-posix"
expect "build tools and sources" "" 1 "missing: cmake (cmake)
missing: ROOT/usr/src/googletest/CMakeLists.txt (googletest)
missing: x86_64-w64-mingw32-g++-posix (g++-mingw-w64-x86-64-posix)
missing: clang++ (clang)
would install: cmake googletest g++-mingw-w64-x86-64-posix clang"

machine "usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a usr/lib/wine/wine64 usr/bin/telnet websockets"
expect "fuzzer runtime, wine loader, telnet, Python module" "" 1 \
"missing: ROOT/usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a (libclang-rt-14-dev)
missing: ROOT/usr/lib/wine/wine64 (wine64)
missing: ROOT/usr/bin/telnet (inetutils-telnet)
missing: websockets (python3-websockets)
would install: libclang-rt-14-dev wine64 inetutils-telnet python3-websockets"

# Debian's /usr/bin/telnet is a link through the alternatives.
machine ""
ln -sf "$scratch/root/etc/alternatives/telnet" "$scratch/root/usr/bin/telnet"
expect "a link that leads nowhere" "" 1 "missing: ROOT/usr/bin/telnet (inetutils-telnet)
would install: inetutils-telnet"

machine "python3"
expect "no Python at all" "" 1 "missing: ROOT/usr/bin/python3 (python3)
missing: websockets (python3-websockets)
would install: python3 python3-websockets"

# npm: Debian's package only when the installed nodejs brings none.
machine "node npm"
expect "no node: nodejs first, npm decided after" "" 1 "missing: node (nodejs)
missing: npm (npm)
would install: nodejs"
machine "npm" "nodejs-dev, npm"
expect "a nodejs that provides npm" "" 1 "missing: npm (npm)
would install: no package (the installed nodejs brings its own npm)"
machine "npm" ""
expect "Debian's nodejs without npm" "" 1 "missing: npm (npm)
would install: npm"

# The smaller modes ask only for their own.
machine "clang++ wine wineserver usr/bin/telnet chromium node npm socat"
expect "build needs no test tools" build 0 ""
expect "bench wants socat" bench 1 "missing: socat (socat)
would install: socat"
machine "clang++ wine wineserver chromium usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
expect "web wants the page's font, not the test tools" web 1 "missing: ROOT/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf (fonts-dejavu-core)
would install: fonts-dejavu-core"
machine "python3"
expect "bench wants Python" bench 1 "missing: ROOT/usr/bin/python3 (python3)
would install: python3"

# The release archives: the cross compilers with their static C
# libraries, the Windows resource compiler and zip; their tests add qemu
# with its binfmt_misc rules and the Windows import dumper.
machine "aarch64-linux-gnu-g++ usr/arm-linux-gnueabihf/lib/libc.a i686-w64-mingw32-windres zip"
expect "dist: cross compilers, static C library, windres, zip" dist 1 \
"missing: aarch64-linux-gnu-g++ (g++-aarch64-linux-gnu)
missing: ROOT/usr/arm-linux-gnueabihf/lib/libc.a (libc6-dev-armhf-cross)
missing: i686-w64-mingw32-windres (binutils-mingw-w64-i686)
missing: zip (zip)
would install: g++-aarch64-linux-gnu libc6-dev-armhf-cross binutils-mingw-w64-i686 zip"
machine "qemu-arm-static usr/lib/binfmt.d/qemu-aarch64.conf x86_64-w64-mingw32-objdump"
expect "the archives' tests: qemu, its binfmt rules, objdump" "" 1 \
"missing: qemu-arm-static (qemu-user-static)
missing: ROOT/usr/lib/binfmt.d/qemu-aarch64.conf (qemu-user-static)
missing: x86_64-w64-mingw32-objdump (binutils-mingw-w64-x86-64)
would install: qemu-user-static binutils-mingw-w64-x86-64"
machine "clang++ wine wineserver usr/bin/telnet chromium node npm socat python3 qemu-arm-static x86_64-w64-mingw32-objdump"
expect "dist needs no test tools" dist 0 ""

machine ""
expect "an unknown mode" everything 2 "usage: $script [--dry-run] [test|build|bench|web|dist]"

[ "$failures" -eq 0 ]
