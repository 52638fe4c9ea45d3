/*
 * Opens a named file for reading and hands it out as a ByteSource that owns the stream and checks
 * reads against the size found at opening.
 */
#include "locator/byte_source.h"

#include "platform/file_stream.h"

namespace locator {
namespace {

class FileByteSource final : public ByteSource {
 public:
  FileByteSource(std::unique_ptr<platform::FileStream> stream, std::uint64_t size)
      : stream_(std::move(stream)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t count) override {
    // Compares by subtraction, since offset + count could wrap; reading nothing at the very end
    // passes this test.
    if (offset > size_ || count > size_ - offset) return false;
    // Seeks before each read, so calls may come in any order, though not at the same time: they
    // share the stream's position.
    return stream_->Seek(static_cast<std::int64_t>(offset)) &&
           stream_->ReadExact(buffer, static_cast<std::int64_t>(count));
  }

 private:
  std::unique_ptr<platform::FileStream> stream_;
  std::uint64_t size_;
};

}  // namespace

platform::Result<std::unique_ptr<ByteSource>> OpenFileByteSource(const std::string& name) {
  platform::Result<std::unique_ptr<platform::FileStream>> stream =
      platform::FileStream::Open(name, platform::FileAccess::Read, platform::FileShare::DenyNone,
                                 platform::FileDisposition::OpenExisting);
  if (!stream) return stream.Error();
  const platform::Result<std::int64_t> size = (*stream)->Size();
  if (!size) return size.Error();
  return std::unique_ptr<ByteSource>(
      std::make_unique<FileByteSource>(std::move(*stream), static_cast<std::uint64_t>(*size)));
}

}  // namespace locator
