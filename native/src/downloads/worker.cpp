#include "downloads/worker.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>

#include "downloads/declared_size.h"
#include "downloads/response_rules.h"
#include "http/client.h"
#include "util/regular_file.h"
#include "util/stderr_line.h"

namespace pellux::downloads {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kProgressEmitInterval = 250ms;
// As long as the page waits for its own size question: the size is a detail
// of the answer, not worth the stall limit of a transfer.
constexpr auto kSizeQueryTimeLimit = 10s;

http::ClientOptions download_client_options() {
  http::ClientOptions options;
  options.connect_timeout = 30s;
  options.tcp_keepalive = 60s;
  options.read_timeout = 120s;
  options.total_timeout = 0ms;  // a long download must never be cut while bytes keep coming
  return options;
}

// The target file, closed when the task ends however it ends. Body pieces
// are gathered into large writes: libcurl hands over at most 16 KiB at a
// time, and the kernel's write path costs per call, not per byte.
class TargetFile {
 public:
  explicit TargetFile(platform::FileSystem& files) : files_(files) {}

  // A link at the path is not followed: the bytes would land in whatever
  // file it points to. Nor is a file with other names written through, which
  // would change it under those too: it is replaced by a new file at this
  // name, which `replaced()` tells.
  Status<> open(const std::filesystem::path& path, bool append) {
    const auto mode = append ? platform::WriteMode::Append : platform::WriteMode::Truncate;
    auto opened = platform::open_under_this_name_only(files_, path, mode, platform::Access::Shared);
    if (!opened) {
      if (opened.error().not_regular) return make_error(not_regular_file_text(path.string()));
      return platform::to_error(opened.error());
    }
    replaced_ = opened->replaced_other_names;
    if (replaced_) {
      util::write_stderr_line("[download_file_resumable] Warning: a hard-linked file at " + path.string() +
                              " was replaced, not written through\n");
    }
    file_ = std::move(opened->file);
    gathered_.clear();
    gathered_.reserve(kWriteGatherBytes);
    written_ = 0;
    return ok_unit;
  }

  // The last open found a file with other names and made a new one.
  bool replaced() const { return replaced_; }

  // Length of the open file, as the descriptor sees it.
  Result<std::uint64_t> size() const {
    auto info = file_->info();
    if (!info) return platform::to_error(info.error());
    return info->size;
  }

  // Held until a whole gathered write is due, so writes are of one size and
  // the buffer never grows; a piece that fills one on its own goes straight
  // through without a copy.
  Status<> append(std::string_view piece) {
    if (gathered_.empty() && piece.size() >= kWriteGatherBytes) return write_out(piece);
    while (!piece.empty()) {
      const std::string_view part = piece.substr(0, kWriteGatherBytes - gathered_.size());
      gathered_.append(part);
      piece.remove_prefix(part.size());
      if (gathered_.size() < kWriteGatherBytes) break;
      if (auto flushed = flush(); !flushed) return flushed;
    }
    return ok_unit;
  }

  // Hands the gathered bytes to the kernel. Bytes a failed write could not
  // take are dropped rather than tried again: the file must stay a prefix of
  // the content, and a later retry could land after a torn write.
  Status<> flush() {
    if (gathered_.empty()) return ok_unit;
    auto written = write_out(gathered_);
    gathered_.clear();
    return written;
  }

  // Bytes this opening has handed to the kernel: what the file holds beyond
  // what it had before.
  std::uint64_t written() const { return written_; }

  // Pieces went to the kernel, so the only thing left to hand over is
  // whatever the close reports (delayed write errors on some file systems).
  Status<> close() {
    if (!file_) return ok_unit;
    auto closed = file_->close();
    file_.reset();
    if (!closed) return platform::to_error(closed.error());
    return ok_unit;
  }

 private:
  Status<> write_out(std::string_view data) {
    if (auto written = file_->write_all(data); !written) return platform::to_error(written.error());
    written_ += data.size();
    return ok_unit;
  }

