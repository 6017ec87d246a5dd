// Global shortcuts on X11: passive key grabs on the root window, made on GDK's own display
// connection so that the event loop, which already reads that connection, receives the
// grabbed keys through an event filter. Everything here runs on the event loop; callers on
// other threads wait for it there.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

using platform::Hotkey;

// Which X modifier bit carries each modifier on this server's keymap.
struct ModMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;  // none when no modifier carries Num_Lock
};

struct Grab {
  Hotkey key;
  KeyCode code = 0;
  unsigned mask = 0;        // the X modifiers the combination needs
  unsigned ignorable = 0;   // lock bits a press may carry on top (Caps Lock, Num Lock)
};

// Event loop only.
std::vector<Grab> g_grabs;
bool g_filter_added = false;
// The combination being held, so its release is reported even when a modifier was let go
// first and the release no longer carries the combination's modifiers.
std::optional<Grab> g_held;

Display* gdk_xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return gdk_x11_display_get_xdisplay(d);
}

ModMasks read_mod_masks(Display* dpy) {
  ModMasks m;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return m;
  bool alt_found = false, super_found = false;
  // Mod1..Mod5 are rows 3..7; Shift, Lock and Control have fixed rows.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode kc = map->modifiermap[row * map->max_keypermod + i];
      if (kc == 0) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, kc, 0, 0);
      const unsigned bit = 1u << row;
      if (sym == XK_Num_Lock && !m.num_lock) m.num_lock = bit;
      if ((sym == XK_Alt_L || sym == XK_Alt_R) && !alt_found) {
        m.alt = bit;
        alt_found = true;
      }
      if ((sym == XK_Super_L || sym == XK_Super_R) && !super_found) {
        m.super = bit;
        super_found = true;
      }
    }
  }
  XFreeModifiermap(map);
  return m;
}

// The keysym of a key code name; only keys a shortcut may use, plus F13 to F24.
std::optional<KeySym> keysym_of(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < code.size(); ++i) {
      if (code[i] < '0' || code[i] > '9') return std::nullopt;
      n = n * 10 + (code[i] - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return std::nullopt;
  }
  static const std::array<std::pair<const char*, KeySym>, 5> named{{
      {"Space", XK_space},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
  }};
  for (const auto& [name, sym] : named) {
    if (code == name) return sym;
  }
  return std::nullopt;
}

unsigned x_mask(unsigned mods, const ModMasks& m) {
  unsigned out = 0;
  if (mods & platform::kModShift) out |= ShiftMask;
  if (mods & platform::kModControl) out |= ControlMask;
  if (mods & platform::kModAlt) out |= m.alt;
  if (mods & platform::kModSuper) out |= m.super;
  return out;
}

// Every combination of the ignorable lock bits, each once (Num Lock may be missing).
std::vector<unsigned> lock_variants(unsigned ignorable) {
  std::vector<unsigned> out{0};
  if (ignorable & LockMask) out.push_back(LockMask);
  const unsigned num = ignorable & ~static_cast<unsigned>(LockMask);
  if (num) {
    out.push_back(num);
    if (ignorable & LockMask) out.push_back(num | LockMask);
  }
  return out;
}

void ungrab(Display* dpy, const Grab& g) {
  GdkDisplay* display = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(display);
  for (unsigned locks : lock_variants(g.ignorable)) XUngrabKey(dpy, g.code, g.mask | locks, root);
  gdk_x11_display_error_trap_pop_ignored(display);
  XFlush(dpy);
}

std::string x_error_text(Display* dpy, int code) {
  char buf[256] = {};
  XGetErrorText(dpy, code, buf, sizeof buf);
  return buf[0] ? std::string(buf) : "erro " + std::to_string(code) + " do servidor X";
}

