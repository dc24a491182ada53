#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; runs the tests that use
# threads again, three times; builds everything (tests and benchmarks among
# it) for Release, where the optimiser finds warnings of its own; runs the
# threaded tests once more under ThreadSanitizer; runs each fuzz target
# (built with clang's libFuzzer) for a short, bounded time; then cross-builds
# for Windows, runs every test under wine and makes and checks the Windows zip.
# Every build takes a compiler warning for an error.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

# The tests whose threads meet: the GUI calls and dialogs, the Disk tab's
# workers, the Flash tab's and PC Load's workers and pages, the window, the
# update check, the firmware update, the gadget they talk to, and the
# command line's workers and signals, run through the real executable.
threaded='^(GuiCall|Dialogs|UpdateCheck|EraserTest|Disk[A-Za-z]*Test|Drive[A-Za-z]*Test|StartupTest|Gadget[A-Za-z]*Test|PcLoad[A-Za-z]*Test|FlashPage[A-Za-z]*|FlashGameColumnsTest|LibraryPortTest|DatNamePageTest|LibraryApplyTest|Firmware[A-Za-z]*Test|DumpCheckTest|DecodeThreadsTest|Cli[A-Za-z]*Test)\.'

# A warning fails the run, so none lands unseen.
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORIKEET_SANITIZE=ON "$werror" >/dev/null
ninja -C build/test
ctest --test-dir build/test --output-on-failure -j2
# Flaky timing shows up here, before it lands.
ctest --test-dir build/test --output-on-failure -j2 -R "$threaded" --repeat until-fail:3

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORIKEET_BENCH=ON "$werror" >/dev/null
ninja -C build/release
# The README's first command, as a new user runs it: build, start, open the gadget.
tools/start-virtual.sh --check

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORIKEET_TSAN=ON \
  -DLORIKEET_BENCH=OFF "$werror" >/dev/null
ninja -C build/tsan lorikeet_tests
ctest --test-dir build/tsan --output-on-failure -j2 -R "$threaded"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLORIKEET_FUZZ=ON -DLORIKEET_GUI=OFF -DLORIKEET_CLI=OFF -DLORIKEET_TESTS=OFF -DLORIKEET_BENCH=OFF "$werror" >/dev/null
ninja -C build/fuzz
ctest --test-dir build/fuzz --output-on-failure -j2

# Windows: the same tree cross-built with mingw-w64, its tests under wine.
tools/build-windows.sh --test --package
