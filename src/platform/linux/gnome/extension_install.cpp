// GNOME Shell loads a user's extensions from $XDG_DATA_HOME/gnome-shell/extensions/<uuid>
// at login and runs those listed in org.gnome.shell's enabled-extensions; the running shell
// takes a listed extension it already knows at once, a new folder only at the next login.
// Zubi ships its extension in two module formats (legacy for GNOME 43-44, ES modules from
// 45) and copies the one the running shell needs.
#include "platform/linux/gnome/extension_install.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/linux/common/dbus.h"

namespace zubi::lnx::gnome {

namespace {

constexpr const char* kSchema = "org.gnome.shell";
constexpr const char* kEnabledKey = "enabled-extensions";
constexpr const char* kDisabledKey = "disabled-extensions";
constexpr const char* kUserExtensionsOffKey = "disable-user-extensions";
constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kShellInterface = "org.gnome.Shell";
constexpr const char* kExtensionsInterface = "org.gnome.Shell.Extensions";
// A shell that does not answer within this time is taken as absent; the login will tell.
constexpr int kCallTimeoutMs = 3000;
constexpr int kOldestShell = 43;

template <typename T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// --- GNOME's settings ----------------------------------------------------------------------

GPtr<GSettings> shell_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return nullptr;
  GPtr<GSettings> settings(g_settings_new_full(schema, nullptr, nullptr));
  g_settings_schema_unref(schema);
  return settings;
}

std::vector<std::string> list_of(GSettings* settings, const char* key) {
  std::vector<std::string> out;
  gchar** items = g_settings_get_strv(settings, key);
  for (gchar** i = items; i && *i; ++i) out.emplace_back(*i);
  g_strfreev(items);
  return out;
}

bool has_uuid(const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), kExtensionUuid) != list.end();
}

// Writes the list with the uuid in or out, only when that changes it.
void put_uuid(GSettings* settings, const char* key, bool in) {
  std::vector<std::string> list = list_of(settings, key);
  if (has_uuid(list) == in) return;
  if (in) list.emplace_back(kExtensionUuid);
  else std::erase(list, std::string(kExtensionUuid));
  std::vector<const gchar*> strv;
  for (const std::string& s : list) strv.push_back(s.c_str());
  strv.push_back(nullptr);
  g_settings_set_strv(settings, key, strv.data());
}

std::optional<std::string> no_schema() {
  return std::string("as configurações do GNOME Shell (org.gnome.shell) não estão instaladas");
}

// --- the running shell -----------------------------------------------------------------------

GVariant* call_shell(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                     const GVariantType* reply_type, std::string* why) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kShellName, kShellPath, interface, method, args, reply_type,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    const std::string text = dbus::take_error_text(error);
    if (why) *why = text;
  }
  return reply;
}

std::optional<std::string> shell_version(GDBusConnection* bus, std::string& why) {
  if (!bus) {
    why = "sem barramento da sessão";
    return std::nullopt;
  }
  GVariant* reply = call_shell(bus, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kShellInterface, "ShellVersion"), G_VARIANT_TYPE("(v)"), &why);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(value, nullptr);
  else why = "ShellVersion não é um texto";
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

struct ShellWord {
  bool known = false;  // the shell has loaded the extension (an empty answer: it has not)
  std::optional<int> state;
  std::string error;
};

