#!/usr/bin/env bash
# Cross-builds Lorikeet for 64-bit Windows from this tree with Debian's
# mingw-w64, against the Qt 6 for mingw kept beside the project
# (../shared/qt6-mingw/qt6-mingw.tar.xz, or the archive or unpacked folder
# named by LORIKEET_QT_MINGW), warnings as errors.
#
#   tools/build-windows.sh            build lorikeet.exe, lorikeet-cli.exe and
#                                     the tests into build/windows
#   tools/build-windows.sh --test     then run every test under wine, each in
#                                     a process of its own, except those listed
#                                     in tests/wine-skips.txt with their reason
#   tools/build-windows.sh --package  then make the zip for Windows users
#                                     (tools/package-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

run_tests=false
make_package=false
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=true ;;
    --package) make_package=true ;;
    *) echo "build-windows: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

tools/install-deps.sh
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine fonts-dejavu-core zip unzip)
missing=()
for p in "${windows_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Qt for mingw: an unpacked folder is used as it is; an archive is unpacked
# into build/ once, and again when it changes.
qt_source="${LORIKEET_QT_MINGW:-$root/../shared/qt6-mingw/qt6-mingw.tar.xz}"
if [ -d "$qt_source" ]; then
  qt="$(cd "$qt_source" && pwd)"
elif [ -f "$qt_source" ]; then
  qt="$root/build/qt6-mingw"
  stamp="$(sha256sum "$qt_source" | cut -d' ' -f1)"
  if [ "$(cat "$qt/.archive-sha256" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$qt"
    mkdir -p "$root/build"
    tar -C "$root/build" -xJf "$qt_source"
    [ -d "$qt" ] || { echo "build-windows: $qt_source does not unpack to qt6-mingw/" >&2; exit 1; }
    echo "$stamp" >"$qt/.archive-sha256"
  fi
else
  echo "build-windows: no Qt for mingw at $qt_source; set LORIKEET_QT_MINGW to its archive or folder" >&2
  exit 1
fi

cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  -DLORIKEET_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
ninja -C build/windows

# What every run under wine needs: a prefix of the build's own (made once),
# Qt's DLLs on the path, Qt's variables with the prefix this wine wants.
wine_environment() {
  export WINEPREFIX="$root/build/wine-prefix"
  export WINEDEBUG=-all
  # No .NET or HTML engine to offer installing when the prefix is made.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="Z:${qt//\//\\}\\bin"
  export WINEQT_QPA_PLATFORM=offscreen
  # The offscreen platform on Windows takes its fonts from this folder.
  export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
  # wineserver keeps its socket under TMPDIR, which must be a Unix folder.
  export TMPDIR="${TMPDIR:-/tmp}"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wineboot -i >/dev/null 2>&1
  fi
  # One wine server for the whole run: tests started side by side would
  # otherwise race to start it, and one of them may find none. One still
  # running (wineboot's, an earlier run's) goes first: -p fails while it runs.
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w || true
  wineserver -p
  timeout 120 wine cmd /c exit >/dev/null 2>&1 || true
}

if $run_tests; then
  wine_environment
  # The skipped tests, one per line before its reason, as one ctest pattern.
  skips="$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' tests/wine-skips.txt | sed 's/\./\\./g' | paste -sd'|')"
  status=0
  ctest --test-dir build/windows --output-on-failure -j2 ${skips:+-E "^($skips)\$"} || status=$?
  wineserver -k 2>/dev/null || true
  [ $status -eq 0 ] || exit $status
fi

if $make_package; then
  LORIKEET_QT_MINGW="$qt" tools/package-windows.sh
fi
