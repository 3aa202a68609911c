#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/password_store.h"
#include "core/text/string_list.h"

// The user's projects: one per own web site, with every per-site setting and the names of the
// site's partner table files.
namespace tuvaro::core {

// The name the main window and the project editor give a new project before the user names it.
inline constexpr std::string_view kNewProjectName = "enter any name you like";
// The mail template a new project's messages start from.
inline constexpr std::string_view kDefaultMailTemplate = "Automatically replace variables demo.txt";
// The home page of a new project: a placeholder that asks the user for his own address.
inline constexpr std::string_view kPlaceholderURL = "http://www.enter-your-own-domain.example";
// The link-back picture of a new project: a start for typing, which counts as no picture.
inline constexpr std::string_view kNewProjectLinkBackImageURL = "http://www.";
// Shown when TProject::Rename fails; "%0" is the old name, "%1" the new one.
inline constexpr std::string_view kRenameFailedMessage =
    "Changing the project name from \"%0\" to \"%1\" did not work.\n\nMaybe the new database "
    "file names already exist, or there is not enough space on your hard disk.";

// One of the user's web sites. Fields are public and named as the rest of the program knows
// them. Projects live in Projects(), which owns them; created, changed and renamed on the main
// thread. Worker threads may read K, KE, C and URL while they run: the main thread then changes
// only UE.
class TProject {
 public:
  // A project named `name` with every default: categories "General" and "No sub category", the
  // table files of the name in GetAppFolder(). Raises EAssertionFailed for an empty name and
  // platform::FileError when the program folder cannot be made.
  explicit TProject(std::string_view name);

  // Copies every field of `source` (copy assignment does the same) but the keyring references of
  // the passwords (the copy's own are made when it is saved), then gives this project a
  // name that no project of Projects() has, whose table file name no project uses and whose files
  // do not exist yet ("Shop" -> "Shop 2", "Shop 3", ...), and the table file names of that name.
  void AssignAsCopy(const TProject& source);

  // Gives the project `newName` and moves its existing table files (".DAT", ".IDX", ".BLB") to
  // the names of the new name, never replacing a file; a change of case alone passes through a
  // name of its own, so that it also works where the file system ignores case. Refuses a name
  // that IsValidProjectName rejects and a name whose table file another project of Projects()
  // has: the project itself, or the project this one is the editor's copy of, is no other. On
  // failure the files moved so far go back, the message kRenameFailedMessage is shown and the
  // result is false; the project keeps its name. True when the name is unchanged or the rename
  // succeeded.
  bool Rename(std::string_view newName);

  // The project's block of the project file: its lines, each ended by CR LF. A password the
  // keyring holds is written empty, beside its reference.
  std::string SaveToText() const;

  // Applies one "key:value" line of the project file: list keys add the value, booleans are true
  // only for "yes", integers are read leniently (a port of 0 becomes the default), texts are taken
  // as they stand. Unknown keys are ignored.
  void ReadValue(std::string_view key, std::string_view value);

  // Empties the lists whose defaults the project file replaces (Cat, ExportName, SubCat).
  void ClearListsReplacedByFile();

  // True when the registrable domain of `url` is that of an item of UE.
  bool IsExcludedURL(std::string_view url) const;

  TStringList Cat{true};
  bool CheckMyLinksChangeStatus = true;
  std::string CheckMyLinksChangeStatusText;
  bool CheckMyLinksAddNotes = false;
  std::string CheckMyLinksAddNotesText;
  bool CheckMyLinksExcludeFromDirectory = false;
  bool CheckMyLinksClearBannerURL = false;
  bool CheckPartnerLinksChangeStatus = true;
  std::string CheckPartnerLinksChangeStatusText;
  bool CheckPartnerLinksAddNotes = false;
  std::string CheckPartnerLinksAddNotesText;
  bool CheckPartnerLinksExcludeFromDirectory = false;
  bool CheckPartnerLinksDeselectLinksBack = false;
  std::string CompanyOrganizationName;
  TStringList C{true};
  std::string DatabaseFileName;
  std::string DatabasePath;
  // The account's "Allow sending my password unencrypted": a login may go to a server that
  // offers no TLS. Off unless the user ticks it.
  bool EmailAllowUnencryptedPassword = false;
  // A PEM file of further CA or server certificates trusted for the account's private servers.
  std::string EmailCertificateFile;
  bool EmailPOPImplicitTLS = false;  // POP3 over TLS from the first byte (POP3S)
  std::string EmailPOPPassword;
  TPasswordAtRest EmailPOPPasswordAtRest;  // stored as "EmailPOPPasswordKeyring"
  std::string EmailPOPServer;
  int EmailPOPServerPort = 110;
  std::string EmailPOPUserID;
  std::string EmailSenderAddress;
  std::string EmailSenderName;
  bool EmailSMTPImplicitTLS = false;  // SMTP over TLS from the first byte (SMTPS)
  std::string EmailSMTPPassword;
  TPasswordAtRest EmailSMTPPasswordAtRest;  // stored as "EmailSMTPPasswordKeyring"
  std::string EmailSMTPServer;
  int EmailSMTPServerPort = 25;
  bool EmailSMTPServerRequiresPOPLogin = false;
  std::string EmailSMTPUserID;
  bool EmailWrapEmailMessage = true;
  int EmailWrapPosition = 72;
  TStringList ExportName{false};
  std::string ExportPath;
  TStringList KE{true};
  TStringList K{true};
  std::string LastMessageSubject;
  std::string LastMessageText;
  int LastSearchRow = -1;
  std::string LastSearchTerm;
  std::string LDAffiliateURL;
  bool LDDisplayLinkDirectory = false;
  std::string LDLinkBackImageURL{kNewProjectLinkBackImageURL};
  bool LDListWebSitesThatLinkBackFirst = true;
  std::string LDSaveDirectory;
  std::string LDSortText;
  std::string LDTemplateName;
  std::string ListWebSitesFilter;
  std::string Name;
  bool PlaySoundAfterSendingEmailMessage = false;
  bool SendEmailCopyToYourself = true;
  std::string SendMailStartTemplate;
  TStringList SubCat{true};
  std::string URL;
  TStringList UE{true};
};

// True when `name` can name a project: not empty, without blanks at either end, and free of '/'
// and control characters, so its table files stay inside the program folder and its name reads
// back unchanged from one line of the project file.
bool IsValidProjectName(std::string_view name);

// True when two table file names name the same files on a file system that ignores letter case
// (FAT and exFAT sticks, Windows and Mac disks): a data folder carried there would mix the two
// projects' tables.
bool SameTableFileName(std::string_view first, std::string_view second);

// True when a project of Projects() other than `self` has the name `name` or uses the table file
// name `fileName` (SameTableFileName). A project with `self`'s table files is `self` (the project
// editor's copy stands for the project it copies).
bool NameOrFileNameUsedByAnother(const TProject& self, std::string_view name,
                                 const std::string& fileName);

// "DB-" + name + ".DAT" with every blank (and any byte that cannot stand in a file name here)
// replaced by "-".
std::string DatabaseFileNameFor(std::string_view name);

// The paths of the files of the table whose data file is `dataPath` (a DatabasePath): the data,
// index and BLOB files, then the side file of a commit not yet finished. A table's files move,
// copy and go together: a side file left behind would finish its commit in another table of the
// same name.
std::vector<std::string> TableFilePaths(const std::string& dataPath);

// The process-wide list of all projects in file order; it owns them. Main thread only.
using TProjectList = std::vector<std::unique_ptr<TProject>>;
TProjectList& Projects();

}  // namespace tuvaro::core
