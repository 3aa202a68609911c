#include "ui/link_directory/link_page_files.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <set>
#include <utility>

#include "core/project/file_utilities.h"
#include "platform/file_io.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kListsFolder = "Link Pages Written/";

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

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

TLinkPageFolder::TLinkPageFolder(std::string folder, std::string listPath)
    : folder_(std::move(folder)), listPath_(std::move(listPath)) {}

std::vector<std::string> TLinkPageFolder::WrittenBefore() const {
  try {
    return LinesOf(core::LoadStringFromFile(listPath_));
  } catch (const platform::FileError&) {
    // An unreadable list knows no page: every file in the folder is asked about.
    return {};
  }
}

std::vector<std::string> TLinkPageFolder::ForeignFiles(
    const std::vector<TLinkPageFile>& pages) const {
  const std::vector<std::string> listed = WrittenBefore();
  const std::set<std::string> written(listed.begin(), listed.end());
  std::vector<std::string> foreign;
  for (const TLinkPageFile& page : pages) {
    if (!written.contains(page.Name) && Exists(folder_ + page.Name)) foreign.push_back(page.Name);
  }
  return foreign;
}

std::vector<TLinkPageWriteFailure> TLinkPageFolder::Write(const std::vector<TLinkPageFile>& pages) {
  std::vector<TLinkPageWriteFailure> failures;
  std::vector<std::string> listed = WrittenBefore();
  const std::set<std::string> written(listed.begin(), listed.end());
  for (const TLinkPageFile& page : pages) {
    if (!written.contains(page.Name)) listed.push_back(page.Name);
  }
  std::string list;
  for (const std::string& name : listed) list += name + "\n";
  try {
    QDir().mkpath(QFileInfo(QString::fromStdString(listPath_)).absolutePath());
    core::SaveStringToFile(listPath_, list, false, false);
  } catch (const platform::FileError& error) {
    // Without the list the next run asks about these pages again; they are written all the same.
    failures.push_back({"", error.what()});
  }
  for (const TLinkPageFile& page : pages) {
    try {
      core::SaveStringToFile(folder_ + page.Name, page.Text, false, false);
    } catch (const platform::FileError& error) {
      failures.push_back({page.Name, error.what()});
    }
  }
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
