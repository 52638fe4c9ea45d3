#pragma once
// Line-by-line reading of a text file: a line ends at a line feed, carriage returns are not part
// of a line, and a Ctrl-Z character ends the file. The text comes out as UTF-8: a leading
// byte-order mark is dropped, a UTF-16 file (with its mark) is converted, and a file that is
// neither UTF-8 nor UTF-16 is read in the ANSI code page.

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
  explicit TextFileReader(std::unique_ptr<FileStream> stream, std::string name = {});

  bool AtEnd();
  std::string ReadLine();  // "" at the end
  // Why reading stopped before the end of the file; empty while nothing failed. A failed read
  // ends the file where it failed.
  std::error_code Error() const { return error_; }
  // The name the file was opened by.
  const std::string& Name() const { return name_; }
  // The number of lines read so far: the number of the line ReadLine returned last.
  std::size_t LineNumber() const { return lineNumber_; }

 private:
  void Load();
  std::unique_ptr<FileStream> stream_;
  std::string name_;
  std::string text_;  // the whole text, decoded, once the first read asked for it
  std::size_t position_ = 0;
  bool loaded_ = false;
  std::size_t lineNumber_ = 0;
  std::error_code error_;
};

}  // namespace platform
