// config.json in the user's roaming folder, through the real store and the Windows file
// operations: under Wine that folder lies inside the prefix, where the tests look for it
// from the Linux side of the file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/store.h"

namespace zubi::win32test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The prefix's roaming folder as Linux sees it, through Wine's drive for the whole file
// system (Z:); empty when Wine did not say where.
fs::path roaming_seen_from_linux() {
  // Wine names the prefix's user folder after the Linux user.
  const char* prefix = std::getenv("WINEPREFIX");
  const char* user = std::getenv("USERNAME");
  if (!prefix || !user) return {};
  return fs::path(std::string("Z:") + prefix) / "drive_c" / "users" / user / "AppData" / "Roaming";
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    roaming_ = roaming_seen_from_linux();
    if (roaming_.empty()) FAIL() << "WINEPREFIX and USERNAME, which tell where the prefix is, are not set";
    folder_ = roaming_ / "app.zubi.desktop";
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  fs::path roaming_, folder_;
};

TEST_F(Store, TheConfigurationLivesInTheRoamingFolderOfThePrefix) {
  const auto path = config::config_path(config::current_path_env());
  ASSERT_TRUE(path);

  config::Config c = config::default_config();
  c.mood = config::Mood::Raiva;
  c.home = config::Home{321.5, 123.0};
  ASSERT_TRUE(config::save_config(c, path));

  // The first save made the folder, and the file is where Linux expects it.
  const std::string on_disk = slurp(folder_ / "config.json");
  EXPECT_NE(on_disk.find("\"raiva\""), std::string::npos) << on_disk;
  EXPECT_EQ(entries(folder_), std::vector<std::string>{"config.json"}) << "the temporary file stayed behind";
  EXPECT_EQ(config::load_config(path), c);

  // A second save replaces the whole file.
  c.mood = config::Mood::Feliz;
  ASSERT_TRUE(config::save_config(c, path));
  EXPECT_EQ(config::load_config(path), c);
  EXPECT_EQ(slurp(folder_ / "config.json").find("\"raiva\""), std::string::npos);
}

TEST_F(Store, ADamagedFileThereMovesToTheBackupAndDefaultsFollow) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "config.json", std::ios::binary) << "{\"mood\": \"raiva\", ";
  // An older backup is replaced, not kept beside it.
  std::ofstream(folder_ / "config.json.bak", std::ios::binary) << "old backup";

  const auto path = config::config_path(config::current_path_env());
  EXPECT_EQ(config::load_config(path), config::default_config());
  EXPECT_FALSE(fs::exists(folder_ / "config.json"));
  EXPECT_EQ(slurp(folder_ / "config.json.bak"), "{\"mood\": \"raiva\", ");
}

TEST_F(Store, ASaveThatCannotBeWrittenLeavesTheOldFileWhole) {
  const auto path = config::config_path(config::current_path_env());
  config::Config c = config::default_config();
  ASSERT_TRUE(config::save_config(c, path));
  const std::string before = slurp(folder_ / "config.json");

  // Another program holds the file without sharing it: the new content cannot take its
  // place, and the save's own temporary file goes.
  HANDLE held = CreateFileW((folder_ / "config.json").wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  c.mood = config::Mood::Triste;
  EXPECT_FALSE(config::save_config(c, path));
  CloseHandle(held);
  EXPECT_EQ(slurp(folder_ / "config.json"), before);
  EXPECT_EQ(entries(folder_), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace zubi::win32test
