// How the Windows file operations wait before trying again a file that another program
// (an antivirus scanner, a backup tool) holds open for a moment.
#pragma once

#include <functional>

namespace zubi::win32 {

// Tries per step (opening the temporary file, moving it into place, renaming) before the
// failure is reported; kRetryWaitMs apart.
inline constexpr int kFileAttempts = 5;
inline constexpr unsigned kRetryWaitMs = 50;

// Replaces the wait between tries (called with the number of the try that just failed,
// from 1); an empty function restores the real 50 ms sleep. For tests: set it only while
// no file operation runs.
void set_file_retry_wait(std::function<void(int failed_attempt)> wait);

}  // namespace zubi::win32
