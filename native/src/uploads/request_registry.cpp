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

SendOutcome send_now(http::Client& client, const http::Request& request) {
  auto sent = exchange(client, request, kBodyCap);
  if (sent) return std::move(sent.value());
  // The body reader's own failure is already the text the page must see.
  if (sent.error().kind == http::ErrorKind::Callback) return make_error(sent.error().message);
  return make_error("Upload request failed: " + sent.error().message);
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
  if (!transfer_id) return send_now(client, request);
  const std::string& id = *transfer_id;

  if (is_paused(state, id)) return make_error(std::string(kUploadPaused));
  if (hooks.before_register) hooks.before_register();

  const std::uint64_t request_id = state.next_request_id.fetch_add(1);
  auto task = runtime::spawn([&client, request = std::move(request)]() -> SendOutcome {
    try {
      return send_now(client, request);
    } catch (const std::exception& e) {
      return make_error(std::string("Upload task failed: ") + e.what());
    } catch (...) {
      return make_error(std::string("Upload task failed: unknown fault"));
    }
  });
  const runtime::AbortHandle abort = task.abort_handle();
  state.upload_requests.with([&](auto& requests) { requests[id][request_id] = abort; });
  // A pause that marked the transfer after the first look and emptied its entry
  // before this request was in it could not have aborted it; do it here.
  if (is_paused(state, id)) abort.abort();

  auto outcome = task.join();
  unregister(state, id, request_id);
  if (!outcome) return make_error(std::string(kUploadPaused));
  return std::move(*outcome);
}

}  // namespace pellux::uploads
