// The duck window of the Win32 backend and its painter, and the desktop queries' cache.
// The window is a layered, topmost, tool, no-activate, click-through popup painted with
// UpdateLayeredWindow from the core's 32 x 32 picture, each sprite pixel a square block
// of physical pixels. It lives on the event-loop thread (the thread that created it).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zubi::win32 {

// Creates the duck window, hidden. Event-loop thread, once; false on failure (the reason
// is printed as one "[zubi] " line).
bool create_duck_window();
// The duck window, or null before create_duck_window succeeded. Any thread.
HWND duck_hwnd();

// Starts the painter: `ready` answers the current look and view and from then on counts
// the duck window as ready; the painter listens for "duck:view" and "duck:look" from this
// call on. Event-loop thread.
void duck_painter_attach(std::function<platform::DuckStart()> ready);
// Every event the core emits, delivered on the event loop in emission order; dropped
// until attach.
void duck_painter_on_event(std::string_view event, const std::string& payload_json);

// Physical pixels per sprite pixel at a scale: four at 100 %, rounded to whole pixels in
// between (six at 150 %), so every sprite pixel is a square block. The same at a monitor
// DPI (96 is 100 %).
int duck_block_for_scale(double scale);
int duck_block_for_dpi(unsigned dpi);

// Window operations, from any thread. From the event-loop thread they run at once;
// from others they are posted to the window (never waiting for the event loop) and run
// there in the order they were asked. Moves keep only the newest position pending.
// Outer top-left in physical pixels, drawn in the blocks of `scale` (the scale the
// simulation placed it for), resized with the move when that changes the block size.
void duck_set_position(int x, int y, double scale);
void duck_show();                      // shown without taking the focus
void duck_hide();                      // off the screen until the next show
void duck_present();                   // the same as show: the duck never takes focus
void duck_set_click_through(bool click_through);
void duck_set_always_on_top();  // back to the top of the topmost band, nothing else

// The monitor layout, work areas or a DPI may have changed: the next monitors() reads
// the desktop again. Any thread; the shell calls it on WM_DISPLAYCHANGE and on a work-area
// WM_SETTINGCHANGE, the duck window on WM_DPICHANGED (which moves nothing by itself).
void desktop_changed();

}  // namespace zubi::win32
