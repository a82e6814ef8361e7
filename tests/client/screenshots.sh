#!/usr/bin/env bash
# Screenshots of the client's windows, taken on a virtual X display (never
# the developer's own):
#   tests/client/screenshots.sh [build folder [part...]]
# The parts (toolkit, tools, probe, console, console1366, console1600, road;
# all of them when none is named) can run at once, each a test of its own:
# each takes its pictures in
# a folder of its own, checks them and then moves them to <build
# folder>/screenshots (client-*.png). Each must be a PNG image of more than
# one colour, and no text of their windows may lack the room it needs.
# Exit code 77 when xvfb-run is not installed.
set -euo pipefail

args=("$@")
build="$(cd "${1:-$(dirname "$0")/../../build/default}" && pwd)"
screenshots="$build/screenshots"
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(toolkit tools probe console console1366 console1600 road)
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 77; }
command -v identify >/dev/null || { echo "identify is missing (scripts/install-deps installs imagemagick)" >&2; exit 77; }
command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (scripts/install-deps installs dbus-daemon)" >&2; exit 77; }
# The programs run on a session bus of their own, as on a desktop. Without
# one, the toolkit's bus library tries to launch one for the display, and its
# failed attempt leaves its read buffer behind.
if [[ -z "${DUSKLANE_SCREENSHOTS_BUS:-}" ]]; then
  DUSKLANE_SCREENSHOTS_BUS=1 exec dbus-run-session -- "$0" "${args[@]}"
fi

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
tests_dir="$(cd "$(dirname "$0")" && pwd)"

part_toolkit() {
# The toolkit: message box with details and a dialog showing an error, under
# Office2010Blue, Blue, Darkroom and Office2010Black; the credentials dialog with its error;
# the test e-mail dialog after its message reached a loopback SMTP sink; the
# server account dialog; the test wizard on its start page and on a page
# with an error; the alternate-credentials editor on a machine with
# credentials; the About box with its software panel and the licence
# agreement viewer; the help window at a topic.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_ui_screenshots" "$out"
# Names in Latin, accented, Greek, Cyrillic, Chinese, Japanese and Korean
# letters in the console's fonts on X: none may come out as the missing-glyph
# box; the credentials dialog for such a machine as client-glyphs.png.
glyphs_log=$(mktemp "${TMPDIR:-/tmp}/dusklane-glyphs-XXXXXX")
DUSKLANE_TEST_SCREENSHOTS=$out xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_glyphs_test" > "$glyphs_log" 2>&1 ||
  { cat "$glyphs_log" >&2; rm -f "$glyphs_log"; exit 1; }
rm -f "$glyphs_log"
# The start-up: the splash, the usage window, "Initialization Error", the
# "Connection Lost" question, "Exiting Application", the connect pop-up, the
# install offer, the database location dialog with its log and the
# create-database dialog.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_screenshots" "$out"
# The schedule's dialogs: the recurrence dialog of a task on three days of
# the week, and "Go To Date" on the month view.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_schedule_dialogs_screenshots" "$out"
# The schedule view's base: a month of tasks with one selected (its start in
# the status panel) and the Time Line view with the count of its tasks.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_scheduler_frame_screenshots" "$out"
# The task scheduler frame: a week with one task of every action type in its
# colour and picture, the Log Off task selected with its type and settings,
# its machine queue under two groups and its last run, in the Month view and
# in the Time Line view.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_task_scheduler_frame_screenshots" "$out"

# The task wizard: the information page of a new task and of a recurring
# one, the power, message, e-mail and Wake-on-LAN pages and the machines;
# the run-now wizard's power page (Lock Workstation) and the abort wizard
# with a workgroup checked.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_task_wizard_screenshots" "$out"

# The views: the grid grouped by two columns with a header menu open, a tree
# list, the recurrence selection question (delete mode), and the calendar
# with its date navigator in the Month view (a crowded day with its "+N"
# mark) and in the Time Line view.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/views_screenshots" "$out"
# The window stand-ins with placeholder content: the ribbon, a navigation
# bar and docked panes; then the application menu open with its extra pane.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/window_screenshots" "$out"
# The client's views: a grid grouped by two columns with its own header
# menu open, the progress panel with running operations, the status panel,
# the application-log pane, the results pane with two runs of a task and the
# results panel of its last run, and the machine selection tree partly checked.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_views_screenshots" "$out"
# The Layouts page with three stored layouts (the active one gray), and
# "Create New Layout" refusing an existing name typed with blanks around it.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_layouts_screenshots" "$out"
}

