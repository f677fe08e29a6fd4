#!/usr/bin/env bash
# Runs every fuzz target (clang libFuzzer, ASan+UBSan) for a bounded time, all at once. The fuzz
# binaries live in the sanitizer test build of tools/test.sh: when that has run, nothing is
# compiled again; otherwise only the fuzz targets are built there.
# Usage: tools/fuzz.sh [SECONDS] [TARGET-NAME-FILTER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
filter=${2:-}
. "$root/tools/deps.sh"
quenlith_need_packages "${BUILD_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" libgtest-dev
dir="$root/$ASAN_BUILD_DIR"
quenlith_forget_other_compiler "$dir" clang++
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -G Ninja "${ASAN_BUILD_OPTIONS[@]}" > "$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
mapfile -t names < <(find "$root/fuzz" -maxdepth 1 -name "*${filter}*_fuzz.cpp" -printf '%f\n' | sed 's/\.cpp$//' | sort)
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
cmake --build "$dir" -j"$(nproc)" --target "${names[@]}"
pids=()
for target in "${names[@]}"; do
  t="$dir/fuzz/$target"
  name=${target%_fuzz}
  scratch=$(mktemp -d "/tmp/fuzz-$name.XXXXXX")
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$corpus"
  ( cd "$scratch" && "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "$scratch" "$corpus" > "$scratch/log" 2>&1 \
    && echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$scratch/log"))" \
    || { echo "fuzz $name: FAILED"; tail -60 "$scratch/log"; exit 1; } ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
