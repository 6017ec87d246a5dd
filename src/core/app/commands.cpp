// The command table the pages call. Each entry decodes every argument it declares before
// its body runs, so a malformed call fails with a text and changes nothing.
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/app.h"
#include "keys/accelerator.h"
#include "shortcuts/registry.h"
#include "sim/duck.h"
#include "state/state.h"
#include "state/views.h"

namespace zubi::app {

namespace {

using Json = nlohmann::json;
using platform::CommandReply;
using state::accessibility_status_json;
using state::app_state;
using state::build_settings_view_json;

// JSON string text; bytes that are not UTF-8 (a command name comes from outside) are
// replaced instead of throwing.
std::string quote(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text is plain words here and becomes a JSON string on the way out, so callers must not quote
// the whole message themselves.
CommandReply fail(const std::string& text) { return {false, quote(text)}; }
// Takes text that is already JSON and passes it through untouched; a plain string has to go
// through quote() first, as cmd_validate_shortcut does.
CommandReply answer(std::string json) { return {true, std::move(json)}; }
CommandReply null_answer() { return {true, "null"}; }

// Reads arguments by key; the first problem is kept as the call's error text.
class Args {
 public:
  // Borrows both the name and the object, so they must outlive this reader; run_command keeps them
  // in scope until the command has returned.
  Args(std::string_view cmd, const Json& obj) : cmd_(cmd), obj_(obj) {}

  // An empty optional means missing or of the wrong type, with error_ filled in; a JSON null
  // counts as present but wrong. Callers' "if (!on)" therefore tests whether the argument was
  // read, not whether it is false.
  std::optional<bool> boolean(const char* key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) return wrong_type(key, "um booleano");
    return v->get<bool>();
  }

  std::optional<std::string> text(const char* key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) return wrong_type(key, "um texto");
    return v->get<std::string>();
  }