  platform::FileSystem& files_;
  std::unique_ptr<platform::WritableFile> file_;
  std::string gathered_;
  std::uint64_t written_ = 0;
  bool replaced_ = false;
};

struct Progress {
  std::uint64_t kept = 0;  // bytes on disk before this answer's first byte
  std::uint64_t total = 0;
  double percent(std::uint64_t downloaded) const {
    return total == 0 ? 0.0 : static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  }
};

class Transfer {
 public:
  explicit Transfer(const WorkerInput& input) : in_(input), files_(input.app->files()), file_(files_) {}

  CommandResult run() {
    std::optional<http::Client> client;
    try {
      client.emplace(download_client_options());
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
    auto outcome = request_from(*client, in_.existing_length);
    if (restart_) outcome = request_from(*client, 0);

    if (failure_) return *failure_;
    if (unhandled_status_) return answer_status();
    if (paused_ || !outcome) {
      // Whatever stopped the body, the bytes that came before it go to disk,
      // so the resume starts after them. A disk that refuses them now leaves
      // a shorter prefix, which the resume fetches again.
      (void)file_.flush();
      // An aborted task cancels its request; that is a pause, not a failure.
      if (paused_ || outcome.error().kind == http::ErrorKind::Cancelled) return paused_result();
      return make_error(outcome.error().message);
    }
    return finish();
  }

 private:
  http::HttpResult<http::ResponseHead> request_from(http::Client& client, std::uint64_t offset) {
    resume_from_ = offset;
    restart_ = false;
    http::Request request;
    request.url = in_.url;
    if (offset > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
    http::ResponseHandler handler;
    handler.on_head = [this](const http::ResponseHead& head) { return on_head(head); };
    handler.on_body = [this](std::string_view piece) { return on_body(piece); };
    return client.stream(request, std::move(handler));
  }

  Status<http::HttpError> stop() { return http::HttpError{http::ErrorKind::Callback, "download stopped"}; }

  Status<http::HttpError> on_head(const http::ResponseHead& head) {
    status_ = head.status;
    const auto content_range = http::find_header(head.headers, "content-range");
    range_total_ = content_range ? content_range_total(*content_range) : std::nullopt;
    const std::uint64_t content_length = head.content_length().value_or(0);

    if (status_ == 200) {
      // A server that ignores the range sends the whole file again.
      progress_ = {0, content_length};
      if (!open_file(false)) return stop();
    } else if (status_ == 206) {
      const auto start = content_range ? content_range_start(*content_range) : std::nullopt;
      if (!start && resume_from_ > 0) {
        // Nothing tells where these bytes belong, so they are never appended:
        // the whole file is asked for again, without a range.
        restart_ = true;
        return stop();
      }
      const std::uint64_t from = start.value_or(0);
      if (from == resume_from_ && resume_from_ > 0) {
        progress_ = {resume_from_, range_total_ ? *range_total_ : resume_from_ + content_length};
        if (!open_file(true)) return stop();
        if (file_.replaced()) {
          // The bytes on disk were those of the file with other names: the
          // new one starts empty, so the whole file is asked for.
          restart_ = true;
          return stop();
        }
        if (!file_matches_resume()) return stop();
      } else if (from == 0) {
        // The file from its first byte: all that was asked for, or a range
        // from 0 over the bytes on disk, which starts the file over.
        progress_ = {0, range_total_.value_or(content_length)};
        if (!open_file(false)) return stop();
      } else {
        // Appending bytes that belong elsewhere would corrupt the file.
        failure_ = make_error("Server resumed at byte " + std::to_string(from) + " but the file has " +
                              std::to_string(resume_from_) + " bytes");
        return stop();
      }
    } else {
      unhandled_status_ = true;
      return stop();
    }
    last_emit_ = Clock::now();
    return ok_unit;
  }

  bool open_file(bool append) {
    if (auto opened = file_.open(in_.path, append); !opened) {
      failure_ = std::move(opened.error());
      return false;
    }
    return true;
  }

  // The file was measured before the request; if it was removed or changed
  // since, the resumed bytes would land at the wrong offset.
  bool file_matches_resume() {
    auto size = file_.size();
    if (!size) {
      failure_ = std::move(size.error());
      return false;
    }
    if (*size == resume_from_) return true;
    failure_ = make_error("Server resumed at byte " + std::to_string(resume_from_) + " but the file has " +
                          std::to_string(*size) + " bytes");
    return false;
  }

  Status<http::HttpError> on_body(std::string_view piece) {
    if (in_.pause_flag->load()) {
      paused_ = true;
      return stop();
    }
    if (auto appended = file_.append(piece); !appended) {
      failure_ = std::move(appended.error());
      return stop();
    }
    const auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_emit_) >= kProgressEmitInterval) {
      // The event counts only bytes on disk, so what was gathered goes first;
      // on a slow link this also keeps the file close behind the network.
      if (auto flushed = file_.flush(); !flushed) {
        failure_ = std::move(flushed.error());
        return stop();
      }
      emit_progress();
      last_emit_ = now;
    }
    return ok_unit;
  }

