// The notification-area icon on the real backend beside its event loop: the menu a click
// opens shows the item model with its marks and texts (changed even while it is open), a
// choice reports its item's id on the event loop, Escape reports nothing and the menu
// opens again after; the icon follows the taskbar's colour setting when the system says it
// changed, is added again when Explorer announces a new taskbar, and takes the new picture
// when the announcement comes while the shell still holds it (a DPI change). In a process
// of its own: a shell that refuses the icon at first (at login) keeps the program running
// until it takes the icon.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/tray_icon.h"
#include "tray/tray.h"
#include "tray_tools.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

using platform::MenuItem;
using Kind = platform::MenuItem::Kind;

struct Clicks {
  std::mutex mu;
  std::vector<std::string> ids;
  bool off_loop = false;
};
Clicks& clicks() {
  static auto* c = new Clicks;
  return *c;
}
std::vector<std::string> clicked() {
  std::lock_guard lk(clicks().mu);
  return clicks().ids;
}

MenuItem item(Kind kind, std::string id, std::string text) {
  MenuItem m;
  m.kind = kind;
  m.id = std::move(id);
  m.text = std::move(text);
  return m;
}

// The program's menu, as the core builds it.
platform::TrayIcon test_icon() {
  MenuItem moods = item(Kind::Submenu, "", "Humor");
  for (auto [id, text] : {std::pair{"feliz", "Feliz"}, {"raiva", "Com raiva"}, {"triste", "Triste"},
                          {"sozinho", "Sozinho"}, {"sono", "Com sono"}}) {
    moods.children.push_back(item(Kind::Check, std::string("mood:") + id, text));
  }
  platform::TrayIcon icon;
  icon.id = "main";
  icon.png = tray::icon_png();
  icon.template_image = true;
  icon.tooltip = "Zubi";
  icon.menu_on_left_click = true;
  icon.menu = {item(Kind::Check, "chase", "Perseguir o cursor  (Ctrl+Shift+D)"),
               item(Kind::Check, "roam", "Passear pela tela toda"),
               std::move(moods),
               item(Kind::Check, "drag", "Arrastar o mouse"),
               item(Kind::Plain, "release", "Soltar o mouse agora"),
               item(Kind::Separator, "", ""),
               item(Kind::Plain, "settings", "Configurações…"),
               item(Kind::Plain, "quit", "Sair & fim")};
  icon.on_menu_click = [](const std::string& id) {
    std::lock_guard lk(clicks().mu);
    clicks().ids.push_back(id);
    clicks().off_loop = clicks().off_loop || !win32::on_loop_thread();
  };
  return icon;
}

// The icon of this process, made once on the event loop; it lives until the process ends.
bool ensure_tray() {
  static const std::optional<std::string> err = [] {
    std::optional<std::string> e;
    platform::run_on_main_wait([&] { e = platform::create_tray(test_icon()); });
    return e;
  }();
  EXPECT_EQ(err, std::nullopt);
  return !err && win32::tray_window() != nullptr;
}

// A click on the icon as the shell reports it, in the form of either version.
void click_icon() {
  HWND w = win32::tray_window();
  PostMessageW(w, win32::kTrayCallbackMessage, MAKEWPARAM(200, 200), MAKELPARAM(NIN_SELECT, win32::kTrayIconId));
  PostMessageW(w, win32::kTrayCallbackMessage, 0, WM_LBUTTONUP);
}

HWND open_menu_window() {
  HWND w = FindWindowW(L"#32768", nullptr);
  return w && IsWindowVisible(w) ? w : nullptr;
}

// A menu as lines: "✓ " before a checked item, "> " before a submenu whose items follow
// indented, "---" for a separator.
void describe(HMENU menu, const std::string& indent, std::vector<std::string>& out) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
    mii.dwTypeData = text;
    mii.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii)) {
      out.push_back(indent + "?");
      continue;
    }
    if (mii.fType & MFT_SEPARATOR) {
      out.push_back(indent + "---");
      continue;
    }
    std::string line = indent + (mii.fState & MFS_CHECKED ? "✓ " : "") + (mii.hSubMenu ? "> " : "") + win32::to_utf8(text);
    out.push_back(line);
    if (mii.hSubMenu) describe(mii.hSubMenu, indent + "  ", out);
  }
}

