// Plasma's own global-shortcut service (org.kde.kglobalaccel, which KWin hosts on Wayland):
// the way KDE's programs register theirs, and on Plasma the door that binds something for a
// program the portal cannot name. Each action is registered under the component "zubi",
// given the configuration's combination as Qt key codes, and its
// presses arrive as `globalShortcutPressed`. Event loop only.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/kde/kglobalaccel.h"

namespace zubi::lnx::kglobalaccel {

namespace {

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
// Not the desktop entry's id: Plasma takes a component whose name ends in ".desktop" for a
// launcher of that entry, whose shortcuts start the program instead of telling it.
constexpr const char* kComponent = "zubi";
constexpr const char* kFriendly = "Zubi";
constexpr int kCallMs = 3000;

// Qt's key codes and modifier bits, as kglobalaccel stores shortcuts.
constexpr int kQtShift = 0x02000000;
constexpr int kQtCtrl = 0x04000000;
constexpr int kQtAlt = 0x08000000;
constexpr int kQtMeta = 0x10000000;
constexpr int kQtModifiers = kQtShift | kQtCtrl | kQtAlt | kQtMeta;
constexpr int kQtF1 = 0x01000030;
constexpr int kQtLeft = 0x01000012;
constexpr int kQtUp = 0x01000013;
constexpr int kQtRight = 0x01000014;
constexpr int kQtDown = 0x01000015;
// setShortcut's flags: the default of the action, and the keys in force without taking
// back a choice stored earlier.
constexpr guint kIsDefault = 1;
constexpr guint kSetPresent = 2;
constexpr guint kNoAutoloading = 4;

struct Service {
  GDBusConnection* bus = nullptr;
  std::string owner;
  std::vector<platform::DesktopShortcut> bound_wishes;
  std::vector<platform::DesktopShortcut> wishes;
  std::vector<platform::DesktopBinding> last;
};

Service g;

int qt_key(const platform::Hotkey& k) {
  int key = 0;
  const std::string& c = k.code;
  if (c.size() == 4 && c.starts_with("Key")) key = c[3];  // Qt::Key_A … Key_Z are 'A' … 'Z'
  else if (c.size() == 6 && c.starts_with("Digit")) key = c[5];
  else if (c == "Space") key = ' ';
  else if (c == "ArrowLeft") key = kQtLeft;
  else if (c == "ArrowUp") key = kQtUp;
  else if (c == "ArrowRight") key = kQtRight;
  else if (c == "ArrowDown") key = kQtDown;
  else if (c.size() >= 2 && c[0] == 'F') key = kQtF1 + std::stoi(c.substr(1)) - 1;
  if (k.mods & platform::kModShift) key |= kQtShift;
  if (k.mods & platform::kModControl) key |= kQtCtrl;
  if (k.mods & platform::kModAlt) key |= kQtAlt;
  if (k.mods & platform::kModSuper) key |= kQtMeta;
  return key;
}

// A Qt key code in Plasma's words ("Ctrl+Shift+D", "Meta+F5").
std::string qt_text(int code) {
  std::string out;
  if (code & kQtCtrl) out += "Ctrl+";
  if (code & kQtAlt) out += "Alt+";
  if (code & kQtShift) out += "Shift+";
  if (code & kQtMeta) out += "Meta+";
  const int key = code & ~kQtModifiers;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return out + static_cast<char>(key);
  if (key == ' ') return out + "Space";
  if (key >= kQtF1 && key < kQtF1 + 35) return out + "F" + std::to_string(key - kQtF1 + 1);
  switch (key) {
    case kQtLeft:
      return out + "Left";
    case kQtUp:
      return out + "Up";
    case kQtRight:
      return out + "Right";
    case kQtDown:
      return out + "Down";
    default:
      break;
  }
  return out + "0x" + std::to_string(key);
}

GVariant* action_id(const platform::DesktopShortcut& w) {
  const gchar* parts[] = {kComponent, w.id.c_str(), kFriendly, w.description.c_str(), nullptr};
  return g_variant_new_strv(parts, -1);
}

GVariant* call(const char* method, GVariant* args, const char* reply_type, std::string& why) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(g.bus, kService, kPath, kInterface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
  if (!reply) {
    g_dbus_error_strip_remote_error(error);
    why = error->message;
    g_clear_error(&error);
  }
  return reply;
}

platform::DesktopBinding binding_of(const std::string& id, GVariant* keys) {
  platform::DesktopBinding b{id, false, "", std::nullopt};
  gsize n = 0;
  const gint32* codes = static_cast<const gint32*>(g_variant_get_fixed_array(keys, &n, sizeof(gint32)));
  for (gsize i = 0; i < n; ++i) {
    if (codes[i] == 0) continue;
    b.bound = true;
    b.trigger = qt_text(codes[i]);
    break;
  }
  if (!b.bound) b.problem = "o Plasma já usa essa combinação em outra ação";
  return b;
}

// `keep_stored`: Plasma keeps keys the user chose in its own settings (the first bind of a
// run); later binds carry a combination just changed in Zubi's page, which wins.
platform::DesktopBinding register_one(const platform::DesktopShortcut& w, bool keep_stored) {
  std::string why;
  if (GVariant* r = call("doRegister", g_variant_new("(@as)", action_id(w)), nullptr, why)) {
    g_variant_unref(r);
  } else {
    return {w.id, false, "", "o serviço de atalhos do Plasma recusou o Zubi (" + why + ")"};
  }
  const gint32 key = qt_key(w.preferred);
  auto keys = [&] { return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &key, 1, sizeof key); };
  if (GVariant* r = call("setShortcut", g_variant_new("(@as@aiu)", action_id(w), keys(), kIsDefault), "(ai)", why)) {
    g_variant_unref(r);
  }
  const guint flags = keep_stored ? kSetPresent : kSetPresent | kNoAutoloading;
  GVariant* r = call("setShortcut", g_variant_new("(@as@aiu)", action_id(w), keys(), flags), "(ai)", why);
  if (!r) return {w.id, false, "", "o serviço de atalhos do Plasma recusou o atalho (" + why + ")"};
  GVariant* set = g_variant_get_child_value(r, 0);
  platform::DesktopBinding b = binding_of(w.id, set);
  g_variant_unref(set);
  g_variant_unref(r);
  return b;
}

void report(std::vector<platform::DesktopBinding> word) {
  g.last = word;
  report_bindings(word);
}

void bind_now() {
  std::vector<platform::DesktopBinding> word;
  const bool first = g.bound_wishes.empty();
  for (const platform::DesktopShortcut& w : g.wishes) word.push_back(register_one(w, first));
  g.bound_wishes = g.wishes;
  report(std::move(word));
}

void on_pressed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
  const gchar* component = nullptr;
  const gchar* action = nullptr;
  g_variant_get_child(params, 0, "&s", &component);
  g_variant_get_child(params, 1, "&s", &action);
  if (g_strcmp0(component, kComponent) == 0) report_press(action);
}

