// One Zubi per session and the desktop's requests to end, on the real backend in processes
// of their own: a second start hands over to the first (which opens its settings on a
// worker) and ends with 0, or ends with 1 when the first does not answer, and ends with 0
// beside a Zubi with other rights whose lock it may not open; a close request and the
// session's end quit, the latter writing the last save before it returns.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/backend.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

using namespace std::chrono_literals;

const std::string kNoAnswer = "erro ao iniciar o Zubi: um Zubi já está aberto nesta sessão, mas não respondeu";

struct SecondStartCase {
  const char* first;        // the first process's scenario
  const char* first_ready;  // what it writes once it holds the session
  DWORD second_status;
  bool second_runs;         // the second became the session's Zubi
  const char* second_says;  // a line the second writes, or ""
  const char* first_says;   // a line the first writes after the second start, or ""
};

TEST(Process, SecondStartInTheSameSession) {
  const SecondStartCase cases[] = {
      // A running Zubi takes the hand-over and opens its settings off the event loop.
      {"serve", "ready", 0, false, "", "open_settings on a worker"},
      // One that holds the session but never answers: the second gives up.
      {"hold-lock", "holding", 1, false, kNoAnswer.c_str(), ""},
      // One that ends while the second is waiting: the second becomes the Zubi.
      {"hold-lock-briefly", "holding", 0, true, "ready", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    auto first = Child::start(std::wstring(L"--child ") + win32::to_wide(c.first));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_for_output(c.first_ready)) << first->output();

    auto second = Child::start(L"--child serve");
    ASSERT_TRUE(second);
    if (c.second_runs) {
      EXPECT_TRUE(second->wait_for_output("ready")) << second->output();
      second->kill();
    } else {
      const auto status = second->wait_exit(10s);
      ASSERT_TRUE(status) << "the second start is still running: " << second->output();
      EXPECT_EQ(*status, c.second_status);
      EXPECT_FALSE(second->wrote("ready")) << "the second start ran a Zubi of its own";
    }
    if (*c.second_says) {
      EXPECT_TRUE(second->wrote(c.second_says)) << second->output();
    }
    if (*c.first_says) {
      EXPECT_TRUE(first->wait_for_output(c.first_says)) << first->output();
    }
    EXPECT_TRUE(second->wait_exit(5s)) << "the second start did not end";
  }
}

// A Zubi run as administrator made the session's lock with rights this start does not
// have: that is another Zubi, not none. This one says so and ends without a duck of its
// own (which would save into the same config.json).
TEST(Process, ALockMadeWithOtherRightsIsAnotherZubi) {
  auto second = Child::start(L"--child mutex-denied");
  ASSERT_TRUE(second);
  const auto status = second->wait_exit(10s);
  ASSERT_TRUE(status) << "the start is still running: " << second->output();
  EXPECT_EQ(*status, 0u) << second->output();
  EXPECT_FALSE(second->wrote("ready")) << "it ran a Zubi of its own: " << second->output();
  EXPECT_TRUE(second->wrote("[zubi] um Zubi já está aberto nesta sessão com outros direitos")) << second->output();
}

// A backend that has started, and its hidden window.
void start_serving(std::unique_ptr<Child>& zubi, HWND& window) {
  zubi = Child::start(L"--child serve");
  ASSERT_TRUE(zubi);
  ASSERT_TRUE(zubi->wait_for_output("ready")) << zubi->output();
  window = app_window_of(zubi->pid());
  ASSERT_NE(window, nullptr);
}

TEST(Process, ACloseRequestQuitsAsTheDesktopAsks) {
  std::unique_ptr<Child> zubi;
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_serving(zubi, w));
  EXPECT_FALSE(IsWindowVisible(w));

  ASSERT_TRUE(PostMessageW(w, WM_CLOSE, 0, 0));
  const auto status = zubi->wait_exit();
  ASSERT_TRUE(status) << zubi->output();
  EXPECT_EQ(*status, 0u);
  EXPECT_TRUE(zubi->wrote("request_quit\n") || zubi->wrote("request_quit\r\n")) << zubi->output();
  EXPECT_TRUE(zubi->wrote("on_exit")) << zubi->output();
}

