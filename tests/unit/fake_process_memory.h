#pragma once
// Another process's memory for in-process tests: a map of regions with contents, gaps between
// them free. Records every read and write and counts the maps taken, and can be told to read a
// region short, to fail a query, to throw on a read, or that stretches were never touched. Writes
// land in committed regions, up to their end.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace testing_support {

// A block of bytes that starts as zeros without being written: calloc takes a large block
// straight from the system as fresh pages, so a region of many MiB costs only the pages a test
// touches (filling it would touch them all).
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  ZeroedBytes(const ZeroedBytes& other) { *this = other; }
  ZeroedBytes& operator=(const ZeroedBytes& other) {
    if (this == &other) return *this;
    Allocate(other.size_);
    std::memcpy(data(), other.data(), size_);
    return *this;
  }
  ZeroedBytes(ZeroedBytes&&) = default;
  ZeroedBytes& operator=(ZeroedBytes&&) = default;

  void Allocate(std::uint64_t size) {
    bytes_.reset(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size) + 1, 1)));
    if (!bytes_) throw std::bad_alloc();
    size_ = static_cast<std::size_t>(size);
  }
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<unsigned char[], Free> bytes_;
  std::size_t size_ = 0;
};

class FakeProcessMemory : public platform::ProcessMemory {
 public:
  struct ReadCall {
    std::uint64_t Address;
    std::uint64_t Count;
    bool operator==(const ReadCall&) const = default;
  };
  using WriteCall = ReadCall;

  // A region; only committed ones get contents (zeros at first).
  void AddRegion(std::uint64_t base, std::uint64_t size,
                 platform::RegionState state = platform::RegionState::Committed) {
    Region& region = regions_[base];
    region.Size = size;
    region.State = state;
    region.Readable = size;
    if (state == platform::RegionState::Committed) region.Bytes.Allocate(size);
    highest_ = std::max(highest_, base + size);
  }
  // Writes text at an address inside a committed region (or a reserved one, as if it were
  // readable).
  void Put(std::uint64_t address, std::string_view text) {
    auto& [base, region] = *Containing(address);
    if (region.Bytes.empty()) region.Bytes.Allocate(region.Size);
    std::memcpy(region.Bytes.data() + (address - base), text.data(), text.size());
  }
  // Reads of the region at `base` stop after `readable` bytes.
  void LimitReads(std::uint64_t base, std::uint64_t readable) {
    regions_.at(base).Readable = readable;
  }
  // What the region at `base` is a view of, as a query reports it.
  void SetMapping(std::uint64_t base, const platform::MappingIdentity& mapping) {
    regions_.at(base).Mapping = mapping;
  }
  void FailQueryAt(std::uint64_t address) { failingQuery_ = address; }
  // The query at `address` answers this region, whatever the map says.
  void AnswerQueryAt(std::uint64_t address, platform::MemoryRegion region) {
    cannedAnswers_[address] = region;
  }
  void ThrowOnReadAt(std::uint64_t base) { throwingRead_ = base; }
  // The process never touched [start, end) (whole pages or not: the fake does not care).
  void MarkNeverTouched(std::uint64_t start, std::uint64_t end) { untouched_[start] = end; }
  void SetHighestApplicationAddress(std::uint64_t address) { highest_ = address; }

  const std::vector<ReadCall>& Reads() const { return reads_; }
  const std::vector<WriteCall>& Writes() const { return writes_; }
  int MapsTaken() const { return mapsTaken_; }
  // The bytes of the committed region at `base`.
  std::string_view Bytes(std::uint64_t base) const {
    const Region& region = regions_.at(base);
    return {reinterpret_cast<const char*>(region.Bytes.data()), region.Bytes.size()};
  }

