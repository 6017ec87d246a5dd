/*
 * Plays the desktop in memory: platform calls read or change one World under one mutex, and the
 * functions in namespace fake prepare their answers and read back what was recorded. Work meant
 * for the event loop or a worker passes through dispatch, which runs it inline or, in deferred
 * mode, queues it until drain or take_queued. Hooks and handlers are copied out under the lock and
 * called after it is released, because they may call platform functions that take the same lock. A
 * run returns without looping, and the hooks it stored stay usable afterwards.
 */
#include "platform/fake/fake.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace zubi::platform {

namespace {

// One window's state as the window calls leave it. It starts hidden, and position stays empty
// until the first window_set_position.
struct FakeWindow {
  bool visible = false;
  bool click_through = false;
  bool always_on_top = false;
  std::optional<PointerPos> position;
  int presents = 0;
};

// All of the fake's state in one value, so that reset is a single assignment and a new field with
// an initialiser is covered by it. An empty error or refusal lets the matching call succeed; a set
// one is returned on every call until it is cleared.
struct World {
  std::vector<Monitor> monitors;
  bool monitors_fail = false;
  std::optional<PointerPos> pointer;
  InputState input;
  std::optional<std::string> move_error;
  std::optional<std::string> pointer_refusal;
  std::vector<PointerPos> moves;

  // The transparent std::less<> lets find and count take a string_view without building a string
  // first.
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<fake::WindowOp> ops;
  std::optional<std::string> build_error;
  // Counts attempts, failed ones included.
  int builds = 0;
  std::function<void()> settings_destroyed;

  std::vector<fake::Emitted> emitted;

  std::vector<Hotkey> hotkeys;
  // Holds at most one entry per key, as refuse_hotkey erases the old one before it adds another.
  std::vector<std::pair<Hotkey, std::string>> refusals;
  std::vector<std::string> hotkey_calls;

  bool autostart = false;
  std::optional<std::string> autostart_error;
  // Kept per thread, so that a test can tell which thread made the reads and not just how many
  // there were.
  std::map<std::thread::id, int> autostart_reads;

  ShortcutDoor door = ShortcutDoor::own_keys;
  std::vector<std::vector<DesktopShortcut>> desktop_binds;
  DesktopShortcutsInfo desktop_info;
  std::optional<std::string> desktop_error;
  std::vector<std::string> desktop_requests;

  GnomeExtensionInfo gnome_extension;
  std::optional<std::string> gnome_extension_error;
  std::vector<bool> gnome_extension_requests;
  std::map<std::thread::id, int> gnome_extension_reads;

  bool tray_missing = false;
  std::optional<std::string> tray_error;
  std::optional<TrayIcon> tray;
  // The menu flattened by id, submenu items included; marks and texts change here while the icon
  // above keeps the menu as it was created.
  std::map<std::string, fake::TrayItemState, std::less<>> tray_items;
  int tray_updates = 0;

  bool deferred = false;
  std::deque<std::function<void()>> queue;
  std::optional<int> exit_status;
  std::vector<std::string> thread_names;
  AppHooks hooks;
};

// Guards the World. It is not recursive: code that holds it must not call another function here
// that locks it, or the thread would block itself.
std::mutex g_mu;

// The starting desktop: one 1920 × 1080 monitor whose work area is 40 pixels shorter (1040), the
// pointer at 0,0 and a hidden "duck" window. There is no "settings" window until one is built or
// set.
World fresh_world() {
  World w;
  Monitor m;
  m.width = 1920;
  m.height = 1080;
  m.work_width = 1920;
  m.work_height = 1040;
  w.monitors = {m};
  w.pointer = PointerPos{0, 0};
  w.windows.emplace("duck", FakeWindow{});
  return w;
}

// Hands out a bare reference, so the caller takes g_mu first and keeps it for as long as it uses
// the result.
World& world() {
  static World* w = new World(fresh_world());  // never destroyed: threads may outlive main
  return *w;
}

// Applies `change` to an existing window and records the call; absent windows are ignored.
template <typename Fn>
void window_call(std::string_view label, const char* name, Fn&& change, int x = 0, int y = 0,
                 bool flag = false, double scale = 0) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  auto it = w.windows.find(label);
  // Leaves before the record is written, so window_ops lists only calls that reached an existing
  // window.
  if (it == w.windows.end()) return;
  // Runs under g_mu, so `change` may touch the window it is given but must not call back into the
  // platform.
  change(it->second);
  fake::WindowOp op;
  op.label = std::string(label);
  op.op = name;
  op.x = x;
  op.y = y;
  op.flag = flag;
  op.scale = scale;
  w.ops.push_back(std::move(op));
}

