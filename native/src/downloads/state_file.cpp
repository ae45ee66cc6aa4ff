#include "downloads/state_file.h"

#include <mutex>

#include "util/json_depth.h"
#include "util/utf8.h"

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

// Parses a state file's bytes; on failure leaves the reader's text in
// `error`. Bytes that are not UTF-8 make a file as unreadable as bad JSON
// does, so the backup can stand in for it.
std::optional<json> parse(const std::string& bytes, std::string& error) {
  if (!utf8::is_valid(bytes)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  json value;
  try {
    value = json::parse(bytes);
  } catch (const json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  if (!nests_within(value)) {
    error = "state " + too_deep_text();
    return std::nullopt;
  }
  return value;
}

bool is_good_state(const std::string& bytes) {
  std::string error;
  return parse(bytes, error).has_value();
}

// Keeps a byte-for-byte copy of the primary, but only of one that is still
// good: a damaged primary must not replace the last good backup.
Status<> back_up_primary(const StatePaths& paths, StateFileSystem& files) {
  if (!files.exists(paths.primary)) return ok_unit;
  auto bytes = files.read_bytes(paths.primary);
  if (!bytes || !is_good_state(*bytes)) return ok_unit;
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
  auto bytes = files.read_bytes(backup);
  if (!bytes) return bytes.error();
  std::string error;
  auto value = parse(*bytes, error);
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
  // Written two spaces a level, a document nested without bound would grow
  // with the square of its depth, and the writer recurses once per level.
  if (!nests_within(value)) return make_error("state " + too_deep_text());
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
  auto bytes = files.read_bytes(paths.primary);
  if (!bytes) return bytes.error();
  std::string primary_error;
  if (auto value = parse(*bytes, primary_error)) return std::move(*value);
  if (!files.exists(paths.backup)) return make_error(primary_error);
  auto backup_bytes = files.read_bytes(paths.backup);
  if (!backup_bytes) return backup_bytes.error();
  std::string backup_error;
  if (auto value = parse(*backup_bytes, backup_error)) return std::move(*value);
  return make_error("Primary state invalid: " + primary_error + "; backup invalid: " + backup_error);
}

}  // namespace pellux::downloads
