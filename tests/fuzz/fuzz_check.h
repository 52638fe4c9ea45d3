#pragma once
// What the fuzz targets share: a check that ends the run as a crash, so that libFuzzer keeps the
// input that broke a rule.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

// Prints the broken rule (and what it concerns) and aborts.
inline void Require(bool holds, std::string_view rule, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "\nRULE BROKEN: %.*s\n%.*s\n", static_cast<int>(rule.size()), rule.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace fuzzing
