#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
std::optional<std::int64_t> TryParseInteger(std::string_view) { throw std::logic_error("unwritten"); }
std::int64_t ParseInteger(RunState&, std::string_view) { throw std::logic_error("unwritten"); }
}
