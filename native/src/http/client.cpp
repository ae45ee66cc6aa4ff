/*
 * An HTTP client over libcurl's multi interface: one background I/O thread drives the exchanges,
 * while each caller blocks on its own Transfer until that thread finishes it. run_transfer checks
 * the headers, configures an easy handle, queues the Transfer under the client mutex and wakes the
 * thread. Each round, the thread adds queued handles, applies cancels and resumes, performs I/O,
 * hands out finished exchanges and ends stalled ones, then polls. Headers come in through
 * on_header_line, the body goes out through on_body_piece to the handler, and a streamed upload is
 * fed by on_body_read from a ReadAhead that the caller's thread runs.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "http/read_ahead.h"
#include "util/os_error.h"

namespace pellux::http {
namespace {

using Clock = std::chrono::steady_clock;

// ASCII comparison that ignores case, used for header names. Unequal lengths fail before any
// character is compared.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs from the front, and CR and LF as well from the back, because libcurl
// passes each header line with its line ending.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The function-local static makes curl_global_init run once per process, on the first call. Its
// code is kept, so a failure throws again on every later call.
void global_init_once() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

}  // namespace

// Answers the value of the first header whose name matches ignoring case; any later duplicates are
// not seen.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Accepts only a whole unsigned decimal: "1024" gives 1024, while "", "12a", "-1" or a value
// beyond 64 bits give nullopt.
std::optional<std::uint64_t> ResponseHead::content_length() const {
  const auto value = find_header(headers, "content-length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  const auto* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, n);
  if (ec != std::errc() || ptr != end || value->empty()) return std::nullopt;
  return n;
}

// One exchange in flight. Owned by the calling thread, which waits on `cv`;
// the I/O thread drives it and signals completion.
struct Transfer {
  // Both are borrowed from run_transfer's caller, which stays blocked until the exchange ends.
  const Request* request = nullptr;
  ResponseHandler* handler = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // libcurl writes its detailed message here. describe_failure prefers it over the generic code
  // text when it is not empty.
  char error_buffer[CURL_ERROR_SIZE] = {};

  ResponseHead head;
  // Makes sure on_head is called at most once, whether the head is delivered by the first body
  // piece or at completion.
  bool head_delivered = false;
  // Bytes of the request body already handed to libcurl; on_seek moves it back.
  std::uint64_t upload_offset = 0;
  // The first error returned by a handler or by the read-ahead. It is reported instead of
  // libcurl's abort code.
  std::optional<HttpError> callback_error;
  std::unique_ptr<ReadAhead> read_ahead;      // for a body_reader
  std::atomic<bool> resume_requested{false};  // the read-ahead has bytes for a paused send

  // Touched by the I/O thread only.
  std::chrono::milliseconds stall_limit{0};  // 0: none
  std::uint64_t moved = 0;                   // bytes sent and received so far
  // Set when the transfer is queued, so the stall clock starts then.
  Clock::time_point last_move;

  // Set from any thread by the cancel callback, and read by the I/O thread on each round.
  std::atomic<bool> cancel_requested{false};
  std::mutex mutex;
  std::condition_variable cv;
  // done and outcome_error are written under `mutex` by finish() and read under it by the waiting
  // caller.
  bool done = false;
  std::optional<HttpError> outcome_error;

  // A queued handle has already left the multi in finish() before the caller is released, so
  // cleanup here does not race the I/O thread.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Reads the final status code only now, when the headers are complete. An on_head error is
  // passed back so that the exchange stops.
  Status<HttpError> deliver_head() {
    if (head_delivered) return ok_unit;
    head_delivered = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head.status = code;
    if (handler->on_head) return handler->on_head(head);
    return ok_unit;
  }
};

namespace {

// The declared size for a streamed body, otherwise the length of the in-memory body.
std::uint64_t body_length(const Request& req) { return req.body_reader ? req.body_size : req.body.size(); }

// libcurl calls this once per header line, status lines included. Lines without a colon, such as
// the blank line that ends the head, are skipped; returning len tells libcurl the line was taken.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 100): only the last counts.
    t->head.headers.clear();
    return len;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  t->head.headers.push_back(
      Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return len;
}

// Delivers the head before the first body piece. A handler error is kept, and a count other than
// len is returned, which libcurl treats as a write failure and aborts.
size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (auto status = t->deliver_head(); !status) {
    t->callback_error = std::move(status.error());
    // For an empty piece 0 would equal len, so 1 is returned to still abort.
    return len == 0 ? 1 : 0;
  }
  if (t->handler->on_body) {
    if (auto status = t->handler->on_body(std::string_view(data, len)); !status) {
      t->callback_error = std::move(status.error());
      return len == 0 ? 1 : 0;
    }
  }
  return len;
}

// Fills libcurl's buffer with at most the bytes still owed: with a 10-byte body, offset 6 and a 16
// KB buffer, want is 4. An in-memory body is copied directly; a streamed one comes from the
// read-ahead.
size_t on_body_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const Request& req = *t->request;
  const std::uint64_t remaining = body_length(req) - t->upload_offset;
  const size_t want = static_cast<size_t>(std::min<std::uint64_t>(remaining, size * count));
  if (want == 0) return 0;
  if (!t->read_ahead) {
    std::memcpy(buffer, req.body.data() + t->upload_offset, want);
    t->upload_offset += want;
    return want;
  }
  auto taken = t->read_ahead->take(buffer, want);
  // A read-ahead failure aborts the upload, and its message becomes the callback error.
  if (!taken) {
    t->callback_error = HttpError{ErrorKind::Callback, taken.error().message};
    return CURL_READFUNC_ABORT;
  }
  // Nothing buffered yet: the read-ahead asks for a resume when bytes come.
  if (!*taken) return CURL_READFUNC_PAUSE;
  // want is above zero here, so a zero-byte take means the reader ended before the declared size.
  if (**taken == 0) {
    t->callback_error = HttpError{ErrorKind::Callback, "unexpected end of request body"};
    return CURL_READFUNC_ABORT;
  }
  t->upload_offset += **taken;
  return **taken;
}

// libcurl calls this when it must send the body again. Only absolute offsets within the body are
// accepted, and the read-ahead restarts from there.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > body_length(*t->request)) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  t->upload_offset = static_cast<std::uint64_t>(offset);
  if (t->read_ahead) t->read_ahead->rewind(t->upload_offset);
  return CURL_SEEKFUNC_OK;
}

// Whole seconds print as "30 s"; anything else prints in milliseconds, as "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Only a positive total is shown, giving "300 of 1000 bytes". An unknown total, which libcurl
// reports as -1, gives "300 bytes".
std::string of_total(curl_off_t done, curl_off_t total) {
  std::string text = std::to_string(done);
  if (total > 0) text += " of " + std::to_string(total);
  return text + " bytes";
}

// Reports how far each direction got, so the message tells a stalled upload from a stalled
// download.
HttpError stalled(Transfer& t) {
  curl_off_t sent = 0, received = 0, to_receive = -1;
  curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_easy_getinfo(t.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &to_receive);
  const auto to_send = static_cast<curl_off_t>(body_length(*t.request));
  return {ErrorKind::Timeout, "operation timed out: no byte moved in either direction for " +
                                  duration_text(t.stall_limit) + "; sent " + of_total(sent, to_send) +
                                  ", received " + of_total(received, to_receive)};
}

// A callback's own error comes first, because libcurl only reports that the callback aborted.
// Otherwise the code picks the kind, and the OS errno, when libcurl recorded one, refines connect,
// send and receive failures.
HttpError describe_failure(Transfer& t, CURLcode code) {
  if (t.callback_error) return *t.callback_error;
  long os_errno = 0;
  curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_errno);
  const std::string detail = t.error_buffer[0] ? t.error_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrorKind::Timeout, "operation timed out: " + detail};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {ErrorKind::Dns, "dns error: " + detail};
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return {ErrorKind::Connect, "tcp connect error: connection refused"};
      return {ErrorKind::Connect,
              "tcp connect error: " + (os_errno ? os_error_text(static_cast<int>(os_errno)) : detail)};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (os_errno == ECONNRESET) return {ErrorKind::Reset, "connection reset by peer"};
      if (os_errno == EPIPE) return {ErrorKind::Reset, "connection closed by peer (broken pipe)"};
      return {ErrorKind::Reset, "connection error: " + detail};
    case CURLE_PARTIAL_FILE:
      return {ErrorKind::Eof, "unexpected eof: the connection closed before the whole body arrived"};
    case CURLE_GOT_NOTHING:
      return {ErrorKind::Eof, "unexpected eof: connection closed before a response arrived"};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {ErrorKind::InvalidUrl, "invalid URL: " + detail};
    case CURLE_OUT_OF_MEMORY:
      // What libcurl answers when the response head outgrows its buffer.
      if (!t.head_delivered) return {ErrorKind::Other, "response header too large (over 100 KB)"};
      return {ErrorKind::Other, detail};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return {ErrorKind::Tls, "tls error: " + detail};
    default:
      return {ErrorKind::Other, detail};
  }
}

}  // namespace

// incoming and stopping are guarded by `mutex`. active and the multi's transfers are used only by
// the I/O thread, which other threads reach through wake().
struct Client::Impl {
  ClientOptions options;
  CURLM* multi = nullptr;
  std::thread io_thread;
  std::mutex mutex;
  std::deque<Transfer*> incoming;
  std::list<Transfer*> active;  // touched by the I/O thread only
  bool stopping = false;

  // MAXCONNECTS caps the idle connections kept for reuse. The I/O thread starts last, once the
  // multi handle it uses exists.
  explicit Impl(ClientOptions opts) : options(std::move(opts)) {
    global_init_once();
    multi = curl_multi_init();
    if (!multi) throw std::runtime_error("cannot create the transfer engine");
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options.max_idle_connections);
    io_thread = std::thread([this] { run(); });
  }

  // stopping is set under the lock, so a run_transfer that has not queued yet sees it and fails.
  // The wakeup makes the loop notice, and the join waits until the loop has released its active
  // transfers.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    io_thread.join();
    curl_multi_cleanup(multi);
  }

  // Interrupts curl_multi_poll from any thread, so queued transfers, cancels and resumes are seen
  // without waiting out the poll timeout.
  void wake() { curl_multi_wakeup(multi); }

  // The handle leaves the multi and the read-ahead stops before done is set, because setting done
  // lets the caller return and destroy the Transfer on its stack.
  void finish(Transfer* t, std::optional<HttpError> error) {
    curl_multi_remove_handle(multi, t->easy);
    if (t->read_ahead) t->read_ahead->stop();
    std::lock_guard lock(t->mutex);
    t->outcome_error = std::move(error);
    t->done = true;
    t->cv.notify_all();
  }

  void run() {
    for (;;) {
      std::deque<Transfer*> added;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // The swap keeps the lock short; the handles are added outside it.
        added.swap(incoming);
      }
      for (Transfer* t : added) {
        curl_multi_add_handle(multi, t->easy);
        active.push_back(t);
      }
      for (auto it = active.begin(); it != active.end();) {
        // A cancel seen here ends the transfer at once, even in the middle of the body.
        if ((*it)->cancel_requested.load()) {
          finish(*it, HttpError{ErrorKind::Cancelled, "request cancelled"});
          it = active.erase(it);
        } else {
          // exchange clears the flag, so each signal from the read-ahead unpauses the send once.
          if ((*it)->resume_requested.exchange(false)) curl_easy_pause((*it)->easy, CURLPAUSE_CONT);
          ++it;
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        // Gives back the Transfer pointer that configure stored.
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        const CURLcode code = msg->data.result;
        std::optional<HttpError> error;
        if (t->cancel_requested.load()) {
          // The cancel came before the exchange was seen finished, so the
          // cancel wins: once an abort has returned, nothing it covered can
          // still answer as a success.
          error = HttpError{ErrorKind::Cancelled, "request cancelled"};
        } else if (code == CURLE_OK) {
          // An exchange with no body never reaches on_body_piece, so its head is delivered here;
          // an on_head error still fails it.
          if (auto status = t->deliver_head(); !status) error = std::move(status.error());
        } else {
          error = describe_failure(*t, code);
        }
        // Dropped from active before finish, which lets the caller destroy the Transfer.
        active.remove(t);
        finish(t, std::move(error));
      }
      // The timeout comes from end_stalled, so the loop wakes in time to end the next stalled
      // transfer even when no I/O happens.
      curl_multi_poll(multi, nullptr, 0, end_stalled(), nullptr);
    }
    // Transfers still active when the client stops are released with a shutdown error.
    for (Transfer* t : active) finish(t, HttpError{ErrorKind::Cancelled, "client shut down"});
    active.clear();
  }

  // Ends the transfers in which no byte moved for their limit; answers the
  // milliseconds the loop may wait before the next of them could be due.
  int end_stalled() {
    const auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    for (auto it = active.begin(); it != active.end();) {
      Transfer* t = *it;
      // Without a limit, a transfer is never ended here and does not shorten the wait.
      if (t->stall_limit.count() == 0) {
        ++it;
        continue;
      }
      curl_off_t sent = 0, received = 0;
      long header_bytes = 0;
      curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
      // Header bytes count as movement too, so a response head that arrives slowly is not treated
      // as a stall.
      curl_easy_getinfo(t->easy, CURLINFO_HEADER_SIZE, &header_bytes);
      const auto moved = static_cast<std::uint64_t>(sent + received + header_bytes);
      if (moved != t->moved) {
        t->moved = moved;
        t->last_move = now;
      }
      // Example: with a 30000 ms limit and the last move 29500 ms ago, 500 ms are left, and the
      // wait drops to 500 unless another transfer is due sooner.
      const auto left =
          t->stall_limit - std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last_move);
      if (left.count() <= 0) {
        finish(t, stalled(*t));
        it = active.erase(it);
        continue;
      }
      wait = std::min(wait, left);
      ++it;
    }
    // The wait is at least 1 ms and at most 1000 ms.
    return static_cast<int>(std::max<std::int64_t>(wait.count(), 1));
  }

  // Sets every option for one exchange before it is queued. The Transfer, its error buffer and its
  // header list are handed to libcurl by pointer and must live until the exchange ends, which the
  // caller's wait ensures.
  void configure(Transfer& t) {
    const Request& req = *t.request;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    // URLs come from outside; other schemes (file://, ftp://, ...) would read or write elsewhere.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    // With max_redirects at 0, no redirect is followed, and the 3xx answer itself is the result.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // For WholeExchange, libcurl's timeout bounds the whole exchange. Otherwise only the stall
    // limit applies, so a long body that keeps moving is not cut off.
    const bool whole = req.time_limit == TimeLimit::WholeExchange;
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, whole ? static_cast<long>(options.total_timeout.count()) : 0L);
    t.stall_limit = options.read_timeout;
    // Outside WholeExchange, a total timeout still acts as the stall limit when it is tighter. A
    // read timeout of 30 s with a total of 10 s gives 10 s, and so does a read timeout of 0 with
    // the same total.
    if (!whole && options.total_timeout.count() > 0 &&
        (t.stall_limit.count() == 0 || options.total_timeout < t.stall_limit)) {
      t.stall_limit = options.total_timeout;
    }
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idle_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    const bool has_body = req.body_reader ? true : !req.body.empty();
    // HEAD and GET never send a body. PUT, or any other method with a body, uses the read and seek
    // callbacks. Any remaining method other than GET is sent as a custom verb without a body.
    if (req.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "PUT" || has_body) {
      const auto size = static_cast<curl_off_t>(body_length(req));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, on_body_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      // PUT uploads with an exact size. Other methods post the body and, unless the method is
      // POST, replace the verb while keeping the body.
      if (req.method == "PUT") {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, size);
      } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
        if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      }
    } else if (req.method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    for (const auto& h : req.headers) {
      // An empty value is written as "Name;", which libcurl sends as an empty header; "Name:"
      // would remove the header instead.
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // Servers that do not answer "100 Continue" would otherwise cost a second per upload.
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    if (req.method == "POST" && !find_header(req.headers, "content-type")) {
      // Without this libcurl labels every POST body as a form.
      t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  }

  // Runs on the caller's thread and blocks until the I/O thread finishes the Transfer, which lives
  // on this stack. Every early return happens before the Transfer is queued.
  HttpResult<ResponseHead> run_transfer(const Request& request, ResponseHandler& handler,
                                        const runtime::CancelTokenPtr& token) {
    // libcurl sends header lines as given; a line break from outside would add headers of its own.
    for (const auto& h : request.headers) {
      // Example: the value "a\r\nX: b" is refused before any connection is made. The message shows
      // the name only up to its first line break.
      if ((h.name + h.value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return HttpError{ErrorKind::Other, "invalid header " +
                                               h.name.substr(0, h.name.find_first_of("\r\n")) +
                                               ": a line break or NUL in its name or value"};
      }
    }
    Transfer t;
    t.request = &request;
    t.handler = &handler;
    t.easy = curl_easy_init();
    if (!t.easy) return HttpError{ErrorKind::Other, "cannot create a request"};
    configure(t);
    if (request.body_reader) {
      // The read-ahead only sets a flag and wakes the loop; libcurl is unpaused on the I/O thread
      // alone.
      t.read_ahead = std::make_unique<ReadAhead>(request.body_reader, request.body_size, [this, &t] {
        t.resume_requested.store(true);
        wake();
      });
    }
    // A token that is already cancelled fails at once, with nothing queued.
    if (token && token->is_cancelled()) return HttpError{ErrorKind::Cancelled, "request cancelled"};
    // Registered before queueing, so a cancel that arrives at any later point reaches the loop.
    runtime::CancelCallback on_cancel(token, [this, &t] {
      t.cancel_requested.store(true);
      wake();
    });
    {
      std::lock_guard lock(mutex);
      if (stopping) return HttpError{ErrorKind::Cancelled, "client shut down"};
      t.last_move = Clock::now();
      incoming.push_back(&t);
    }
    wake();
    if (t.read_ahead) t.read_ahead->run();  // until finish() stops it
    std::unique_lock lock(t.mutex);
    // head and outcome_error are read only after done is seen under the Transfer's mutex, which
    // finish() holds while writing them.
    t.cv.wait(lock, [&t] { return t.done; });
    if (t.outcome_error) return std::move(*t.outcome_error);
    return std::move(t.head);
  }
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Destroying the client joins the I/O thread through Impl's destructor.
Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

// Passes body pieces to the caller's handler as they arrive and answers only the head.
HttpResult<ResponseHead> Client::stream(const Request& request, ResponseHandler handler,
                                        runtime::CancelTokenPtr token) {
  return impl_->run_transfer(request, handler, token);
}

// Collects the whole body in memory through its own handler. On failure only the error is
// answered, with no partial body.
HttpResult<Response> Client::send(const Request& request, runtime::CancelTokenPtr token) {
  Response response;
  ResponseHandler handler;
  handler.on_body = [&response](std::string_view piece) -> Status<HttpError> {
    response.body.append(piece);
    return ok_unit;
  };
  auto head = impl_->run_transfer(request, handler, token);
  if (!head) return std::move(head.error());
  // Assigns through the base, so the collected body is kept.
  static_cast<ResponseHead&>(response) = std::move(head.value());
  return response;
}

}  // namespace pellux::http
