#include "app/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "core/app_state.h"
#include "core/exit.h"
#include "core/identity.h"
#include "core/paths.h"
#include "shell/assets.h"
#include "shell/backend.h"
#include "shell/log.h"
#include "shell/origin.h"
#include "shell/startup.h"

namespace pellux::app {
namespace {

using namespace pellux::shell;

constexpr std::string_view kTarget = "pellux::shell";

// A plugin of the shell: registered first, initialised once the shell exists.
struct Plugin {
  const char* name;
  std::function<Status<>(const AppContext&)> init;
};

// What start-up collects before the shell is built.
struct ShellBuilder {
  std::vector<Plugin> plugins;
  AppState* state = nullptr;
  const CommandTable* commands = nullptr;
  std::function<Status<>()> setup;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(101);
}

Status<> init_logging(const AppContext& context) {
  const auto folder = paths::app_log_dir();
  auto opened = log::logger().open_file(folder, context.manifest.product_name + ".log");
  if (!opened)
    return make_error("cannot open the log file in " + folder.string() + ": " + opened.error().message);
  return ok_unit;
}

// The window and the page reach native code through this handle.
class ShellAppHandle final : public AppHandle {
 public:
  ShellAppHandle(Backend& backend, Bridge*& bridge) : backend_(backend), bridge_(bridge) {}
  void emit(const std::string& event, const nlohmann::json& payload) override {
    backend_.post([this, event, payload] {
      if (bridge_) bridge_->emit_to_page(event, payload);
    });
  }
  std::filesystem::path app_data_dir() const override { return paths::app_data_dir(); }

 private:
  Backend& backend_;
  Bridge*& bridge_;
};

// Configuration, permission set, assets and window icon, checked.
Result<AppContext> build_context() {
  auto manifest = parse_manifest(embedded_manifest_text());
  if (!manifest) return manifest.error();
  if (manifest->identifier != identity::kIdentifier || manifest->product_name != identity::kProductName ||
      manifest->version != identity::kVersion) {
    return make_error("manifest: identity differs from the one the program was built with");
  }
  if (!find_asset("/" + manifest->window.url)) {
    return make_error("embedded assets: no " + manifest->window.url);
  }
  const auto icon = window_icon_rgba();
  if (icon.size() != static_cast<std::size_t>(kWindowIconWidth * kWindowIconHeight * 4)) {
    return make_error("window icon: expected 32 x 32 RGBA pixels");
  }
  return AppContext{std::move(manifest.value()), icon};
}

}  // namespace

void run() {
  // Log records go to standard output; a reader that went away must not end
  // the application.
#ifdef SIGPIPE  // Windows has none: a write to a closed pipe fails there instead
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // 1. The builder.
  ShellBuilder builder;
  // 2. The plugins, initialised in this order once the shell exists.
  builder.plugins = {
      {"opener", [](const AppContext&) { return Status<>(ok_unit); }},
      {"dialog", [](const AppContext&) { return Status<>(ok_unit); }},
      {"fs", [](const AppContext&) { return Status<>(ok_unit); }},
      {"os", [](const AppContext&) { return Status<>(ok_unit); }},
      {"log", &init_logging},
  };
  // 3. The shared state, for the life of the process (detached tasks use it).
  builder.state = new AppState;
  // 4. Every call that is not the shell's own goes to the command table.
  builder.commands = &command_table();
  // 5. The setup hook.
  builder.setup = [] { return Status<>(ok_unit); };

  // 6. The context, on a thread of its own with a large stack.
  std::optional<Result<AppContext>> built;
  if (auto started = run_on_startup_thread([&built] { built.emplace(build_context()); }); !started) {
    fail("unable to create thread with 8MiB stack: " + started.error().message);
  }
  if (!built || !built->ok()) {
    if (built) std::fprintf(stderr, "%s\n", built->error().message.c_str());
    fail("error: the generated application context failed during its creation");
  }
  static AppContext* context = new AppContext(std::move(built->value()));

  // 7. The shell: windowing runtime, bridge, application handle.
  static std::unique_ptr<Backend> backend = make_backend();
  if (auto started = backend->start(); !started)
    fail("error while running application: " + started.error().message);
  static Bridge* bridge = nullptr;
  static ShellAppHandle* handle = new ShellAppHandle(*backend, bridge);
  bridge = new Bridge(
      BridgeServices{context->manifest, *builder.state, *handle, *builder.commands, backend->platform()});

  // 8. The plugins.
  for (const Plugin& plugin : builder.plugins) {
    if (auto ready = plugin.init(*context); !ready) {
      fail("error while running application: plugin " + std::string(plugin.name) + ": " +
           ready.error().message);
    }
  }
  log::info(kTarget, "starting " + context->manifest.product_name + " " + context->manifest.version);

  // 9.-11. The event loop; the window once it runs; the end when it is gone.
  backend->run([&builder] {
    if (auto opened = backend->open_window(*context, *bridge); !opened) {
      fail("Failed to setup app: " + opened.error().message);
    }
    if (auto set_up = builder.setup(); !set_up) fail("Failed to setup app: " + set_up.error().message);
    log::info(kTarget, "window " + context->manifest.window.label + " opened at " +
                           app_url(context->manifest.window.url));
  });
  log::info(kTarget, "window gone; exiting");
  // The page's last save may still be on its way to the disk.
  exit_after_state_writes(*builder.state, 0);
}

}  // namespace pellux::app
