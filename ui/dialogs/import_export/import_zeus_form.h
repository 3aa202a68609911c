#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/partners/zeus_directory_scan.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tuvaro::core {
class TProject;
class TStringList;
}  // namespace tuvaro::core

namespace tuvaro::ui {

inline constexpr std::string_view kZeusEnterURLText =
    "Enter the URL of the start page of your Zeus directory.";
inline constexpr std::string_view kZeusInvalidURLText = "You must enter a valid URL.";
inline constexpr std::string_view kZeusNoSourceText =
    "Could not get HTML source for the URL below.";
// kZeusNoSourceText with the reason the client met; "%0" is the reason.
inline constexpr std::string_view kZeusNoSourceReasonText =
    "Could not get HTML source for the URL below. Reason: %0.";
inline constexpr std::string_view kZeusExampleURL =
    "http://www.your-zeus-directory.com/links/themeindex.html";

// "Your Zeus directory could not be recognized. ..." with the sentence naming the support address.
std::string ZeusNotRecognizedMessage();
// Told after Cancel, which is no sign of a directory that could not be recognized.
inline constexpr std::string_view kZeusImportCancelledMessage =
    "The import of your Zeus directory was cancelled. The partners added so far stay in the list.";

// What the import does to the main window: its partner table is closed while entries are added,
// each entry is appended as a partner of the Zeus kind unless its URL is there already (true when
// a row was added; partners::EPartnerNotStored when it could not be stored), the categories are
// saved before the first partner that uses them, and the category pick lists are refilled at the
// end.
struct TZeusImportTarget {
  std::function<void()> CloseTable;
  std::function<void()> OpenTable;
  std::function<bool(const TZeusEntry& entry, const std::string& category)> AddEntry;
  std::function<void()> CategoriesChanged;
  // Saves the project's categories; false when they could not be saved (the user was told).
  std::function<bool()> SaveCategories;
};

// "Import Zeus Directory": asks for the start page of a link directory made with Zeus, adds its
// categories to the project and its entries to the partner table. The pages are fetched on the
// main thread while the window keeps processing messages, so Cancel stops the work before the
// next category or entry; what was added stays. A successful import closes the window. Main thread
// only.
class TImportZeusForm : public QDialog {
  Q_OBJECT

 public:
  explicit TImportZeusForm(QWidget* owner);

  // Both must be given; the project's category list receives the directory's categories once a
  // category page has shown that the start page belongs to a directory.
  bool Setup(TZeusImportTarget target, core::TProject* project);

  // Fills `categories` from the start page; false only when the user cancelled.
  bool ParseCategories(std::string_view page, core::TStringList& categories,
                       std::string_view startDomain);
  // Adds the entries of each category page; false only when the user cancelled.
  bool ImportCategories(const core::TStringList& categories);
  void UpdateControls();

  void ImportBitBtnClick();
  void CancelBitBtnClick();
  void HelpBitBtnClick();

  // Fetches one page: the internal browser first, then the client with the browser as fallback.
  // Replaceable for tests.
  std::function<bool(const std::string& url, std::string& html)> FetchPage;

  bool Running() const { return running_; }
  // What the last import added: partners new to the table and categories new to the project. A
  // page that is not a directory (no category page holds an entry) adds no category.
  int AddedPartners() const { return addedPartners_; }
  int AddedCategories() const { return addedCategories_; }
  bool Stopped() const { return stopped_; }

  QLineEdit* URLEdit;
  QLabel* StatusLabel;
  QProgressBar* ProgressBar1;
  QPushButton* ImportBitBtn;
  QPushButton* CancelBitBtn;

  void reject() override;

 private:
  void FormCreate();
  void SetStatus(std::string_view text);
  void ResetProgress();
  void SetFlags(bool stopped, bool running);
  // Processes pending window messages; false once Cancel was clicked.
  bool KeepGoing();
  // Parses and imports; false when cancelled or failed.
  bool ImportFrom(const std::string& page, const std::string& url);
  // Adds the names the start page gave to the project's categories, counting the new ones.
  // Drops the categories whose pages lie on another site than the start page's, and their names.
  void KeepStartSiteCategories(core::TStringList& categories, const std::string& startURL);
  void AddFoundCategories();
  // Before the first entry: the directory's categories join the project and are saved, so that a
  // crash during the import leaves no partner whose category the project does not hold. Raises
  // platform::EAbort when they could not be saved (told by the target).
  void AddAndSaveFoundCategories();
  // A stop that was told to the user already (a partner or the categories not stored).
  bool stopTold_ = false;

  TZeusImportTarget target_;
  core::TProject* project_ = nullptr;
  QLabel* URLHeaderLabel;
  QLabel* ProgressHeaderLabel;
  bool stopped_ = false;
  bool running_ = false;
  // The directory's site (core::SiteOfURL of the start page's address), set when Import starts.
  std::string directorySite_;
  // Why the last page fetch failed (core::FetchFailureText), empty when no reason is known.
  std::string fetchFailure_;
  std::vector<std::string> foundCategoryNames_;
  int entriesFound_ = 0;
  int addedPartners_ = 0;
  int addedCategories_ = 0;
};

}  // namespace tuvaro::ui
