#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
void StartUp(RunState&, const std::vector<std::string>&) { throw std::logic_error("unwritten"); }
}
