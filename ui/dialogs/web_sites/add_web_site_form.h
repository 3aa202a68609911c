#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TPartnerList;

inline constexpr std::string_view kInvalidURLMessage = "You must enter a valid URL.";
inline constexpr std::string_view kSelectCategoryMessage = "You must select a category first.";
inline constexpr std::string_view kSelectSubCategoryMessage =
    "You must select a sub category first.";
inline constexpr std::string_view kRelevanceRangeMessage =
    "You must enter a relevance from 1 to 100.";
inline constexpr std::string_view kLookupNoMemoryMessage = "Sorry, there is not enough memory.";
inline constexpr std::string_view kLookupFailedMessage = "The web site could not be accessed.";
inline constexpr std::string_view kLookupStatus = "Getting information... Please wait.";
// The longest online lookup, in seconds (one poll a second).
inline constexpr int kLookupSeconds = 300;

// The "Add Web Site" dialog: the user enters a partner by hand, optionally looking the site up
// online first, and adds it to the current project's partner table (AddWebSiteToList, kind 3).
// Created by TAddPartnerCommand::MAddNewWebSite, prepared by Setup and shown modally; each "Add To
// List And Add Another" adds a row and keeps it open. GUI thread only.
class TAddWebSiteForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAddWebSiteForm(QWidget* owner);

  // The project is required (EAssertionFailed). StartURL := `url`, or "http://www." when empty;
  // fills the two category boxes. True.
  bool Setup(TPartnerList& partners, core::TProject* project, std::string_view url);

  // The URL check: not empty and plausible, else a message and false. A valid address gets
  // "http://" when it has no scheme and is written back in its normal form.
  bool CheckURL();
  // The URL, both categories and the relevance, in this order; the first failure is told and
  // gives false with the focus on its control.
  bool CheckInput();
  // Adds the entered partner (a URL the table holds already adds nothing), takes it off the
  // project's excluded sites, opens the table again and signals WebSiteAdded.
  // False, after telling why, when the partner could not be stored; the dialog then stays as it is.
  bool AddToList();
  // Looks the site up online and fills link text, e-mail address and description from it.
  void GetInformationOnline();
  bool LookupRunning() const { return lookupRunning_; }

  // The relevance as typed, read leniently as an integer.
  int Relevance() const;

  QLabel* URLLabel;
  QLineEdit* URLEdit;
  QLabel* CategoryLabel;
  QComboBox* CategoryComboBox;
  QLabel* SubCategoryLabel;
  QComboBox* SubCategoryComboBox;
  QLabel* RelevanceLabel;
  QLineEdit* RelevanceEdit;
  QLabel* LinkTextLabel;
  QLineEdit* LinkTextEdit;
  QLabel* DescriptionLabel;
  QPlainTextEdit* DescriptionMemo;
  QLabel* EmailLabel;
  QLineEdit* EmailEdit;
  QPushButton* GetInformationButton;
  QPushButton* AddNewButton;
  QPushButton* AddCloseButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 signals:
  // The partner of `url` was added (or was there already); the table is open again.
  void WebSiteAdded(const QString& url);
  // A category or sub-category name was added to the project.
  void CategoriesChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* AddEdit(QLabel*& label, const char* name, const char* caption);
  QPushButton* AddButton(const char* name, const char* caption);
  void FillCategoryComboBoxes();
  void CategoryBoxChange(bool isCategory);
  void UpdateControls();
  bool Refuse(std::string_view message, QWidget* control);
  void AddCloseButtonClick();
  void AddNewButtonClick();

  TPartnerList* Partners = nullptr;
  core::TProject* Project = nullptr;
  std::string StartURL;
  bool lookupRunning_ = false;
  bool shownOnce_ = false;
};

}  // namespace tuvaro::ui
