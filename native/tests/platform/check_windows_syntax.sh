#!/usr/bin/env bash
# Every native source outside the Linux implementations must compile for
# Windows: a syntax-only pass with MinGW-w64. Skips (77) only when that
# compiler is not installed; scripts/bootstrap installs it.
set -uo pipefail
src=$1
compiler=${PELLUX_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$compiler" > /dev/null || { echo "skipped: $compiler is not installed"; exit 77; }
source "$(dirname "$0")/linux_sources.sh"

# The header-only parts of nlohmann-json, libcurl and Brotli are the same on
# both systems, so their Linux headers are used; only they, not the rest of
# /usr/include, are put on the path.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
for name in nlohmann curl brotli; do
  found=$(ls -d /usr/include/"$name" /usr/include/*/"$name" 2> /dev/null | head -1)
  [[ -n $found ]] || { echo "no $name headers found" >&2; exit 1; }
  ln -s "$found" "$headers/$name"
done

sources=()
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  is_linux_source "$relative" || sources+=("$relative")
done < <(find "$src" -name '*.cpp' -print0 | sort -z)

failed=$(cd "$src" && printf '%s\0' "${sources[@]}" |
  xargs -0 -P 2 -I{} sh -c '"$1" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -isystem "$2" "$3" > /dev/null 2>&1 || { echo "$3"; "$1" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -isystem "$2" "$3" 2>&1 | head -5 >&2; }' _ "$compiler" "$headers" {})
if [[ -n $failed ]]; then
  echo "not compilable for Windows:" $failed >&2
  exit 1
fi
echo "${#sources[@]} sources compile for Windows"
