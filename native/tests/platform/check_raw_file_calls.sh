#!/usr/bin/env bash
# Fails when native code anywhere but the platform layer (native/src/platform/)
# makes a file call of its own instead of going through platform::FileSystem:
# the Linux implementations of the other seams included, since a file call
# there escapes the faults the tests put into the file system.
set -uo pipefail
src=$1

posix='open|openat|creat|stat|lstat|fstat|fstatat|statx|statfs|statvfs|access|faccessat|pread|pwrite|read|write'
posix+='|readv|writev|lseek|unlink|unlinkat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|readlink'
posix+='|readlinkat|realpath|fsync|fdatasync|sync_file_range|close|truncate|ftruncate|fallocate|posix_fallocate'
posix+='|opendir|fdopendir|readdir|scandir|nftw|mkdir|mkdirat|rmdir|chmod|fchmod|fchmodat|chown|fchown|utimes'
posix+='|utimensat|futimens|mkstemp|mkdtemp|tmpfile|fopen|freopen|fdopen|sendfile|copy_file_range|flock'
fs_ops='create_directories|create_directory|create_directory_symlink|create_symlink|create_hard_link|copy'
fs_ops+='|copy_file|copy_symlink|remove|remove_all|rename|resize_file|file_size|hard_link_count|last_write_time'
fs_ops+='|permissions|read_symlink|exists|status|symlink_status|is_directory|is_regular_file|is_symlink|is_empty'
fs_ops+='|is_fifo|is_socket|is_block_file|is_character_file|is_other|equivalent|space|canonical|weakly_canonical'
fs_ops+='|directory_entry|directory_iterator|recursive_directory_iterator'
glib='stat|lstat|open|creat|fopen|freopen|remove|rename|unlink|rmdir|mkdir|mkdir_with_parents|access|chmod'
glib+='|file_test|file_get_contents|file_set_contents|file_open_tmp|file_read_link|mkstemp|mkdtemp|dir_open'
glib+='|file_new_for_path|file_new_for_uri|file_new_for_commandline_arg'

# Anywhere: headers that exist for file calls, qualified system calls, the
# standard library's and GLib's file operations.
pattern="#include <(fcntl\.h|sys/stat\.h|sys/statfs\.h|sys/statvfs\.h|sys/file\.h|sys/sendfile\.h|dirent\.h|ftw\.h)>"
pattern+="|(^|[^A-Za-z0-9_])::($posix)\("
pattern+="|std::(rename|remove|tmpfile)\(|(^|[^A-Za-z0-9_.>:])f(re|d)?open\(|std::[io]?fstream"
pattern+="|(^|[^A-Za-z0-9_])g_($glib)\("
# The standard library's file operations through its own name, the usual
# alias, or any alias the file declares for it.
alias_declaration='namespace[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=[[:space:]]*(::)?std::filesystem[[:space:]]*;'
# Where <unistd.h> is included, the system calls it declares need no "::"
# either; elsewhere a name such as read( is one of our own functions.
unqualified="(^|[^A-Za-z0-9_.>:~])($posix)\([^)]"

found=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  [[ $relative == platform/* ]] && continue
  names='std::filesystem|fs'
  while IFS= read -r alias; do
    names+="|$alias"
  done < <(grep -oE "$alias_declaration" "$file" | sed -E 's/^namespace[[:space:]]+([A-Za-z0-9_]+).*/\1/')
  file_pattern="$pattern|(^|[^A-Za-z0-9_])($names)::($fs_ops)\b"
  grep -qE '#include <unistd\.h>' "$file" && file_pattern+="|$unqualified"
  while IFS= read -r hit; do
    echo "$relative:$hit"
    found=1
  done < <(grep -nE "$file_pattern" "$file")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ((found)); then
  echo "raw file calls outside the platform layer (use platform::FileSystem)" >&2
  exit 1
fi
echo "no raw file calls outside the platform layer"
