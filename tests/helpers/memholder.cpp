// memholder: a process whose memory the end-to-end tests read and write from outside.
//
// Usage: memholder [--at-top] [FILE]
//
// The process holds a data block of 4096 bytes; with --at-top at the highest free addresses
// (above 2 GiB in a large address aware 32-bit Windows process, above 4 GiB in a 64-bit one).
// Byte i starts as (i * 7 + 3) & 255; when FILE is given, its bytes (up to 4096) take the place
// of the first bytes of the block, and any bytes behind the file's end keep the pattern. It also
// holds one page that can be neither read nor written. Once ready it prints exactly one line and
// flushes it:
//
//   pid=<decimal id> data=<decimal address of the block> size=4096 noaccess=<decimal address>
//
// Addresses are the process's own pointers (64-bit under Wine on x64). Then it reads commands
// from standard input, one per line (a trailing carriage return is ignored):
//
//   dump                  prints the whole block as lowercase hexadecimal, two digits a byte,
//                         on one line
//   dump OFFSET COUNT     prints COUNT bytes from OFFSET (both decimal) the same way; a range
//                         outside the block prints "error"
//   quit                  exits with code 0, as does the end of the input
//
// Any other line prints "error". A FILE that cannot be read ends the program with code 2 and
// a message on standard error.

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/memory.h"

namespace {

constexpr std::size_t kBlockSize = 4096;

// Global, so that every read below goes to memory that another process may have changed.
std::array<unsigned char, kBlockSize> LowBlock;
unsigned char* Block = LowBlock.data();

void FillPattern() {
  for (std::size_t i = 0; i < kBlockSize; ++i) Block[i] = static_cast<unsigned char>(i * 7 + 3);
}

bool LoadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  file.read(reinterpret_cast<char*>(Block), static_cast<std::streamsize>(kBlockSize));
  return !file.bad();
}

std::uint64_t AddressOf(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

std::string Hex(std::size_t offset, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = offset; i < offset + count; ++i) {
    text += kDigits[Block[i] >> 4];
    text += kDigits[Block[i] & 15];
  }
  return text;
}

// A decimal number of at most 9 digits, so that it cannot overflow.
bool ParseCount(const std::string& word, std::size_t& value) {
  if (word.empty() || word.size() > 9) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

std::string Dump(const std::vector<std::string>& words) {
  if (words.size() == 1) return Hex(0, kBlockSize);
  std::size_t offset = 0;
  std::size_t count = 0;
  if (words.size() == 3 && ParseCount(words[1], offset) && ParseCount(words[2], count) &&
      offset <= kBlockSize && count <= kBlockSize - offset) {
    return Hex(offset, count);
  }
  return "error";
}

// Answers one command line; false for "quit".
bool Answer(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  if (words.size() == 1 && words[0] == "quit") return false;
  const bool isDump = !words.empty() && words[0] == "dump";
  std::cout << (isDump ? Dump(words) : std::string("error")) << std::endl;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--at-top") {
    Block = static_cast<unsigned char*>(test_support::AllocateFreshMemoryAtTop(kBlockSize));
    if (Block == nullptr) {
      std::cerr << "memholder: no memory at the top" << std::endl;
      return 2;
    }
    ++first;
  }
  FillPattern();
  if (argc > first && !LoadFile(argv[first])) {
    std::cerr << "memholder: cannot read " << argv[first] << std::endl;
    return 2;
  }
  const void* noAccess = test_support::AllocateNoAccessPage();
  std::cout << "pid=" << platform::CurrentProcessId() << " data=" << AddressOf(Block)
            << " size=" << kBlockSize << " noaccess=" << AddressOf(noAccess) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Answer(line)) break;
  }
  return 0;
}
