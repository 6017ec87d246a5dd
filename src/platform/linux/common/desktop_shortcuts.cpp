// What every desktop door shares: the reports to the core and the action commands.
#include "platform/linux/common/desktop_shortcuts.h"

#include <gio/gio.h>

#include "platform/linux/common/backend.h"

namespace zubi::lnx {

void report_bindings(const std::vector<platform::DesktopBinding>& bindings) {
  if (const auto& hook = hooks().desktop_shortcuts_changed) hook(bindings);
}

void report_press(const std::string& id) {
  if (const auto& hook = hooks().desktop_shortcut_pressed) hook(id);
}

std::vector<platform::DesktopBinding> unbound(const std::vector<platform::DesktopShortcut>& wishes,
                                              const std::string& problem) {
  std::vector<platform::DesktopBinding> out;
  for (const platform::DesktopShortcut& w : wishes) out.push_back({w.id, false, "", problem});
  return out;
}

std::string action_command(const char* option) {
  // Read once: every settings view carries the commands, and the running program's path
  // does not change.
  static const std::string program = [] {
    const ProgramPath self = program_path();
    gchar* quoted = g_shell_quote(self.path ? self.path->c_str() : "zubi");
    std::string out = quoted;
    g_free(quoted);
    return out;
  }();
  return program + " " + option;
}

}  // namespace zubi::lnx
