#!/usr/bin/env bash
# Makes sure the commands and files that the build and the tests run are
# here, and installs the Debian packages that provide whatever is missing.
#
#   install-deps.sh [--dry-run] [test|build|bench|web|dist]
#
#   test (the default)  everything `make test` runs
#   build               what `make run` needs: the native build
#   bench               what `make bench` needs
#   web                 what `make web` needs: the page's font and Node
#   dist                what `make dist` needs: the cross compilers, the
#                       static C libraries and zip
#   --dry-run           only tells what is missing and what would be
#                       installed; exits 1 when anything is missing
#
# Each check is looked at, not the package list: a package can be installed
# and still not give the command the tests run (Debian's wine64 has no
# `wine` or `wineserver`). Only root installs; anyone else is told what is
# missing. After installing, everything is checked again and the script
# fails, naming what is still missing, when a package did not deliver it.
set -euo pipefail

usage() { echo "usage: $0 [--dry-run] [test|build|bench|web|dist]" >&2; exit 2; }

mode=test
dry_run=0
for arg in "$@"; do
  case "$arg" in
    --dry-run) dry_run=1 ;;
    test | build | bench | web | dist) mode=$arg ;;
    *) usage ;;
  esac
done

# Where the files are looked for: the system, or a made-up tree in the
# script's own tests.
root=${VANTREL_DEPS_ROOT:-}
# The tests and the benchmarks run Debian's own Python by its full path,
# whatever python3 comes first on PATH.
python=$root/usr/bin/python3

# A check is "kind|subject|package": cmd (a command on PATH), file (a path,
# globs allowed) or py (a module Debian's Python imports).
checks=(
  "cmd|cmake|cmake"
  "cmd|make|make"
  "cmd|g++|g++"
  "file|$root/usr/src/googletest/CMakeLists.txt|googletest"
)
if [ "$mode" = bench ]; then
  checks+=(
    "file|$python|python3"  # Python's csv module is timed beside the door
    "cmd|socat|socat"       # a plain relay timed beside the door's
  )
fi
if [ "$mode" = test ] || [ "$mode" = dist ]; then
  checks+=(
    # the Windows builds
    "cmd|x86_64-w64-mingw32-g++-posix|g++-mingw-w64-x86-64-posix"
    "cmd|i686-w64-mingw32-g++-posix|g++-mingw-w64-i686-posix"
  )
fi
if [ "$mode" = test ]; then
  checks+=(
    # fuzzing with libFuzzer
    "cmd|clang++|clang"
    "file|$root/usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a|libclang-rt-14-dev"
    # the 64-bit Windows tests under Wine
    "file|$root/usr/lib/wine/wine64|wine64"
    "cmd|wine|wine"
    "cmd|wineserver|wine"
    # real peers in the end-to-end tests
    "file|$root/usr/bin/telnet|inetutils-telnet"  # run by this path
    "file|$python|python3"
    "py|websockets|python3-websockets"
    "cmd|socat|socat"
    # the web page's tests in a headless browser
    "cmd|chromium|chromium"
  )
fi
if [ "$mode" = test ] || [ "$mode" = dist ]; then
  checks+=(
    # the release archives: static Linux programs for three machines, the
    # Windows programs with their version resource, zip for their archives
    "file|$root/usr/lib/x86_64-linux-gnu/libc.a|libc6-dev"
    "cmd|aarch64-linux-gnu-g++|g++-aarch64-linux-gnu"
    "file|$root/usr/aarch64-linux-gnu/lib/libc.a|libc6-dev-arm64-cross"
    "cmd|arm-linux-gnueabihf-g++|g++-arm-linux-gnueabihf"
    "file|$root/usr/arm-linux-gnueabihf/lib/libc.a|libc6-dev-armhf-cross"
    "cmd|x86_64-w64-mingw32-windres|binutils-mingw-w64-x86-64"
    "cmd|i686-w64-mingw32-windres|binutils-mingw-w64-i686"
    "cmd|zip|zip"
  )
fi
if [ "$mode" = test ]; then
  checks+=(
    # the archives' tests: ARM programs under qemu, alone and through the
    # kernel's binfmt_misc handlers (with the emulator opened up front, so
    # that it runs inside a chroot), the Windows programs' imports
    "cmd|qemu-aarch64-static|qemu-user-static"
    "cmd|qemu-arm-static|qemu-user-static"
    "file|$root/usr/lib/binfmt.d/qemu-aarch64.conf|qemu-user-static"
    "file|$root/usr/lib/binfmt.d/qemu-arm.conf|qemu-user-static"
    "cmd|x86_64-w64-mingw32-objdump|binutils-mingw-w64-x86-64"
    "cmd|i686-w64-mingw32-objdump|binutils-mingw-w64-i686"
  )
fi
if [ "$mode" = test ] || [ "$mode" = web ]; then
  checks+=(
    # the page: its font, and Node with npm to fetch and copy its packages
    "file|$root/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf|fonts-dejavu-core"
    "cmd|node|nodejs"
    "cmd|npm|npm"
  )
fi

present() {
  local kind=$1 subject=$2
  case "$kind" in
    cmd) command -v "$subject" >/dev/null 2>&1 ;;
    file)  # a link must lead somewhere
      local f
      while IFS= read -r f; do [ -e "$f" ] && return 0; done < <(compgen -G "$subject")
      return 1 ;;
    py) [ -x "$python" ] && "$python" -c "import $subject" >/dev/null 2>&1 ;;
  esac
}

# npm comes with some builds of nodejs, which then conflict with Debian's
# npm package: that package is wanted only when node is here and its
# nodejs package does not bring npm itself. While node is still missing the
# question waits for the nodejs install.
npm_wanted() {
  command -v node >/dev/null 2>&1 || return 1
  ! dpkg-query -W -f='${Provides}\n' nodejs 2>/dev/null | grep -qw npm
}

# Fills `missing` (what each failed check looked for) and `packages` (the
# packages to install for them, each once).
survey() {
  missing=()
  packages=()
  local check kind subject package
  for check in "${checks[@]}"; do
    IFS='|' read -r kind subject package <<<"$check"
    present "$kind" "$subject" && continue
    missing+=("$subject ($package)")
    [ "$package" = npm ] && ! npm_wanted && continue
    [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  done
}

report_missing() {
  local m
  for m in "${missing[@]}"; do echo "missing: $m" >&2; done
}

# What would be installed, or that no package would help.
packages_text() {
  if [ ${#packages[@]} -eq 0 ]; then
    echo "no package (the installed nodejs brings its own npm)"
  else
    echo "${packages[*]}"
  fi
}

survey
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$dry_run" = 1 ]; then
  report_missing
  echo "would install: $(packages_text)"
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  report_missing
  echo "run as root to install: $(packages_text)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Two rounds: npm is only decided once nodejs is in.
for _ in 1 2; do
  [ ${#packages[@]} -eq 0 ] && break
  echo "installing: ${packages[*]}"
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
  survey
done

if [ ${#missing[@]} -ne 0 ]; then
  report_missing
  echo "still missing after installing the packages above; install them by hand" >&2
  exit 1
fi
