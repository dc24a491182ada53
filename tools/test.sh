#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target
# (built with clang's libFuzzer) for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORIKEET_SANITIZE=ON >/dev/null
ninja -C build/test
ctest --test-dir build/test --output-on-failure -j2

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLORIKEET_FUZZ=ON -DLORIKEET_GUI=OFF -DLORIKEET_TESTS=OFF -DLORIKEET_BENCH=OFF >/dev/null
ninja -C build/fuzz
ctest --test-dir build/fuzz --output-on-failure -j2
