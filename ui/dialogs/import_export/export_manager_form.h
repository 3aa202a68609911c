#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

#include "core/qt/open_dialog.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TPartnerList;

inline constexpr std::string_view kNoExportFieldCheckedMessage =
    "You must check at least one database field name in the list.";
inline constexpr std::string_view kNotEnoughMemoryForExportManagerMessage =
    "Sorry, there is not enough memory to open the Export Manager window.";
// Shown with the reason when the export file cannot be saved or the partners cannot be read.
inline constexpr std::string_view kExportFailedMessage =
    "The export file could not be written.\r\n\r\n";

// "Export Manager": the user ticks and orders the fields of the current project's partners and
// exports them to a comma-separated, tab-separated or XML spreadsheet file. The field choice stays
// with the project (ExportName, written back whenever the window closes), the last file too
// (ExportPath). One modal showing per command; GUI thread only.
class TExportManagerForm : public QDialog {
  Q_OBJECT

 public:
  explicit TExportManagerForm(QWidget* owner);

  // Keeps the partner list and the project (neither owned) and fills the list from the project's
  // ExportName, then the standard fields it lacks, unticked. Raises EAssertionFailed without a
  // project.
  void Setup(TPartnerList& partners, core::TProject* project);

  // Writes the ticked fields of every partner to the project's ExportPath in the format its
  // extension names ("csv", "tab", "xls"; nothing for any other). Cancel in the progress window
  // keeps the partners written so far; a failure is told, writes nothing and gives false.
  bool ExportProject();

  void ExportButtonClick();
  void CloseButtonClick();
  void HelpButtonClick();
  void UpBitBtnClick();
  void DownBitBtnClick();
  // A row dragged from the selected row and dropped on `row` (from 0) swaps the two.
  void ExportListViewDragDrop(int row);

  // The save dialog's state between showings.
  core::TOpenDialog SaveDialog1;

  QLabel* ExplanationLabel;
  QTreeWidget* ExportListView;
  QPushButton* UpBitBtn;
  QPushButton* DownBitBtn;
  QPushButton* ExportButton;
  QPushButton* CloseButton;
  QPushButton* HelpButton;

 public slots:
  void done(int result) override;

 private:
  void AddRow(std::string_view caption, bool ticked);
  // Swaps the selected row with `row` and selects `row`.
  void SwapSelectedWith(int row);
  int SelectedRow() const;
  std::vector<std::string> TickedCaptions() const;
  void UpdateButtons();
  // Rebuilds the project's ExportName from the rows in their order.
  void FormClose();

  TPartnerList* partners_ = nullptr;
  core::TProject* project_ = nullptr;
};

}  // namespace tuvaro::ui
