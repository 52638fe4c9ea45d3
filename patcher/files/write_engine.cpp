#include "patcher/files/write_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "patcher/files/open.h"
#include "patcher/files/target.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/text_file.h"

namespace patcher {

namespace {

using platform::FileStream;
using Kind = WriteFailure::Kind;

WriteFailure WriteFailed(Kind what, std::string file, std::error_code reason = {}) {
  WriteFailure failure;
  failure.What = what;
  failure.File = std::move(file);
  failure.Reason = reason;
  return failure;
}

std::string FileIdText(const std::string& name) {
  const platform::Result<platform::FileId> id = platform::IdOf(name);
  if (!id) return "unknown " + name;
  return std::to_string(id->Device) + ":" + std::to_string(id->Index);
}

// The words of a record line after its key; "" when the line has another key.
bool TakeValue(const std::string& line, std::string_view key, std::string& value) {
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
      line[key.size()] != ' ') {
    return false;
  }
  value = line.substr(key.size() + 1);
  return true;
}

// A transfer that stopped the writing back: the target's refusal goes into `result`, a file
// target's failure is handed on.
platform::Result<bool> StoppedAt(const TargetTransfer& transfer, WrittenBack& result) {
  if (!transfer) return transfer.Error();
  result.Refused = *transfer;
  return false;
}

// A file that does not exist yet can be created: an open of its name found no file, so the name is
// one that its folder can hold, and the folder takes its pending file. Nothing is made under the
// name itself, which a run stopped here would leave as an empty file that later runs offer as a
// backup; at most the pending file stays, which they remove as unfinished.
WriteFailure VerifyCreatable(const std::string& file) {
  const std::string pending = PendingName(file);
  const bool pendingExisted = platform::FileExists(pending);
  OpenedStream probe = OpenPendingToProbe(pending);
  if (!probe) return WriteFailed(Kind::kOpen, file, probe.Error());
  probe->reset();
  if (!pendingExisted) static_cast<void>(platform::RemoveFile(pending));  // the probe's own file
  return {};
}

}  // namespace

NewContent FromTarget(std::string file, std::int64_t size, std::int64_t address) {
  NewContent content;
  content.File = std::move(file);
  content.Size = size;
  content.Address = address;
  return content;
}

NewContent FromFile(std::string file, std::int64_t size, std::string origin) {
  NewContent content;
  content.File = std::move(file);
  content.Size = size;
  content.Origin = std::move(origin);
  return content;
}

std::string TargetFact(const ResolvedTarget& target) {
  if (!target.IsFile()) return "process " + target.Name;
  // A disc's addresses are data offsets, never those of its file seen as plain bytes.
  if (target.IsDisc()) return "disc " + FileIdText(target.ImageFile);
  return "file " + FileIdText(target.Name);
}

namespace {

// The record line of a file's change token as the renames begin: a later run renames a pending
// file only over a file that nothing has changed since.
std::string FoundLine(const std::string& file) {
  const platform::Result<platform::FileChangeToken> token = platform::ChangeTokenOf(file);
  if (!token) return platform::FileExists(file) ? "found unknown\n" : "found none\n";
  return "found " + std::to_string(token->Id.Device) + ":" + std::to_string(token->Id.Index) + " " +
         std::to_string(token->Size) + " " + std::to_string(token->ModifiedNs) + " " +
         std::to_string(token->ChangedNs) + "\n";
}

// A "found" line's value back; `whole` goes false for one that does not parse.
ParsedRecord::FoundFile ParseFound(const std::string& value, bool& whole) {
  if (value == "none") return {};
  if (value == "unknown") return {false, std::nullopt};
  std::istringstream words(value);
  platform::FileChangeToken token;
  char colon = 0;
  words >> token.Id.Device >> colon >> token.Id.Index >> token.Size >> token.ModifiedNs >>
      token.ChangedNs;
  if (!words || colon != ':' || !(words >> std::ws).eof()) {
    whole = false;
    return {false, std::nullopt};
  }
  return {true, token};
}

}  // namespace

WriteTransaction::WriteTransaction(std::string recordName, RecordFacts facts)
    : recordName_(std::move(recordName)), facts_(std::move(facts)) {}

WriteTransaction::~WriteTransaction() {
  if (!replacing_) Abandon();
}

