#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/command.h"

namespace pellux::downloads {

// Every operating-system call the transfer-state file makes. Tests replace it
// to make single steps fail or to stop a save between two steps.
class StateFileSystem {
 public:
  using Path = std::filesystem::path;
  virtual ~StateFileSystem() = default;

  virtual bool exists(const Path& path) = 0;
  // The whole content, byte for byte.
  virtual Result<std::string> read_bytes(const Path& path) = 0;
  virtual Status<> create_folders(const Path& path) = 0;
  virtual Status<> copy_file(const Path& from, const Path& to) = 0;
  // Creates or truncates `path` for writing; answers a descriptor.
  virtual Result<int> create_file(const Path& path) = 0;
  virtual Status<> write_all(int fd, std::string_view data) = 0;
  virtual Status<> sync(int fd) = 0;
  virtual void close(int fd) = 0;
  virtual Status<> rename(const Path& from, const Path& to) = 0;
  virtual Status<> remove_file(const Path& path) = 0;
};

// The real file system.
StateFileSystem& system_state_files();

inline constexpr const char* kStateFileName = "download-state.json";

CommandResult save_download_state(AppState& state, const std::filesystem::path& data_dir, const json& value,
                                  StateFileSystem& files);
CommandResult get_download_state(AppState& state, const std::filesystem::path& data_dir,
                                 StateFileSystem& files);

}  // namespace pellux::downloads
