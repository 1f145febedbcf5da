#!/usr/bin/env bash
# Installs the Debian packages the launcher builds and tests with (only those missing).
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libzstd-dev libxxhash-dev lzma-dev libdivsufsort-dev libcurl4-openssl-dev
  nlohmann-json3-dev libpugixml-dev libfmt-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev googletest libgtest-dev libgmock-dev
  xvfb xauth xdotool openssl zstd xz-utils xxhash lzma-alone locales
  libcpp-httplib-dev nginx-light curl
  # the delta benchmark compares its diffs with these tools'
  bsdiff xdelta3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so the tests can show that numbers never follow the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: de_DE.UTF-8 not generated"
fi
