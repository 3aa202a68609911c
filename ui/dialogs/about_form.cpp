/*
 * Shows a picture with two labels laid over its bottom edge, the link to the maker's site on the
 * left and the version on the right. ShowAbout brings back a box that is still open and creates
 * one only when there is none; ShowAsSplash restyles a box before it appears. Closing goes through
 * FormClose, which sets the mark ShowAbout reads and takes the box off the Windows menu before Qt
 * deletes it.
 */
#include "ui/dialogs/about_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <string>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/version_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/support/logo.h"

namespace tuvaro::ui {
namespace {

constexpr int kLabelMargin = 10;
constexpr int kLabelHeight = 20;

QString MakerSiteHost() { return QUrl(core::ToQString(core::kMakerSiteURL)).host(); }

}  // namespace

TAboutForm::TAboutForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("AboutForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("About ") + core::ToQString(core::kProductName));

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(AboutPicture());
  // The size is in device-independent units: a picture 800 pixels wide with a pixel ratio of 2
  // gives a label 400 wide.
  Image1->resize(Image1->pixmap().deviceIndependentSize().toSize());

  const int width = Image1->width();
  const int bottom = Image1->height() - kLabelMargin - kLabelHeight;
  VersionLabel = new QLabel(this);
  VersionLabel->setObjectName("VersionLabel");
  VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // At a width of 400 the version spans x 200 to 390 and the link 10 to 200, so the two share the
  // row without overlapping.
  VersionLabel->setGeometry(width / 2, bottom, width / 2 - kLabelMargin, kLabelHeight);
  VersionLabel->setText(QString("Version %1").arg(QString::fromStdString(core::GetAppVersion())));

  WelmondURLImage = new QLabel(this);
  WelmondURLImage->setObjectName("WelmondURLImage");
  // The program's own markup: the address reads as a link (labels show plain text unless told).
  WelmondURLImage->setTextFormat(Qt::RichText);
  WelmondURLImage->setText(QString("<u>%1</u>").arg(MakerSiteHost().toHtmlEscaped()));
  WelmondURLImage->setCursor(Qt::PointingHandCursor);
  WelmondURLImage->setGeometry(kLabelMargin, bottom, width / 2 - kLabelMargin, kLabelHeight);
  // A QLabel has no clicked signal, so eventFilter watches for the mouse release instead.
  WelmondURLImage->installEventFilter(this);

  // FormCreate.
  setFixedSize(width, Image1->height());
  core::CenterForm(this, nullptr);
  SplashMode_ = false;
  AddToWindowsMenu(this);
}

TAboutForm* TAboutForm::ShowAbout(QWidget* owner) {
  for (QWidget* form : QApplication::topLevelWidgets()) {
    auto* about = qobject_cast<TAboutForm*>(form);
    // Delete-on-close waits for the event loop, so a box already closed can still be in this list.
    if (about == nullptr || about->Closed_) continue;
    about->show();
    about->raise();
    about->activateWindow();
    return about;
  }
  auto* about = new TAboutForm(owner);
  about->show();
  return about;
}

void TAboutForm::ShowAsSplash() {
  SplashMode_ = true;
  // setWindowFlags replaces the flags given in the constructor and hides a window that is already
  // visible.
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setFixedSize(Image1->size());
  core::CenterForm(this, nullptr);
}

// For a visible box QDialog::closeEvent calls reject, which ends in done, so FormClose can run
// twice for one close and must bear repeating.
void TAboutForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TAboutForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TAboutForm::FormClose() {
  Closed_ = true;
  RemoveFromWindowsMenu(this);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == WelmondURLImage && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    WelmondURLImageClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutForm::WelmondURLImageClick() {
  core::OpenURL(std::string(core::kMakerSiteURL) + kWelmondURLPath, core::WebBrowserPath);
}

}  // namespace tuvaro::ui
