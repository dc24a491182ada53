#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it on the
# virtual gadget, whose flash and disk live in the folder given (by default a
# per-user data folder).
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/lorikeet/virtual-gadget}"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORIKEET_TESTS=OFF >/dev/null
ninja -C build/release lorikeet
exec build/release/lorikeet --virtual-gadget "$folder"