// The user gave an action other keys in Plasma's settings. The keys in force are asked
// for rather than read from the signal, whose form has changed between Plasma versions.
void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
  GVariant* id = g_variant_get_child_value(params, 0);
  gsize n = 0;
  const gchar** parts = g_variant_get_strv(id, &n);
  if (n >= 2 && g_strcmp0(parts[0], kComponent) == 0) {
    std::string why;
    if (GVariant* r = call("shortcut", g_variant_new("(@as)", id), "(ai)", why)) {
      GVariant* keys = g_variant_get_child_value(r, 0);
      std::vector<platform::DesktopBinding> word = g.last;
      for (platform::DesktopBinding& b : word) {
        if (b.id == parts[1]) b = binding_of(b.id, keys);
      }
      report(std::move(word));
      g_variant_unref(keys);
      g_variant_unref(r);
    }
  }
  g_free(parts);
  g_variant_unref(id);
}

void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
  const bool restarted = !g.owner.empty() && g.owner != owner;
  g.owner = owner;
  if (restarted && !g.wishes.empty()) bind_now();
}

void on_vanished(GDBusConnection*, const gchar*, gpointer) {
  if (g.owner.empty() || g.wishes.empty()) return;
  g.bound_wishes.clear();
  report(unbound(g.wishes, "o serviço de atalhos do Plasma parou"));
}

}  // namespace

bool present(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
  g_clear_error(&error);
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

void open(GDBusConnection* bus) {
  g.bus = bus;
  g_dbus_connection_signal_subscribe(bus, kService, "org.kde.kglobalaccel.Component", "globalShortcutPressed",
                                     nullptr, kComponent, G_DBUS_SIGNAL_FLAGS_NONE, on_pressed, nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, kService, kInterface, "yourShortcutsChanged", kPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
  g_bus_watch_name_on_connection(bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished, nullptr,
                                 nullptr);
}

void bind(std::vector<platform::DesktopShortcut> wishes) {
  g.wishes = std::move(wishes);
  if (!g.bus) {
    report(unbound(g.wishes, "sem conexão com o barramento da sessão"));
    return;
  }
  // The same wishes again (the end of a pause): what Plasma holds stands.
  if (g.wishes == g.bound_wishes && !g.last.empty()) {
    report(g.last);
    return;
  }
  bind_now();
}

}  // namespace zubi::lnx::kglobalaccel
