// The start at login against the registry of the Wine prefix: the Run value follows the
// switch, what it reads follows the Run value and Explorer's StartupApproved record, and
// turning it on clears a record that keeps it off. The values the tests touch are put
// back as they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

struct Raw {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

std::optional<Raw> read_raw(const wchar_t* key) {
  Raw r;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, win32::kRunValueName, RRF_RT_ANY | RRF_NOEXPAND, &r.type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  r.bytes.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, key, win32::kRunValueName, RRF_RT_ANY | RRF_NOEXPAND, &r.type, r.bytes.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  r.bytes.resize(size);
  return r;
}

void write_raw(const wchar_t* key, const std::optional<Raw>& value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, win32::kRunValueName);
    return;
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, win32::kRunValueName, value->type, value->bytes.data(),
                            static_cast<DWORD>(value->bytes.size())),
            ERROR_SUCCESS);
}

Raw text_value(const std::wstring& text, DWORD type = REG_SZ) {
  Raw r{type, {}};
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  r.bytes.assign(p, p + (text.size() + 1) * sizeof(wchar_t));
  return r;
}

std::optional<std::wstring> run_text() {
  auto r = read_raw(win32::kRunKey);
  if (!r || r->type != REG_SZ) return std::nullopt;
  std::wstring text(reinterpret_cast<const wchar_t*>(r->bytes.data()), r->bytes.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

class Autostart : public testing::Test {
 protected:
  void SetUp() override {
    run_ = read_raw(win32::kRunKey);
    approved_ = read_raw(win32::kStartupApprovedKey);
    write_raw(win32::kRunKey, std::nullopt);
    write_raw(win32::kStartupApprovedKey, std::nullopt);
  }
  void TearDown() override {
    write_raw(win32::kRunKey, run_);
    write_raw(win32::kStartupApprovedKey, approved_);
  }

 private:
  std::optional<Raw> run_, approved_;
};

TEST_F(Autostart, TheRunValueFollowsTheSwitch) {
  EXPECT_FALSE(platform::autostart_enabled());

  EXPECT_EQ(platform::set_autostart(true), std::nullopt);
  EXPECT_EQ(run_text(), L"\"" + own_path() + L"\"") << "the installer's form: the quoted path of the program";
  EXPECT_TRUE(platform::autostart_enabled());

  EXPECT_EQ(platform::set_autostart(false), std::nullopt);
  EXPECT_EQ(read_raw(win32::kRunKey), std::nullopt);
  EXPECT_FALSE(platform::autostart_enabled());
  // Already off: nothing to delete is no failure.
  EXPECT_EQ(platform::set_autostart(false), std::nullopt);
}

TEST_F(Autostart, ExplorersRecordTurnsTheEntryOffWhileItsFirstByteIsOdd) {
  struct Case {
    std::vector<BYTE> record;
    bool on;
  };
  const Case cases[] = {
      {{0x03, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x2f, 0x4c, 0x9a, 0x11, 0x6e, 0xd9, 0x01}, false},  // Task Manager's Disable
      {{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},                                       // enabled again
      {{}, true},                                                                            // says nothing
  };
  ASSERT_EQ(platform::set_autostart(true), std::nullopt);
  for (const Case& c : cases) {
    write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, c.record});
    EXPECT_EQ(platform::autostart_enabled(), c.on) << "record starting " << (c.record.empty() ? -1 : c.record[0]);
  }
}

TEST_F(Autostart, TurningOnClearsTheRecordThatKeepsItOff) {
  write_raw(win32::kRunKey, text_value(L"\"" + own_path() + L"\""));
  write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  ASSERT_FALSE(platform::autostart_enabled());

  EXPECT_EQ(platform::set_autostart(true), std::nullopt);
  EXPECT_TRUE(platform::autostart_enabled());
  EXPECT_EQ(read_raw(win32::kStartupApprovedKey), std::nullopt);
}

TEST_F(Autostart, ARunValueReadsOnOnlyWhenItStartsAProgramThatExists) {
  const std::wstring self = own_path();
  const std::wstring dir = self.substr(0, self.find_last_of(L'\\'));
  const std::wstring name = self.substr(dir.size() + 1);
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZUBI_TEST_DIR", dir.c_str()));
  DWORD number = 1;
  struct Case {
    const char* what;
    Raw value;
    bool on;
  };
  const Case cases[] = {
      {"quoted, with an argument", text_value(L"\"" + self + L"\" --quiet"), true},
      {"unquoted", text_value(self), true},
      {"a folder of the variable", text_value(L"\"%ZUBI_TEST_DIR%\\" + name + L"\"", REG_EXPAND_SZ), true},
      {"a program that is gone", text_value(L"\"" + dir + L"\\no-such-zubi.exe\""), false},
      {"a folder", text_value(L"\"" + dir + L"\""), false},
      {"empty", text_value(L""), false},
      {"not text", Raw{REG_DWORD, {reinterpret_cast<BYTE*>(&number), reinterpret_cast<BYTE*>(&number) + 4}}, false},
  };
  for (const Case& c : cases) {
    write_raw(win32::kRunKey, c.value);
    EXPECT_EQ(platform::autostart_enabled(), c.on) << c.what;
  }
}

// The program hears every change of the start at login, whoever makes it: the Run value
// written or removed, Explorer's record written, and its key taken away and made again
// (a key that does not exist is waited for above it).
TEST_F(Autostart, EveryChangeOfTheRunValueOrExplorersRecordIsReported) {
  win32::watch_autostart();  // listening already beside the event loop; waits if not yet
  auto& reports = autostart_reports();
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"the Run value written", [] { write_raw(win32::kRunKey, text_value(L"\"C:\\zubi.exe\"")); }},
      {"the Run value removed", [] { write_raw(win32::kRunKey, std::nullopt); }},
      {"the record written", [] { write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, {0x03, 0, 0, 0}}); }},
      {"the record's key removed", [] { RegDeleteTreeW(HKEY_CURRENT_USER, win32::kStartupApprovedKey); }},
      {"the record written anew", [] { write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, {0x02, 0, 0, 0}}); }},
      {"the record changed", [] { write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, {0x03, 0, 0, 0}}); }},
  };
  // Reports of what came before (this fixture's own set-up included) have all arrived.
  auto settled = [&] {
    for (int n = -1; n != reports.load();) {
      n = reports.load();
      Sleep(200);
    }
  };
  for (const Step& step : steps) {
    settled();
    const int before = reports.load();
    step.change();
    EXPECT_TRUE(eventually([&] { return reports.load() > before; })) << step.what;
  }
}

