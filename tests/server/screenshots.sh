#!/usr/bin/env bash
# A screenshot of the control server's diagnostic window, taken on a virtual
# X display (never the developer's own):
#   tests/server/screenshots.sh [build folder]
# A simulated machine ADMIN comes up on a loopback block of its own, Tarnhub
# runs there in desktop mode ("-ui") with one fake client connected, and the
# whole screen is saved as <build folder>/screenshots/tarnhub-ui.png once
# the window's marker exists and the window is on the screen. The picture is
# then checked: a PNG image whose centred 812x312 rectangle (the window's
# client area) is not one colour. Exit code 77 when xvfb-run is not
# installed; scripts/install-deps installs it and the other tools used here.
set -euo pipefail

build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/default}"
build=$(cd "$build" && pwd)

# The outer call starts the virtual display and runs this script again on it.
if [ "${DUSKLANE_SCREENSHOT_XVFB:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 77; }
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY
  export DUSKLANE_SCREENSHOT_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

caption="Dusklane Control Server UI"
width=812 height=312
limit=60 # seconds for each wait
simnet=$build/bin/simnet
fake_client=$build/tests/fake-client
checker=$build/tests/screenshot-check
out=$build/screenshots
for f in "$simnet" "$build/bin/Tarnhub.exe" "$build/bin/Tarnhub.Messages.dll" "$fake_client" "$checker"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "build first: scripts/build (missing $f)" >&2; exit 1; }
done
for tool in import xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-screenshot-XXXXXX")
net=$work/net
root=$net/machines/ADMIN
server_pid="" client_pid=""
cleanup() {
  local rc=$?
  if [ -n "$server_pid" ]; then
    # SIGTERM closes the window as the user would; one that has not ended
    # within the limit is killed.
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq $((limit * 10))); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server_pid" 2>/dev/null && { echo "Tarnhub did not end within ${limit}s of SIGTERM" >&2; kill -KILL "$server_pid"; }
    wait "$server_pid" 2>/dev/null || true
  fi
  { exec 3>&-; } 2>/dev/null || true
  if [ -n "$client_pid" ]; then
    # The client ends at the end of its script; one still waiting is stopped.
    for _ in $(seq $((limit * 10))); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  "$simnet" -n "$net" down >/dev/null 2>&1 || true
  if [ "$rc" -ne 0 ]; then
    echo "-- Tarnhub's output:" >&2
    cat "$work/tarnhub.out" >&2 2>/dev/null || true
    echo "-- the fake client's output:" >&2
    cat "$work/client.out" >&2 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# waitfor DESCRIPTION COMMAND...: runs the command every tenth of a second
# until it succeeds, for at most $limit seconds.
waitfor() {
  local what=$1 end=$((SECONDS + limit))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || { echo "gave up after ${limit}s waiting for $what" >&2; return 1; }
    sleep 0.1
  done
}

# One machine on a loopback block chosen at random, so that runs side by side
# never share an address.
block="127.$((1 + RANDOM % 254)).$((RANDOM % 256))"
printf '[machine ADMIN]\naddress = %s.10\naccounts = admin:Secret1:admin\n' "$block" > "$work/network.desc"
"$simnet" create "$work/network.desc" "$net" >/dev/null
"$simnet" -n "$net" up >/dev/null

install="$root/drives/C/Program Files/Quorlin/Dusklane"
mkdir -p "$install"
cp "$build/bin/Tarnhub.exe" "$build/bin/Tarnhub.Messages.dll" "$install/"

export DUSKLANE_MACHINE_ROOT=$root
"$install/Tarnhub.exe" -ui > "$work/tarnhub.out" 2>&1 &
server_pid=$!
marker=$root/run/windows/TControlServerUI.$server_pid
waitfor "the window's marker $marker" test -e "$marker"

# One client, fed line by line: it tries to connect until the server takes
# it (the window may come before the server's registration), then waits for
# the server's notice at the end.
mkfifo "$work/client.in"
"$fake_client" < "$work/client.in" > "$work/client.out" 2>&1 &
client_pid=$!
exec 3> "$work/client.in"
count() { grep -c "$1" "$work/client.out" || true; }
# An attempt has ended when its version query failed (no server object yet)
# or its connection was answered.
ended() {
  [ "$(count '^reply get_Version')" -gt "$1" ] || return 1
  grep '^reply get_Version' "$work/client.out" | tail -n 1 | grep -qv '^reply get_Version 0x00000000' ||
    [ "$(count '^reply OpenConnection')" -gt "$2" ]
}
end=$((SECONDS + limit))
until grep -q '^connection ' "$work/client.out"; do
  [ "$SECONDS" -lt "$end" ] || { echo "gave up after ${limit}s waiting for a fake client's connection" >&2; exit 1; }
  versions=$(count '^reply get_Version') connections=$(count '^reply OpenConnection')
  echo connect >&3
  waitfor "the fake client's attempt to connect" ended "$versions" "$connections"
  grep -q '^connection ' "$work/client.out" || sleep 0.2
done
echo "expect 1 IConnectionEvents.OnConnectionClosed timeout=$((limit * 1000))" >&3

# Qt creates the marker as it shows the window; the window is mapped and
# drawn a moment later.
viewable() { xwininfo -name "$caption" 2>/dev/null | grep -q 'Map State: IsViewable'; }
waitfor "the window \"$caption\" on the screen" viewable

mkdir -p "$out"
shot=$out/tarnhub-ui.png
rm -f "$shot"
drawn() { import -window root "$shot" && "$checker" "$shot" "$width" "$height" >/dev/null 2>&1; }
if ! waitfor "the window's drawing" drawn; then
  "$checker" "$shot" "$width" "$height"
  exit 1
fi
"$checker" "$shot" "$width" "$height"
echo "$shot"
