#!/usr/bin/env bash
# Fails when a tracked C++ file (*.h, *.cpp) is not formatted as .clang-format says, naming each
# such file. `clang-format -i FILE` formats one. Usage: tools/format-check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/deps.sh"
quenlith_need_packages clang-format
cd "$root"
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
# One clang-format per file, side by side; each prints its file's name when that differs.
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" \
  sh -c 'clang-format --dry-run --Werror "$1" > /dev/null 2>&1 || echo "$1"' sh | sort)
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "format check: ${#bad[@]} of ${#files[@]} files differ (clang-format -i FILE...)"
  exit 1
fi
echo "format check: all ${#files[@]} files formatted"
