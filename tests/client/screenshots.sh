#!/usr/bin/env bash
# Screenshots of the client's windows, taken on a virtual X display (never
# the developer's own):
#   tests/client/screenshots.sh [build folder]
# They land in <build folder>/screenshots/client-*.png; each must be a PNG
# image of more than one colour. Exit code 77 when xvfb-run is not installed.
set -euo pipefail

build="$(cd "${1:-$(dirname "$0")/../../build/default}" && pwd)"
out="$build/screenshots"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 77; }
command -v identify >/dev/null || { echo "identify is missing (scripts/install-deps installs imagemagick)" >&2; exit 77; }

mkdir -p "$out"
rm -f "$out"/client-*.png
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# The toolkit: message box with details and a dialog showing an error, under
# Office2010Blue, Blue and Darkroom; the credentials dialog with its error;
# the test e-mail dialog after its message reached a loopback SMTP sink; the
# server account dialog.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_ui_screenshots" "$out"
# The start-up: the splash, the usage window, "Initialization Error", the
# "Connection Lost" question, "Exiting Application", the connect pop-up, the
# install offer and the database location dialog with its log.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_main_screenshots" "$out"

# The views: the grid grouped by two columns with a header menu open, and a
# tree list.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/views_screenshots" "$out"
# The client's views: a grid grouped by two columns with its own header
# menu open, the progress panel with running operations, the status panel,
# the application-log pane.
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/client_views_screenshots" "$out"

shots=("$out"/client-*.png)
[ -e "${shots[0]}" ] || { echo "no screenshots in $out" >&2; exit 1; }
for f in "${shots[@]}"; do
  read -r format colours < <(identify -format '%m %k\n' "$f" | head -n 1)
  [ "$format" = PNG ] || { echo "$f is not a PNG" >&2; exit 1; }
  [ "$colours" -gt 1 ] || { echo "$f has a single colour" >&2; exit 1; }
done
echo "${#shots[@]} screenshots in $out"
