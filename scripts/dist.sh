#!/usr/bin/env bash
# Builds the release archives from this tree, in fresh build folders:
#
#   dist.sh [OUT [BUILD]]
#
#   OUT    where the archives and SHA256SUMS go (default dist)
#   BUILD  the build folders' parent (default build/dist)
#
# vantrel-<version>-{linux-x86_64,linux-aarch64,linux-armhf}.tar.gz and
# vantrel-<version>-{win32,win64}.zip, each with both programs, the sample
# list, the sysop guide, the licence and FILE_ID.DIZ; the Windows archives'
# text files have CR LF line ends. The same commit gives the same bytes:
# every time in them is the commit's (SOURCE_DATE_EPOCH), the members are in
# a fixed order with fixed owners and modes, and the builds map their paths
# away. A build that prints a warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$(realpath -m "${1:-dist}")
build=$(realpath -m "${2:-build/dist}")

version=$(sed -n 's/^project(vantrel VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
# Outside a git checkout, set SOURCE_DATE_EPOCH yourself.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "dist: no commit to take the time from: set SOURCE_DATE_EPOCH" >&2; exit 1; }
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

platforms=(linux-x86_64 linux-aarch64 linux-armhf win32 win64)

build_one() {
  local platform=$1 dir=$build/$1 log
  rm -rf "$dir"
  log=$(mktemp)
  if ! { cmake --preset "dist-$platform" -B "$dir" >/dev/null &&
         cmake --build "$dir" -j"$(nproc)" --target vantrel telnetdoor; } >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"
    echo "dist: the $platform build failed" >&2
    return 1
  fi
  if grep -i 'warning' "$log" >&2; then
    rm -f "$log"
    echo "dist: the $platform build printed warnings" >&2
    return 1
  fi
  rm -f "$log"
}

# Text with @VERSION@ filled in, LF or CR LF.
text() {
  local from=$1 to=$2 ends=$3
  sed "s/@VERSION@/$version/g" "$from" >"$to"
  if [ "$ends" = crlf ]; then sed -i 's/$/\r/' "$to"; fi
}

# stage PLATFORM DIR: the archive's files in DIR, with fixed modes and times.
stage() {
  local platform=$1 dir=$2 exe="" ends=lf f
  case "$platform" in win*) exe=.exe ends=crlf ;; esac
  mkdir -p "$dir"
  for f in vantrel telnetdoor; do
    install -m 0755 "$build/$platform/$f$exe" "$dir/$f$exe"
  done
  install -m 0644 affiliates.csv "$dir/affiliates.csv"
  text docs/SYSOP.TXT "$dir/SYSOP.TXT" "$ends"
  text docs/FILE_ID.DIZ "$dir/FILE_ID.DIZ" "$ends"
  text LICENSE "$dir/LICENSE.TXT" "$ends"
  chmod 0644 "$dir"/*.TXT "$dir"/FILE_ID.DIZ
  chmod 0755 "$dir"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

for platform in "${platforms[@]}"; do
  echo "dist: building $platform"
  build_one "$platform"
done

rm -rf "$out" "$build/stage"
mkdir -p "$out" "$build/stage"
for platform in "${platforms[@]}"; do
  name=vantrel-$version-$platform
  case "$platform" in
    win*)
      # Flat, as doors' archives are; zip stores local times, so TZ=UTC.
      stage "$platform" "$build/stage/$name"
      (cd "$build/stage/$name" &&
        zip -X -q -9 "$out/$name.zip" $(LC_ALL=C ls))
      ;;
    *)
      # One folder of the archive's name, as Linux archives are.
      stage "$platform" "$build/stage/$name"
      tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
          --mtime="@$SOURCE_DATE_EPOCH" -C "$build/stage" -cf - "$name" |
        gzip -n -9 >"$out/$name.tar.gz"
      ;;
  esac
done
(cd "$out" && sha256sum -- *.tar.gz *.zip >SHA256SUMS)
echo "dist: $out"
cat "$out/SHA256SUMS"
