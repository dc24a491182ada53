#!/usr/bin/env bash
# Makes the README's pictures of the window's tabs (docs/tab-flash.png,
# docs/tab-disk.png, docs/tab-pcload.png) from the program itself: the window
# runs on a virtual X server and a virtual gadget that lorikeet-cli fills with
# a few made-up games, and the script works it as a user would, with clicks
# and typed file names.
#
#   tools/screenshots.sh [BUILD_DIR]
#
# BUILD_DIR is a build folder holding window/lorikeet and cli/lorikeet-cli;
# without it the newest such folder under build/ is used. The pictures need
# Debian packages that neither the build nor the tests need (a virtual X
# server, xdotool, ImageMagick, the DejaVu fonts, Python for the made-up
# games): run as root, the script installs the missing ones, otherwise it
# names the command to run. Your own settings, library and gadget are never
# touched: everything lives in a folder of its own that goes when the script
# ends.
set -euo pipefail
[ $# -le 1 ] || { echo "usage: tools/screenshots.sh [BUILD_DIR]" >&2; exit 2; }
given_build=""
[ $# -eq 1 ] && given_build=$(realpath -- "$1")
cd "$(dirname "$0")/.."

readonly tool_packages=(xvfb xdotool imagemagick fonts-dejavu-core python3)
# The window's size and the places the script clicks, which hold for that
# size with the DejaVu fonts at 96 dpi.
readonly window_width=760 window_height=460
readonly flash_tab="40 25" disk_tab="92 25" pcload_tab="154 25"
readonly read_disk_button="77 382" open_button="696 62"

say() { echo "screenshots: $*" >&2; }
# The work folder goes at the end: the program's last words are shown first.
fail() {
  say "$*"
  if [ -s "${work:-}/lorikeet.log" ]; then
    say "the program's last lines:"
    tail -n 20 "$work/lorikeet.log" >&2
  fi
  exit 1
}

install_missing_packages() {
  local missing=() p
  for p in "${tool_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    fail "missing Debian packages; as root run: apt-get install --no-install-recommends ${missing[*]}"
  fi
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The build folder given, or the one under build/ with the newest window program.
find_build() {
  if [ -n "$given_build" ]; then
    if [ ! -x "$given_build/window/lorikeet" ] || [ ! -x "$given_build/cli/lorikeet-cli" ]; then
      fail "$given_build holds no window/lorikeet and cli/lorikeet-cli; build them first"
    fi
    echo "$given_build"
    return
  fi
  local newest="" program
  for program in build/*/window/lorikeet; do
    if [ ! -x "$program" ] || [ ! -x "${program%/window/lorikeet}/cli/lorikeet-cli" ]; then continue; fi
    if [ -z "$newest" ] || [ "$program" -nt "$newest/window/lorikeet" ]; then newest="${program%/window/lorikeet}"; fi
  done
  [ -n "$newest" ] || fail "no build under build/ has window/lorikeet and cli/lorikeet-cli; build them first (see README)"
  echo "$newest"
}

# Runs the command given until it succeeds, at most the seconds given.
wait_until() {
  local seconds=$1 tries
  shift
  for ((tries = seconds * 5; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# Prints the windows whose title is the pattern given (an extended regular
# expression, matched whole) that are larger than Qt's hidden helper windows.
windows_named() {
  local id WIDTH HEIGHT
  for id in $(xdotool search --name "^($1)\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
    [ "$WIDTH" -gt 50 ] && [ "$HEIGHT" -gt 50 ] && echo "$id"
  done
  return 0
}

# A program that ended shows no window: no use waiting for one.
window_shown() {
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
  [ -n "$(windows_named "$1")" ]
}

# Waits for a window of that title and prints its id.
wait_for_window() {
  local pattern=$1 seconds=$2 what=$3
  wait_until "$seconds" window_shown "$pattern" || fail "$what did not appear within $seconds s"
  windows_named "$pattern" | head -n 1
}

window_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }

click() { # window "x y"
  local x y
  read -r x y <<<"$2"
  xdotool mousemove --window "$1" "$x" "$y" click 1
}

# Types a file name into a file dialog and accepts it.
answer_file_dialog() {
  local dialog=$1 path=$2
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$path"
  xdotool key Return
  wait_until 10 window_gone "$dialog" || fail "the file dialog did not take $path"
}

press_key_in() { # window key
  xdotool windowfocus --sync "$1"
  xdotool key "$2"
  wait_until 10 window_gone "$1" || fail "the box did not close on $2"
}

# Grabs the main window once it has stopped changing (a finished read still
# paints its last lines), the pointer out of the way so no button is lit.
grab() {
  local target=$1 previous="" current tries
  xdotool mousemove "$((window_width + 100))" "$((window_height + 100))"
  for ((tries = 40; tries > 0; tries--)); do
    sleep 0.5
    current=$(import -window "$main" rgb:- | md5sum)
    [ "$current" = "$previous" ] && break
    previous=$current
  done
  [ "$tries" -gt 0 ] || say "the window kept changing for 20 s; taking it as it is now"
  import -window "$main" "$work/grab.png"
  # Few colours and no dithering keep the file small and the text sharp;
  # no time chunks, so an unchanged window gives an unchanged file.
  convert "$work/grab.png" -strip -dither None -colors 64 -define png:compression-level=9 \
    -define png:exclude-chunks=date,time "PNG8:$target.new"
  mv "$target.new" "$target"
}

stop_process() { # pid
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  wait_until 5 eval "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null || true
}

cleanup() {
  [ -n "${program_pid:-}" ] && stop_process "$program_pid"
  [ -n "${xvfb_pid:-}" ] && stop_process "$xvfb_pid"
  [ -n "${work:-}" ] && rm -rf "$work"
}

install_missing_packages
build=$(find_build)
cli="$build/cli/lorikeet-cli"
program="$build/window/lorikeet"

# A folder of a fixed name, so the paths the pictures show are the same each
# time; while another run holds it, one of a name of its own.
work=/tmp/lorikeet-pictures
if ! mkdir -m 700 "$work" 2>/dev/null; then
  work=$(mktemp -d /tmp/lorikeet-pictures.XXXXXX)
  say "/tmp/lorikeet-pictures is taken; the pictures will show $work instead"
fi
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
home="$work/home"
mkdir -p "$home/.config/Lorikeet/Software" "$home/.local/share" "$work/runtime" "$work/games"
chmod 700 "$work/runtime"
# No daily update check: the pictures ask nobody on the network.
printf '[General]\nDisableUpdateCheck=1\n' >"$home/.config/Lorikeet/Software/Lorikeet.ini"

# The virtual gadget: three games applied to its flash, a two-sided disk in
# its drive.
python3 tools/make_demo_disks.py "$work/games"
gadget="$work/gadget"
"$cli" --virtual-gadget "$gadget" flash add "$work/games/alpha.fds" "$work/games/bravo.fds" \
  "$work/games/charlie.fds" >/dev/null 2>"$work/cli.log" || fail "lorikeet-cli flash add failed: $(cat "$work/cli.log")"
cp "$work/games/delta.fds" "$gadget/disk.fds"

# A virtual X server on the first free display, at a fixed size and dpi.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# The program with nothing of the user's environment but the display.
env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC \
  QT_QPA_PLATFORM=xcb "$program" --virtual-gadget "$gadget" >"$work/lorikeet.log" 2>&1 &
program_pid=$!

main=$(wait_for_window 'Lorikeet( \(.*\))?' 30 "the Lorikeet window")
xdotool windowmove "$main" 0 0
xdotool windowsize "$main" "$window_width" "$window_height"
has_fixed_size() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^(WIDTH|HEIGHT)=')"
  [ "$WIDTH" -eq "$window_width" ] && [ "$HEIGHT" -eq "$window_height" ]
}
wait_until 10 has_fixed_size || fail "the window did not take the size ${window_width}x$window_height"

# The Flash tab: the library as the gadget holds it.
click "$main" "$flash_tab"
grab "$work/tab-flash.png"

# The Disk tab: the disk in the drive read into a file, both sides.
click "$main" "$disk_tab"
click "$main" "$read_disk_button"
dialog=$(wait_for_window 'Save' 10 "the Read disk... file dialog")
answer_file_dialog "$dialog" "$home/delta.fds"
question=$(wait_for_window 'Next disk' 60 "the question after side A")
press_key_in "$question" Return # Read next
question=$(wait_for_window 'Next disk' 60 "the question after side B")
press_key_in "$question" Escape # Done
wait_until 30 test -s "$home/delta.fds" || fail "the read did not save $home/delta.fds"
grab "$work/tab-disk.png"

# The PC Load tab: a two-sided image served to the adapter; the virtual
# console saves once, and the original is kept beside the image.
click "$main" "$pcload_tab"
click "$main" "$open_button"
dialog=$(wait_for_window 'Open' 10 "the Open... file dialog")
answer_file_dialog "$dialog" "$work/games/bravo.fds"
wait_until 30 test -s "$work/games/bravo.fds.bak" || fail "the served image was not saved back"
grab "$work/tab-pcload.png"

# All three or none: a run that failed half-way leaves the old set.
mkdir -p docs
for picture in tab-flash.png tab-disk.png tab-pcload.png; do
  mv "$work/$picture" "docs/$picture"
  say "made docs/$picture ($(stat -c %s "docs/$picture") bytes)"
done
