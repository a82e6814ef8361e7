#!/bin/sh
# The agent folders beside the control server: each holds exactly the
# agent's files and no sub-folder, every run path is the file's own folder,
# and a copy made elsewhere finds each of its own libraries inside the copy.
set -eu
folder=$1
expected="CorvaneModule.dll Nimbrel.exe Pellwick.dll Wendral.dll Wendral.exe Wendral.messages.dll"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for arch in x86 x64; do
  found=$(ls -A "$folder/$arch" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$found" = "$expected" ] || { echo "$arch holds: $found"; exit 1; }
  for f in "$folder/$arch"/*; do
    { [ -f "$f" ] && [ ! -L "$f" ]; } || { echo "$f is not a plain file"; exit 1; }
    paths=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || { echo "$f runs with the paths $paths"; exit 1; }
  done
  cp -r "$folder/$arch" "$copy/$arch"
  for f in "$copy/$arch"/*; do
    out=$(ldd "$f" 2>&1) || continue  # nothing to load
    if echo "$out" | grep -q "not found"; then echo "$f: $out"; exit 1; fi
    for name in $expected; do
      line=$(echo "$out" | grep "^[[:space:]]*$name => " || true)
      [ -z "$line" ] || echo "$line" | grep -qF "=> $copy/$arch/$name " ||
        { echo "$f loads $line"; exit 1; }
    done
  done
done
echo "x86 and x64 hold: $expected"
