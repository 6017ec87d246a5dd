#include "platform/linux/desktop_source.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/linux/x11/fullscreen_watch.h"
#include "platform/linux/kde/kwin_script.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

enum class Source { x11, kwin_pending, kwin };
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

void on_kwin_live() {
  g_source = Source::kwin;
  say("sessão Wayland do KDE Plasma: o Zubi segue o ponteiro e as janelas em tela cheia por um script "
      "do KWin; Ctrl + arrastar só funciona sobre janelas X11, porque o KWin não conta aos scripts o "
      "estado do Ctrl e dos botões, e o compositor não deixa o pato agarrar o mouse");
}

void on_kwin_lost(const std::string& why) {
  g_source = Source::x11;
  say("sessão Wayland do KDE Plasma sem o script do KWin (" + why + "): " + kX11Only +
      ", e só vê janelas X11 em tela cheia");
  if (g_reports_started) start_fullscreen_watch();
}

}  // namespace

void note_session_limits() {
  if (wayland_session()) say(std::string("sessão Wayland: ") + kX11Only);
}

void start_desktop_sources() {
  if (!wayland_session()) return;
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
  kwin::stop();
}

}  // namespace zubi::lnx

namespace zubi::platform {

std::optional<PointerPos> pointer_position() {
  if (lnx::g_source == lnx::Source::kwin) {
    if (auto p = lnx::kwin::pointer()) return p;
  }
  return lnx::x11_pointer_position();
}

std::optional<PointerPos> pointer_position_watched(int max_age_ms) {
  // KWin's reports arrive as the pointer moves: the last one is always current.
  if (lnx::g_source == lnx::Source::kwin) {
    if (auto p = lnx::kwin::pointer()) return p;
  }
  return lnx::x11_pointer_position_watched(max_age_ms);
}

}  // namespace zubi::platform
