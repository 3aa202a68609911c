#pragma once

#include <array>
#include <string_view>

// The extensions of a table's files. The program always spells them this way (upper case) and
// matches them exactly, so the engine and the application agree on every file name.
namespace tuvaro::platform {

inline constexpr std::string_view kDataFileExtension = ".DAT";
inline constexpr std::string_view kIndexFileExtension = ".IDX";
inline constexpr std::string_view kBlobFileExtension = ".BLB";

// The backups that restructuring keeps.
inline constexpr std::string_view kDataBackupExtension = ".DBK";
inline constexpr std::string_view kIndexBackupExtension = ".IBK";
inline constexpr std::string_view kBlobBackupExtension = ".BBK";

// The side file that holds a commit's new images until they are in the table's files.
inline constexpr std::string_view kCommitFileExtension = ".JNL";

// The record of a restructure's final swap of files, kept until every file has its new name.
inline constexpr std::string_view kSwapRecordExtension = ".SWP";

// The three files of a table, the data file first.
inline constexpr std::array<std::string_view, 3> kTableFileExtensions{
    kDataFileExtension, kIndexFileExtension, kBlobFileExtension};

}  // namespace tuvaro::platform
