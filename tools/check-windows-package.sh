#!/usr/bin/env bash
# Checks the Windows zip as a user meets it, under wine, in a wine prefix of
# its own with nothing else on its paths: unpacked, lorikeet-cli.exe tells its
# version; a two-sided image with a name outside ASCII is added to a virtual
# gadget, listed under that name and saved back byte for byte; lorikeet.exe
# starts on the virtual gadget and opens it.
#
#   tools/check-windows-package.sh ZIP
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
zip_file="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-windows-package: $*" >&2
  exit 1
}

export WINEPREFIX="$work/prefix" WINEDEBUG=-all TMPDIR="${TMPDIR:-/tmp}" WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot did not make a prefix"
unzip -q "$zip_file" -d "$work/unpacked"
app="$(echo "$work"/unpacked/lorikeet-*-windows-x64)"
[ -d "$app" ] || fail "the zip holds no lorikeet-VERSION-windows-x64 folder"
cli() { timeout 120 wine "$app/lorikeet-cli.exe" "$@"; }

version="$(sed -n 's/^project(lorikeet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
got="$(cli --version | tr -d '\r')"
[ "$got" = "lorikeet-cli $version" ] || fail "--version said '$got'"

python3 tools/make_demo_disks.py "$work/games" >/dev/null
name="ホテル café.fds"
cp "$work/games/bravo.fds" "$work/games/$name"
gadget="$work/gadget"
cli --virtual-gadget "$gadget" flash add "$work/games/$name" >"$work/add.txt" 2>&1 ||
  { cat "$work/add.txt" >&2; fail "flash add failed"; }
cli --virtual-gadget "$gadget" flash list >"$work/list.txt" 2>&1 || { cat "$work/list.txt" >&2; fail "flash list failed"; }
grep -q "$name" "$work/list.txt" || { cat "$work/list.txt" >&2; fail "flash list does not name '$name'"; }
cli --virtual-gadget "$gadget" flash save "$name" "$work/saved $name" >"$work/save.txt" 2>&1 ||
  { cat "$work/save.txt" >&2; fail "flash save failed"; }
cmp "$work/games/$name" "$work/saved $name" || fail "the game saved back differs from the one added"

# The window, on Qt's offscreen platform: its trace says when the gadget is open.
WINEQT_QPA_PLATFORM=offscreen wine "$app/lorikeet.exe" --virtual-gadget "$gadget" >"$work/window.txt" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^Opened ' "$work/window.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^Opened ' "$work/window.txt" || { cat "$work/window.txt" >&2; fail "lorikeet.exe did not open the virtual gadget"; }
echo "check-windows-package: $(basename "$zip_file") runs under wine: version, add, list and save of '$name', the window"
