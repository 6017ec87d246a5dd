// The config file decoder: any bytes either decode or fail with a reason, and whatever
// decodes is written back (compact and indented) to text that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "config/config.h"

using namespace zubi::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DecodeResult r = decode_config(text);
  if (!r.ok()) {
    FUZZ_CHECK(!r.error.empty());
    return 0;
  }
  for (const std::string& encoded : {encode_config(*r.config), encode_config_indented(*r.config)}) {
    FUZZ_CHECK(is_valid_utf8(encoded));
    const DecodeResult again = decode_config(encoded);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again.config == *r.config);
  }
  return 0;
}
