#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
void SelectPatch(RunState&) { throw std::logic_error("unwritten"); }
}