// Inline, or queued for drain() in deferred mode.
void dispatch(std::function<void()> fn) {
  {
    // The lock ends with this block, before fn runs below: inline work often calls platform
    // functions, which would block on it.
    std::lock_guard lk(g_mu);
    if (world().deferred) {
      world().queue.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

// Writes the modifiers in a fixed order, whatever order they were combined in: kModShift |
// kModControl with code "F9" gives "Control+Shift+F9". The logs of hotkey calls and desktop
// requests use this text.
std::string hotkey_text(const Hotkey& k) {
  std::string out;
  if (k.mods & kModControl) out += "Control+";
  if (k.mods & kModAlt) out += "Alt+";
  if (k.mods & kModShift) out += "Shift+";
  if (k.mods & kModSuper) out += "Super+";
  return out + k.code;
}

void collect_items(const std::vector<MenuItem>& items, std::map<std::string, fake::TrayItemState, std::less<>>& out) {
  for (const MenuItem& m : items) {
    // An entry without an id, such as a separator, cannot be addressed later and is left out, but
    // its children are still visited. Items start unchecked, and of two with the same id the later
    // one stays.
    if (!m.id.empty()) out[m.id] = fake::TrayItemState{m.kind, m.text, false};
    collect_items(m.children, out);
  }
}

}  // namespace

// --- platform.h ---------------------------------------------------------------------------

int run(const AppHooks& hooks) {
  {
    std::lock_guard lk(g_mu);
    // Stored before setup runs, so that the controls that go through last_hooks already work
    // during setup. The copy also outlives this call.
    world().hooks = hooks;
  }
  if (hooks.setup) {
    // A failed setup ends the run with 1, and on_exit is not called.
    if (auto err = hooks.setup()) {
      std::fprintf(stderr, "%s\n", err->c_str());
      return 1;
    }
  }
  // No loop stands between setup and on_exit; events are raised through the control functions
  // instead.
  if (hooks.on_exit) hooks.on_exit();
  std::lock_guard lk(g_mu);
  // A status recorded by exit_app, in setup or on_exit for example, becomes the result; without
  // one it is 0.
  return world().exit_status.value_or(0);
}

// Only records the status and returns to the caller; a later call replaces it.
void exit_app(int status) {
  std::lock_guard lk(g_mu);
  world().exit_status = status;
}

void run_on_main(std::function<void()> fn) { dispatch(std::move(fn)); }
// The fake has no event-loop thread to wait for: the work runs at once on the caller.
void run_on_main_wait(std::function<void()> fn) { fn(); }
// Shares the queue with run_on_main, so in deferred mode both kinds of work run in the order they
// were handed over.
void spawn_task(std::function<void()> fn) { dispatch(std::move(fn)); }

void set_current_thread_name(const char* name) {
  std::lock_guard lk(g_mu);
  world().thread_names.emplace_back(name);
}

// Recorded at once even in deferred mode, so the list shows the order of the calls.
void emit(std::string_view event, const std::string& payload_json) {
  std::lock_guard lk(g_mu);
  world().emitted.push_back({std::string(event), payload_json});
}

bool window_exists(std::string_view label) {
  std::lock_guard lk(g_mu);
  return world().windows.count(label) != 0;
}

void window_set_position(std::string_view label, int x, int y, double scale) {
  // The scale goes only into the recorded operation; the window keeps just the position.
  window_call(
      label, "set_position", [&](FakeWindow& w) { w.position = PointerPos{x, y}; }, x, y, false, scale);
}

void window_show(std::string_view label) {
  window_call(label, "show", [](FakeWindow& w) { w.visible = true; });
}

void window_hide(std::string_view label) {
  window_call(label, "hide", [](FakeWindow& w) { w.visible = false; });
}

void window_set_click_through(std::string_view label, bool click_through) {
  window_call(
      label, "set_click_through", [&](FakeWindow& w) { w.click_through = click_through; }, 0, 0,
      click_through);
}

void window_set_always_on_top(std::string_view label) {
  window_call(label, "set_always_on_top", [](FakeWindow& w) { w.always_on_top = true; });
}

void window_present(std::string_view label) {
  // Shows the window as well as counting, so a hidden one becomes visible without a window_show.
  window_call(label, "present", [](FakeWindow& w) {
    w.visible = true;
    ++w.presents;
  });
}

std::optional<std::string> build_settings_window(std::function<void()> on_destroyed) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // Counted ahead of both failures below, so a refused build still shows in settings_builds.
  ++w.builds;
  if (w.build_error) return w.build_error;
  if (w.windows.count("settings")) return std::string("a window labelled \"settings\" already exists");
  FakeWindow win;
  win.visible = true;
  w.windows.emplace("settings", win);
  // Kept for close_settings_window, which takes it out and runs it once.
  w.settings_destroyed = std::move(on_destroyed);
  return std::nullopt;
}

std::optional<std::vector<Monitor>> monitors() {
  std::lock_guard lk(g_mu);
  // Empty means that the query failed, which differs from a successful answer with no monitors in
  // it.
  if (world().monitors_fail) return std::nullopt;
  return world().monitors;
}

std::optional<PointerPos> pointer_position() {
  std::lock_guard lk(g_mu);
  return world().pointer;
}

// The fake ignores the argument and answers like pointer_position.
std::optional<PointerPos> pointer_position_watched(int) { return pointer_position(); }

InputState input_state() {
  std::lock_guard lk(g_mu);
  return world().input;
}

// Nothing here to wait on: the caller polls, as it would on a server without XInput2.
bool wait_for_input(int) { return false; }

std::optional<std::string> move_pointer(int x, int y) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // A failing move changes nothing: neither the list of moves nor the pointer. A successful one
  // updates both, so the next pointer_position returns the new place, which is not clamped to the
  // monitors.
  if (w.move_error) return w.move_error;
  w.moves.push_back({x, y});
  w.pointer = PointerPos{x, y};
  return std::nullopt;
}

