// GNOME before its shortcut portal: custom shortcuts in GNOME's own keyboard settings
// (GSettings), each running a command-line action of this program. Written only when the
// user asks, kept in step with the configuration after that, removed on request. GNOME
// does not say when a combination of a custom shortcut cannot work; it can when GNOME
// itself already uses that combination, which is read here from its keybinding settings.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/desktop_shortcuts.h"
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

// One of GNOME's accelerators as a combination, when it names a key a shortcut may use.
std::optional<platform::Hotkey> parse_gnome(const char* accel) {
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accel, &keyval, &mods);
  if (keyval == 0) return std::nullopt;
  platform::Hotkey k;
  if (mods & GDK_CONTROL_MASK) k.mods |= platform::kModControl;
  if (mods & GDK_MOD1_MASK) k.mods |= platform::kModAlt;
  if (mods & GDK_SHIFT_MASK) k.mods |= platform::kModShift;
  if (mods & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) k.mods |= platform::kModSuper;
  keyval = gdk_keyval_to_lower(keyval);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) k.code = std::string("Key") + static_cast<char>('A' + keyval - GDK_KEY_a);
  else if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) k.code = "Digit" + std::to_string(keyval - GDK_KEY_0);
  else if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) k.code = "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  else if (keyval == GDK_KEY_space) k.code = "Space";
  else if (keyval == GDK_KEY_Up) k.code = "ArrowUp";
  else if (keyval == GDK_KEY_Down) k.code = "ArrowDown";
  else if (keyval == GDK_KEY_Left) k.code = "ArrowLeft";
  else if (keyval == GDK_KEY_Right) k.code = "ArrowRight";
  else return std::nullopt;
  return k;
}

bool value_uses(GVariant* v, const platform::Hotkey& wanted) {
  auto same = [&](const char* accel) {
    auto k = parse_gnome(accel);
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
    if (auto k = parse_gnome(binding); k && *k == wanted) {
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

void write_entry(const Entry& e, const platform::DesktopShortcut& w) {
  GSettings* entry = g_settings_new_with_path(kCustom, entry_path(e).c_str());
  const std::string name = "Zubi: " + w.description;
  g_settings_set_string(entry, "name", name.c_str());
  g_settings_set_string(entry, "command", action_command(e.option).c_str());
  g_settings_set_string(entry, "binding", gnome_binding(w.preferred).c_str());
  g_object_unref(entry);
}

void reset_entry(const Entry& e) {
  GSettings* entry = g_settings_new_with_path(kCustom, entry_path(e).c_str());
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
  g_object_unref(entry);
}

// The word on each wish: bound once added, unless GNOME already uses its combination.
std::vector<platform::DesktopBinding> word_on(const std::vector<platform::DesktopShortcut>& wishes, bool is_added) {
  if (!is_added) return unbound(wishes, "adicione os atalhos ao GNOME com o botão abaixo");
  std::vector<platform::DesktopBinding> out;
  for (const platform::DesktopShortcut& w : wishes) {
    if (auto use = gnome_use_of(w.preferred)) {
      out.push_back({w.id, false, "", "o GNOME já usa essa combinação para “" + *use + "”"});
    } else {
      out.push_back({w.id, true, "", std::nullopt});
    }
  }
  return out;
}

void write_all(const std::vector<platform::DesktopShortcut>& wishes) {
  GSettings* list = g_settings_new(kMediaKeys);
  std::vector<std::string> paths = list_paths(list);
  for (const platform::DesktopShortcut& w : wishes) {
    const Entry* e = entry_of(w.id);
    if (!e) continue;
    write_entry(*e, w);
    if (std::find(paths.begin(), paths.end(), entry_path(*e)) == paths.end()) paths.push_back(entry_path(*e));
  }
  std::vector<const gchar*> strv;
  for (const std::string& p : paths) strv.push_back(p.c_str());
  strv.push_back(nullptr);
  g_settings_set_strv(list, kListKey, strv.data());
  g_object_unref(list);
  g_settings_sync();
}

// Whether our entries are in GNOME's list, as the event loop last read or wrote it: the
// settings view asks from any thread, the simulation's among them, which must not wait on
// GSettings.
std::atomic<bool> g_added{false};

bool read_added() {
  GSettings* list = g_settings_new(kMediaKeys);
  bool any = false;
  for (const std::string& p : list_paths(list)) any = any || ours(p);
  g_object_unref(list);
  return any;
}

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
  // Nothing is written before the user asked: until then only the word is reported.
  const bool is_added = read_added();
  g_added = is_added;
  if (is_added) write_all(wishes);
  report_bindings(word_on(wishes, is_added));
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
      std::vector<const gchar*> strv;
      for (const std::string& p : paths) strv.push_back(p.c_str());
      strv.push_back(nullptr);
      g_settings_set_strv(list, kListKey, strv.data());
      g_object_unref(list);
      for (const Entry& e : kEntries) reset_entry(e);
      g_settings_sync();
    }
    g_added = add;
    report_bindings(word_on(wishes, add));
  });
  return std::nullopt;
}

}  // namespace zubi::lnx::gnome
