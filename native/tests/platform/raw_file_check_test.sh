#!/usr/bin/env bash
# The raw file call check sees what it must: a call in the Linux
# implementation of another seam (the file manager's here), an unqualified
# call where <unistd.h> is included, GLib's and the standard library's file
# calls; and it leaves the platform layer alone.
set -uo pipefail
check="$(dirname "$0")/check_raw_file_calls.sh"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/files" "$sample/app" "$sample/platform"
cat > "$sample/files/reveal_gio.cpp" << 'SOURCE'
#include <sys/stat.h>
bool is_folder(const char* folder) {
  struct stat st {};
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}
SOURCE
cat > "$sample/app/paths_xdg.cpp" << 'SOURCE'
#include <unistd.h>
uid_t user() { return getuid(); }
void done(int fd) { close(fd); }
bool there(const char* p) { return g_file_test(p, G_FILE_TEST_EXISTS) || std::filesystem::is_directory(p); }
SOURCE
cat > "$sample/platform/posix_file_system.cpp" << 'SOURCE'
#include <fcntl.h>
int opened(const char* p) { return ::open(p, O_RDONLY); }
SOURCE

report=$("$check" "$sample" 2>&1)
status=$?
expected="files/reveal_gio.cpp:1:#include <sys/stat.h>
files/reveal_gio.cpp:4:  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
app/paths_xdg.cpp:3:void done(int fd) { close(fd); }
app/paths_xdg.cpp:4:bool there(const char* p) { return g_file_test(p, G_FILE_TEST_EXISTS) || std::filesystem::is_directory(p); }"
failed=0
((status == 1)) || { echo "the check answered $status, not 1" >&2; failed=1; }
while IFS= read -r line; do
  grep -qxF -- "$line" <<< "$report" || { echo "not reported: $line" >&2; failed=1; }
done <<< "$expected"
if grep -q -e '^platform/' -e ':2:uid_t' <<< "$report"; then
  echo "reported what it must not:" >&2
  grep -e '^platform/' -e ':2:uid_t' <<< "$report" >&2
  failed=1
fi
((failed)) && { echo "$report" >&2; exit 1; }
echo "the check sees raw file calls in every folder but the platform layer"