// The shell serialises numbers as doubles ("d"); other number types are taken too.
std::optional<int> number_of(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return static_cast<int>(g_variant_get_double(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return static_cast<int>(g_variant_get_uint32(v));
  return std::nullopt;
}

ShellWord shell_word(GDBusConnection* bus) {
  ShellWord word;
  if (!bus) return word;
  GVariant* reply = call_shell(bus, kExtensionsInterface, "GetExtensionInfo", g_variant_new("(s)", kExtensionUuid),
                               G_VARIANT_TYPE("(a{sv})"), nullptr);
  if (!reply) return word;
  GVariant* dict = g_variant_get_child_value(reply, 0);
  word.known = g_variant_n_children(dict) > 0;
  if (GVariant* state = g_variant_lookup_value(dict, "state", nullptr)) {
    word.state = number_of(state);
    g_variant_unref(state);
  }
  if (GVariant* error = g_variant_lookup_value(dict, "error", G_VARIANT_TYPE_STRING)) {
    word.error = g_variant_get_string(error, nullptr);
    g_variant_unref(error);
  }
  g_variant_unref(dict);
  g_variant_unref(reply);
  return word;
}

// EnableExtension / DisableExtension: the shell's yes or no; a failed call is a no.
bool ask_shell(GDBusConnection* bus, const char* method) {
  GVariant* reply = call_shell(bus, kExtensionsInterface, method, g_variant_new("(s)", kExtensionUuid),
                               G_VARIANT_TYPE("(b)"), nullptr);
  if (!reply) return false;
  gboolean ok = FALSE;
  g_variant_get(reply, "(b)", &ok);
  g_variant_unref(reply);
  return ok;
}

// --- files -------------------------------------------------------------------------------------

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// What is at `path` itself, a symbolic link counted as a link and never followed.
GFileType kind_of(const std::string& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  return g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr);
}

bool is_regular(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

bool has_copy(const std::string& folder) { return is_regular(join(join(folder, kExtensionUuid), "metadata.json")); }

bool any_system_copy(const ExtensionPlaces& places) {
  return std::any_of(places.system_folders.begin(), places.system_folders.end(), has_copy);
}

struct Child {
  std::string name;
  GFileType type;
};

std::optional<std::vector<Child>> children_of(const std::string& folder, std::string& why) {
  GPtr<GFile> dir(g_file_new_for_path(folder.c_str()));
  GError* error = nullptr;
  GFileEnumerator* e = g_file_enumerate_children(dir.get(), G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, &error);
  if (!e) {
    why = dbus::take_error_text(error);
    return std::nullopt;
  }
  GPtr<GFileEnumerator> owned(e);
  std::vector<Child> out;
  while (GFileInfo* info = g_file_enumerator_next_file(e, nullptr, &error)) {
    out.push_back({g_file_info_get_name(info), g_file_info_get_file_type(info)});
    g_object_unref(info);
  }
  if (error) {
    why = dbus::take_error_text(error);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> contents_of(const std::string& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  char* data = nullptr;
  gsize size = 0;
  if (!g_file_load_contents(file.get(), nullptr, &data, &size, nullptr, nullptr)) return std::nullopt;
  std::string out(data, size);
  g_free(data);
  return out;
}

// Whether any file of Zubi's build is missing from the copy or reads otherwise there.
bool differs(const std::string& source, const std::string& copy) {
  std::string why;
  auto children = children_of(source, why);
  if (!children) return true;
  for (const Child& c : *children) {
    const std::string from = join(source, c.name);
    const std::string to = join(copy, c.name);
    if (c.type == G_FILE_TYPE_DIRECTORY) {
      if (kind_of(to) != G_FILE_TYPE_DIRECTORY || differs(from, to)) return true;
    } else if (c.type == G_FILE_TYPE_REGULAR) {
      if (kind_of(to) != G_FILE_TYPE_REGULAR || contents_of(from) != contents_of(to)) return true;
    }
  }
  return false;
}

std::string refused(const std::string& path, const char* what) {
  return "não copiei a extensão: " + path + " " + what;
}

// A folder of ours at `path`: made when missing; a symbolic link or anything else there is
// refused, so nothing is written through a link someone left in the way.
std::optional<std::string> own_folder(const std::string& path) {
  switch (kind_of(path)) {
    case G_FILE_TYPE_DIRECTORY:
      return std::nullopt;
    case G_FILE_TYPE_SYMBOLIC_LINK:
      return refused(path, "é um link simbólico");
    case G_FILE_TYPE_UNKNOWN: {
      GPtr<GFile> dir(g_file_new_for_path(path.c_str()));
      GError* error = nullptr;
      if (g_file_make_directory(dir.get(), nullptr, &error)) return std::nullopt;
      return "não consegui criar a pasta " + path + ": " + dbus::take_error_text(error);
    }
    default:
      return refused(path, "não é uma pasta");
  }
}

// Copies the build's files over the copy's, each written beside and renamed into place (a
// link in a file's place is replaced, never followed).
std::optional<std::string> copy_folder(const std::string& source, const std::string& copy) {
  if (auto err = own_folder(copy)) return err;
  std::string why;
  auto children = children_of(source, why);
  if (!children) return "não consegui ler a extensão do Zubi em " + source + ": " + why;
  for (const Child& c : *children) {
    const std::string from = join(source, c.name);
    const std::string to = join(copy, c.name);
    if (c.type == G_FILE_TYPE_DIRECTORY) {
      if (auto err = copy_folder(from, to)) return err;
      continue;
    }
    if (c.type != G_FILE_TYPE_REGULAR) continue;
    const GFileType there = kind_of(to);
    if (there == G_FILE_TYPE_SYMBOLIC_LINK) return refused(to, "é um link simbólico");
    if (there != G_FILE_TYPE_UNKNOWN && there != G_FILE_TYPE_REGULAR) return refused(to, "não é um arquivo comum");
    auto data = contents_of(from);
    if (!data) return "não consegui ler " + from;
    GPtr<GFile> file(g_file_new_for_path(to.c_str()));
    GError* error = nullptr;
    if (!g_file_replace_contents(file.get(), data->data(), data->size(), nullptr, FALSE,
                                 G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &error)) {
      return "não consegui gravar " + to + ": " + dbus::take_error_text(error);
    }
  }
  return std::nullopt;
}

// The user's copy made from `source`: the folders below the data folder are made one by one
// and must be real folders.
std::optional<std::string> install_copy(const ExtensionPlaces& places, const std::string& source) {
  if (places.data_home.empty()) return std::string("não sei onde fica a pasta de dados do usuário");
  // The base folder per the XDG rules: the user's, private when it has to be made.
  if (g_mkdir_with_parents(places.data_home.c_str(), 0700) != 0) {
    return "não consegui criar a pasta " + places.data_home + ": " + std::strerror(errno);
  }
  std::string path = places.data_home;
  for (const char* part : {"gnome-shell", "extensions"}) {
    path = join(path, part);
    if (auto err = own_folder(path)) return err;
  }
  return copy_folder(source, join(path, kExtensionUuid));
}

// This Zubi's build for the running shell, or why there is none.
struct Source {
  std::optional<std::string> folder;
  std::string why;
};

Source source_for_shell(GDBusConnection* bus, const ExtensionPlaces& places) {
  std::string why;
  const auto version = shell_version(bus, why);
  if (!version) return {std::nullopt, "o GNOME Shell não respondeu (" + why + ")"};
  const auto major = shell_major(*version);
  if (!major) return {std::nullopt, "não entendi a versão do GNOME Shell: “" + *version + "”"};
  const auto build = build_for_shell(*major);
  if (!build) {
    return {std::nullopt, "a extensão do Zubi precisa do GNOME " + std::to_string(kOldestShell) +
                              " ou mais novo, e este é o GNOME " + std::to_string(*major)};
  }
  const std::string where = places.builds.empty() ? std::string("gnome-shell-extension") : places.builds;
  const std::string folder = join(join(where, *build), kExtensionUuid);
  if (places.builds.empty() || !is_regular(join(folder, "metadata.json"))) {
    return {std::nullopt, "não encontrei a extensão do Zubi em " + folder + "; instale o Zubi de novo"};
  }
  return {folder, ""};
}

}  // namespace

std::string user_folder(const ExtensionPlaces& places) { return join(join(places.data_home, "gnome-shell"), "extensions"); }

ExtensionPlaces extension_places(const std::string& exe_path) {
  ExtensionPlaces places;
  places.data_home = g_get_user_data_dir();
  for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) {
    places.system_folders.push_back(join(join(*dir, "gnome-shell"), "extensions"));
  }
  const auto slash = exe_path.rfind('/');
  if (exe_path.empty() || exe_path[0] != '/' || slash == std::string::npos) return places;
  const std::string exe_dir = exe_path.substr(0, slash + 1);
  // Built: <build>/bin/zubi beside <build>/gnome-shell-extension. Installed:
  // <prefix>/bin/zubi and <prefix>/share/zubi/gnome-shell-extension.
  for (const char* relative : {"../gnome-shell-extension", "../share/zubi/gnome-shell-extension"}) {
    const std::string candidate = exe_dir + relative;
    if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_DIR)) {
      places.builds = candidate;
      break;
    }
  }
  return places;
}

