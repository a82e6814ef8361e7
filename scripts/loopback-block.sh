# take_block NAME: sets the variable NAME to a loopback block 127.A.B (for
# the addresses 127.A.B.1-254 of one simulated network), chosen at random as
# the tests' networks choose theirs, so that two demos, or a demo and the
# tests, that run at the same time never share an address. A block is taken
# only when no socket of this computer has an address in it and its lock file
# (the one the tests' networks hold theirs by) can be locked; the lock stays
# on a descriptor of the calling shell, and of the programs it starts, until
# they end. Sourced by scripts/demo, scripts/console and the screenshot
# scripts.
take_block() {
  # Its own names start with "_tb_": the caller's NAME must not be one of them.
  local _tb_used _tb_a _tb_b _tb_folder=${TMPDIR:-/tmp}/dusklane-loopback-blocks _tb_fd
  mkdir -p "$_tb_folder"
  for _ in $(seq 50); do
    _tb_a=$((RANDOM % 254 + 1)) _tb_b=$((RANDOM % 256))
    # /proc/net/{tcp,udp} give 127.A.B.C as the hex of C, B, A, 7F.
    _tb_used=$(awk -v want="$(printf '%02X%02X7F' "$_tb_b" "$_tb_a")" \
      'FNR > 1 { split($2, addr, ":"); if (substr(addr[1], 3) == want) { print "used"; exit } }' \
      /proc/net/tcp /proc/net/udp 2>/dev/null)
    [ -z "$_tb_used" ] || continue
    exec {_tb_fd}>>"$_tb_folder/127.$_tb_a.$_tb_b" || continue
    if flock -n "$_tb_fd"; then
      printf -v "$1" '127.%s.%s' "$_tb_a" "$_tb_b"
      return 0
    fi
    exec {_tb_fd}>&-
  done
  echo "no free loopback block found" >&2
  return 1
}
