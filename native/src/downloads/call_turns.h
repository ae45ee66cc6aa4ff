#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/app_state.h"

namespace pellux::downloads {

// Sets the pause flag of the registered download of `video_id` and aborts its
// task, leaving the entry for its own call to remove.
void stop_registered_download(AppState& state, const std::string& video_id);

// One download_file_resumable call per video at a time, so that two calls never
// write one file together. A newer call stops the one under way (which answers
// paused, as after any pause) and waits until it has ended before it touches
// the file: a quick pause and resume must not fail the resumed download.
class VideoCallTurn {
 public:
  VideoCallTurn(AppState& state, std::string video_id);
  ~VideoCallTurn();
  VideoCallTurn(const VideoCallTurn&) = delete;
  VideoCallTurn& operator=(const VideoCallTurn&) = delete;

  // True once a newer call for the same video waits for this one. Read after
  // the download is registered, the same way as the pause signs.
  bool superseded() const;

  struct Turn;

 private:
  std::pair<const AppState*, std::string> key_;
  std::shared_ptr<Turn> turn_;
};

}  // namespace pellux::downloads
