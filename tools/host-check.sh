#!/usr/bin/env bash
# Real-host checks: Ardour 7, headless, on each plug-in that the given build folder holds, on a
# stereo track and on a mono-in, stereo-out track. The checks run side by side; each one's output
# is shown whole when it ends. Usage: tools/host-check.sh [BUILD-FOLDER]
# Without a folder it checks the test command's release build, or else the set-up's build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plugins_in() { # build folder: the plug-ins it holds, one a line
  [ -d "$1/Quenlith.vst3" ] && echo "$1/Quenlith.vst3"
  [ -f "$1/vst2/Quenlith.so" ] && echo "$1/vst2/Quenlith.so"
  return 0
}
if [ $# -gt 0 ]; then
  if [ ! -d "$1" ]; then
    echo "host check: no build folder $1"
    exit 1
  fi
  build=$(cd "$1" && pwd)
else
  build=
  for candidate in "$root/build/test-release" "$root/build/release"; do
    if [ -n "$(plugins_in "$candidate")" ]; then
      build=$candidate
      break
    fi
  done
  if [ -z "$build" ]; then
    echo "host check: no plug-in built yet; run 'bash tools/install.sh' (or 'bash tools/test.sh') first"
    exit 1
  fi
fi
mapfile -t plugins < <(plugins_in "$build")
if [ ${#plugins[@]} -eq 0 ]; then
  echo "host check: no plug-in built yet in $build"
  exit 0
fi
echo "host check: plug-ins from $build"
. "$root/tools/deps.sh"
quenlith_need_packages ardour sox gcc libc6-dev

logs=$(mktemp -d /tmp/host-check.XXXXXX)
names=() pids=()
check() { # title, then ardour-check.sh's arguments
  local log=$logs/${#names[@]}.log
  names+=("$1")
  shift
  bash "$root/tools/ardour/ardour-check.sh" "$@" > "$log" 2>&1 &
  pids+=($!)
}
for p in "${plugins[@]}"; do
  check "$p: stereo, Rate Left, Mix, Feedback and Gain set" "$p" "Rate Left=0.3" "Mix=0.7" "Feedback=0.4" "Gain=0.6"
  check "$p: mono in, stereo out, Offset Left, Mix and Gain set" "$p" in=1 out=2 "Offset Left=0.25" "Mix=1" "Gain=0.75"
done
status=0
for i in "${!pids[@]}"; do
  echo "=== Ardour: ${names[$i]}"
  if wait "${pids[$i]}"; then
    grep -Ev "^param " "$logs/$i.log"
  else
    cat "$logs/$i.log"
    echo "FAILED: ${names[$i]}"
    status=1
  fi
done
rm -rf "$logs"
exit $status