std::optional<std::string> pointer_control_refusal() {
  std::lock_guard lk(g_mu);
  return world().pointer_refusal;
}

std::optional<std::string> register_hotkey(const Hotkey& key) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // Logged before the outcome is known, so hotkey_calls also lists attempts that were refused.
  w.hotkey_calls.push_back("register " + hotkey_text(key));
  // Refusals are checked before duplicates: a key that is both refused and registered reports the
  // refusal's text.
  for (const auto& [k, why] : w.refusals) {
    if (k == key) return why;
  }
  for (const Hotkey& k : w.hotkeys) {
    if (k == key) return std::string("already registered");
  }
  w.hotkeys.push_back(key);
  return std::nullopt;
}

void unregister_hotkey(const Hotkey& key) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // Logged even when the key was not registered, in which case the erase below finds nothing.
  w.hotkey_calls.push_back("unregister " + hotkey_text(key));
  std::erase(w.hotkeys, key);
}

void unregister_all_hotkeys() {
  std::lock_guard lk(g_mu);
  world().hotkey_calls.push_back("unregister all");
  // Drops the registrations but keeps the refusals, so a refused key is still refused afterwards.
  world().hotkeys.clear();
}

bool tray_available() {
  std::lock_guard lk(g_mu);
  return !world().tray_missing;
}

std::optional<std::string> create_tray(const TrayIcon& icon) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // On failure an earlier tray and its items stay as they were.
  if (w.tray_error) return w.tray_error;
  w.tray = icon;
  // Without this, items of an earlier menu would still be found next to the new ones.
  w.tray_items.clear();
  collect_items(icon.menu, w.tray_items);
  return std::nullopt;
}

void tray_set_checked(std::string_view item_id, bool checked) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  // Counts calls, those for unknown ids too. One refresh_tray that is shown adds four (three marks
  // and the chase text) plus one for each mood.
  ++w.tray_updates;
  if (auto it = w.tray_items.find(item_id); it != w.tray_items.end()) it->second.checked = checked;
}

void tray_set_text(std::string_view item_id, const std::string& text) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  ++w.tray_updates;
  if (auto it = w.tray_items.find(item_id); it != w.tray_items.end()) it->second.text = text;
}

bool autostart_enabled() {
  std::lock_guard lk(g_mu);
  // The first read on a thread creates its entry at 0 and then raises it to 1.
  ++world().autostart_reads[std::this_thread::get_id()];
  return world().autostart;
}

std::optional<std::string> set_autostart(bool enabled) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  if (w.autostart_error) return w.autostart_error;
  w.autostart = enabled;
  return std::nullopt;
}

ShortcutDoor shortcut_door() {
  std::lock_guard lk(g_mu);
  return world().door;
}

