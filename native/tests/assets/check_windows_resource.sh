#!/usr/bin/env bash
# Compiles the Windows resource script with windres, reads the compiled
# resources back and checks the icon group, the version record and the
# manifest dependency. Arguments: windres, the .rc file, the output .res.
set -euo pipefail
windres=$1 rc=$2 res=$3

# windres needs only a C preprocessor; the host's serves, no cross compiler.
(cd "$(dirname "$rc")" && "$windres" --preprocessor=cpp -i "$(basename "$rc")" -O res -o "$res")
dump=$("$windres" -i "$res" -O rc)

fail() { echo "windows resource: $1" >&2; exit 1; }
expect() { grep -qF -- "$1" <<<"$dump" || fail "missing: $1"; }

expect '32512 14 /* RT_GROUP_ICON */'
expect 'Has 6 elements.'
for size in '\020\020' '\030\030' '\040\040' '\060\060' '\100\100' '\000\000'; do  # 16 24 32 48 64 256
  grep -qF -- "\"$size\\000\\000\", 1, 32," <<<"$dump" || fail "no 32-bit icon image $size"
done
expect 'FILEVERSION 1, 0, 3, 0'
expect 'PRODUCTVERSION 1, 0, 3, 0'
expect 'VALUE "CompanyName", "pellux"'
expect 'VALUE "FileDescription", "Pellux"'
expect 'VALUE "ProductName", "Pellux"'
expect 'VALUE "FileVersion", "1.0.3"'
expect 'VALUE "ProductVersion", "1.0.3"'
expect 'BLOCK "000004b0"'
expect 'VALUE "Translation", 0x0, 1200'
expect '1 24 /* RT_MANIFEST */'
expect 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
echo "windows resource: ok"