  // One element that is not a string refuses the whole list, so ["coroa", 3] yields an error and
  // not a shorter list. An empty array is accepted and gives an empty list.
  std::optional<std::vector<std::string>> texts(const char* key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_array()) return wrong_type(key, "uma lista de textos");
    std::vector<std::string> out;
    for (const Json& item : *v) {
      if (!item.is_string()) return wrong_type(key, "uma lista de textos");
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  std::optional<config::Mood> mood(const char* key) {
    auto id = text(key);
    if (!id) return std::nullopt;
    auto m = config::mood_from_id(*id);
    if (!m) {
      // When text() fails, its own message stands; this one is for a string that names no mood.
      // The id is quoted inside the message, and fail() later escapes those quotes with the rest.
      error_ = "argumento \"" + std::string(key) + "\" do comando " + std::string(cmd_) +
               ": humor desconhecido " + quote(*id);
    }
    return m;
  }

  // A ShortcutsConfig object: both accelerator texts.
  std::optional<config::ShortcutsConfig> shortcuts(const char* key) {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    const char* what = "um objeto com os textos \"toggleChase\" e \"cycleMood\"";
    if (!v->is_object()) return wrong_type(key, what);
    auto chase = v->find("toggleChase");
    auto mood = v->find("cycleMood");
    // The end checks come first because dereferencing a missing key's iterator is undefined.
    // Further keys in the object are ignored.
    if (chase == v->end() || mood == v->end() || !chase->is_string() || !mood->is_string()) {
      return wrong_type(key, what);
    }
    return config::ShortcutsConfig{chase->get<std::string>(), mood->get<std::string>()};
  }

  // Meaningful only after a read returned empty; before that error_ is blank. Each failing read
  // overwrites error_, so commands return at their first failure to report that one.
  CommandReply failure() const { return fail(error_); }

 private:
  const Json* find(const char* key) {
    auto it = obj_.find(key);
    if (it == obj_.end()) {
      error_ = "o comando " + std::string(cmd_) + " precisa do argumento \"" + key + "\"";
      return nullptr;
    }
    // Points into the caller's parsed arguments; nothing is copied until a typed reader takes the
    // value out.
    return &*it;
  }

  // Returning nullopt_t lets every typed reader record the error and return its own empty optional
  // in one statement.
  std::nullopt_t wrong_type(const char* key, const char* what) {
    error_ = "o argumento \"" + std::string(key) + "\" do comando " + std::string(cmd_) +
             " deve ser " + what;
    return std::nullopt;
  }

  std::string_view cmd_;
  const Json& obj_;
  std::string error_;
};

CommandReply cmd_duck_ready(Args&) {
  mark_duck_ready();
  return null_answer();
}

CommandReply cmd_get_duck_view(Args&) { return answer(sim::view_to_json(app_state().view.get())); }

CommandReply cmd_get_settings_view(Args&) { return answer(build_settings_view_json()); }

CommandReply cmd_set_mood(Args& a) {
  auto m = a.mood("mood");
  if (!m) return a.failure();
  apply_mood(*m);
  return null_answer();
}

CommandReply cmd_set_chasing(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  // The reply confirms only that the message was sent to the simulation, not that the duck has
  // already changed.
  app_state().sim_tx.send(sim::SetChasing{*on});
  return null_answer();
}

CommandReply cmd_set_drag_enabled(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  // Where the pointer can never be moved, the page's error path shows why and the box
  // stays unticked.
  if (*on) {
    // Asked only when switching on, so switching off is never refused here. A refusal returns
    // before the send and leaves the simulation's setting alone.
    if (auto why = platform::pointer_control_refusal()) return fail(*why);
  }
  app_state().sim_tx.send(sim::SetDragEnabled{*on});
  return answer(*on ? "true" : "false");
}

CommandReply cmd_release_mouse(Args&) {
  app_state().sim_tx.send(sim::ReleaseMouse{});
  return null_answer();
}

// The error is passed on as JSON already; going through fail() would wrap it in a string and the
// page would receive text instead of its structure.
CommandReply shortcut_failure(const keys::ShortcutError& e) { return {false, keys::error_json(e)}; }

// Update and reset share this path, so the defaults can be refused just like the user's own
// choice. Success answers with the settings view built after the replacement.
CommandReply replace_with(const config::ShortcutsConfig& next) {
  if (auto err = shortcuts::replace_shortcuts(next)) return shortcut_failure(*err);
  return answer(build_settings_view_json());
}

CommandReply cmd_update_shortcuts(Args& a) {
  auto next = a.shortcuts("shortcuts");
  if (!next) return a.failure();
  return replace_with(*next);
}

CommandReply cmd_reset_shortcuts(Args&) { return replace_with(config::default_shortcuts()); }

CommandReply cmd_validate_shortcut(Args& a) {
  auto field = a.text("field");
  if (!field) return a.failure();
  auto accelerator = a.text("accelerator");
  if (!accelerator) return a.failure();
  keys::Validated v = keys::validate_accelerator(*field, *accelerator);
  if (v.error) return shortcut_failure(*v.error);
  return answer(quote(*accelerator));
}

CommandReply cmd_pause_shortcuts(Args& a) {
  auto paused = a.boolean("paused");
  if (!paused) return a.failure();
  // A page that closes while paused does not leave the shortcuts off: open_settings registers a
  // resume for when its window is destroyed.
  shortcuts::set_shortcuts_paused(*paused);
  return null_answer();
}

CommandReply cmd_accessibility_status(Args&) { return answer(accessibility_status_json()); }

CommandReply cmd_request_accessibility(Args&) {
  state::broadcast_settings();
  return answer(accessibility_status_json());
}

CommandReply cmd_get_look(Args&) { return answer(state::look_json()); }

CommandReply cmd_set_color(Args& a) {
  auto id = a.text("color");
  if (!id) return a.failure();
  // Only the type is checked here. An unknown color id still reaches apply_color, whereas set_mood
  // refuses an unknown id while decoding.
  apply_color(*id);
  return null_answer();
}

CommandReply cmd_set_accessories(Args& a) {
  auto ids = a.texts("accessories");
  if (!ids) return a.failure();
  apply_accessories(*ids);
  return null_answer();
}

CommandReply cmd_set_free_roam(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  apply_free_roam(*on);
  return null_answer();
}

CommandReply cmd_set_autostart(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  if (auto why = platform::set_autostart(*on)) return fail(*why);
  refresh_autostart();
  return null_answer();
}

CommandReply cmd_configure_desktop_shortcuts(Args&) {
  if (auto why = platform::configure_desktop_shortcuts()) return fail(*why);
  return null_answer();
}

// GNOME's custom shortcuts, written or removed only when the user asks.
CommandReply cmd_set_gnome_shortcuts(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  // The lambda returns the shortcuts by value, so the platform call below works on a copy, outside
  // the access to the config.
  const config::ShortcutsConfig texts = app_state().config.with([](config::Config& c) { return c.shortcuts; });
  if (auto why = platform::set_gnome_shortcuts(*on, shortcuts::desktop_wishes(texts))) return fail(*why);
  state::broadcast_settings();
  return null_answer();
}

// Zubi's GNOME Shell extension, installed or enabled only when the user asks. The answer
// is read again here, on the command's worker, and the view follows.
CommandReply cmd_set_gnome_extension(Args& a) {
  auto on = a.boolean("enabled");
  if (!on) return a.failure();
  if (auto why = platform::set_gnome_extension(*on)) return fail(*why);
  // Must precede the broadcast, or the pages would be sent the extension's state from before the
  // change.
  state::read_gnome_extension();
  state::broadcast_settings();
  return null_answer();
}

CommandReply cmd_reset_home(Args&) {
  clear_home();
  return null_answer();
}

struct Command {
  std::string_view name;
  CommandReply (*run)(Args&);
};

// The size must match the entries. One too many fails to compile; one too few leaves a last entry
// with an empty name and a null function, which an empty command name would match and call.
constexpr std::array<Command, 22> kCommands{{
    {"duck_ready", cmd_duck_ready},
    {"get_duck_view", cmd_get_duck_view},
    {"get_settings_view", cmd_get_settings_view},
    {"set_mood", cmd_set_mood},
    {"set_chasing", cmd_set_chasing},
    {"set_drag_enabled", cmd_set_drag_enabled},
    {"release_mouse", cmd_release_mouse},
    {"update_shortcuts", cmd_update_shortcuts},
    {"reset_shortcuts", cmd_reset_shortcuts},
    {"validate_shortcut", cmd_validate_shortcut},
    {"pause_shortcuts", cmd_pause_shortcuts},
    {"accessibility_status", cmd_accessibility_status},
    {"request_accessibility", cmd_request_accessibility},
    {"get_look", cmd_get_look},
    {"set_color", cmd_set_color},
    {"set_accessories", cmd_set_accessories},
    {"set_free_roam", cmd_set_free_roam},
    {"reset_home", cmd_reset_home},
    {"set_autostart", cmd_set_autostart},
    {"configure_desktop_shortcuts", cmd_configure_desktop_shortcuts},
    {"set_gnome_shortcuts", cmd_set_gnome_shortcuts},
    {"set_gnome_extension", cmd_set_gnome_extension},
}};

}  // namespace

platform::CommandReply run_command(const std::string& name, const std::string& args_json) {
  const Command* cmd = nullptr;
  for (const Command& c : kCommands) {
    if (c.name == name) cmd = &c;
  }
  if (cmd == nullptr) return fail("comando desconhecido: " + quote(name));

  // With exceptions off, bad text gives a discarded value, tested next. Empty text is bad too, so
  // a command without arguments still needs "{}".
  const Json args = Json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return fail("os argumentos do comando " + name + " não são JSON válido");
  if (!args.is_object()) return fail("os argumentos do comando " + name + " devem ser um objeto JSON");
  // Has to come before the command runs, since app_state() aborts the process when nothing is
  // installed yet.
  if (!state::has_app_state()) return fail("o Zubi ainda está iniciando");

  Args a(name, args);
  return cmd->run(a);
}

}  // namespace zubi::app
