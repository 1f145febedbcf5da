#!/usr/bin/env bash
# The launcher's main job on one machine, without any outside server: the local test mirror
# serves a small generated game (archives of every compression type, delta patches), and the
# launcher, installed in a game folder whose installation settings point its resolvers and CA
# file at that mirror, brings the folder up to date and starts the fake game client.
#
#   tests/demo/demo.sh [folder]        (default: build/demo; emptied first)
#
# Needs a graphical session (or xvfb-run). Close the launcher's window, or press Ctrl+C, to
# end it: the mirror and any game client it started are stopped with it. Everything it writes
# (the game, the mirror's tree, the launcher's per-user data and log, the game client's
# records) stays in the folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
demo=$(realpath -m "${1:-build/demo}")

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical session: start it from a desktop, or as xvfb-run -a $0" >&2
  exit 1
fi

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 8 --target launcher launcher_test_mirror_server launcher_test_game_maker \
  fake_game_client
bin=$root/build/release

case "$demo" in
  /|"$HOME"|"$root") echo "Refusing to empty $demo" >&2; exit 1 ;;
esac
rm -rf "$demo"
mkdir -p "$demo"/{mirror,game,data,cache,tmp,records}

# The player's folder as it stands before the update: older states of the patched files, a
# third of the rest current, the others missing. The client and the settings file it writes
# are no files of the patch lists, so a full check leaves them alone.
"$bin/tests/support/game/launcher_test_game_maker" --mirror-root "$demo/mirror" --game "$demo/game" --files 40 \
  --soft-check 'system\game.exe' --soft-check 'system\settings.ini' --server 1=Aurora --server 2=Borealis
install -m 755 "$bin/tests/support/fake_game_client/fake_game_client" "$demo/game/system/game.exe"
# A copy, not a link: the launcher reads its installation settings beside its own file.
install -m 755 "$bin/launcher/launcher" "$demo/game/launcher"

mirror_pid=
launcher_pid=
stop() {
  trap - EXIT INT TERM
  if [ -n "$launcher_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  # A game client ends when the file beside its record appears.
  for record in "$demo"/records/fake-game-client-*.json; do
    [ -e "$record" ] && : >"${record%.json}.exit"
  done
  if [ -n "$mirror_pid" ]; then
    kill "$mirror_pid" 2>/dev/null || true
    wait "$mirror_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'exit 130' INT TERM

# The mirror answers the resolvers' TXT question with its own address, so the port is known
# before it starts: the first free one from 18443 up.
domain=mirrors.demo.test
port=18443
while :; do
  "$bin/tests/support/mirror/launcher_test_mirror_server" --root "$demo/mirror" --port "$port" \
    --txt "$domain=https://127.0.0.1:$port" --ca-out "$demo/ca.pem" >"$demo/mirror.log" 2>&1 &
  mirror_pid=$!
  until grep -q '^ready' "$demo/mirror.log" || ! kill -0 "$mirror_pid" 2>/dev/null; do sleep 0.1; done
  grep -q '^ready' "$demo/mirror.log" && break
  wait "$mirror_pid" 2>/dev/null || true
  mirror_pid=
  port=$((port + 1))
  if [ "$port" -ge 18473 ]; then
    echo "The test mirror could not start:" >&2
    cat "$demo/mirror.log" >&2
    exit 1
  fi
done

key() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F; }
url=https://127.0.0.1:$port
cat >"$demo/game/launcher-installation.ini" <<EOF
[Installation]
UpdateServerDomain = $domain
GoogleDnsUrl = $url
CloudflareDnsUrl = $url
Quad9DnsUrl = $url
AdGuardDnsUrl = $url
ExtraCaFile = $demo/ca.pem
BlowfishKey = $(key 8)
AccountCredentialsXorKey1 = 0x$(key 4)
AccountCredentialsXorKey2 = 0x$(key 4)
EOF

echo "Test mirror: $url (log: $demo/mirror.log)"
echo "Launcher:    $demo/game/launcher (log: $demo/launcher.log)"
echo "Confirm the installation, watch the update, add an account (any login and password) and"
echo "press Play. Close the window, or press Ctrl+C here, to end the demonstration."

# Its per-user data, its cache and its lock stay in the demonstration's folder.
(cd "$demo/game" &&
  exec env XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" TMPDIR="$demo/tmp" \
    FAKE_GAME_CLIENT_RECORD_DIR="$demo/records" ./launcher) >"$demo/launcher.log" 2>&1 &
launcher_pid=$!
status=0
wait "$launcher_pid" || status=$?
launcher_pid=

for record in "$demo"/records/fake-game-client-*.json; do
  [ -e "$record" ] && echo "The game client was started; its record: $record"
done
echo "The launcher ended with $status."
