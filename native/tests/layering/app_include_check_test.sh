#!/usr/bin/env bash
# The app/ include check reports an include from app/ in a domain folder, in
# a nested folder, in headers as in sources, however the directive is spaced;
# and it leaves alone app/ itself, the two entry points and other includes.
set -uo pipefail
check="$(dirname "$0")/check_app_includes.sh"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/app" "$sample/core" "$sample/downloads" "$sample/shell/gtk"
printf '#include "core/command.h"\n#include "app/command_table.h"\n' > "$sample/downloads/commands.h"
printf 'int x;\n#  include <app/startup.h>\n' > "$sample/shell/gtk/window.cpp"
printf '#include "core/app_state.h"\n' > "$sample/core/command.h"
printf '#include "app/command_table.h"\n' > "$sample/app/startup.cpp"
printf '#include "app/startup.h"\n' > "$sample/main.cpp"
printf '#include "app/line_host.h"\n' > "$sample/host_main.cpp"
printf '// #include "app/command_table.h" once lived here\n' > "$sample/core/args.cpp"

report=$("$check" "$sample" 2>&1)
status=$?
expected='downloads/commands.h:2:#include "app/command_table.h"
shell/gtk/window.cpp:2:#  include <app/startup.h>'
failed=0
((status == 1)) || { echo "the check answered $status, not 1" >&2; failed=1; }
while IFS= read -r line; do
  grep -qxF -- "$line" <<< "$report" || { echo "not reported: $line" >&2; failed=1; }
done <<< "$expected"
if grep -qE '^(app/|core/|main\.cpp|host_main\.cpp)' <<< "$report"; then
  echo "reported what it must not:" >&2
  failed=1
fi
((failed)) && { echo "$report" >&2; exit 1; }
echo "the check sees includes from app/ below it and nothing else"
