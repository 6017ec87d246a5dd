// Serves the packed pages on zubi://app/ from the resources linked into the executable.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <ranges>
#include <cstdio>
#include <vector>

#include "helper.h"
#include "look/preview.h"

namespace zubi::settings {
namespace {

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '/' || c == ',';
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (auto part : std::views::split(s, sep)) out.emplace_back(part.begin(), part.end());
  return out;
}

// "<mood>/<colour>.png" or "<mood>/<colour>/<accessory>,<accessory>....png": a picture of
// the duck as the settings page previews it. Every id must be in the catalogue.
std::optional<std::string> preview_png(std::string_view name) {
  constexpr std::string_view kExt = ".png";
  if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) {
    return std::nullopt;
  }
  auto parts = split(name.substr(0, name.size() - kExt.size()), '/');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const look::MoodEntry* mood = look::find_mood(parts[0]);
  if (mood == nullptr) return std::nullopt;
  const auto& colors = look::colors();
  if (std::none_of(colors.begin(), colors.end(), [&](const auto& c) { return c.id == parts[1]; })) {
    return std::nullopt;
  }
  look::Look chosen;
  chosen.color = std::string(parts[1]);
  if (parts.size() == 3) {
    for (std::string_view id : split(parts[2], ',')) {
      bool repeated = std::find(chosen.accessories.begin(), chosen.accessories.end(), id) !=
                      chosen.accessories.end();
      if (look::find_accessory(id) == nullptr || repeated) return std::nullopt;
      chosen.accessories.emplace_back(id);
    }
  }
  return look::encode_png(look::preview_image(*mood, chosen));
}

GBytes* bytes_of(std::string&& text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); },
                                    owned);
}

// The body served for a checked path: the catalogue and previews are made on request,
// everything else comes from the packed pages.
GBytes* body_for(const std::string& path) {
  constexpr std::string_view kPreview = "/preview/";
  if (path == "/catalogue.json") return bytes_of(look::catalogue_json());
  if (std::string_view(path).substr(0, kPreview.size()) == kPreview) {
    auto png = preview_png(std::string_view(path).substr(kPreview.size()));
    return png ? bytes_of(std::move(*png)) : nullptr;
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

const char* content_security_policy() {
  // Our own origin for everything; data: images and inline styles for the page's drawing.
  // The bridge is not a network channel, so connections go only to our own origin (and,
  // in development builds, to the local page server and its live-reload socket).
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
#ifdef ZUBI_DEV_SERVER
         "connect-src 'self' http://localhost:1420 ws://localhost:1420"
#else
         "connect-src 'self'"
#endif
      ;
}

bool is_own_uri(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

std::optional<std::string> served_path_for(std::string_view uri) {
  if (!is_own_uri(uri, kPackedOrigin)) return std::nullopt;
  std::string_view path = uri.substr(std::string_view(kPackedOrigin).size());
  // The query and fragment never choose a file.
  path = path.substr(0, path.find_first_of("?#"));
  // Plain names only: no escapes, no empty or dot segments, no directories.
  if (path.size() < 2 || path.back() == '/') return std::nullopt;
  for (char c : path) {
    if (!is_path_char(c)) return std::nullopt;
  }
  if (path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(path);
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      // Bare types: with nosniff, a stylesheet must be exactly "text/css". The files are
      // UTF-8, which pages declare and scripts and styles inherit.
      {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
  };
  for (const Type& t : kTypes) {
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) {
      return std::string(t.type);
    }
  }
  return "application/octet-stream";
}

void register_pages(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the page is a secure context; CORS-enabled, so ES modules load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace zubi::settings
