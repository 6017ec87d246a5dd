// Paints the duck into the duck window and keeps it animated from the events the core
// emits. Runs on the event-loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

using DuckStartFn = std::function<platform::DuckStart()>;

// Starts the duck window's renderer on `window` (the hidden 128 x 128 duck window with an
// RGBA visual): takes the look and the view from `start` (the core's duck_painter_ready
// hook, which from then on counts the duck window as ready), applies them in that order
// and subscribes to "duck:view" and "duck:look". A payload it cannot read is reported and
// ends the start there. The window is cut to the duck's outline where transparent pixels
// would show black, again as soon as a compositor starts or quits. An X error while
// painting is reported once and painting goes on; a picture the server could not show is
// made again.
void duck_painter_attach(GtkWidget* window, DuckStartFn start);

// The pixmaps the painter keeps on the server, newest first (for its tests).
std::vector<unsigned long> duck_painter_pixmaps();

// Every event the core emits, delivered on the event loop; dropped until attach has
// subscribed.
void duck_painter_on_event(std::string_view event, const std::string& payload_json);

}  // namespace zubi::lnx
