// GTK's accelerator syntax, which GNOME's settings and its shortcut portal speak.
#include "platform/linux/common/gtk_accelerator.h"

#include <gtk/gtk.h>

namespace zubi::lnx {

// One of GTK's accelerators ("<Control><Shift>d", GNOME's syntax) as a combination, when
// it names a key a shortcut may use.
std::optional<platform::Hotkey> parse_gtk_accelerator(const char* accel) {
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accel, &keyval, &mods);
  if (keyval == 0) return std::nullopt;
  platform::Hotkey k;
  if (mods & GDK_CONTROL_MASK) k.mods |= platform::kModControl;
  if (mods & GDK_MOD1_MASK) k.mods |= platform::kModAlt;
  if (mods & GDK_SHIFT_MASK) k.mods |= platform::kModShift;
  if (mods & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) k.mods |= platform::kModSuper;
  keyval = gdk_keyval_to_lower(keyval);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) k.code = std::string("Key") + static_cast<char>('A' + keyval - GDK_KEY_a);
  else if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) k.code = "Digit" + std::to_string(keyval - GDK_KEY_0);
  else if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) k.code = "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  else if (keyval == GDK_KEY_space) k.code = "Space";
  else if (keyval == GDK_KEY_Up) k.code = "ArrowUp";
  else if (keyval == GDK_KEY_Down) k.code = "ArrowDown";
  else if (keyval == GDK_KEY_Left) k.code = "ArrowLeft";
  else if (keyval == GDK_KEY_Right) k.code = "ArrowRight";
  else return std::nullopt;
  return k;
}

// A GTK accelerator in the words the status shows ("Ctrl+Alt+J"); the text itself when it
// names no key a shortcut may use.
std::string accelerator_words(const std::string& accel) {
  const std::optional<platform::Hotkey> k = parse_gtk_accelerator(accel.c_str());
  if (!k) return accel;
  std::string out;
  if (k->mods & platform::kModControl) out += "Ctrl+";
  if (k->mods & platform::kModAlt) out += "Alt+";
  if (k->mods & platform::kModShift) out += "Shift+";
  if (k->mods & platform::kModSuper) out += "Super+";
  const std::string& c = k->code;
  if (c.starts_with("Key")) return out + c.substr(3);
  if (c.starts_with("Digit")) return out + c.substr(5);
  if (c.starts_with("Arrow")) return out + c.substr(5);
  return out + c;
}

}  // namespace zubi::lnx
