#!/usr/bin/env bash
# The raw file call check sees what it must: a call in the Linux
# implementation of another seam (the file manager's here), an unqualified
# call where <unistd.h> is included, GLib's and the standard library's file
# calls, the latter also through the usual alias (declared in the file or in
# a header) or another the file declares, in the shell as anywhere, in
# headers as in sources; and it leaves alone the platform layer and calls on
# the file system seam.
set -uo pipefail
check="$(dirname "$0")/check_raw_file_calls.sh"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/files" "$sample/core" "$sample/platform" "$sample/downloads" "$sample/uploads" \
  "$sample/shell/gtk" "$sample/credentials"
cat > "$sample/files/reveal_gio.cpp" << 'SOURCE'
#include <sys/stat.h>
bool is_folder(const char* folder) {
  struct stat st {};
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}
SOURCE
cat > "$sample/core/paths_xdg.cpp" << 'SOURCE'
#include <unistd.h>
uid_t user() { return getuid(); }
void done(int fd) { close(fd); }
bool there(const char* p) { return g_file_test(p, G_FILE_TEST_EXISTS) || std::filesystem::is_directory(p); }
SOURCE
cat > "$sample/downloads/cleanup.cpp" << 'SOURCE'
namespace fs = std::filesystem;
void drop(const fs::path& p) { fs::remove(p); }
void drop(platform::FileSystem& fs, const fs::path& p) { fs.remove(p); myfs::remove(p); }
SOURCE
cat > "$sample/uploads/sizes.cpp" << 'SOURCE'
#include "uploads/paths.h"
auto size_of(const fs::path& p) { return fs::file_size(p); }
SOURCE
cat > "$sample/uploads/moves.cpp" << 'SOURCE'
namespace stdfs = std::filesystem;
void move(const stdfs::path& a, const stdfs::path& b) { stdfs::rename(a, b); }
SOURCE
cat > "$sample/shell/gtk/dialogs.cpp" << 'SOURCE'
bool is_folder(const char* p) { return std::filesystem::is_directory(p); }
SOURCE
cat > "$sample/credentials/store.h" << 'SOURCE'
#pragma once
inline auto size_of(const char* p) { return std::filesystem::file_size(p); }
SOURCE
cat > "$sample/platform/posix_file_system.cpp" << 'SOURCE'
#include <fcntl.h>
int opened(const char* p) { return ::open(p, O_RDONLY); }
SOURCE

report=$("$check" "$sample" 2>&1)
status=$?
expected="files/reveal_gio.cpp:1:#include <sys/stat.h>
files/reveal_gio.cpp:4:  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
core/paths_xdg.cpp:3:void done(int fd) { close(fd); }
core/paths_xdg.cpp:4:bool there(const char* p) { return g_file_test(p, G_FILE_TEST_EXISTS) || std::filesystem::is_directory(p); }
downloads/cleanup.cpp:2:void drop(const fs::path& p) { fs::remove(p); }
uploads/sizes.cpp:2:auto size_of(const fs::path& p) { return fs::file_size(p); }
uploads/moves.cpp:2:void move(const stdfs::path& a, const stdfs::path& b) { stdfs::rename(a, b); }
shell/gtk/dialogs.cpp:1:bool is_folder(const char* p) { return std::filesystem::is_directory(p); }
credentials/store.h:2:inline auto size_of(const char* p) { return std::filesystem::file_size(p); }"
failed=0
((status == 1)) || { echo "the check answered $status, not 1" >&2; failed=1; }
while IFS= read -r line; do
  grep -qxF -- "$line" <<< "$report" || { echo "not reported: $line" >&2; failed=1; }
done <<< "$expected"
unwanted=(-e '^platform/' -e ':2:uid_t' -e '^downloads/cleanup.cpp:[13]:' -e '^uploads/moves.cpp:1:')
if grep -q "${unwanted[@]}" <<< "$report"; then
  echo "reported what it must not:" >&2
  grep "${unwanted[@]}" <<< "$report" >&2
  failed=1
fi
((failed)) && { echo "$report" >&2; exit 1; }
echo "the check sees raw file calls in every folder but the platform layer"