std::vector<std::string> describe(HMENU menu) {
  std::vector<std::string> out;
  describe(menu, "", out);
  return out;
}

void press(std::initializer_list<WORD> keys) {
  for (WORD vk : keys) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
  }
}

TEST(TrayShell, TheIconIsAddedOnceAndASecondTrayIsRefused) {
  ASSERT_TRUE(ensure_tray());
  HWND w = win32::tray_window();
  EXPECT_EQ(GetAncestor(w, GA_PARENT), GetDesktopWindow()) << "broadcasts reach top-level windows only";
  EXPECT_FALSE(IsWindowVisible(w));
  std::optional<std::string> second;
  platform::run_on_main_wait([&] { second = platform::create_tray(test_icon()); });
  EXPECT_NE(second, std::nullopt);
}

TEST(TrayShell, TheMenuShowsTheModelAndReportsTheChosenItem) {
  ASSERT_TRUE(ensure_tray());
  platform::run_on_main_wait([] {
    platform::tray_set_checked("roam", true);
    platform::tray_set_checked("mood:triste", true);
    platform::tray_set_checked("mood:feliz", false);
    platform::tray_set_text("chase", "Perseguir o cursor  ⚠ (Ctrl+Shift+D indisponível)");
    platform::tray_set_checked("release", true);  // a plain item has no mark
    platform::tray_set_checked("no-such-item", true);
  });
  click_icon();
  ASSERT_TRUE(eventually([] { return open_menu_window() != nullptr; })) << "no menu after a click";
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(open_menu_window(), MN_GETHMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  const std::vector<std::string> want = {
      "Perseguir o cursor  ⚠ (Ctrl+Shift+D indisponível)",
      "✓ Passear pela tela toda",
      "> Humor",
      "  Feliz",
      "  Com raiva",
      "  ✓ Triste",
      "  Sozinho",
      "  Com sono",
      "Arrastar o mouse",
      "Soltar o mouse agora",
      "---",
      "Configurações…",
      "Sair && fim",  // shown as "Sair & fim"; a single "&" would underline the "f"
  };
  EXPECT_EQ(describe(menu), want);

  // Changes while the menu is open reach it too.
  platform::run_on_main([] {
    platform::tray_set_checked("roam", false);
    platform::tray_set_text("chase", "Perseguir o cursor  (Ctrl+Shift+D)");
  });
  EXPECT_TRUE(eventually([&] {
    const auto now = describe(menu);
    return now[0] == "Perseguir o cursor  (Ctrl+Shift+D)" && now[1] == "Passear pela tela toda";
  })) << describe(menu)[0] << " / " << describe(menu)[1];

  // Down to "Humor", into it, down to "Com raiva", choose.
  press({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
  ASSERT_TRUE(eventually([] { return !clicked().empty(); })) << "choosing an item reported nothing";
  EXPECT_EQ(clicked(), std::vector<std::string>{"mood:raiva"});
  EXPECT_FALSE(clicks().off_loop) << "a click was reported off the event loop";
  EXPECT_TRUE(eventually([] { return open_menu_window() == nullptr; }));

  // Escape closes it with no report, and the menu opens again after.
  click_icon();
  ASSERT_TRUE(eventually([] { return open_menu_window() != nullptr; })) << "no menu after a second click";
  press({VK_ESCAPE});
  ASSERT_TRUE(eventually([] { return open_menu_window() == nullptr; }));
  click_icon();
  ASSERT_TRUE(eventually([] { return open_menu_window() != nullptr; })) << "no menu after Escape";
  press({VK_ESCAPE});
  ASSERT_TRUE(eventually([] { return open_menu_window() == nullptr; }));
  EXPECT_EQ(clicked(), std::vector<std::string>{"mood:raiva"});
}

// What the icon shows now: its size and whether every opaque pixel has the colour `rgb`.
bool icon_is(int size, std::uint32_t rgb) {
  IconPixels px;
  platform::run_on_main_wait([&] { px = read_icon(win32::tray_current_icon()); });
  if (px.width != size || px.height != size) return false;
  bool any = false;
  for (std::uint32_t c : px.color) {
    if ((c >> 24) == 0) continue;
    any = true;
    if ((c & 0xFFFFFF) != rgb) return false;
  }
  return any;
}

void announce_theme_change() {
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                      SMTO_ABORTIFHUNG, 5000, nullptr);
}

TEST(TrayShell, TheIconFollowsTheTaskbarsColour) {
  ASSERT_TRUE(ensure_tray());
  ThemeSetting theme;
  theme.set(1);
  announce_theme_change();
  EXPECT_TRUE(eventually([] { return icon_is(16, 0x000000); })) << "not black on a light taskbar";
  theme.set(std::nullopt);
  announce_theme_change();
  EXPECT_TRUE(eventually([] { return icon_is(16, 0xFFFFFF); })) << "not white on a dark taskbar";
}

// What the tray handed the shell, each call passed on to the real one.
struct ShellCall {
  DWORD message;
  BOOL ok;
  HICON icon;
};
std::vector<ShellCall>& shell_calls() {  // event-loop thread
  static auto* calls = new std::vector<ShellCall>;
  return *calls;
}
BOOL WINAPI recording_shell_notify(DWORD message, PNOTIFYICONDATAW data) {
  const BOOL ok = Shell_NotifyIconW(message, data);
  shell_calls().push_back({message, ok, data->hIcon});
  return ok;
}

// Explorer also announces "TaskbarCreated" when the primary monitor's DPI changes while it
// keeps its icons: a second add is refused there, and the icon it holds takes the picture
// drawn anew (here for a taskbar colour changed without notice), in version 4.
TEST(TrayShell, ANewTaskbarAnnouncedWhileTheShellHoldsTheIconKeepsOneIconWithTheNewPicture) {
  ASSERT_TRUE(ensure_tray());
  ThemeSetting theme;
  theme.set(std::nullopt);
  announce_theme_change();
  ASSERT_TRUE(eventually([] { return icon_is(16, 0xFFFFFF); }));
  theme.set(1);  // light, but nobody says so
  platform::run_on_main_wait([] {
    shell_calls().clear();
    win32::g_shell_notify = recording_shell_notify;
  });
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  std::vector<ShellCall> calls;
  HICON shown = nullptr;
  platform::run_on_main_wait([&] {
    win32::g_shell_notify = Shell_NotifyIconW;
    calls = shell_calls();
    shown = win32::tray_current_icon();
  });
  std::string seen;
  for (const ShellCall& c : calls) seen += std::to_string(c.message) + (c.ok ? "+ " : "- ");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().message, static_cast<DWORD>(NIM_ADD)) << seen;
  for (const ShellCall& c : calls) {
    EXPECT_FALSE(c.message == NIM_ADD && c.ok) << "a second icon was added: " << seen;
  }
  bool modified = false, versioned = false;
  for (const ShellCall& c : calls) {
    if (c.message == NIM_MODIFY && c.ok && c.icon == shown) modified = true;
    if (modified && c.message == NIM_SETVERSION && c.ok) versioned = true;
  }
  EXPECT_TRUE(modified) << "the icon the shell holds did not get the new picture: " << seen;
  EXPECT_TRUE(versioned) << "no version 4 after the change: " << seen;
  EXPECT_TRUE(icon_is(16, 0x000000)) << "the new picture is not black on the light taskbar";
}

TEST(TrayShell, TheIconIsAddedAgainWhenExplorerAnnouncesANewTaskbar) {
  ASSERT_TRUE(ensure_tray());
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = win32::tray_window();
  nid.uID = win32::kTrayIconId;
  nid.uFlags = NIF_TIP;
  lstrcpynW(nid.szTip, L"Zubi", ARRAYSIZE(nid.szTip));
  // As when Explorer ends: the icon is gone, so it can no longer be changed.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  EXPECT_TRUE(eventually([&] { return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE; })) << "the icon was not added again";
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// At login Explorer's notification area refuses icons for a while after its taskbar
// exists: the program starts and goes on (its duck window stays), says once that it waits,
// and the icon appears when the shell takes it, offered again on a timer.
TEST(Process, ATrayTheShellRefusesAtFirstKeepsTheProgramAndAppearsOnceTaken) {
  auto zubi = Child::start(L"--child tray-late");
  ASSERT_TRUE(zubi);
  ASSERT_TRUE(zubi->wait_for_output("ready")) << zubi->output();
  EXPECT_NE(app_window_of(zubi->pid(), L"ZubiDuck"), nullptr) << "no duck window";
  ASSERT_TRUE(zubi->wait_for_output("icon added", std::chrono::seconds(15))) << zubi->output();
  EXPECT_FALSE(zubi->exit_status()) << "the program ended: " << zubi->output();
  EXPECT_NE(app_window_of(zubi->pid(), L"ZubiDuck"), nullptr) << "the duck window is gone";
  const std::string out = zubi->output();
  EXPECT_EQ(count_of(out, "add refused"), 2u) << out;
  EXPECT_EQ(count_of(out, "[zubi] a área de notificação ainda não aceitou o ícone"), 1u) << out;
  EXPECT_EQ(count_of(out, "icon added"), 1u) << out;
}

// Past the fast retries the icon is still offered, slowly, for as long as it is missing;
// Explorer announcing a new taskbar brings the fast retries back. The pace is shortened in
// the child (see main.cpp): fast every 100 ms, slow every 1 s, or every minute where only
// the announcement can bring the icon in time.
TEST(Process, ATrayRefusedPastItsFastRetriesIsStillOfferedAndAppears) {
  const struct {
    const char* scenario;
    bool announce;  // a new taskbar is announced once the fast retries are over
  } cases[] = {
      {"tray-refused-past-fast-retries", false},
      {"tray-refused-until-new-taskbar", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto zubi = Child::start(std::wstring(L"--child ") + win32::to_wide(c.scenario));
    ASSERT_TRUE(zubi);
    ASSERT_TRUE(zubi->wait_for_output("ready")) << zubi->output();
    if (c.announce) {
      ASSERT_TRUE(zubi->wait_for_output("add refused late")) << zubi->output();
      HWND tray = app_window_of(zubi->pid(), L"app.zubi.desktop.tray");
      ASSERT_NE(tray, nullptr);
      SendMessageTimeoutW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
      ASSERT_TRUE(zubi->wait_for_output("new taskbar heard")) << zubi->output();
      EXPECT_TRUE(zubi->wait_for_output("icon added", std::chrono::seconds(5)))
          << "no fast retries after the new taskbar: " << zubi->output();
    } else {
      EXPECT_TRUE(zubi->wait_for_output("icon added", std::chrono::seconds(15))) << zubi->output();
      // 2.5 s of refusals: a few fast ones, then about one a second (not every 100 ms).
      EXPECT_LE(count_of(zubi->output(), "add refused"), 10u) << zubi->output();
    }
    EXPECT_FALSE(zubi->exit_status()) << "the program ended: " << zubi->output();
    EXPECT_EQ(count_of(zubi->output(), "[zubi] a área de notificação ainda não aceitou o ícone"), 1u)
        << zubi->output();
    EXPECT_EQ(count_of(zubi->output(), "icon added"), 1u) << zubi->output();
    zubi->kill();
    zubi->wait_exit();
  }
}

}  // namespace
}  // namespace zubi::win32test
