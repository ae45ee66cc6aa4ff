#include "downloads/state_file.h"

#include <mutex>

namespace pellux::downloads {
namespace {

namespace fs = std::filesystem;

struct StatePaths {
  fs::path primary;
  fs::path backup;
  fs::path temporary;
};

StatePaths state_paths(const fs::path& data_dir) {
  StatePaths paths;
  paths.primary = data_dir / kStateFileName;
  paths.backup = paths.primary;
  paths.backup.replace_extension("json.bak");
  paths.temporary = paths.primary;
  paths.temporary.replace_extension("json.tmp");
  return paths;
}

// Parses `text`; on failure leaves the reader's text in `error`.
std::optional<json> parse(const std::string& text, std::string& error) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

// Keeps a byte-for-byte copy of the primary, but only of one that is still
// good: a damaged primary must not replace the last good backup.
Status<> back_up_primary(const StatePaths& paths, StateFileSystem& files) {
  if (!files.exists(paths.primary)) return ok_unit;
  auto text = files.read_text(paths.primary);
  if (!text || !json::accept(*text)) return ok_unit;
  return files.copy_file(paths.primary, paths.backup);
}

Status<> write_temporary(const fs::path& path, const std::string& text, StateFileSystem& files) {
  auto fd = files.create_file(path);
  if (!fd) return fd.error();
  if (auto written = files.write_all(*fd, text); !written) {
    files.close(*fd);
    return written;
  }
  if (auto synced = files.sync(*fd); !synced) {
    files.close(*fd);
    return synced;
  }
  files.close(*fd);
  return ok_unit;
}

// Some file systems refuse to rename over an existing file.
CommandResult replace_primary(const StatePaths& paths, StateFileSystem& files) {
  auto renamed = files.rename(paths.temporary, paths.primary);
  if (renamed) return json(nullptr);
  if (!files.exists(paths.primary)) return renamed.error();
  if (auto removed = files.remove_file(paths.primary); !removed) {
    return make_error(renamed.error().message + "; fallback remove failed: " + removed.error().message);
  }
  if (auto again = files.rename(paths.temporary, paths.primary); !again) return again.error();
  return json(nullptr);
}

CommandResult read_backup(const fs::path& backup, StateFileSystem& files) {
  auto text = files.read_text(backup);
  if (!text) return text.error();
  std::string error;
  auto value = parse(*text, error);
  if (!value) return make_error(error);
  return std::move(*value);
}

}  // namespace

CommandResult save_download_state(AppState& state, const fs::path& data_dir, const json& value,
                                  StateFileSystem& files) {
  std::lock_guard lock(state.state_file_lock);
  const StatePaths paths = state_paths(data_dir);
  const fs::path folder = paths.primary.parent_path();
  if (folder.empty()) return make_error("Invalid path");
  if (!files.exists(folder)) {
    if (auto made = files.create_folders(folder); !made) return made.error();
  }
  std::string text;
  try {
    text = value.dump(2);
  } catch (const json::exception& e) {
    return make_error(e.what());
  }
  if (auto backed_up = back_up_primary(paths, files); !backed_up) return backed_up.error();
  if (auto written = write_temporary(paths.temporary, text, files); !written) return written.error();
  return replace_primary(paths, files);
}

CommandResult get_download_state(AppState& state, const fs::path& data_dir, StateFileSystem& files) {
  std::lock_guard lock(state.state_file_lock);
  const StatePaths paths = state_paths(data_dir);
  if (!files.exists(paths.primary)) {
    if (files.exists(paths.backup)) return read_backup(paths.backup, files);
    return json::object();
  }
  auto text = files.read_text(paths.primary);
  if (!text) return text.error();
  std::string primary_error;
  if (auto value = parse(*text, primary_error)) return std::move(*value);
  if (!files.exists(paths.backup)) return make_error(primary_error);
  auto backup_text = files.read_text(paths.backup);
  if (!backup_text) return backup_text.error();
  std::string backup_error;
  if (auto value = parse(*backup_text, backup_error)) return std::move(*value);
  return make_error("Primary state invalid: " + primary_error + "; backup invalid: " + backup_error);
}

}  // namespace pellux::downloads
