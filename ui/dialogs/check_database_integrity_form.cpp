/*
 * Lets the user verify one database table and repair it when needed, with progress and report
 * lines shown along the way. Setup attaches the table; a click then runs two passes of
 * CheckAndRepairOnce, while the callbacks of checkTable_ feed the label, the bar and repairLines_.
 * Those lines and the path kept by Setup make up the final report after a confirmed repair. The
 * busy_ flag rules the dialog: while it is set, the buttons are disabled and done refuses to
 * close.
 */
#include "ui/dialogs/check_database_integrity_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/base/constants.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "partners/partner_table_check.h"
#include "platform/table_file_names.h"
#include "ui/progress/status_window.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

constexpr const char* kCheckIntegrityExplanation =
    "TUVARO can check if there is any damage or corruption that may occurred in the project "
    "database due to "
    "an improper operating system or application shutdown. Shutting down the application or "
    "operating system "
    "improperly will almost always cause corruption to a database that has been recently updated "
    "in any way.\n"
    "\n"
    "If  the database is damaged or corrupted, TUVARO tries to repair the database "
    "automatically. Click the "
    "\"Check And Repair Database\" button to start checking the project database.";
constexpr const char* kStartText =
    "Click the \"Check And Repair Database\" button to start checking.";
constexpr int kExplanationWidth = 520;
// A long repair report would make the window taller than the screen.
constexpr std::size_t kShownRepairLines = 6;
// Matched as a prefix: repair lines that begin with it are shown while the repair runs but kept
// out of the final report.
constexpr std::string_view kRepairLogFrame = "Repair of table ";

}  // namespace

std::string RepairReport(const std::vector<std::string>& repairLines,
                         const std::vector<std::string>& backups) {
  std::string report(kDatabaseRepairedText);
  // With 8 repair lines the first 6 are listed, followed by "(2 more)"; with 6 or fewer that
  // closing line is left out.
  const std::size_t shown = std::min(repairLines.size(), kShownRepairLines);
  for (std::size_t line = 0; line < shown; ++line) report += "\r\n" + repairLines[line];
  if (repairLines.size() > shown)
    report += "\r\n(" + std::to_string(repairLines.size() - shown) + " more)";
  if (!backups.empty()) {
    report += "\r\nThe files as they were before the repair are kept as:";
    for (const std::string& backup : backups) report += "\r\n" + backup;
  }
  return report;
}

std::string DatabaseRepairAdvice() {
  return "Please use your backup of the project database, or download the database repair "
         "package from " +
         std::string(core::kMakerSiteURL) + "/database-repair.htm";
}

std::string NotCheckedReport(std::string_view reason) {
  return std::string(kDatabaseNotCheckedText) + "\r\n" + std::string(reason) + "\r\n" +
         DatabaseRepairAdvice();
}

