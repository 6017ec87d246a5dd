// Global shortcuts on the real backend beside its event loop: a combination Zubi registered
// is taken system-wide until it gives it back; one that another process holds is refused
// with the system's own words, which the core quotes into the settings view's
// shortcutStatus while the other shortcut still registers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "shortcuts/registry.h"
#include "sim/channel.h"
#include "sim/duck.h"
#include "state/state.h"
#include "state/views.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

// Whether a thread of this test (not the event loop, not Zubi's window) may register the
// combination right now; gives it back at once.
bool free_for_others(UINT mods, UINT vk) {
  bool taken = false;
  std::thread([&] {
    taken = RegisterHotKey(nullptr, 0x7000, mods, vk) != 0;
    if (taken) UnregisterHotKey(nullptr, 0x7000);
  }).join();
  return taken;
}

platform::Hotkey key_of(const char* text) {
  auto key = platform::parse_accelerator(text);
  EXPECT_TRUE(key) << text;
  return key.value_or(platform::Hotkey{});
}

// Run only as the child of the test below: another Windows process that holds Ctrl+Shift+D.
TEST(HotkeyHolder, DISABLED_HoldsCtrlShiftDUntilEnded) {
  if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'D')) {
    std::printf("refused: %s\n", win32::error_text(GetLastError()).c_str());
    std::fflush(stdout);
    FAIL();
  }
  std::puts("holding");
  std::fflush(stdout);
  Sleep(INFINITE);
}

TEST(Hotkeys, ACombinationZubiRegisteredIsTakenUntilItGivesItBack) {
  const platform::Hotkey f7 = key_of("CommandOrControl+Alt+F7");
  const platform::Hotkey up = key_of("Super+Shift+ArrowUp");
  const UINT f7_mods = MOD_CONTROL | MOD_ALT, up_mods = MOD_WIN | MOD_SHIFT;

  ASSERT_EQ(platform::register_hotkey(f7), std::nullopt);
  EXPECT_FALSE(free_for_others(f7_mods, VK_F7));
  EXPECT_TRUE(free_for_others(MOD_CONTROL, VK_F7)) << "a combination with fewer modifiers is another one";
  // Asking again for one it holds is no refusal.
  EXPECT_EQ(platform::register_hotkey(f7), std::nullopt);

  platform::unregister_hotkey(f7);
  EXPECT_TRUE(free_for_others(f7_mods, VK_F7));

  ASSERT_EQ(platform::register_hotkey(f7), std::nullopt);
  ASSERT_EQ(platform::register_hotkey(up), std::nullopt);
  EXPECT_FALSE(free_for_others(up_mods, VK_UP));
  platform::unregister_all_hotkeys();
  EXPECT_TRUE(free_for_others(f7_mods, VK_F7));
  EXPECT_TRUE(free_for_others(up_mods, VK_UP));
}

TEST(Hotkeys, ACombinationAnotherProcessHoldsIsRefusedInTheSystemsWords) {
  auto holder = Child::start(
      L"--without-loop --gtest_also_run_disabled_tests --gtest_filter=HotkeyHolder.DISABLED_HoldsCtrlShiftDUntilEnded");
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->wait_for_output("holding")) << holder->output();

  const std::string system_text = win32::error_text(ERROR_HOTKEY_ALREADY_REGISTERED);
  const auto refused = platform::register_hotkey(key_of("CommandOrControl+Shift+D"));
  ASSERT_TRUE(refused) << "Ctrl+Shift+D registered although another process holds it";
  EXPECT_EQ(*refused, system_text);
  EXPECT_NE(system_text, "erro 1409") << "the system had no words for the refusal";

  // The core's start-up registration on this backend: the chase shortcut's problem in the
  // settings view, the mood shortcut in force.
  auto [tx, rx] = sim::Channel<sim::SimMessage>::make();
  state::install_app_state(config::default_config(), std::move(tx), std::nullopt);
  shortcuts::register_from_config();
  const auto view = nlohmann::json::parse(state::build_settings_view_json());
  EXPECT_EQ(view["shortcutStatus"]["toggleChase"],
            "Não consegui registrar Ctrl+Shift+D: " + system_text + ". Outro app pode estar usando.");
  EXPECT_TRUE(view["shortcutStatus"]["cycleMood"].is_null()) << view["shortcutStatus"];
  EXPECT_FALSE(free_for_others(MOD_CONTROL | MOD_SHIFT, 'M')) << "Ctrl+Shift+M is not registered";
  platform::unregister_all_hotkeys();
  EXPECT_TRUE(free_for_others(MOD_CONTROL | MOD_SHIFT, 'M'));
}

}  // namespace
}  // namespace zubi::win32test
