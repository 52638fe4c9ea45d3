#pragma once
// A disc image as a target: its addresses are the disc's data offsets (sector x 2048 + byte),
// whatever its sectors look like in the file. Every sector a read touches has its codes checked
// (a damaged or protected sector, a Form 2 or an empty one is refused); every write replaces
// whole sectors, their data changed and their EDC/ECC computed afresh, sync, header and
// subheader kept, and leaves untouched sectors alone.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "disc/disc_error.h"
#include "disc/disc_image.h"
#include "patcher/files/target.h"
#include "platform/file_stream.h"

namespace patcher {

// A disc's failure as a system error whose message is the failure in words, so that the steps
// name it wherever they name why a target's transfer failed.
std::error_code DiscErrorCode(const disc::Failure& failure);

// The disc target and a view of its image, which lives as long as the target.
struct OpenedDisc {
  std::unique_ptr<Target> Bytes;
  const disc::DiscImage* Image = nullptr;
};

// The disc held by the image file's open stream, its data track from byte `dataStart` on;
// refused where the file holds no CD image. Writes go through only when `writable`.
disc::Result<OpenedDisc> MakeDiscTarget(std::unique_ptr<platform::FileStream> stream,
                                        std::uint64_t dataStart, bool writable);

}  // namespace patcher
