// The main window's calls into the About box (and splash), the Windows menu and the logo, which
// are units of their own.

#include <QList>
#include <QPixmap>

#include "ui/main_form.h"

namespace tuvaro::ui {

// Until the About box joins the window there is no splash, and start-up does not wait for one.
void TMainForm::ShowSplash() {}
void TMainForm::CloseSplash() {}
bool TMainForm::SplashShown() const { return false; }

// The Windows menu lists the open windows; it fills MenuWindows below its separator.
void TMainForm::AddSelfToWindowsMenu() {}
void TMainForm::RemoveSelfFromWindowsMenu() {}
bool TMainForm::StackMenuItemEnabled() const { return false; }
void TMainForm::MenuWindowsStackClick() {}

void TMainForm::MShowAbout() {}

// The frames of the animated logo.
QList<QPixmap> TMainForm::RotatingLogoImageList() const { return {}; }

}  // namespace tuvaro::ui
