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
  case "$p" in
    *.vst3)
      # Ardour lists "Bypass" first and hides the program-change "Preset": client parameter k is k + 1.
      echo "=== Ardour: $p (stereo, Rate Left, Mix, Feedback and Gain set)"
      bash "$check" "$p" 1=0.3 9=0.7 10=0.4 11=0.6
      echo "=== Ardour: $p (mono in, stereo out, Offset Left, Mix and Gain set)"
      bash "$check" "$p" in=1 out=2 3=0.25 9=1 11=0.75 ;;
    *)
      # VST2 parameters are the client's, in its order.
      echo "=== Ardour: $p (stereo, Rate Left, Mix, Feedback and Gain set)"
      bash "$check" "$p" 0=0.3 8=0.7 9=0.4 10=0.6
      echo "=== Ardour: $p (mono in, stereo out, Offset Left, Mix and Gain set)"
      bash "$check" "$p" in=1 out=2 2=0.25 8=1 10=0.75 ;;
  esac
done
