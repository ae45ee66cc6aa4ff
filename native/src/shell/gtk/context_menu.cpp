#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/gtk_backend.h"
#include "shell/log.h"

namespace pellux::shell::gtk {
namespace {

constexpr std::string_view kTarget = "pellux::shell::window";

// The entries a text field keeps (users paste their tokens there), by name.
std::optional<std::string_view> editing_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "Cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return "Paste As Plain Text";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "Delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "Select All";
    default:
      return std::nullopt;
  }
}

// The page has no menus of its own, and nothing in a menu may navigate the
// view: a Reload in the middle of transfers would throw the page's state away.
// Outside text fields no menu opens; in them only the editing entries stay.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) {
    log::debug(kTarget, "no context menu outside text fields");
    return TRUE;
  }
  std::string kept;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (const auto name = editing_entry(webkit_context_menu_item_get_stock_action(item))) {
      kept += (kept.empty() ? "" : ", ") + std::string(*name);
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  log::debug(kTarget, "context menu of a text field: " + (kept.empty() ? std::string("none") : kept));
  return kept.empty();
}

}  // namespace

void restrict_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pellux::shell::gtk
