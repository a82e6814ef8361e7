# free_block: prints a loopback block 127.A.B (for the addresses
# 127.A.B.1-254 of one simulated network), chosen at random as the tests'
# networks choose theirs and taken only when no socket of this computer has
# an address in it, so that two demos, or a demo and the tests, that run at
# the same time never share an address. Sourced by scripts/demo.
free_block() {
  local used a b
  for _ in $(seq 50); do
    a=$((RANDOM % 254 + 1)) b=$((RANDOM % 256))
    # /proc/net/{tcp,udp} give 127.A.B.C as the hex of C, B, A, 7F.
    used=$(awk -v want="$(printf '%02X%02X7F' "$b" "$a")" \
      'FNR > 1 { split($2, addr, ":"); if (substr(addr[1], 3) == want) { print "used"; exit } }' \
      /proc/net/tcp /proc/net/udp 2>/dev/null)
    [ -z "$used" ] && { echo "127.$a.$b"; return 0; }
  done
  echo "no free loopback block found" >&2
  return 1
}