// zubi --toggle-chase, --next-mood and --settings: the registered message reaches the
// running Zubi's hidden window, which answers that it took the request and runs the action
// off the event loop; a value that names no action is not taken.
TEST(Process, CommandLineActionsReachTheRunningZubi) {
  std::unique_ptr<Child> zubi;
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_serving(zubi, w));
  const UINT message = RegisterWindowMessageW(win32::kRemoteActionMessage);
  const struct {
    WPARAM which;
    const char* says;  // nullptr: not taken
  } cases[] = {
      {win32::kRemoteToggleChase, "remote_action 0 on a worker"},
      {win32::kRemoteNextMood, "remote_action 1 on a worker"},
      {win32::kRemoteOpenSettings, "remote_action 2 on a worker"},
      {77, nullptr},
  };
  for (const auto& c : cases) {
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(w, message, c.which, 0, SMTO_BLOCK, 5000, &answer));
    EXPECT_EQ(answer, c.says ? static_cast<DWORD_PTR>(win32::kOpenSettingsTaken) : 0u) << c.which;
    if (c.says) {
      EXPECT_TRUE(zubi->wait_for_output(c.says)) << zubi->output();
    }
  }
  zubi->kill();
  zubi->wait_exit();
}

// A second start and `zubi --settings` may bring the running Zubi's settings window to the
// front only by passing it their own right to: each passes it on to the running Zubi (Wine
// does not enforce the rule, so the call itself is what is seen) and the request arrives.
TEST(Process, ASecondStartAndSettingsFromTheCommandLinePassTheForegroundOn) {
  std::unique_ptr<Child> zubi;
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_serving(zubi, w));
  const std::string passed = "foreground passed to " + std::to_string(zubi->pid()) + "\n";
  const struct {
    const wchar_t* scenario;
    const char* running_says;
  } cases[] = {
      {L"serve", "open_settings on a worker"},         // a second start
      {L"ask-settings", "remote_action 2 on a worker"},  // zubi --settings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::to_utf8(c.scenario));
    auto asker = Child::start(std::wstring(L"--child ") + c.scenario);
    ASSERT_TRUE(asker);
    const auto status = asker->wait_exit(10s);
    ASSERT_TRUE(status) << asker->output();
    EXPECT_EQ(*status, 0u) << asker->output();
    EXPECT_TRUE(asker->wrote(passed) || asker->wrote(passed.substr(0, passed.size() - 1) + "\r\n"))
        << "the running Zubi (" << zubi->pid() << ") got no right to the foreground: " << asker->output();
    EXPECT_TRUE(zubi->wait_for_output(c.running_says)) << zubi->output();
  }
  zubi->kill();
  zubi->wait_exit();
}

TEST(Process, TheSessionsEndWritesTheLastSaveBeforeTheSystemMayEndTheProcess) {
  std::unique_ptr<Child> zubi;
  HWND w = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_serving(zubi, w));

  DWORD_PTR agreed = 0;
  ASSERT_TRUE(SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 5000, &agreed));
  EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE)) << "the program held up the session's end";
  DWORD_PTR ignored = 0;
  ASSERT_TRUE(SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 5000, &ignored));
  // The system may end the process from here on, as this test does: on_exit must have
  // run already (the quit it asked for comes a second later).
  zubi->kill();
  zubi->wait_exit();
  EXPECT_TRUE(zubi->wrote("request_quit")) << zubi->output();
  EXPECT_TRUE(zubi->wrote("on_exit")) << "on_exit had not run when WM_ENDSESSION returned: " << zubi->output();
}

}  // namespace
}  // namespace zubi::win32test
