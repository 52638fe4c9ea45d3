#include "platform/text_file.h"

#include "platform/text_encoding.h"

namespace platform {

namespace {
constexpr std::int64_t kChunk = 64 * 1024;
}  // namespace

Result<std::unique_ptr<TextFileReader>> TextFileReader::Open(const std::string& name) {
  Result<std::unique_ptr<FileStream>> stream =
      FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite, FileDisposition::OpenExisting);
  if (!stream) return stream.Error();
  return std::make_unique<TextFileReader>(std::move(*stream), name);
}

TextFileReader::TextFileReader(std::unique_ptr<FileStream> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name)) {}

// The encoding is a property of the whole file, so the file is read to its end (or its Ctrl-Z)
// before the first line is handed out.
void TextFileReader::Load() {
  if (loaded_) return;
  loaded_ = true;
  std::string bytes;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    const Result<std::int64_t> read = stream_->ReadSome(bytes.data() + had, kChunk);
    error_ = read.Error();
    const std::size_t got = read ? static_cast<std::size_t>(*read) : 0;
    bytes.resize(had + got);
    const std::size_t mark = FindEndOfFileMark(bytes, had);
    if (mark != std::string::npos) {
      bytes.resize(mark);
      break;
    }
    if (got == 0) break;
  }
  text_ = DecodeTextFile(bytes);
}

bool TextFileReader::AtEnd() {
  Load();
  return position_ >= text_.size();
}

std::string TextFileReader::ReadLine() {
  Load();
  std::string line;
  if (position_ < text_.size()) ++lineNumber_;
  while (position_ < text_.size()) {
    const char c = text_[position_++];
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

}  // namespace platform
