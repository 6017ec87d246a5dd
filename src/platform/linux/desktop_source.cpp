#include "platform/linux/desktop_source.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/linux/x11/fullscreen_watch.h"
#include "platform/linux/kde/fake_input.h"
#include "platform/linux/kde/kwin_script.h"
#include "platform/linux/gnome/shell_source.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

enum class Source { x11, kwin_pending, kwin, gnome_pending, gnome };
// Written on the event loop, read by the threads that ask for the pointer.
std::atomic<Source> g_source{Source::x11};
bool g_reports_started = false;  // start_fullscreen_reports ran (event loop only)

constexpr const char* kX11Only =
    "o Zubi só vê o ponteiro quando ele passa sobre janelas X11 e o compositor não deixa outros "
    "programas moverem o ponteiro, então o pato persegue o mouse só em parte e não o agarra";

// One diagnostic line, written in a single call.
void say(const std::string& text) {
  const std::string line = "[zubi] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Why KWin's fake input is not bound on this Plasma session; empty when it is, or when
// it was never tried (event loop only).
std::string g_fake_input_why;

// Plasma's Wayland session: XDG_CURRENT_DESKTOP lists KDE among its names.
bool plasma_wayland_session() { return g_getenv("WAYLAND_DISPLAY") && session_desktop_is("KDE"); }

void on_kwin_live() {
  g_source = Source::kwin;
  // KWin 5.27 tells Wayland clients only the lock keys (its keystate protocol), no Ctrl.
  say("sessão Wayland do KDE Plasma: o Zubi segue o ponteiro e as janelas em tela cheia por um script "
      "do KWin; Ctrl + arrastar só funciona sobre janelas X11, porque o KWin não conta aos scripts o "
      "estado do Ctrl e dos botões, e " +
      std::string(fake_input::bound() ? "o pato pode agarrar o mouse pela entrada simulada do KWin"
                                      : "o pato não agarra o mouse: " +
                                            (g_fake_input_why.empty() ? std::string("o compositor não deixa")
                                                                      : g_fake_input_why)));
}

void on_kwin_lost(const std::string& why) {
  g_source = Source::x11;
  say("sessão Wayland do KDE Plasma sem o script do KWin (" + why + "): " + kX11Only +
      ", e só vê janelas X11 em tela cheia");
  if (g_reports_started) start_fullscreen_watch();
}

// GNOME's Wayland session: XDG_CURRENT_DESKTOP lists GNOME among its names ("ubuntu:GNOME").
bool gnome_wayland_session() { return wayland_session() && session_desktop_is("GNOME"); }

// The extension may stop and come back (the lock screen disables it): each change is one line.
void on_gnome_live(const std::string& shell_version, const std::string& extension_version) {
  g_source = Source::gnome;
  // The extension sees every window; what the X11 watch last told no longer holds.
  if (g_reports_started) {
    stop_fullscreen_watch();
    if (hooks().fullscreen_changed) hooks().fullscreen_changed(std::nullopt);
  }
  say("sessão Wayland do GNOME: o Zubi segue o ponteiro, o Ctrl + arrastar e as janelas em tela cheia pela "
      "extensão do Zubi no GNOME Shell " + shell_version + " (extensão " + extension_version +
      "), e o pato pode agarrar o mouse");
}

void on_gnome_lost(const std::string& why) {
  g_source = Source::x11;
  say("sessão Wayland do GNOME sem a extensão do Zubi (" + why + "): " + kX11Only +
      ", e só vê janelas X11 em tela cheia");
  if (g_reports_started) start_fullscreen_watch();
}

void start_gnome_shell_source() {
  const gnome_shell::Started started = gnome_shell::start({on_gnome_live, on_gnome_lost});
  if (started.state == gnome_shell::StartState::absent) {
    say("sessão Wayland do GNOME sem a extensão do Zubi (" + started.why + "): " + kX11Only +
        ", e só vê janelas X11 em tela cheia");
    return;
  }
  g_source = Source::gnome_pending;
}

}  // namespace

