// The duck painter on a real GTK window: its start against a scripted start hook, and what
// its draw handler paints, read back from an image surface.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "look/sprite.h"
#include "platform/gtk/duck_painter.h"

namespace zubi {
namespace {

using look::Look;
using look::Rgba;

const char* kView = R"({"mode":"idle","mood":"triste","facing":"left","pace":"still","chasing":false,"dragEnabled":false})";
const char* kLook = R"({"color":"menta","accessories":["coroa","oculos"]})";

// Stands in for the core's duck_painter_ready hook: counts the starts, answers `look` and
// `view`.
struct Script {
  int starts = 0;
  std::string look = kLook;
  std::string view = kView;
  gtk::DuckStartFn fn() {
    return [this] {
      ++starts;
      return platform::DuckStart{look, view};
    };
  }
};

GtkWidget* new_window() {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_size_request(w, 128, 128);
  gtk_widget_set_app_paintable(w, TRUE);
  gtk_widget_realize(w);
  return w;
}

// Runs the window's draw handler onto a surface prefilled with opaque grey, at `scale`
// device pixels per logical pixel, and returns it (ARGB32, premultiplied).
cairo_surface_t* paint(GtkWidget* w, int scale = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128 * scale, 128 * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  gboolean handled = FALSE;
  g_signal_emit_by_name(w, "draw", cr, &handled);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

Rgba device_pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  // Every duck pixel is opaque, so premultiplied equals straight here.
  return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v),
              static_cast<std::uint8_t>(v >> 24)};
}

// Each sprite pixel must be a (4 * scale)-square block of its colour; transparent ones
// must be cleared to nothing, whatever was under them.
void expect_painted(cairo_surface_t* s, const look::Image& want, int scale) {
  const int block = 4 * scale;
  int bad = 0;
  for (int y = 0; y < 128 * scale; ++y) {
    for (int x = 0; x < 128 * scale; ++x) {
      const Rgba w = look::pixel_at(want, x / block, y / block);
      const Rgba got = device_pixel(s, x, y);
      const bool ok = w.a == 0 ? got == Rgba{0, 0, 0, 0} : got == w;
      if (!ok && ++bad <= 3) ADD_FAILURE() << "device pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(bad, 0);
}

look::Image expected(config::Mood mood, sim::Facing facing, const Look& look) {
  return look::render(look::mood_entry(mood), look::pose_set(look::Animation::Idle)[0], facing, false, 0, look);
}

// Each sprite pixel is 4 x 4 logical pixels, so 4 x scale device pixels.
TEST(DuckPainter, StartsInOrderAndPaintsTheDuckAtFourTimesTheScale) {
  GtkWidget* w = new_window();
  Script script;
  gtk::duck_painter_attach(w, script.fn());
  EXPECT_EQ(script.starts, 1);
  for (int scale : {1, 2}) {
    cairo_surface_t* s = paint(w, scale);
    expect_painted(s, expected(config::Mood::Triste, sim::Facing::Left, Look{"menta", {"coroa", "oculos"}}), scale);
    cairo_surface_destroy(s);
  }
  gtk_widget_destroy(w);
}

TEST(DuckPainter, EventsRepaintWithTheNewViewAndLook) {
  GtkWidget* w = new_window();
  Script script;
  gtk::duck_painter_attach(w, script.fn());
  gtk::duck_painter_on_event("duck:look", R"({"color":"vermelho","accessories":["flor"]})");
  gtk::duck_painter_on_event("settings:changed", "{}");
  gtk::duck_painter_on_event("duck:view", "not json");  // dropped
  gtk::duck_painter_on_event(
      "duck:view", R"({"mode":"idle","mood":"triste","facing":"right","pace":"still","chasing":false,"dragEnabled":false})");
  cairo_surface_t* s = paint(w);
  expect_painted(s, expected(config::Mood::Triste, sim::Facing::Right, Look{"vermelho", {"flor"}}), 1);
  cairo_surface_destroy(s);
  gtk_widget_destroy(w);
}

// Sends a button event of `type` for `button` with `held` buttons already down.
gboolean click(GtkWidget* w, GdkEventType type, guint button, guint held) {
  GdkEvent* ev = gdk_event_new(type);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
  ev->button.button = button;
  ev->button.state = held;
  gboolean handled = FALSE;
  g_signal_emit_by_name(w, type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event", ev, &handled);
  gdk_event_free(ev);
  return handled;
}

// Runs the event loop until `done` or about two seconds pass.
template <typename Fn>
bool pump_until(Fn done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10'000);
  }
  return done();
}

// A part of the window the X server asks to have drawn again (here: the whole window,
// first filled with magenta) gets the duck's own pixels back.
TEST(DuckPainter, ExposedPartsGetTheDuckBack) {
  GtkWidget* w = new_window();
  Script script;
  gtk::duck_painter_attach(w, script.fn());
  gtk_widget_show(w);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w) != 0; }));
  GdkWindow* gw = gtk_widget_get_window(w);
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  const Window xid = GDK_WINDOW_XID(gw);
  const look::Image want = expected(config::Mood::Triste, sim::Facing::Left, Look{"menta", {"coroa", "oculos"}});
  // Reads the window and counts pixels that are not the duck's (transparent ones: not magenta).
  auto wrong_pixels = [&] {
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, xid, 0, 0, 128, 128, AllPlanes, ZPixmap);
    if (!img) return -1;
    int bad = 0;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const unsigned long v = XGetPixel(img, x, y) & 0xffffff;
        const Rgba c = look::pixel_at(want, x / 4, y / 4);
        const unsigned long duck = static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b;
        if (c.a != 0 ? v != duck : v == 0xff00ff) ++bad;
      }
    }
    XDestroyImage(img);
    return bad;
  };
  ASSERT_TRUE(pump_until([&] { return wrong_pixels() == 0; })) << wrong_pixels() << " pixels are not the duck's";
  GC magenta = XCreateGC(dpy, xid, 0, nullptr);
  XSetForeground(dpy, magenta, 0xffff00ff);
  for (int round = 0; round < 2; ++round) {
    XFillRectangle(dpy, xid, magenta, 0, 0, 128, 128);
    EXPECT_GT(wrong_pixels(), 1000) << "the window was not filled with magenta first";
    XClearArea(dpy, xid, 0, 0, 0, 0, True);
    // Only X events are handled, no GTK repaint and no animation timer: the exposure
    // alone must put the duck back.
    GdkDisplay* display = gtk_widget_get_display(w);
    while (GdkEvent* ev = gdk_display_get_event(display)) gdk_event_free(ev);
    EXPECT_EQ(wrong_pixels(), 0) << "pixels that are not the duck's after the exposure";
  }
  XFreeGC(dpy, magenta);
  gtk_widget_destroy(w);
}