std::optional<int> shell_major(std::string_view v) {
  int major = 0;
  std::size_t i = 0;
  for (; i < v.size() && i < 4 && v[i] >= '0' && v[i] <= '9'; ++i) major = major * 10 + (v[i] - '0');
  if (i == 0 || (i < v.size() && v[i] != '.')) return std::nullopt;
  return major;
}

std::optional<std::string> build_for_shell(int major) {
  if (major < kOldestShell) return std::nullopt;
  if (major < 45) return std::string("legacy");
  return std::string("esm");
}

ExtensionReading read_extension(GDBusConnection* bus, const ExtensionPlaces& places) {
  ExtensionReading r;
  GPtr<GSettings> settings = shell_settings();
  if (!settings) return r;
  r.schema = true;
  r.user_extensions_off = g_settings_get_boolean(settings.get(), kUserExtensionsOffKey);
  r.listed = has_uuid(list_of(settings.get(), kEnabledKey)) && !has_uuid(list_of(settings.get(), kDisabledKey));
  r.user_copy = has_copy(user_folder(places));
  r.system_copy = any_system_copy(places);
  const ShellWord word = shell_word(bus);
  if (word.known) {
    r.shell_state = word.state;
    r.shell_error = word.error;
  }
  std::string why;
  r.shell_version = shell_version(bus, why).value_or("");
  return r;
}