void bind_desktop_shortcuts(std::vector<DesktopShortcut> wishes) {
  // Each call adds a whole list of its own, so a test can see how the wishes changed from one bind
  // to the next.
  std::lock_guard lk(g_mu);
  world().desktop_binds.push_back(std::move(wishes));
}

DesktopShortcutsInfo desktop_shortcuts_info() {
  std::lock_guard lk(g_mu);
  return world().desktop_info;
}

std::optional<std::string> configure_desktop_shortcuts() {
  std::lock_guard lk(g_mu);
  auto& w = world();
  if (w.desktop_error) return w.desktop_error;
  w.desktop_requests.push_back("configure");
  return std::nullopt;
}

std::optional<std::string> set_gnome_shortcuts(bool add, std::vector<DesktopShortcut> wishes) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  if (w.desktop_error) return w.desktop_error;
  std::string line = add ? "add" : "remove";
  if (add) {
    // Adding one wish with id "a" and the keys Control+F9 records "add a=Control+F9". A removal
    // records just "remove", whatever wishes came with it.
    for (const DesktopShortcut& d : wishes) line += " " + d.id + "=" + hotkey_text(d.preferred);
  }
  w.desktop_requests.push_back(line);
  // Makes the next desktop_shortcuts_info report the change, as a later read would after a
  // successful request.
  w.desktop_info.gnome_added = add;
  return std::nullopt;
}

GnomeExtensionInfo gnome_extension_info() {
  std::lock_guard lk(g_mu);
  ++world().gnome_extension_reads[std::this_thread::get_id()];
  return world().gnome_extension;
}

std::optional<std::string> set_gnome_extension(bool on) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  if (w.gnome_extension_error) return w.gnome_extension_error;
  w.gnome_extension_requests.push_back(on);
  // Moves straight to on or off and leaves the other fields alone; states such as needs_login have
  // to be set through set_gnome_extension_state.
  w.gnome_extension.state = on ? GnomeExtensionState::on : GnomeExtensionState::off;
  w.gnome_extension.turned_on = on;
  return std::nullopt;
}

// --- control API --------------------------------------------------------------------------

namespace fake {

void reset() {
  std::lock_guard lk(g_mu);
  // Replaces the hooks, handlers and settings as well as the records. Work still queued is dropped
  // without being run.
  world() = fresh_world();
}

void set_monitors(std::vector<Monitor> m) {
  std::lock_guard lk(g_mu);
  world().monitors = std::move(m);
}

void fail_monitors(bool fail) {
  std::lock_guard lk(g_mu);
  world().monitors_fail = fail;
}

// An empty value makes pointer_position report no position; a later successful move_pointer gives
// it one again.
void set_pointer(std::optional<PointerPos> pos) {
  std::lock_guard lk(g_mu);
  world().pointer = pos;
}

void set_input_state(InputState state) {
  std::lock_guard lk(g_mu);
  world().input = state;
}

void fail_move_pointer(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().move_error = std::move(error);
}

void refuse_pointer_control(std::optional<std::string> why) {
  std::lock_guard lk(g_mu);
  world().pointer_refusal = std::move(why);
}

std::vector<PointerPos> pointer_moves() {
  std::lock_guard lk(g_mu);
  return world().moves;
}

WindowState window(std::string_view label) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  auto it = w.windows.find(label);
  // An absent window yields a default-made state instead of an error.
  if (it == w.windows.end()) return {};
  const FakeWindow& f = it->second;
  return {true, f.visible, f.click_through, f.always_on_top, f.position, f.presents};
}

// Adds or removes a window without recording an operation or running the destroyed handler; for
// that, use close_settings_window. A window that already exists keeps its state.
void set_window_exists(std::string_view label, bool exists) {
  std::lock_guard lk(g_mu);
  auto& w = world();
  if (!exists) {
    if (auto it = w.windows.find(label); it != w.windows.end()) w.windows.erase(it);
  } else if (!w.windows.count(label)) {
    w.windows.emplace(std::string(label), FakeWindow{});
  }
}

// Without a label it returns the operations of all windows, in the order they were made.
std::vector<WindowOp> window_ops(std::optional<std::string_view> label) {
  std::lock_guard lk(g_mu);
  std::vector<WindowOp> out;
  for (const auto& op : world().ops) {
    if (!label || op.label == *label) out.push_back(op);
  }
  return out;
}

void fail_build_settings(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().build_error = std::move(error);
}

int settings_builds() {
  std::lock_guard lk(g_mu);
  return world().builds;
}

