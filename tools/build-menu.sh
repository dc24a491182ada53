#!/usr/bin/env bash
# Builds the menu disk's program and the tail the menu builder copies behind
# the game list:
#
#   tools/build-menu.sh [folder]      (default: resources/menu)
#
# writes menu.bin, the 1,828-byte program loaded at $D8DC, and
# menu_tail.bin, 1,863 bytes: file 3's header and data block (the program),
# then file 4's header and data block (one byte $90 for $2000). Both files
# are committed, so building the tool needs no assembler; a test checks that
# they match their source.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/resources/menu"
out="${1:-$src}"
size=1828

command -v ca65 >/dev/null && command -v ld65 >/dev/null || {
  echo "build-menu.sh: ca65 and ld65 (cc65) are needed" >&2
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ca65 -I "$src" -o "$work/menu.o" "$src/menu.s"
# The linker config pads the program to its size and fails when it is too big.
ld65 -C "$src/menu.cfg" -o "$work/menu.bin" "$work/menu.o"

actual="$(wc -c < "$work/menu.bin")"
if [ "$actual" -ne "$size" ]; then
  echo "build-menu.sh: menu.bin is $actual bytes, not $size" >&2
  exit 1
fi

# File headers: block code 3, file number, file ID, 8-byte name, load address
# and size least significant byte first, kind (0: program).
{
  printf '\x03\x00\x00Lorikeet\xdc\xd8\x24\x07\x00'
  printf '\x04'
  cat "$work/menu.bin"
  printf '\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x20\x01\x00\x00'
  printf '\x04\x90'
} > "$work/menu_tail.bin"

actual="$(wc -c < "$work/menu_tail.bin")"
if [ "$actual" -ne $((size + 35)) ]; then
  echo "build-menu.sh: menu_tail.bin is $actual bytes, not $((size + 35))" >&2
  exit 1
fi

# Each file is replaced whole or not at all.
mkdir -p "$out"
for f in menu.bin menu_tail.bin; do
  cp "$work/$f" "$out/.$f.tmp"
  mv -f "$out/.$f.tmp" "$out/$f"
done
