#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tuvaro::partners {
class TPartnerTableCheck;
}  // namespace tuvaro::partners

namespace tuvaro::dataset {
class TVDBTable;
}  // namespace tuvaro::dataset

namespace tuvaro::ui {

class TStatusAnimation;

inline constexpr std::string_view kDatabaseAlrightText =
    "The project database is alright (it is not corrupted or damaged).";
inline constexpr std::string_view kDatabaseRepairedText =
    "The project database has been repaired successfully.";
inline constexpr std::string_view kDatabaseNotRepairedText =
    "The project database could not be repaired.";
inline constexpr std::string_view kDatabaseNotCheckedText =
    "The project database could not be checked.";

// The end of a check that repaired the table, even when the second pass found it sound: what the
// repair reported (`repairLines`, the engine's lines without its start and end lines, at most a
// few) and where it kept the files as they were, `backups`.
std::string RepairReport(const std::vector<std::string>& repairLines,
                         const std::vector<std::string>& backups);

// What the user can do about a table that could not be repaired or checked, with the address of
// the repair package on the maker's site; follows those two texts after a blank.
std::string DatabaseRepairAdvice();

// The end of a check that could not run: the engine's `reason` between the text that says so and
// the advice.
std::string NotCheckedReport(std::string_view reason);

// "Check Database Integrity": verifies the current project's partner table and repairs it when it
// is damaged, showing the engine's progress and report lines. The table is opened exclusively, so
// the main window closes its own partner table while the dialog is open. It cannot be closed while
// it works. Main thread only.
class TCheckDatabaseIntegrityForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckDatabaseIntegrityForm(QWidget* owner);
  ~TCheckDatabaseIntegrityForm() override;

  // Points CheckTable at the table data file `path` (a project's DatabasePath) under the database
  // name the main window registers for it. False for an empty path or a refused setting.
  bool Setup(std::string_view path);

  // Verifies, repairs when damaged, and verifies again (the second pass confirms a repair); the
  // status label shows the result of the last pass, or the RepairReport when the first pass
  // repaired and the second found the table sound: "alright" alone would hide the repair.
  void CheckAndRepairDatabaseButtonClick();
  void CloseButtonClick();

  bool Busy() const { return busy_; }
  dataset::TVDBTable& CheckTable() const;

  void done(int result) override;

 private:
  void FormCreate();
  // Releases CheckTable: closed, without database, table name or exclusive flag.
  void FormClose();
  void ApplyEnablingRule();
  void SetBusy(bool busy);
  // One pass: the text it ends with.
  std::string CheckAndRepairOnce();
  void ConnectCheckTableEvents();
  // The backup files the repair left beside the table's data file.
  std::vector<std::string> BackupFiles() const;

  std::unique_ptr<partners::TPartnerTableCheck> checkTable_;
  QPlainTextEdit* ExplanationMemo;
  QLabel* StatusLabel;
  QProgressBar* ProgressBar1;
  QPushButton* CheckAndRepairDatabaseButton;
  QPushButton* CloseButton;
  TStatusAnimation* AnimationPaintBox;
  bool busy_ = false;
  std::string dataFilePath_;
  std::vector<std::string> repairLines_;
};

}  // namespace tuvaro::ui
