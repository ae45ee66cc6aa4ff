/*
 * Hands out two process-wide HTTP clients, built lazily, that differ only in their total timeout:
 * 120 seconds for the general one and 300 for the B2 one. Each accessor keeps its own mutex and
 * slot and passes both to one shared build routine.
 */
#include "http/shared_clients.h"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace pellux::http {
namespace {

// Every field but the total timeout is set the same for both clients.
ClientOptions shared_options(std::chrono::milliseconds total) {
  ClientOptions options;
  options.total_timeout = total;
  options.connect_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(300);
  options.max_idle_connections = 10;
  options.tcp_keepalive = std::chrono::seconds(15);
  options.max_redirects = 10;
  return options;
}

Client& get_or_build(std::mutex& mutex, std::unique_ptr<Client>& slot, std::chrono::milliseconds total,
                     const char* failure) {
  std::lock_guard lock(mutex);
  if (!slot) {
    try {
      slot = std::make_unique<Client>(shared_options(total));
    } catch (const std::exception& e) {
      // The caller sees its label, a colon and the original message, which tells which of the two
      // clients failed.
      throw std::runtime_error(std::string(failure) + ": " + e.what());
    }
  }
  return *slot;
}

}  // namespace

Client& get_http_client() {
  static std::mutex mutex;
  static auto* slot = new std::unique_ptr<Client>();  // kept until the process ends
  return get_or_build(mutex, *slot, std::chrono::seconds(120), "Failed to create HTTP client");
}

Client& get_b2_http_client() {
  static std::mutex mutex;
  static auto* slot = new std::unique_ptr<Client>();
  return get_or_build(mutex, *slot, std::chrono::seconds(300), "Failed to create B2 HTTP client");
}

bool is_b2_url(std::string_view url) {
  return url.find(kB2Domain) != std::string_view::npos ||
         url.find(kB2EndpointLabel) != std::string_view::npos;
}

}  // namespace pellux::http
