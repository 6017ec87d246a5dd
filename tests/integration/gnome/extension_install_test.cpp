// Zubi's GNOME Shell extension against GNOME's real org.gnome.shell schema (GSettings'
// keyfile backend) and a stand-in for GNOME Shell on a private session bus
// (fake_gnome_shell.py): turning it on copies the build the running shell needs and lists
// it, turning it off unlists it and keeps the files, an outdated copy is replaced at start
// only when the user had turned it on, and the watch hears what changes. Run through
// run_extension_test.sh, which makes the folders and the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gnome/extension_install.h"

namespace zubi::lnx::gnome {
namespace {

namespace fs = std::filesystem;
using platform::GnomeExtensionState;

const char* kUuid = kExtensionUuid;

// An unset variable reads as an empty string. That spares std::string a null pointer and lets both
// SetUp methods refuse to run with one empty() check.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// text comparison and not as an exception.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An existing file is truncated. The temporary stream closes at the end of its statement, so the
// text is in the file before the caller goes on.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

GDBusConnection* bus() {
  static GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return b;
}

// Blocks for up to five seconds. A D-Bus error or a reply of another type than reply_type marks
// the test as failed and returns null, so callers check for null before they read or unref. A
// reply that is returned belongs to the caller. Null args means a call without arguments.
GVariant* call_fake(const char* method, GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus(), "org.gnome.Shell", "/org/gnome/Shell", "app.zubi.test.FakeShell",
                                                method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, &error);
  EXPECT_NE(reply, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  return reply;
}

struct Shell {
  const char* version = "46.0";
  bool knows = false;  // the shell has loaded the extension
  // A double because it travels as the "d" of configure()'s "(sbdb)". In the state table below, 1
  // goes with an extension that is on, 3 with one that failed to load and 4 with one that is out
  // of date.
  double state = 2;
  bool enable_answers = true;
};

// g_variant_new is variadic, so the compiler does not match the fields to "(sbdb)". Changing a
// field's type or order means changing the string as well.
void configure(const Shell& s) {
  if (GVariant* r = call_fake("Configure", g_variant_new("(sbdb)", s.version, s.knows, s.state, s.enable_answers), "()")) {
    g_variant_unref(r);
  }
}

std::vector<std::string> shell_calls() {
  std::vector<std::string> out;
  GVariant* r = call_fake("Calls", nullptr, "(as)");
  if (!r) return out;
  GVariantIter* it = nullptr;
  g_variant_get(r, "(as)", &it);
  // "&s" lends a pointer into the reply without copying, so each string has to be copied into
  // `out` before the reply is released.
  const gchar* s = nullptr;
  while (g_variant_iter_next(it, "&s", &s)) out.emplace_back(s);
  g_variant_iter_free(it);
  g_variant_unref(r);
  return out;
}

// GLib aborts the whole program if the org.gnome.shell schema is not installed, so there is no
// null to handle here.
GSettings* shell_settings() {
  static GSettings* s = g_settings_new("org.gnome.shell");
  return s;
}

// Keeps the stored order, which the tests rely on to see that other extensions' entries stay where
// they were.
std::vector<std::string> list(const char* key) {
  std::vector<std::string> out;
  gchar** items = g_settings_get_strv(shell_settings(), key);
  for (gchar** i = items; i && *i; ++i) out.emplace_back(*i);
  g_strfreev(items);
  return out;
}

void set_list(const char* key, const std::vector<std::string>& items) {
  // Holds pointers into `items`, not copies, and needs the closing null because GSettings takes no
  // length.
  std::vector<const gchar*> strv;
  for (const std::string& s : items) strv.push_back(s.c_str());
  strv.push_back(nullptr);
  g_settings_set_strv(shell_settings(), key, strv.data());
  // GSettings may carry out writes later. Waiting here puts the new list in place before the code
  // under test reads it.
  g_settings_sync();
}

bool listed() {
  for (const std::string& s : list("enabled-extensions")) {
    if (s == kUuid) return true;
  }
  return false;
}

// Runs the default main context until `done` holds or two seconds pass.
template <typename Fn>
bool spin_until(Fn done) {
  // The condition is tested before the clock, so one that already holds returns true without
  // running the loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Takes what is ready without blocking. A blocking iteration could sleep past the deadline
    // when no event comes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Extension : public ::testing::Test {
 protected:
  // Every test, and every row of TurnOn, starts from empty folders, default settings, two fresh
  // builds and a default shell. The data and system folders under root_ must be the ones GLib's
  // environment names, as the first test checks.
  void SetUp() override {
    root_ = env("ZUBI_TEST_ROOT");
    // Has to stop before the deletions below: with an empty root_ they would hit "data", "system"
    // and "builds" in the working folder.
    ASSERT_FALSE(root_.empty()) << "run through run_extension_test.sh";
    for (const char* dir : {"data", "system", "builds"}) {
      // remove_all deletes a symbolic link itself and not its target, so the link left by TurnOn's
      // "link" row is cleared without touching the folder it points to.
      fs::remove_all(root_ / dir);
      fs::create_directories(root_ / dir);
    }
    // The settings outlive a single test, so what the previous one listed has to be reset to the
    // schema's defaults.
    for (const char* key : {"enabled-extensions", "disabled-extensions", "disable-user-extensions"}) {
      g_settings_reset(shell_settings(), key);
    }
    g_settings_sync();
    // Zubi's two builds, told apart by their contents.
    for (const char* build : {"legacy", "esm"}) {
      // The uuid is spelled out here while the folders use kUuid, so a changed constant does not
      // reach this text.
      write_text(build_dir(build) / "metadata.json", std::string(R"({"uuid":"zubi@app.zubi.desktop","build":")") + build + "\"}");
      write_text(build_dir(build) / "extension.js", std::string("// the ") + build + " build\n");
    }
    // An empty executable path finds no builds, so the test's own folder is filled in afterwards.
    places_ = extension_places("");
    places_.builds = (root_ / "builds").string();
    configure(Shell{});
  }

  fs::path build_dir(const std::string& build) { return root_ / "builds" / build / kUuid; }
  // Where turn_on puts its copy. A test that plants files here plays a user who already has the
  // extension.
  fs::path user_copy() { return root_ / "data" / "gnome-shell" / "extensions" / kUuid; }
  fs::path system_copy() { return root_ / "system" / "gnome-shell" / "extensions" / kUuid; }
  // Copies the contents of the build into `to`, not a folder nested inside it, and overwrites
  // files of the same name.
  void copy_build(const std::string& build, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(build_dir(build), to, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
  // Reads the settings, the copies and the shell anew at each call. `pending` says that a copy was
  // made during this run, which calls for a new login.
  GnomeExtensionState state(bool pending = false) { return info_of(read_extension(bus(), places_), pending).state; }

  fs::path root_;
  ExtensionPlaces places_;
};

// The environment's folders are GLib's; the builds are found from the executable's folder.
TEST_F(Extension, PlacesComeFromXdgAndFromTheExecutablesFolder) {
  const ExtensionPlaces env_places = extension_places("");
  EXPECT_EQ(env_places.data_home, (root_ / "data").string());
  EXPECT_EQ(user_folder(env_places), (root_ / "data" / "gnome-shell" / "extensions").string());
  ASSERT_EQ(env_places.system_folders.size(), 1u);
  EXPECT_EQ(env_places.system_folders[0], (root_ / "system" / "gnome-shell" / "extensions").string());
  EXPECT_EQ(env_places.builds, "");

  struct Case {
    const char* layout;  // the folder made under the tree, or nothing
    const char* exe;
    const char* builds;  // expected, relative to the tree's bin/ folder; empty when none
  };
  const Case cases[] = {
      {"gnome-shell-extension", "bin/zubi", "../gnome-shell-extension"},
      {"share/zubi/gnome-shell-extension", "bin/zubi", "../share/zubi/gnome-shell-extension"},
      {nullptr, "bin/zubi", ""},
  };
  for (const Case& c : cases) {
    // Lies under builds, which SetUp empties. It is also removed before each case, or the third
    // one, which expects nothing, would still find the folder of an earlier case.
    const fs::path tree = root_ / "builds" / "tree";
    fs::remove_all(tree);
    fs::create_directories(tree / "bin");
    if (c.layout) fs::create_directories(tree / c.layout);
    const ExtensionPlaces p = extension_places((tree / c.exe).string());
    // Joining "" leaves a trailing slash, so the first case expects
    // ".../tree/bin/../gnome-shell-extension". The paths are compared as text, with the ".." left
    // in.
    EXPECT_EQ(p.builds, *c.builds ? (tree / "bin" / "").string() + c.builds : std::string()) << c.exe;
  }
  // A relative path (never the working folder) finds nothing.
  fs::create_directories(fs::current_path() / "gnome-shell-extension");
  EXPECT_EQ(extension_places("bin/zubi").builds, "");
  fs::remove(fs::current_path() / "gnome-shell-extension");
}

// 43 and 44 get the legacy build, 45 and later the esm one, and older shells none. "45.beta"
// counts as 45.
TEST_F(Extension, TheShellsMajorPicksTheBuild) {
  const std::pair<const char*, const char*> cases[] = {
      {"43.9", "legacy"}, {"44", "legacy"},  {"45.beta", "esm"}, {"46.2", "esm"},
      {"48.1", "esm"},    {"49.0", "esm"},   {"42.9", ""},       {"3.38.4", ""},
  };
  for (const auto& [version, build] : cases) {
    const auto major = shell_major(version);
    ASSERT_TRUE(major) << version;
    EXPECT_EQ(build_for_shell(*major).value_or(""), build) << version;
  }
  // These have no readable major at all, unlike "42.9", which reads as 42 and merely has no build.
  // turn_on words the two refusals differently.
  for (const char* bad : {"", "abc", "46x", ".46"}) EXPECT_FALSE(shell_major(bad)) << bad;
}

// One row of TurnOn. A non-empty `error` also means that both lists must stay as they were and
// that turned_on must read false.
struct OnCase {
  const char* name;
  Shell shell;
  const char* before;    // "none", "user:<build>", "system:<build>", "link"
  const char* copied;    // the user's copy afterwards: a build, "untouched" or "none"
  const char* error;     // part of the refusal, or empty
  bool enable_asked;     // EnableExtension reached the shell
  GnomeExtensionState after;
};

class TurnOn : public Extension, public ::testing::WithParamInterface<OnCase> {};

TEST_P(TurnOn, CopiesTheShellsBuildListsItAndEnablesItWhereTheShellKnowsIt) {
  const OnCase& c = GetParam();
  configure(c.shell);
  // Starts as if the user had turned Zubi off. The other extension stands in both lists to show
  // that turn_on moves Zubi's entry alone: enabled ends as other, Zubi and disabled as other.
  set_list("disabled-extensions", {kUuid, "other@example.org"});
  set_list("enabled-extensions", {"other@example.org"});
  const std::string before = c.before;
  fs::path outside = root_ / "outside";
  // 5 and 7 are the lengths of "user:" and "system:", so "user:legacy" leaves "legacy".
  if (before.starts_with("user:")) copy_build(before.substr(5), user_copy());
  if (before.starts_with("system:")) copy_build(before.substr(7), system_copy());
  if (before == "link") {
    // SetUp does not empty this folder, so it is cleared here; otherwise leftovers would look like
    // files written through the link.
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(root_ / "data" / "gnome-shell");
    fs::create_directory_symlink(outside, root_ / "data" / "gnome-shell" / "extensions");
  }
  // Taken before turn_on so that a rewrite with the same contents still shows. The empty time is a
  // filler for rows without a copy, which do not compare it.
  const auto stamp = fs::exists(user_copy() / "extension.js") ? fs::last_write_time(user_copy() / "extension.js")
                                                               : fs::file_time_type{};

  const TurnedOn r = turn_on(bus(), places_);

  if (*c.error) {
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_NE(r.error->find(c.error), std::string::npos) << c.name << ": " << *r.error;
    EXPECT_FALSE(listed()) << c.name;
    EXPECT_EQ(list("disabled-extensions"), (std::vector<std::string>{kUuid, "other@example.org"})) << c.name;
  } else {
    // The message is built only when the check fails, so the empty error is not dereferenced on
    // success.
    EXPECT_FALSE(r.error) << c.name << ": " << *r.error;
    EXPECT_EQ(list("enabled-extensions"), (std::vector<std::string>{"other@example.org", kUuid})) << c.name;
    EXPECT_EQ(list("disabled-extensions"), std::vector<std::string>{"other@example.org"}) << c.name;
  }
  const std::string copied = c.copied;
  // Covers the refusals and also the "system" row, where the copy for every user serves and the
  // user gets none.
  if (copied == "none") {
    EXPECT_FALSE(fs::exists(user_copy())) << c.name;
  } else if (copied == "untouched") {
    EXPECT_FALSE(r.copied) << c.name;
    EXPECT_EQ(fs::last_write_time(user_copy() / "extension.js"), stamp) << c.name;
  } else {
    EXPECT_TRUE(r.copied) << c.name;
    EXPECT_EQ(read_text(user_copy() / "extension.js"), "// the " + copied + " build\n") << c.name;
    EXPECT_EQ(read_text(user_copy() / "metadata.json"), read_text(build_dir(copied) / "metadata.json")) << c.name;
  }
  if (before == "link") {
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
  }
  const std::vector<std::string> asked = shell_calls();
  // True only for exactly one call. A false result could still hide some other call, so rows that
  // expect none also check that the list is empty.
  EXPECT_EQ(asked == std::vector<std::string>{std::string("EnableExtension ") + kUuid}, c.enable_asked) << c.name;
  if (!c.enable_asked) {
    EXPECT_TRUE(asked.empty()) << c.name;
  }

  // Passing r.copied makes a fresh copy read as needs_login even in a shell that knows the
  // extension, as in the "outdated copy" row. "The same copy" copies nothing and can read as on.
  const platform::GnomeExtensionInfo info = info_of(read_extension(bus(), places_), r.copied);
  EXPECT_TRUE(info.offered);
  EXPECT_EQ(info.state, c.after) << c.name;
  EXPECT_EQ(info.turned_on, !*c.error) << c.name;
}

using S = GnomeExtensionState;
// Rows such as {"46.0"} leave `knows` false, so EnableExtension is not asked for and a login is
// needed. Where the shell answers no, the extension is still listed and the state is needs_login
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TurnOn,
    ::testing::Values(
        OnCase{"new copy for 46", {"46.0"}, "none", "esm", "", false, S::needs_login},
        OnCase{"new copy for 44", {"44.7"}, "none", "legacy", "", false, S::needs_login},
        OnCase{"a shell newer than any listed", {"49.1"}, "none", "esm", "", false, S::needs_login},
        OnCase{"a shell too old", {"42.9"}, "none", "none", "GNOME 43 ou mais novo", false, S::not_installed},
        OnCase{"a shell whose version reads wrong", {"quarenta"}, "none", "none", "não entendi", false, S::not_installed},
        OnCase{"an outdated copy is replaced", {"45.1", true, 2, true}, "user:legacy", "esm", "", false, S::needs_login},
        OnCase{"the same copy, enabled at once", {"46.0", true, 2, true}, "user:esm", "untouched", "", true, S::on},
        OnCase{"the same copy, the shell says no", {"46.0", true, 2, false}, "user:esm", "untouched", "", true,
               S::needs_login},
        OnCase{"a copy for every user", {"46.0", true, 2, true}, "system:esm", "none", "", true, S::on},
        OnCase{"a link where a folder is made", {"46.0"}, "link", "none", "link simbólico", false, S::not_installed}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "new copy for 46" becomes
      // new_copy_for_46. Names must still differ after the replacement.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(Extension, WithoutZubisBuildsNothingIsListed) {
  // The default shell is 46.0, which has a build, so the missing folder is the one reason left to
  // refuse.
  places_.builds.clear();
  const TurnedOn r = turn_on(bus(), places_);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("não encontrei a extensão do Zubi"), std::string::npos) << *r.error;
  EXPECT_FALSE(listed());
}

TEST_F(Extension, OffUnlistsAndDisablesItAndKeepsTheFiles) {
  configure({"46.0", true, 1, true});
  copy_build("esm", user_copy());
  set_list("enabled-extensions", {"a@example.org", kUuid, "b@example.org"});
  // Makes sure the extension really reads as on first, or the off state checked below would prove
  // nothing.
  ASSERT_EQ(state(), S::on);

  EXPECT_FALSE(turn_off(bus()));

  // The neighbours on both sides keep their places, which shows that one entry was taken out and
  // the list was not rebuilt.
  EXPECT_EQ(list("enabled-extensions"), (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(shell_calls(), std::vector<std::string>{std::string("DisableExtension ") + kUuid});
  EXPECT_EQ(read_text(user_copy() / "extension.js"), "// the esm build\n");
  const platform::GnomeExtensionInfo info = info_of(read_extension(bus(), places_), false);
  EXPECT_EQ(info.state, S::off);
  EXPECT_FALSE(info.turned_on);
}

// What the page is told for each combination of GNOME's settings, the copies and the shell.
TEST_F(Extension, TheStateComesFromTheSettingsTheCopiesAndTheShell) {
  struct Case {
    const char* name;
    bool user_extensions_off;
    bool listed;
    const char* copy;  // "user", "system", "none"
    Shell shell;
    bool pending_login;
    S state;
    const char* problem;  // part of it, or empty for none
  };
  // Neighbouring rows differ in few fields to show what wins. "On" and "copied this run" differ
  // only in pending_login, which turns on into needs_login. Switched-off user extensions win even
  // when nothing is installed, but not over a system copy.
  const Case cases[] = {
      {"nothing yet", false, false, "none", {}, false, S::not_installed, ""},
      {"installed, off", false, false, "user", {"46.0", true, 2}, false, S::off, ""},
      {"on", false, true, "user", {"46.0", true, 1}, false, S::on, ""},
      {"copied this run", false, true, "user", {"46.0", true, 1}, true, S::needs_login, ""},
      {"unknown to the shell", false, true, "user", {"46.0", false}, false, S::needs_login, ""},
      {"user extensions off", true, true, "user", {"46.0", true, 2}, false, S::user_extensions_off, ""},
      {"user extensions off, nothing yet", true, false, "none", {}, false, S::user_extensions_off, ""},
      {"user extensions off spare a system copy", true, true, "system", {"46.0", true, 1}, false, S::on, ""},
      {"the shell's error", false, true, "user", {"46.0", true, 3}, false, S::error, "não conseguiu carregar"},
      {"out of date", false, true, "user", {"49.0", true, 4}, false, S::error, "não foi feita para o GNOME 49"},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so each case clears the copies of the one before.
    fs::remove_all(root_ / "data");
    fs::remove_all(root_ / "system");
    if (std::string(c.copy) == "user") copy_build("esm", user_copy());
    if (std::string(c.copy) == "system") copy_build("esm", system_copy());
    // Not synced here; set_list on the next line waits for this write as well.
    g_settings_set_boolean(shell_settings(), "disable-user-extensions", c.user_extensions_off);
    set_list("enabled-extensions", c.listed ? std::vector<std::string>{kUuid} : std::vector<std::string>{});
    configure(c.shell);
    const platform::GnomeExtensionInfo info = info_of(read_extension(bus(), places_), c.pending_login);
    EXPECT_EQ(info.state, c.state) << c.name;
    // Being listed is not enough to count as turned on: a copy must exist too.
    EXPECT_EQ(info.turned_on, c.listed && std::string(c.copy) != "none") << c.name;
    if (*c.problem) {
      // Stops the test when there is no problem text, since the next line dereferences it.
      ASSERT_TRUE(info.problem) << c.name;
      EXPECT_NE(info.problem->find(c.problem), std::string::npos) << c.name << ": " << *info.problem;
    } else {
      EXPECT_FALSE(info.problem) << c.name << ": " << *info.problem;
    }
  }
}

// A Zubi update that changes the extension: the user's copy is brought up to this Zubi's
// build at start only when the user had turned it on.
TEST_F(Extension, AnOutdatedCopyIsReplacedAtStartOnlyWhenTurnedOn) {
  struct Case {
    bool turned_on;
    const char* copy;  // the user's copy before: "old", "esm", "none"
    bool replaced;
  };
  // Of the four rows only an old copy that is turned on is replaced. A copy equal to the build is
  // left alone, and a missing one is not created although the extension is listed.
  const Case cases[] = {
      {true, "old", true}, {false, "old", false}, {true, "esm", false}, {true, "none", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "data");
    const std::string copy = c.copy;
    if (copy != "none") copy_build("esm", user_copy());
    // Changes extension.js alone and keeps the build's metadata.json, so one differing file must
    // be enough to count as outdated.
    if (copy == "old") write_text(user_copy() / "extension.js", "// an older Zubi's build\n");
    set_list("enabled-extensions", c.turned_on ? std::vector<std::string>{kUuid} : std::vector<std::string>{});
    configure({"46.0", true, 1});
    const std::string label = std::string(c.turned_on ? "on, " : "off, ") + copy;

    const Update u = update_outdated_copy(bus(), places_);

    EXPECT_FALSE(u.error) << label << ": " << *u.error;
    EXPECT_EQ(u.replaced, c.replaced) << label;
    if (copy == "none") {
      EXPECT_FALSE(fs::exists(user_copy())) << label;
    } else {
      EXPECT_EQ(read_text(user_copy() / "extension.js"),
                copy == "old" && !c.replaced ? "// an older Zubi's build\n" : "// the esm build\n")
          << label;
    }
    // The update may touch files but must leave the user's choice in the settings as it was.
    EXPECT_EQ(listed(), c.turned_on) << label;
  }
}

TEST_F(Extension, TheWatchHearsTheSettingsAndTheShell) {
  // The watch outlives the test; its count must too.
  auto count = std::make_shared<int>(0);
  int& changes = *count;
  // The callback holds its own share of the counter, so it stays valid when later changes arrive
  // after this test has returned.
  watch_extension(bus(), [count] { ++*count; });
  set_list("enabled-extensions", {kUuid});
  // Notifications come through the main context, so the loop has to run for the counter to move.
  // One write may count more than once, hence >= 1.
  EXPECT_TRUE(spin_until([&] { return changes >= 1; })) << "enabled-extensions";
  const int after_settings = changes;
  g_settings_set_boolean(shell_settings(), "disable-user-extensions", true);
  g_settings_sync();
  EXPECT_TRUE(spin_until([&] { return changes > after_settings; })) << "disable-user-extensions";

  const int before_other = changes;
  // The foreign signal goes first, so it has had its chance to be counted by the time Zubi's own
  // arrives.
  if (GVariant* r = call_fake("Emit", g_variant_new("(s)", "other@example.org"), "()")) g_variant_unref(r);
  if (GVariant* r = call_fake("Emit", g_variant_new("(s)", kUuid), "()")) g_variant_unref(r);
  EXPECT_TRUE(spin_until([&] { return changes > before_other; })) << "ExtensionStateChanged";
  // The condition is never true, so this runs the loop for the full two seconds. Its false result
  // is expected and ignored.
  spin_until([] { return false; });  // what else would arrive
  EXPECT_EQ(changes, before_other + 1) << "another extension's state counted";
}

// The stand-in for GNOME Shell, on the private bus for the whole run.
class FakeShellProcess : public ::testing::Environment {
 public:
  // Runs once before the first test. The child inherits the environment and with it the address of
  // the private bus.
  void SetUp() override {
    const std::string script = env("ZUBI_FAKE_SHELL");
    ASSERT_FALSE(script.empty()) << "run through run_extension_test.sh";
    // GLib wants a null-terminated array of non-const strings. The pointers refer to `script`,
    // which lives until the spawn has returned.
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(script.c_str()), nullptr};
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_, &error))
        << (error ? error->message : "");
    // The spawn returns before the script has claimed its bus name, and a configure() sent too
    // early would fail.
    ASSERT_TRUE(spin_until_owner()) << "the stand-in for GNOME Shell did not take org.gnome.Shell";
  }
  void TearDown() override {
    // pid_ is still 0 if nothing was started, and kill(0, ...) would signal the test's own process
    // group.
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

 private:
  // Asks the bus itself who owns the name, up to 500 times with 20 ms between, so about ten
  // seconds plus the time of the calls. A failed call counts as not owned yet.
  static bool spin_until_owner() {
    for (int i = 0; i < 500; ++i) {
      GVariant* r = g_dbus_connection_call_sync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      // Must be a gboolean, which is as wide as an int: g_variant_get writes that many bytes for
      // "b", more than a bool holds.
      gboolean owned = FALSE;
      if (r) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
      }
      if (owned) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  GPid pid_ = 0;
};

// The variable exists for its initializer, which registers the environment before main() runs the
// tests. GoogleTest owns the object and deletes it.
const auto* const kFakeShell = ::testing::AddGlobalTestEnvironment(new FakeShellProcess);

}  // namespace
}  // namespace zubi::lnx::gnome
