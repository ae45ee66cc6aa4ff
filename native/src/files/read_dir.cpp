#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/commands.h"
#include "util/utf8.h"

namespace pellux::files {
namespace {

struct Listed {
  std::string name;  // raw bytes as the system gives them
  bool is_dir = false;
  std::uint64_t size = 0;
};

// Reads one folder whole, so that no listing stays open while the walk goes
// deeper. Links are neither files nor folders here: not listed, never
// followed. `dir_fd` stays open for the caller.
std::vector<Listed> list_folder(int dir_fd) {
  std::vector<Listed> out;
  const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return out;
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    ::close(listing_fd);
    return out;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    out.push_back(Listed{std::string(name), S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  return out;
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  const char last = base.back();
  return (last == '/' || last == '\\') ? base + name : base + "/" + name;
}

json make_entry(const std::string& path, const std::string& name, const std::string& relative) {
  const auto slash = relative.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  return json{{"name", utf8::lossy(name)},
              {"parentPath", utf8::lossy(parent)},
              {"path", utf8::lossy(path)},
              {"relativePath", utf8::lossy(relative)}};
}

// One folder of the walk: open so that its subfolders can be opened by name
// relative to it, which reaches paths longer than the system's path limit.
struct Level {
  int fd;
  std::string path;
  std::string relative;
  std::vector<Listed> entries;
  std::size_t next = 0;
};

// Depth first without recursion, so the depth of a tree costs no stack.
void walk(int root_fd, const std::string& root, json& out) {
  std::vector<Level> levels;
  levels.push_back(Level{root_fd, root, "", list_folder(root_fd)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      ::close(level.fd);
      levels.pop_back();
      continue;
    }
    const Listed& entry = level.entries[level.next++];
    std::string child_path = join(level.path, entry.name);
    std::string child_relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
    if (!entry.is_dir) {
      json item = make_entry(child_path, entry.name, child_relative);
      item["size"] = entry.size;
      out.push_back(std::move(item));
      continue;
    }
    const int child_fd =
        ::openat(level.fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child_fd < 0) continue;
    auto entries = list_folder(child_fd);
    levels.push_back(Level{child_fd, std::move(child_path), std::move(child_relative), std::move(entries)});
  }
}

}  // namespace

json read_dir_recursive(const std::string& root) {
  json out = json::array();
  struct stat st {};
  // The root itself is followed when it is a link.
  if (::stat(root.c_str(), &st) != 0) return out;
  if (!S_ISDIR(st.st_mode)) {
    std::string_view trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    const std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
    json item = make_entry(root, name, "");
    item["size"] = static_cast<std::uint64_t>(st.st_size);
    out.push_back(std::move(item));
    return out;
  }
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, root, out);
  return out;
}

}  // namespace pellux::files
