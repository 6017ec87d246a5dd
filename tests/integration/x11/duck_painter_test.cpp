// The duck painter on a real GTK window: its start against a scripted start hook, what
// its draw handler paints, read back from an image surface, and what the screen shows
// through X errors and a compositor that starts and quits.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "look/sprite.h"
#include "platform/linux/common/backend.h"
#include "platform/linux/x11/duck_painter.h"
#include "platform/linux/x11/x11.h"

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
  lnx::DuckStartFn fn() {
    return [this] {
      ++starts;
      return platform::DuckStart{look, view};
    };
  }
};

// A duck-sized window; with `rgba`, on the visual with alpha as the program's duck window.
GtkWidget* new_window(bool rgba = false) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_size_request(w, 128, 128);
  gtk_widget_set_app_paintable(w, TRUE);
  if (rgba) gtk_widget_set_visual(w, gdk_screen_get_rgba_visual(gtk_widget_get_screen(w)));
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
  lnx::duck_painter_attach(w, script.fn());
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
  lnx::duck_painter_attach(w, script.fn());
  lnx::duck_painter_on_event("duck:look", R"({"color":"vermelho","accessories":["flor"]})");
  lnx::duck_painter_on_event("settings:changed", "{}");
  lnx::duck_painter_on_event("duck:view", "not json");  // dropped
  lnx::duck_painter_on_event(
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

// The 128 x 128 area at (x, y) of `d` as 0xRRGGBB words, row by row (empty if unreadable).
std::vector<std::uint32_t> grab(Display* dpy, Drawable d, int x, int y) {
  XSync(dpy, False);
  XImage* img = XGetImage(dpy, d, x, y, 128, 128, AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::uint32_t> rgb(128 * 128);
  for (int py = 0; py < 128; ++py)
    for (int px = 0; px < 128; ++px) rgb[py * 128 + px] = XGetPixel(img, px, py) & 0xffffff;
  XDestroyImage(img);
  return rgb;
}

// Pixels of `shot` that do not show `want`: opaque sprite pixels exactly in their colour,
// transparent ones passing `backdrop`. An unreadable shot is all wrong.
int count_wrong(const std::vector<std::uint32_t>& shot, const look::Image& want,
                 const std::function<bool(std::uint32_t)>& backdrop) {
  if (shot.empty()) return 128 * 128;
  int bad = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const std::uint32_t v = shot[y * 128 + x];
      const Rgba c = look::pixel_at(want, x / 4, y / 4);
      const std::uint32_t duck = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
      if (c.a != 0 ? v != duck : !backdrop(v)) ++bad;
    }
  }
  return bad;
}

// A part of the window the X server asks to have drawn again (here: the whole window,
// first filled with magenta) gets the duck's own pixels back.
TEST(DuckPainter, ExposedPartsGetTheDuckBack) {
  GtkWidget* w = new_window();
  Script script;
  lnx::duck_painter_attach(w, script.fn());
  gtk_widget_show(w);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w) != 0; }));
  GdkWindow* gw = gtk_widget_get_window(w);
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  const Window xid = GDK_WINDOW_XID(gw);
  const look::Image want = expected(config::Mood::Triste, sim::Facing::Left, Look{"menta", {"coroa", "oculos"}});
  // Reads the window and counts pixels that are not the duck's (transparent ones: not magenta).
  auto wrong_pixels = [&] {
    return count_wrong(grab(dpy, xid, 0, 0), want, [](std::uint32_t v) { return v != 0xff00ff; });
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
  lnx::duck_painter_attach(w, script.fn());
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
    lnx::duck_painter_attach(w, c.hook ? script.fn() : lnx::DuckStartFn{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(script.starts, c.hook ? 1 : 0);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    cairo_surface_t* s = paint(w);
    EXPECT_EQ(device_pixel(s, 22 * 4, 20 * 4).a, 0);
    cairo_surface_destroy(s);
    lnx::duck_painter_on_event("duck:view", kView);
    s = paint(w);
    EXPECT_EQ(device_pixel(s, 22 * 4, 20 * 4).a, 0);
    cairo_surface_destroy(s);
    gtk_widget_destroy(w);
  }
}

// Every picture a resting duck may show: each idle pose with each frame of the mood's
// effect, eyes open and closed.
std::vector<look::Image> idle_pictures(config::Mood mood, sim::Facing facing, const Look& look) {
  const look::MoodEntry& entry = look::mood_entry(mood);
  const std::size_t ticks = look::effect_entry(entry.effect).frames.size();
  std::vector<look::Image> all;
  for (const auto& pose : look::pose_set(look::Animation::Idle))
    for (std::size_t tick = 0; tick < ticks; ++tick)
      for (bool closed : {false, true}) all.push_back(look::render(entry, pose, facing, closed, tick, look));
  return all;
}

// The wrong pixels of `shot` against the picture it is closest to.
int fewest_wrong(const std::vector<std::uint32_t>& shot, const std::vector<look::Image>& pictures,
                 const std::function<bool(std::uint32_t)>& backdrop) {
  int fewest = INT_MAX;
  for (const auto& p : pictures) fewest = std::min(fewest, count_wrong(shot, p, backdrop));
  return fewest;
}

// Runs `fn` when the duck window's screen reports a compositor starting or quitting, after
// the painter (connected first) has handled it. Disconnects when it goes.
struct CompositedProbe {
  GdkScreen* screen;
  std::function<void()> fn;
  gulong id = 0;
  CompositedProbe(GdkScreen* s, std::function<void()> f) : screen(s), fn(std::move(f)) {
    id = g_signal_connect(screen, "composited-changed",
                          G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<CompositedProbe*>(self)->fn(); }), this);
  }
  ~CompositedProbe() { g_signal_handler_disconnect(screen, id); }
};

