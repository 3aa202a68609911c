#include "engine/tables/data_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/files/private_folder.h"

namespace tuvaro::engine {
namespace {

constexpr std::size_t kPasswordCapacity = 255;
constexpr std::string_view kMemoryDatabaseName = "MEMORY";

std::string WorkingFolder() {
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr) return {};
  std::string result = AddTrailingPathDelimiter(folder);
  free(folder);
  return result;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return name.size() == kMemoryDatabaseName.size() &&
         std::equal(name.begin(), name.end(), kMemoryDatabaseName.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b;
         });
}

}  // namespace

TDataSession::TDataSession(bool serverSide)
    : serverSide_(serverSide),
      currentDirectory_(WorkingFolder()),
      privateDirectory_(EnginePrivateFolder()) {}

TDataSession::~TDataSession() {
  RemoveAllPasswords();
  directories_.clear();
}

const std::string& TDataSession::GetPrivateDirectory() const {
  return privateDirectory_.empty() ? currentDirectory_ : privateDirectory_;
}

void TDataSession::SetPrivateDirectory(std::string_view directory) {
  privateDirectory_ = directory.empty() ? std::string() : AddTrailingPathDelimiter(directory);
}

void TDataSession::AddPassword(std::string_view password) {
  if (password.empty()) return;
  const std::string_view kept = LeftChars(password, kPasswordCapacity);
  if (!HasPassword(kept)) passwords_.emplace_back(kept);
}

void TDataSession::RemovePassword(std::string_view password) {
  const auto found = std::find(passwords_.begin(), passwords_.end(), password);
  if (found != passwords_.end()) passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords() { passwords_.clear(); }

bool TDataSession::HasPassword(std::string_view password) const {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

TDataDirectory* TDataSession::OpenDirectory(std::string_view name, std::string_view path,
                                            bool /*byNameOnly*/) {
  std::string folder;
  if (!path.empty()) {
    folder = AddTrailingPathDelimiter(path);
  } else if (!IsMemoryDatabaseName(TrimChar(name, " "))) {
    folder = currentDirectory_;
  }
  for (const auto& directory : directories_) {
    if (TrimChar(directory->Directory(), " ") == folder) {
      directory->IncUseCount();
      return directory.get();
    }
  }
  auto directory = std::make_unique<TDataDirectory>(*this);
  directory->SetName(name);
  directory->SetDirectory(folder);
  directory->IncUseCount();
  directories_.push_back(std::move(directory));
  return directories_.back().get();
}

void TDataSession::CloseDirectory(TDataDirectory* directory, bool /*force*/) {
  const auto found =
      std::find_if(directories_.begin(), directories_.end(),
                   [directory](const auto& held) { return held.get() == directory; });
  if (found == directories_.end() || directory->UseCount() == 0) return;
  directory->DecUseCount();
  if (directory->UseCount() == 0) directories_.erase(found);
}

}  // namespace tuvaro::engine