WriteFailure WriteTransaction::VerifyWritable(const std::string& file, bool mustExist) const {
  const bool existed = platform::FileExists(file);
  if (mustExist && !existed) {
    return WriteFailed(Kind::kOpen, file,
                       std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (!existed) {
    const OpenedStream present = OpenBackupToRead(file);
    if (!present && present.Error() == std::errc::no_such_file_or_directory) {
      return VerifyCreatable(file);
    }
    if (!present) return WriteFailed(Kind::kOpen, file, present.Error());
    // It has come meanwhile: it must be replaceable like any other.
  }
  if (OpenedStream probe = OpenBackupToReplace(file); !probe) {
    return WriteFailed(Kind::kOpen, file, probe.Error());
  }
  return {};
}

WriteFailure WriteTransaction::VerifyOrigin(const NewContent& content) const {
  OpenedStream origin = OpenBackupToRead(content.Origin);
  if (!origin) return WriteFailed(Kind::kOpen, content.Origin, origin.Error());
  const platform::Result<std::int64_t> size = (*origin)->Size();
  if (!size) return WriteFailed(Kind::kOpen, content.Origin, size.Error());
  if (*size < content.Size) {
    WriteFailure failure = WriteFailed(Kind::kOriginTooShort, content.Origin);
    failure.Size = *size;
    failure.Needed = content.Size;
    return failure;
  }
  return {};
}

WriteFailure WriteTransaction::Save(ResolvedTarget& target, const NewContent& content) {
  return SaveFrom(content, target.Name,
                  [&](void* buffer, std::int64_t offset, std::int64_t count) -> PieceRead {
                    return ReadFromTarget(target, buffer, content.Address + offset, count);
                  });
}

WriteFailure WriteTransaction::SaveCopy(const NewContent& content) {
  OpenedStream opened = OpenBackupToRead(content.Origin);
  if (!opened) return WriteFailed(Kind::kOpen, content.Origin, opened.Error());
  std::unique_ptr<FileStream> origin = std::move(*opened);
  return SaveFrom(content, content.Origin,
                  [&](void* buffer, std::int64_t, std::int64_t count) -> PieceRead {
                    const platform::Result<void> read = origin->ReadExact(buffer, count);
                    if (!read) return read.Error();
                    return TargetRefusal::kNone;
                  });
}

WriteFailure WriteTransaction::SaveFrom(const NewContent& content, const std::string& from,
                                        const PieceReader& read) {
  const std::string pendingName = PendingName(content.File);
  OpenedStream opened = CreateCommitFile(pendingName);
  if (!opened) return WriteFailed(Kind::kOpen, pendingName, opened.Error());
  files_.push_back(content.File);
  places_.push_back({content.Address, content.Size});
  std::unique_ptr<FileStream> pending = std::move(*opened);

  WriteFailure failure = WriteFailed(Kind::kSave, content.File);
  failure.Needed = content.Size;
  failure.Address = content.Address;
  std::uint64_t digest = 0;
  platform::Result<Buffer> buffer = AllocateChunkBuffer(content.Size);
  if (!buffer) {
    failure.Reason = buffer.Error();
    return failure;
  }
  const bool whole = ForEachChunk(content.Size, [&](std::int64_t offset, std::int64_t count) {
    failure.File = from;
    const PieceRead piece = read(buffer->get(), offset, count);
    if (!piece) {
      failure.Reason = piece.Error();
      return false;
    }
    failure.Refused = *piece;
    if (failure.Refused != TargetRefusal::kNone) return false;
    if (offset < content.SeenBytes) {
      digest = ContinueBlockDigest(digest, buffer->get(), count);
      if (offset + count >= content.SeenBytes && digest != content.SeenDigest) {
        failure.What = Kind::kTargetChanged;
        return false;
      }
    }
    failure.File = pendingName;
    const platform::Result<void> written = pending->WriteExact(buffer->get(), count);
    if (!written) {
      failure.Reason = written.Error();
      return false;
    }
    failure.Size += count;
    return true;
  });
  if (!whole) return failure;
  failure.File = pendingName;
  if (const platform::Result<void> flushed = pending->FlushToDisk(); !flushed) {
    failure.Reason = flushed.Error();
    return failure;
  }
  return {};
}

WriteFailure WriteTransaction::Replace() {
  // Only a restore's record needs to say where its files' bytes lie: a later run writes them back.
  std::string text = RecordText(
      facts_, files_, facts_.Operation == "restore" ? places_ : std::vector<RecordPlace>{});
  for (const std::string& file : files_) text += FoundLine(file);
  WriteFailure failure = WriteFailed(Kind::kRecord, recordName_);
  // Written under a pending name and renamed into place: a record is whole or absent, so a run
  // killed while writing it is never taken for one that has begun to rename.
  const std::string pendingRecord = PendingName(recordName_);
  OpenedStream opened = CreateCommitFile(pendingRecord);
  if (!opened) {
    failure.Reason = opened.Error();
    return failure;
  }
  std::unique_ptr<FileStream> record = std::move(*opened);
  platform::Result<void> written =
      record->WriteExact(text.data(), static_cast<std::int64_t>(text.size()));
  if (written) written = record->FlushToDisk();
  record.reset();
  if (written) written = platform::RenameOver(pendingRecord, recordName_);
  if (!written) {
    static_cast<void>(platform::RemoveFile(pendingRecord));  // a torn record is never read
    failure.Reason = written.Error();
    return failure;
  }
  FlushFoldersOf({recordName_});
  // From here on the record says that every pending file is whole: a later run finishes this.
  replacing_ = true;
  for (const std::string& file : files_) {
    const platform::Result<void> renamed = platform::RenameOver(PendingName(file), file);
    if (!renamed) return WriteFailed(Kind::kRename, file, renamed.Error());
  }
  FlushFoldersOf(files_);
  return {};
}

void WriteTransaction::Abandon() {
  for (const std::string& file : files_) static_cast<void>(platform::RemoveFile(PendingName(file)));
  files_.clear();
  places_.clear();
}

bool WriteTransaction::Complete() {
  return static_cast<bool>(RemoveRecord());
}

platform::Result<void> WriteTransaction::RemoveRecord() {
  if (!platform::FileExists(recordName_)) return {};
  if (platform::Result<void> removed = platform::RemoveFile(recordName_); !removed) return removed;
  FlushFoldersOf({recordName_});
  return {};
}

std::string RecordedPath(const std::string& file) {
  // The folder entry itself, which the renames replace: its folder resolved, its own name as it
  // is, so that a symbolic link is named as the link and not as the file it points to.
  const std::string folder = platform::FolderOf(file);
  const platform::Result<std::string> fullFolder = platform::FullPath(folder);
  if (!fullFolder) return file;
  std::string own = file;
  const bool inFolder = file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0;
  if (inFolder && platform::IsDirectorySeparator(folder.back())) {
    own = file.substr(folder.size());
  } else if (inFolder && platform::IsDirectorySeparator(file[folder.size()])) {
    own = file.substr(folder.size() + 1);
  }
  return platform::JoinPath(*fullFolder, own);
}

std::string OlderRecordedPath(const std::string& file) {
  if (const platform::Result<std::string> full = platform::FullPath(file)) return *full;
  const platform::Result<std::string> canonical = platform::CanonicalPath(file);
  return canonical ? *canonical : file;
}

std::string RecordText(const RecordFacts& facts, const std::vector<std::string>& files,
                       const std::vector<RecordPlace>& places) {
  std::string text = "# Tavrolinde: a " + facts.Operation + " began to replace files";
  if (facts.Operation == "commit") {
    text +=
        " and to write the target; until it completes the target may be half patched, and "
        "backup " +
        std::to_string(facts.Number) + " holds its bytes from before";
  } else if (facts.Operation == "restore") {
    text +=
        " and to write the target; until it completes the target may be partly restored, and "
        "the files named here hold its bytes from before";
  }
  text += ".\n";
  text += "operation " + facts.Operation + "\n";
  text += "backup " + std::to_string(facts.Number) + "\n";
  text += "target " + facts.Target + "\n";
  if (facts.Pid != 0) text += "pid " + std::to_string(facts.Pid) + "\n";
  for (const std::string& source : facts.Sources) text += "source " + source + "\n";
  for (const std::string& file : files) text += "file " + RecordedPath(file) + "\n";
  for (const RecordPlace& place : places) {
    text += "place " + std::to_string(place.Address) + " " + std::to_string(place.Size) + "\n";
  }
  return text;
}

ParsedRecord ReadRecord(const std::string& name) {
  ParsedRecord parsed;
  auto opened = platform::TextFileReader::Open(name);
  if (!opened) return parsed;
  platform::TextFileReader& reader = **opened;
  bool sawOperation = false;
  bool placesWhole = true;
  bool foundWhole = true;
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    std::string value;
    if (TakeValue(line, "operation", value)) {
      parsed.Facts.Operation = value;
      sawOperation = true;
    } else if (TakeValue(line, "backup", value)) {
      const std::optional<std::int64_t> number = TryParseInteger(value);
      parsed.Facts.Number = number ? static_cast<int>(*number) : 0;
    } else if (TakeValue(line, "target", value)) {
      parsed.Facts.Target = value;
    } else if (TakeValue(line, "pid", value)) {
      const std::optional<std::int64_t> pid = TryParseInteger(value);
      parsed.Facts.Pid = pid ? static_cast<std::uint32_t>(*pid) : 0;
    } else if (TakeValue(line, "place", value)) {
      const std::size_t blank = value.find(' ');
      const std::optional<std::int64_t> address = TryParseInteger(value.substr(0, blank));
      const std::optional<std::int64_t> size =
          blank == std::string::npos ? std::nullopt : TryParseInteger(value.substr(blank + 1));
      placesWhole = placesWhole && address && size;
      parsed.Places.push_back({address.value_or(0), size.value_or(0)});
    } else if (TakeValue(line, "source", value)) {
      parsed.Facts.Sources.push_back(value);
    } else if (TakeValue(line, "file", value)) {
      parsed.Files.push_back(value);
    } else if (TakeValue(line, "found", value)) {
      parsed.Found.push_back(ParseFound(value, foundWhole));
    }
  }
  parsed.Known = sawOperation && !parsed.Facts.Target.empty() && !reader.Error() && placesWhole &&
                 (parsed.Places.empty() || parsed.Places.size() == parsed.Files.size());
  // Tokens that do not pair with the files say nothing: the renames go on as an older run's.
  if (!foundWhole || parsed.Found.size() != parsed.Files.size()) parsed.Found.clear();
  return parsed;
}

bool FinishRenames(const std::vector<std::string>& files) {
  bool renamed = true;
  std::vector<std::string> done;
  for (const std::string& file : files) {
    const std::string pending = PendingName(file);
    if (!platform::FileExists(pending)) continue;
    if (platform::RenameOver(pending, file)) {
      done.push_back(file);
    } else {
      renamed = false;
    }
  }
  FlushFoldersOf(done);
  return renamed;
}

bool UnchangedSinceRecord(const ParsedRecord& record, std::size_t index) {
  if (index >= record.Found.size() || !record.Found[index].Said) return true;
  const std::string& file = record.Files[index];
  const std::optional<platform::FileChangeToken>& found = record.Found[index].Token;
  if (!found) return !platform::FileExists(file);
  // A token that cannot be had now vouches for nothing: the file is left as it is.
  const platform::Result<platform::FileChangeToken> now = platform::ChangeTokenOf(file);
  return now && *now == *found;
}

platform::Result<WrittenBack> WriteBackDiffering(ResolvedTarget& target, const std::string& file,
                                                 RecordPlace place) {
  OpenedStream kept = NamedOnFailure(OpenBackupToRead(file), file);
  if (!kept) return {kept.Error(), kept.Context()};
  return WriteBackDiffering(target, **kept, place);
}

platform::Result<WrittenBack> WriteBackDiffering(ResolvedTarget& target, FileStream& from,
                                                 RecordPlace place) {
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(place.Size);
  if (!blocks) return blocks.Error();
  Buffer& present = (*blocks)[0];
  Buffer& saved = (*blocks)[1];
  WrittenBack result;
  if (const platform::Result<void> start = from.Seek(0); !start) return start.Error();
  const platform::Result<bool> walked = TryEachUnitChunk(
      place.Address, target.Bytes->UnitSize(), place.Size,
      [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
        const std::int64_t address = place.Address + offset;
        TargetTransfer transfer = ReadFromTarget(target, present.get(), address, count);
        if (!transfer || Refused(*transfer)) return StoppedAt(transfer, result);
        if (platform::Result<bool> read = ReadPiece(from, saved, count); !read) return read;
        if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(count)) == 0) {
          return true;
        }
        transfer = WriteIntoTarget(target, saved.get(), address, count);
        if (!transfer || Refused(*transfer)) return StoppedAt(transfer, result);
        result.Changed = true;
        return true;
      });
  if (!walked) return walked.Error();
  return result;
}

