// The in-memory platform: implements every function of platform/platform.h without a
// display, records what the core asked for, and lets tests play the desktop. Everything
// here is thread-safe; callbacks (run_on_main, spawn_task, on_destroyed) always run with
// no fake lock held, so they may call back into the platform.
//
// Starting state after reset(): one monitor 1920 × 1080 at scale 1 (work area minus a
// 40 px panel at the bottom), the pointer at (0, 0), no key or button down, the "duck"
// window existing and hidden (the real backend creates it before setup), no settings
// window, nothing recorded, callbacks run inline.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace zubi::platform::fake {

// Back to the starting state above. Drops queued callbacks without running them.
void reset();

// --- desktop ------------------------------------------------------------------------------
void set_monitors(std::vector<Monitor> monitors);
// While on, monitors() answers nothing (the query failed).
void fail_monitors(bool fail);
// Nothing makes pointer_position() answer nothing (unreadable).
void set_pointer(std::optional<PointerPos> pos);
void set_input_state(InputState state);
// While an error text is set, move_pointer fails with it and the pointer stays put.
void fail_move_pointer(std::optional<std::string> error);
// While set, pointer_control_refusal answers it, as on a Wayland session.
void refuse_pointer_control(std::optional<std::string> why);
// Every successful move_pointer target, in order. A successful move also sets the pointer.
std::vector<PointerPos> pointer_moves();

// --- windows ------------------------------------------------------------------------------
struct WindowState {
  bool exists = false;
  bool visible = false;
  bool click_through = false;
  bool always_on_top = false;
  std::optional<PointerPos> position;  // outer top-left once set
  int presents = 0;                    // window_present calls
};
// One call to a window function, recorded only when the window existed at that moment
// (the real backend ignores calls on absent windows).
struct WindowOp {
  std::string label;
  std::string op;  // "set_position", "show", "set_click_through", "set_always_on_top", "present"
  int x = 0, y = 0;        // set_position
  double scale = 0;        // set_position: the scale the position was computed for
  bool flag = false;       // set_click_through
};
WindowState window(std::string_view label);
// Makes a window appear (hidden) or vanish without running any handler.
void set_window_exists(std::string_view label, bool exists);
// All recorded window calls in order; with a label, only that window's.
std::vector<WindowOp> window_ops(std::optional<std::string_view> label = std::nullopt);

// While an error text is set, build_settings_window fails with it.
void fail_build_settings(std::optional<std::string> error);
// Calls of build_settings_window, successful or not.
int settings_builds();
// The user closes the settings window: it vanishes and its on_destroyed runs (through
// run_on_main, so it is queued in deferred mode). False when no settings window is open.
bool close_settings_window();

// --- global shortcuts -----------------------------------------------------------------------
// Shortcuts currently held, in registration order.
std::vector<Hotkey> registered_hotkeys();
// While set for a shortcut (matched by identity), registering it fails with the text, as
// when another program holds it.
void refuse_hotkey(const Hotkey& key, std::optional<std::string> description);
// Every register_hotkey / unregister_hotkey / unregister_all_hotkeys call, as text:
// "register Control+Shift+KeyD", "unregister …", "unregister all".
std::vector<std::string> hotkey_calls();
void clear_hotkey_calls();
// The user presses or releases a shortcut: calls the hooks' on_hotkey (through run_on_main)
// when the program holds it. False when it does not.
bool press_hotkey(const Hotkey& key, bool pressed = true);

// --- global shortcuts the desktop binds --------------------------------------------------
// Which door shortcut_door() answers; own_keys after reset().
void set_shortcut_door(ShortcutDoor door);
// Every bind_desktop_shortcuts call's wishes, in order.
std::vector<std::vector<DesktopShortcut>> desktop_binds();
// What desktop_shortcuts_info answers (set_gnome_shortcuts also sets its gnome_added).
void set_desktop_shortcuts_info(DesktopShortcutsInfo info);
// While set, configure_desktop_shortcuts and set_gnome_shortcuts fail with it.
void fail_desktop_requests(std::optional<std::string> error);
// Each successful configure_desktop_shortcuts ("configure") and set_gnome_shortcuts ("add
// toggleChase=Control+Shift+KeyD cycleMood=…", "remove") call, as text.
std::vector<std::string> desktop_requests();
// The desktop's word on what it bound: calls the hooks' desktop_shortcuts_changed (through
// run_on_main).
void report_desktop_shortcuts(std::vector<DesktopBinding> bindings);
// The desktop reports a press of a bound action: the hooks' desktop_shortcut_pressed
// (through run_on_main).
void press_desktop_shortcut(const std::string& id);
// `zubi --toggle-chase` and the like reached the program: the hooks' remote_action
// (through spawn_task).
void ask_remote(RemoteAction action);

