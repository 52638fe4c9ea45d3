#pragma once
// Why a disc image cannot be read or written as asked. A failure is a code and the facts that its
// message names, as fields of their own (the sector, the path, the sizes), so that a caller can
// act on them; the words of every code are one table, in disc_error.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace disc {

enum class DiscError {
  kUnreadable = 1,       // System: the read that failed
  kUnwritable,           // System: the write that failed
  kNotAnImage,           // no ISO 9660 volume in 2048-byte sectors, no 2352-byte raw sectors
  kEcmImage,             // Path: the file
  kChdImage,             // Path
  kPbpImage,             // Path
  kCueUnreadable,        // Path: the .cue; System
  kCueMalformed,         // Path, Line, Detail: the line's text
  kCueNoDataTrack,       // Path
  kCueTrackUnsupported,  // Path, Detail: the track's mode
  kBinMissing,           // Path: the .bin the cue names; System
  kSectorPastImage,      // Lba
  kNoSync,               // Lba: a raw sector without its sync pattern
  kUnknownMode,          // Lba, Detail: the mode byte
  kNotDataSector,        // Lba: mode 0, an empty sector
  kForm2Sector,          // Lba
  kCodesWrong,           // Lba, Detail: "EDC" or "ECC"
  kRangePastImage,       // Offset, End, Size: the image's data bytes
  kPathUnusable,         // Path
  kVolumeUnreadable,     // the primary volume descriptor cannot be read
  kDirectoryTooLarge,    // Path: the directory
  kDirectoryPastImage,   // Path
  kDirectoryLoop,        // Path
  kRecordMalformed,      // Path: the directory that holds it
  kNotOnDisc,            // Path: as far as it was found
  kIsDirectory,          // Path
  kIsNoDirectory,        // Path
  kFilePastImage,        // Path
  kRangePastFile,        // Path, Size: the file's, End: where the range ends
};

struct Failure {
  explicit Failure(DiscError error) : Error(error) {}
  DiscError Error;
  std::error_code System;            // the system's reason, for a read or write that failed
  std::optional<std::uint64_t> Lba;  // the sector
  std::string Path;                  // a path on the disc, or a file's name
  std::uint64_t Offset = 0;          // where a data range starts
  std::uint64_t End = 0;             // where a data range ends
  std::uint64_t Size = 0;            // of a file on the disc, or of the image's data
  std::uint64_t Line = 0;            // of a .cue
  std::string Detail;                // a track's mode, a sector's mode byte, "EDC" or "ECC"
};

// The failure in words: the code's words with its facts, the sector as "LBA n (MSF mm:ss:ff)".
std::string Describe(const Failure& failure);

// The address of a sector as a CD player counts it: minutes, seconds and frames of 1/75 s, from
// the 2-second lead-in on (LBA 0 is 00:02:00).
std::string Msf(std::uint64_t lba);

// A value, or the failure that says why there is none; true on success.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT: a value is a success
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT: a failure
  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // Why there is no value; only after a failure.
  const Failure& Why() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure
  explicit operator bool() const { return !failure_; }
  const Failure& Why() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

// Shorthands for the failures that name one fact.
inline Failure FailureAt(DiscError error, std::uint64_t lba, std::string detail = {}) {
  Failure failure{error};
  failure.Lba = lba;
  failure.Detail = std::move(detail);
  return failure;
}
inline Failure FailureOf(DiscError error, std::string path = {}) {
  Failure failure{error};
  failure.Path = std::move(path);
  return failure;
}
inline Failure SystemFailure(DiscError error, std::error_code system, std::string path = {}) {
  Failure failure{error};
  failure.System = system;
  failure.Path = std::move(path);
  return failure;
}

}  // namespace disc
