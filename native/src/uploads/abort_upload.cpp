/*
 * Asks the API to abort a chunked upload by id, with a bearer-authenticated JSON POST. Only a
 * failure with no response head becomes an error. A refusal with a head writes a warning line to
 * stderr with the status and at most 300 bytes of body, and the command still answers true.
 */
#include "http/shared_clients.h"
#include "uploads/commands.h"
#include "uploads/storage_response.h"
#include "util/stderr_line.h"
#include "util/utf8.h"

namespace pellux::uploads {
namespace {

constexpr std::size_t kShownBodyBytes = 300;
constexpr std::size_t kBodyCap = 64 * 1024;

}  // namespace

CommandResult abort_upload(const std::string& upload_id, const std::string& api_url,
                           const std::string& session_token) {
  http::Client& client = http::get_http_client();
  http::Request request;
  request.method = "POST";
  request.url = api_url + "/api/videos/chunked-upload/abort";
  request.headers.push_back({"Authorization", "Bearer " + session_token});
  request.headers.push_back({"Content-Type", "application/json"});
  // The body is a one-field object, for example {"uploadId":"u1"}.
  request.body = json{{"uploadId", upload_id}}.dump();

  auto sent = exchange(client, request, kBodyCap);
  if (!sent) return make_error("Abort request failed: " + sent.error().message);
  if (!is_success(sent->status)) {
    // The body and the upload id are the platform's: shown raw, they could
    // drive the terminal or forge lines of their own.
    util::write_stderr_line("[abort_upload] Warning: server returned " + status_line(sent->status) +
                            " for upload " + utf8::escape_controls(upload_id) + ": " +
                            utf8::escape_controls(body_text(sent->body, sent->headers, kShownBodyBytes)) +
                            "\n");
  }
  // Any status the server answers with ends here as true.
  return json(true);
}

}  // namespace pellux::uploads
