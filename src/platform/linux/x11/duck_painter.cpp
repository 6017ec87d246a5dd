#include "platform/linux/x11/duck_painter.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "look/animator.h"
#include "platform/common/duck_animation.h"
#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"

namespace zubi::lnx {

namespace {

// Event-loop thread only.
struct Painter {
  GtkWidget* window = nullptr;
  look::Animator anim;
  bool subscribed = false;
  guint timer = 0;
  std::uint64_t shown_paints = 0;
  // The picture for shown_paints, rendered once per paint for both the shape and the draw.
  std::optional<look::Image> shown;
  GdkCursor* open_hand = nullptr;
  GdkCursor* closed_hand = nullptr;
  std::mt19937_64 rng{std::random_device{}()};
  // The opaque pixels last given to the window as its shape (see needs_outline).
  std::bitset<look::kSize * look::kSize> shape;
  // Whether the window is cut to `shape`; unknown after an X error.
  std::optional<bool> shaped = false;
  int shape_scale = 1;
  // Server-side copies of recent pictures at the window's size, newest first: an
  // animation cycles through a few pictures, and showing a known one costs two requests.
  struct Cached {
    look::Image picture;
    int scale = 1;
    Pixmap pixmap = None;
  };
  std::vector<Cached> cache;
  GC gc = nullptr;  // uploads pictures into their pixmaps
  // Pictures made the window's background without waiting for the server's answer, oldest
  // first: one that failed (its pixmap freed behind our back, the window gone) is found
  // among them at a later frame.
  std::deque<xcb_void_cookie_t> unchecked;
  bool exposures_off = false;
  bool uploaded = false;  // the frame being shown made a new pixmap
  // The last frame's X requests failed; set until one succeeds, so a window gone for good
  // is reported once.
  bool x_failing = false;
  GdkScreen* watched_screen = nullptr;  // whose compositor changes repaint the duck
};

// Enough for a walk or run cycle in both directions with its blinks.
constexpr std::size_t kCachedPictures = 16;
// A connection that reads nothing from the server never learns how requests went; past
// this many unanswered backgrounds, one round trip settles them all.
constexpr std::size_t kMaxUnchecked = 8;

Painter& painter() {
  static auto* p = new Painter;  // lives as long as the process, like the window
  return *p;
}

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

gboolean on_timer(gpointer);
void show_frame();

// The SHAPE extension as XCB knows it on GDK's connection (asked once per connection).
xcb_extension_t g_shape_extension = {"SHAPE", 0};
constexpr std::uint8_t kShapeRectangles = 1;  // the extension's minor opcode

// ShapeRectangles as the protocol lays it out (the XCB shape library is not used here).
struct ShapeRectanglesRequest {
  std::uint8_t major = 0;  // both opcodes and the length are filled in by XCB
  std::uint8_t minor = 0;
  std::uint16_t length = 0;
  std::uint8_t operation = ShapeSet;
  std::uint8_t kind = ShapeBounding;
  std::uint8_t ordering = YXBanded;
  std::uint8_t pad = 0;
  std::uint32_t window = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
};
static_assert(sizeof(ShapeRectanglesRequest) == 16);
static_assert(sizeof(XRectangle) == 8);

// Sets the window's bounding shape on GDK's own connection, in physical pixels. Through
// GDK the change would also mark the whole window for a repaint of its own, a second
// wake-up and paint for every frame whose outline differs. An outline goes through XCB,
// so it leaves in the same write as the frame's picture (an Xlib request between XCB ones
// costs a write of its own); its error, like Xlib's under the frame's trap, is dropped.
void set_x_shape(const std::vector<XRectangle>* rects) {
  Painter& p = painter();
  GdkWindow* win = gtk_widget_get_window(p.window);
  Display* dpy = GDK_WINDOW_XDISPLAY(win);
  xcb_connection_t* c = XGetXCBConnection(dpy);
  if (rects) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &g_shape_extension);
    if (shape && shape->present) {
      ShapeRectanglesRequest req;
      req.window = static_cast<std::uint32_t>(GDK_WINDOW_XID(win));
      iovec parts[4];  // XCB uses the two before the request's own
      parts[2] = {&req, sizeof req};
      parts[3] = {const_cast<XRectangle*>(rects->data()), rects->size() * sizeof(XRectangle)};
      const xcb_protocol_request_t info = {2, &g_shape_extension, kShapeRectangles, 1};
      xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_DISCARD_REPLY, parts + 2, &info);
      return;
    }
    XShapeCombineRectangles(dpy, GDK_WINDOW_XID(win), ShapeBounding, 0, 0, const_cast<XRectangle*>(rects->data()),
                            static_cast<int>(rects->size()), ShapeSet, YXBanded);
  } else {
    XShapeCombineMask(dpy, GDK_WINDOW_XID(win), ShapeBounding, 0, 0, None, ShapeSet);
  }
}

