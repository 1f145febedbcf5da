#!/usr/bin/env bash
# Installs the Debian packages the launcher builds and tests with (only those missing).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libzstd-dev libxxhash-dev lzma-dev libdivsufsort-dev libcurl4-openssl-dev
  nlohmann-json3-dev libpugixml-dev libfmt-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev googletest libgtest-dev libgmock-dev
  xvfb xauth openssl zstd xz-utils xxhash lzma-alone
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