  platform::Transfer Read(std::uint64_t address, void* buffer, std::uint64_t count) override {
    reads_.push_back({address, count});
    if (throwingRead_ == address) throw std::runtime_error("read failed");
    auto found = Containing(address);
    if (found == regions_.end()) return {};
    auto& [base, region] = *found;
    if (region.State != platform::RegionState::Committed) return {};
    const std::uint64_t offset = address - base;
    if (offset >= region.Readable) return {};
    const std::uint64_t done = std::min(count, region.Readable - offset);
    std::memcpy(buffer, region.Bytes.data() + offset, static_cast<std::size_t>(done));
    return {done, {}};
  }
  platform::Transfer Write(std::uint64_t address, const void* buffer,
                           std::uint64_t count) override {
    writes_.push_back({address, count});
    auto found = Containing(address);
    if (found == regions_.end()) return {};
    auto& [base, region] = *found;
    if (region.State != platform::RegionState::Committed) return {};
    const std::uint64_t offset = address - base;
    const std::uint64_t done = std::min(count, region.Size - offset);
    std::memcpy(region.Bytes.data() + offset, buffer, static_cast<std::size_t>(done));
    return {done, {}};
  }

  std::unique_ptr<platform::MemoryMap> Map() override {
    ++mapsTaken_;
    return std::make_unique<FakeMap>(*this);
  }

  // The marked stretches inside [address, address + count), joined where they meet.
  std::vector<platform::AddressRange> NeverTouched(const platform::MemoryRegion&,
                                                   std::uint64_t address,
                                                   std::uint64_t count) override {
    std::vector<platform::AddressRange> ranges;
    for (const auto& [start, end] : untouched_) {
      const std::uint64_t from = std::max(start, address);
      const std::uint64_t to = std::min(end, address + count);
      if (from >= to) continue;
      if (!ranges.empty() && ranges.back().End == from) {
        ranges.back().End = to;
      } else {
        ranges.push_back({from, to});
      }
    }
    return ranges;
  }

  platform::Result<platform::MemoryRegion> Query(std::uint64_t address) const {
    if (failingQuery_ == address) return std::make_error_code(std::errc::io_error);
    if (auto canned = cannedAnswers_.find(address); canned != cannedAnswers_.end()) {
      return canned->second;
    }
    auto found = Containing(address);
    if (found != regions_.end()) {
      return platform::MemoryRegion{found->first, found->second.Size, found->second.State,
                                    found->second.Mapping};
    }
    // A free gap up to the next region, or to the end of the address space.
    auto next = regions_.upper_bound(address);
    const std::uint64_t end = next == regions_.end() ? 0 : next->first;
    return platform::MemoryRegion{address, end - address, platform::RegionState::Free, {}};
  }
  std::uint64_t HighestApplicationAddress() const { return highest_; }

 private:
  // Answers from the fake as it is at each query.
  class FakeMap : public platform::MemoryMap {
   public:
    explicit FakeMap(const FakeProcessMemory& memory) : memory_(memory) {}
    platform::Result<platform::MemoryRegion> Query(std::uint64_t address) const override {
      return memory_.Query(address);
    }
    std::uint64_t HighestApplicationAddress() const override {
      return memory_.HighestApplicationAddress();
    }

   private:
    const FakeProcessMemory& memory_;
  };

  struct Region {
    std::uint64_t Size = 0;
    platform::RegionState State = platform::RegionState::Free;
    std::uint64_t Readable = 0;
    platform::MappingIdentity Mapping;
    ZeroedBytes Bytes;
  };
  using Regions = std::map<std::uint64_t, Region>;

  template <typename Self>
  static auto Containing(Self& self, std::uint64_t address) {
    auto after = self.regions_.upper_bound(address);
    if (after == self.regions_.begin()) return self.regions_.end();
    auto candidate = std::prev(after);
    return address - candidate->first < candidate->second.Size ? candidate : self.regions_.end();
  }
  Regions::iterator Containing(std::uint64_t address) { return Containing(*this, address); }
  Regions::const_iterator Containing(std::uint64_t address) const {
    return Containing(*this, address);
  }

  Regions regions_;
  std::uint64_t highest_ = 0;
  std::optional<std::uint64_t> failingQuery_;
  std::map<std::uint64_t, platform::MemoryRegion> cannedAnswers_;
  std::optional<std::uint64_t> throwingRead_;
  std::vector<ReadCall> reads_;
  std::vector<WriteCall> writes_;
  std::map<std::uint64_t, std::uint64_t> untouched_;
  int mapsTaken_ = 0;
};

}  // namespace testing_support
