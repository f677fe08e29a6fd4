# Sourced by install.sh and test.sh: installs the Debian packages named in "$@" that are missing.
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
