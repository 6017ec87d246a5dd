// Accelerator texts: parsing ignores letter case, validation never fails without a kind
// and a message and accepts exactly what parses to a usable key, and the label of a valid
// text is never empty and stays UTF-8 when the text is.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "config/config.h"
#include "platform/platform.h"
#include "keys/accelerator.h"

using namespace zubi;

namespace {

std::string ascii_case(std::string_view s, int (*change)(int)) {
  std::string out(s);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) ch = static_cast<char>(change(c));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = platform::parse_accelerator(text);
  FUZZ_CHECK(platform::parse_accelerator(ascii_case(text, ::tolower)) == parsed);
  FUZZ_CHECK(platform::parse_accelerator(ascii_case(text, ::toupper)) == parsed);
  if (parsed) FUZZ_CHECK(!parsed->code.empty());

  const keys::Validated v = keys::validate_accelerator(keys::kToggleChase, text);
  FUZZ_CHECK(v.key.has_value() != v.error.has_value());
  if (v.key) {
    FUZZ_CHECK(v.key == parsed);
  } else {
    FUZZ_CHECK(v.error->field == std::string(keys::kToggleChase));
    FUZZ_CHECK(v.error->kind == "invalid" || v.error->kind == "noModifier" || v.error->kind == "reserved");
    FUZZ_CHECK(!v.error->message.empty());
    if (!parsed) FUZZ_CHECK(v.error->message == keys::kInvalidMessage);
  }

  const std::string label = keys::shortcut_label(text);
  if (v.key) FUZZ_CHECK(!label.empty());
  if (config::is_valid_utf8(text)) FUZZ_CHECK(config::is_valid_utf8(label));
  return 0;
}
