#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds the launcher and starts it:
#   scripts/run.sh [launcher options...]
# The launcher runs in the game folder $LAUNCHER_GAME_DIR (default: build/game). Its
# installation settings are build/release/launcher/launcher-installation.ini, made from the
# sample on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
cmake --preset release
cmake --build --preset release -j 8 --target launcher

settings=build/release/launcher/launcher-installation.ini
if [ ! -e "$settings" ]; then
  cp config/launcher-installation.sample.ini "$settings"
  echo "Created $settings from the sample: fill in your service's values there."
fi

game=${LAUNCHER_GAME_DIR:-$root/build/game}
mkdir -p "$game"
cd "$game"
exec "$root/build/release/launcher/launcher" "$@"