namespace {

// The offset of the first byte of `present` that is neither the kept one nor (where there is a
// backup) backup N's, or -1.
std::int64_t FirstForeignByte(const char* present, const char* kept, const char* backup,
                              std::int64_t count) {
  for (std::int64_t index = 0; index < count; ++index) {
    if (present[index] == kept[index]) continue;
    if (backup == nullptr || present[index] != backup[index]) return index;
  }
  return -1;
}

// Backup N when it can be read at least `size` bytes long; null otherwise.
std::unique_ptr<FileStream> OpenWholeBackup(const std::string& name, std::int64_t size) {
  if (name.empty()) return nullptr;
  OpenedStream opened = OpenBackupToRead(name);
  if (!opened) return nullptr;
  const platform::Result<std::int64_t> length = (*opened)->Size();
  if (!length || *length < size) return nullptr;
  return std::move(*opened);
}

}  // namespace

platform::Result<PutBackCheck> CheckPutBack(ResolvedTarget& target, const std::string& kept,
                                            const std::string& backup, RecordPlace place) {
  PutBackCheck result;
  const platform::Result<std::optional<std::int64_t>> size = target.Bytes->Size();
  if (!size) return size.Error();
  if (*size && **size < place.Address + place.Size) {
    result.What = PutBackCheck::Holds::kShort;
    result.TargetSize = **size;
    return result;
  }
  OpenedStream opened = NamedOnFailure(OpenBackupToRead(kept), kept);
  if (!opened) return {opened.Error(), opened.Context()};
  const std::unique_ptr<FileStream> keptBytes = std::move(*opened);
  const platform::Result<std::int64_t> keptSize = keptBytes->Size();
  if (!keptSize) return keptSize.Error();
  if (*keptSize < place.Size) {
    result.What = PutBackCheck::Holds::kKeptShort;
    return result;
  }
  std::unique_ptr<FileStream> backupBytes = OpenWholeBackup(backup, place.Size);
  platform::Result<std::array<Buffer, 3>> blocks = AllocateChunkBuffers<3>(place.Size);
  if (!blocks) return blocks.Error();
  Buffer& present = (*blocks)[0];
  Buffer& saved = (*blocks)[1];
  Buffer& restored = (*blocks)[2];
  const platform::Result<bool> walked = TryEachChunk(
      place.Size, [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
        const TargetTransfer transfer =
            ReadFromTarget(target, present.get(), place.Address + offset, count);
        if (!transfer) return transfer.Error();
        result.Refused = *transfer;
        if (Refused(result.Refused)) return false;
        if (platform::Result<bool> read = ReadPiece(*keptBytes, saved, count); !read) return read;
        if (backupBytes && !ReadPiece(*backupBytes, restored, count)) backupBytes.reset();
        if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(count)) == 0) {
          return true;
        }
        const std::int64_t foreign = FirstForeignByte(
            present.get(), saved.get(), backupBytes ? restored.get() : nullptr, count);
        if (foreign >= 0) {
          result.What = PutBackCheck::Holds::kForeign;
          result.Address = place.Address + offset + foreign;
          return false;
        }
        result.What = PutBackCheck::Holds::kMixed;
        return true;
      });
  if (!walked) return walked.Error();
  return result;
}

