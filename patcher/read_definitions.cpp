#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
void ReadDefinitions(RunState&, platform::TextFileReader&, bool) { throw std::logic_error("unwritten"); }
}
