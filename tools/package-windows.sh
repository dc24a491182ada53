#!/usr/bin/env bash
# Makes build/windows/lorikeet-VERSION-windows-x64.zip from the Windows build
# (tools/build-windows.sh, which runs this with --package): both programs,
# the Qt DLLs and plugins the window needs, the mingw runtime DLLs, README.txt
# and the licences of what it ships. Then checks the zip as a user would meet
# it (tools/check-windows-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/windows"
qt="${LORIKEET_QT_MINGW:-$root/build/qt6-mingw}"
version="$(sed -n 's/^project(lorikeet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="lorikeet-$version-windows-x64"

for program in window/lorikeet.exe cli/lorikeet-cli.exe; do
  [ -f "$build/$program" ] || { echo "package-windows: $build/$program is missing; run tools/build-windows.sh" >&2; exit 1; }
done
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network libgcc_s_seh-1 libstdc++-6 libwinpthread-1; do
  [ -f "$qt/bin/$dll.dll" ] || { echo "package-windows: $qt/bin/$dll.dll is missing" >&2; exit 1; }
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
dir="$stage/$name"
mkdir -p "$dir/licenses" "$dir/platforms" "$dir/styles" "$dir/imageformats"

cp "$build/window/lorikeet.exe" "$build/cli/lorikeet-cli.exe" "$dir/"
x86_64-w64-mingw32-strip "$dir/lorikeet.exe" "$dir/lorikeet-cli.exe"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network libgcc_s_seh-1 libstdc++-6 libwinpthread-1; do
  cp "$qt/bin/$dll.dll" "$dir/"
done
# Qt looks for its plugins in folders beside the program. The offscreen
# platform lets the window start without a screen (scripts, tests).
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$dir/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dir/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$dir/imageformats/"

# Text files with Windows line ends, for Notepad.
to_crlf() { sed 's/$/\r/' "$1" >"$2"; }
to_crlf resources/windows/README.txt "$dir/README.txt"
to_crlf LICENSE "$dir/LICENSE.txt"
to_crlf /usr/share/doc/libqt6core6/copyright "$dir/licenses/Qt-copyright.txt"
to_crlf /usr/share/common-licenses/LGPL-3 "$dir/licenses/Qt-LGPL-3.txt"
to_crlf /usr/share/common-licenses/GPL-3 "$dir/licenses/GPL-3.txt"
to_crlf /usr/share/doc/libz-mingw-w64/copyright "$dir/licenses/zlib-copyright.txt"
to_crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/licenses/mingw-gcc-runtime-copyright.txt"
to_crlf /usr/share/doc/mingw-w64-common/copyright "$dir/licenses/mingw-w64-winpthreads-copyright.txt"

zip_file="$build/$name.zip"
rm -f "$zip_file"
(cd "$stage" && zip -qr -X "$zip_file" "$name")
echo "package-windows: $zip_file ($(du -h "$zip_file" | cut -f1))"
tools/check-windows-package.sh "$zip_file"
