#pragma once
// Random access to the bytes of a file the user names: the readers of executables and CD images
// take their bytes through the disc library's byte files, so that a huge or short file never
// costs more than the few bytes that are asked for.

#include "disc/byte_file.h"

namespace locator {

using ByteSource = disc::ByteFile;
using disc::LittleEndian32;

}  // namespace locator
