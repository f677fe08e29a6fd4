#!/usr/bin/env bash
# Renders the real editor headless (no window: the editor is sized, marked and drawn through its
# window listener, as the window would on opening) at a sample state and writes docs/editor.png,
# the picture the README shows. Needs the test dependencies (zlib writes the PNG).
#
#     bash tools/screenshot.sh [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/editor.png}")
# QUENLITH_BUILD: an existing build directory to use as it is configured.
build="${QUENLITH_BUILD:-$root/build/screenshot}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target quenlith_screenshot_test
mkdir -p "$(dirname "$out")"
QUENLITH_SCREENSHOT="$out" "$build/tests/quenlith_screenshot_test" --gtest_brief=1
