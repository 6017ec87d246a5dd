// The command worker pool, and thread names the kernel keeps.
#include <pthread.h>

#include "platform/common/worker_pool.h"
#include "platform/platform.h"

namespace zubi::platform {

void spawn_task(std::function<void()> fn) { backend::pool_spawn(std::move(fn)); }

void set_current_thread_name(const char* name) {
  // The kernel keeps at most 15 characters; longer names are cut rather than refused.
  char buf[16] = {};
  for (int i = 0; i < 15 && name[i]; ++i) buf[i] = name[i];
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace zubi::platform
