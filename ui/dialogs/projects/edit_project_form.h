#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "core/qt/open_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

// The modal dialog in which the user creates or edits a project: its name, home page, company,
// keywords with their frequencies, competitors, excluded sites and excluded words. It works on a
// private copy of the project (EditedProject), which the caller copies back when GetProject()
// returns it. Created by the project commands with the main window as owner. GUI thread only.
class TEditProjectForm : public QDialog {
  Q_OBJECT

 public:
  // The pages, in tab order.
  enum class TPage { kGeneral, kKeywords, kCompetitors, kExcludeWebSites, kExcludeWords };

  explicit TEditProjectForm(QWidget* owner);
  ~TEditProjectForm() override;

  // Readies the dialog for `project`, or for a new project when it is null: the copy is made, the
  // caption set and the first page selected. False when the copy cannot be made.
  bool Setup(std::string_view caption, const core::TProject* project);
  // The edited copy, owned by the dialog; null after Cancel. A blank company name first becomes
  // the project's name.
  core::TProject* GetProject();

  // Runs the checks of OK: cleans the name and puts "http://" before a URL without a scheme;
  // on a failure shows why, turns to the page and focuses the field concerned, and returns false.
  bool CheckInput();
  // Opens the keyword dialog on the selected keyword; nothing without a selection.
  void EditSelectedKeyword();
  // The import of excluded URLs after the file was chosen: every valid "http://" address of the
  // file joins the excluded sites unless listed; the count found is reported.
  void ImportExcludeURLsFromFile(const std::string& fileName);

  QTabWidget* PageControl1;
  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QLabel* URLLabel;
  QLineEdit* URLEdit;
  QPushButton* TestURLBitBtn;
  QLabel* CompanyLabel;
  QLineEdit* CompanyEdit;
  QPlainTextEdit* KeywordsMemo;
  QTreeWidget* KeywordListView;
  QPushButton* AddKeywordButton;
  QPushButton* EditKeywordButton;
  QPushButton* RemoveKeywordButton;
  QPlainTextEdit* CompetitorsMemo;
  QTreeWidget* CompetitorListView;
  QPushButton* AddCompetitorURLButton;
  QPushButton* RemoveCompetitorURLButton;
  QPlainTextEdit* ExcludeURLsMemo;
  QTreeWidget* ExcludeURLsListView;
  QPushButton* AddExcludeURLButton;
  QPushButton* RemoveExcludeURLButton;
  QPushButton* ImportExcludeURLsButton;
  QPlainTextEdit* ExclusionMemo;
  QTreeWidget* ExclusionListView;
  QPushButton* AddExclusionButton;
  QPushButton* RemoveExclusionButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;
  QLabel* LogoImage;
  core::TOpenDialog OpenDialog1;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and Cancel: the copy is dropped.
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateGeneralPage();
  void CreateKeywordsPage();
  void CreateCompetitorsPage();
  void CreateExcludeURLsPage();
  void CreateExclusionPage();
  void CreateButtons();
  void ConnectControls();

  // Fills the edits and lists from the copy.
  void FormShow();
  void UpdateControls();

  void AddKeywordButtonClick();
  // The keyword dialog, repeated while the keyword entered is another item's; `item` is the item
  // being edited (null to add one).
  void RunKeywordDialog(QTreeWidgetItem* item);
  void AddCompetitorURLButtonClick();
  void AddExcludeURLButtonClick();
  // Asks for a URL until a valid one is entered (added unless listed) or the user gives up.
  void AddURLItem(QTreeWidget* listView, std::string_view caption, std::string_view prompt);
  void AddExclusionButtonClick();
  void RemoveSelectedItem(QTreeWidget* listView);
  void ImportExcludeURLsButtonClick();
  // Adds every valid "http://" address of `text` to the excluded sites; the number found valid.
  int ImportExcludeURLs(std::string_view text);
  void TestURLBitBtnClick();
  void HelpButtonClick();
  void LogoImageClick();
  void OKButtonClick();
  // Moves the edits and lists into the copy.
  void StoreEditedProject();
  // Shows `message`, turns to `page` and focuses `control`; always false.
  bool RefuseInput(std::string_view message, TPage page, QWidget* control);

  bool NewProject = false;
  std::string NameBeforeEdit;
  std::unique_ptr<core::TProject> EditedProject;
  bool shown_ = false;
};

}  // namespace tuvaro::ui