// A new window with the painter attached and shown, once the painter has put one of
// `pictures` on it (it paints when the window reaches the screen); null if it did not.
GtkWidget* shown_duck(Script& script, const std::vector<look::Image>& pictures) {
  GtkWidget* w = new_window();
  lnx::duck_painter_attach(w, script.fn());
  bool mapped = false;
  const gulong id = g_signal_connect_after(w, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer m) -> gboolean {
                                             *static_cast<bool*>(m) = true;
                                             return FALSE;
                                           }),
                                           &mapped);
  gtk_widget_show(w);
  const bool ok = pump_until([&] { return mapped; });
  g_signal_handler_disconnect(w, id);
  GdkWindow* gw = gtk_widget_get_window(w);
  if (ok && pump_until([&] {
        return fewest_wrong(grab(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), 0, 0), pictures,
                            [](std::uint32_t) { return true; }) == 0;
      }))
    return w;
  gtk_widget_destroy(w);
  return nullptr;
}

// The pictures the scripted start shows: a sad duck facing left in its look.
std::vector<look::Image> start_pictures() {
  return idle_pictures(config::Mood::Triste, sim::Facing::Left, Look{"menta", {"coroa", "oculos"}});
}

// Another client destroys the duck window behind GDK's back (the program's duck window
// stops listening to structure changes once mapped, so GDK never hears of it). The next
// pictures fail on the server: one line says so, the process goes on, and a window
// attached afterwards gets the duck.
TEST(DuckPainter, AnXErrorWhilePaintingIsReportedOnceAndThePainterGoesOn) {
  const auto sad_left = start_pictures();
  Script script;
  GtkWidget* w = shown_duck(script, sad_left);
  ASSERT_NE(w, nullptr) << "the window does not show the duck";
  GdkWindow* gw = gtk_widget_get_window(w);
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  const Window xid = GDK_WINDOW_XID(gw);

  // As the program does with its duck window once it is mapped.
  lnx::change_x_events(gw, 0, StructureNotifyMask);
  XSync(dpy, False);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, xid);
  XCloseDisplay(other);

  testing::internal::CaptureStderr();
  // Two new pictures (each a new outline and a new pixmap), both refused by the server.
  lnx::duck_painter_on_event(
      "duck:view", R"({"mode":"idle","mood":"triste","facing":"right","pace":"still","chasing":false,"dragEnabled":false})");
  lnx::duck_painter_on_event("duck:look", R"({"color":"vermelho","accessories":["flor"]})");
  XSync(dpy, False);
  while (gtk_events_pending()) gtk_main_iteration();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[zubi] erro do X ao desenhar o pato", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // GDK still thinks the window exists and would fail on it too.
  GdkDisplay* display = gtk_widget_get_display(w);
  gdk_x11_display_error_trap_push(display);
  gtk_widget_destroy(w);
  gdk_x11_display_error_trap_pop_ignored(display);

  Script again;
  GtkWidget* next = shown_duck(again, sad_left);
  EXPECT_NE(next, nullptr) << "the next window does not show the duck";
  if (next) gtk_widget_destroy(next);
}

