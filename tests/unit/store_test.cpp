#include "config/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/files.h"
#include "portable.h"
#ifdef _WIN32
#include "platform/win32/backend.h"
#include "platform/win32/file_retry.h"
#endif

namespace zubi::config {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Location

TEST(ConfigPath, Table) {
  struct Row {
    const char* name;
    PathEnv env;
    std::optional<std::string> path;
  };
  const Row rows[] = {
      {"xdg", {"/x/cfg", "/home/u", std::nullopt, false}, "/x/cfg/app.zubi.desktop/config.json"},
      {"xdg trailing slash", {"/x/cfg/", "/home/u", std::nullopt, false},
       "/x/cfg/app.zubi.desktop/config.json"},
      {"xdg empty", {"", "/home/u", std::nullopt, false},
       "/home/u/.config/app.zubi.desktop/config.json"},
      {"xdg relative", {"cfg", "/home/u", std::nullopt, false},
       "/home/u/.config/app.zubi.desktop/config.json"},
      {"no xdg", {std::nullopt, "/home/u", std::nullopt, false},
       "/home/u/.config/app.zubi.desktop/config.json"},
      {"nothing", {std::nullopt, std::nullopt, std::nullopt, false}, std::nullopt},
      {"empty home", {std::nullopt, "", "C:\\Users\\u\\AppData\\Roaming", false}, std::nullopt},
      {"relative xdg, no home", {"cfg", std::nullopt, std::nullopt, false}, std::nullopt},
      {"windows", {"/x/cfg", "/home/u", "C:\\Users\\u\\AppData\\Roaming", true},
       "C:\\Users\\u\\AppData\\Roaming\\app.zubi.desktop\\config.json"},
      {"windows no appdata", {"/x/cfg", "/home/u", std::nullopt, true}, std::nullopt},
      {"windows empty appdata", {"/x/cfg", "/home/u", "", true}, std::nullopt},
  };
  for (const Row& r : rows) {
#ifdef _WIN32
    // A Windows build joins POSIX folders with its own separator, and never uses them.
    if (!r.env.windows) continue;
#endif
    EXPECT_EQ(config_path(r.env), r.path) << r.name;
  }
}

TEST(ConfigPath, CurrentEnvironmentReadsTheVariables) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  portable::set_env("XDG_CONFIG_HOME", "/elsewhere/cfg");
  const PathEnv env = current_path_env();
  EXPECT_EQ(env.xdg_config_home, "/elsewhere/cfg");
#ifdef _WIN32
  // The roaming folder wins over any variable; the system names it in %APPDATA% too.
  EXPECT_TRUE(env.windows);
  ASSERT_NE(std::getenv("APPDATA"), nullptr);
  EXPECT_EQ(env.appdata, std::string(std::getenv("APPDATA")));
  EXPECT_EQ(config_path(env), std::string(std::getenv("APPDATA")) + "\\app.zubi.desktop\\config.json");
#else
  EXPECT_FALSE(env.windows);
  EXPECT_EQ(config_path(env), "/elsewhere/cfg/app.zubi.desktop/config.json");
#endif
  portable::unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(current_path_env().xdg_config_home, std::nullopt);
  if (saved) portable::set_env("XDG_CONFIG_HOME", *saved);
}

// ---------------------------------------------------------------------------------------
// Load and save in a scratch directory

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = portable::make_temp_dir("zubi-store");
    ASSERT_FALSE(root_.empty());
    dir_ = root_ / "app.zubi.desktop";
    file_ = portable::utf8(dir_ / "config.json");
#ifdef _WIN32
    // Tries on a held file follow each other at once.
    win32::set_file_retry_wait([](int) {});
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    win32::set_file_retry_wait({});
#endif
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(portable::utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path dir_;
  std::string file_;
};

