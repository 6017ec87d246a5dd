// The settings helper: one window, one web view, one socket to the program. It keeps no
// state beyond its page and the calls the page is still waiting on.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc/protocol.h"
#include "served.h"

namespace zubi::settings {

// The one origin the pages come from, and the page the window opens on.
inline constexpr const char* kScheme = "zubi";
#ifdef ZUBI_DEV_SERVER
inline constexpr const char* kOrigin = "http://localhost:1420";
#else
inline constexpr const char* kOrigin = "zubi://app";
#endif
inline constexpr const char* kPackedOrigin = "zubi://app";
// Where the served files live inside the packed resources. Besides them the origin serves
// /catalogue.json and /preview/<mood>/<colour>[/<accessory>,...].png, made on request.
inline constexpr const char* kResourcePrefix = "/app/zubi/ui";
// The name of the isolated script world that alone can post to the program.
inline constexpr const char* kBridgeWorld = "zubi-bridge";
inline constexpr const char* kMessageHandler = "zubi";

// --- pages.cpp: serving the packed pages (what is served: served.h) ------------------

// True when `uri` is on `origin` (scheme, host and port exactly, then a path).
bool is_own_uri(std::string_view uri, std::string_view origin);
// The path `uri` asks for on our origin ("/settings.html"), without query or fragment;
// nullopt unless it is a plain path we may serve.
std::optional<std::string> served_path_for(std::string_view uri);
// Registers the "zubi" scheme on `context`, secure and CORS-enabled, served from memory.
void register_pages(WebKitWebContext* context);

// --- bridge.cpp: page <-> program ---------------------------------------------------

struct Helper {
  int fd = -1;
  ipc::LineBuffer input;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t next_id = 1;
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  std::unordered_map<std::uint64_t, Pending> pending;  // calls the page waits on
  int exit_status = 0;
  bool quitting = false;
  bool focus_on_map = false;  // presented, but not yet focused
  bool shown = false;         // the program was told the window is on screen
};

// Checks that `arg` names an open stream socket; the fd on success, else a reason.
struct FdCheck {
  int fd = -1;
  std::string error;
};
FdCheck parse_ipc_fd(std::string_view arg);

// Injects the bridge scripts and registers the message handler on `manager`.
void install_bridge(Helper& h, WebKitUserContentManager* manager);
// Starts reading lines from the program; on EOF or a broken socket the helper quits.
void watch_socket(Helper& h);
// Ends the main loop with `status` (once).
void quit(Helper& h, int status);
// Tells the program, once, that the window is on screen: a failure after this is no
// longer a window that could not be opened.
void report_shown(Helper& h);
// Closes our end of the socket at once. The program takes that as the window's end and
// builds a new one on the next request, without waiting for our slower teardown.
void hang_up(Helper& h);

// --- window.cpp ---------------------------------------------------------------------

// Zubi's duck as the settings previews draw it, at a few sizes, for the window icon.
GList* duck_icons();
// Builds the window and its web view and starts loading `start_path` on our origin.
// `console_to_stdout` copies the page's console to standard output (test builds).
void build_window(Helper& h, const char* start_path, bool console_to_stdout);
void present_window(Helper& h);

}  // namespace zubi::settings
