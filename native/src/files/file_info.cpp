#include <sys/stat.h>

#include <cerrno>

#include "files/commands.h"
#include "util/os_error.h"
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

CommandResult get_file_info(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return make_error("Cannot read file: " + os_error_text(errno));
  return json{{"name", last_component_name(path)}, {"size", static_cast<std::uint64_t>(st.st_size)}};
}

}  // namespace pellux::files
