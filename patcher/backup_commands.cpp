#include <stdexcept>
#include "patcher/steps.h"
namespace patcher {
// Placeholder until this step is written.
void DeleteAllBackups(RunState&) { throw std::logic_error("unwritten"); }
void TestBackup(RunState&, int) { throw std::logic_error("unwritten"); }
void CopyBackup(RunState&, int, int) { throw std::logic_error("unwritten"); }
}
