// The update check: due at start-up and on the update timer after its interval, and at any time
// from the Help menu.

#include <QAction>
#include <optional>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/update_check.h"
#include "core/qt/window_utilities.h"
#include "core/text/date_time.h"
#include "platform/message_box.h"
#include "ui/dialogs/check_for_updates_form.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {

void TMainForm::ConnectUpdateCheck() {
  connect(actions_.MenuHelpCheckOnlineForLatestVersion, &QAction::triggered, this,
          [this] { ShowCheckForUpdatesForm(); });
}

void TMainForm::CheckForUpdatesIfDue() {
  const std::optional<int> days = core::UpdateIntervalDays(core::CheckForUpdatesInterval);
  if (!days) return;
  if (*days == 0) core::CheckForUpdatesInterval = core::kUpdateAtEveryStart;
  const core::TDateTime now = core::Now();
  if (!core::IsUpdateCheckDue(core::CheckForUpdatesInterval, core::CheckForUpdatesLastDate, now)) {
    return;
  }
  // Recorded before asking, so a "No" also counts as this interval's check.
  core::CheckForUpdatesLastDate = core::UpdateDateText(now);
  if (core::ShowMessageBox(nullptr, core::kCheckForUpdatesQuestion, '?', "Check for updates") ==
      platform::kButtonYes) {
    ShowCheckForUpdatesForm();
  }
}

void TMainForm::ShowCheckForUpdatesForm() {
  if (TCheckForUpdatesForm* existing = TCheckForUpdatesForm::Existing()) {
    existing->show();
    existing->raise();
    existing->activateWindow();
    return;
  }
  auto* form = new TCheckForUpdatesForm(core::GetMainForm());
  form->show();
  form->repaint();
  form->RunUpdateCheck();
}

}  // namespace tuvaro::ui
