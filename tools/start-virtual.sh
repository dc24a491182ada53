#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it on the
# virtual gadget, whose flash and disk live in the folder given (by default a
# per-user data folder).
#
#   tools/start-virtual.sh [DIR]     build, then start the window on DIR
#   tools/start-virtual.sh --check   build the same way, start the window
#                                    without a display on a scratch gadget,
#                                    wait until it has opened the gadget and
#                                    end it: exit 0 only if all of that worked
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
folder="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/lorikeet/virtual-gadget}"

tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORIKEET_TESTS=OFF >/dev/null
ninja -C build/release lorikeet
program=build/release/window/lorikeet

if ! $check; then
  exec "$program" --virtual-gadget "$folder"
fi

# The check: the same program, built the same way, on a gadget of its own.
scratch="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The program's trace goes to standard output; the line it writes once the
# gadget is open is what the check waits for.
QT_QPA_PLATFORM=offscreen HOME="$scratch/home" LORIKEET_SETTINGS="$scratch/settings" \
  XDG_RUNTIME_DIR="$scratch" "$program" --virtual-gadget "$scratch/gadget" \
  >"$scratch/out.txt" 2>"$scratch/err.txt" &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^Opened ' "$scratch/out.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^Opened ' "$scratch/out.txt"; then
  echo "start-virtual: $program did not open the virtual gadget within 60 seconds" >&2
  cat "$scratch/out.txt" "$scratch/err.txt" >&2
  exit 1
fi
if ! kill -0 "$pid" 2>/dev/null; then
  echo "start-virtual: $program ended after opening the gadget" >&2
  cat "$scratch/err.txt" >&2
  exit 1
fi
echo "start-virtual: $program opened the virtual gadget: $(grep -m1 '^Opened ' "$scratch/out.txt")"