TCheckDatabaseIntegrityForm::TCheckDatabaseIntegrityForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      checkTable_(std::make_unique<partners::TPartnerTableCheck>()) {
  setObjectName("CheckDatabaseIntegrityForm");
  setWindowTitle("Check Database Integrity");
  ExplanationMemo = new QPlainTextEdit(kCheckIntegrityExplanation, this);
  ExplanationMemo->setObjectName("ExplanationMemo");
  ExplanationMemo->setReadOnly(true);
  ExplanationMemo->setFrameShape(QFrame::NoFrame);
  ExplanationMemo->setFocusPolicy(Qt::NoFocus);
  ExplanationMemo->setBackgroundRole(QPalette::Button);
  // The text of a plain text edit is painted on its viewport, so the role is set there as well as
  // on the frame.
  ExplanationMemo->viewport()->setBackgroundRole(QPalette::Button);
  // Wrapped at a width that fits small screens, never scrolled sideways.
  FitMemoToText(ExplanationMemo, kExplanationWidth);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  AnimationPaintBox = new TStatusAnimation(this);
  CheckAndRepairDatabaseButton = new QPushButton("Check And Repair &Database...", this);
  CheckAndRepairDatabaseButton->setObjectName("CheckAndRepairDatabaseButton");
  CheckAndRepairDatabaseButton->setDefault(true);
  CloseButton = new QPushButton("&Close", this);
  CloseButton->setObjectName("CloseButton");

  auto* grid = new QGridLayout(this);
  grid->addWidget(ExplanationMemo, 0, 0, 1, 4);
  grid->addWidget(AnimationPaintBox, 1, 0, Qt::AlignTop);
  grid->addWidget(StatusLabel, 1, 1, 1, 3);
  grid->addWidget(ProgressBar1, 2, 0, 1, 4);
  grid->addWidget(CheckAndRepairDatabaseButton, 3, 2);
  grid->addWidget(CloseButton, 3, 3);
  grid->setColumnStretch(1, 1);
  // The dialog keeps to its layout's size hint, so it grows by itself when the status label
  // receives a report of several lines.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(CheckAndRepairDatabaseButton, &QPushButton::clicked, this,
          [this] { CheckAndRepairDatabaseButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  // Comes after the widgets are built, because the callbacks write to StatusLabel and
  // ProgressBar1.
  ConnectCheckTableEvents();
  FormCreate();
  PlaceOnFirstShow(this, owner);
}

// Also covers a dialog destroyed without having been closed. FormClose catches standard exceptions
// itself, since one that left a destructor would end the program.
TCheckDatabaseIntegrityForm::~TCheckDatabaseIntegrityForm() { FormClose(); }

void TCheckDatabaseIntegrityForm::FormCreate() {
  busy_ = false;
  StatusLabel->setText(kStartText);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ApplyEnablingRule();
}

dataset::TVDBTable& TCheckDatabaseIntegrityForm::CheckTable() const { return checkTable_->Table(); }

// The callbacks capture this, which holds because the dialog owns checkTable_. The local showLine
// is copied into the repair callback, as it is gone once this method returns.
void TCheckDatabaseIntegrityForm::ConnectCheckTableEvents() {
  const auto showLine = [this](std::string_view line) {
    SetLabelTextNow(StatusLabel, core::ToQString(line));
  };
  checkTable_->OnVerifyLine = showLine;
  checkTable_->OnRepairLine = [this, showLine](std::string_view line) {
    // The view is copied into a string of its own, because the report is put together only after
    // both passes.
    if (!line.starts_with(kRepairLogFrame)) repairLines_.emplace_back(line);
    showLine(line);
  };
  checkTable_->OnProgress = [this](uint16_t percent) { ProgressBar1->setValue(percent); };
}

bool TCheckDatabaseIntegrityForm::Setup(std::string_view path) {
  if (path.empty()) return false;
  try {
    checkTable_->Attach(path);
    // Stored only once Attach has succeeded, so a refused path never replaces the one BackupFiles
    // derives its names from.
    dataFilePath_ = std::string(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TCheckDatabaseIntegrityForm::ApplyEnablingRule() {
  AnimationPaintBox->SetAnimating(busy_);
  SetControlEnabled(CheckAndRepairDatabaseButton, !busy_);
  SetControlEnabled(CloseButton, !busy_);
}

void TCheckDatabaseIntegrityForm::SetBusy(bool busy) {
  busy_ = busy;
  ApplyEnablingRule();
}

void TCheckDatabaseIntegrityForm::CheckAndRepairDatabaseButtonClick() {
  SetBusy(true);
  // Cleared once per click, not per pass: the lines gathered in the first pass must outlast the
  // second to reach the report.
  repairLines_.clear();
  std::string status;
  try {
    // The second pass verifies again what the first one repaired.
    bool repaired = false;
    // A damaged table that can be repaired ends pass one with the repaired text and pass two with
    // the alright text, which together bring up the RepairReport. A sound table gives the alright
    // text twice and leaves `repaired` false. If the second pass ends in any other way, its own
    // text stays on the label.
    for (int pass = 0; pass < 2; ++pass) {
      status = CheckAndRepairOnce();
      // Only the exact text counts; the text for a failed repair differs and carries the advice
      // after it.
      repaired = repaired || status == kDatabaseRepairedText;
      SetLabelTextNow(StatusLabel, core::ToQString(status));
    }
    if (repaired && status == kDatabaseAlrightText)
      SetLabelTextNow(StatusLabel, core::ToQString(RepairReport(repairLines_, BackupFiles())));
  } catch (const std::exception& error) {
    // The engine's reason tells a table another program holds from one that is damaged.
    SetLabelTextNow(StatusLabel, core::ToQString(NotCheckedReport(error.what())));
  }
  // Reached after a standard exception too, since the handler above does not rethrow; otherwise
  // the buttons would stay disabled and the dialog could not be closed.
  SetBusy(false);
}

std::string TCheckDatabaseIntegrityForm::CheckAndRepairOnce() {
  ProgressBar1->setValue(0);
  // A sound table returns here, so Repair runs only after a failed verification.
  if (checkTable_->Verify()) return std::string(kDatabaseAlrightText);
  // The engine answers false for a repair that had something to fix, so the repair counts as
  // successful when the table verifies as sound after it.
  const bool repaired = checkTable_->Repair() || checkTable_->Verify();
  if (repaired) return std::string(kDatabaseRepairedText);
  return std::string(kDatabaseNotRepairedText) + " " + DatabaseRepairAdvice();
}

std::vector<std::string> TCheckDatabaseIntegrityForm::BackupFiles() const {
  std::vector<std::string> backups;
  for (std::string_view extension :
       {platform::kDataBackupExtension, platform::kIndexBackupExtension,
        platform::kBlobBackupExtension}) {
    // Only the last extension is exchanged: "data/a.b.dat" keeps "data/a.b" and takes each backup
    // extension in turn.
    const std::string backup =
        std::filesystem::path(dataFilePath_).replace_extension(extension).string();
    if (std::filesystem::exists(backup)) backups.push_back(backup);
  }
  return backups;
}

// close() reaches done by way of QDialog::closeEvent and reject, so the button obeys the same busy
// test as Escape.
void TCheckDatabaseIntegrityForm::CloseButtonClick() { close(); }

void TCheckDatabaseIntegrityForm::done(int result) {
  // Returning before QDialog::done leaves the dialog visible, and QDialog::closeEvent then ignores
  // the close request. The table thus stays attached while a pass is using it.
  if (busy_) return;
  FormClose();
  QDialog::done(result);
}

// Called from done and again from the destructor, so Detach has to accept a table that is already
// detached.
void TCheckDatabaseIntegrityForm::FormClose() {
  try {
    checkTable_->Detach();
  } catch (const std::exception&) {
    // Nothing the user could do about it; the table is released with the dialog.
  }
}

}  // namespace tuvaro::ui
