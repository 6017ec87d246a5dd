// A second X client that takes a key combination away from everyone else, as another
// program on the user's desktop would. Usage:
//   zubi_key_grabber [--locks all|none|num] MODS+KEY      e.g. ctrl+shift+d, alt+shift+1
// Grabs KEY with MODS on the root window (by default also with every combination of
// Caps Lock and Num Lock), prints "grabbed" or "refused: <X error text>" and, when it
// grabbed, stays alive holding the keys until it is killed.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_error = 0;

int on_error(Display*, XErrorEvent* e) {
  if (!g_error) g_error = e->error_code;
  return 0;
}

unsigned modifier_mask(const std::string& name) {
  if (name == "ctrl") return ControlMask;
  if (name == "shift") return ShiftMask;
  if (name == "alt") return Mod1Mask;
  if (name == "super") return Mod4Mask;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string locks = "all";
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--locks") == 0) {
    locks = argv[i + 1];
    i += 2;
  }
  if (i + 1 != argc) {
    std::fprintf(stderr, "usage: %s [--locks all|none|num] MODS+KEY\n", argv[0]);
    return 2;
  }
  std::string combo = argv[i];
  unsigned mods = 0;
  std::size_t plus;
  while ((plus = combo.find('+')) != std::string::npos) {
    unsigned m = modifier_mask(combo.substr(0, plus));
    if (!m) {
      std::fprintf(stderr, "unknown modifier in %s\n", argv[i]);
      return 2;
    }
    mods |= m;
    combo.erase(0, plus + 1);
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  KeySym sym = XStringToKeysym(combo.c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) {
    std::fprintf(stderr, "no key for %s\n", combo.c_str());
    return 2;
  }
  // Mod2 carries Num Lock on the usual keymaps, Xvfb's included.
  std::vector<unsigned> variants;
  if (locks == "all") {
    variants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  } else if (locks == "none") {
    variants = {0};
  } else if (locks == "num") {
    variants = {Mod2Mask};
  } else {
    std::fprintf(stderr, "unknown --locks %s\n", locks.c_str());
    return 2;
  }
  XSetErrorHandler(on_error);
  for (unsigned v : variants) {
    XGrabKey(dpy, code, mods | v, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(dpy, False);
  if (g_error) {
    char text[256] = {};
    XGetErrorText(dpy, g_error, text, sizeof text);
    std::printf("refused: %s\n", text);
    return 1;
  }
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) pause();
}