// Transparent pixels take both a compositor and a window with alpha (depth 32); without
// either they show as black, so there the window is cut to the duck's opaque pixels (4 x 4
// logical pixels each). Otherwise the window keeps its full rectangle.
bool needs_outline(GdkWindow* win) {
  return !gdk_screen_is_composited(gdk_window_get_screen(win)) || gdk_visual_get_depth(gdk_window_get_visual(win)) != 32;
}

void update_shape(const look::Image& img) {
  Painter& p = painter();
  if (!gtk_widget_get_realized(p.window)) return;
  if (!needs_outline(gtk_widget_get_window(p.window))) {
    if (p.shaped != false) set_x_shape(nullptr);
    p.shaped = false;
    return;
  }
  std::bitset<look::kSize * look::kSize> mask;
  for (int y = 0; y < look::kSize; ++y)
    for (int x = 0; x < look::kSize; ++x) mask[y * look::kSize + x] = look::pixel_at(img, x, y).a != 0;
  const int scale = std::max(1, gtk_widget_get_scale_factor(p.window));
  if (p.shaped == true && mask == p.shape && scale == p.shape_scale) return;
  // One rectangle per run of opaque pixels, row by row and left to right: y-x banded.
  const int unit = 4 * scale;
  std::vector<XRectangle> rects;
  for (int y = 0; y < look::kSize; ++y) {
    for (int x = 0; x < look::kSize;) {
      if (!mask[y * look::kSize + x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < look::kSize && mask[y * look::kSize + end]) ++end;
      rects.push_back(XRectangle{static_cast<short>(x * unit), static_cast<short>(y * unit),
                                 static_cast<unsigned short>((end - x) * unit), static_cast<unsigned short>(unit)});
      x = end;
    }
  }
  set_x_shape(&rects);
  p.shape = mask;
  p.shape_scale = scale;
  p.shaped = true;
}

// A new scale resizes the window: its shape and background picture follow in physical
// pixels (the old background would be tiled over the larger window).
void on_scale_changed(GObject*, GParamSpec*, gpointer) {
  if (painter().shown) show_frame();
}

// A compositor that starts or quits changes how transparent pixels look (see
// needs_outline): the outline follows at once, or a resting duck would sit in a black
// square until its next picture. The visual stays: it has alpha whether or not a
// compositor runs.
void on_composited_changed(GdkScreen*, gpointer) {
  Painter& p = painter();
  if (p.window && p.shown) show_frame();
}

// Shows what the animator painted and sleeps until its next deadline.
void sync() {
  Painter& p = painter();
  // The same pixels again cost no repaint and no shape work.
  if (backend::take_new_picture(p.anim, p.shown_paints, p.shown)) show_frame();
  if (p.timer != 0) {
    g_source_remove(p.timer);
    p.timer = 0;
  }
  if (auto due = look::next_deadline(p.anim)) {
    const double wait = std::max(0.0, std::ceil(*due - now_ms()));
    p.timer = g_timeout_add(static_cast<guint>(wait), on_timer, nullptr);
  }
}

gboolean on_timer(gpointer) {
  Painter& p = painter();
  p.timer = 0;  // this source ends when we return
  look::advance(p.anim, now_ms());
  sync();
  return G_SOURCE_REMOVE;
}

// One pixel as cairo and a 32-bit X visual store it: premultiplied ARGB in a native word.
std::uint32_t premultiplied_argb(const look::Rgba& c) {
  auto pm = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
  return static_cast<std::uint32_t>(c.a) << 24 | pm(c.r) << 16 | pm(c.g) << 8 | pm(c.b);
}

// Clears to transparent and draws the picture shown, four logical pixels per sprite pixel
// (GTK's device scale adds the monitor's factor).
void draw_picture(cairo_t* cr) {
  Painter& p = painter();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  if (const auto& img = p.shown) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, look::kSize, look::kSize);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < look::kSize; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < look::kSize; ++x) {
        row[x] = premultiplied_argb(look::pixel_at(*img, x, y));
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, look::kSize, look::kSize);
    cairo_fill(cr);
    cairo_surface_destroy(s);
  }
  cairo_restore(cr);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  draw_picture(cr);
  return TRUE;
}

