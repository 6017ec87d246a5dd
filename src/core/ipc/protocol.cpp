#include "ipc/protocol.h"

#include <nlohmann/json.hpp>

namespace zubi::ipc {
namespace {

// Ordered, so that records keep their keys in the order the core wrote them.
using Json = nlohmann::ordered_json;

// Compact, on one line, and never throwing on bad UTF-8 (replaced instead).
std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads a non-negative integer "id". Floats (even 7.0), negatives, strings and
// absent ids are all unusable.
std::optional<std::uint64_t> read_id(const Json& obj) {
  auto it = obj.find("id");
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

const Json* find_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &*it;
}

// Re-encodes JSON text compactly on one line; nullopt when the text is not JSON.
std::optional<Json> reparse(std::string_view text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Parses a line that must hold one JSON object; nullopt when it does not. A trailing
// "\r\n" needs no stripping: the parser takes it for whitespace after the value.
std::optional<Json> parse_object(std::string_view line) {
  std::optional<Json> j = reparse(line);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

Malformed malformed(std::string why, std::optional<std::uint64_t> id = std::nullopt) {
  return Malformed{std::move(why), id};
}

}  // namespace

FromHelper parse_from_helper(std::string_view line) {
  auto obj = parse_object(line);
  if (!obj) return malformed("linha não é um objeto JSON");
  const Json* t = find_string(*obj, "t");
  if (t != nullptr && *t == "shown") return Shown{};
  if (t == nullptr || *t != "call") return malformed("tipo de mensagem desconhecido");

  auto id = read_id(*obj);
  if (!id) return malformed("chamada sem id válido");

  const Json* cmd = find_string(*obj, "cmd");
  if (cmd == nullptr || cmd->get_ref<const std::string&>().empty()) {
    return malformed("chamada sem nome de comando", id);
  }
  auto args = obj->find("args");
  if (args == obj->end() || !args->is_object()) {
    return malformed("argumentos da chamada não são um objeto", id);
  }
  return Call{*id, cmd->get<std::string>(), dump(*args)};
}

FromProgram parse_from_program(std::string_view line) {
  auto obj = parse_object(line);
  if (!obj) return malformed("linha não é um objeto JSON");
  const Json* t = find_string(*obj, "t");
  if (t == nullptr) return malformed("tipo de mensagem desconhecido");
  const std::string& type = t->get_ref<const std::string&>();

  if (type == "reply") {
    auto id = read_id(*obj);
    if (!id) return malformed("resposta sem id válido");
    auto ok = obj->find("ok");
    if (ok == obj->end() || !ok->is_boolean()) return malformed("resposta sem \"ok\"", id);
    auto value = obj->find("value");
    if (value == obj->end()) return malformed("resposta sem valor", id);
    return Reply{*id, ok->get<bool>(), dump(*value)};
  }
  if (type == "event") {
    const Json* name = find_string(*obj, "event");
    if (name == nullptr || name->get_ref<const std::string&>().empty()) {
      return malformed("evento sem nome");
    }
    auto payload = obj->find("payload");
    if (payload == obj->end()) return malformed("evento sem conteúdo");
    return Event{name->get<std::string>(), dump(*payload)};
  }
  if (type == "present") return Present{};
  return malformed("tipo de mensagem desconhecido");
}

// Every embedded value is parsed and dumped again: the text we were handed could hold
// newlines (pretty-printed JSON) that would split the line, or not be JSON at all.

std::string encode_call(const Call& c) {
  Json j;
  j["t"] = "call";
  j["id"] = c.id;
  j["cmd"] = c.cmd;
  auto args = reparse(c.args_json);
  // Arguments that are not an object go out as null, so the program refuses the call
  // (with its id) instead of running it with something we made up.
  j["args"] = (args && args->is_object()) ? std::move(*args) : Json(nullptr);
  return dump(j) + "\n";
}

std::string encode_reply(std::uint64_t id, const platform::CommandReply& r) {
  Json j;
  j["t"] = "reply";
  j["id"] = id;
  auto value = reparse(r.json);
  if (value) {
    j["ok"] = r.ok;
    j["value"] = std::move(*value);
  } else {
    // Never report success with a value we cannot send.
    j["ok"] = false;
    j["value"] = "resposta inválida do programa";
  }
  return dump(j) + "\n";
}

std::string encode_event(std::string_view event, const std::string& payload_json) {
  Json j;
  j["t"] = "event";
  j["event"] = std::string(event);
  auto payload = reparse(payload_json);
  j["payload"] = payload ? std::move(*payload) : Json(nullptr);
  return dump(j) + "\n";
}

std::string encode_present() { return "{\"t\":\"present\"}\n"; }

std::string encode_shown() { return "{\"t\":\"shown\"}\n"; }

std::optional<std::string> helper_failure(const HelperExit& e) {
  if (e.shown || (!e.signaled && e.code == 0)) return std::nullopt;
  // The helper's own diagnostics carry the program's prefix; the reason goes without it.
  std::string_view line = e.last_error_line;
  constexpr std::string_view kPrefix = "[zubi] ";
  if (line.starts_with(kPrefix)) line.remove_prefix(kPrefix.size());
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (!line.empty()) return std::string(line);
  if (e.signaled) return "o processo terminou pelo sinal " + std::to_string(e.code);
  return "o processo terminou com o código " + std::to_string(e.code);
}

}  // namespace zubi::ipc
