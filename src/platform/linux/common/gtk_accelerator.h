// GTK's accelerator syntax ("<Control><Shift>d"), which GNOME's settings and its shortcut
// portal speak, read as a combination and as the words the shortcut status shows.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::lnx {

std::optional<platform::Hotkey> parse_gtk_accelerator(const char* accel);
std::string accelerator_words(const std::string& accel);

}  // namespace zubi::lnx
