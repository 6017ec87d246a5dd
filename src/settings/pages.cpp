// Serves the packed pages on zubi://app/ from the resources linked into the executable.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include "helper.h"

namespace zubi::settings {
namespace {

GBytes* bytes_of(std::string&& text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

// The body served for a checked path: the catalogue and previews are made on request,
// everything else comes from the packed pages.
GBytes* body_for(const std::string& path) {
  if (is_generated(path)) {
    auto body = generated_body(path);
    return body ? bytes_of(std::move(*body)) : nullptr;
  }
  std::string resource = kResourcePrefix + path;
  return g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "não encontrado");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = served_path_for(uri ? uri : "");
  GBytes* bytes = path ? body_for(*path) : nullptr;
  if (bytes == nullptr) {
    finish_not_found(request);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type_for(*path);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers replace what set_content_type said, so the type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_own_uri(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

std::optional<std::string> served_path_for(std::string_view uri) {
  if (!is_own_uri(uri, kPackedOrigin)) return std::nullopt;
  return plain_path(uri.substr(std::string_view(kPackedOrigin).size()));
}

void register_pages(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the page is a secure context; CORS-enabled, so ES modules load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace zubi::settings