// With Explorer's StartupApproved key missing, the watch waits for it on Explorer's key,
// under which Explorer keeps making keys and values of its own: those wake nothing, and a
// change of the Run value is heard once.
TEST_F(Autostart, KeysExplorerMakesForItselfWakeNothing) {
  const std::wstring explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
  const std::wstring churn = explorer + L"\\ZubiTestChurn";
  win32::watch_autostart();
  auto& reports = autostart_reports();
  auto settled = [&] {
    for (int n = -1; n != reports.load();) {
      n = reports.load();
      Sleep(300);
    }
  };
  RegDeleteTreeW(HKEY_CURRENT_USER, (explorer + L"\\StartupApproved").c_str());
  HKEY key = nullptr;
  ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, win32::kStartupApprovedKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const std::wstring& made : {churn, std::wstring(win32::kRunKey)}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, made.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  settled();
  const int before = reports.load();
  // What Explorer does all day: keys and values of its own, under its key and deeper.
  for (DWORD i = 0; i < 5; ++i) {
    const std::wstring own = explorer + L"\\ZubiTestOwn" + std::to_wstring(i);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, own.c_str());
    const std::wstring session = churn + L"\\Sessao" + std::to_wstring(i);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (session + L"\\Dados").c_str(), L"Visto", REG_DWORD, &i, sizeof i),
              ERROR_SUCCESS);
    RegDeleteTreeW(HKEY_CURRENT_USER, session.c_str());
    RegSetKeyValueW(HKEY_CURRENT_USER, explorer.c_str(), L"ZubiTestValue", REG_DWORD, &i, sizeof i);
  }
  write_raw(win32::kRunKey, text_value(L"\"C:\\zubi.exe\""));
  EXPECT_TRUE(eventually([&] { return reports.load() > before; })) << "the Run value written was not heard";
  settled();
  EXPECT_EQ(reports.load(), before + 1) << "Explorer's own keys were reported as changes of the start at login";
  RegDeleteTreeW(HKEY_CURRENT_USER, churn.c_str());
  RegDeleteKeyValueW(HKEY_CURRENT_USER, explorer.c_str(), L"ZubiTestValue");
}

