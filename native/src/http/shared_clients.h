#pragma once

#include <string_view>

#include "http/client.h"

namespace pellux::http {

// The two process-wide clients; each is built on first use, once, however many
// tasks ask at the same moment. A failed build is not kept (the next call
// tries again) and throws to the caller.
Client& get_http_client();
Client& get_b2_http_client();

// The two texts that mark a URL of the B2 storage provider. The page tests the
// same pair.
inline constexpr std::string_view kB2Domain = "backblazeb2.com";
inline constexpr std::string_view kB2EndpointLabel = "s3.us-west-004";

// Plain, case-sensitive substring tests on the whole URL text.
bool is_b2_url(std::string_view url);

}  // namespace pellux::http
