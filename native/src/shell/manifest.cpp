/*
 * Reads the JSON manifest into a Manifest. Every field is read through one Reader, which treats a
 * missing key or a wrong type as a problem and keeps only the first. Once a problem is recorded,
 * every later read returns its default without looking at the JSON, so parse_manifest checks once
 * after all reads and reports that first problem. The permissions object goes to
 * PermissionSet::from_json only when all other fields read without a problem.
 */
#include "shell/manifest.h"

#include <nlohmann/json.hpp>

namespace pellux::shell {
namespace {

using nlohmann::json;

// Reads the manifest's fields one by one; the first problem is kept and the
// rest of the reads become no-ops.
class Reader {
 public:
  std::string text(const json& object, const char* key) {
    const json* value = find(object, key);
    if (!value) return {};
    // The comma operator records the problem and then returns an empty string; number, flag and
    // object follow the same pattern.
    if (!value->is_string()) return fail(std::string(key) + " is not a string"), std::string();
    return value->get<std::string>();
  }
  int number(const json& object, const char* key) {
    const json* value = find(object, key);
    if (!value) return 0;
    // A non-integer number such as 800.5 fails here with "width is not an integer".
    if (!value->is_number_integer()) return fail(std::string(key) + " is not an integer"), 0;
    return value->get<int>();
  }
  bool flag(const json& object, const char* key) {
    const json* value = find(object, key);
    if (!value) return false;
    if (!value->is_boolean()) return fail(std::string(key) + " is not a boolean"), false;
    return value->get<bool>();
  }
  const json& object(const json& parent, const char* key) {
    // A shared empty object stands in for a missing or non-object one, so reads into it fail as
    // missing keys rather than touching a null value.
    static const json empty = json::object();
    const json* value = find(parent, key);
    if (!value) return empty;
    if (!value->is_object()) return fail(std::string(key) + " is not an object"), empty;
    return *value;
  }
  void fail(std::string problem) {
    // Keeping only the first problem means the error names the earliest bad field in read order.
    if (problem_.empty()) problem_ = std::move(problem);
  }
  const std::string& problem() const { return problem_; }

 private:
  const json* find(const json& object, const char* key) {
    // Every read after the first problem stops here, which also keeps fail from being called
    // again.
    if (!problem_.empty()) return nullptr;
    const auto it = object.find(key);
    // Every key read is required: a missing one is a problem, not a default.
    if (it == object.end()) return fail(std::string("missing ") + key), nullptr;
    return &*it;
  }
  std::string problem_;
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // Parsing without exceptions yields a discarded value on a syntax error, which is reported like
  // a non-object document.
  const json data = json::parse(text, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return make_error("manifest: not a JSON object");
  Reader r;
  Manifest m;
  m.product_name = r.text(data, "productName");
  m.version = r.text(data, "version");
  m.identifier = r.text(data, "identifier");
  const json& w = r.object(data, "window");
  m.window.label = r.text(w, "label");
  m.window.url = r.text(w, "url");
  m.window.title = r.text(w, "title");
  m.window.width = r.number(w, "width");
  m.window.height = r.number(w, "height");
  m.window.min_width = r.number(w, "minWidth");
  m.window.min_height = r.number(w, "minHeight");
  // Each flag is required, so the true defaults in WindowConfig never survive a successful parse.
  m.window.resizable = r.flag(w, "resizable");
  m.window.maximizable = r.flag(w, "maximizable");
  m.window.minimizable = r.flag(w, "minimizable");
  m.window.closable = r.flag(w, "closable");
  m.window.decorations = r.flag(w, "decorations");
  m.window.zoom_hotkeys = r.flag(w, "zoomHotkeysEnabled");
  const json& plugins = r.object(data, "plugins");
  // A missing "fs" object is reported as "missing fs"; the read of "requireLiteralLeadingDot" then
  // returns false without a second problem.
  m.fs_require_literal_leading_dot = r.flag(r.object(plugins, "fs"), "requireLiteralLeadingDot");
  m.opener_may_open = r.flag(r.object(plugins, "shell"), "open");
  const json& permissions = r.object(data, "permissions");
  // Checked before the permission set is built, so a field problem is reported instead of a
  // permission error.
  if (!r.problem().empty()) return make_error("manifest: " + r.problem());
  auto set = PermissionSet::from_json(permissions);
  if (!set) return make_error("manifest: " + set.error().message);
  m.permissions = std::move(set.value());
  return m;
}

}  // namespace pellux::shell
