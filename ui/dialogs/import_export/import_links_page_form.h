#pragma once

#include <QtGlobal>

#include "ui/progress/counting_status_window.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tuvaro::ui {

// The window of the links-page import: first it asks for the URL of the user's links page (only
// the URL row and the buttons show, Stop reads "&Close"), then, after Get Links, it shows the
// import's progress with its counters, the connection setting and Stop. The import creates it with
// the main window as owner, shows it modeless, waits for Get Links or Close, copies its workers'
// counts in on every pass and frees it when done. While shown, the program's other windows are
// disabled (TStatusWindow). GUI thread only.
class TImportLinksPageForm : public TCountingStatusWindow {
  Q_OBJECT

 public:
  // FormCreate: the URL of the last import ("http://www." the first time), the counters "0", "no
  // connections", the connection setting showing ConcurrentConnectionCount; neither started nor
  // stopped.
  explicit TImportLinksPageForm(QWidget* owner);

  // True after Get Links; never cleared.
  bool IsStarted() const { return started_; }
  // True after Stop or Close; never cleared.
  bool IsStopped() const { return stopped_; }

  // Each setter writes its label only when the text changes, and repaints it at once.
  void SetNewLinks(qint64 count);
  void SetExaminedLinks(qint64 count);

  // Lays the window out for its phase: waiting for the URL, importing, stopped.
  void UpdateControls();

  QLabel* URLLabel;
  QLineEdit* URLEdit;
  QPushButton* GetLinksBitBtn;
  QPushButton* StopBitBtn;
  QPushButton* MinimizeBitBtn;
  QLabel* EvaluatingLinksHeaderLabel;
  QLabel* EvaluatingLinksLabel;
  QLabel* NewLinksHeaderLabel;
  QLabel* NewLinksLabel;

 private:
  void CreateControls();
  // Remembers the URL as LastImportURL and starts the import.
  void GetLinksBitBtnClick();
  void StopBitBtnClick();

  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace tuvaro::ui
