#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/app.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "platform/win32/backend.h"
#endif

namespace {

constexpr const char* kHelp =
    "Uso: zubi [OPÇÃO]\n"
    "Zubi, o pato de desktop: um patinho de pixel art que vive sobre as suas janelas.\n"
    "\n"
    "  -h, --help          mostra esta ajuda e sai\n"
    "      --version       mostra a versão e sai\n"
#ifdef _WIN32
    "      --quit          fecha o Zubi aberto nesta sessão, como \"Sair\" no menu\n"
    "      --toggle-chase  liga ou desliga a perseguição do Zubi aberto nesta sessão\n"
    "      --next-mood     passa o Zubi aberto nesta sessão para o próximo humor\n"
    "      --settings      abre as configurações do Zubi aberto nesta sessão\n"
    "\n"
    "Se o Zubi já estiver aberto nesta sessão, ele abre a janela de configurações.\n"
    "As escolhas ficam em %APPDATA%\\app.zubi.desktop\\config.json.\n";
#else
    "      --quit          fecha o Zubi aberto nesta tela, como \"Sair\" no menu\n"
    "      --toggle-chase  liga ou desliga a perseguição do Zubi aberto nesta tela\n"
    "      --next-mood     passa o Zubi aberto nesta tela para o próximo humor\n"
    "      --settings      abre as configurações do Zubi aberto nesta tela\n"
    "\n"
    "As três últimas fazem o mesmo que os atalhos e o menu; servem para criar atalhos\n"
    "nas configurações do sistema onde ele não deixa o Zubi usar os dele (Wayland).\n"
    "\n"
    "Se o Zubi já estiver aberto nesta tela, ele abre a janela de configurações.\n"
    "As escolhas ficam em $XDG_CONFIG_HOME/app.zubi.desktop/config.json\n"
    "(sem XDG_CONFIG_HOME, em ~/.config/app.zubi.desktop/config.json).\n";
#endif

struct RemoteOption {
  const char* flag;
  zubi::platform::RemoteAction action;
};

constexpr RemoteOption kRemoteOptions[] = {
    {"--toggle-chase", zubi::platform::RemoteAction::toggle_chase},
    {"--next-mood", zubi::platform::RemoteAction::next_mood},
    {"--settings", zubi::platform::RemoteAction::open_settings},
};

// The answer of a request to the running Zubi: 0 once it was taken, else 1 and why not.
int report(const std::optional<std::string>& why) {
  if (!why) return 0;
  std::fprintf(stderr, "[zubi] %s\n", why->c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // A GUI program has no console of its own: the answer to an option goes to the console
  // of the program that started it. Without options the backend attaches when it starts.
  if (argc > 1) zubi::win32::attach_parent_console();
#endif
  // Options are read before anything touches the display, so --help works without one.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Zubi %s\n", ZUBI_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--quit") == 0) return report(zubi::platform::quit_running());
    for (const RemoteOption& o : kRemoteOptions) {
      if (std::strcmp(argv[i], o.flag) == 0) return report(zubi::platform::ask_running(o.action));
    }
    const char* what = argv[i][0] == '-' ? "opção desconhecida" : "argumento inesperado";
    std::fprintf(stderr, "[zubi] %s: %s (veja zubi --help)\n", what, argv[i]);
    return 2;
  }
  int status = zubi::app::run();
  // Worker threads are never joined and still use the shared state, so no static
  // destructor may run: flush what was written and leave at once.
  std::fflush(nullptr);
  std::_Exit(status);
}
