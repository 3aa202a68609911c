#pragma once

#include <QDialog>

class QLabel;

namespace tuvaro::ui {

// The About box ("About TUVARO"): the program's picture with its version and a link to the maker's
// web site. It also serves as the start-up splash (ShowAsSplash). Shown without being modal; it
// lists itself in the Windows menu while open and frees itself when closed. Owned by the main
// window (its parent) until then. GUI thread only.
class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  // The maker's page the link opens: core::kMakerSiteURL + this path and query.
  static constexpr char kWelmondURLPath[] = "/?tuvaro";

  // FormCreate: sized to the picture, centred in the work area, not a splash, listed in the
  // Windows menu, version shown as "Version <GetAppVersion()>".
  explicit TAboutForm(QWidget* owner);

  // MShowAbout's rule: shows the About box that is open again, or creates one owned by `owner`
  // (the main window) and shows it; returns the box shown.
  static TAboutForm* ShowAbout(QWidget* owner);

  // Turns the box into the splash: no border, the size of its picture, centred in the work area.
  // Call before showing it.
  void ShowAsSplash();
  bool SplashMode() const { return SplashMode_; }

 protected:
  // Closing, by the close button or by Escape, runs FormClose; the box is freed afterwards.
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Leaves the Windows menu; the box is no longer the open About box.
  void FormClose();
  void WelmondURLImageClick();

  QLabel* Image1;
  QLabel* VersionLabel;
  QLabel* WelmondURLImage;
  bool SplashMode_ = false;
  bool Closed_ = false;
};

}  // namespace tuvaro::ui
