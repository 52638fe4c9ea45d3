#include "platform/text_file.h"

#include <algorithm>

namespace platform {

namespace {
constexpr char kEndOfFileMark = 26;  // Ctrl-Z
constexpr std::int64_t kChunk = 64 * 1024;
}  // namespace

Result<std::unique_ptr<TextFileReader>> TextFileReader::Open(const std::string& name) {
  Result<std::unique_ptr<FileStream>> stream =
      FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite, FileDisposition::OpenExisting);
  if (!stream) return stream.Error();
  return std::make_unique<TextFileReader>(std::move(*stream));
}

TextFileReader::TextFileReader(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}

// Makes sure an unread byte is buffered unless the file has ended; false at the end.
bool TextFileReader::Fill() {
  if (position_ < buffer_.size()) return true;
  if (ended_) return false;
  buffer_.resize(kChunk);
  const Result<std::int64_t> read = stream_->ReadSome(buffer_.data(), kChunk);
  error_ = read.Error();
  const std::int64_t got = read ? *read : 0;
  buffer_.resize(static_cast<std::size_t>(got));
  position_ = 0;
  const auto mark = std::find(buffer_.begin(), buffer_.end(), kEndOfFileMark);
  if (mark != buffer_.end()) {
    buffer_.erase(mark, buffer_.end());
    ended_ = true;
  }
  if (got == 0) ended_ = true;
  return position_ < buffer_.size();
}

bool TextFileReader::AtEnd() {
  return !Fill();
}

std::string TextFileReader::ReadLine() {
  std::string line;
  while (Fill()) {
    const char c = buffer_[position_++];
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

}  // namespace platform
