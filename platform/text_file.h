#pragma once
// Line-by-line reading of a text file: a line ends at a line feed, carriage returns are not part
// of a line, and a Ctrl-Z character ends the file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/result.h"

namespace platform {

class TextFileReader {
 public:
  // Opens the file for reading; others may read but not write it meanwhile.
  static Result<std::unique_ptr<TextFileReader>> Open(const std::string& name);
  explicit TextFileReader(std::unique_ptr<FileStream> stream);

  bool AtEnd();
  std::string ReadLine();  // "" at the end
  // Why reading stopped before the end of the file; empty while nothing failed. A failed read
  // ends the file where it failed.
  std::error_code Error() const { return error_; }

 private:
  bool Fill();
  std::unique_ptr<FileStream> stream_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  bool ended_ = false;  // end of file or Ctrl-Z seen, or a failed read
  std::error_code error_;
};

}  // namespace platform
