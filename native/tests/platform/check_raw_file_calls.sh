#!/usr/bin/env bash
# Fails when native code outside the Linux implementations makes a file call
# of its own instead of going through platform::FileSystem.
set -uo pipefail
src=$1
source "$(dirname "$0")/linux_sources.sh"

calls='open|openat|creat|stat|lstat|fstat|fstatat|pread|pwrite|read|write|unlink|unlinkat|rename|renameat|fsync|fdatasync|close|opendir|fdopendir|readdir|mkdir|ftruncate'
fs_ops='create_directories|create_directory|remove|remove_all|rename|copy_file|file_size|exists|status|symlink_status|directory_iterator|recursive_directory_iterator'
pattern="#include <(fcntl\.h|sys/stat\.h|unistd\.h|dirent\.h)>"
pattern+="|(^|[^A-Za-z0-9_])::($calls)\("
pattern+="|(std::filesystem|fs)::($fs_ops)\b"
pattern+="|std::(rename|remove)\(|\bf(re)?open\(|std::[io]?fstream"

found=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  is_linux_source "$relative" && continue
  if grep -nE "$pattern" "$file" | sed "s|^|$relative:|"; then found=1; fi
done < <(find "$src" -name '*.cpp' -print0 -o -name '*.h' -print0)

if ((found)); then
  echo "raw file calls outside the Linux implementations (use platform::FileSystem)" >&2
  exit 1
fi
echo "no raw file calls outside the Linux implementations"
