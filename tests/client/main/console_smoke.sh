#!/usr/bin/env bash
# scripts/console without a display, as a person without one runs it:
#   console_smoke.sh <build folder>
# It must end with 0, leave a drawn console.png in the build's screenshots
# and leave nothing of its network behind (its temporary folder goes under a
# folder of this run, where none may be left afterwards). Exit code 77 when
# xvfb-run is not installed.
set -euo pipefail

build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../../.." && pwd)
command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run is missing (scripts/install-deps installs it)" >&2; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dusklane-console-smoke-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
shot=$build/screenshots/console.png
rm -f "$shot"

code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$scratch" DUSKLANE_BUILD="$build" \
  "$repo/scripts/console" || code=$?
[ "$code" -eq 0 ] || { echo "scripts/console ended with $code" >&2; exit 1; }

[ -f "$shot" ] || { echo "no $shot" >&2; exit 1; }
# A picture of the window that is not one colour.
read -r width height < <(identify -format '%w %h\n' "$shot")
"$build/tests/screenshot-check" "$shot" "$width" "$height"

# (Qt makes its runtime folder there too when none is set.)
left=$(find "$scratch" -mindepth 1 -maxdepth 1 -name 'dusklane-console-*')
[ -z "$left" ] || { echo "scripts/console left behind: $left" >&2; exit 1; }
echo "console.png: ${width}x${height}"
