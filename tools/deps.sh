# Sourced by the tools: installs the Debian packages named in "$@" that are missing.
quenlith_need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
BUILD_PACKAGES=(build-essential g++ cmake ninja-build libx11-dev pkg-config)

# The sanitizer test build: clang, ASan+UBSan, with libFuzzer's coverage instrumentation on all
# our code. One build serves the ASan+UBSan tests, proves that clang builds the tree, and holds the
# fuzz binaries that tools/fuzz.sh runs (test.sh builds it whole, fuzz.sh only its fuzz targets).
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
ASAN_BUILD_DIR=build/test-asan
ASAN_BUILD_OPTIONS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DQUENLITH_SANITIZE=address -DQUENLITH_FUZZ=ON)
# A build folder first configured with another compiler cannot switch: it is made anew.
quenlith_forget_other_compiler() { # build folder, compiler that it must use
  if [ -f "$1/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$2\$" "$1/CMakeCache.txt"; then
    rm -rf "$1"
  fi
}