bool RemoveAndFlush(const std::string& name) {
  if (!platform::FileExists(name)) return true;
  if (!platform::RemoveFile(name)) return false;
  FlushFoldersOf({name});
  return true;
}

void FlushFoldersOf(const std::vector<std::string>& names) {
  std::set<std::string> folders;
  for (const std::string& name : names) {
    // Best effort: where a folder cannot be flushed, the names are written by the system later.
    if (folders.insert(platform::FolderOf(name)).second) {
      static_cast<void>(platform::FlushDirectoryOf(name));
    }
  }
}

RecordFacts MakeRecordFacts(std::string operation, int number, const PatchPlan& plan,
                            const ResolvedTarget& target) {
  RecordFacts facts;
  facts.Operation = std::move(operation);
  facts.Number = number;
  facts.Target = TargetFact(target);
  facts.Pid = target.Pid;
  for (const SourceEntry& entry : plan.Sources) facts.Sources.push_back(RecordedPath(entry.Name));
  return facts;
}

std::array<std::string, 2> RecordSuffixes(const ResolvedTarget& target, RecordKind kind) {
  const std::string of = kind == RecordKind::kRestore ? ".before" : "";
  const std::string fact = TargetFact(target);
  const std::uint64_t digest =
      ContinueDigest(0, fact.data(), static_cast<std::int64_t>(fact.size()));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag = of + ".~";
  for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(digest >> shift) & 15];
  return {of + ".interrupted", tag + ".interrupted"};
}

