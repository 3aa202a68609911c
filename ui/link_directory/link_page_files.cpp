#include "ui/link_directory/link_page_files.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/project/file_utilities.h"
#include "platform/file_io.h"

namespace tuvaro::ui {

// One content a page was written with: its size and SHA-256.
struct TLinkPageContent {
  std::uint64_t Size = 0;
  std::string Hash;  // lower-case hexadecimal
  bool operator==(const TLinkPageContent&) const = default;
};

// The contents a page of the list may hold and still be the program's: several while a run writes
// it (the former one until the new one is written).
using TLinkPageContents = std::map<std::string, std::vector<TLinkPageContent>>;

namespace {

constexpr std::string_view kListsFolder = "Link Pages Written/";
constexpr std::string_view kContentsExtension = ".contents";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string HashOf(std::string_view bytes) {
  return QCryptographicHash::hash(
             QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

TLinkPageContent ContentOf(std::string_view text) { return {text.size(), HashOf(text)}; }

// The content of the regular file at `path`; nothing for a folder, a link, a device or no file.
std::optional<TLinkPageContent> ContentOfFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  try {
    return ContentOf(core::LoadStringFromFile(path));
  } catch (const platform::FileError&) {
    return std::nullopt;
  }
}

// The contents file's lines "size, tab, hash, tab, name"; a damaged line is left out.
TLinkPageContents ContentsOf(const std::string& text) {
  TLinkPageContents contents;
  for (const std::string& line : LinesOf(text)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    std::uint64_t size = 0;
    const char* sizeEnd = line.data() + first;
    if (std::from_chars(line.data(), sizeEnd, size).ptr != sizeEnd) continue;
    contents[line.substr(second + 1)].push_back({size, line.substr(first + 1, second - first - 1)});
  }
  return contents;
}

// How a case-ignoring server tells names apart.
QString FoldedName(const std::string& name) { return QString::fromStdString(name).toCaseFolded(); }

// The names of everything in `folder` (hidden files included), by their folded names.
std::multimap<QString, std::string> FilesByFoldedName(const std::string& folder) {
  std::multimap<QString, std::string> files;
  const QDir dir(QString::fromStdString(folder));
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    files.emplace(name.toCaseFolded(), name.toStdString());
  }
  return files;
}

QString CanonicalFolder(const std::string& folder) {
  const QString path = QString::fromStdString(folder);
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// A file in the lists' folder named after a hash of `key`, with `extension`.
std::string ListFilePath(const std::string& appFolder, const QString& key,
                         std::string_view extension) {
  const QByteArray hash =
      QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return appFolder + std::string(kListsFolder) + hash.toStdString() + std::string(extension);
}

std::string NamesPath(const std::string& appFolder, const std::string& outputFolder,
                      const std::string& indexFileName) {
  const QString index = CanonicalFolder(outputFolder) + '/' + QString::fromStdString(indexFileName);
  return ListFilePath(appFolder, index, ".names");
}

}  // namespace

struct TLinkPageFolder::TWrittenPages {
  std::vector<std::string> Names;  // in the order they were first written
  TLinkPageContents Contents;
};

TLinkPageFolder::TLinkPageFolder(std::string folder, std::string listPath)
    : folder_(std::move(folder)),
      listPath_(std::move(listPath)),
      contentsPath_(std::filesystem::path(listPath_).replace_extension(kContentsExtension)) {}

TLinkPageFolder::TWrittenPages TLinkPageFolder::WrittenBefore() const {
  TWrittenPages written;
  try {
    written.Names = LinesOf(core::LoadStringFromFile(listPath_));
  } catch (const platform::FileError&) {
    // An unreadable list knows no page: every file in the folder is asked about.
    return {};
  }
  try {
    written.Contents = ContentsOf(core::LoadStringFromFile(contentsPath_));
  } catch (const platform::FileError&) {
    // Kept by an older version, or lost: the listed pages count as written as they are.
  }
  return written;
}

bool TLinkPageFolder::WroteAsItIs(const TWrittenPages& written, const std::string& name) const {
  if (std::find(written.Names.begin(), written.Names.end(), name) == written.Names.end())
    return false;
  const auto contents = written.Contents.find(name);
  if (contents == written.Contents.end()) return true;
  const std::optional<TLinkPageContent> now = ContentOfFile(folder_ + name);
  return now && std::find(contents->second.begin(), contents->second.end(), *now) !=
                    contents->second.end();
}

std::vector<std::string> TLinkPageFolder::ForeignFiles(
    const std::vector<TLinkPageFile>& pages) const {
  const TWrittenPages written = WrittenBefore();
  const std::multimap<QString, std::string> present = FilesByFoldedName(folder_);
  std::vector<std::string> foreign;
  for (const TLinkPageFile& page : pages) {
    const auto [first, last] = present.equal_range(FoldedName(page.Name));
    for (auto file = first; file != last; ++file) {
      const std::string& name = file->second;
      if (!WroteAsItIs(written, name) &&
          std::find(foreign.begin(), foreign.end(), name) == foreign.end()) {
        foreign.push_back(name);
      }
    }
  }
  return foreign;
}

void TLinkPageFolder::SaveWritten(const TWrittenPages& written,
                                  std::vector<TLinkPageWriteFailure>& failures) const {
  std::string list;
  for (const std::string& name : written.Names) list += name + "\n";
  std::string contents;
  for (const auto& [name, kept] : written.Contents) {
    for (const TLinkPageContent& content : kept)
      contents += std::to_string(content.Size) + "\t" + content.Hash + "\t" + name + "\n";
  }
  try {
    QDir().mkpath(QFileInfo(QString::fromStdString(listPath_)).absolutePath());
    core::SaveStringToFile(listPath_, list, false, false);
    core::SaveStringToFile(contentsPath_, contents, false, false);
  } catch (const platform::FileError& error) {
    // Without the lists the next run asks about these pages again; they are written all the same.
    failures.push_back({"", error.what()});
  }
}

std::vector<TLinkPageWriteFailure> TLinkPageFolder::Write(const std::vector<TLinkPageFile>& pages) {
  std::vector<TLinkPageWriteFailure> failures;
  TWrittenPages written = WrittenBefore();
  std::vector<TLinkPageContent> newContents;
  for (const TLinkPageFile& page : pages) {
    if (std::find(written.Names.begin(), written.Names.end(), page.Name) == written.Names.end())
      written.Names.push_back(page.Name);
    std::vector<TLinkPageContent>& kept = written.Contents[page.Name];
    // The file as it is now stays the program's until the new page replaces it.
    kept.clear();
    if (const std::optional<TLinkPageContent> now = ContentOfFile(folder_ + page.Name)) {
      kept.push_back(*now);
    }
    kept.push_back(newContents.emplace_back(ContentOf(page.Text)));
  }
  SaveWritten(written, failures);
  const std::size_t listFailures = failures.size();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TLinkPageFile& page = pages[i];
    try {
      core::SaveStringToFile(folder_ + page.Name, page.Text, false, false);
      written.Contents[page.Name] = {newContents[i]};
    } catch (const platform::FileError& error) {
      failures.push_back({page.Name, error.what()});
    }
  }
  if (listFailures == 0) SaveWritten(written, failures);
  return failures;
}

std::string LinkPageListPath(const std::string& appFolder, const std::string& outputFolder) {
  return ListFilePath(appFolder, CanonicalFolder(outputFolder), ".txt");
}

void KeepWrittenLinkPageNames(const std::string& appFolder, const std::string& outputFolder,
                              const std::string& indexFileName, const TLinkPageNames& names) {
  const std::string path = NamesPath(appFolder, outputFolder, indexFileName);
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  core::SaveStringToFile(path, names.RecordText(), false, false);
}

std::optional<TLinkPageNames> WrittenLinkPageNames(const std::string& appFolder,
                                                   const std::string& outputFolder,
                                                   const std::string& indexFileName) {
  try {
    return TLinkPageNames::FromRecordText(
        core::LoadStringFromFile(NamesPath(appFolder, outputFolder, indexFileName)));
  } catch (const platform::FileError&) {
    return std::nullopt;  // no run kept them
  }
}

}  // namespace tuvaro::ui
