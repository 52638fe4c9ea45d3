#pragma once
// Small text helpers shared by the steps that read user-written text.

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace patcher {

using ascii::IsBlank;
using ascii::TrimBlanks;

// The text between double quotes, as messages quote names.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

}  // namespace patcher