platform::GnomeExtensionInfo info_of(const ExtensionReading& r, bool pending_login) {
  using State = platform::GnomeExtensionState;
  platform::GnomeExtensionInfo info;
  if (!r.schema) return info;
  info.offered = true;
  const bool installed = r.user_copy || r.system_copy;
  info.turned_on = installed && r.listed;
  // The switch holds back the user's own extensions; a copy installed only system-wide runs
  // anyway, and GNOME prefers the user's copy where both are.
  if (r.user_extensions_off && (r.user_copy || !r.system_copy)) {
    info.state = State::user_extensions_off;
  } else if (!installed) {
    info.state = State::not_installed;
  } else if (!r.listed) {
    info.state = State::off;
  } else if (pending_login) {
    info.state = State::needs_login;
  } else if (r.shell_state == 1) {
    info.state = State::on;
  } else if (r.shell_state == 3) {
    info.state = State::error;
    info.problem = "o GNOME não conseguiu carregar a extensão" + (r.shell_error.empty() ? "" : ": " + r.shell_error);
  } else if (r.shell_state == 4) {
    const auto major = shell_major(r.shell_version);
    info.state = State::error;
    info.problem = "a extensão deste Zubi não foi feita para o GNOME" +
                   (major ? " " + std::to_string(*major) : std::string()) +
                   ", que por isso não a carrega; uma versão mais nova do Zubi deve trazer a certa";
  } else {
    // Unknown to the shell (copied since it started) or not running yet.
    info.state = State::needs_login;
  }
  return info;
}

TurnedOn turn_on(GDBusConnection* bus, const ExtensionPlaces& places) {
  GPtr<GSettings> settings = shell_settings();
  if (!settings) return {no_schema(), false};
  bool copied = false;
  // A copy installed for every user (a package of the system) is GNOME's to keep.
  if (!any_system_copy(places)) {
    const Source source = source_for_shell(bus, places);
    if (!source.folder) return {source.why, false};
    const std::string copy = join(user_folder(places), kExtensionUuid);
    if (!has_copy(user_folder(places)) || differs(*source.folder, copy)) {
      if (auto err = install_copy(places, *source.folder)) return {err, false};
      copied = true;
    }
  }
  put_uuid(settings.get(), kDisabledKey, false);
  put_uuid(settings.get(), kEnabledKey, true);
  g_settings_sync();
  // The shell enables a listed extension it knows by itself too; asking makes it happen
  // now. New files wait for the next login whatever it says.
  if (!copied && shell_word(bus).known) ask_shell(bus, "EnableExtension");
  return {std::nullopt, copied};
}

std::optional<std::string> turn_off(GDBusConnection* bus) {
  GPtr<GSettings> settings = shell_settings();
  if (!settings) return no_schema();
  if (shell_word(bus).known) ask_shell(bus, "DisableExtension");
  put_uuid(settings.get(), kEnabledKey, false);
  g_settings_sync();
  return std::nullopt;
}

Update update_outdated_copy(GDBusConnection* bus, const ExtensionPlaces& places) {
  GPtr<GSettings> settings = shell_settings();
  if (!settings || !has_uuid(list_of(settings.get(), kEnabledKey))) return {};
  if (!has_copy(user_folder(places))) return {};
  const Source source = source_for_shell(bus, places);
  if (!source.folder) return {false, source.why};
  if (!differs(*source.folder, join(user_folder(places), kExtensionUuid))) return {};
  if (auto err = install_copy(places, *source.folder)) return {false, err};
  return {true, std::nullopt};
}

namespace {

struct Watch {
  std::function<void()> on_change;
  bool shell_seen = false;  // the name watch's first word is the state at start, no change
};

void on_settings_changed(GSettings*, gchar*, gpointer data) { static_cast<Watch*>(data)->on_change(); }

void on_state_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      gpointer data) {
  static_cast<Watch*>(data)->on_change();
}

void on_shell_name(GDBusConnection*, const gchar*, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->shell_seen) w->on_change();
  w->shell_seen = true;
}

void on_shell_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
  on_shell_name(bus, name, data);
}

}  // namespace

void watch_extension(GDBusConnection* bus, std::function<void()> on_change) {
  // Never freed: it listens until the process ends.
  auto* w = new Watch{std::move(on_change)};
  if (GSettings* settings = shell_settings().release()) {
    for (const char* key : {kEnabledKey, kDisabledKey, kUserExtensionsOffKey}) {
      const std::string signal = std::string("changed::") + key;
      g_signal_connect(settings, signal.c_str(), G_CALLBACK(on_settings_changed), w);
      // GSettings reports a key's changes only once it has been read with a handler on it.
      g_variant_unref(g_settings_get_value(settings, key));
    }
  }
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus, kShellName, kExtensionsInterface, "ExtensionStateChanged", kShellPath,
                                     kExtensionUuid, G_DBUS_SIGNAL_FLAGS_NONE, on_state_changed, w, nullptr);
  g_bus_watch_name_on_connection(bus, kShellName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_shell_appeared, on_shell_name, w,
                                 nullptr);
}

}  // namespace zubi::lnx::gnome
