#include "uploads/request_registry.h"

#include <exception>
#include <memory>

#include "runtime/task.h"

namespace pellux::uploads {
namespace {

// Enough of a refusal's body for the 500 bytes the error text shows, whatever
// its charset; the rest is dropped as it arrives.
constexpr std::size_t kBodyCap = 64 * 1024;

using SendOutcome = Result<StorageResponse>;

SendOutcome as_outcome(http::HttpResult<StorageResponse> sent) {
  if (sent) return std::move(sent.value());
  // The body reader's own failure is already the text the page must see.
  if (sent.error().kind == http::ErrorKind::Callback) return make_error(sent.error().message);
  return make_error("Upload request failed: " + sent.error().message);
}

// An answer that arrived before the abort is kept; only an exchange the abort
// cut short counts as paused.
SendOutcome send_registered(http::Client& client, const http::Request& request) {
  auto sent = exchange(client, request, kBodyCap);
  if (!sent && sent.error().kind == http::ErrorKind::Cancelled) return make_error(std::string(kUploadPaused));
  return as_outcome(std::move(sent));
}

bool is_paused(AppState& state, const std::string& transfer_id) {
  return state.paused_uploads.with([&](auto& paused) { return paused.contains(transfer_id); });
}

void unregister(AppState& state, const std::string& transfer_id, std::uint64_t request_id) {
  state.upload_requests.with([&](auto& requests) {
    const auto it = requests.find(transfer_id);
    if (it == requests.end()) return;
    it->second.erase(request_id);
    if (it->second.empty()) requests.erase(it);
  });
}

}  // namespace

Result<StorageResponse> send_upload_request(http::Client& client, http::Request request, AppState& state,
                                            const std::optional<std::string>& transfer_id,
                                            const SendHooks& hooks) {
  if (!transfer_id) return as_outcome(exchange(client, request, kBodyCap));
  const std::string& id = *transfer_id;

  if (is_paused(state, id)) return make_error(std::string(kUploadPaused));
  if (hooks.before_register) hooks.before_register();

  // Sent on this command's own thread under a token of its own: a chunk that
  // waited here for a task of the same pool could, in a burst, leave no
  // thread to run the tasks that all the others wait for.
  const std::uint64_t request_id = state.next_request_id.fetch_add(1);
  const auto token = std::make_shared<runtime::CancelToken>();
  const runtime::AbortHandle abort(token);
  state.upload_requests.with([&](auto& requests) { requests[id][request_id] = abort; });
  // A pause that marked the transfer after the first look and emptied its entry
  // before this request was in it could not have aborted it; do it here.
  if (is_paused(state, id)) abort.abort();

  auto outcome = runtime::run_abortable(token, [&]() -> SendOutcome {
    try {
      return send_registered(client, request);
    } catch (const std::exception& e) {
      return make_error(std::string("Upload task failed: ") + e.what());
    } catch (...) {
      return make_error(std::string("Upload task failed: unknown fault"));
    }
  });
  unregister(state, id, request_id);
  return outcome;
}

}  // namespace pellux::uploads
