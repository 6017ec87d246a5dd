// The settings window on Windows: a fresh secret and loopback server per window, the page
// shown by Edge (or the default browser). The window is gone when its page's event stream
// has stayed closed for a moment; the destroy handler then runs once on the event loop.
#include "platform/win32/settings_window.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/settings_browser.h"
#include "platform/win32/settings_server.h"

namespace zubi::win32 {

namespace {

// The secret in the page's address: 128 bits.
constexpr std::size_t kSecretBytes = 16;

struct Current {
  std::mutex mu;
  std::shared_ptr<PageServer> server;  // the window that exists, if any
  std::function<void()> on_destroyed;  // its destroy handler, for a window built in its place
};

// Leaked on purpose: servers' threads may report until the process ends.
Current& current() {
  static auto* c = new Current;
  return *c;
}

std::shared_ptr<PageServer> live_server() {
  auto& c = current();
  std::lock_guard lk(c.mu);
  return c.server;
}

BOOL CALLBACK raise_if_settings(HWND hwnd, LPARAM found) {
  if (!IsWindowVisible(hwnd)) return TRUE;
  wchar_t title[128] = {};
  GetWindowTextW(hwnd, title, static_cast<int>(std::size(title)));
  // Edge's app window carries the page's title; a browser tab adds its own name after it.
  const std::wstring_view prefix = kSettingsTitle;
  if (std::wstring_view(title).substr(0, prefix.size()) != prefix) return TRUE;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  BringWindowToTop(hwnd);
  SetForegroundWindow(hwnd);
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

}  // namespace

bool settings_window_exists() {
  auto server = live_server();
  return server && page_phase(*server) != PageLink::Phase::gone;
}

void settings_window_present() {
  auto server = live_server();
  if (!server) return;
  if (page_phase(*server) == PageLink::Phase::closed) {
    // The user asked for the window while it was closing: it ends now, with its destroy
    // handler, and a new one takes its place.
    std::function<void()> handler;
    {
      auto& c = current();
      std::lock_guard lk(c.mu);
      handler = c.on_destroyed;
    }
    end_page_server(*server);
    if (auto err = platform::build_settings_window(handler)) {
      std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", err->c_str());
    }
    return;
  }
  bool found = false;
  EnumWindows(raise_if_settings, reinterpret_cast<LPARAM>(&found));
}

void settings_window_emit(std::string_view event, const std::string& payload_json) {
  if (auto server = live_server()) page_server_emit(*server, event, payload_json);
}

std::string settings_window_address() {
  auto server = live_server();
  return server && page_phase(*server) != PageLink::Phase::gone ? page_address(*server) : "";
}

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::string> build_settings_window(std::function<void()> on_destroyed) {
  auto& c = win32::current();
  // Held across the start so that two racing opens leave exactly one window.
  std::lock_guard lk(c.mu);
  if (c.server && win32::page_phase(*c.server) != win32::PageLink::Phase::gone) {
    return std::string("a janela \"settings\" já existe");
  }
  auto secret = win32::random_hex(win32::kSecretBytes);
  if (!secret) return "não consegui gerar o segredo da janela: " + win32::error_text(GetLastError());

  // The server reports the window gone from its own thread; by then a newer window may
  // have taken its place, which must stay.
  struct Self {
    std::weak_ptr<win32::PageServer> server;
    std::atomic<bool> built{false};  // a window that failed to show has no destroy handler
  };
  auto self = std::make_shared<Self>();
  win32::PageServerOptions options;
  options.secret = *secret;
  options.command = [](const std::string& name, const std::string& args) {
    const auto& command = win32::hooks().command;
    return command ? command(name, args) : CommandReply{false, "\"comando indisponível\""};
  };
  options.on_gone = [self, on_destroyed](bool page_came) {
    if (!self->built.load()) return;
    {
      auto& c = win32::current();
      std::lock_guard lk(c.mu);
      if (c.server && c.server == self->server.lock()) c.server.reset();
    }
    if (!page_came) std::fputs("[zubi] a página de configurações não chegou a abrir no navegador\n", stderr);
    if (on_destroyed) run_on_main(on_destroyed);
  };
  std::string error;
  auto server = win32::start_page_server(std::move(options), error);
  if (!server) return error;
  self->server = server;
  if (auto err = win32::show_in_browser(win32::page_address(*server))) {
    win32::end_page_server(*server);  // nobody will come
    return err;
  }
  self->built = true;
  c.server = server;
  c.on_destroyed = std::move(on_destroyed);
  return std::nullopt;
}

}  // namespace zubi::platform
