// The settings window on Windows: not there yet. Opening it fails with this reason, which
// the core reports as "[zubi] não consegui abrir as configurações: ...".
#include "platform/platform.h"

namespace zubi::platform {

std::optional<std::string> build_settings_window(std::function<void()>) {
  return "a janela de configurações ainda não existe no Windows";
}

}  // namespace zubi::platform