bool close_settings_window() {
  std::function<void()> handler;
  {
    std::lock_guard lk(g_mu);
    auto& w = world();
    auto it = w.windows.find("settings");
    if (it == w.windows.end()) return false;
    // Erased before the handler runs, so window_exists("settings") is already false inside it and
    // it can build the window again.
    w.windows.erase(it);
    handler = std::move(w.settings_destroyed);
    // A moved-from std::function has no specified content, so it is cleared explicitly; a second
    // close then finds no handler.
    w.settings_destroyed = nullptr;
  }
  if (handler) dispatch(std::move(handler));
  return true;
}

std::vector<Emitted> events() {
  std::lock_guard lk(g_mu);
  return world().emitted;
}

std::vector<std::string> event_names() {
  std::lock_guard lk(g_mu);
  std::vector<std::string> out;
  for (const auto& e : world().emitted) out.push_back(e.event);
  return out;
}

void clear_events() {
  std::lock_guard lk(g_mu);
  world().emitted.clear();
}

std::vector<Hotkey> registered_hotkeys() {
  std::lock_guard lk(g_mu);
  return world().hotkeys;
}

void refuse_hotkey(const Hotkey& key, std::optional<std::string> description) {
  std::lock_guard lk(g_mu);
  auto& r = world().refusals;
  // Clears the old refusal first, so a new description replaces it and an empty one simply lifts
  // it. A key that is already registered stays registered.
  std::erase_if(r, [&](const auto& p) { return p.first == key; });
  if (description) r.emplace_back(key, *description);
}

std::vector<std::string> hotkey_calls() {
  std::lock_guard lk(g_mu);
  return world().hotkey_calls;
}

void clear_hotkey_calls() {
  std::lock_guard lk(g_mu);
  world().hotkey_calls.clear();
}

bool press_hotkey(const Hotkey& key, bool pressed) {
  std::function<void(const Hotkey&, bool)> handler;
  {
    std::lock_guard lk(g_mu);
    auto& w = world();
    // A key that is not registered reaches nobody and gives false. True says that the key was
    // registered, even if no hook is set to hear it.
    if (std::find(w.hotkeys.begin(), w.hotkeys.end(), key) == w.hotkeys.end()) return false;
    handler = w.hooks.on_hotkey;
  }
  if (handler) dispatch([handler, key, pressed] { handler(key, pressed); });
  return true;
}

// Changes only what tray_available answers; create_tray fails through fail_create_tray instead.
void set_tray_available(bool available) {
  std::lock_guard lk(g_mu);
  world().tray_missing = !available;
}

void fail_create_tray(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().tray_error = std::move(error);
}

std::optional<TrayIcon> tray_icon() {
  std::lock_guard lk(g_mu);
  return world().tray;
}

std::optional<TrayItemState> tray_item(std::string_view id) {
  std::lock_guard lk(g_mu);
  auto& items = world().tray_items;
  if (auto it = items.find(id); it != items.end()) return it->second;
  return std::nullopt;
}

int tray_updates() {
  std::lock_guard lk(g_mu);
  return world().tray_updates;
}

void click_tray_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lk(g_mu);
    // Does nothing before a tray exists. The id is not looked up in the menu, so any text reaches
    // the handler.
    if (world().tray) handler = world().tray->on_menu_click;
  }
  if (handler) dispatch([handler, id] { handler(id); });
}

// Affects work dispatched from now on. Turning it off does not run what is already queued: that
// waits for drain or take_queued, while new work runs inline ahead of it.
void set_deferred(bool deferred) {
  std::lock_guard lk(g_mu);
  world().deferred = deferred;
}

// Takes one task at a time and releases the lock while it runs, so tasks queued by a running task
// are run and counted too: two queued tasks, the first of which queues one more, give 3. A task
// that always queues itself again would keep this from returning.
int drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lk(g_mu);
      auto& q = world().queue;
      if (q.empty()) return ran;
      fn = std::move(q.front());
      q.pop_front();
    }
    fn();
    ++ran;
  }
}

// Hands the queued work over without running it, so a test can run it in another order, for
// example a newer tray refresh before an older one.
std::vector<std::function<void()>> take_queued() {
  std::lock_guard lk(g_mu);
  auto& q = world().queue;
  std::vector<std::function<void()>> out(std::make_move_iterator(q.begin()), std::make_move_iterator(q.end()));
  // Moving the tasks out leaves emptied entries behind, which drain would otherwise try to call.
  q.clear();
  return out;
}

std::optional<int> exit_status() {
  std::lock_guard lk(g_mu);
  return world().exit_status;
}

