// The tray icon through libayatana-appindicator: a StatusNotifierItem whose GTK menu is
// exported over D-Bus, or, where no StatusNotifier host runs, the library's own XEmbed
// icon. Everything here runs on the event loop.
#include <fcntl.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/linux/common/backend.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

// The folder under the user's runtime directory that holds the icon file.
constexpr const char* kAppFolder = kAppId;
constexpr const char* kIndicatorId = kAppId;

// A mask the desktop may recolour is named "-symbolic": panels that recolour symbolic
// icons do so by that suffix.
std::string icon_name(const platform::TrayIcon& icon) {
  return icon.template_image ? "zubi-tray-symbolic" : "zubi-tray";
}

struct TrayItem {
  GtkWidget* widget = nullptr;
  gulong click_handler = 0;
};

struct Tray {
  GDBusConnection* bus = nullptr;  // null without a session bus
  AppIndicator* indicator = nullptr;
  std::map<std::string, TrayItem, std::less<>> items;
  std::function<void(const std::string&)> on_click;
};

// Built once and kept until the process ends, like the icon itself.
Tray* g_tray = nullptr;

std::string errno_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Writes the icon as <dir>/<name>.png through a fresh temporary file and a rename, so a
// reader never sees half a file and no existing path is ever written through.
std::optional<std::string> write_icon(const std::string& dir, const std::string& name, const std::string& png) {
  std::string tmp = dir + "/.icon-XXXXXX";
  const int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno_text("não consegui criar", tmp);
  std::size_t done = 0;
  while (done < png.size()) {
    const ssize_t n = write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto err = errno_text("não consegui gravar", tmp);
      close(fd);
      unlink(tmp.c_str());
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  const std::string path = dir + "/" + name + ".png";
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    auto err = errno_text("não consegui gravar", path);
    unlink(tmp.c_str());
    return err;
  }
  return std::nullopt;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* id = static_cast<const std::string*>(data);
  if (g_tray && g_tray->on_click) g_tray->on_click(*id);
}

void add_items(GtkMenuShell* shell, const std::vector<platform::MenuItem>& items, Tray& tray);

GtkWidget* make_item(const platform::MenuItem& item, Tray& tray) {
  using Kind = platform::MenuItem::Kind;
  GtkWidget* w = nullptr;
  switch (item.kind) {
    case Kind::Separator:
      return gtk_separator_menu_item_new();
    case Kind::Submenu: {
      w = gtk_menu_item_new_with_label(item.text.c_str());
      GtkWidget* sub = gtk_menu_new();
      add_items(GTK_MENU_SHELL(sub), item.children, tray);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
      return w;
    }
    case Kind::Check:
      w = gtk_check_menu_item_new_with_label(item.text.c_str());
      break;
    case Kind::Plain:
      w = gtk_menu_item_new_with_label(item.text.c_str());
      break;
  }
  // The handler gets the map's copy of the id, which lives as long as the menu. Ids are
  // unique; were one repeated, both items would report it and changes reach the first.
  auto [it, fresh] = tray.items.try_emplace(item.id);
  const gulong handler =
      g_signal_connect(w, "activate", G_CALLBACK(on_item_activate), const_cast<std::string*>(&it->first));
  if (fresh) it->second = {w, handler};
  return w;
}

void add_items(GtkMenuShell* shell, const std::vector<platform::MenuItem>& items, Tray& tray) {
  for (const auto& item : items) gtk_menu_shell_append(shell, make_item(item, tray));
}

TrayItem* find_item(std::string_view id) {
  if (!g_tray) return nullptr;
  auto it = g_tray->items.find(id);
  return it == g_tray->items.end() ? nullptr : &it->second;
}

}  // namespace

}  // namespace zubi::lnx

namespace zubi::platform {

bool tray_available() { return true; }

std::optional<std::string> create_tray(const TrayIcon& icon) {
  if (lnx::g_tray) return std::string("o ícone da bandeja já existe");
  const std::string dir = std::string(g_get_user_runtime_dir()) + "/" + lnx::kAppFolder;
  if (auto err = lnx::private_runtime_folder(dir)) return "ícone da bandeja: " + *err;
  const std::string name = lnx::icon_name(icon);
  if (auto err = lnx::write_icon(dir, name, icon.png)) return "ícone da bandeja: " + *err;

  // Connect to the session bus before the indicator and its menu exporter each ask for it
  // on their own: when both requests open the shared connection at once, the indicator now
  // and then gets none, never registers, and no icon appears. Without a session bus the
  // library falls back to the XEmbed icon by itself.
  auto* tray = new lnx::Tray;
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  tray->on_click = icon.on_menu_click;
  GtkWidget* menu = gtk_menu_new();
  lnx::add_items(GTK_MENU_SHELL(menu), icon.menu, *tray);
  gtk_widget_show_all(menu);

  AppIndicator* ind = app_indicator_new_with_path(lnx::kIndicatorId, name.c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (!ind) {
    gtk_widget_destroy(menu);
    if (tray->bus) g_object_unref(tray->bus);
    delete tray;
    return std::string("não consegui criar o ícone da bandeja");
  }
  app_indicator_set_icon_full(ind, name.c_str(), icon.tooltip.c_str());
  app_indicator_set_title(ind, icon.tooltip.c_str());
  app_indicator_set_menu(ind, GTK_MENU(menu));
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  tray->indicator = ind;
  lnx::g_tray = tray;
  return std::nullopt;
}

void tray_set_checked(std::string_view item_id, bool checked) {
  lnx::TrayItem* item = lnx::find_item(item_id);
  if (!item || !GTK_IS_CHECK_MENU_ITEM(item->widget)) return;
  // GTK reports a changed mark as an activation; that one is ours, not the user's.
  g_signal_handler_block(item->widget, item->click_handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), checked);
  g_signal_handler_unblock(item->widget, item->click_handler);
}

void tray_set_text(std::string_view item_id, const std::string& text) {
  if (lnx::TrayItem* item = lnx::find_item(item_id)) gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), text.c_str());
}

}  // namespace zubi::platform
