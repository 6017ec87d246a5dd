// The settings window: fixed size, centred, focused, one web view on our own origin.
#include <gdk/gdkx.h>

#include <string>

#include "helper.h"
#include "look/preview.h"

namespace zubi::settings {
namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 720;

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Main frame and subframes alike stay on our origin.
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri != nullptr && is_own_uri(uri, kOrigin)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: the default handling
  }
}

// Asked for a new web view (window.open and the like): there is none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_destroy(GtkWidget* window, gpointer data) {
  Helper& h = *static_cast<Helper*>(data);
  // Off the screen first, then the program is told: it may build a new window at once,
  // and two never show together. Tearing down the web engine takes a while longer.
  gtk_widget_hide(window);
  gdk_display_flush(gtk_widget_get_display(window));
  hang_up(h);
  h.window = nullptr;
  h.view = nullptr;
  quit(h, 0);
}

// The page's process crashed: the window would stay blank, so end like a closed window.
gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  std::fputs("[zubi] o processo da página terminou\n", stderr);
  quit(*static_cast<Helper*>(data), 1);
  return TRUE;
}

// A "present" can race the window manager: a window minimised a moment ago is mapped
// again after our focus request went out, and the request is lost. Until the window has
// the focus, each map asks again.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  Helper& h = *static_cast<Helper*>(data);
  report_shown(h);
  if (h.focus_on_map) present_window(h);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Helper*>(data)->focus_on_map = false;
  return FALSE;
}

}  // namespace

GList* duck_icons() {
  // The default duck (first mood, default look), pixel for pixel as in the previews.
  const look::Image img = look::preview_image(look::moods().front(), look::Look{});
  GBytes* bytes = g_bytes_new(img.data(), img.size());
  GdkPixbuf* base = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, look::kSize,
                                              look::kSize, look::kSize * 4);
  g_bytes_unref(bytes);
  GList* icons = nullptr;
  for (int scale : {1, 2, 4}) {
    const int size = look::kSize * scale;
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(base, size, size, GDK_INTERP_NEAREST));
  }
  g_object_unref(base);
  return icons;
}

void build_window(Helper& h, const char* start_path, bool console_to_stdout) {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_pages(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(h, content);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", static_cast<gboolean>(console_to_stdout),
      "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE,
      // Software drawing: a form page needs no GPU, and this keeps the helper light.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  h.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &h);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &h);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &h);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  h.window = GTK_WINDOW(window);
  gtk_window_set_title(h.window, "Zubi — Configurações");
  GList* icons = duck_icons();
  gtk_window_set_icon_list(h.window, icons);
  g_list_free_full(icons, g_object_unref);
  // A non-resizable window takes its content's size, so the size sits on the view.
  gtk_widget_set_size_request(view, kWidth, kHeight);
  gtk_window_set_default_size(h.window, kWidth, kHeight);
  gtk_window_set_resizable(h.window, FALSE);
  gtk_window_set_position(h.window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &h);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), &h);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &h);

  std::string uri = std::string(kOrigin) + start_path;
  webkit_web_view_load_uri(h.view, uri.c_str());
  gtk_widget_show_all(window);
  present_window(h);
}

void present_window(Helper& h) {
  if (h.window == nullptr) return;
  GtkWidget* widget = GTK_WIDGET(h.window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  h.focus_on_map = true;
  gtk_widget_show(widget);
  gtk_window_deiconify(h.window);
  // The X server's own time, so window managers that refuse focus to stale requests
  // still bring us forward.
  guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window)
                     ? gdk_x11_get_server_time(gdk_window)
                     : GDK_CURRENT_TIME;
  gtk_window_present_with_time(h.window, time);
}

}  // namespace zubi::settings
