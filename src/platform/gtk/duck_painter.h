// Paints the duck into the duck window and keeps it animated from the events the core
// emits. Runs on the event-loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zubi::gtk {

using CommandFn = std::function<platform::CommandReply(const std::string& name, const std::string& args_json)>;

// Starts the duck window's renderer on `window` (the hidden 128 x 128 duck window with an
// RGBA visual): takes the look and the view through `command`, subscribes to "duck:view"
// and "duck:look", then reports ready with the "duck_ready" command.
void duck_painter_attach(GtkWidget* window, CommandFn command);

// Every event the core emits, delivered on the event loop; dropped until attach has
// subscribed.
void duck_painter_on_event(std::string_view event, const std::string& payload_json);

}  // namespace zubi::gtk
