/*
 * Registers the dialog commands: each reads its options from the call's arguments, rejects the
 * call on the first argument error, and otherwise hands the options and the responder to the
 * platform, which answers once the user has chosen. File filters are read straight from the raw
 * arguments and never cause a rejection. The message kind and OK label fall back to Info and "Ok"
 * when they are not given.
 */
#include "core/args.h"
#include "shell/bridge.h"

namespace pellux::shell {
namespace {

// [{name, extensions: [...]}, ...]; anything else in the list is skipped.
std::vector<FileFilter> read_filters(const nlohmann::json& args) {
  std::vector<FileFilter> filters;
  const auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return filters;
  for (const auto& entry : *it) {
    // Entries that are not objects are skipped rather than rejected.
    if (!entry.is_object()) continue;
    FileFilter filter;
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string()) {
      // A filter without a string name keeps an empty name.
      filter.name = name->get<std::string>();
    }
    if (const auto exts = entry.find("extensions"); exts != entry.end() && exts->is_array()) {
      for (const auto& ext : *exts) {
        // Empty and non-string extensions are dropped one by one.
        if (ext.is_string() && !ext.get_ref<const std::string&>().empty()) {
          filter.extensions.push_back(ext.get<std::string>());
        }
      }
    }
    // A filter left with no extensions is dropped, so a list of only bad entries yields no
    // filters.
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

MessageKind read_kind(const std::optional<std::string>& kind) {
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  // An absent kind and any unknown word both give Info.
  return MessageKind::Info;
}

}  // namespace

void register_dialog_commands(PluginTable& table) {
  table.add("dialog|open", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    OpenDialogOptions options;
    options.directory = args.optional_bool("directory").value_or(false);
    options.multiple = args.optional_bool("multiple").value_or(false);
    options.title = args.optional_text("title");
    options.default_path = args.optional_text("defaultPath");
    // The argument error is checked only after all options have been read, and the responder is
    // answered only through the reject here or by the platform after the move below.
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    options.filters = read_filters(call.args);
    call.bridge.services().platform.show_open_dialog(std::move(options), std::move(call.responder));
  });
  table.add("dialog|save", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    SaveDialogOptions options;
    options.title = args.optional_text("title");
    options.default_path = args.optional_text("defaultPath");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    options.filters = read_filters(call.args);
    call.bridge.services().platform.show_save_dialog(std::move(options), std::move(call.responder));
  });
  table.add("dialog|message", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    MessageDialogOptions options;
    // "message" is the one required argument; the others may be absent.
    options.message = args.text("message");
    options.title = args.optional_text("title");
    auto kind = args.optional_text("kind");
    auto ok_label = args.optional_text("okLabel");
    options.cancel_label = args.optional_text("cancelLabel");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    // The kind and OK label are applied only after the error check, and an absent okLabel keeps
    // the "Ok" default.
    options.kind = read_kind(kind);
    if (ok_label) options.ok_label = *ok_label;
    call.bridge.services().platform.show_message_dialog(std::move(options), std::move(call.responder));
  });
}

}  // namespace pellux::shell
