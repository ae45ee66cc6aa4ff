#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "http/client.h"
#include "uploads/storage_response.h"
#include "util/result.h"

namespace pellux::uploads {

inline constexpr std::string_view kUploadPaused = "Upload paused";

// Lets a test act at the one moment the pause interlock exists for: after the
// first look at the pause marks and before the request is registered.
struct SendHooks {
  std::function<void()> before_register;
};

// Sends a prepared chunk PUT. With a transfer id the request runs as its own
// task, registered in `upload_requests` so that the pause commands can abort
// it, and refused when the transfer is paused. Gives the response (any
// status) or the error text the page sees.
Result<StorageResponse> send_upload_request(http::Client& client, http::Request request, AppState& state,
                                            const std::optional<std::string>& transfer_id,
                                            const SendHooks& hooks = {});

}  // namespace pellux::uploads
