#include "downloads/state_file.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "util/json_depth.h"
#include "util/stderr_line.h"
#include "util/utf8.h"

namespace pellux::downloads {
namespace {

namespace fs = std::filesystem;

// A primary larger than any text read (a sparse file costs nothing at any
// size) is damaged, and read as unreadable rather than into memory.
constexpr std::uint64_t kLargestStateFile = kLargestJsonText;

std::uint64_t state_budget(const std::string& bytes) { return json_cost_budget(bytes.size()); }

// A state file's bytes, and how reading them as JSON would fare.
struct StateText {
  std::string bytes;
  JsonFit fit = JsonFit::NotJson;
};

// A file whose document would take too much memory is as unreadable as one
// too large to read. The measure is taken before anything is built, and once.
platform::FsResult<StateText> read_state_file(platform::FileSystem& files, const fs::path& path) {
  auto bytes = platform::read_whole_file(files, path, kLargestStateFile);
  if (!bytes) return bytes.error();
  StateText text{std::move(*bytes)};
  text.fit = fit_json(text.bytes, state_budget(text.bytes));
  if (text.fit == JsonFit::TooCostly) return platform::FsError{EFBIG};
  return text;
}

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
std::optional<json> parse(const StateText& text, std::string& error) {
  if (!utf8::is_valid(text.bytes)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  // Told by the measure alone: the reader would build the whole document
  // before its depth could be seen, and a deep one costs many times its size.
  if (text.fit == JsonFit::TooDeep) {
    error = "state " + too_deep_text();
    return std::nullopt;
  }
  // Text that is not JSON is read only as far as the measure went, which is
  // where the reader finds the words for its fault.
  try {
    return json::parse(text.bytes);
  } catch (const json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

// What `read_state_file` and `parse` accept, told without building the value.
bool is_good_state(const std::string& bytes) {
  return utf8::is_valid(bytes) && fit_json(bytes, state_budget(bytes)) == JsonFit::Fits;
}

bool exists(platform::FileSystem& files, const fs::path& path) { return files.stat(path).ok(); }

// The text each primary was last given by a save of this process. A primary
// that still holds exactly those bytes is known to be good without reading it
// as JSON again, which is most of the cost of a save of a large document.
class WrittenTexts {
 public:
  bool holds(const fs::path& primary, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    const auto it = texts_.find(primary);
    return it != texts_.end() && it->second == bytes;
  }
  void remember(const fs::path& primary, std::string text) {
    std::lock_guard lock(mutex_);
    texts_.insert_or_assign(primary, std::move(text));
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::string> texts_;
};

WrittenTexts& written_texts() {
  static WrittenTexts texts;
  return texts;
}

// The folder is the user's, but a link planted in it must not make a save
// write into whatever file it points to.
Result<std::unique_ptr<platform::WritableFile>> create_own_file(platform::FileSystem& files,
                                                                const fs::path& path) {
  auto created = platform::create_afresh(files, path);
  if (!created) return platform::to_error(created.error());
  if (created->replaced_link) {
    util::write_stderr_line("[save_download_state] Warning: a symbolic link at " + path.string() +
                            " was replaced, not followed\n");
  }
  return std::move(created->file);
}

// Keeps a byte-for-byte copy of the primary, but only of one that is still
// good: a damaged primary must not replace the last good backup.
Status<> back_up_primary(const StatePaths& paths, platform::FileSystem& files) {
  if (!exists(files, paths.primary)) return ok_unit;
  auto bytes = platform::read_whole_file(files, paths.primary, kLargestStateFile);
  if (!bytes) return ok_unit;
  if (!written_texts().holds(paths.primary, *bytes) && !is_good_state(*bytes)) return ok_unit;
  // The bytes just read are the copy.
  auto file = create_own_file(files, paths.backup);
  if (!file) return file.error();
  if (auto written = (*file)->write_all(*bytes); !written) return platform::to_error(written.error());
  if (auto closed = (*file)->close(); !closed) return platform::to_error(closed.error());
  return ok_unit;
}

Status<> write_temporary(const fs::path& path, const std::string& text, platform::FileSystem& files) {
  auto file = create_own_file(files, path);
  if (!file) return file.error();
  if (auto written = (*file)->write_all(text); !written) return platform::to_error(written.error());
  if (auto synced = (*file)->sync(); !synced) return platform::to_error(synced.error());
  // Synced already: what the close could report is on the disk.
  (void)(*file)->close();
  return ok_unit;
}

// Some file systems refuse to rename over an existing file.
CommandResult replace_primary(const StatePaths& paths, platform::FileSystem& files) {
  auto renamed = files.rename(paths.temporary, paths.primary);
  if (renamed) return json(nullptr);
  const std::string rename_error = renamed.error().text();
  if (!exists(files, paths.primary)) return make_error(rename_error);
  if (auto removed = files.remove(paths.primary); !removed) {
    return make_error(rename_error + "; fallback remove failed: " + removed.error().text());
  }
  if (auto again = files.rename(paths.temporary, paths.primary); !again)
    return platform::to_error(again.error());
  return json(nullptr);
}

CommandResult read_backup(const fs::path& backup, platform::FileSystem& files) {
  auto bytes = read_state_file(files, backup);
  if (!bytes) return platform::to_error(bytes.error());
  std::string error;
  auto value = parse(*bytes, error);
  if (!value) return make_error(error);
  return std::move(*value);
}

}  // namespace

CommandResult save_download_state(AppState& state, const fs::path& data_dir, const json& value,
                                  platform::FileSystem& files) {
  std::lock_guard lock(state.state_file_lock);
  const StatePaths paths = state_paths(data_dir);
  const fs::path folder = paths.primary.parent_path();
  if (folder.empty()) return make_error("Invalid path");
  if (!exists(files, folder)) {
    if (auto made = files.create_folders(folder, platform::Access::Private); !made)
      return platform::to_error(made.error());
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
  auto replaced = replace_primary(paths, files);
  if (!replaced) return replaced;
  written_texts().remember(paths.primary, std::move(text));
  // Until the folder is on the disk, a power failure can take the rename
  // back and bring the previous document with it.
  if (auto synced = files.sync_folder(folder); !synced) return platform::to_error(synced.error());
  return replaced;
}

CommandResult get_download_state(AppState& state, const fs::path& data_dir, platform::FileSystem& files) {
  std::lock_guard lock(state.state_file_lock);
  const StatePaths paths = state_paths(data_dir);
  if (!exists(files, paths.primary)) {
    if (exists(files, paths.backup)) return read_backup(paths.backup, files);
    return json::object();
  }
  auto bytes = read_state_file(files, paths.primary);
  if (!bytes) return platform::to_error(bytes.error());
  std::string primary_error;
  if (auto value = parse(*bytes, primary_error)) return std::move(*value);
  if (!exists(files, paths.backup)) return make_error(primary_error);
  auto backup_bytes = read_state_file(files, paths.backup);
  if (!backup_bytes) return platform::to_error(backup_bytes.error());
  std::string backup_error;
  if (auto value = parse(*backup_bytes, backup_error)) return std::move(*value);
  return make_error("Primary state invalid: " + primary_error + "; backup invalid: " + backup_error);
}

}  // namespace pellux::downloads
