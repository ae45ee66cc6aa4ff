/*
 * Registers the download commands in the command table. Each handler reads its named arguments
 * through `Args` and, if any read failed, returns that failure instead of calling the download
 * code. The two state-file commands, `get_download_state` and `save_download_state`, are added
 * with `add_in_order` and share the queue chosen by `state_file_calls`; every other command uses
 * plain `add`.
 */
#include "core/args.h"
#include "downloads/commands.h"
#include "downloads/state_file.h"

namespace pellux::downloads {
namespace {

// Passed as a function rather than a queue, since no `AppState` exists at registration; the queue
// is looked up from the state each call carries.
runtime::SerialQueue& state_file_calls(AppState& state) { return state.state_file_calls; }

}  // namespace

void register_commands(CommandTable& table) {
  table.add("download_file_resumable", [](const Call& call) -> CommandResult {
    Args args(call);
    DownloadArgs download;
    download.url = args.text("url");
    download.local_path = args.text("localPath");
    download.video_id = args.text("videoId");
    // A missing `overwrite` means false.
    download.overwrite = args.optional_bool("overwrite").value_or(false);
    // Reading continues past a bad argument, so this one check after all reads returns the
    // recorded failure before any download code runs with partial input.
    if (auto failed = args.error()) return *failed;
    return download_file_resumable(call.state, call.app, download);
  });
  table.add("start_download_transfer", [](const Call& call) -> CommandResult {
    Args args(call);
    auto video_id = args.text("videoId");
    if (auto failed = args.error()) return *failed;
    start_download_transfer(call.state, video_id);
    // `start_download_transfer` gives back nothing here, so the command answers true once the call
    // returns.
    return json(true);
  });
  table.add("pause_download", [](const Call& call) -> CommandResult {
    Args args(call);
    auto video_id = args.text("videoId");
    if (auto failed = args.error()) return *failed;
    return json(pause_download(call.state, video_id));
  });
  table.add("pause_all_downloads",
            [](const Call& call) -> CommandResult { return json(pause_all_downloads(call.state)); });
  table.add("verify_download_file", [](const Call& call) -> CommandResult {
    Args args(call);
    auto local_path = args.text("localPath");
    // With no `streamUrl` the expected size stays 0, and a non-empty file is then judged
    // "complete".
    auto stream_url = args.optional_text("streamUrl");
    if (auto failed = args.error()) return *failed;
    return verify_download_file(call.app.files(), local_path, stream_url);
  });
  table.add("delete_download_file", [](const Call& call) -> CommandResult {
    Args args(call);
    auto path = args.text("path");
    if (auto failed = args.error()) return *failed;
    return delete_download_file(call.app.files(), path);
  });
  table.add_in_order(
      "get_download_state",
      [](const Call& call) -> CommandResult {
        return get_download_state(call.state, call.app.app_data_dir(), call.app.files());
      },
      state_file_calls);
  table.add_in_order(
      "save_download_state",
      [](const Call& call) -> CommandResult {
        Args args(call);
        // `state` may be any JSON value; no shape is checked before saving.
        const json& value = args.any("state");
        if (auto failed = args.error()) return *failed;
        return save_download_state(call.state, call.app.app_data_dir(), value, call.app.files());
      },
      state_file_calls);
}

}  // namespace pellux::downloads
