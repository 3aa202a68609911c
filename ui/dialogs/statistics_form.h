#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

#include "core/qt/open_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QTimer;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TPartnerList;

inline constexpr std::string_view kNotEnoughMemoryForStatisticsMessage =
    "There is not enough memory to show the Project Statistics window.";
inline constexpr std::string_view kStatisticsCopiedMessage =
    "The text has been copied to the clipboard.";
// Shown with the reason when the report cannot be saved.
inline constexpr std::string_view kStatisticsNotSavedMessage =
    "The project statistics could not be saved.\r\n\r\n";

// Names with a counter each: the partner statuses, categories or sub-categories being counted.
struct TStatisticTally {
  std::vector<std::string> Names;
  std::vector<int> Counts;

  // The names of `names`, every counter 0.
  static TStatisticTally Of(const std::vector<std::string>& names);
  void Reset();
  // Adds one to the counter of the name equal to `name` without regard to case; nothing when no
  // name is.
  void Count(std::string_view name);
};

// The totals of a count.
struct TStatisticCounts {
  int LinksBack = 0;
  int Included = 0;
  int Total = 0;
};

// The report's text, each line ended by CR LF, headings between "<b>" and "</b>".
std::string StatisticReportText(const TStatisticCounts& counts, const TStatisticTally& statuses,
                                const TStatisticTally& categories,
                                const TStatisticTally& subCategories);

// `document` as a rich text (RTF) file: its bold text stays bold.
std::string DocumentAsRichText(const QTextDocument& document);

// "Project Statistics": counts the current project's partners shortly after it is first shown
// and shows the report, which the user can save or copy. Close while counting stops the count,
// and the window then closes. One modal showing per command; GUI thread only.
class TStatisticForm : public QDialog {
  Q_OBJECT

 public:
  // Fills the status list.
  explicit TStatisticForm(QWidget* owner);
  ~TStatisticForm() override;

  // Keeps the partner list and the project (neither owned), sizes the window for the report and
  // empties it. False without a project.
  bool Setup(TPartnerList& partners, core::TProject* project);
  // Counts and writes the report; false when the count did not finish.
  bool BuildReport();

  void Timer1Timer();
  void CloseButtonClick();
  void SaveTextButtonClick();
  void CopyTextToClipboardButtonClick();
  bool Counting() const { return counting_; }
  const TStatisticTally& Statuses() const { return statuses_; }

  QLabel* ProjectHeaderLabel;
  QLabel* ProjectLabel;
  QTextEdit* RichEdit1;
  QProgressBar* ProgressBar1;
  QPushButton* SaveTextButton;
  QPushButton* CopyTextToClipboardButton;
  QPushButton* CloseButton;
  QTimer* Timer1;
  // The save dialog's state between savings.
  core::TOpenDialog SaveDialog1;

 public slots:
  // Escape: the Close button.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateButtons();
  // Counts the project's partners into the tallies and `counts`; the progress bar follows the
  // rows and Close stops the count. True when the whole table was counted.
  bool CollectStatistics(TStatisticCounts& counts);

  bool shownOnce_ = false;
  bool stopRequested_ = false;
  bool counting_ = false;
  TPartnerList* partners_ = nullptr;
  core::TProject* project_ = nullptr;
  TStatisticTally statuses_;
  TStatisticTally categories_;
  TStatisticTally subCategories_;
};

}  // namespace tuvaro::ui
