// What the settings pages' origin serves, whoever serves it: the WebKitGTK helper on
// Linux (zubi://app) and the program's own loopback server on Windows. Pure: no GTK, no
// sockets; both servers answer the same paths with the same bodies and headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zubi::settings {

// The pages' content security policy: our own origin for everything, data: images and
// inline styles for the page's drawing. The bridge is not a network channel of its own,
// so connections go only to our own origin.
const char* content_security_policy();

// `path` ("/settings.html", "/assets/bridge.js?x#y") as a file we may serve, without
// query or fragment; nothing unless it is a plain path: no escapes, no empty or dot
// segments, no directories.
std::optional<std::string> plain_path(std::string_view path);

std::string content_type_for(std::string_view path);

// The paths made on request rather than packed: /catalogue.json and
// /preview/<mood>/<colour>[/<accessory>,...].png.
bool is_generated(std::string_view path);
// The body of a generated path; nothing for a preview of ids outside the catalogue.
std::optional<std::string> generated_body(std::string_view path);

}  // namespace zubi::settings