// Another client frees a picture the painter keeps. Showing that picture again fails on
// the server without a word at that frame (frames of known pictures do not wait for the
// server); the next frame finds out, says so once, drops what the painter keeps and shows
// the picture made anew, instead of leaving the window on the picture before.
TEST(DuckPainter, APictureFreedBehindItsBackIsMadeAgain) {
  const auto sad_left = start_pictures();
  Script script;
  GtkWidget* w = shown_duck(script, sad_left);
  ASSERT_NE(w, nullptr) << "the window does not show the duck";
  const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(w));
  Display* dpy = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w));

  testing::internal::CaptureStderr();
  lnx::duck_painter_on_event("duck:look", R"({"color":"vermelho","accessories":["flor"]})");
  const std::vector<unsigned long> kept = lnx::duck_painter_pixmaps();
  ASSERT_GE(kept.size(), 2u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XFreePixmap(other, kept[1]);  // the picture shown before the new look
  XCloseDisplay(other);
  lnx::duck_painter_on_event("duck:look", kLook);  // back to it, from the cache
  XSync(dpy, False);
  // The next frame, as when a compositor starts: the same picture once more.
  g_signal_emit_by_name(gtk_widget_get_screen(w), "composited-changed");
  const int wrong = fewest_wrong(grab(dpy, xid, 0, 0), sad_left, [](std::uint32_t) { return true; });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong, 0) << "the window still shows another picture";
  EXPECT_EQ(err.rfind("[zubi] erro do X ao desenhar o pato", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  gtk_widget_destroy(w);
}

// The desktop below the duck: one colour, on the root window and as the picture a
// compositor paints behind the windows (_XROOTPMAP_ID). The pixmap lives as long as GDK's
// connection.
constexpr std::uint32_t kDesktop = 0x3366cc;
void paint_desktop(Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  Pixmap pix = XCreatePixmap(dpy, root, 1, 1, DefaultDepth(dpy, DefaultScreen(dpy)));
  GC gc = XCreateGC(dpy, pix, 0, nullptr);
  XSetForeground(dpy, gc, kDesktop);
  XFillRectangle(dpy, pix, gc, 0, 0, 1, 1);
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, root, pix);
  XChangeProperty(dpy, root, XInternAtom(dpy, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pix), 1);
  XClearWindow(dpy, root);
  XSync(dpy, False);
}

// Starts xcompmgr (a compositing manager Debian ships) on the test's display.
GPid start_compositor() {
  gchar* argv[] = {const_cast<gchar*>("xcompmgr"), nullptr};
  GPid pid = 0;
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                     nullptr, &pid, &err)) {
    ADD_FAILURE() << "xcompmgr: " << err->message << " (scripts/install-deps.sh installs it)";
    g_error_free(err);
    return 0;
  }
  return pid;
}

void stop_compositor(GPid pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
}

// A resting duck over a plain desktop while a compositor starts, turns round under it (a
// new picture painted for the compositor) and the compositor quits: the screen shows the
// duck's pixels and the desktop around them, never a black square, and already so the
// moment the compositor's end reaches the program, before any new picture. On the
// program's visual with alpha, and on a plain one, as on a server without one.
TEST(DuckPainter, ACompositorStartingAndQuittingLeavesTheDuckOverTheDesktop) {
  GdkScreen* screen = gdk_screen_get_default();
  ASSERT_NE(gdk_screen_get_rgba_visual(screen), nullptr) << "the test's X server has no visual with alpha";
  Display* dpy = GDK_SCREEN_XDISPLAY(screen);
  const Window root = DefaultRootWindow(dpy);
  paint_desktop(dpy);
  const int x = 300, y = 200;
  const Look look{"menta", {"coroa", "oculos"}};
  const auto left = idle_pictures(config::Mood::Triste, sim::Facing::Left, look);
  const auto right = idle_pictures(config::Mood::Triste, sim::Facing::Right, look);
  auto wrong = [&](const std::vector<look::Image>& pictures) {
    return fewest_wrong(grab(dpy, root, x, y), pictures, [](std::uint32_t v) { return v == kDesktop; });
  };
  for (bool rgba : {true, false}) {
    SCOPED_TRACE(rgba ? "visual with alpha" : "plain visual");
    ASSERT_FALSE(gdk_screen_is_composited(screen));
    GtkWidget* w = new_window(rgba);
    gtk_window_move(GTK_WINDOW(w), x, y);
    Script script;
    lnx::duck_painter_attach(w, script.fn());
    gtk_widget_show(w);
    ASSERT_TRUE(pump_until([&] { return wrong(left) == 0; })) << wrong(left) << " wrong pixels without a compositor";

    const GPid pid = start_compositor();
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(pump_until([&] { return gdk_screen_is_composited(screen) != 0; })) << "the compositor did not start";
    EXPECT_TRUE(pump_until([&] { return wrong(left) == 0; })) << wrong(left) << " wrong pixels under the compositor";
    lnx::duck_painter_on_event(
        "duck:view", R"({"mode":"idle","mood":"triste","facing":"right","pace":"still","chasing":false,"dragEnabled":false})");
    EXPECT_TRUE(pump_until([&] { return wrong(right) == 0; })) << wrong(right) << " wrong pixels after turning round";

    int at_change = -1;
    {
      CompositedProbe probe(screen, [&] { at_change = wrong(right); });
      stop_compositor(pid);
      ASSERT_TRUE(pump_until([&] { return at_change >= 0; })) << "the compositor's end did not reach the program";
    }
    EXPECT_EQ(at_change, 0) << "wrong pixels as soon as the compositor quit";
    EXPECT_TRUE(pump_until([&] { return wrong(right) == 0; })) << wrong(right) << " wrong pixels after the compositor quit";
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
