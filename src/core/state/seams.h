// The replaceable piece of the shared floor, so unit tests can hold the disk up. The
// program never changes it. Start-up's own pieces are in app/seams.h.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config.h"

namespace zubi::state::seams {

// Writes one configuration snapshot on the "zubi-save" thread; whether it was written.
extern std::function<bool(const config::Config&, const std::optional<std::string>& path)> write_config;

// Puts the program's own version back.
void restore_defaults();

}  // namespace zubi::state::seams