  void emit_progress() {
    const std::uint64_t downloaded = progress_.kept + file_.written();
    try {
      in_.app->emit("download-progress", json{{"videoId", in_.video_id},
                                              {"progress", progress_.percent(downloaded)},
                                              {"downloadedBytes", downloaded},
                                              {"totalBytes", progress_.total}});
    } catch (...) {
      // The page missing one progress event must never end the download.
    }
  }

  // Statuses other than 200 and 206; the body is never read.
  CommandResult answer_status() {
    if (status_ != 416) return make_error("Server returned " + status_text(status_));
    std::uint64_t total = range_total_.value_or(0);
    // One look tells a file that is gone from one that cannot be measured.
    auto info = files_.stat(in_.path);
    if (!info && info.error().absent()) return make_error("File does not exist for resume");
    if (!info) return metadata_failure(info.error());
    const std::uint64_t length = info->size;
    if (length == 0) return make_error("Existing file is empty");
    if (total == 0) {
      // Some storages answer a range past the end without saying the size
      // (Ceph's gateway, by design); the link itself still tells it. A size
      // that cannot be learned leaves the total unknown.
      auto declared = declared_size(in_.url, kSizeQueryTimeLimit);
      if (declared) total = *declared;
      if (!declared && declared.error().kind == SizeFailure::Cancelled) return paused_result();
    }
    if (total == 0) return make_error("Server rejected resume without reporting the expected file size");
    if (length != total) {
      return make_error("Existing file size mismatch: expected " + std::to_string(total) + " bytes, got " +
                        std::to_string(length) + " bytes");
    }
    return json{{"status", "completed"}};
  }

  static Error metadata_failure(const platform::FsError& error) {
    return make_error("Failed to read file metadata: " + error.text());
  }

  CommandResult finish() {
    // A failure here is a write of body bytes like any other: the same text.
    if (auto flushed = file_.flush(); !flushed) return flushed.error();
    emit_progress();
    if (auto closed = file_.close(); !closed)
      return make_error("Failed to flush file: " + closed.error().message);
    auto info = files_.stat(in_.path);
    if (!info) return metadata_failure(info.error());
    const std::uint64_t length = info->size;
    const std::uint64_t total = progress_.total;
    if (total > 0 && length != total) {
      return make_error("File size mismatch: expected " + std::to_string(total) + " bytes, got " +
                        std::to_string(length) + " bytes");
    }
    if (length == 0) return make_error("Downloaded file is empty");
    return json{{"expectedSize", total}, {"finalSize", length}, {"status", "completed"}};
  }

  const WorkerInput& in_;
  platform::FileSystem& files_;
  std::uint64_t resume_from_ = 0;  // the offset the current request asked for
  bool restart_ = false;           // the answer cannot be placed: ask again for the whole file
  TargetFile file_;
  long status_ = 0;
  std::optional<std::uint64_t> range_total_;
  Progress progress_;
  Clock::time_point last_emit_;
  bool paused_ = false;
  bool unhandled_status_ = false;
  std::optional<Error> failure_;
};

}  // namespace

json paused_result() { return json{{"status", "paused"}}; }

CommandResult download_worker(const WorkerInput& input) { return Transfer(input).run(); }

}  // namespace pellux::downloads
