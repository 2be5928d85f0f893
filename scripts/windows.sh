#!/usr/bin/env bash
# The Windows build on this machine: halvic.exe and halvic-cli.exe cross-built with mingw-w64
# in build-win, their tests run under Wine (and Xvfb for the window) through CTest, then the
# zip and the installer made and checked (packaging/windows/package.sh). The packages it needs
# come from scripts/deps.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win
ctest --test-dir build-win --output-on-failure -j4
packaging/windows/package.sh build-win
