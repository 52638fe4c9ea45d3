// The number syntax of offsets on any text: no crash, no undefined behaviour, and the values it
// gives hold up: blanks around a number change nothing, and a value reads back the same from its
// decimal and its hexadecimal form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "patcher/setup/patch_data.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string Hexadecimal(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "$%llX",
                static_cast<unsigned long long>(static_cast<std::uint64_t>(value)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::Require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto value = patcher::TryParseInteger(text);
  Require(patcher::TryParseInteger(" \t" + text + "\t ") == value,
          "blanks around a text change its value", text);
  if (!value) return 0;
  Require(patcher::TryParseInteger(Hexadecimal(*value)) == value,
          "a value does not read back from its hexadecimal form", text);
  if (*value != std::numeric_limits<std::int64_t>::min()) {
    Require(patcher::TryParseInteger(std::to_string(*value)) == value,
            "a value does not read back from its decimal form", text);
  }
  return 0;
}
