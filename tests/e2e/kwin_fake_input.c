// Moves KWin's own pointer and presses keys for the KWin end-to-end tests: XTest through
// XWayland reaches neither KWin's pointer nor its global shortcuts, so this Wayland client
// speaks KWin's fake-input protocol (KWin lets any client use it when started with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
//
//   zubi_kwin_fake_input STEP...
//     move X Y      puts the pointer at X, Y (KWin's logical coordinates)
//     keys K,K,...  presses Linux key codes in order and lets them go in reverse
//     wait MS       lets MS milliseconds pass, the requests so far delivered
//
// Exits 0 once every step was delivered and KWin answered a round trip after the last.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;
static uint32_t fake_version;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
  fake_version = version < 4 ? version : 4;
  fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_version);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int number(const char* text, long* out) {
  char* end = NULL;
  *out = strtol(text, &end, 10);
  return end != text && *end == '\0';
}

// "29,42,32": each code pressed in order, then let go in reverse, as fingers would.
static int press_keys(const char* list) {
  long codes[16];
  int n = 0;
  char copy[256];
  if (strlen(list) >= sizeof copy) return 0;
  strcpy(copy, list);
  for (char* part = strtok(copy, ","); part; part = strtok(NULL, ",")) {
    if (n == 16 || !number(part, &codes[n]) || codes[n] < 0) return 0;
    ++n;
  }
  if (n == 0 || fake_version < 4) return 0;
  for (int i = 0; i < n; ++i) org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)codes[i], 1);
  for (int i = n - 1; i >= 0; --i) org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)codes[i], 0);
  return 1;
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display (WAYLAND_DISPLAY=%s)\n", getenv("WAYLAND_DISPLAY"));
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!fake || fake_version < 3) {
    fprintf(stderr, "the compositor offers no fake input with absolute moves\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "Zubi tests", "moves the pointer for a test");

  for (int i = 1; i < argc; ++i) {
    long a = 0, b = 0;
    if (strcmp(argv[i], "move") == 0 && i + 2 < argc && number(argv[i + 1], &a) && number(argv[i + 2], &b)) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int((int)a), wl_fixed_from_int((int)b));
      i += 2;
    } else if (strcmp(argv[i], "keys") == 0 && i + 1 < argc && press_keys(argv[i + 1])) {
      i += 1;
    } else if (strcmp(argv[i], "wait") == 0 && i + 1 < argc && number(argv[i + 1], &a)) {
      wl_display_flush(display);
      struct timespec t = {a / 1000, (a % 1000) * 1000000L};
      nanosleep(&t, NULL);
      i += 1;
    } else {
      fprintf(stderr, "unknown step at '%s'\n", argv[i]);
      return 2;
    }
  }
  const int ok = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return ok ? 0 : 1;
}