part_tools() {
# The ribbon's Layout group of Dusklane.exe with its layout list open, "My
# Layout" and "Second" stored.
"$tests_dir/main/layout-list-screenshot.sh" "$build" "$out"
# Dusklane.exe's About box opened from the ribbon, its status bar with the
# Zoom Level track bar, and the Show group after a layout load.
"$tests_dir/main/console-screenshots.sh" "$build" "$out"
# The live update wizard: its welcome with the update's text, the download
# under way from a loopback update server, the download complete; then the
# major-update announcement with its text's braces.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_update_screenshots" "$out"
}

part_probe() {
# The preferences dialog of client-probe on a simulated ADMIN with Tarnhub as
# its service: "E-mail Options" while connected, "Scan Settings" while
# disconnected (the warning in the header); then the progress panel with the
# server's test command running; then the network trees' windows.
(
  repo="$(cd "$(dirname "$0")/../.." && pwd)"
  cd "$repo"
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-shots-XXXXXX")
  . tests/client/admin-network.sh
  probe_pid=
  finish() {
    exec 7>&- 2>/dev/null || true
    if [ -n "$probe_pid" ]; then
      # The end of its input ends the probe; it leaves the server first.
      for _ in $(seq 300); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
      kill "$probe_pid" 2>/dev/null || true
    fi
    admin_network_down
    rm -rf "$tmp"
  }
  trap finish EXIT
  admin_network_up
  mkfifo "$tmp/probe.in"
  DUSKLANE_MACHINE_ROOT=$tmp/net/machines/ADMIN DUSKLANE_UI_AUTOMATION=$tmp/ui \
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client-probe" "$program" < "$tmp/probe.in" > "$tmp/probe.out" 2>&1 &
  probe_pid=$!
  exec 7> "$tmp/probe.in"
  drive() { "$ui_drive" --dir "$tmp/ui" --program client-probe --timeout 30 "$@"; }
  server_state() {  # waits for the probe's connection state
    for _ in $(seq 300); do
      drive state 2>/dev/null | python3 -c 'import json, sys
sys.exit(0 if json.load(sys.stdin)["client"]["server"]["state"] == int(sys.argv[1]) else 1)' "$1" && return 0
      sleep 0.1
    done
    return 1
  }
  shoot() {  # NAME: the dialog into $out/NAME.png, its state into $out/NAME.state.json
    shoot_host "$1" PreferencesForm
  }
  shoot_host() {  # NAME WINDOW: the window into $out/NAME.png, its state into $out/NAME.state.json
    drive send "screenshot $1 $2" >/dev/null
    local folder
    folder="$tmp/ui/$(drive pids | awk '{ print $1; exit }')"
    cp "$folder/$1.png" "$folder/$1.state.json" "$out/"
    echo "$out/$1.png"
  }
  for _ in $(seq 300); do grep -qx ready "$tmp/probe.out" 2>/dev/null && break; sleep 0.1; done
  echo connect >&7
  server_state 2
  echo 'preferences "Mailbox Configuration"' >&7
  drive wait widget:PreferencesForm:DataPanel current=TPrefPageEmailOptions >/dev/null
  for field in "edMailServer smtp.example.test" "edEmailAddress dusklane@example.test" "edYourName Operations" \
    "edReplyEmail ops@example.test" "edTo admin@example.test"; do
    drive send "text PreferencesForm:$field" >/dev/null
  done
  shoot client-preferences-email-connected
  drive send "select PreferencesForm:NavBar Confirmations" >/dev/null
  drive wait widget:PreferencesForm:DataPanel current=TPrefPageSchedulerConfirmations >/dev/null
  shoot client-preferences-confirmations
  drive send "key PreferencesForm:NavBar Esc" >/dev/null
  drive wait-gone window:PreferencesForm >/dev/null
  echo disconnect >&7
  server_state 0
  echo preferences >&7
  drive wait widget:PreferencesForm:TPrefPageScanSettings/Decorator/lbDescription "text~cannot be modified" >/dev/null
  shoot client-preferences-scan-disconnected
  drive send "key PreferencesForm:NavBar Esc" >/dev/null
  drive wait-gone window:PreferencesForm >/dev/null
  # The progress panel on the client's progress manager while the server
  # runs its test command (started by a fake client beside the probe): the
  # command in the "Server" scope with its steps below it.
  echo 'show TaskManagement' >&7
  echo connect >&7
  server_state 2
  printf 'connect\ncall GetOperationsManager RunTest\n' |
    DUSKLANE_MACHINE_ROOT=$tmp/net/machines/ADMIN "$build/tests/fake-client" > "$tmp/runtest.out" 2>&1
  drive wait widget:ClientProbeHost:tlProgressTree "rows~Step #3" >/dev/null
  shoot_host client-progress-server-operation ClientProbeHost
  # The network trees: WORKGROUP with PC11 and PC12 added by a fake client;
  # the alternate-credentials tree with PC11's editor open, the machine
  # selection tree and PC11's properties dialog.
  fake() { DUSKLANE_MACHINE_ROOT=$tmp/net/machines/ADMIN "$build/tests/fake-client" "$@"; }
  machines=$(python3 -c 'import struct, sys
names = sys.argv[1:]
data = struct.pack("<i", len(names))
for n in names: data += struct.pack("<i", len(n)) + n.encode("utf-16-le")
print(data.hex().upper())' PC11 PC12)
  printf 'connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:%s\n' "$machines" | fake > "$tmp/add.out" 2>&1
  pc11_link=
  for _ in $(seq 300); do
    pc11_link=$(printf 'connect\nkeep browser GetNetworkManager GetNetworkBrowserModel\nmirror browser links\n' | fake |
      awk '$1 == "node" && $5 == "\"PC11\"" { print $2; exit }')
    [ -n "$pc11_link" ] && break
    sleep 0.1
  done
  echo 'show AlternateCredentials' >&7
  drive wait widget:ClientProbeHost:tvAltCredentials "rows~PC12" >/dev/null
  drive send 'select ClientProbeHost:tvAltCredentials "Network>WORKGROUP>PC11"' >/dev/null
  drive send "action ClientProbeHost:aiSetCredentials" >/dev/null
  drive wait widget:ClientProbeHost:CredentialsPopup visible=true >/dev/null
  drive send 'text ClientProbeHost:pnlUserNameAndPasswordEditor/edUserName "WORKGROUP\\admin"' >/dev/null
  drive wait widget:ClientProbeHost:lblLogonTo "text=Log on to: WORKGROUP" >/dev/null
  shoot_host client-alternate-credentials-editor ClientProbeHost
  echo 'show SelectMachines' >&7
  drive send "action ClientProbeHost:aiFullExpand" >/dev/null
  drive wait widget:ClientProbeHost:SelectMachines/TreeList "rows~PC12" >/dev/null
  shoot_host client-select-machines-probe ClientProbeHost
  echo "properties link $pc11_link" >&7
  drive wait window:ModelNodePropertiesForm >/dev/null
  drive wait widget:ModelNodePropertiesForm:edName text=PC11 >/dev/null
  shoot_host client-machine-properties ModelNodePropertiesForm
  drive send "click ModelNodePropertiesForm:btCancel" >/dev/null
  drive wait-gone window:ModelNodePropertiesForm >/dev/null
  # The network wizards: the enumeration wizard's welcome page and its manual
  # page, then the add machines wizard fills WORKGROUP with PC1 to PC3, and
  # the custom grouping wizard shows them with PC1 ticked and PC2 selected.
  echo 'show NetworkTrees' >&7
  echo 'show EnumerationWizard' >&7
  drive wait widget:WizardForm:lbTitle "text=Welcome to the Enumeration Wizard" >/dev/null
  shoot_host client-enumeration-wizard-welcome WizardForm
  drive send "click WizardForm:btnNext" >/dev/null
  drive send "check WizardForm:rbAddManually 1" >/dev/null
  drive send "click WizardForm:btnNext" >/dev/null
  drive wait widget:WizardForm:rbSingleMachine visible=true >/dev/null
  drive send "text WizardForm:cbGroupName WORKGROUP" >/dev/null
  drive send "check WizardForm:rbIPRange 1" >/dev/null
  drive send "text WizardForm:edStartIP 127.0.0.11" >/dev/null
  drive send "text WizardForm:edEndIP 127.0.0.20" >/dev/null
  shoot_host client-enumeration-wizard-manual WizardForm
  drive send "click WizardForm:btnCancel" >/dev/null
  drive wait-gone window:WizardForm >/dev/null
  echo 'show AddMachinesWizard' >&7
  drive wait window:WizardForm "title=Add Machines" >/dev/null
  for line in "text WizardForm:cbGroupName WORKGROUP" "check WizardForm:rbGroupOfMachines 1" \
    "select WizardForm:cbDigits 1" "text WizardForm:cbBaseName PC<NUMBER>" "text WizardForm:edFrom 1" \
    "text WizardForm:edTo 3"; do
    drive send "$line" >/dev/null
  done
  drive send "click WizardForm:btnFinish" >/dev/null
  drive wait-gone window:WizardForm >/dev/null
  drive wait widget:ClientProbeHost:NetworkBrowser "rows~PC3" >/dev/null
  drive send "select ClientProbeHost:NetworkBrowser PC1" >/dev/null
  echo 'show AddToCustomGrouping' >&7
  drive wait window:WizardForm "title=Add to Custom Grouping" >/dev/null
  drive send "text WizardForm:cbGroupName Laboratory" >/dev/null
  drive send "select WizardForm:TreeList PC2" >/dev/null
  shoot_host client-custom-grouping-wizard WizardForm
  drive send "click WizardForm:btnCancel" >/dev/null
  drive wait-gone window:WizardForm >/dev/null
)
}

part_console() {
# The console's main window on scripts/console's small network, once for
# each pane brought forward: the network trees with a machine selected, the
# calendar's month with the two weekly tasks and the application log; the
# MAC addresses, task management and task execution results panes; the
# alternate credentials; the ribbon's Application tab. Looked at, like the
# pictures above.
DUSKLANE_CONSOLE_PANES=$out DUSKLANE_BUILD=$build "$(dirname "$0")/../../scripts/console" >/dev/null

# Dusklane.exe's custom grouping after two network groups were dragged onto
# its empty space, and a machine's context menu: taken by the drags test on
# its own simulated network. Looked at, like the pictures above.
drags_log=$(mktemp "${TMPDIR:-/tmp}/dusklane-drags-XXXXXX")
DUSKLANE_TEST_SCREENSHOTS=$out "$build/tests/client_main_window_drags_test" \
  --gtest_filter='*TwoGroups*:*ContextMenus*' > "$drags_log" 2>&1 || { cat "$drags_log" >&2; rm -f "$drags_log"; exit 1; }
rm -f "$drags_log"
}

# The same on a 1366x768 display, into 1366x768/, and then under one skin of
# each family (Office 2010, Office 2007, the standard and the extra skins;
# light and dark) with the calendar's Time Line, the task results and the
# status bar's progress showing, the help (F1) and a wizard's machines. A
# part of its own, so that it runs beside the others.
part_console1366() {
DUSKLANE_CONSOLE_SCREEN=1366x768 DUSKLANE_CONSOLE_PANES=$out/1366x768 DUSKLANE_BUILD=$build \
  DUSKLANE_CONSOLE_SKINS="Office2010Black Office2007Silver Black Darkroom" \
  "$(dirname "$0")/../../scripts/console" >/dev/null
}

# The same on a 1600x1000 display, into 1600x1000/, under a light and a
# dark skin.
part_console1600() {
DUSKLANE_CONSOLE_SCREEN=1600x1000 DUSKLANE_CONSOLE_PANES=$out/1600x1000 DUSKLANE_BUILD=$build \
  DUSKLANE_CONSOLE_SKINS="Office2010Blue Office2010Black" \
  "$(dirname "$0")/../../scripts/console" >/dev/null
}

part_road() {
# The road of a scheduled task through the main window: Dusklane.exe with a
# Shutdown task for two targets in the calendar, its machine queue and the
# results panel of its one run (the end-to-end case saves it; the window
# and the targets' helpers run offscreen). Looked at, like the pictures above.
QT_QPA_PLATFORM=offscreen DUSKLANE_TEST_SCREENSHOTS="$out" "$build/tests/client_main_window_road_test" >/dev/null
}

# Every label, button, check box, group title and column header of the
# windows of a part has the room its text needs (their states, saved beside
# the pictures), unless it is elided on purpose; and no two are drawn over
# each other. Every picture is a PNG of more than one colour.
check() {
  local states=() shots=()
  shopt -s nullglob
  states=("$out"/client-*.state.json "$out"/1366x768/client-*.state.json "$out"/1600x1000/client-*.state.json)
  shots=("$out"/client-*.png "$out"/1366x768/client-*.png "$out"/1600x1000/client-*.png)
  shopt -u nullglob
  [ ${#shots[@]} -gt 0 ] || { echo "no screenshots in $out" >&2; return 1; }
  if [ ${#states[@]} -gt 0 ]; then
    "$build/bin/ui-drive" cramped "${states[@]}" >&2 ||
      { echo "the texts above need more room than they have" >&2; return 1; }
  fi
  local f format colours
  for f in "${shots[@]}"; do
    read -r format colours < <(identify -format '%m %k\n' "$f" | head -n 1)
    [ "$format" = PNG ] || { echo "$f is not a PNG" >&2; return 1; }
    [ "$colours" -gt 1 ] || { echo "$f has a single colour" >&2; return 1; }
  done
  echo "${#shots[@]} screenshots of $part"
}

mkdir -p "$screenshots"
for part in "${parts[@]}"; do
  declare -F "part_$part" >/dev/null || { echo "no part $part" >&2; exit 2; }
  out="$screenshots/.$part"
  rm -rf "$out"
  mkdir -p "$out"
  "part_$part"
  check
  for size in 1366x768 1600x1000; do
    [ ! -d "$out/$size" ] || rm -rf "${screenshots:?}/$size"
  done
  cp -a "$out"/. "$screenshots"/
  rm -rf "$out"
done
