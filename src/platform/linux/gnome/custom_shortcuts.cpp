// GNOME before its shortcut portal: custom shortcuts in GNOME's own keyboard settings
// (GSettings), each running a command-line action of this program. Written only when the
// user asks, kept in step with the configuration after that, removed on request. What the
// user changes in GNOME's own settings wins: Zubi remembers, in a small file of its own,
// the binding it last wrote per entry, and changes an entry only while GNOME still holds
// that binding; an entry the user removed there stays removed. GNOME
// does not say when a combination of a custom shortcut cannot work; it can when GNOME
// itself already uses that combination, which is read here from its keybinding settings.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/common/gtk_accelerator.h"
#include "platform/linux/common/process.h"
#include "platform/linux/gnome/custom_shortcuts.h"

namespace zubi::lnx::gnome {

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kBase = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Where GNOME keeps the combinations it uses itself.
constexpr const char* kKeybindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

struct Entry {
  const char* id;
  const char* path_name;
  const char* option;
};
constexpr Entry kEntries[] = {
    {"toggleChase", "zubi-toggle-chase", "--toggle-chase"},
    {"cycleMood", "zubi-next-mood", "--next-mood"},
};

std::string entry_path(const Entry& e) { return std::string(kBase) + e.path_name + "/"; }

const Entry* entry_of(const std::string& id) {
  for (const Entry& e : kEntries) {
    if (id == e.id) return &e;
  }
  return nullptr;
}

GSettingsSchema* lookup(const char* id) {
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  return src ? g_settings_schema_source_lookup(src, id, TRUE) : nullptr;
}

std::vector<std::string> list_paths(GSettings* keys) {
  std::vector<std::string> out;
  gchar** paths = g_settings_get_strv(keys, kListKey);
  for (gchar** p = paths; p && *p; ++p) out.push_back(*p);
  g_strfreev(paths);
  return out;
}

bool ours(const std::string& path) {
  for (const Entry& e : kEntries) {
    if (path == entry_path(e)) return true;
  }
  return false;
}

// GNOME's accelerator syntax: "<Control><Shift>d", "<Super>Up".
std::string gnome_binding(const platform::Hotkey& k) {
  std::string out;
  if (k.mods & platform::kModControl) out += "<Control>";
  if (k.mods & platform::kModAlt) out += "<Alt>";
  if (k.mods & platform::kModShift) out += "<Shift>";
  if (k.mods & platform::kModSuper) out += "<Super>";
  const std::string& c = k.code;
  if (c.size() == 4 && c.starts_with("Key")) return out + static_cast<char>(c[3] - 'A' + 'a');
  if (c.size() == 6 && c.starts_with("Digit")) return out + c[5];
  if (c == "Space") return out + "space";
  if (c.starts_with("Arrow")) return out + c.substr(5);
  return out + c;
}

bool value_uses(GVariant* v, const platform::Hotkey& wanted) {
  auto same = [&](const char* accel) {
    auto k = parse_gtk_accelerator(accel);
    return k && *k == wanted;
  };
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return same(g_variant_get_string(v, nullptr));
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return false;
  GVariantIter iter;
  const gchar* s = nullptr;
  g_variant_iter_init(&iter, v);
  while (g_variant_iter_next(&iter, "&s", &s)) {
    if (same(s)) return true;
  }
  return false;
}

// What GNOME calls the setting that already uses `wanted`, in its own words; nothing when
// none does.
std::optional<std::string> gnome_use_of(const platform::Hotkey& wanted) {
  for (const char* id : kKeybindingSchemas) {
    GSettingsSchema* schema = lookup(id);
    if (!schema) continue;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    std::optional<std::string> found;
    for (gchar** key = keys; key && *key && !found; ++key) {
      GVariant* v = g_settings_get_value(settings, *key);
      if (value_uses(v, wanted)) {
        GSettingsSchemaKey* sk = g_settings_schema_get_key(schema, *key);
        const gchar* summary = g_settings_schema_key_get_summary(sk);
        found = summary && *summary ? summary : *key;
        g_settings_schema_key_unref(sk);
      }
      g_variant_unref(v);
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    if (found) return found;
  }
  // Other programs' custom shortcuts.
  GSettings* list = g_settings_new(kMediaKeys);
  std::optional<std::string> found;
  for (const std::string& path : list_paths(list)) {
    if (ours(path) || found) continue;
    GSettings* entry = g_settings_new_with_path(kCustom, path.c_str());
    gchar* binding = g_settings_get_string(entry, "binding");
    if (auto k = parse_gtk_accelerator(binding); k && *k == wanted) {
      gchar* name = g_settings_get_string(entry, "name");
      found = std::string(name);
      g_free(name);
    }
    g_free(binding);
    g_object_unref(entry);
  }
  g_object_unref(list);
  return found;
}

// What Zubi last wrote to each entry, kept beside its configuration so it outlives a
// restart: the entry itself cannot tell Zubi's binding from one the user set in GNOME, and
// the configuration moves on when the page records a new combination. An entry without a
// record was never added by Zubi (or taken away through Zubi).
std::string records_path() {
  gchar* path = g_build_filename(g_get_user_config_dir(), kAppId, "gnome-shortcuts.ini", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

GKeyFile* load_records() {
  GKeyFile* kf = g_key_file_new();
  g_key_file_load_from_file(kf, records_path().c_str(), G_KEY_FILE_NONE, nullptr);
  return kf;
}

std::optional<std::string> record_of(GKeyFile* kf, const Entry& e) {
  gchar* v = g_key_file_get_string(kf, e.id, "binding", nullptr);
  if (!v) return std::nullopt;
  std::string out = v;
  g_free(v);
  return out;
}

void save_records(GKeyFile* kf) {
  gchar* dir = g_path_get_dirname(records_path().c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  GError* error = nullptr;
  if (!g_key_file_save_to_file(kf, records_path().c_str(), &error)) {
    std::fprintf(stderr, "[zubi] não consegui guardar os atalhos escritos no GNOME: %s\n", error->message);
    g_clear_error(&error);
  }
}

std::string read_binding(const Entry& e) {
  GSettings* entry = g_settings_new_with_path(kCustom, entry_path(e).c_str());
  gchar* binding = g_settings_get_string(entry, "binding");
  std::string out = binding;
  g_free(binding);
  g_object_unref(entry);
  return out;
}

void write_entry(GKeyFile* records, const Entry& e, const platform::DesktopShortcut& w) {
  GSettings* entry = g_settings_new_with_path(kCustom, entry_path(e).c_str());
  const std::string name = "Zubi: " + w.description;
  const std::string binding = gnome_binding(w.preferred);
  g_settings_set_string(entry, "name", name.c_str());
  g_settings_set_string(entry, "command", action_command(e.option).c_str());
  g_settings_set_string(entry, "binding", binding.c_str());
  g_object_unref(entry);
  g_key_file_set_string(records, e.id, "binding", binding.c_str());
}

void reset_entry(const Entry& e) {
  GSettings* entry = g_settings_new_with_path(kCustom, entry_path(e).c_str());
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
  g_object_unref(entry);
}

// Where each entry stands with GNOME.
enum class Standing { not_added, ours, users, removed };

struct EntryState {
  Standing standing = Standing::not_added;
  std::string binding;  // GNOME's, for one the user changed
};

EntryState standing_of(GKeyFile* records, const std::vector<std::string>& paths, const Entry& e) {
  const bool listed = std::find(paths.begin(), paths.end(), entry_path(e)) != paths.end();
  const std::optional<std::string> record = record_of(records, e);
  // An entry listed without a record comes from a Zubi that kept no records: it kept the
  // entries in step with its configuration, so it is taken as Zubi's.
  if (!record) return {listed ? Standing::ours : Standing::not_added, ""};
  if (!listed) return {Standing::removed, ""};
  const std::string binding = read_binding(e);
  if (binding != *record) return {Standing::users, binding};
  return {Standing::ours, ""};
}

// The word on each wish: bound once added, unless GNOME already uses its combination; a
// binding the user chose in GNOME is GNOME's word; an entry removed there says so.
platform::DesktopBinding word_on_one(const platform::DesktopShortcut& w, const EntryState& st) {
  switch (st.standing) {
    case Standing::not_added:
      return {w.id, false, "", "adicione os atalhos ao GNOME com o botão abaixo"};
    case Standing::removed:
      return {w.id, false, "", "o atalho foi removido nas configurações do GNOME; adicione-o de novo com o botão abaixo"};
    case Standing::users:
      if (st.binding.empty()) return {w.id, false, "", "o atalho está sem combinação nas configurações do GNOME"};
      return {w.id, true, accelerator_words(st.binding), std::nullopt};
    case Standing::ours:
      break;
  }
  if (auto use = gnome_use_of(w.preferred)) {
    return {w.id, false, "", "o GNOME já usa essa combinação para “" + *use + "”"};
  }
  return {w.id, true, "", std::nullopt};
}

void set_list(GSettings* list, const std::vector<std::string>& paths) {
  std::vector<const gchar*> strv;
  for (const std::string& p : paths) strv.push_back(p.c_str());
  strv.push_back(nullptr);
  g_settings_set_strv(list, kListKey, strv.data());
}

// The user's request: every wished entry written and listed, whatever GNOME held.
void write_all(const std::vector<platform::DesktopShortcut>& wishes) {
  GSettings* list = g_settings_new(kMediaKeys);
  GKeyFile* records = load_records();
  std::vector<std::string> paths = list_paths(list);
  for (const platform::DesktopShortcut& w : wishes) {
    const Entry* e = entry_of(w.id);
    if (!e) continue;
    write_entry(records, *e, w);
    if (std::find(paths.begin(), paths.end(), entry_path(*e)) == paths.end()) paths.push_back(entry_path(*e));
  }
  set_list(list, paths);
  g_object_unref(list);
  g_settings_sync();
  save_records(records);
  g_key_file_free(records);
}

// Whether our entries are in GNOME's list, as the event loop last read or wrote it: the
// settings view asks from any thread, the simulation's among them, which must not wait on
// GSettings.
std::atomic<bool> g_added{false};

}  // namespace

bool schema_installed() {
  GSettingsSchema* a = lookup(kMediaKeys);
  GSettingsSchema* b = lookup(kCustom);
  const bool both = a && b;
  if (a) g_settings_schema_unref(a);
  if (b) g_settings_schema_unref(b);
  return both;
}

bool added() { return g_added.load(); }

void bind(std::vector<platform::DesktopShortcut> wishes) {
  // Nothing is written before the user asked, nor to an entry the user changed or removed
  // in GNOME's settings since Zubi last wrote it.
  GSettings* list = g_settings_new(kMediaKeys);
  const std::vector<std::string> paths = list_paths(list);
  g_object_unref(list);
  GKeyFile* records = load_records();
  bool any_listed = false;
  bool wrote = false;
  std::vector<platform::DesktopBinding> word;
  for (const Entry& e : kEntries) {
    any_listed = any_listed || std::find(paths.begin(), paths.end(), entry_path(e)) != paths.end();
  }
  for (const platform::DesktopShortcut& w : wishes) {
    const Entry* e = entry_of(w.id);
    if (!e) continue;
    const EntryState st = standing_of(records, paths, *e);
    if (st.standing == Standing::ours && (read_binding(*e) != gnome_binding(w.preferred) || !record_of(records, *e))) {
      write_entry(records, *e, w);
      wrote = true;
    }
    word.push_back(word_on_one(w, st));
  }
  if (wrote) {
    g_settings_sync();
    save_records(records);
  }
  g_key_file_free(records);
  g_added = any_listed;
  report_bindings(word);
}

std::optional<std::string> set(bool add, const std::vector<platform::DesktopShortcut>& wishes) {
  // GSettings objects belong to the event loop's context here.
  platform::run_on_main_wait([&] {
    if (add) {
      write_all(wishes);
    } else {
      GSettings* list = g_settings_new(kMediaKeys);
      std::vector<std::string> paths = list_paths(list);
      std::erase_if(paths, ours);
      set_list(list, paths);
      g_object_unref(list);
      for (const Entry& e : kEntries) reset_entry(e);
      g_settings_sync();
      // Taken away through Zubi: nothing of it is Zubi's any more.
      GKeyFile* records = load_records();
      for (const Entry& e : kEntries) g_key_file_remove_group(records, e.id, nullptr);
      save_records(records);
      g_key_file_free(records);
    }
    g_added = add;
    std::vector<platform::DesktopBinding> word;
    for (const platform::DesktopShortcut& w : wishes) {
      word.push_back(word_on_one(w, {add ? Standing::ours : Standing::not_added, ""}));
    }
    report_bindings(word);
  });
  return std::nullopt;
}

}  // namespace zubi::lnx::gnome
