#pragma once
// Disc images on disk: a file stream as a ByteFile, and the opening of an image by the name a user
// gives: a .cue (its first data track's image file, named relative to the cue's folder), a raw
// image or an ISO image. Compressed images are refused with what to do.

#include <cstdint>
#include <memory>
#include <string>

#include "disc/byte_file.h"
#include "disc/disc_error.h"
#include "platform/file_stream.h"

namespace disc {

// The stream's bytes; writes go through only when `writable`.
std::unique_ptr<ByteFile> StreamByteFile(std::unique_ptr<platform::FileStream> stream,
                                         std::uint64_t size, bool writable);

struct OpenedImage {
  std::unique_ptr<ByteFile> File;
  std::string ImageName;  // the file that holds the sectors: the .bin a .cue names, or the name
  std::string CueName;    // the .cue it was named by, or empty
  // Where the data track's first sector (its INDEX 01) lies in the file: DiscImage::Open's start.
  std::uint64_t DataStart = 0;
};

// Opens the image that `name` names, for reading or for reading and writing with `share`.
Result<OpenedImage> OpenImage(const std::string& name,
                              platform::FileAccess access = platform::FileAccess::Read,
                              platform::FileShare share = platform::FileShare::DenyNone);

}  // namespace disc
