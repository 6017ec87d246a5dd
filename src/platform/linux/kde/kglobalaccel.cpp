// Plasma's own global-shortcut service (org.kde.kglobalaccel, which KWin hosts on Wayland):
// the way KDE's programs register theirs, and on Plasma the door that binds something for a
// program the portal cannot name. Each action is registered under the component "zubi",
// given the configuration's combination as Qt key codes, and its
// presses arrive as `globalShortcutPressed`. Event loop only.
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/dbus.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/kde/kglobalaccel.h"

namespace zubi::lnx::kglobalaccel {

namespace {

constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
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
// setShortcut's flags (kglobalacceld's SetPresent, NoAutoloading, IsDefault): the keys in
// force without taking back a choice stored earlier, and the default of the action.
constexpr guint kIsDefault = 8;
constexpr guint kSetPresent = 2;
constexpr guint kNoAutoloading = 4;
// Every action Zubi has: one that drops out of the wishes (missing or invalid in the
// configuration) is marked inactive, so Plasma does not keep its keys for nothing.
constexpr const char* kActions[] = {"toggleChase", "cycleMood"};

struct Service {
  GDBusConnection* bus = nullptr;
  dbus::Owner owner;
  std::vector<guint> subs;
  dbus::Chain chain;
  unsigned generation = 0;  // answers of a bind that a newer one replaced are dropped
  bool binding = false;     // a bind's calls are under way
  bool again = false;       // wishes changed meanwhile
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

GVariant* action_id(const std::string& id, const std::string& description) {
  const gchar* parts[] = {kComponent, id.c_str(), kFriendly, description.c_str(), nullptr};
  return g_variant_new_strv(parts, -1);
}

dbus::Call call_of(const char* method, GVariant* args, const char* reply_type) {
  return {kService, kPath, kInterface, method, args, reply_type ? reply_type : "", kCallMs};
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

void report(std::vector<platform::DesktopBinding> word) {
  g.last = word;
  report_bindings(word);
}

// The word of one bind, filled in as the calls answer.
struct BindWord {
  unsigned generation = 0;
  std::vector<platform::DesktopBinding> word;
};

// `keep_stored`: Plasma keeps keys the user chose in its own settings (the first bind of a
// run); later binds carry a combination just changed in Zubi's page, which wins. The
// action's three calls go through the chain, so they reach Plasma in this order.
void register_one(const std::shared_ptr<BindWord>& bw, std::size_t i, const platform::DesktopShortcut& w,
                  bool keep_stored) {
  auto current = [bw] { return bw->generation == g.generation; };
  bw->word[i] = {w.id, false, "", std::nullopt};
  dbus::chain_push(g.chain, call_of("doRegister", g_variant_new("(@as)", action_id(w.id, w.description)), nullptr),
                   [bw, i, current](GVariant* r, const std::string& why) {
                     if (!r && current()) {
                       bw->word[i].problem = "o serviço de atalhos do Plasma recusou o Zubi (" + why + ")";
                     }
                   });
  const gint32 key = qt_key(w.preferred);
  auto keys = [&] { return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &key, 1, sizeof key); };
  dbus::chain_push(g.chain,
                   call_of("setShortcut", g_variant_new("(@as@aiu)", action_id(w.id, w.description), keys(), kIsDefault),
                           "(ai)"),
                   nullptr);
  const guint flags = keep_stored ? kSetPresent : kSetPresent | kNoAutoloading;
  dbus::chain_push(g.chain,
                   call_of("setShortcut", g_variant_new("(@as@aiu)", action_id(w.id, w.description), keys(), flags),
                           "(ai)"),
                   [bw, i, current](GVariant* r, const std::string& why) {
                     if (!current() || bw->word[i].problem) return;
                     if (!r) {
                       bw->word[i].problem = "o serviço de atalhos do Plasma recusou o atalho (" + why + ")";
                       return;
                     }
                     GVariant* set = g_variant_get_child_value(r, 0);
                     bw->word[i] = binding_of(bw->word[i].id, set);
                     g_variant_unref(set);
                   });
}

bool wished(const char* id) {
  return std::any_of(g.wishes.begin(), g.wishes.end(), [id](const auto& w) { return w.id == id; });
}

void bind_now() {
  if (g.binding) {
    g.again = true;
    return;
  }
  g.binding = true;
  auto bw = std::make_shared<BindWord>();
  bw->generation = ++g.generation;
  bw->word.resize(g.wishes.size());
  const bool first = g.bound_wishes.empty();
  for (std::size_t i = 0; i < g.wishes.size(); ++i) register_one(bw, i, g.wishes[i], first);
  // An action no longer wished for lets go of its keys.
  for (const char* id : kActions) {
    if (!wished(id)) dbus::chain_push(g.chain, call_of("setInactive", g_variant_new("(@as)", action_id(id, "")), nullptr), nullptr);
  }
  const std::vector<platform::DesktopShortcut> asked = g.wishes;
  dbus::chain_push(g.chain, [bw, asked] {
    if (bw->generation != g.generation) return;
    g.binding = false;
    g.bound_wishes = asked;
    report(std::move(bw->word));
    if (g.again) {
      g.again = false;
      if (g.wishes != g.bound_wishes) bind_now();
    }
  });
}

void on_pressed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer) {
  if (!dbus::from_owner(g.owner, sender)) return;
  const gchar* component = nullptr;
  const gchar* action = nullptr;
  g_variant_get_child(params, 0, "&s", &component);
  g_variant_get_child(params, 1, "&s", &action);
  if (g_strcmp0(component, kComponent) == 0) report_press(action);
}

// The user gave an action other keys in Plasma's settings. The keys in force are asked
// for rather than read from the signal, whose form has changed between Plasma versions.
void on_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer) {
  if (!dbus::from_owner(g.owner, sender)) return;
  GVariant* id = g_variant_get_child_value(params, 0);
  gsize n = 0;
  const gchar** parts = g_variant_get_strv(id, &n);
  if (n >= 2 && g_strcmp0(parts[0], kComponent) == 0) {
    const std::string action = parts[1];
    const unsigned gen = g.generation;
    dbus::chain_push(g.chain, call_of("shortcut", g_variant_new("(@as)", id), "(ai)"),
                     [action, gen](GVariant* r, const std::string&) {
                       if (!r || gen != g.generation || g.binding) return;
                       GVariant* keys = g_variant_get_child_value(r, 0);
                       std::vector<platform::DesktopBinding> word = g.last;
                       for (platform::DesktopBinding& b : word) {
                         if (b.id == action) b = binding_of(b.id, keys);
                       }
                       report(std::move(word));
                       g_variant_unref(keys);
                     });
  }
  g_variant_unref(id);
  g_free(parts);
}

// A new owner is a service that knows nothing of this run (found late or restarted): bind
// anew there. None: it stopped, and nothing is bound.
void on_owner_changed(const std::string& old_owner) {
  if (old_owner.empty() && g.owner.unique.empty()) return;  // absent from the start: nothing to undo
  dbus::chain_clear(g.chain);
  g.bound_wishes.clear();
  g.binding = false;
  g.again = false;
  ++g.generation;
  if (g.wishes.empty()) return;
  if (g.owner.unique.empty()) {
    report(unbound(g.wishes, "o serviço de atalhos do Plasma parou"));
    return;
  }
  bind_now();
}

}  // namespace