// The picture at the window's size (four physical pixels per sprite pixel and scale unit)
// in a pixmap of the window's depth: premultiplied ARGB for a 32-bit window, plain RGB
// otherwise (its transparent pixels are cut away by the outline).
Pixmap pixmap_for(const look::Image& img, GdkWindow* win) {
  Painter& p = painter();
  const int scale = std::max(1, gdk_window_get_scale_factor(win));
  for (std::size_t i = 0; i < p.cache.size(); ++i) {
    if (p.cache[i].scale == scale && p.cache[i].picture == img) {
      std::rotate(p.cache.begin(), p.cache.begin() + static_cast<long>(i), p.cache.begin() + static_cast<long>(i) + 1);
      return p.cache.front().pixmap;
    }
  }
  Display* dpy = GDK_WINDOW_XDISPLAY(win);
  Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(win));
  const int depth = gdk_visual_get_depth(gdk_window_get_visual(win));
  const int side = look::kSize * 4 * scale;
  const Pixmap pix = XCreatePixmap(dpy, GDK_WINDOW_XID(win), side, side, depth);
  if (!p.gc) p.gc = XCreateGC(dpy, pix, 0, nullptr);
  std::vector<std::uint32_t> data(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const look::Rgba c = look::pixel_at(img, x / (4 * scale), y / (4 * scale));
      data[static_cast<std::size_t>(y) * side + x] =
          depth == 32 ? premultiplied_argb(c)
                      : static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
  }
  XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(data.data()), side, side, 32, 0);
  if (image) {
    // The words above are in this machine's byte order; Xlib converts for the server.
    image->byte_order = std::endian::native == std::endian::big ? MSBFirst : LSBFirst;
    XPutImage(dpy, pix, p.gc, image, 0, 0, 0, 0, side, side);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
  }
  if (p.cache.size() == kCachedPictures) {
    XFreePixmap(dpy, p.cache.back().pixmap);
    p.cache.pop_back();
  }
  p.cache.insert(p.cache.begin(), Painter::Cached{img, scale, pix});
  p.uploaded = true;
  return pix;
}

// Shows a new picture at once: its pixmap becomes the window's background, so the X
// server itself paints it, now and whenever a part of the window is exposed again (a
// window moved off it, the outline changed under a window manager's frame), without
// waking this program. GTK's own redraw would take a wake-up and many more requests.
void paint_now() {
  Painter& p = painter();
  GdkWindow* win = gtk_widget_get_window(p.window);
  if (!win || !gtk_widget_get_mapped(p.window) || !p.shown) {
    gtk_widget_queue_draw(p.window);  // GTK draws it once it is mapped
    return;
  }
  Display* dpy = GDK_WINDOW_XDISPLAY(win);
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const auto xid = static_cast<xcb_window_t>(GDK_WINDOW_XID(win));
  const auto pixmap = static_cast<std::uint32_t>(pixmap_for(*p.shown, win));
  // With the picture as its background, exposures leave nothing to do: GDK's connection
  // stops receiving them.
  if (!p.exposures_off) {
    change_x_events(win, 0, ExposureMask);
    p.exposures_off = true;
  }
  // Checked through XCB: its error, if any, waits for us instead of being lost in the trap.
  p.unchecked.push_back(xcb_change_window_attributes_checked(c, xid, XCB_CW_BACK_PIXMAP, &pixmap));
  // The repaint through XCB as well, so the outline, the picture and the repaint leave in
  // one write. Its error is dropped, as the trap dropped Xlib's: the background's tells.
  xcb_discard_reply(c, xcb_clear_area_checked(c, 0, xid, 0, 0, 0, 0).sequence);
  xcb_flush(c);
}

// Drops every server-side resource the painter keeps, ignoring errors: some may already
// be gone (freed behind our back, or made for a window that no longer exists).
void forget_server_state(GdkDisplay* display) {
  Painter& p = painter();
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (const auto& c : p.cache) XFreePixmap(dpy, c.pixmap);
  if (p.gc) XFreeGC(dpy, p.gc);
  gdk_x11_display_error_trap_pop_ignored(display);
  p.cache.clear();
  p.gc = nullptr;
  p.unchecked.clear();
  p.shaped.reset();
  p.exposures_off = false;
}

// The error of the first background shown since that failed, once the server has
// answered for it; answers not yet read are waited for only when too many are pending.
std::optional<int> failed_background(Display* dpy) {
  Painter& p = painter();
  xcb_connection_t* c = XGetXCBConnection(dpy);
  std::optional<int> failed;
  auto take = [&](xcb_generic_error_t* e) {
    if (e && !failed) failed = e->error_code;
    std::free(e);
  };
  if (p.unchecked.size() > kMaxUnchecked) {
    take(xcb_request_check(c, p.unchecked.back()));
    p.unchecked.pop_back();
  }
  while (!p.unchecked.empty()) {
    void* reply = nullptr;
    xcb_generic_error_t* e = nullptr;
    if (!xcb_poll_for_reply(c, p.unchecked.front().sequence, &reply, &e)) break;  // not answered yet
    std::free(reply);
    take(e);
    p.unchecked.pop_front();
  }
  return failed;
}

