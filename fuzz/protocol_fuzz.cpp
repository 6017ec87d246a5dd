// The helper line protocol: any line parses to a message or to Malformed, and a parsed
// message encodes to exactly one line that parses back to the same message. The line
// splitter gives the same lines whether the bytes come in one piece or two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.h"
#include "ipc/protocol.h"

using namespace zubi::ipc;

namespace {

bool one_line(const std::string& s) {
  return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

std::vector<std::string> split(std::string_view bytes, std::size_t cut) {
  std::vector<std::string> lines;
  LineBuffer buf;
  auto on_line = [&](std::string_view l) { lines.emplace_back(l); };
  auto on_overflow = [&] { lines.emplace_back("<overflow>"); };
  buf.feed(bytes.substr(0, cut), on_line, on_overflow);
  buf.feed(bytes.substr(cut), on_line, on_overflow);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const FromHelper h = parse_from_helper(line);
  if (const auto* c = std::get_if<Call>(&h)) {
    const std::string out = encode_call(*c);
    FUZZ_CHECK(one_line(out));
    const FromHelper back = parse_from_helper(out);
    const auto* c2 = std::get_if<Call>(&back);
    FUZZ_CHECK(c2 != nullptr);
    FUZZ_CHECK(c2->id == c->id && c2->cmd == c->cmd && c2->args_json == c->args_json);
  } else if (const auto* m = std::get_if<Malformed>(&h)) {
    FUZZ_CHECK(!m->why.empty());
  }

  const FromProgram p = parse_from_program(line);
  if (const auto* r = std::get_if<Reply>(&p)) {
    const std::string out = encode_reply(r->id, {r->ok, r->value_json});
    FUZZ_CHECK(one_line(out));
    const FromProgram back = parse_from_program(out);
    const auto* r2 = std::get_if<Reply>(&back);
    FUZZ_CHECK(r2 != nullptr);
    FUZZ_CHECK(r2->id == r->id && r2->ok == r->ok && r2->value_json == r->value_json);
  } else if (const auto* e = std::get_if<Event>(&p)) {
    const std::string out = encode_event(e->event, e->payload_json);
    FUZZ_CHECK(one_line(out));
    const FromProgram back = parse_from_program(out);
    const auto* e2 = std::get_if<Event>(&back);
    FUZZ_CHECK(e2 != nullptr);
    FUZZ_CHECK(e2->event == e->event && e2->payload_json == e->payload_json);
  } else if (const auto* m = std::get_if<Malformed>(&p)) {
    FUZZ_CHECK(!m->why.empty());
  }

  if (size > 0) {
    FUZZ_CHECK(split(line, data[0] % (size + 1)) == split(line, size));
  }
  return 0;
}
