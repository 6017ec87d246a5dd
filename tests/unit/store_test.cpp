#include "config/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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
  for (const Row& r : rows) EXPECT_EQ(config_path(r.env), r.path) << r.name;
}

TEST(ConfigPath, CurrentEnvironmentReadsTheVariables) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/cfg", 1);
  const PathEnv env = current_path_env();
  EXPECT_EQ(env.xdg_config_home, "/elsewhere/cfg");
  EXPECT_FALSE(env.windows);
  EXPECT_EQ(config_path(env), "/elsewhere/cfg/app.zubi.desktop/config.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(current_path_env().xdg_config_home, std::nullopt);
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
}

// ---------------------------------------------------------------------------------------
// Load and save in a scratch directory

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zubi-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "app.zubi.desktop";
    file_ = (dir_ / "config.json").string();
  }
  void TearDown() override {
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
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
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
  write(file_ + ".tmp", "stale temporary content that is longer than anything we write");
  EXPECT_TRUE(save_config(default_config(), file_));
  EXPECT_EQ(read(file_), encode_config_indented(default_config()));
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

// A failed save prints exactly one line and leaves the previous file alone. The failures
// are made with the file system's shape, not permissions, because tests may run as root.
TEST_F(ConfigStore, FailedSavesReportOneLine) {
  struct Row {
    const char* name;
    std::function<std::string(const fs::path& root)> arrange;  // returns the path to save to
    int expected_errno;
  };
  const Row rows[] = {
      {"parent is a regular file",
       [](const fs::path& root) {
         write(root / "plain", "x");
         return (root / "plain" / "app.zubi.desktop" / "config.json").string();
       },
       ENOTDIR},
      {"temporary name is a directory",
       [](const fs::path& root) {
         fs::create_directories(root / "d" / "config.json.tmp");
         write(root / "d" / "config.json", "previous");
         return (root / "d" / "config.json").string();
       },
       EISDIR},
      {"target is a non-empty directory",
       [](const fs::path& root) {
         fs::create_directories(root / "e" / "config.json" / "inner");
         return (root / "e" / "config.json").string();
       },
       EISDIR},
  };
  for (const Row& r : rows) {
    const std::string path = r.arrange(root_);
    const std::string before = fs::is_regular_file(path) ? read(path) : "";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_config(default_config(), path)) << r.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("[zubi] não consegui salvar a config: ") +
                  std::strerror(r.expected_errno) + "\n")
        << r.name;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read(path), before) << r.name;
    }
  }
}

TEST_F(ConfigStore, FailedRenameLeavesTheTemporaryFile) {
  fs::create_directories(fs::path(file_) / "inner");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(default_config(), file_));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(file_ + ".tmp"), encode_config_indented(default_config()));
  // Once the obstacle is gone the next save starts over and succeeds.
  fs::remove_all(file_);
  EXPECT_TRUE(save_config(default_config(), file_));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace zubi::config
