#!/usr/bin/env bash
# Screenshots of the helper's countdown and message windows, taken on a
# virtual X display (never the developer's own):
#   tests/helper/screenshots.sh [build folder]
# They land in <build folder>/screenshots/nimbrel-countdown.png and
# nimbrel-message.png. Exit code 77 when xvfb-run is not installed.
set -euo pipefail

build="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/default}"
out="$build/screenshots"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 77; }

rm -f "$out/nimbrel-countdown.png" "$out/nimbrel-message.png"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/helper_screenshots" "$out"

# Both files must be PNG images.
for f in "$out/nimbrel-countdown.png" "$out/nimbrel-message.png"; do
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "$f is not a PNG" >&2; exit 1; }
done
