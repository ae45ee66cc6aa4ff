#!/usr/bin/env bash
# Fails when a folder below the composition root includes from it: app/ wires
# the domains together, so only app/ itself and the two entry points
# (main.cpp, host_main.cpp) may include its headers.
set -uo pipefail
src=$1

found=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  [[ $relative == app/* || $relative == main.cpp || $relative == host_main.cpp ]] && continue
  while IFS= read -r hit; do
    echo "$relative:$hit"
    found=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]app/' "$file")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ((found)); then
  echo "includes from app/ below it (move what they need into core/ or below)" >&2
  exit 1
fi
echo "no folder below app/ includes from it"
