#include "core/project/project.h"

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <variant>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/folder_utilities.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "platform/table_file_names.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

using Member = std::variant<TStringList TProject::*, bool TProject::*, int TProject::*,
                            std::string TProject::*, TPasswordAtRest TProject::*>;

struct StoredField {
  std::string_view key;
  Member member;
};

// Every field the project file holds, in the order of a project's block.
const std::array<StoredField, 56> kStoredFields{{
    {"Cat", &TProject::Cat},
    {"CheckMyLinksChangeStatus", &TProject::CheckMyLinksChangeStatus},
    {"CheckMyLinksChangeStatusText", &TProject::CheckMyLinksChangeStatusText},
    {"CheckMyLinksAddNotes", &TProject::CheckMyLinksAddNotes},
    {"CheckMyLinksAddNotesText", &TProject::CheckMyLinksAddNotesText},
    {"CheckMyLinksExcludeFromDirectory", &TProject::CheckMyLinksExcludeFromDirectory},
    {"CheckMyLinksClearBannerURL", &TProject::CheckMyLinksClearBannerURL},
    {"CheckPartnerLinksChangeStatus", &TProject::CheckPartnerLinksChangeStatus},
    {"CheckPartnerLinksChangeStatusText", &TProject::CheckPartnerLinksChangeStatusText},
    {"CheckPartnerLinksAddNotes", &TProject::CheckPartnerLinksAddNotes},
    {"CheckPartnerLinksAddNotesText", &TProject::CheckPartnerLinksAddNotesText},
    {"CheckPartnerLinksExcludeFromDirectory", &TProject::CheckPartnerLinksExcludeFromDirectory},
    {"CheckPartnerLinksDeselectLinksBack", &TProject::CheckPartnerLinksDeselectLinksBack},
    {"CompanyOrganizationName", &TProject::CompanyOrganizationName},
    {"C", &TProject::C},
    {"EmailAllowUnencryptedPassword", &TProject::EmailAllowUnencryptedPassword},
    {"EmailCertificateFile", &TProject::EmailCertificateFile},
    {"EmailPOPImplicitTLS", &TProject::EmailPOPImplicitTLS},
    {"EmailPOPPassword", &TProject::EmailPOPPassword},
    {"EmailPOPPasswordKeyring", &TProject::EmailPOPPasswordAtRest},
    {"EmailPOPServer", &TProject::EmailPOPServer},
    {"EmailPOPServerPort", &TProject::EmailPOPServerPort},
    {"EmailPOPUserID", &TProject::EmailPOPUserID},
    {"EmailSenderAddress", &TProject::EmailSenderAddress},
    {"EmailSenderName", &TProject::EmailSenderName},
    {"EmailSMTPImplicitTLS", &TProject::EmailSMTPImplicitTLS},
    {"EmailSMTPPassword", &TProject::EmailSMTPPassword},
    {"EmailSMTPPasswordKeyring", &TProject::EmailSMTPPasswordAtRest},
    {"EmailSMTPServer", &TProject::EmailSMTPServer},
    {"EmailSMTPServerPort", &TProject::EmailSMTPServerPort},
    {"EmailSMTPServerRequiresPOPLogin", &TProject::EmailSMTPServerRequiresPOPLogin},
    {"EmailSMTPUserID", &TProject::EmailSMTPUserID},
    {"ExportName", &TProject::ExportName},
    // The two wrap keys follow the export list, apart from the other mail keys.
    {"EmailWrapEmailMessage", &TProject::EmailWrapEmailMessage},
    {"EmailWrapPosition", &TProject::EmailWrapPosition},
    {"ExportPath", &TProject::ExportPath},
    {"K", &TProject::K},
    {"KE", &TProject::KE},
    {"LastMessageSubject", &TProject::LastMessageSubject},
    {"LastMessageText", &TProject::LastMessageText},
    {"LastSearchRow", &TProject::LastSearchRow},
    {"LastSearchTerm", &TProject::LastSearchTerm},
    {"LDAffiliateURL", &TProject::LDAffiliateURL},
    {"LDDisplayLinkDirectory", &TProject::LDDisplayLinkDirectory},
    {"LDLinkBackImageURL", &TProject::LDLinkBackImageURL},
    {"LDListWebSitesThatLinkBackFirst", &TProject::LDListWebSitesThatLinkBackFirst},
    {"LDSaveDirectory", &TProject::LDSaveDirectory},
    {"LDSortText", &TProject::LDSortText},
    {"LDTemplateName", &TProject::LDTemplateName},
    {"ListWebSitesFilter", &TProject::ListWebSitesFilter},
    {"PlaySoundAfterSendingEmailMessage", &TProject::PlaySoundAfterSendingEmailMessage},
    {"SendEmailCopyToYourself", &TProject::SendEmailCopyToYourself},
    {"SendMailStartTemplate", &TProject::SendMailStartTemplate},
    {"SubCat", &TProject::SubCat},
    {"URL", &TProject::URL},
    {"UE", &TProject::UE},
}};

constexpr int kDefaultPOPPort = 110;
constexpr int kDefaultSMTPPort = 25;
// Added to the table files' names while a change of case alone moves them.
constexpr std::string_view kRenamePassingSuffix = ".renaming";