TEST(DuckPainter, OpenHandOverTheDuckClosedWhileAButtonIsHeld) {
  GtkWidget* w = new_window();
  Script script;
  gtk::duck_painter_attach(w, script.fn());
  GdkWindow* gw = gtk_widget_get_window(w);
  GdkCursor* open = gdk_window_get_cursor(gw);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(click(w, GDK_BUTTON_PRESS, 1, 0));
  GdkCursor* closed = gdk_window_get_cursor(gw);
  ASSERT_NE(closed, nullptr);
  EXPECT_NE(closed, open);
  // A right click is taken by the duck too: no context menu, still the closed hand.
  EXPECT_TRUE(click(w, GDK_BUTTON_PRESS, 3, GDK_BUTTON1_MASK));
  EXPECT_TRUE(click(w, GDK_BUTTON_RELEASE, 3, GDK_BUTTON1_MASK | GDK_BUTTON3_MASK));
  EXPECT_EQ(gdk_window_get_cursor(gw), closed);
  EXPECT_TRUE(click(w, GDK_BUTTON_RELEASE, 1, GDK_BUTTON1_MASK));
  EXPECT_EQ(gdk_window_get_cursor(gw), open);
  gtk_widget_destroy(w);
}

// A look or view that cannot be read is reported on one line and ends the start: nothing
// is drawn and the painter does not listen to events. Without a start hook there is nothing
// to read at all.
TEST(DuckPainter, AnUnreadableStartIsReportedAndThePainterDoesNotListen) {
  struct Case {
    const char* name;
    std::string look;
    std::string view;
    bool hook;
    std::string message;
  };
  const Case cases[] = {
      {"look", "not json", kView, true, "[zubi] falha ao iniciar o pato: "},
      {"view", kLook, R"({"mode":"idle"})", true, "[zubi] falha ao iniciar o pato: "},
      {"no hook", kLook, kView, false, "[zubi] falha ao iniciar o pato: o programa não entregou o pato\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* w = new_window();
    Script script;
    script.look = c.look;
    script.view = c.view;
    testing::internal::CaptureStderr();
    gtk::duck_painter_attach(w, c.hook ? script.fn() : gtk::DuckStartFn{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(script.starts, c.hook ? 1 : 0);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    cairo_surface_t* s = paint(w);
    EXPECT_EQ(device_pixel(s, 22 * 4, 20 * 4).a, 0);
    cairo_surface_destroy(s);
    gtk::duck_painter_on_event("duck:view", kView);
    s = paint(w);
    EXPECT_EQ(device_pixel(s, 22 * 4, 20 * 4).a, 0);
    cairo_surface_destroy(s);
    gtk_widget_destroy(w);
  }
}

}  // namespace
}  // namespace zubi

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
