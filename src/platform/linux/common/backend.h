// What every room of the Linux backend shares (and its integration tests use): the hooks,
// the instance, the settings helper, runtime folders. The core never includes this; it sees
// only platform/platform.h. The namespace is `lnx` because `linux` is a macro in GNU modes.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/common/process.h"
#include "platform/platform.h"

namespace zubi::lnx {

// The hooks given to platform::run; empty callables before it was called.
const platform::AppHooks& hooks();

// The duck window, or null before run() created it. Event-loop thread only.
GtkWidget* duck_window();

// The environment the settings helper starts with: the program's own, minus what the
// backend changed for itself. Free with g_strfreev.
char** helper_environment();

// Makes `dir` (under the runtime directory) a real folder of ours that nobody else can
// enter, so files and sockets there can be neither planted nor swapped. An error text.
std::optional<std::string> private_runtime_folder(const std::string& dir);

// Whether this start is the one Zubi of its user and display. `handed_over`: a Zubi
// already running there was told to open its settings window, so this start ends with
// status 0; `no_answer`: one runs but did not answer. Call once, after GTK is initialised
// and before the event loop runs; a running Zubi's requests arrive on the event loop.
enum class InstanceClaim { ours, handed_over, no_answer };
InstanceClaim claim_instance();

// Where the settings helper lives: next to the running executable (a build) or in
// ../libexec/zubi/ from it (installed), never on PATH.
std::string default_helper_path();

// Starts the settings helper at `path` with one end of a fresh socket pair. Fails when a
// helper already runs or the helper cannot be started. Any thread. `on_destroyed` runs on
// the event loop, once, when the window is gone and every call it sent has run; a helper
// that ends with a failure before its window showed is reported first ("[zubi] não
// consegui abrir as configurações: ").
std::optional<std::string> start_settings_helper(const std::string& path, std::function<void()> on_destroyed);
bool settings_helper_running();
// Asks the running helper to show its window. A request that reaches a window already
// closing is answered by a new window once the old one is gone.
void present_settings_helper();
// Queues one protocol line for the running helper (dropped when there is none). Lines
// queued from any thread reach the helper whole and in the order they were queued.
void send_to_helper(std::string line);
// Ends a running helper and waits up to 2 s for it (program exit).
void end_settings_helper();

// The union of GDK's monitors in the X server's physical pixels (GDK's geometry is in its
// own units, one factor smaller), where the desktops' logical coordinates are mapped to.
// Event-loop thread.
std::optional<platform::ScreenRect> x_desktop();

// Watches the folder of the start-at-login entry and reports every change of the entry
// through the hooks' autostart_changed, on the event loop. Once, after setup.
void watch_autostart();

// Delivers an event to the duck painter on the event loop, in emission order.
void emit_to_duck(std::string_view event, const std::string& payload_json);

}  // namespace zubi::lnx
