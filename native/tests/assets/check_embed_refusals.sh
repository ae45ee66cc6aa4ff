#!/usr/bin/env bash
# The embedding tool must refuse a page build that is not exactly an entry
# page, one script and one style sheet (a split build would embed a page that
# cannot load its chunks). Argument: the tool.
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layout() {  # folder, files...
  local dir=$work/$1; shift
  mkdir -p "$dir/assets"
  for f in "$@"; do echo "x" > "$dir/$f"; done
  echo "$dir"
}

status=0
refuse() {  # label, folder
  if "$tool" "$2" "$work/out.cpp" 2>/dev/null; then
    echo "embed refusals: accepted $1" >&2
    status=1
  fi
}

ok=$(layout ok index.html assets/index-a.js assets/index-a.css)
"$tool" "$ok" "$work/ok.cpp" || { echo "embed refusals: refused a good build" >&2; status=1; }
refuse "a second script" "$(layout split index.html assets/index-a.js assets/chunk-b.js assets/index-a.css)"
refuse "no style sheet" "$(layout nocss index.html assets/index-a.js)"
refuse "no entry page" "$(layout noentry other.html assets/index-a.js assets/index-a.css)"
refuse "an image" "$(layout image index.html assets/index-a.js assets/index-a.css assets/logo.svg)"
refuse "a missing folder" "$work/absent"
[[ $status -eq 0 ]] && echo "embed refusals: ok"
exit $status