std::vector<std::string> RecordPlaces(const PatchPlan& plan, int number,
                                      const ResolvedTarget& target, RecordKind kind) {
  std::vector<std::string> places;
  for (const std::string& suffix : RecordSuffixes(target, kind)) {
    for (const SourceEntry& entry : plan.Sources) {
      places.push_back(CompanionName(BackupName(entry, number), suffix));
    }
  }
  return places;
}

std::optional<std::string> RecordNameFor(const PatchPlan& plan, int number,
                                         const ResolvedTarget& target, RecordKind kind) {
  for (const std::string& name : RecordPlaces(plan, number, target, kind)) {
    if (!platform::FileExists(name)) return name;
    const ParsedRecord record = ReadRecord(name);
    if (!record.Known || RecordOfTarget(record, target)) return name;
  }
  return std::nullopt;
}

bool RecordOfTarget(const ParsedRecord& record, const ResolvedTarget& target) {
  return record.Known && record.Facts.Target == TargetFact(target) &&
         record.Facts.Pid == target.Pid;
}

bool TiedToPatchAlone(const ParsedRecord& record) {
  return record.Known && record.Facts.Operation == "copy";
}

std::optional<std::string> RecordedProcessName(const ParsedRecord& record) {
  static constexpr std::string_view kProcess = "process ";
  const std::string& fact = record.Facts.Target;
  if (!record.Known || record.Facts.Pid == 0 || fact.compare(0, kProcess.size(), kProcess) != 0) {
    return std::nullopt;
  }
  return fact.substr(kProcess.size());
}

