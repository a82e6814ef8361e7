# Sourced by the client's screenshot scripts: a simulated ADMIN on a free
# loopback block, with the program folder and Tarnhub running as its service.
# Needs repo, build and tmp set; sets simnet, ui_drive, service and program.
. "$repo/scripts/loopback-block.sh"
simnet=$build/bin/simnet ui_drive=$build/bin/ui-drive service=QuorlinDusklaneControlServer5

admin_network_up() {
  printf '[machine ADMIN]\naddress = %s.10\naccounts = admin:Secret1:admin\n' "$(free_block)" > "$tmp/net.desc"
  "$simnet" create "$tmp/net.desc" "$tmp/net" >/dev/null
  "$simnet" -n "$tmp/net" up >/dev/null
  program=$("$repo/scripts/program-folder" "$tmp/net" ADMIN "$build/bin" --service)
  "$simnet" -n "$tmp/net" sc ADMIN start "$service" >/dev/null
  mkdir -p "$tmp/ui"
}

admin_network_down() {
  "$simnet" -n "$tmp/net" sc ADMIN stop "$service" >/dev/null 2>&1 || true
  "$simnet" -n "$tmp/net" down >/dev/null 2>&1 || true
}
