/*
 * Serves the page's files from the executable under the app's own scheme. WebKit calls on_request
 * for each request to the registered scheme. Only URIs of the app origin that name an embedded
 * asset get a body; anything else gets a 404. A body is decompressed on its first request and kept
 * in a process-wide map, so a repeat request reuses the same bytes. register_app_scheme must run
 * on a context before its views load the page.
 */
#include <map>
#include <string>

#include "shell/assets.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/log.h"
#include "shell/origin.h"

namespace pellux::shell::gtk {
namespace {

constexpr std::string_view kTarget = "pellux::shell::assets";

// Decompressed bodies, kept after the first request; main thread only.
GBytes* body_of(const EmbeddedAsset& asset) {
  // Keyed by the asset's path view; the map holds the entries for the rest of the process and is
  // never cleared.
  static std::map<std::string_view, GBytes*> bodies;
  if (const auto it = bodies.find(asset.path); it != bodies.end()) return it->second;
  // A failed decompression is logged and not stored, so the next request for the same asset tries
  // again.
  auto body = decompress(asset);
  if (!body) {
    log::error(kTarget, body.error().message);
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  bodies.emplace(asset.path, bytes);
  return bytes;
}

void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
            const std::string& content_type) {
  // The stream reads straight from the kept bytes, and the length given to the response is their
  // full size.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references are dropped only after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
  // Built once and shared by every 404 answer; the 9 is the length of "Not Found".
  static GBytes* body = g_bytes_new_static("Not Found", 9);
  finish(request, body, 404, "Not Found", "text/plain");
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only pellux://localhost/...: another host would be another origin.
  const EmbeddedAsset* asset = (uri && path && is_app_origin(uri)) ? find_asset(path) : nullptr;
  GBytes* body = asset ? body_of(*asset) : nullptr;
  if (!body) {
    // Only the loggable part of the URI is logged, and a null URI is logged as empty.
    log::debug(kTarget, "not found: " + loggable_uri(uri ? uri : ""));
    return not_found(request);
  }
  finish(request, body, 200, "OK", std::string(asset->content_type));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets the page's own origin count as a secure
  // context and take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pellux::shell::gtk
