#include "formats/cheat_codes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace formats {
namespace {

struct Code {
  std::uint32_t Address = 0;  // the first word: the code type and the address
  std::uint16_t Value = 0;
};

struct ByteWrite {
  std::uint32_t Offset = 0;
  std::uint32_t Title = 0;  // index into the titles; 0 for none
  std::uint8_t Value = 0;
};

// Sorts the writes by offset and keeps the list's order among writes to one byte: a radix sort
// over the 21 bits of a RAM offset, three passes of 7 bits, in time linear in the writes.
void SortByOffset(std::vector<ByteWrite>& writes) {
  constexpr int kBits = 7;
  constexpr std::size_t kBuckets = 1u << kBits;
  std::vector<ByteWrite> sorted(writes.size());
  for (int shift = 0; shift < 21; shift += kBits) {
    std::size_t starts[kBuckets + 1] = {};
    for (const ByteWrite& write : writes) ++starts[((write.Offset >> shift) & (kBuckets - 1)) + 1];
    for (std::size_t bucket = 1; bucket <= kBuckets; ++bucket) starts[bucket] += starts[bucket - 1];
    for (const ByteWrite& write : writes) {
      sorted[starts[(write.Offset >> shift) & (kBuckets - 1)]++] = write;
    }
    writes.swap(sorted);
  }
}

struct Line {
  std::size_t Number = 0;
  std::string_view Text;
};

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '+' || c == '-' || c == ':' || c == '=' || c == ',';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> HexNumber(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A line that begins with 8 hexadecimal digits and goes on with a separator, a digit or nothing
// is meant as a code; any other line is text.
bool MeantAsCode(std::string_view line) {
  if (line.size() < 8 || !HexNumber(line.substr(0, 8))) return false;
  return line.size() == 8 || IsSeparator(line[8]) || HexDigit(line[8]) >= 0;
}

std::optional<Code> ParseCode(std::string_view line) {
  std::string_view rest = line.substr(8);
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  if (rest.size() != 4) return std::nullopt;
  const std::optional<std::uint32_t> value = HexNumber(rest);
  if (!value) return std::nullopt;
  return Code{*HexNumber(line.substr(0, 8)), static_cast<std::uint16_t>(*value)};
}

std::optional<CodeRefusal> RefusalOfType(std::uint32_t type) {
  if ((type >= 0xD0 && type <= 0xD3) || (type >= 0xE0 && type <= 0xE3)) {
    return CodeRefusal::kConditional;
  }
  if (type == 0x10 || type == 0x11 || type == 0x20 || type == 0x21) return CodeRefusal::kIncrement;
  if (type == 0xC0) return CodeRefusal::kAllCodesOn;
  if (type == 0xC1) return CodeRefusal::kDelay;
  if (type == 0xC2) return CodeRefusal::kCopy;
  if (type >= 0xD4 && type <= 0xD6) return CodeRefusal::kButtons;
  if (type == 0x80 || type == 0x30 || type == 0x50) return std::nullopt;
  return CodeRefusal::kUnknownType;
}

// The first byte outside the RAM that writes of `width` bytes from `first`, `step` apart, reach.
std::uint32_t FirstByteOutside(std::uint32_t first, std::uint32_t step, std::uint32_t width) {
  if (first + width - 1 >= kRamSize || step == 0) return std::max(first, kRamSize);
  const std::uint32_t need = kRamSize - (width - 1) - first;
  const std::uint32_t writes = (need + step - 1) / step;
  return std::max(first + writes * step, kRamSize);
}

class ListReader {
 public:
  explicit ListReader(std::span<const std::uint8_t> text)
      : text_(reinterpret_cast<const char*>(text.data()), text.size()) {
    // A UTF-8 byte-order mark is no part of the first line.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    titles_.emplace_back();
  }

  FormatResult<std::vector<Run>> Read() {
    for (std::optional<Line> line = Next(); line; line = Next()) Take(*line);
    if (!refused_.empty()) {
      FormatError error = Refusal(FormatFault::kCodesRefused);
      error.Lines = std::move(refused_);
      return error;
    }
    if (!sawCode_) return Refusal(FormatFault::kNoCodes);
    return Runs();
  }

 private:
  std::optional<Line> Next() {
    if (pending_) return std::exchange(pending_, std::nullopt);
    if (position_ >= text_.size()) return std::nullopt;
    const std::size_t end = std::min(text_.find('\n', position_), text_.size());
    const Line line{++number_, Trimmed(text_.substr(position_, end - position_))};
    position_ = end + 1;
    return line;
  }

  void Refuse(const Line& line, CodeRefusal why, std::uint32_t address = 0) {
    refused_.push_back({line.Number, std::string(line.Text), why, address});
  }

  void Take(const Line& line) {
    if (line.Text.empty()) return;
    if (!MeantAsCode(line.Text)) {
      titles_.emplace_back(line.Text);
      return;
    }
    sawCode_ = true;
    const std::optional<Code> code = ParseCode(line.Text);
    if (!code) return Refuse(line, CodeRefusal::kMalformed);
    const std::uint32_t type = code->Address >> 24;
    if (const std::optional<CodeRefusal> why = RefusalOfType(type)) return Refuse(line, *why);
    if (type == 0x50) return TakeSlide(line, *code);
    Write(line, *code, 1, 0, 0);
  }

  // The slide's own line decides the count and steps; the next line, an 80 or 30 code, the
  // first address and value.
  void TakeSlide(const Line& line, const Code& slide) {
    if (((slide.Address >> 16) & 0xFF) != 0) return Refuse(line, CodeRefusal::kUnknownSlide);
    const std::optional<Line> next = Next();
    const std::optional<Code> code =
        next && MeantAsCode(next->Text) ? ParseCode(next->Text) : std::nullopt;
    if (!code || ((code->Address >> 24) != 0x80 && (code->Address >> 24) != 0x30)) {
      pending_ = next;
      return Refuse(line, CodeRefusal::kSlideWithoutCode);
    }
    const std::uint32_t count = (slide.Address >> 8) & 0xFF;
    const std::uint32_t step = slide.Address & 0xFF;
    Write(*next, *code, count, step, slide.Value, &line);
  }

  // `count` writes of the code, the address stepped by `step` and the value by `increment`;
  // a slide's writes outside the RAM are told at the slide's line.
  void Write(const Line& line, const Code& code, std::uint32_t count, std::uint32_t step,
             std::uint16_t increment, const Line* slide = nullptr) {
    const bool wide = (code.Address >> 24) == 0x80;
    const std::uint32_t width = wide ? 2 : 1;
    if (!wide && code.Value > 0xFF) return Refuse(line, CodeRefusal::kByteValue);
    const std::uint32_t first = code.Address & 0xFFFFFF;
    if (count == 0) return;
    const std::uint32_t last = first + (count - 1) * step + width - 1;
    if (last >= kRamSize) {
      return Refuse(slide ? *slide : line, CodeRefusal::kOutsideRam,
                    FirstByteOutside(first, step, width));
    }
    const auto title = static_cast<std::uint32_t>(titles_.size() - 1);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t offset = first + k * step;
      const auto value = static_cast<std::uint16_t>(code.Value + k * increment);
      writes_.push_back({offset, title, static_cast<std::uint8_t>(value & 0xFF)});
      if (wide) writes_.push_back({offset + 1, title, static_cast<std::uint8_t>(value >> 8)});
    }
  }

  std::vector<Run> Runs() {
    const auto byOffset = [](const ByteWrite& a, const ByteWrite& b) {
      return a.Offset < b.Offset;
    };
    if (!std::is_sorted(writes_.begin(), writes_.end(), byOffset)) SortByOffset(writes_);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < writes_.size(); ++i) {
      // Of the writes to one byte the last in the list's order wins.
      while (i + 1 < writes_.size() && writes_[i + 1].Offset == writes_[i].Offset) ++i;
      const ByteWrite& write = writes_[i];
      if (runs.empty() || runs.back().Offset + runs.back().Bytes.size() != write.Offset) {
        runs.push_back({write.Offset, {}, {}, std::string(titles_[write.Title])});
      }
      runs.back().Bytes.push_back(write.Value);
    }
    return runs;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
  std::optional<Line> pending_;
  bool sawCode_ = false;
  std::vector<std::string_view> titles_;  // into text_
  std::vector<ByteWrite> writes_;
  std::vector<RefusedLine> refused_;
};

}  // namespace

FormatResult<std::vector<Run>> ReadCheatCodes(std::span<const std::uint8_t> text) {
  return ListReader(text).Read();
}

}  // namespace formats
