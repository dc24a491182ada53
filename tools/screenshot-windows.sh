#!/usr/bin/env bash
# Makes the README's picture of the window built for Windows
# (docs/windows-flash.png): the Windows zip (tools/build-windows.sh --package)
# unpacked into a wine prefix of its own, its lorikeet-cli.exe filling a
# virtual gadget with a few made-up games, its lorikeet.exe on a virtual X
# server, with the windows platform and the Fusion style.
#
#   tools/screenshot-windows.sh [ZIP]
#
# Needs a virtual X server and ImageMagick besides what the Windows build
# needs; run as root, it installs them. Nothing outside its own work folder
# is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
zip_file="${1:-$(ls -t build/windows/lorikeet-*-windows-x64.zip 2>/dev/null | head -1)}"
[ -f "$zip_file" ] || { echo "screenshot-windows: no zip; run tools/build-windows.sh --package" >&2; exit 1; }
zip_file="$(cd "$(dirname "$zip_file")" && pwd)/$(basename "$zip_file")"

missing=()
for p in xvfb imagemagick fonts-dejavu-core python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "screenshot-windows: as root run: apt-get install ${missing[*]}" >&2; exit 1; }
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d)"
xvfb=""
window=""
cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all TMPDIR="${TMPDIR:-/tmp}" WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
timeout 300 wineboot -i >/dev/null 2>&1
unzip -q "$zip_file" -d "$work/unpacked"
app="$(echo "$work"/unpacked/lorikeet-*-windows-x64)"

python3 tools/make_demo_disks.py "$work/games" >/dev/null
gadget="$work/gadget"
for game in alpha bravo charlie; do
  timeout 120 wine "$app/lorikeet-cli.exe" --virtual-gadget "$gadget" flash add "$work/games/$game.fds" >/dev/null
done

display=":$((90 + RANDOM % 50))"
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
# No window manager: the picture is the window's own area, without a frame.
DISPLAY="$display" wine "$app/lorikeet.exe" -style Fusion --virtual-gadget "$gadget" >"$work/window.txt" 2>&1 &
window=$!
for _ in $(seq 1 300); do
  grep -q '^Opened ' "$work/window.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q '^Opened ' "$work/window.txt" || { cat "$work/window.txt" >&2; echo "screenshot-windows: the window did not open the gadget" >&2; exit 1; }
# Its list is filled and painted a moment after the gadget is open.
sleep 3
DISPLAY="$display" import -window root "$work/desktop.png"
# The window alone: the screen's plain colour around it goes.
convert "$work/desktop.png" -trim +repage "$work/shot.png"
mv "$work/shot.png" docs/windows-flash.png
echo "screenshot-windows: docs/windows-flash.png"