// A value on one line: each line break becomes a blank, so that a stored text can never end its
// line early and be read back as further keys. Bytes that are not UTF-8 are taken as
// Windows-1252, as the reader would take them: one such byte would otherwise make the reader take
// the whole file for Windows-1252 and garble every other text in it.
std::string OneLine(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    line += value[i] == '\r' || value[i] == '\n' ? ' ' : value[i];
  }
  return platform::IsValidUtf8(line) ? line : platform::TextFromFileBytes(line);
}

void AppendLine(std::string& text, std::string_view key, std::string_view value) {
  text.append(key).append(":").append(OneLine(value)).append("\r\n");
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string TableFilePath(const std::string& dataPath, std::string_view extension) {
  return dataPath.substr(0, dataPath.size() - platform::kDataFileExtension.size()) +
         std::string(extension);
}

// `text`'s characters in upper case, as case-ignoring file systems compare names (by the
// Unicode letters' simple upper case); a byte that is not UTF-8 stands for itself.
std::u32string UpperCaseCharacters(std::string_view text) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u32string upper;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t length = platform::Utf8SequenceLength(text, offset);
    char32_t character = length == 0 ? static_cast<unsigned char>(text[offset])
                                     : platform::Utf8CodePoint(text, offset, length);
    if (unicode != nullptr) {
      character = static_cast<char32_t>(towupper_l(static_cast<wint_t>(character), unicode));
    } else if (character < 0x80) {
      character = static_cast<char32_t>(platform::AsciiUpper(static_cast<char>(character)));
    }
    upper += character;
    offset += length == 0 ? 1 : length;
  }
  return upper;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// True when another project uses the table file name of `name`, or the files already exist.
bool TableFileNameTaken(const TProject& self, const std::string& fileName) {
  for (const auto& project : Projects()) {
    if (project.get() != &self && SameTableFileName(project->DatabaseFileName, fileName)) {
      return true;
    }
  }
  const std::string path = GetAppFolder() + fileName;
  for (std::string_view extension : platform::kTableFileExtensions) {
    if (Exists(TableFilePath(path, extension))) return true;
  }
  return false;
}

// Moves the files that exist from `from` to `to` (same order), never replacing a file. Returns
// the number moved; on a failure moves those back and returns -1.
int MoveFiles(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  std::vector<size_t> moved;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!Exists(from[i])) continue;
    if (renameat2(AT_FDCWD, from[i].c_str(), AT_FDCWD, to[i].c_str(), RENAME_NOREPLACE) != 0) {
      for (auto undo = moved.rbegin(); undo != moved.rend(); ++undo) {
        renameat2(AT_FDCWD, to[*undo].c_str(), AT_FDCWD, from[*undo].c_str(), RENAME_NOREPLACE);
      }
      return -1;
    }
    moved.push_back(i);
  }
  return static_cast<int>(moved.size());
}

// The name a table file passes through when only the case of its name changes.
std::vector<std::string> PassingPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> passing;
  for (const std::string& path : paths) passing.push_back(path + std::string(kRenamePassingSuffix));
  return passing;
}

// Moves the table files of the data file `fromPath` to those of `toPath`; false (nothing moved)
// when one cannot go. A file system that ignores case takes a name that differs only in case for
// the file's own: moving a file there does nothing, or is refused as a clash, so such a move
// passes through a name of its own.
bool MoveTableFiles(const std::string& fromPath, const std::string& toPath) {
  const std::vector<std::string> from = TableFilePaths(fromPath);
  const std::vector<std::string> to = TableFilePaths(toPath);
  if (!SameTableFileName(fromPath, toPath)) return MoveFiles(from, to) >= 0;
  const std::vector<std::string> passing = PassingPaths(to);
  if (MoveFiles(from, passing) < 0) return false;
  if (MoveFiles(passing, to) >= 0) return true;
  MoveFiles(passing, from);
  return false;
}

// A project is itself, and the copy of it that the project editor works on is the same project:
// the table files are one project's alone, so the same files mean the same project.
bool IsSameProject(const TProject& self, const TProject& other) {
  return &self == &other || self.DatabasePath == other.DatabasePath;
}

}  // namespace

std::vector<std::string> TableFilePaths(const std::string& dataPath) {
  std::vector<std::string> paths;
  for (std::string_view extension : platform::kTableFileExtensions) {
    paths.push_back(TableFilePath(dataPath, extension));
  }
  paths.push_back(TableFilePath(dataPath, platform::kCommitFileExtension));
  return paths;
}

bool IsValidProjectName(std::string_view name) {
  // The project file trims blanks around a name, so such a name would not come back as written.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  for (const char c : name) {
    if (c == '/' || IsControl(c)) return false;
  }
  return true;
}

bool SameTableFileName(std::string_view first, std::string_view second) {
  return first == second || UpperCaseCharacters(first) == UpperCaseCharacters(second);
}

bool NameOrFileNameUsedByAnother(const TProject& self, std::string_view name,
                                 const std::string& fileName) {
  for (const auto& project : Projects()) {
    if (IsSameProject(self, *project)) continue;
    if (project->Name == name || SameTableFileName(project->DatabaseFileName, fileName)) {
      return true;
    }
  }
  return false;
}

