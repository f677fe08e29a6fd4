#!/usr/bin/env bash
# Builds both plug-ins (release) and installs them where Linux hosts look:
# ~/.vst3/Quenlith.vst3 and ~/.vst/Quenlith.so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/deps.sh"
quenlith_need_packages "${BUILD_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLITH_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

if [ -d "$build/Quenlith.vst3" ]; then
  mkdir -p "$HOME/.vst3"
  rm -rf "$HOME/.vst3/Quenlith.vst3"
  cp -r "$build/Quenlith.vst3" "$HOME/.vst3/"
  echo "installed $HOME/.vst3/Quenlith.vst3"
fi
if [ -f "$build/vst2/Quenlith.so" ]; then
  mkdir -p "$HOME/.vst"
  cp "$build/vst2/Quenlith.so" "$HOME/.vst/Quenlith.so"
  echo "installed $HOME/.vst/Quenlith.so"
fi