TEST_F(ConfigStore, NoPathGivesDefaultsAndSkipsTheSave) {
  EXPECT_EQ(load_config(std::nullopt), default_config());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(default_config(), std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConfigStore, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_config(file_), default_config());
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(ConfigStore, FirstSaveCreatesTheDirectoryAndReadsBack) {
  Config c = default_config();
  c.mood = Mood::Triste;
  c.accessories = {"oculos", "cartola"};
  c.home = Home{512.0f, 300.0f};
  c.shortcuts.toggle_chase = "Alt+Ç";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(save_config(c, file_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read(file_), encode_config_indented(c));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
  EXPECT_EQ(load_config(file_), c);
}

TEST_F(ConfigStore, SaveReplacesTheWholeFile) {
  write(file_, std::string(4096, ' ') + "{}");  // longer than the new content
  EXPECT_TRUE(save_config(default_config(), file_));
  EXPECT_EQ(read(file_), encode_config_indented(default_config()));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
}

// A config.json.tmp left by an older version (a file, or anything in that name's way) is
// neither read nor written, and never stops a save.
TEST_F(ConfigStore, ALeftoverTemporaryFileIsLeftAlone) {
  const std::string stale = "stale temporary content that is longer than anything we write";
  for (const bool as_folder : {false, true}) {
    fs::remove_all(dir_);
    if (as_folder) {
      fs::create_directories(fs::path(file_ + ".tmp") / "inner");
    } else {
      write(file_ + ".tmp", stale);
    }
    write(file_, "{}");
    EXPECT_EQ(load_config(file_), default_config());
    Config c = default_config();
    c.mood = Mood::Sono;
    EXPECT_TRUE(save_config(c, file_)) << as_folder;
    EXPECT_EQ(load_config(file_), c) << as_folder;
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"config.json", "config.json.tmp"})) << as_folder;
    if (!as_folder) {
      EXPECT_EQ(read(file_ + ".tmp"), stale);
    }
  }
}

// What saves cut short by a crash left behind goes: temporary files written over a minute
// ago, and the fixed name older versions used. A younger one may be another Zubi's save
// in progress (one runs per display); other names and folders stay.
TEST_F(ConfigStore, StaleTemporaryFilesAreRemoved) {
  struct Entry {
    const char* name;
    int age_s;
    bool folder;
    bool stays;
  };
  const Entry entries[] = {
      {"config.json.tmp-0123456789abcdef", 3600, false, false},
      {"config.json.tmp-fedcba9876543210", 70, false, false},
      {"config.json.tmp", 86400, false, false},
      {"config.json.tmp-00000000000000aa", 5, false, true},
      {"config.json.tmp-0000000000000bbb", 3600, true, true},
      {"config.json", 86400, false, true},
      {"config.json.bak", 86400, false, true},
      {"config.json.tmpx", 86400, false, true},
      {"other.json.tmp-0123456789abcdef", 86400, false, true},
  };
  std::vector<std::string> staying;
  for (const Entry& e : entries) {
    const fs::path p = dir_ / e.name;
    if (e.folder) {
      fs::create_directories(p);
    } else {
      write(p, "{}");
    }
    // Wine cannot date a folder back; a young one stays all the more.
    std::error_code ec;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(e.age_s), ec);
    ASSERT_TRUE(!ec || e.folder) << e.name << ": " << ec.message();
    if (e.stays) staying.push_back(e.name);
  }
  std::sort(staying.begin(), staying.end());
  remove_stale_temporaries(file_);
  EXPECT_EQ(dir_entries(), staying);
  remove_stale_temporaries(std::nullopt);  // no folder known: nothing to do
}

// Two programs saving into one folder at once (as two Zubis of one user on two displays
// do): every save lands whole, and a reader only ever sees one save or the other.
TEST_F(ConfigStore, ConcurrentSavesNeverTearTheFile) {
  Config a = default_config();
  a.mood = Mood::Raiva;
  a.accessories = {"cartola", "oculos"};
  Config b = default_config();
  b.mood = Mood::Sono;
  const std::string text_a = encode_config_indented(a), text_b = encode_config_indented(b);
  ASSERT_TRUE(save_config(a, file_));

  constexpr int kSaves = 60;
#ifdef _WIN32
  // One save's replace can meet the other's: the program's real wait between tries, not
  // the fixture's instant one, is what lets the held file go.
  win32::set_file_retry_wait({});
#endif
  std::atomic<int> failed{0}, saving{2};
  auto saver = [&](const Config& c) {
    for (int i = 0; i < kSaves; ++i) {
      if (!save_config(c, file_)) ++failed;
    }
    --saving;
  };
  ::testing::internal::CaptureStderr();
  std::thread ta(saver, std::cref(a)), tb(saver, std::cref(b));
  int torn = 0;
  while (saving.load() > 0) {
#ifdef _WIN32
    // A file held open cannot be replaced under Wine (even shared for deletion), and a
    // reader that never lets go outlasts the retries: here the writers race each other
    // alone and the file is judged once they are done.
    std::this_thread::yield();
    continue;
#endif
    // The program's own read, which on Windows lets a save replace the file meanwhile.
    const std::string now = platform::read_file(file_).value_or("");
    if (now != text_a && now != text_b) ++torn;
  }
  if (const std::string last = platform::read_file(file_).value_or(""); last != text_a && last != text_b) ++torn;
  ta.join();
  tb.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigStore, PartialFileLoadsButStaysUntilTheNextSave) {
  const std::string text = R"({"mood":"raiva","firstRunDone":true})";
  write(file_, text);
  Config want = default_config();
  want.mood = Mood::Raiva;
  want.first_run_done = true;
  EXPECT_EQ(load_config(file_), want);
  EXPECT_EQ(read(file_), text);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});

  ASSERT_TRUE(save_config(want, file_));
  EXPECT_EQ(read(file_), encode_config_indented(want));
}

