// The main window's calls into the About box (and splash) and the Windows menu, which are units of
// their own, and its status bar.

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPixmap>

#include "core/base/assertion.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/qt_text.h"
#include "ui/dialogs/about_form.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/main_window/shell_widgets.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {

void TMainForm::ShowSplash() {
  auto* splash = new TAboutForm(this);
  splash->ShowAsSplash();
  splash->show();
  splash->repaint();
  splash_ = splash;
}

void TMainForm::MSetStatusText(int panel, std::string_view text) {
  core::Assert(panel >= 1 && panel <= 2, "MSetStatusText: no such panel");
  core::Assert(!text.empty(), "MSetStatusText: empty text");
  const QString shown = text == kEmptyStatusText ? QString() : core::ToQString(text);
  TStatusPanel* label = statusPanels_[panel - 1];
  if (label->text() == shown) return;
  label->ShowText(shown);
  // The layouts waiting (the panel's new width: the link count's follows its text; the list's
  // scroll bars after new rows) are settled first, so that the text shows whole and the window,
  // whose every frame is composed whole, goes to the screen once rather than again at once after.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  label->repaint();
}

}  // namespace tuvaro::ui
