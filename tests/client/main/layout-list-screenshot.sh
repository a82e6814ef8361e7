#!/usr/bin/env bash
# The ribbon's Layout group of Dusklane.exe with its layout list open:
#   tests/client/main/layout-list-screenshot.sh <build folder> <output folder>
# Runs on a virtual X display of its own (the list is a pop-up window of its
# own, so the display itself is captured), on a simulated ADMIN with Tarnhub
# as its service; "Second" is stored from the list before it is opened.
# Writes <output folder>/client-layout-list.png.
set -euo pipefail
build=$1
out=$2

if [ "${LAYOUT_SHOT_ON_XVFB:-}" != 1 ]; then
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY
  LAYOUT_SHOT_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

repo="$(cd "$(dirname "$0")/../../.." && pwd)"
cd "$repo"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-layout-shot-XXXXXX")
. tests/client/admin-network.sh
trap 'admin_network_down; rm -rf "$tmp"' EXIT
admin_network_up
console_up
drive() { "$ui_drive" --dir "$tmp/ui" --pid "$console_pid" --timeout 30 "$@"; }
drive wait window:ShutdownMainForm5 >/dev/null
# Connected first, so that the start's work is over when the list opens.
drive wait widget:ShutdownMainForm5:aiServerConnection text=Disconnect >/dev/null
drive send "select ShutdownMainForm5:dxRibbonTabs Application" >/dev/null
drive wait widget:ShutdownMainForm5:cbCurrentLayout visible=true >/dev/null
drive send "text ShutdownMainForm5:cbCurrentLayout Second" >/dev/null
drive send "key ShutdownMainForm5:cbCurrentLayout Return" >/dev/null
drive wait widget:ShutdownMainForm5:cbCurrentLayout text=Second >/dev/null
drive send "key ShutdownMainForm5:cbCurrentLayout F4" >/dev/null
drive wait window:QComboBoxPrivateContainer >/dev/null
# The list is listed once shown; its painting reaches the display soon after.
sleep 0.5
import -window root -crop 1000x165+0+0 +repage "$out/client-layout-list.png"
echo "$out/client-layout-list.png"
