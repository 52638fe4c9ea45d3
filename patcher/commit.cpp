#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
void CarryOutCommand(RunState&) { throw std::logic_error("unwritten"); }
}
