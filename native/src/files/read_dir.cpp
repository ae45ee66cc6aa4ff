#include <memory>
#include <string>
#include <vector>

#include "files/commands.h"
#include "util/utf8.h"

namespace pellux::files {
namespace {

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

// A folder that cannot be listed contributes nothing.
std::vector<platform::FolderEntry> entries_of(platform::Folder& folder) {
  auto listed = folder.list();
  return listed ? std::move(*listed) : std::vector<platform::FolderEntry>{};
}

// One folder of the walk, kept open so that its subfolders can be opened by
// name relative to it, which reaches paths longer than the system's limit.
struct Level {
  std::unique_ptr<platform::Folder> folder;
  std::string path;
  std::string relative;
  std::vector<platform::FolderEntry> entries;
  std::size_t next = 0;
};

// Depth first without recursion, so the depth of a tree costs no stack. Links
// are neither files nor folders here: not listed, never followed.
void walk(std::unique_ptr<platform::Folder> root_folder, const std::string& root, json& out) {
  std::vector<Level> levels;
  auto root_entries = entries_of(*root_folder);
  levels.push_back(Level{std::move(root_folder), root, "", std::move(root_entries)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const platform::FolderEntry& entry = level.entries[level.next++];
    if (entry.type == platform::FileType::Link) continue;
    std::string child_path = join(level.path, entry.name);
    std::string child_relative = level.relative.empty() ? entry.name : level.relative + "/" + entry.name;
    if (entry.type != platform::FileType::Folder) {
      json item = make_entry(child_path, entry.name, child_relative);
      item["size"] = entry.size;
      out.push_back(std::move(item));
      continue;
    }
    auto child = level.folder->open_child(entry.name);
    if (!child) continue;
    auto entries = entries_of(**child);
    levels.push_back(
        Level{std::move(*child), std::move(child_path), std::move(child_relative), std::move(entries)});
  }
}

}  // namespace

json read_dir_recursive(platform::FileSystem& files, const std::string& root) {
  json out = json::array();
  // The root itself is followed when it is a link.
  auto info = files.stat(root);
  if (!info) return out;
  if (info->type != platform::FileType::Folder) {
    std::string_view trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    const std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
    json item = make_entry(root, name, "");
    item["size"] = info->size;
    out.push_back(std::move(item));
    return out;
  }
  if (auto folder = files.open_folder(root)) walk(std::move(*folder), root, out);
  return out;
}

}  // namespace pellux::files
