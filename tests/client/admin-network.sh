# Sourced by the client's screenshot scripts: a simulated ADMIN on a free
# loopback block, with the program folder and Tarnhub running as its service.
# Needs repo, build and tmp set; sets simnet, ui_drive, service and program.
. "$repo/scripts/loopback-block.sh"
simnet=$build/bin/simnet ui_drive=$build/bin/ui-drive service=QuorlinDusklaneControlServer5

admin_network_up() {
  local blk
  take_block blk
  printf '[machine ADMIN]\naddress = %s.10\naccounts = admin:Secret1:admin\n' "$blk" > "$tmp/net.desc"
  "$simnet" create "$tmp/net.desc" "$tmp/net" >/dev/null
  "$simnet" -n "$tmp/net" up >/dev/null
  program=$("$repo/scripts/program-folder" "$tmp/net" ADMIN "$build/bin" --service)
  "$simnet" -n "$tmp/net" sc ADMIN start "$service" >/dev/null
  mkdir -p "$tmp/ui"
}

# Dusklane.exe on ADMIN with its automation channel in $tmp/ui; sets
# console_pid (admin_network_down ends it).
console_up() {
  DUSKLANE_MACHINE_ROOT=$tmp/net/machines/ADMIN DUSKLANE_UI_AUTOMATION=$tmp/ui \
    "$program/Dusklane.exe" > "$tmp/console.out" 2>&1 &
  console_pid=$!
}

admin_network_down() {
  if [ -n "${console_pid:-}" ]; then
    kill "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
    console_pid=
  fi
  "$simnet" -n "$tmp/net" sc ADMIN stop "$service" >/dev/null 2>&1 || true
  "$simnet" -n "$tmp/net" down >/dev/null 2>&1 || true
}
