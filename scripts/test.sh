#!/usr/bin/env bash
# Builds the native and both Windows builds and runs every test: the native
# suite, the page's tests in Node and in headless chromium, the same suite under AddressSanitizer and UBSan, a short run of each
# fuzz target, the 64-bit Windows suite under Wine; the 32-bit build
# compiles and links only; the unit tests cross-built for 64-bit ARM under
# qemu; the release archives, built twice and compared, then tested from
# their own bytes. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "native build"
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
step "native tests"
ctest --preset native -j"$jobs"

step "page tests and browser tests (headless chromium)"
./scripts/web-deps.sh
(cd web && node --test)

step "native tests under AddressSanitizer and UBSan"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"

step "fuzz targets, a short run of each over its corpus"
./fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-5}"

step "windows 64-bit build"
# Wine runs with its own prefix inside the build folder, booted before the
# build so that its background processes do not hold CTest's pipes open.
export WINEPREFIX="$PWD/build/win64/wineprefix" WINEDEBUG=-all WINEARCH=win64
mkdir -p "$WINEPREFIX"
command -v wineserver >/dev/null || { echo "wineserver is missing: run scripts/install-deps.sh" >&2; exit 1; }
# A server left running for this prefix by a run by hand serves as well.
wineserver -p 2>/dev/null || echo "using the wineserver already running for $WINEPREFIX"
wine wineboot -i </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$jobs"
step "windows 64-bit tests under Wine"
ctest --preset win64 -j"$jobs"

step "windows 32-bit build (compile and link only)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"

step "64-bit ARM build, unit tests under qemu"
# A test that starts another of the built programs needs the kernel to hand
# ARM programs to qemu. The preset leaves out the three tests of a program
# that cannot start: qemu-user turns posix_spawn's vfork into a fork, so the
# exec's error never reaches the parent (CMakePresets.json says which).
./scripts/binfmt.sh
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j"$jobs"
ctest --preset aarch64 -j"$jobs"

step "release archives, built twice and compared"
./scripts/dist-check.sh dist
step "release archives, tested from their own bytes (chroot, qemu, Wine)"
/usr/bin/python3 scripts/tests/dist_test.py dist

step "all tests passed"