// A watch that cannot open the keys again after one came or went says so once, keeps
// trying, and hears changes again once it can; it ends with the event loop, before
// on_exit. In a process of its own, whose key openings the test can make fail.
TEST(Process, TheAutostartWatchOutlivesKeysItCannotOpenAndEndsWithTheLoop) {
  const std::optional<Raw> run_before = read_raw(win32::kRunKey);
  const std::optional<Raw> approved_before = read_raw(win32::kStartupApprovedKey);
  HANDLE refuse = CreateEventW(nullptr, TRUE, FALSE, kRefuseRegistryEvent);
  ASSERT_NE(refuse, nullptr);
  write_raw(win32::kStartupApprovedKey, Raw{REG_BINARY, {0x02, 0, 0, 0}});
  auto zubi = Child::start(L"--child autostart-watch");
  ASSERT_TRUE(zubi);
  ASSERT_TRUE(zubi->wait_for_output("ready")) << zubi->output();

  auto count = [&](const std::string& what) {
    const std::string out = zubi->output();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = out.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  // The record's key goes while no key can be opened: the watch is blind for a while.
  SetEvent(refuse);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, win32::kStartupApprovedKey), ERROR_SUCCESS);
  ASSERT_TRUE(eventually([&] { return count("open refused") >= 20; })) << zubi->output();
  const std::size_t rounds = count("open refused");
  ASSERT_TRUE(eventually([&] { return count("open refused") > rounds; })) << "it stopped trying: " << zubi->output();
  // Nothing is reported while it cannot hear; once it can, what it missed is.
  const std::size_t heard = count("autostart changed");
  ResetEvent(refuse);
  // It opens the keys again and hears the next change.
  ASSERT_TRUE(eventually([&] { return count("autostart changed") > heard; })) << zubi->output();
  write_raw(win32::kRunKey, text_value(L"\"C:\\zubi.exe\""));
  const std::size_t after_reopen = count("autostart changed");
  EXPECT_TRUE(eventually([&] { return count("autostart changed") > after_reopen; }))
      << "the Run value written was not heard: " << zubi->output();
  EXPECT_EQ(count("[zubi] não consegui acompanhar no registro o início com o Windows"), 1u) << zubi->output();

  HWND w = app_window_of(zubi->pid());
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(zubi->wait_exit(std::chrono::seconds(10))) << zubi->output();
  EXPECT_TRUE(zubi->wrote("on_exit: watch ended")) << zubi->output();
  CloseHandle(refuse);
  write_raw(win32::kRunKey, run_before);
  write_raw(win32::kStartupApprovedKey, approved_before);
}

TEST(RunCommand, TheProgramOfACommandLine) {
  struct Case {
    const wchar_t* command;
    const wchar_t* program;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Zubi\\zubi.exe\" --x", L"C:\\Program Files\\Zubi\\zubi.exe"},
      {L"  \"C:\\z.exe\"", L"C:\\z.exe"},
      {L"C:\\Program Files\\Zubi\\zubi.exe --x", L"C:\\Program Files\\Zubi\\zubi.exe"},
      {L"C:\\Zubi.EXE", L"C:\\Zubi.EXE"},
      {L"C:\\a.exed\\zubi.exe", L"C:\\a.exed\\zubi.exe"},
      {L"C:\\tools\\zubi --x", L"C:\\tools\\zubi"},
      {L"\"C:\\unclosed.exe", L""},
      {L"   ", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::run_command_program(c.command), c.program) << "case " << (&c - cases);
}

}  // namespace
}  // namespace zubi::win32test