TEST_F(ConfigStore, OutOfCatalogueValuesAreNormalisedOnlyInMemory) {
  const std::string text = R"({"color":"dourado","accessories":["coroa","xyz","cartola"]})";
  write(file_, text);
  const Config c = load_config(file_);
  EXPECT_EQ(c.color, "amarelo");
  EXPECT_EQ(c.accessories, std::vector<std::string>{"cartola"});
  EXPECT_EQ(read(file_), text);
}

// Files that do not decode are moved aside, replacing an older backup.
TEST_F(ConfigStore, UndecodableFileMovesToBackup) {
  const std::string cases[] = {
      "",
      "não é json",
      "\xEF\xBB\xBF{}",
      R"({"mood":"feliz","mood":"sono"})",
      R"({"mood":"Sono"})",
      R"({"shortcuts":{"toggleChase":"Alt+A"}})",
      R"({} {})",
  };
  for (const std::string& text : cases) {
    write(file_, text);
    write(file_ + ".bak", "old backup");
    EXPECT_EQ(load_config(file_), default_config()) << text;
    EXPECT_FALSE(fs::exists(file_)) << text;
    EXPECT_EQ(read(file_ + ".bak"), text);
  }
}

TEST_F(ConfigStore, InvalidUtf8IsLeftWhereItIs) {
  const std::string cases[] = {
      "{\"color\":\"\xFF\"}",
      "{\"x\":\"\xC0\xAF\"}",          // overlong '/'
      "{\"x\":\"\xED\xA0\x80\"}",      // encoded surrogate
      "{\"x\":\"\xF4\x90\x80\x80\"}",  // above U+10FFFF
      "{}\xC3",                        // truncated sequence
  };
  for (const std::string& text : cases) {
    write(file_, text);
    EXPECT_EQ(load_config(file_), default_config());
    EXPECT_EQ(read(file_), text);
    EXPECT_FALSE(fs::exists(file_ + ".bak"));
  }
}

TEST_F(ConfigStore, UnreadableFileIsLeftWhereItIs) {
  fs::create_directories(fs::path(file_) / "inner");  // a directory named config.json
  EXPECT_EQ(load_config(file_), default_config());
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_FALSE(fs::exists(file_ + ".bak"));
}

// The system's own description of an error: errno's on POSIX, the error code's on Windows.
#ifdef _WIN32
#define SYSTEM_ERROR(posix, windows) win32::error_text(windows)
#else
#define SYSTEM_ERROR(posix, windows) std::string(std::strerror(posix))
#endif

// A failed save prints exactly one line and leaves the previous file alone. The failures
// are made with the file system's shape, not permissions, because tests may run as root.
TEST_F(ConfigStore, FailedSavesReportOneLine) {
  struct Row {
    const char* name;
    std::function<std::string(const fs::path& root)> arrange;  // returns the path to save to
    std::string expected_error;
  };
  const Row rows[] = {
      {"parent is a regular file",
       [](const fs::path& root) {
         write(root / "plain", "x");
         return (root / "plain" / "app.zubi.desktop" / "config.json").string();
       },
       SYSTEM_ERROR(ENOTDIR, ERROR_ALREADY_EXISTS)},
      {"target is a non-empty directory",
       [](const fs::path& root) {
         fs::create_directories(root / "e" / "config.json" / "inner");
         return (root / "e" / "config.json").string();
       },
       SYSTEM_ERROR(EISDIR, ERROR_ACCESS_DENIED)},
  };
  for (const Row& r : rows) {
    const std::string path = r.arrange(root_);
    const std::string before = fs::is_regular_file(path) ? read(path) : "";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_config(default_config(), path)) << r.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[zubi] não consegui salvar a config: " + r.expected_error + "\n")
        << r.name;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read(path), before) << r.name;
    }
  }
}

