#include "platform/path.h"

namespace platform {

const char kDirectorySeparator = '\\';

}  // namespace platform
