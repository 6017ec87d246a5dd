// Plasma's own global-shortcut service, kglobalaccel. Event loop only.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

namespace kglobalaccel {
bool present(GDBusConnection* bus);
void open(GDBusConnection* bus);
void bind(std::vector<platform::DesktopShortcut> wishes);
}  // namespace kglobalaccel

}  // namespace zubi::lnx
