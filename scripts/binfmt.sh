#!/usr/bin/env bash
# Makes sure the kernel hands 64-bit and 32-bit ARM programs to qemu, as
# the ARM archives' tests need: the door starts the companion itself, so
# only the kernel's binfmt_misc handler can run it under qemu. Registers the
# handlers of Debian's qemu-user-static (their F flag opens the emulator
# now, so it also runs inside a chroot) where they are missing, mounting
# binfmt_misc first when it is not mounted. Needs root for that.
set -euo pipefail
misc=/proc/sys/fs/binfmt_misc
if [ ! -e "$misc/register" ]; then
  mount -t binfmt_misc binfmt_misc "$misc"
fi
for name in qemu-aarch64 qemu-arm; do
  if [ ! -e "$misc/$name" ]; then
    grep '^:' "/usr/lib/binfmt.d/$name.conf" >"$misc/register"
  fi
  if ! grep -qx enabled "$misc/$name" || ! grep -q '^flags:.*F' "$misc/$name"; then
    echo "binfmt.sh: $misc/$name is not enabled with the F flag:" >&2
    cat "$misc/$name" >&2
    exit 1
  fi
done
