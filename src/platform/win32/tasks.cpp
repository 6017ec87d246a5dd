// The command worker pool, and thread names the debugger and crash reports show.
#include <windows.h>

#include "platform/common/worker_pool.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::platform {

void spawn_task(std::function<void()> fn) { backend::pool_spawn(std::move(fn)); }

void set_current_thread_name(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; elsewhere threads stay unnamed.
  using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), win32::to_wide(name).c_str());
}

}  // namespace zubi::platform
