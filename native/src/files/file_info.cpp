#include "files/commands.h"
#include "util/utf8.h"

namespace pellux::files {
namespace {

// The last component of `path`, ignoring trailing separators; "unknown" when
// there is none usable ("/", "..", a name that is not valid UTF-8).
std::string last_component_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "/" || name == ".." || name == "." || !utf8::is_valid(name)) return "unknown";
  return std::string(name);
}

}  // namespace

CommandResult get_file_info(platform::FileSystem& files, const std::string& path) {
  auto info = files.stat(path);
  if (!info) return make_error("Cannot read file: " + info.error().text());
  return json{{"name", last_component_name(path)}, {"size", info->size}};
}

}  // namespace pellux::files
