#!/usr/bin/env bash
# Real-host checks: Ardour 7, headless, on each plug-in that the given build folder holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test-release}" && pwd)
check="$root/../shared/hosts/ardour/ardour-check.sh"
plugins=()
[ -d "$build/Quenlith.vst3" ] && plugins+=("$build/Quenlith.vst3")
[ -f "$build/vst2/Quenlith.so" ] && plugins+=("$build/vst2/Quenlith.so")
if [ ${#plugins[@]} -eq 0 ]; then
  echo "host check: no plug-in built yet"
  exit 0
fi
. "$root/tools/deps.sh"
quenlith_need_packages ardour sox
for p in "${plugins[@]}"; do
  echo "=== Ardour: $p (stereo)"
  bash "$check" "$p"
done
