#include "engine/tables/table_swap.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/path_names.h"
#include "engine/files/file_handler.h"
#include "engine/files/file_list.h"
#include "engine/files/os_file.h"
#include "platform/exception_log.h"
#include "platform/table_file_names.h"

namespace tuvaro::engine {
namespace {

// The record: this first line, one line per move ("from", a tab, "to"), and the last line, whose
// absence tells a record cut short while it was written (no move was made then).
constexpr std::string_view kRecordTitle = "TUVARO table swap";
constexpr std::string_view kRecordEnd = "end";

std::string RecordText(const std::vector<TFileMove>& moves) {
  std::string text(kRecordTitle);
  text += '\n';
  for (const TFileMove& move : moves) text += move.From + '\t' + move.To + '\n';
  text += kRecordEnd;
  text += '\n';
  return text;
}

// The moves of a whole record; false for a record cut short or not a record.
bool ReadRecord(const std::string& path, std::vector<TFileMove>& moves) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || line != kRecordTitle) return false;
  while (std::getline(file, line)) {
    if (line == kRecordEnd) return true;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    moves.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return false;
}

bool Exists(const std::string& path) { return EngineFileExists(path, false); }

void DeleteIfExists(const std::string& path) {
  if (!Exists(path)) return;
  TFileHandler file;
  file.SetFileName(path);
  file.DeleteFile();
}

void MoveFile(const std::string& folder, const TFileMove& move) {
  DeleteIfExists(folder + move.To);
  TFileHandler file;
  file.SetFileName(folder + move.From);
  file.RenameFile(folder + move.To);
}

// Moves are made in order and a source never comes back once moved, except as the target of a
// later move: the moves up to the last whose source is gone are made.
std::size_t FirstMoveNotMade(const std::string& folder, const std::vector<TFileMove>& moves) {
  for (std::size_t i = moves.size(); i > 0; --i) {
    if (!Exists(folder + moves[i - 1].From)) return i;
  }
  return 0;
}

[[noreturn]] void FailToSync(const std::string& path) {
  RestoreLastOSError();
  SignalEngineError(VDB_WRITEERR, {.Table = path});
}

void FinishSwap(const std::string& folder, const std::string& recordPath,
                const std::vector<TFileMove>& moves) {
  for (std::size_t i = FirstMoveNotMade(folder, moves); i < moves.size(); ++i) {
    MoveFile(folder, moves[i]);
  }
  if (!SyncFolderOf(recordPath)) FailToSync(folder);
  DeleteIfExists(recordPath);
}

}  // namespace

TTableSwap::TTableSwap(std::string folder, std::string_view tableName)
    : folder_(std::move(folder)),
      recordPath_(folder_ + ReplaceFileExtension(tableName, platform::kDataFileExtension,
                                                 platform::kSwapRecordExtension)) {}

TTableSwap::~TTableSwap() {
  if (record_ && record_->IsOpen()) platform::LogIfItFails([this] { record_->Close(); });
}

void TTableSwap::Run(const std::vector<TFileMove>& moves) {
  WriteRecord(moves);
  for (const TFileMove& move : moves) Move(move);
  // The moves reach the disk before the record goes, so that a power cut finds either the
  // record or the finished swap.
  SyncFolder();
  RemoveRecord();
}

// The files to be moved, and their names, reach the disk before the record: a power cut after
// the first move must not leave the table's name on a copy whose pages were never written.
void TTableSwap::WriteRecord(const std::vector<TFileMove>& moves) {
  for (const TFileMove& move : moves) {
    const std::string file = folder_ + move.From;
    if (!SyncFile(file)) FailToSync(file);
  }
  const std::string text = RecordText(moves);
  record_ = std::make_unique<TFileHandler>();
  record_->SetFileName(recordPath_);
  record_->CreateFile();
  record_->WriteAt(0, text.data(), static_cast<int64_t>(text.size()));
  record_->Flush();
  SyncFolder();
}

void TTableSwap::SyncFolder() const {
  if (!SyncFolderOf(recordPath_)) FailToSync(folder_);
}

void TTableSwap::Move(const TFileMove& move) const { MoveFile(folder_, move); }

void TTableSwap::RemoveRecord() {
  record_->Close();
  record_->DeleteFile();
  record_.reset();
}

std::vector<TFileMove> MovesToSwapIn(const std::string& folder, std::string_view copy,
                                     std::string_view name, std::string_view aside) {
  const auto file = [](std::string_view table, std::string_view extension) {
    return ReplaceFileExtension(table, platform::kDataFileExtension, extension);
  };
  constexpr std::string_view kBackups[] = {platform::kDataBackupExtension,
                                           platform::kIndexBackupExtension,
                                           platform::kBlobBackupExtension};
  std::vector<TFileMove> moves;
  for (std::size_t i = 0; i < platform::kTableFileExtensions.size(); ++i) {
    const std::string_view extension = platform::kTableFileExtensions[i];
    if (!Exists(folder + file(name, extension))) continue;
    moves.push_back(
        {file(name, extension), aside.empty() ? file(name, kBackups[i]) : file(aside, extension)});
  }
  // The data file comes last: until it is in place the table has no files under its name that a
  // clean-up or an open could take for the whole table.
  for (std::string_view extension : {platform::kIndexFileExtension, platform::kBlobFileExtension,
                                     platform::kDataFileExtension}) {
    if (Exists(folder + file(copy, extension))) {
      moves.push_back({file(copy, extension), file(name, extension)});
    }
  }
  return moves;
}

std::set<std::string> FinishInterruptedSwaps(const std::string& folder) {
  std::set<std::string> underWay;
  std::error_code error;
  std::vector<std::string> records;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) &&
        entry.path().extension() == platform::kSwapRecordExtension) {
      records.push_back(entry.path().string());
    }
  }
  for (const std::string& record : records) {
    std::vector<TFileMove> moves;
    const bool whole = ReadRecord(record, moves);
    if (!NobodyHasFileOpen(record)) {
      for (const TFileMove& move : moves) underWay.insert({move.From, move.To});
      continue;
    }
    platform::LogIfItFails([&] {
      if (whole) {
        FinishSwap(folder, record, moves);
      } else {
        DeleteIfExists(record);
      }
    });
  }
  return underWay;
}

}  // namespace tuvaro::engine
