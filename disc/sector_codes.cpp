#include "disc/sector_codes.h"

#include <algorithm>

namespace disc {
namespace {

constexpr std::size_t kEccStart = 12;  // P and Q cover the sector from its header on
constexpr std::size_t kPOffset = 2076;
constexpr std::size_t kQOffset = 2248;
constexpr std::size_t kParityEnd = kRawSectorSize;

struct Tables {
  std::array<std::uint32_t, 256> Crc{};
  std::array<unsigned char, 256> Forward{};   // multiplication by x in GF(2^8) mod 0x11D
  std::array<unsigned char, 256> Backward{};  // divides by (x + 1): the inverse of a ^ a*x
};

constexpr Tables MakeTables() {
  Tables tables;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0u);
    tables.Crc[i] = crc;
    const std::uint32_t doubled = (i << 1) ^ ((i & 0x80) != 0 ? 0x11Du : 0u);
    tables.Forward[i] = static_cast<unsigned char>(doubled);
    tables.Backward[i ^ doubled] = static_cast<unsigned char>(i);
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

// One parity layer: `Majors` code words of `Minors` bytes each, walked through the 2-byte words
// of the sector from byte 12 on (P included for Q); two parity bytes per code word.
template <std::size_t Majors, std::size_t Minors>
struct Layer {
  std::array<std::uint16_t, Majors * Minors> Index{};  // the bytes of each code word, in order
};

template <std::size_t Majors, std::size_t Minors>
constexpr Layer<Majors, Minors> MakeLayer(std::size_t majorStep, std::size_t minorStep) {
  Layer<Majors, Minors> layer;
  constexpr std::size_t size = Majors * Minors;
  for (std::size_t major = 0; major < Majors; ++major) {
    std::size_t index = (major >> 1) * majorStep + (major & 1);
    for (std::size_t minor = 0; minor < Minors; ++minor) {
      layer.Index[major * Minors + minor] = static_cast<std::uint16_t>(index);
      index += minorStep;
      if (index >= size) index -= size;
    }
  }
  return layer;
}

constexpr auto kP = MakeLayer<86, 24>(2, 86);
constexpr auto kQ = MakeLayer<52, 43>(86, 88);

template <std::size_t Majors, std::size_t Minors>
void ParityLayer(const unsigned char* source, const Layer<Majors, Minors>& layer,
                 unsigned char* parity) {
  const std::uint16_t* index = layer.Index.data();
  for (std::size_t major = 0; major < Majors; ++major) {
    unsigned char a = 0;
    unsigned char b = 0;
    for (std::size_t minor = 0; minor < Minors; ++minor) {
      const unsigned char byte = source[*index++];
      a = kTables.Forward[a ^ byte];
      b ^= byte;
    }
    a = kTables.Backward[kTables.Forward[a] ^ b];
    parity[major] = a;
    parity[major + Majors] = a ^ b;
  }
}

// The parity bytes 2076-2351 that the sector's bytes 12-2075 call for.
std::array<unsigned char, kParityEnd - kPOffset> Parity(const RawSector& sector, bool zeroHeader) {
  RawSector work = sector;
  if (zeroHeader) std::fill(work.begin() + 12, work.begin() + 16, 0);
  ParityLayer(work.data() + kEccStart, kP, work.data() + kPOffset);
  ParityLayer(work.data() + kEccStart, kQ, work.data() + kQOffset);
  std::array<unsigned char, kParityEnd - kPOffset> parity{};
  std::copy(work.begin() + kPOffset, work.end(), parity.begin());
  return parity;
}

}  // namespace

std::uint32_t Edc(std::span<const unsigned char> bytes) {
  std::uint32_t crc = 0;
  for (const unsigned char byte : bytes) crc = (crc >> 8) ^ kTables.Crc[(crc ^ byte) & 0xFF];
  return crc;
}

void ComputeEcc(RawSector& sector, bool zeroHeader) {
  const auto parity = Parity(sector, zeroHeader);
  std::copy(parity.begin(), parity.end(), sector.begin() + kPOffset);
}

bool EccMatches(const RawSector& sector, bool zeroHeader) {
  const auto parity = Parity(sector, zeroHeader);
  return std::equal(parity.begin(), parity.end(), sector.begin() + kPOffset);
}

}  // namespace disc
