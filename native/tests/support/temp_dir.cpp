/*
 * Creates a uniquely named folder under the system's temporary folder, writes and reads files
 * inside it, and deletes it with all its contents on destruction, ignoring any errors while doing
 * so.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pellux::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellux-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so pattern ends up holding the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable must become removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, so no folder outside the tree gets its permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // The whole file is read in binary. A path that cannot be opened gives an empty string.
  out << in.rdbuf();
  return out.str();
}

}  // namespace pellux::testing
