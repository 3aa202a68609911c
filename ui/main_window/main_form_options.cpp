// The program options window opened from the Edit menu and the Settings page.

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <new>
#include <string_view>

#include "core/base/message_box.h"
#include "core/options/options.h"
#include "ui/dialogs/options/options_form.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/settings_page.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNotEnoughMemoryForOptionsMessage =
    "There is not enough memory to open the Options window.";

}  // namespace

void TMainForm::ConnectOptions() {
  connect(actions_.MenuEditOptions, &QAction::triggered, this, [this] { ShowOptions(); });
  connect(settingsPage_, &TSettingsPage::GeneralOptionsRequested, this, [this] { ShowOptions(); });
}

// Shows the dialog modally. A normal return, accepted or cancelled, goes on to save the options
// and refresh the preview page; running out of memory leaves before both.
void TMainForm::ShowOptions() {
  // Taken before the dialog opens, because the comparison at the end needs the colour from before
  // the user's changes.
  const core::TColor previousColor = core::GridColumnColor;
  try {
    TOptionsForm form(this);
    form.ShowPage(TOptionsForm::TPage::kGeneral);
    form.EmailCheckBox()->setFocus();
    if (form.exec() == QDialog::Accepted) MUpdateControls();
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForOptionsMessage, '!');
    return;
  }
  core::SaveOptions();
  previewPage_->FollowProxyOfOptions();
  // The grid is recoloured only when the value differs, so a dialog closed without a new colour
  // leaves it alone.
  if (core::GridColumnColor != previousColor) gridPanel_->MSetGridColors(core::GridColumnColor);
}

}  // namespace tuvaro::ui