// --- tray -----------------------------------------------------------------------------------
struct TrayItemState {
  MenuItem::Kind kind = MenuItem::Kind::Plain;
  std::string text;
  bool checked = false;
};
// Off: tray_available() answers false, as on a desktop the backend cannot show a tray on.
void set_tray_available(bool available);
// While set, create_tray fails with it.
void fail_create_tray(std::optional<std::string> error);
// The icon as built (nothing before create_tray succeeded).
std::optional<TrayIcon> tray_icon();
// An item of the built menu by id (submenu items too).
std::optional<TrayItemState> tray_item(std::string_view id);
// How many tray_set_checked / tray_set_text calls ran.
int tray_updates();
// The user clicks an item: calls the icon's on_menu_click (through run_on_main).
void click_tray_item(const std::string& id);

// --- events -------------------------------------------------------------------------------
struct Emitted {
  std::string event;
  std::string payload;  // JSON text as given
};
std::vector<Emitted> events();
std::vector<std::string> event_names();
void clear_events();

// --- event loop, tasks, exit ------------------------------------------------------------------
// Off (default): run_on_main and spawn_task run their function inline on the caller's
// thread. On: they queue it; drain() runs queued functions (and any they queue) in order.
void set_deferred(bool deferred);
// Returns how many functions ran.
int drain();
// Takes the queued functions without running them, so a test can run them in any order.
std::vector<std::function<void()>> take_queued();
// The status of the last exit_app, nothing before any.
std::optional<int> exit_status();
// Names given through set_current_thread_name, in order.
std::vector<std::string> thread_names();

// --- the session ------------------------------------------------------------------------
// What autostart_enabled reads (the user or another program changed it); off after reset().
void set_autostart_state(bool enabled);
// While an error text is set, set_autostart fails with it and changes nothing.
void set_autostart_error(std::optional<std::string> error);
// How many times autostart_enabled was called since reset(): on the given thread, or on
// any thread.
int autostart_reads(std::thread::id thread);
int autostart_reads();

// --- GNOME Shell extension ---------------------------------------------------------------
// What gnome_extension_info reads (not offered after reset()).
void set_gnome_extension_state(GnomeExtensionInfo info);
// While an error text is set, set_gnome_extension fails with it and changes nothing.
void fail_gnome_extension(std::optional<std::string> error);
// Each successful set_gnome_extension call's argument, in order. A success also sets the
// state read afterwards: on (turned on) or off.
std::vector<bool> gnome_extension_requests();
// How many times gnome_extension_info was called since reset(): on the given thread, or on
// any thread.
int gnome_extension_reads(std::thread::id thread);
int gnome_extension_reads();
// The desktop says the extension may have changed: calls the hooks' gnome_extension_changed
// on the caller's thread. Nothing without the hook.
void report_gnome_extension_change();

// --- the desktop calling back --------------------------------------------------------------
// The desktop asks the program to end (a signal, the session ending): calls the hooks'
// request_quit through run_on_main. Nothing without the hook.
void ask_to_quit();
// The window holding the focus becomes full-screen or stops being so: calls the hooks'
// fullscreen_changed on the caller's thread. Nothing without the hook.
void report_fullscreen(std::optional<ScreenRect> fullscreen);
// The system says the start at login changed: calls the hooks' autostart_changed on the
// caller's thread. Nothing without the hook.
void report_autostart_change();
// A second start hands over to this one: calls the hooks' open_settings through spawn_task.
void start_again();
// The duck window's painter starts: the hooks' duck_painter_ready answer, called on the
// caller's thread; nothing without the hook.
std::optional<DuckStart> start_duck_painter();

// run(hooks) here: calls hooks.setup; on an error prints the error text as one line on
// standard error and returns 1;
// otherwise runs hooks.on_exit as if the loop had ended at once and returns the status of
// an exit_app made during setup (0 when none). The hooks stay available afterwards:
AppHooks last_hooks();

}  // namespace zubi::platform::fake
