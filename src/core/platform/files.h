// The few file operations the configuration store needs, each done with the system's own
// means, and the system's folders it is kept in. Paths are UTF-8 text; a backend turns
// them into whatever its system takes. One file set per system (src/platform/posix,
// src/platform/win32) is linked beside the backend, or beside the fake in unit tests,
// which work on real temporary folders.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubi::platform {

// The per-user roaming application-data folder where the system has one (Windows);
// nothing elsewhere or when it cannot be found.
std::optional<std::string> roaming_app_data_folder();

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path);

// Puts `data` in place of `path` so that a crash at any moment leaves either the old
// content or the new one: missing folders are created, the data is written to a
// temporary file of this call's own (created exclusively in the same folder, so two
// programs saving at once never write into one file) and flushed to the disk, then it
// takes the name `path`. A failed call removes its temporary file. On failure, the
// system's own description of the error.
std::optional<std::string> replace_file(const std::string& path, std::string_view data);

// Renames `from` to `to`, replacing a file of that name. False when it could not.
bool rename_file(const std::string& from, const std::string& to);

// The names of the plain files in `folder` whose names begin with `prefix` and that were
// last written before `before`; none when the folder cannot be read.
std::vector<std::string> files_written_before(const std::string& folder, std::string_view prefix,
                                              std::chrono::system_clock::time_point before);

// Removes the file `path`. False when it could not.
bool remove_file(const std::string& path);

}  // namespace zubi::platform