GdkFilterReturn on_x_event(GdkXEvent* xev, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xev);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& k = ev->xkey;
  const bool pressed = ev->type == KeyPress;
  std::optional<Hotkey> hit;
  if (pressed) {
    // Only the modifier bits count, minus the locks; pointer buttons ride along in state.
    const unsigned state = k.state & (ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                      Mod4Mask | Mod5Mask);
    for (const Grab& g : g_grabs) {
      if (g.code == k.keycode && (state & ~g.ignorable) == g.mask) {
        // X's auto-repeat of a held combination: it acts once, until its release.
        if (g_held && g_held->key == g.key) return GDK_FILTER_REMOVE;
        g_held = g;
        hit = g.key;
        break;
      }
    }
  } else if (g_held && g_held->code == k.keycode) {
    hit = g_held->key;
    g_held.reset();
  }
  if (!hit) return GDK_FILTER_CONTINUE;
  if (hooks().on_hotkey) hooks().on_hotkey(*hit, pressed);
  return GDK_FILTER_REMOVE;
}

std::optional<std::string> grab_on_loop(const Hotkey& key) {
  Display* dpy = gdk_xdisplay();
  if (!dpy) return std::string("sem conexão com o servidor X");
  for (const Grab& g : g_grabs) {
    if (g.key == key) return std::nullopt;  // already ours; X would accept it again too
  }
  auto sym = keysym_of(key.code);
  if (!sym) return "a tecla " + key.code + " não pode ser registrada";
  const KeyCode code = XKeysymToKeycode(dpy, *sym);
  if (code == 0) return "nenhuma tecla deste teclado corresponde a " + key.code;

  if (!g_filter_added) {
    gdk_window_add_filter(nullptr, on_x_event, nullptr);
    // Holding a combination then repeats presses without a fake release before each.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    g_filter_added = true;
  }

  const ModMasks masks = read_mod_masks(dpy);
  Grab g{key, code, x_mask(key.mods, masks), LockMask | masks.num_lock};
  GdkDisplay* display = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  std::vector<unsigned> done;
  for (unsigned locks : lock_variants(g.ignorable)) {
    // X reports a refused grab later, as an error; the trap's pop waits for the answer.
    gdk_x11_display_error_trap_push(display);
    XGrabKey(dpy, code, g.mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    const int err = gdk_x11_display_error_trap_pop(display);
    if (err != 0) {
      gdk_x11_display_error_trap_push(display);
      for (unsigned held : done) XUngrabKey(dpy, code, g.mask | held, root);
      gdk_x11_display_error_trap_pop_ignored(display);
      XFlush(dpy);
      return x_error_text(dpy, err);
    }
    done.push_back(locks);
  }
  g_grabs.push_back(g);
  return std::nullopt;
}

void ungrab_on_loop(const Hotkey& key) {
  Display* dpy = gdk_xdisplay();
  if (!dpy) return;
  for (auto it = g_grabs.begin(); it != g_grabs.end(); ++it) {
    if (it->key == key) {
      // Its release no longer reaches us; a later grab must act on the next press.
      if (g_held && g_held->key == key) g_held.reset();
      ungrab(dpy, *it);
      g_grabs.erase(it);
      return;
    }
  }
}

void ungrab_all_on_loop() {
  Display* dpy = gdk_xdisplay();
  if (dpy) {
    for (const Grab& g : g_grabs) ungrab(dpy, g);
  }
  g_grabs.clear();
  g_held.reset();
}

}  // namespace

}  // namespace zubi::lnx

namespace zubi::platform {

std::optional<std::string> register_hotkey(const Hotkey& key) {
  std::optional<std::string> result;
  run_on_main_wait([&] { result = lnx::grab_on_loop(key); });
  return result;
}

void unregister_hotkey(const Hotkey& key) {
  run_on_main_wait([&] { lnx::ungrab_on_loop(key); });
}

void unregister_all_hotkeys() {
  run_on_main_wait([] { lnx::ungrab_all_on_loop(); });
}

}  // namespace zubi::platform