std::vector<std::string> thread_names() {
  std::lock_guard lk(g_mu);
  return world().thread_names;
}

void set_autostart_state(bool enabled) {
  std::lock_guard lk(g_mu);
  world().autostart = enabled;
}

void set_autostart_error(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().autostart_error = std::move(error);
}

int autostart_reads(std::thread::id thread) {
  std::lock_guard lk(g_mu);
  const auto& reads = world().autostart_reads;
  const auto it = reads.find(thread);
  // A thread that never read gives 0, and find adds no entry for it.
  return it == reads.end() ? 0 : it->second;
}

int autostart_reads() {
  std::lock_guard lk(g_mu);
  int all = 0;
  for (const auto& [thread, n] : world().autostart_reads) all += n;
  return all;
}

// Sets the next answer only. No hook is called; report_gnome_extension_change does that
// separately.
void set_gnome_extension_state(GnomeExtensionInfo info) {
  std::lock_guard lk(g_mu);
  world().gnome_extension = std::move(info);
}

void fail_gnome_extension(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().gnome_extension_error = std::move(error);
}

std::vector<bool> gnome_extension_requests() {
  std::lock_guard lk(g_mu);
  return world().gnome_extension_requests;
}

int gnome_extension_reads(std::thread::id thread) {
  std::lock_guard lk(g_mu);
  const auto& reads = world().gnome_extension_reads;
  const auto it = reads.find(thread);
  return it == reads.end() ? 0 : it->second;
}

int gnome_extension_reads() {
  std::lock_guard lk(g_mu);
  int all = 0;
  for (const auto& [thread, n] : world().gnome_extension_reads) all += n;
  return all;
}

void report_gnome_extension_change() {
  // last_hooks returns a copy and releases the lock, so the hook is free to call platform
  // functions. It is called directly, not dispatched, and so runs on the caller's thread even in
  // deferred mode.
  const auto report = last_hooks().gnome_extension_changed;
  if (report) report();
}

void report_autostart_change() {
  const auto report = last_hooks().autostart_changed;
  if (report) report();
}

void report_fullscreen(std::optional<ScreenRect> fullscreen) {
  // Also called directly, so deferred mode does not delay it.
  const auto report = last_hooks().fullscreen_changed;
  if (report) report(fullscreen);
}

void ask_to_quit() {
  const auto quit = last_hooks().request_quit;
  // Dispatched, so in deferred mode the request waits in the queue like other event-loop work.
  if (quit) dispatch(quit);
}

void set_shortcut_door(ShortcutDoor door) {
  std::lock_guard lk(g_mu);
  world().door = door;
}

std::vector<std::vector<DesktopShortcut>> desktop_binds() {
  std::lock_guard lk(g_mu);
  return world().desktop_binds;
}

void set_desktop_shortcuts_info(DesktopShortcutsInfo info) {
  std::lock_guard lk(g_mu);
  world().desktop_info = std::move(info);
}

void fail_desktop_requests(std::optional<std::string> error) {
  std::lock_guard lk(g_mu);
  world().desktop_error = std::move(error);
}

std::vector<std::string> desktop_requests() {
  std::lock_guard lk(g_mu);
  return world().desktop_requests;
}

void report_desktop_shortcuts(std::vector<DesktopBinding> bindings) {
  const auto report = last_hooks().desktop_shortcuts_changed;
  // The bindings are captured by value, since in deferred mode they are read after this call has
  // returned.
  if (report) dispatch([report, bindings] { report(bindings); });
}

void press_desktop_shortcut(const std::string& id) {
  const auto press = last_hooks().desktop_shortcut_pressed;
  if (press) dispatch([press, id] { press(id); });
}

void ask_remote(RemoteAction action) {
  const auto run = last_hooks().remote_action;
  if (run) dispatch([run, action] { run(action); });
}

void start_again() {
  const auto open = last_hooks().open_settings;
  if (open) dispatch(open);
}

// Calls the hook directly because its result is needed here. Empty when no hook is set, as before
// the first run or after a reset.
std::optional<DuckStart> start_duck_painter() {
  const auto start = last_hooks().duck_painter_ready;
  if (!start) return std::nullopt;
  return start();
}

// Returns a copy, so callers can invoke a hook without holding g_mu and a reset meanwhile does not
// pull it away. Before any run the copy holds the hooks' defaults.
AppHooks last_hooks() {
  std::lock_guard lk(g_mu);
  return world().hooks;
}

}  // namespace fake
}  // namespace zubi::platform
