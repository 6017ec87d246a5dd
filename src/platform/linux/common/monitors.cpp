/*
 * Unites the monitors GDK lists into one bounding rectangle, or gives nothing without a display, a
 * monitor or a positive area.
 */
#include <gtk/gtk.h>

#include "platform/linux/common/backend.h"

namespace zubi::lnx {

std::optional<platform::ScreenRect> x_desktop() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int f = gdk_monitor_get_scale_factor(m);
    // GDK's geometry is in scaled units: at factor 2, x 1920 and width 1280 become edges 3840 and
    // 6400.
    const int l = g.x * f, t = g.y * f, r = (g.x + g.width) * f, b = (g.y + g.height) * f;
    if (i == 0 || l < x0) x0 = l;
    if (i == 0 || t < y0) y0 = t;
    if (i == 0 || r > x1) x1 = r;
    if (i == 0 || b > y1) y1 = b;
  }
  if (n == 0 || x1 <= x0 || y1 <= y0) return std::nullopt;
  return platform::ScreenRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace zubi::lnx
