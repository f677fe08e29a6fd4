#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan+UBSan) and runs each for a bounded time,
# all at once. Usage: tools/fuzz.sh [SECONDS] [TARGET-NAME-FILTER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
filter=${2:-}
dir="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLITH_SANITIZE=address -DQUENLITH_FUZZ=ON > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)"
mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -executable -name "*${filter}*_fuzz" | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
pids=()
for t in "${targets[@]}"; do
  name=$(basename "$t" _fuzz)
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