void open(GDBusConnection* bus) {
  g.bus = bus;
  g.chain.bus = bus;
  g.subs.push_back(g_dbus_connection_signal_subscribe(bus, kService, kComponentInterface, "globalShortcutPressed",
                                                      nullptr, kComponent, G_DBUS_SIGNAL_FLAGS_NONE, on_pressed,
                                                      nullptr, nullptr));
  g.subs.push_back(g_dbus_connection_signal_subscribe(bus, kService, kInterface, "yourShortcutsChanged", kPath,
                                                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr,
                                                      nullptr));
  g.owner.name = kService;
  g.owner.changed = on_owner_changed;
  dbus::watch_owner(bus, g.owner, false);
}

void bind(std::vector<platform::DesktopShortcut> wishes) {
  g.wishes = std::move(wishes);
  if (!g.bus) {
    report(unbound(g.wishes, "sem conexão com o barramento da sessão"));
    return;
  }
  // The same wishes again (the end of a pause): what Plasma holds stands.
  if (!g.binding && g.wishes == g.bound_wishes && !g.last.empty()) {
    report(g.last);
    return;
  }
  // Until the watch has found the service, the first bind waits for it (on_owner_changed).
  if (g.owner.unique.empty() && g.bound_wishes.empty() && !g.binding) return;
  bind_now();
}

void close() {
  if (!g.bus) return;
  dbus::chain_clear(g.chain);
  for (guint sub : g.subs) g_dbus_connection_signal_unsubscribe(g.bus, sub);
  g.subs.clear();
  dbus::unwatch_owner(g.owner);
  ++g.generation;
  // Sent without waiting for answers; the flush makes sure they left before the process ends.
  for (const char* id : kActions) {
    g_dbus_connection_call(g.bus, kService, kPath, kInterface, "setInactive", g_variant_new("(@as)", action_id(id, "")),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, nullptr, nullptr);
  }
  g_dbus_connection_flush_sync(g.bus, nullptr, nullptr);
  g.bus = nullptr;
}

}  // namespace zubi::lnx::kglobalaccel