std::string DatabaseFileNameFor(std::string_view name) {
  std::string fileName = "DB-";
  for (const char c : name) fileName += c == ' ' || c == '/' || IsControl(c) ? '-' : c;
  return fileName + std::string(platform::kDataFileExtension);
}

TProjectList& Projects() {
  static TProjectList projects;
  return projects;
}

TProject::TProject(std::string_view name)
    : CheckMyLinksChangeStatusText(kStatusWebSiteDown),
      CheckPartnerLinksChangeStatusText(kStatusReciprocalLinkBroken),
      DatabaseFileName(DatabaseFileNameFor(name)),
      DatabasePath(GetAppFolder() + DatabaseFileName),
      Name(name),
      SendMailStartTemplate(kDefaultMailTemplate),
      URL(kPlaceholderURL) {
  Assert(!name.empty(), "TProject: the name is empty");
  Cat.Add(kDefaultCategory);
  SubCat.Add(kDefaultSubCategory);
}

void TProject::AssignAsCopy(const TProject& source) {
  *this = source;
  // Sharing the source's keyring items, a password changed in one would change in both.
  EmailPOPPasswordAtRest = {};
  EmailSMTPPasswordAtRest = {};
  std::vector<std::string> taken;
  for (const auto& project : Projects()) taken.push_back(project->Name);
  for (;;) {
    std::string name = MakeUniqueName(taken, source.Name);
    const std::string fileName = DatabaseFileNameFor(name);
    if (!TableFileNameTaken(*this, fileName)) {
      Name = std::move(name);
      DatabaseFileName = fileName;
      DatabasePath = GetAppFolder() + fileName;
      return;
    }
    taken.push_back(std::move(name));
  }
}

bool TProject::Rename(std::string_view newName) {
  if (newName == Name) return true;
  const std::string newFileName = DatabaseFileNameFor(newName);
  const std::string newPath = GetAppFolder() + newFileName;
  // A new name of the same file name ("My Site" -> "My-Site") moves no file.
  const bool renamed = IsValidProjectName(newName) &&
                       !NameOrFileNameUsedByAnother(*this, newName, newFileName) &&
                       (newPath == DatabasePath || MoveTableFiles(DatabasePath, newPath));
  if (!renamed) {
    ShowMessageBox(
        nullptr,
        ReplaceText(ReplaceText(kRenameFailedMessage, "%0", Name, true), "%1", newName, true), '!');
    return false;
  }
  Name = newName;
  DatabaseFileName = newFileName;
  DatabasePath = newPath;
  return true;
}

std::string TProject::SaveToText() const {
  std::string text = "# " + OneLine(Name) + "\r\n";
  for (const StoredField& field : kStoredFields) {
    std::visit(
        [&](auto member) {
          const auto& value = this->*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, TStringList>) {
            for (const std::string& item : value) AppendLine(text, field.key, item);
          } else if constexpr (std::is_same_v<Value, bool>) {
            AppendLine(text, field.key, value ? "yes" : "no");
          } else if constexpr (std::is_same_v<Value, int>) {
            AppendLine(text, field.key, std::to_string(value));
          } else if constexpr (std::is_same_v<Value, TPasswordAtRest>) {
            AppendLine(text, field.key, value.reference);
          } else if (&value == &EmailPOPPassword) {
            AppendLine(text, field.key, PasswordInFile(value, EmailPOPPasswordAtRest));
          } else if (&value == &EmailSMTPPassword) {
            AppendLine(text, field.key, PasswordInFile(value, EmailSMTPPasswordAtRest));
          } else {
            AppendLine(text, field.key, value);
          }
        },
        field.member);
  }
  return text;
}

void TProject::ReadValue(std::string_view key, std::string_view value) {
  for (const StoredField& field : kStoredFields) {
    if (field.key != key) continue;
    std::visit(
        [&](auto member) {
          auto& target = this->*member;
          using Value = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<Value, TStringList>) {
            target.Add(value);
          } else if constexpr (std::is_same_v<Value, bool>) {
            target = value == "yes";
          } else if constexpr (std::is_same_v<Value, int>) {
            target = ReadInteger(value);
          } else if constexpr (std::is_same_v<Value, TPasswordAtRest>) {
            target.reference = value;
          } else {
            target = value;
          }
        },
        field.member);
    break;
  }
  if (EmailPOPServerPort == 0) EmailPOPServerPort = kDefaultPOPPort;
  if (EmailSMTPServerPort == 0) EmailSMTPServerPort = kDefaultSMTPPort;
}

void TProject::ClearListsReplacedByFile() {
  Cat.Clear();
  ExportName.Clear();
  SubCat.Clear();
}

bool TProject::IsExcludedURL(std::string_view url) const {
  const std::string domain = GetDomainName(url);
  if (domain.empty()) return false;
  for (const std::string& excluded : UE) {
    if (!excluded.empty() && GetDomainName(excluded) == domain) return true;
  }
  return false;
}

}  // namespace tuvaro::core
