#!/usr/bin/env bash
# Builds and runs every test in a release build (g++, with the benchmarks compiled but not run)
# and an ASan+UBSan build (clang, which also holds the fuzz binaries), and the thread-heavy tests
# in a TSan build. Installs what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/deps.sh"
quenlith_need_packages "${BUILD_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" googletest libgtest-dev \
  libbenchmark-dev zlib1g-dev libpng-dev libfreetype-dev libjpeg-dev libdeflate-dev \
  libjpeg-turbo-progs fonts-dejavu-core xvfb xauth libxtst-dev
jobs=$(nproc)

# The editor window's tests need an X server: a private Xvfb on a display it picks itself
# (-displayfd, so two runs never race for one number), stopped when this script ends.
start_xvfb() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(head -n1 "$number_file")"
      rm -f "$number_file"
      echo "Xvfb on $DISPLAY"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start"; return 1
}
start_xvfb
# Number text must not depend on the process locale: give the tests one with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  quenlith_need_packages locales
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

run_build() { # name, cmake options..., then -- ctest options...
  local name=$1; shift
  local opts=() ctest_opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_opts=("$@")
  local dir="$root/build/$name"
  echo "=== $name build"
  cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  if [ -n "${ONLY_TARGETS:-}" ]; then
    # Build just the targets whose name matches, and what they depend on.
    mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's|^tests/\([A-Za-z0-9_]*\): .*|\1|p' \
      | grep -E "$ONLY_TARGETS" | sort -u)
    cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  else
    cmake --build "$dir" -j"$jobs"
  fi
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 "${ctest_opts[@]}")
}

mkdir -p "$root/build"
# The release build also compiles the benchmarks (they are not run), so they cannot rot unseen.
run_build test-release -DCMAKE_BUILD_TYPE=Release -DQUENLITH_BENCH=ON
quenlith_forget_other_compiler "$root/$ASAN_BUILD_DIR" clang++
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build "$(basename "$ASAN_BUILD_DIR")" "${ASAN_BUILD_OPTIONS[@]}"
# Only the thread-heavy tests run under TSan, so only they are built there.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ONLY_TARGETS='_threads_test$' \
  run_build test-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLITH_SANITIZE=thread -- -L tsan
echo "all test builds passed"
