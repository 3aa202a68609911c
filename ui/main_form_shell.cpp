// The main window's calls into the About box (and splash), the Windows menu and the logo, which
// are units of their own.

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPixmap>

#include "core/qt/main_form_registry.h"
#include "ui/main_form.h"
#include "ui/my_windows_menu.h"

namespace tuvaro::ui {

// Until the About box joins the window there is no splash, and start-up does not wait for one.
void TMainForm::ShowSplash() {}
void TMainForm::CloseSplash() {}
bool TMainForm::SplashShown() const { return false; }

void TMainForm::JoinWindowsMenu() {
  SetWindowsMenu(ComponentAs<QMenu>("MenuWindows"), ComponentAs<QAction>("MenuWindowsStack"));
}
void TMainForm::LeaveWindowsMenuForGood() {
  if (core::MainForm == this) SetWindowsMenu(nullptr, nullptr);
}
void TMainForm::AddSelfToWindowsMenu() { AddToWindowsMenu(this); }
void TMainForm::RemoveSelfFromWindowsMenu() { RemoveFromWindowsMenu(this); }
void TMainForm::MenuWindowsStackClick() { StackWindows(); }

void TMainForm::MShowAbout() {}

// The frames of the animated logo.
QList<QPixmap> TMainForm::RotatingLogoImageList() const { return {}; }

}  // namespace tuvaro::ui