void note_session_limits() {
  if (wayland_session()) say(std::string("sessão Wayland: ") + kX11Only);
}

void start_desktop_sources() {
  if (!wayland_session()) return;
  if (gnome_wayland_session()) {
    start_gnome_shell_source();
    return;
  }
  const kwin::Started started = kwin::start({on_kwin_live, on_kwin_lost});
  switch (started.state) {
    case kwin::StartState::absent:
      note_session_limits();
      break;
    case kwin::StartState::refused:
      say("sessão Wayland do KDE Plasma, mas o KWin recusou o script do Zubi (" + started.why + "): " + kX11Only +
          ", e só vê janelas X11 em tela cheia");
      break;
    case kwin::StartState::loading:
      g_source = Source::kwin_pending;
      // Moves need the script too: its reports map them and tell that they worked.
      if (plasma_wayland_session()) {
        if (auto why = fake_input::start()) g_fake_input_why = *why;
      }
      break;
  }
}

void start_fullscreen_reports() {
  g_reports_started = true;
  // While KWin's script may still report, it alone tells: XWayland sees only X11 windows.
  if (g_source == Source::x11) start_fullscreen_watch();
}

void stop_desktop_sources() {
  stop_fullscreen_watch();
  gnome_shell::stop();
  fake_input::stop();
  kwin::stop();
}

}  // namespace zubi::lnx

namespace zubi::platform {

std::optional<PointerPos> pointer_position() {
  if (lnx::g_source == lnx::Source::gnome) {
    if (auto p = lnx::gnome_shell::pointer()) return p;
  }
  if (lnx::g_source == lnx::Source::kwin) {
    if (auto p = lnx::kwin::pointer()) return p;
  }
  return lnx::x11_pointer_position();
}

std::optional<PointerPos> pointer_position_watched(int max_age_ms) {
  // KWin's and GNOME Shell's reports arrive as the pointer moves: the last one is always current.
  if (lnx::g_source == lnx::Source::gnome) {
    if (auto p = lnx::gnome_shell::pointer()) return p;
  }
  if (lnx::g_source == lnx::Source::kwin) {
    if (auto p = lnx::kwin::pointer()) return p;
  }
  return lnx::x11_pointer_position_watched(max_age_ms);
}

InputState input_state() {
  // GNOME Shell's extension tells Ctrl and the button wherever the pointer is, XWayland only
  // over X11 windows.
  if (lnx::g_source == lnx::Source::gnome) {
    if (auto st = lnx::gnome_shell::input_state()) return *st;
  }
  return lnx::x11_input_state();
}

bool wait_for_input(int timeout_ms) {
  if (lnx::g_source == lnx::Source::gnome && lnx::gnome_shell::wait_for_input(timeout_ms)) return true;
  return lnx::x11_wait_for_input(timeout_ms);
}

std::optional<std::string> pointer_control_refusal() {
  // GNOME Shell's extension moves the pointer while it answers.
  if (lnx::g_source == lnx::Source::gnome) return std::nullopt;
  // On Plasma, KWin's fake input moves it while the script tells where it is.
  if (lnx::g_source == lnx::Source::kwin || lnx::g_source == lnx::Source::kwin_pending) {
    if (lnx::fake_input::bound()) return std::nullopt;
    if (!lnx::g_fake_input_why.empty()) {
      return "Numa sessão Wayland do KDE Plasma, " + lnx::g_fake_input_why +
             ", então o pato não pode arrastar o mouse.";
    }
  }
  return lnx::x11_pointer_control_refusal();
}

std::optional<std::string> move_pointer(int x, int y) {
  if (lnx::g_source == lnx::Source::gnome) return lnx::gnome_shell::move_pointer(x, y);
  if (lnx::g_source == lnx::Source::kwin && lnx::fake_input::bound()) {
    return lnx::fake_input::move_pointer(x, y, lnx::check_pointer_move);
  }
  return lnx::x11_move_pointer(x, y);
}

}  // namespace zubi::platform
