// The main window's calls into the About box (and splash), the Windows menu and the logo, which
// are units of their own.

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPixmap>

#include "core/qt/main_form_registry.h"
#include "ui/dialogs/about_form.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"

namespace tuvaro::ui {

void TMainForm::ShowSplash() {
  auto* splash = new TAboutForm(this);
  splash->ShowAsSplash();
  splash->show();
  splash->repaint();
  splash_ = splash;
}

void TMainForm::CloseSplash() {
  if (splash_ != nullptr) splash_->close();
}

bool TMainForm::SplashShown() const { return splash_ != nullptr; }

void TMainForm::JoinWindowsMenu() {
  SetWindowsMenu(actions_.MenuWindows, actions_.MenuWindowsStack);
}
void TMainForm::LeaveWindowsMenuForGood() {
  if (core::MainForm == this) SetWindowsMenu(nullptr, nullptr);
}
void TMainForm::AddSelfToWindowsMenu() { AddToWindowsMenu(this); }
void TMainForm::RemoveSelfFromWindowsMenu() { RemoveFromWindowsMenu(this); }
void TMainForm::MenuWindowsStackClick() { StackWindows(); }

void TMainForm::MShowAbout() { TAboutForm::ShowAbout(this); }

const QList<QPixmap>& TMainForm::RotatingLogoImageList() const { return rotatingLogoFrames_; }

}  // namespace tuvaro::ui
