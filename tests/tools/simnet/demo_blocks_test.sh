#!/usr/bin/env bash
# The demo's networks take free loopback blocks: the demo names no fixed
# address, and the block chooser passes over a block in which a socket of
# this computer is bound or whose lock file another holds (as another demo's
# or test's network would).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
fail() { echo "FAILED: $*"; exit 1; }

if grep -nE '^ *address = 127\.[0-9]+\.[0-9]+\.[0-9]+' "$root/scripts/demo"; then
  fail "the demo describes machines at fixed addresses"
fi
[ -f "$root/scripts/loopback-block.sh" ] || fail "no block chooser"
. "$root/scripts/loopback-block.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-blocks-XXXXXX")
listener=
trap '[ -z "$listener" ] || kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT

# The block the chooser takes first for this seed (taken and let go again)...
RANDOM=4242
first=$(take_block b && echo "$b")
[[ $first =~ ^127\.[0-9]+\.[0-9]+$ ]] || fail "not a block: $first"
# ... is in use now: a listener on one of its addresses.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind((sys.argv[1], 0))
s.listen()
print("up", flush=True)
time.sleep(120)
' "$first.7" > "$work/listener" &
listener=$!
for _ in $(seq 100); do grep -q up "$work/listener" && break; sleep 0.05; done
grep -q up "$work/listener" || fail "the listener did not start"

RANDOM=4242
take_block second
[ "$second" != "$first" ] || fail "took $first although $first.7 is in use"
[[ $second =~ ^127\.[0-9]+\.[0-9]+$ ]] || fail "not a block: $second"
# This shell holds the second one now, before any socket is in it: another
# chooser (as a test's network would) passes over it too.
third=$(bash -c '. "$1"; RANDOM=4242; take_block b && echo "$b"' _ "$root/scripts/loopback-block.sh")
[ "$third" != "$second" ] || fail "took $second although this shell holds it"
[ "$third" != "$first" ] || fail "took $first although $first.7 is in use"
echo "passed over $first (in use), took $second; another chooser passed over it (held) and took $third"
