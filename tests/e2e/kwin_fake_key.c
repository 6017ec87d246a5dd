/* Presses a key combination through KWin's fake-input protocol, as a real keyboard would
 * reach KWin (XTest on its Xwayland only reaches X clients, never KWin's global shortcuts).
 * KWin lets a client use the protocol when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
 *   zubi_kwin_fake_key KEYCODE...   Linux key codes, pressed in order and let go in reverse
 * Exit 0 once KWin has read the presses, 1 when it does not offer the protocol. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
  }
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {on_global, on_global_remove};

int main(int argc, char **argv) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) {
    fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input version 4\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "zubi tests", "press the shortcuts");
  for (int i = 1; i < argc; ++i) org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)atoi(argv[i]), 1);
  for (int i = argc - 1; i >= 1; --i) org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)atoi(argv[i]), 0);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