// A failed save removes its own temporary file; the old file stays as it was.
TEST_F(ConfigStore, FailedSaveRemovesItsTemporaryFile) {
  fs::create_directories(fs::path(file_) / "inner");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(default_config(), file_));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(fs::is_directory(fs::path(file_) / "inner"));
  // Once the obstacle is gone the next save starts over and succeeds.
  fs::remove_all(file_);
  EXPECT_TRUE(save_config(default_config(), file_));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
}

#ifdef _WIN32
// Another program (a virus scanner, a backup tool) holding the file or the temporary file
// without sharing it: the save tries again, and succeeds once the file is let go, or
// reports the system's text after the last try with the old file untouched.
TEST_F(ConfigStore, HeldFileIsTriedAgain) {
  struct Row {
    const char* name;
    const char* held;  // suffix of the held file's name
    int released_after;  // failed tries before it is let go; 0: never
  };
  const Row rows[] = {
      {"target, let go after one try", "", 1},
      {"target, let go before the last try", "", win32::kFileAttempts - 1},
      {"target, held throughout", "", 0},
      // Not in the way: each save writes a temporary file of its own.
      {"an older version's temporary file, held throughout", ".tmp", 0},
  };
  Config want = default_config();
  want.mood = Mood::Sono;
  for (const Row& r : rows) {
    write(file_, "previous");
    fs::remove(file_ + ".tmp");
    const std::string held = file_ + r.held;
    if (!fs::exists(held)) write(held, "");
    HANDLE h = CreateFileW(portable::u8path(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << r.name;
    std::vector<int> waits;
    win32::set_file_retry_wait([&](int failed) {
      waits.push_back(failed);
      if (failed == r.released_after) CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
    });
    ::testing::internal::CaptureStderr();
    const bool saved = save_config(want, file_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    const bool in_the_way = *r.held == '\0';
    if (!in_the_way || r.released_after > 0) {
      EXPECT_TRUE(saved) << r.name;
      EXPECT_EQ(err, "") << r.name;
      EXPECT_EQ(waits.size(), in_the_way ? static_cast<std::size_t>(r.released_after) : 0u) << r.name;
      EXPECT_EQ(read(file_), encode_config_indented(want)) << r.name;
    } else {
      // Windows says "access denied" or "sharing violation" depending on the call.
      EXPECT_FALSE(saved) << r.name;
      EXPECT_THAT(err, ::testing::AnyOf(
                           "[zubi] não consegui salvar a config: " + win32::error_text(ERROR_SHARING_VIOLATION) + "\n",
                           "[zubi] não consegui salvar a config: " + win32::error_text(ERROR_ACCESS_DENIED) + "\n"))
          << r.name;
      EXPECT_EQ(waits.size(), static_cast<std::size_t>(win32::kFileAttempts - 1)) << r.name;
      EXPECT_EQ(read(file_), "previous") << r.name;
    }
    // A temporary file the other program kept is its own; ours never stays behind.
    const std::vector<std::string> left =
        in_the_way ? std::vector<std::string>{"config.json"}
                   : std::vector<std::string>{"config.json", "config.json.tmp"};
    EXPECT_EQ(dir_entries(), left) << r.name;
  }
}
#endif

// A user name with accents (C:\Users\João on Windows) must not break saving or loading.
TEST_F(ConfigStore, AccentedFolderSavesAndLoads) {
  const fs::path dir = root_ / u8"Usuários" / u8"João" / "app.zubi.desktop";
  const std::string file = portable::utf8(dir / "config.json");
  Config c = default_config();
  c.mood = Mood::Triste;
  c.first_run_done = true;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(save_config(c, file));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read(dir / "config.json"), encode_config_indented(c));
  EXPECT_EQ(load_config(file), c);

  write(dir / "config.json", "não é json");
  EXPECT_EQ(load_config(file), default_config());
  EXPECT_EQ(read(dir / "config.json.bak"), "não é json");
}

}  // namespace
}  // namespace zubi::config
