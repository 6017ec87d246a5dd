// The one narrow interface between the core and the desktop. The core calls these free
// functions; exactly one backend is linked into each binary: the GTK/X11 backend
// (src/platform/linux) in the program, the in-memory fake (src/platform/fake) in unit tests.
// All geometry is in physical pixels. Unless noted, every function may be called from
// any thread; backends hand window work to the event loop themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubi::platform {

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;                      // full rectangle
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // minus panels
  double scale = 1.0;
  bool primary = false;  // the desktop's own primary flag, where it has one
  bool operator==(const Monitor&) const = default;
};

// A rectangle on the desktop, physical pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct PointerPos {
  int x = 0;
  int y = 0;
};

struct InputState {
  bool ctrl = false;         // either Ctrl key
  bool left_button = false;  // primary button
};

// Modifier bits of a shortcut.
enum Modifier : unsigned {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// A parsed accelerator: a modifier set and a physical key. Two shortcuts are the same
// exactly when both parts are equal, whatever texts they were parsed from.
struct Hotkey {
  unsigned mods = 0;
  // The physical key as a W3C key code name: "KeyD", "Digit5", "F5", "Space", "ArrowUp",
  // and also keys a shortcut may not use ("F13", "Numpad5", "Enter", "Minus", ...).
  std::string code;
  bool operator==(const Hotkey&) const = default;
};

// A command's answer: on success `json` is the answer value; on failure it is the error
// value (a JSON string for argument errors, an object for shortcut errors).
struct CommandReply {
  bool ok = true;
  std::string json = "null";
};

// What the duck window's painter starts from: the current "duck:look" and "duck:view"
// payloads.
struct DuckStart {
  std::string look_json;
  std::string view_json;
};

// What `zubi --toggle-chase`, `zubi --next-mood` and `zubi --settings` ask of the running
// Zubi: what the chase shortcut, the mood shortcut and the tray's settings item do.
enum class RemoteAction { toggle_chase, next_mood, open_settings };

// What the desktop made of one action it was asked to bind (bind_desktop_shortcuts).
struct DesktopBinding {
  std::string id;       // the action ("toggleChase", "cycleMood")
  bool bound = false;   // a trigger of the desktop's choice runs it
  // The desktop's own words for the trigger ("Ctrl+Shift+D", "Super+D"); may be empty.
  std::string trigger;
  // Why it is not bound, in words for the user, when the desktop or the backend knows.
  std::optional<std::string> problem;
  bool operator==(const DesktopBinding&) const = default;
};

// What the core hands the backend when the program starts. These are the only ways a
// backend calls back into the core.
struct AppHooks {
  // Called once on the event loop after the duck window exists (hidden). An error is one
  // line, printed as is on standard error, and ends the program with a failure status.
  std::function<std::optional<std::string>()> setup;
  // Called on the event loop when the application is about to exit.
  std::function<void()> on_exit;
  // Runs one command call; the backend calls it on a worker thread, one task per call.
  std::function<CommandReply(const std::string& name, const std::string& args_json)> command;
  // Called on the event loop for every press and release of a registered global shortcut.
  std::function<void(const Hotkey& key, bool pressed)> on_hotkey;
  // The desktop asked the program to end (a signal, the session ending, a close request):
  // quit as from the tray. Called on the event loop.
  std::function<void()> request_quit;
  // A second start of the program handed over to this one: show the settings window.
  // Called on a worker thread.
  std::function<void()> open_settings;
  // The duck window's painter listens for events from now on: the core answers with the
  // current look and view and from then on counts the duck window as ready. Event loop.
  std::function<DuckStart()> duck_painter_ready;
  // The window holding the focus became full-screen (its rectangle), or the full-screen
  // window left, stopped being full-screen or lost the focus (nothing). Reported on each
  // change only, from any thread; a backend that cannot tell never calls it.
  std::function<void(std::optional<ScreenRect> fullscreen)> fullscreen_changed;
  // `zubi --toggle-chase`, `--next-mood` or `--settings` reached this program. Called on a
  // worker thread.
  std::function<void(RemoteAction action)> remote_action;
  // The desktop reports a press of the action `id` it bound for the program ("toggleChase",
  // "cycleMood"; see bind_desktop_shortcuts). Event loop.
  std::function<void(const std::string& id)> desktop_shortcut_pressed;
  // What the desktop has bound for the program changed: its answer to
  // bind_desktop_shortcuts, the user changing it in the desktop's settings, the service
  // going away or coming back. One entry per action asked for. Event loop.
  std::function<void(const std::vector<DesktopBinding>& bindings)> desktop_shortcuts_changed;
  // The system says the start at login may have changed (its entry was written, removed or
  // switched, by us or by anything else). Called from any thread, once per notice; the
  // core reads the state again on a worker.
  std::function<void()> autostart_changed;
  // GNOME's word on Zubi's Shell extension may have changed (its settings, the shell's
  // report on the extension, the shell leaving or coming back). Called from any thread,
  // once per notice; the core reads it again on a worker.
  std::function<void()> gnome_extension_changed;
};

// Builds the shell (duck window declared, hidden) and runs the event loop until exit_app.
// Returns the exit status. Startup failures print their message and return non-zero.
int run(const AppHooks& hooks);
// Asks the event loop to end; run() then returns `status`.
void exit_app(int status);
// Called instead of run(): asks the program already running for this user and display to
// quit as "Sair" does, and waits until it has ended. Nothing when it has, else why not
// (none is running, it did not answer, it did not end in time).
std::optional<std::string> quit_running();

// Called instead of run(): asks the Zubi running for this user and display (Windows: this
// session) to do `action`. Nothing once it has taken the request, else why not ("nenhum
// Zubi está aberto nesta tela" when none runs).
std::optional<std::string> ask_running(RemoteAction action);

// Runs `fn` on the event-loop thread (queued; returns at once).
void run_on_main(std::function<void()> fn);
// Runs `fn` on the event-loop thread and returns once it has run. On the event-loop thread
// itself it runs `fn` at once (waiting there for the queue would never end).
void run_on_main_wait(std::function<void()> fn);
// Runs `fn` as a task on the command worker pool.
void spawn_task(std::function<void()> fn);
// Names the calling thread in the OS ("zubi-sim", "zubi-hold").
void set_current_thread_name(const char* name);

// Emits a named event with a JSON payload to every window. Failures are ignored.
void emit(std::string_view event, const std::string& payload_json);

// Windows by label ("duck", "settings"). Errors are ignored.
bool window_exists(std::string_view label);
// Outer top-left, and the scale the position was computed for: that of the monitor under
// the duck's feet. A backend that sizes the duck per monitor draws it at this scale, so the
// feet stand where the core put them even while the window overlaps a monitor of another
// scale; a backend with one scale for the whole desktop may ignore it.
void window_set_position(std::string_view label, int x, int y, double scale);
void window_show(std::string_view label);
// Takes the window off the screen without destroying it; window_show brings it back.
void window_hide(std::string_view label);
void window_set_click_through(std::string_view label, bool click_through);
void window_set_always_on_top(std::string_view label);
// Show, restore from minimised, focus, in that order.
void window_present(std::string_view label);

// Builds the settings window. Fails with a description when it cannot be built, including
// when a window labelled "settings" already exists. `on_destroyed` runs on the event loop
// when the window has gone away and every command it sent has run.
std::optional<std::string> build_settings_window(std::function<void()> on_destroyed);

// Monitors in the shell's order, or nothing when the query fails.
std::optional<std::vector<Monitor>> monitors();
// The pointer position, or nothing when it cannot be read.
std::optional<PointerPos> pointer_position();
// The same for a thread that asks many times a second: the server is asked again only
// when the pointer may have moved since this thread's last read, or that read is older
// than `max_age_ms` (a backend that cannot tell always asks).
std::optional<PointerPos> pointer_position_watched(int max_age_ms);
// Keyboard and button state right now.
InputState input_state();
// Blocks the calling thread until a key or mouse button is pressed or let go anywhere, or
// until `timeout_ms` passes (a backend whose events cannot be missed may wait for the
// next change only). False at once when such changes cannot be watched (the caller then
// has to poll).
bool wait_for_input(int timeout_ms);
// Moves the real pointer to absolute coordinates. Returns an error text on failure.
std::optional<std::string> move_pointer(int x, int y);
// Why the duck can never move the pointer on this desktop (a Wayland session), in words
// for the user; nothing when it can.
std::optional<std::string> pointer_control_refusal();

// --- the session ----------------------------------------------------------------------

// Whether the user's session starts the program at login, read from the system on each
// call (it may wait on a slow disk: never from the simulation's thread); false when it
// cannot be read. A backend that can hears changes and reports them through the hooks'
// autostart_changed from the time run() has called setup.
bool autostart_enabled();
// Turns the start at login on or off. Nothing on success, else why not, in words for the
// user.
std::optional<std::string> set_autostart(bool enabled);

// --- global shortcuts -------------------------------------------------------------------

// Parses an accelerator text ("CommandOrControl+Shift+D"): modifier tokens, then exactly
// one key token, joined by "+". Nothing when a piece is empty or unknown, or there is no
// key. The text format is the same on every desktop, so every backend shares this parser.
std::optional<Hotkey> parse_accelerator(std::string_view text);

// Takes a system-wide shortcut for the program. Nothing on success, else the system's short
// description of the refusal. Runs on the event loop; the caller waits for the answer.
std::optional<std::string> register_hotkey(const Hotkey& key);
// Gives one shortcut back / every shortcut of the program. Failures are ignored.
void unregister_hotkey(const Hotkey& key);
void unregister_all_hotkeys();

// --- global shortcuts the desktop binds ---------------------------------------------------
// Wayland desktops let no program take keys itself: the desktop binds the program's actions
// to triggers it chooses, or runs the command-line actions from its own settings.

// How global shortcuts reach this program, chosen once when the backend starts.
enum class ShortcutDoor {
  own_keys,      // the program takes the keys itself: register_hotkey (X11, Windows)
  portal,        // the GlobalShortcuts portal binds the actions and reports presses
  kglobalaccel,  // Plasma's global-shortcut service binds them and reports presses
  gnome,         // GNOME's custom shortcuts run the command-line actions, once the user adds them
  none,          // the user binds the command-line actions in the desktop's own settings
};
ShortcutDoor shortcut_door();

// One action the desktop is asked to bind, with the configured combination as its wish.
struct DesktopShortcut {
  std::string id;           // "toggleChase", "cycleMood"
  std::string description;  // what it does, in words for the desktop's settings
  Hotkey preferred;
  bool operator==(const DesktopShortcut&) const = default;
};

// Asks the desktop to bind these actions (portal, Plasma), or on GNOME updates the custom
// shortcuts the user added. Returns at once; the outcome arrives through the hook
// desktop_shortcuts_changed. Asking again for the same wishes binds nothing anew (some
// desktops ask the user each time). Any thread.
void bind_desktop_shortcuts(std::vector<DesktopShortcut> wishes);

// What the shortcut section of the settings can offer on this desktop.
struct DesktopShortcutsInfo {
  bool can_configure = false;  // the desktop's own shortcut settings can be opened for us
  bool gnome_added = false;    // GNOME: Zubi's custom shortcuts are in its settings
  // The commands a user binds in the desktop's settings, per action.
  std::string toggle_chase_command;
  std::string next_mood_command;
};
DesktopShortcutsInfo desktop_shortcuts_info();
// Opens the desktop's own settings of the program's shortcuts. Nothing once asked, else why
// not, in words for the user.
std::optional<std::string> configure_desktop_shortcuts();
// GNOME: adds the custom shortcuts for these actions (or updates them) to GNOME's keyboard
// settings, or removes them. Nothing on success, else why not, in words for the user.
// Outcomes per action then arrive through desktop_shortcuts_changed.
std::optional<std::string> set_gnome_shortcuts(bool add, std::vector<DesktopShortcut> wishes);

// --- GNOME Shell extension ------------------------------------------------------------------
// On a GNOME Wayland session the compositor tells programs nothing of the pointer or other
// windows; Zubi's own Shell extension does. Nothing is installed or enabled before the user
// asks.

enum class GnomeExtensionState {
  not_installed,        // no copy in the user's or the system's extension folders
  off,                  // installed, not in GNOME's list of enabled extensions
  on,                   // enabled, and the shell runs it
  needs_login,          // enabled, but the shell runs it (or this version of it) only after the next login
  user_extensions_off,  // the user turned every extension of their own off in GNOME
  error,                // enabled, but the shell refused it (`problem` says why)
};

struct GnomeExtensionInfo {
  bool offered = false;  // a GNOME Shell session on Wayland: the settings show the extension
  GnomeExtensionState state = GnomeExtensionState::not_installed;
  bool turned_on = false;  // installed and in GNOME's list of enabled extensions
  // What went wrong reading it, or what the shell said of it, in words for the user.
  std::optional<std::string> problem;
  bool operator==(const GnomeExtensionInfo&) const = default;
};
// Reads the extension's state from GNOME's settings, the extension folders and the shell.
// It may wait on the session bus and the disk: never from the simulation's thread. The
// first call of a run also brings an outdated copy the user had turned on up to this
// Zubi's version, and starts listening for the changes the hook gnome_extension_changed
// reports.
GnomeExtensionInfo gnome_extension_info();
// Turns the extension on (copies this Zubi's build for the running shell into the user's
// extension folder when no copy is installed, enables it in GNOME's settings and in the
// running shell where the shell knows it) or off (disables it and keeps the files).
// Nothing on success, else why not, in words for the user. Waits like gnome_extension_info.
std::optional<std::string> set_gnome_extension(bool on);

// --- tray ---------------------------------------------------------------------------------

struct MenuItem {
  enum class Kind { Check, Plain, Submenu, Separator };
  Kind kind = Kind::Plain;
  std::string id;                  // what a click on it reports (check and plain items)
  std::string text;
  std::vector<MenuItem> children;  // a submenu's items
};

struct TrayIcon {
  std::string id;                 // "main"
  std::string png;                // the icon image, PNG bytes
  bool template_image = false;    // a monochrome mask the desktop may recolour
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = false;
  // Called on the event loop with the clicked item's id.
  std::function<void(const std::string& item_id)> on_menu_click;
};

// Whether this backend can show a tray icon at all. When it cannot, start-up goes on
// without one (and says so once); when it can, a tray that fails to build ends start-up.
bool tray_available();
// Builds the tray icon and its menu; they live until the process ends. An error text when
// any part cannot be built. Event-loop thread only.
std::optional<std::string> create_tray(const TrayIcon& icon);
// Change an item of the tray menu. Setting a check mark here never counts as a click.
// Event-loop thread only; unknown ids do nothing.
void tray_set_checked(std::string_view item_id, bool checked);
void tray_set_text(std::string_view item_id, const std::string& text);

}  // namespace zubi::platform