// Says once, until painting works again, that the server refused what the painter asked,
// and drops everything it keeps there, so the next frame makes it all again.
void x_failed(GdkDisplay* display, int code) {
  Painter& p = painter();
  if (!p.x_failing) {
    char text[256] = "";
    XGetErrorText(GDK_DISPLAY_XDISPLAY(display), code, text, sizeof text);
    std::fprintf(stderr, "[zubi] erro do X ao desenhar o pato (%s); o pato continua\n", text);
  }
  p.x_failing = true;
  forget_server_state(display);
}

// One frame's requests on GDK's connection (outline, then picture) under one error trap:
// an X error there (the window or a pixmap destroyed by another client) would otherwise
// end the process in GDK's handler. Only a frame that made a new pixmap waits for the
// server's answer, since the pixmap is kept only if it was made; the frames of an
// animation cycling through known pictures do not wait, and a background of theirs that
// failed is found by a later frame. After an error everything the painter keeps on the
// server is made again, from this frame on.
void show_frame() {
  Painter& p = painter();
  GdkDisplay* display = gtk_widget_get_display(p.window);
  if (auto code = failed_background(GDK_DISPLAY_XDISPLAY(display))) x_failed(display, *code);
  gdk_x11_display_error_trap_push(display);
  p.uploaded = false;
  if (p.shown) update_shape(*p.shown);
  paint_now();
  if (!p.uploaded) {
    gdk_x11_display_error_trap_pop_ignored(display);
    return;
  }
  const int code = gdk_x11_display_error_trap_pop(display);
  if (code == 0) {
    p.x_failing = false;
    return;
  }
  x_failed(display, code);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  show_frame();
  return FALSE;
}

void set_cursor(GdkCursor* c) {
  Painter& p = painter();
  if (GdkWindow* w = gtk_widget_get_window(p.window)) ignoring_x_errors([&] { gdk_window_set_cursor(w, c); });
}

gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer) {
  set_cursor(painter().closed_hand);
  return TRUE;  // nothing else reacts to a click on the duck, so no context menu either
}

gboolean on_button_release(GtkWidget*, GdkEventButton* ev, gpointer) {
  // The open hand comes back once the last held button is let go.
  const guint held = ev->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
  const guint self = ev->button >= 1 && ev->button <= 3 ? (GDK_BUTTON1_MASK << (ev->button - 1)) : 0;
  if ((held & ~self) == 0) set_cursor(painter().open_hand);
  return TRUE;
}

GdkCursor* named_cursor(GdkDisplay* d, const char* name, GdkCursorType fallback) {
  if (GdkCursor* c = gdk_cursor_new_from_name(d, name)) return c;
  return gdk_cursor_new_for_display(d, fallback);
}

void start_failed(const std::string& why) {
  std::fprintf(stderr, "[zubi] falha ao iniciar o pato: %s\n", why.c_str());
}

}  // namespace

void duck_painter_attach(GtkWidget* window, DuckStartFn start) {
  Painter& p = painter();
  // A fresh start on this window: nothing from an earlier attach carries over.
  if (p.timer != 0) g_source_remove(p.timer);
  p.timer = 0;
  p.anim = look::Animator{};
  p.subscribed = false;
  p.shown_paints = 0;
  p.shown.reset();
  p.shaped = false;
  p.exposures_off = false;
  p.x_failing = false;
  // Pixmaps and their GC have the old window's depth.
  if (p.window && p.window != window) forget_server_state(gtk_widget_get_display(window));
  p.window = window;
  p.anim.random = [] {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return unit(painter().rng);
  };

  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(window, "button-release-event", G_CALLBACK(on_button_release), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  if (GdkScreen* screen = gtk_widget_get_screen(window); screen != p.watched_screen) {
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), nullptr);
    p.watched_screen = screen;
  }
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!p.open_hand) p.open_hand = named_cursor(display, "grab", GDK_HAND1);
  if (!p.closed_hand) p.closed_hand = named_cursor(display, "grabbing", GDK_FLEUR);
  gtk_widget_realize(window);
  set_cursor(p.open_hand);

  // Look, then view, then listen; a payload that cannot be read ends the sequence and
  // leaves what was already applied in place. Events reach the painter through the event
  // loop's queue, so one emitted after `start` answered still arrives once it listens.
  if (!start) return start_failed("o programa não entregou o pato");
  if (auto error = backend::start_animation(p.anim, start(), now_ms())) return start_failed(*error);
  sync();

  p.subscribed = true;
}

std::vector<unsigned long> duck_painter_pixmaps() {
  std::vector<unsigned long> out;
  for (const auto& c : painter().cache) out.push_back(c.pixmap);
  return out;
}

void duck_painter_on_event(std::string_view event, const std::string& payload_json) {
  Painter& p = painter();
  if (p.subscribed && backend::apply_duck_event(p.anim, event, payload_json, now_ms())) sync();
}

}  // namespace zubi::lnx
