#include <vector>

#include "uploads/commands.h"

namespace pellux::uploads {

void start_upload_transfer(AppState& state, const std::string& transfer_id) {
  state.paused_uploads.with([&](auto& paused) { paused.erase(transfer_id); });
}

std::uint64_t pause_upload(AppState& state, const std::string& transfer_id) {
  // The mark goes in before the entry comes out: a request that registers after
  // the entry is gone then finds the mark at its second look and stops itself.
  state.paused_uploads.with([&](auto& paused) { paused.insert(transfer_id); });
  auto taken = state.upload_requests.with([&](auto& requests) {
    std::map<std::uint64_t, runtime::AbortHandle> entry;
    if (const auto it = requests.find(transfer_id); it != requests.end()) {
      entry = std::move(it->second);
      requests.erase(it);
    }
    return entry;
  });
  for (const auto& [request_id, abort] : taken) abort.abort();
  return taken.size();
}

std::uint64_t pause_all_uploads(AppState& state) {
  const auto transfer_ids = state.upload_requests.with([](auto& requests) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : requests) ids.push_back(id);
    return ids;
  });
  state.paused_uploads.with([&](auto& paused) { paused.insert(transfer_ids.begin(), transfer_ids.end()); });
  return state.upload_requests.with([](auto& requests) {
    std::uint64_t count = 0;
    for (const auto& [id, entry] : requests) {
      count += entry.size();
      for (const auto& [request_id, abort] : entry) abort.abort();
    }
    requests.clear();
    return count;
  });
}

}  // namespace pellux::uploads
