// Plasma's own global-shortcut service, kglobalaccel. Event loop only.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

namespace kglobalaccel {
inline constexpr const char* kService = "org.kde.kglobalaccel";
void open(GDBusConnection* bus);
void bind(std::vector<platform::DesktopShortcut> wishes);
// Marks every action inactive, so Plasma lets go of their keys, and stops listening; the
// calls have left when it returns (it runs as the program ends).
void close();
}  // namespace kglobalaccel

}  // namespace zubi::lnx
