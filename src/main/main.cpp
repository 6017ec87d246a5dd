#include <cstdio>
#include <cstdlib>

#include "app/app.h"

int main() {
  int status = zubi::app::run();
  // Worker threads are never joined and still use the shared state, so no static
  // destructor may run: flush what was written and leave at once.
  std::fflush(nullptr);
  std::_Exit(status);
}
