#!/usr/bin/env bash
# Dusklane.exe's About box opened from the ribbon, its status bar with the
# schedule's Zoom Level track bar, and the ribbon's Show group after a
# layout load:
#   tests/client/main/console-screenshots.sh <build folder> <output folder>
# Runs on a virtual X display of its own, on a simulated ADMIN with Tarnhub
# as its service. Writes client-about.png, client-status-bar.png and
# client-show-group.png into the output folder.
set -euo pipefail
build=$1
out=$2

if [ "${CONSOLE_SHOTS_ON_XVFB:-}" != 1 ]; then
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY
  CONSOLE_SHOTS_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

repo="$(cd "$(dirname "$0")/../../.." && pwd)"
cd "$repo"
mkdir -p "$out"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-console-shots-XXXXXX")
. tests/client/admin-network.sh
trap 'admin_network_down; rm -rf "$tmp"' EXIT
admin_network_up
console_up
drive() { "$ui_drive" --dir "$tmp/ui" --pid "$console_pid" --timeout 30 "$@"; }
# A window of the program as it is drawn, into the output folder, with its
# state beside it (tests/client/screenshots.sh checks its texts' room).
shot() {
  drive send "screenshot $1 $2" >/dev/null
  cp "$tmp/ui/$console_pid/$1.png" "$tmp/ui/$console_pid/$1.state.json" "$out/"
  echo "$out/$1.png"
}
drive wait window:ShutdownMainForm5 >/dev/null
# Connected first, so that the start's work is over.
drive wait widget:ShutdownMainForm5:aiServerConnection text=Disconnect >/dev/null

# The About box from the Application tab's Information group.
drive send "select ShutdownMainForm5:dxRibbonTabs Application" >/dev/null
drive wait widget:ShutdownMainForm5:GroupInformation/aiAbout visible=true >/dev/null
drive send "click ShutdownMainForm5:GroupInformation/aiAbout" >/dev/null
drive wait "widget:AboutForm:lblMinorVersion" "text~Product Version" >/dev/null
sleep 0.5
shot client-about AboutForm
drive send "key - Esc" >/dev/null
drive wait-gone window:AboutForm >/dev/null

# The status bar, the zoom moved to 15 minutes by its track bar.
drive send "key ShutdownMainForm5:tbZoomLevel Right" >/dev/null
drive wait widget:ShutdownMainForm5:tbZoomLevel value=2 >/dev/null
sleep 0.3
shot client-main-window ShutdownMainForm5 >/dev/null
read -r width height < <(identify -format '%w %h\n' "$out/client-main-window.png")
convert "$out/client-main-window.png" -gravity SouthEast -crop "${width}x34+0+0" +repage \
  "$out/client-status-bar.png"
echo "$out/client-status-bar.png"

# A layout load (a new layout "Second"), then the Application tab's groups.
drive send "text ShutdownMainForm5:cbCurrentLayout Second" >/dev/null
drive send "key ShutdownMainForm5:cbCurrentLayout Return" >/dev/null
drive wait widget:ShutdownMainForm5:cbCurrentLayout text=Second >/dev/null
drive wait widget:ShutdownMainForm5:GroupWindow/Caption text=Show/Hide >/dev/null
sleep 0.3
shot client-main-window ShutdownMainForm5 >/dev/null
convert "$out/client-main-window.png" -crop "${width}x180+0+0" +repage "$out/client-show-group.png"
rm -f "$out/client-main-window.png" "$out/client-main-window.state.json"
echo "$out/client-show-group.png"
