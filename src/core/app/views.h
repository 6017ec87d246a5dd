// JSON texts of the records the pages receive, keys in the order the pages expect.
#pragma once

#include <string>

#include "app/state.h"
#include "config/config.h"

namespace zubi::app {

// {"required":false,"trusted":true}: nothing on X11 asks permission to move the pointer.
std::string accessibility_status_json();
// {"toggleChase":text|null,"cycleMood":text|null}
std::string shortcut_status_json(const ShortcutStatus& s);
// {"color":...,"accessories":[...]} from the live config, read under its lock.
std::string look_json();

}  // namespace zubi::app
