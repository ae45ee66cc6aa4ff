/*
 * Checks the permission set read from the embedded manifest against a list written out here, and
 * checks the manifest's identity and window fields. Each test parses the manifest afresh through
 * manifest(). allows() turns a full name of the form "plugin:area|command" into a parsed command
 * before it asks the permission set. Names are checked both ways: every listed name must pass for
 * the "main" window and fail for any other window, and near misses must fail everywhere.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/identity.h"
#include "shell/manifest.h"

namespace pellux::shell {
namespace {

// The commands the page's window is granted, written out independently of the
// manifest so that a change to either shows up here.
const std::set<std::string>& granted() {
  // Built once, on the first call; a static local's initialiser runs only once even when tests run
  // on several threads.
  static const std::set<std::string> entries = [] {
    // Each area is paired with its commands, and an entry's full name is "plugin:" + area + "|" +
    // command: area "dialog" with command "open" gives "plugin:dialog|open".
    const std::pair<const char*, std::vector<const char*>> areas[] = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"}},
        {"dialog", {"open", "save", "message"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"exists", "mkdir", "read", "write"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "destroy",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "theme",
          "title"}},
    };
    // A set, so a name listed twice collapses into one; the size check in the first test catches
    // that.
    std::set<std::string> out;
    for (const auto& [area, commands] : areas) {
      for (const char* command : commands) out.insert(std::string("plugin:") + area + "|" + command);
    }
    return out;
  }();
  return entries;
}

// A parse failure is reported without stopping the test, and an empty Manifest comes back, so
// later checks fail on its fields instead of reading a missing value.
Manifest manifest() {
  auto parsed = parse_manifest(embedded_manifest_text());
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
  return parsed.ok() ? std::move(parsed.value()) : Manifest{};
}

// A name that does not parse is refused before the permission set is asked, so the answer is false
// whatever the set holds.
bool allows(const Manifest& m, std::string_view window, std::string_view name) {
  const auto command = parse_plugin_command(name);
  return command && m.permissions.allows(window, *command);
}

TEST(PermissionSet, GrantsExactlyTheListedCommandsToTheMainWindow) {
  const Manifest m = manifest();
  // Thirteen areas add up to 102 names, so a duplicate or a dropped name in the list above changes
  // the count, even if the manifest was edited to match.
  ASSERT_EQ(granted().size(), 102u);
  const auto entries = m.permissions.entries();
  // The whole set is compared both ways, so an entry the manifest grants but this list lacks fails
  // too, not only one missing from the manifest.
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), granted());
  for (const std::string& entry : granted()) {
    EXPECT_TRUE(allows(m, "main", entry)) << entry;
    // Grants are tied to a window: the same names must fail for any label other than "main".
    EXPECT_FALSE(allows(m, "other", entry)) << entry;
  }
}

TEST(PermissionSet, RefusesWhatIsNotListed) {
  const Manifest m = manifest();
  // Near misses: ungranted commands of granted areas, areas with no grants, a capitalised command
  // and one with a trailing space, which together show that matching is exact.
  for (const char* name :
       {"plugin:window|set_title", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:window|set_size",
        "plugin:window|create", "plugin:webview|create_webview", "plugin:fs|read_dir", "plugin:fs|remove",
        "plugin:fs|read_file", "plugin:shell|execute", "plugin:shell|spawn", "plugin:log|log",
        "plugin:os|platform", "plugin:app|Name", "plugin:app|name "}) {
    EXPECT_FALSE(allows(m, "main", name)) << name;
  }
}

TEST(PluginCommand, NamesAreSplitIntoAreaAndCommand) {
  const auto parsed = parse_plugin_command("plugin:dialog|open");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->area, "dialog");
  EXPECT_EQ(parsed->command, "open");
  // Refused: a bare command, the prefix with nothing after it, an empty area or command, a missing
  // separator, the prefix in another case, and a name without the prefix.
  for (const char* other : {"get_file_info", "plugin:", "plugin:dialog", "plugin:|open", "plugin:dialog|",
                            "Plugin:dialog|open", "dialog|open"}) {
    EXPECT_FALSE(parse_plugin_command(other)) << other;
  }
}

TEST(PermissionSet, RejectsMalformedData) {
  using nlohmann::json;
  // Refused in turn: an array where an object is needed, windows without commands, a command named
  // twice in one area, and a command given as a number.
  EXPECT_FALSE(PermissionSet::from_json(json::array()).ok());
  EXPECT_FALSE(PermissionSet::from_json(json{{"windows", {"main"}}}).ok());
  EXPECT_FALSE(
      PermissionSet::from_json(json{{"windows", {"main"}}, {"commands", {{"app", {"name", "name"}}}}}).ok());
  EXPECT_FALSE(PermissionSet::from_json(json{{"windows", {"main"}}, {"commands", {{"app", {1}}}}}).ok());
}

TEST(Manifest, HoldsTheIdentityAndTheWindow) {
  const Manifest m = manifest();
  // Checked against the identity constants and against literals, so a change to both at once still
  // fails.
  EXPECT_EQ(m.product_name, identity::kProductName);
  EXPECT_EQ(m.version, identity::kVersion);
  EXPECT_EQ(m.identifier, identity::kIdentifier);
  EXPECT_EQ(m.product_name, "Pellux");
  EXPECT_EQ(m.version, "1.0.3");
  EXPECT_EQ(m.window.label, "main");
  EXPECT_EQ(m.window.url, "index.html");
  EXPECT_EQ(m.window.title, "Pellux");
  // Sizes are compared in pairs, so a failure prints both numbers: 1100 by 760, and at least 900
  // by 600.
  EXPECT_EQ(std::make_pair(m.window.width, m.window.height), std::make_pair(1100, 760));
  EXPECT_EQ(std::make_pair(m.window.min_width, m.window.min_height), std::make_pair(900, 600));
  EXPECT_TRUE(m.window.resizable && m.window.maximizable && m.window.decorations);
  EXPECT_FALSE(m.window.zoom_hotkeys);
  EXPECT_TRUE(m.opener_may_open);
  EXPECT_FALSE(m.fs_require_literal_leading_dot);
}

TEST(Manifest, ABrokenManifestIsAnError) {
  // Unfinished JSON fails to parse, and so does an object holding only a product name.
  EXPECT_FALSE(parse_manifest("{").ok());
  EXPECT_FALSE(parse_manifest("{\"productName\": \"Pellux\"}").ok());
}

}  // namespace
}  // namespace pellux::shell
