// The bridge between the page and the program: script messages from the page become call
// lines on the socket; replies settle the page's promises; events are handed to the page
// in the order they arrive; "present" brings the window forward.
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "helper.h"

namespace zubi::settings {
namespace {

std::string load_script(const char* name) {
  std::string path = std::string("/app/zubi/bridge/") + name;
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

bool send_line(Helper& h, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = send(h.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "[zubi] conexão com o programa perdida: %s\n", std::strerror(errno));
      quit(h, 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void reject_now(WebKitScriptMessageReply* reply, const char* why) {
  webkit_script_message_reply_return_error_message(reply, why);
}

// Settles the page's promise for call `id`; answers for calls nobody waits on (a second
// answer, or one for a page that has since reloaded) are dropped.
void settle(Helper& h, std::uint64_t id, bool ok, const std::string& value_json) {
  auto it = h.pending.find(id);
  if (it == h.pending.end()) {
    std::fprintf(stderr, "[zubi] resposta para uma chamada desconhecida: %llu\n",
                 static_cast<unsigned long long>(id));
    return;
  }
  Helper::Pending p = it->second;
  h.pending.erase(it);
  std::string text = std::string("{\"ok\":") + (ok ? "true" : "false") +
                     ",\"value\":" + value_json + "}";
  JSCValue* value = jsc_value_new_string(p.context, text.c_str());
  webkit_script_message_reply_return_value(p.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.context);
}

bool page_is_ours(const Helper& h) {
  const char* uri = h.view ? webkit_web_view_get_uri(h.view) : nullptr;
  return uri != nullptr && is_own_uri(uri, kOrigin);
}

void deliver_event(Helper& h, const ipc::Event& e) {
  if (!page_is_ours(h)) return;
  // The payload is JSON the codec produced, hence a valid script expression.
  std::string script = "globalThis.__zubiEmit && globalThis.__zubiEmit(" +
                       nlohmann::json(e.event).dump(-1, ' ', false,
                                                    nlohmann::json::error_handler_t::replace) +
                       "," + e.payload_json + ");";
  webkit_web_view_evaluate_javascript(h.view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                      nullptr, nullptr);
}

void on_line(Helper& h, std::string_view line) {
  ipc::FromProgram msg = ipc::parse_from_program(line);
  if (auto* r = std::get_if<ipc::Reply>(&msg)) {
    settle(h, r->id, r->ok, r->value_json);
  } else if (auto* e = std::get_if<ipc::Event>(&msg)) {
    deliver_event(h, *e);
  } else if (std::holds_alternative<ipc::Present>(msg)) {
    present_window(h);
    // Answered, so the program knows the request reached a live window; a closing window
    // stays silent and the program builds a new one.
    if (!h.quitting) send_line(h, ipc::encode_shown());
  } else {
    const auto& m = std::get<ipc::Malformed>(msg);
    std::fprintf(stderr, "[zubi] mensagem inválida do programa: %s\n", m.why.c_str());
    if (m.id) settle(h, *m.id, false, "\"resposta inválida do programa\"");
  }
}

gboolean on_socket(gint fd, GIOCondition, gpointer data) {
  Helper& h = *static_cast<Helper*>(data);
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    // The program is gone (or closed our end): the window goes with it.
    if (n < 0) std::fprintf(stderr, "[zubi] erro ao ler do programa: %s\n", std::strerror(errno));
    quit(h, 0);
    return G_SOURCE_REMOVE;
  }
  h.input.feed(
      std::string_view(buf, static_cast<std::size_t>(n)),
      [&](std::string_view line) { on_line(h, line); },
      [] { std::fputs("[zubi] mensagem longa demais do programa, descartada\n", stderr); });
  return h.quitting ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  Helper& h = *static_cast<Helper*>(data);
  // The handler lives in our isolated world, injected in the top frame only; the page's
  // address is checked too, so nothing loaded from elsewhere can drive the program.
  if (!page_is_ours(h)) {
    reject_now(reply, "origem recusada");
    return TRUE;
  }
  if (h.quitting) {
    reject_now(reply, "programa indisponível");
    return TRUE;
  }
  JSCValue* cmd = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "cmd") : nullptr;
  JSCValue* args = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "args") : nullptr;
  bool well_formed = cmd && args && jsc_value_is_string(cmd) && jsc_value_is_string(args);
  if (well_formed) {
    char* cmd_text = jsc_value_to_string(cmd);
    char* args_text = jsc_value_to_string(args);
    ipc::Call call{h.next_id++, cmd_text, args_text};
    g_free(cmd_text);
    g_free(args_text);
    h.pending[call.id] = {webkit_script_message_reply_ref(reply),
                          JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    if (!send_line(h, ipc::encode_call(call))) settle(h, call.id, false, "\"programa indisponível\"");
  } else {
    reject_now(reply, "mensagem inválida");
  }
  if (cmd) g_object_unref(cmd);
  if (args) g_object_unref(args);
  return TRUE;
}

}  // namespace

FdCheck parse_ipc_fd(std::string_view arg) {
  constexpr std::string_view kFlag = "--ipc-fd=";
  if (arg.substr(0, kFlag.size()) != kFlag) return {-1, "esperado --ipc-fd=N"};
  std::string_view digits = arg.substr(kFlag.size());
  int fd = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || fd < 0 ||
      digits[0] == '+' || digits[0] == '-') {
    return {-1, "--ipc-fd precisa de um número"};
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return {-1, "--ipc-fd não é um descritor aberto"};
  int type = 0;
  socklen_t len = sizeof type;
  if (!S_ISSOCK(st.st_mode) || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
      type != SOCK_STREAM) {
    return {-1, "--ipc-fd não é um socket"};
  }
  // The web engine's own processes must not inherit it, or the program would never see
  // the socket close when this helper ends.
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return {fd, {}};
}

void install_bridge(Helper& h, WebKitUserContentManager* manager) {
  std::string page = load_script("page.js");
  std::string world = "(function (ORIGIN) {\n" + load_script("world.js") + "\n})(" +
                      nlohmann::json(kOrigin).dump() + ");";
  std::string allow_pattern = std::string(kOrigin) + "/*";
  const char* allow[] = {allow_pattern.c_str(), nullptr};

  WebKitUserScript* page_script = webkit_user_script_new(
      page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* world_script = webkit_user_script_new_for_world(
      world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(manager, page_script);
  webkit_user_content_manager_add_script(manager, world_script);
  webkit_user_script_unref(page_script);
  webkit_user_script_unref(world_script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         kBridgeWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_call), &h);
}

void watch_socket(Helper& h) {
  g_unix_fd_add(h.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_socket, &h);
}

void report_shown(Helper& h) {
  if (h.shown || h.quitting) return;
  h.shown = true;
  send_line(h, ipc::encode_shown());
}

void hang_up(Helper& h) {
  if (h.fd >= 0) shutdown(h.fd, SHUT_RDWR);
}

void quit(Helper& h, int status) {
  if (h.quitting) return;
  h.quitting = true;
  h.exit_status = status;
  gtk_main_quit();
}

}  // namespace zubi::settings
