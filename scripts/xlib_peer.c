/* The yardstick for scripts/cpu.sh, plain Xlib and nothing else.
 *
 *   xlib_peer window   a 128 x 128 window cut to a shape, kept above, moved along a wide
 *                      circle every 16 ms with a new picture (one of four pixmaps made as
 *                      its background, with its outline) every 100 ms: what a walking
 *                      desktop pet asks of the X server at the least.
 *   xlib_peer mover [MS]  moves the pointer along a wide circle every 50 ms through XTest,
 *                      as a hand would (raw motion events included), one turn in MS
 *                      milliseconds (default 3000: faster than a duck runs, so a chasing
 *                      duck never catches it and keeps moving).
 *
 * Runs until killed. Build: cc -O2 -o xlib_peer xlib_peer.c -lX11 -lXext -lXtst -lm
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { side = 128, pictures = 4 };

static void add_ms(struct timespec *t, long ms) {
  t->tv_nsec += ms * 1000000L;
  while (t->tv_nsec >= 1000000000L) {
    t->tv_nsec -= 1000000000L;
    t->tv_sec += 1;
  }
}

static int mover(Display *dpy, long turn_ms) {
  const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  const double r = (sh < sw ? sh : sw) * 0.35;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (double a = 0;; a += 2 * M_PI * 50 / turn_ms) {
    XTestFakeMotionEvent(dpy, -1, (int)(sw / 2 + r * cos(a)), (int)(sh / 2 + r * sin(a)), 0);
    XFlush(dpy);
    add_ms(&next, 50);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
  return 0;
}

static int window(Display *dpy) {
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
  XSetWindowAttributes at;
  memset(&at, 0, sizeof at);
  at.background_pixel = BlackPixel(dpy, screen);
  const Window w = XCreateWindow(dpy, root, 0, 0, side, side, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel, &at);
  XStoreName(dpy, w, "xlib-peer");
  /* Never the active window, as the pet's is not: Zubi follows the active window's
   * geometry, and one moving 60 times a second would wake it for each move. */
  XWMHints hints = {.flags = InputHint, .input = False};
  XSetWMHints(dpy, w, &hints);
  const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
  const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace, (unsigned char *)&above, 1);
  /* No input: clicks fall through, as through the pet. */
  XShapeCombineRectangles(dpy, w, ShapeInput, 0, 0, NULL, 0, ShapeSet, Unsorted);

  /* Four pictures: a disc whose "feet" take four places, each with its own outline. */
  Pixmap pix[pictures];
  XRectangle outline[pictures][side / 4 + 2];
  int rects[pictures];
  GC gc = XCreateGC(dpy, w, 0, NULL);
  for (int i = 0; i < pictures; ++i) {
    pix[i] = XCreatePixmap(dpy, w, side, side, DefaultDepth(dpy, screen));
    XSetForeground(dpy, gc, 0xf0d020);
    XFillRectangle(dpy, pix[i], gc, 0, 0, side, side);
    rects[i] = 0;
    for (int y = 0; y < side - 16; y += 4) {
      const int half = (int)sqrt((double)(56 * 56 - (y - 56) * (y - 56)) > 0 ? 56 * 56 - (y - 56) * (y - 56) : 0);
      if (half > 0) outline[i][rects[i]++] = (XRectangle){(short)(64 - half), (short)y, (unsigned short)(2 * half), 4};
    }
    outline[i][rects[i]++] = (XRectangle){(short)(32 + 8 * i), side - 16, 16, 16};
  }
  XFreeGC(dpy, gc);
  XMapWindow(dpy, w);
  XFlush(dpy);

  const double r = (sh < sw ? sh : sw) * 0.3;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long frame = 0;; ++frame) {
    const double a = frame * 2 * M_PI / 600; /* one turn in about 10 s */
    XMoveWindow(dpy, w, (int)(sw / 2 + r * cos(a)) - side / 2, (int)(sh / 2 + r * sin(a)) - side / 2);
    if (frame % 6 == 0) { /* a new picture about every 100 ms */
      const int i = (int)(frame / 6 % pictures);
      XShapeCombineRectangles(dpy, w, ShapeBounding, 0, 0, outline[i], rects[i], ShapeSet, YXBanded);
      XSetWindowBackgroundPixmap(dpy, w, pix[i]);
      XClearWindow(dpy, w);
    }
    XFlush(dpy);
    /* It asked for no events; what comes anyway is read once a second, not each frame. */
    if (frame % 60 == 0) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
      }
    }
    add_ms(&next, 16);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
  return 0;
}

int main(int argc, char **argv) {
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fputs("xlib_peer: cannot open the display\n", stderr);
    return 1;
  }
  if (argc >= 2 && argc <= 3 && strcmp(argv[1], "mover") == 0) {
    const long turn_ms = argc == 3 ? atol(argv[2]) : 3000;
    return mover(dpy, turn_ms > 0 ? turn_ms : 3000);
  }
  if (argc == 2 && strcmp(argv[1], "window") == 0) return window(dpy);
  fputs("usage: xlib_peer window | xlib_peer mover [MS]\n", stderr);
  return 2;
}