std::vector<std::string> RecordsOf(const PatchPlan& plan, int number, const ResolvedTarget& target,
                                   RecordKind kind) {
  std::vector<std::string> records;
  for (const std::string& name : RecordPlaces(plan, number, target, kind)) {
    if (platform::FileExists(name) &&
        std::find(records.begin(), records.end(), name) == records.end()) {
      records.push_back(name);
    }
  }
  return records;
}

std::vector<std::string> FilesOf(const ParsedRecord& record, const PatchPlan& plan, int number) {
  std::vector<std::string> names;
  for (const SourceEntry& entry : plan.Sources) names.push_back(BackupName(entry, number));
  if (!record.Known) return names;
  std::map<std::string, std::string> planned;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    planned[OlderRecordedPath(*name)] = *name;
  }
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    planned[RecordedPath(*name)] = *name;
  }
  std::vector<std::string> files;
  for (const std::string& recorded : record.Files) {
    const auto found = planned.find(recorded);
    files.push_back(found == planned.end() ? recorded : found->second);
  }
  return files;
}

bool AnyPending(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& file) {
    return platform::FileExists(PendingName(file));
  });
}

bool BackupComplete(const PatchPlan& plan, int number) {
  return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
    return platform::TypeOf(BackupName(entry, number)) == platform::FileType::Regular;
  });
}

bool LayEarlierBytes(const EarlierContent& content, std::int64_t address,
                     std::span<unsigned char> data) {
  bool any = false;
  const std::int64_t end = address + static_cast<std::int64_t>(data.size());
  for (const EarlierPiece& piece : content) {
    if (piece.Address >= end) continue;
    OpenedStream opened = OpenBackupToRead(piece.File);
    if (!opened) continue;
    platform::FileStream& file = **opened;
    const platform::Result<std::int64_t> size = file.Size();
    if (!size) continue;
    const std::int64_t from = std::max(address, piece.Address);
    const std::int64_t to = std::min(end, piece.Address + std::min(*size, piece.Size));
    if (from >= to || !file.Seek(from - piece.Address)) continue;
    if (file.ReadExact(data.data() + (from - address), to - from)) any = true;
  }
  return any;
}

}  // namespace patcher
