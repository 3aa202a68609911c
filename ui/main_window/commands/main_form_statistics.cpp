/*
 * Opens the statistics window for the current project as a modal dialog when the menu action is
 * triggered. Without a project the click does nothing.
 */
#include <QAction>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

void TMainForm::ConnectStatistics() {
  connect(actions_.MenuToolsProjectStatistics, &QAction::triggered, this,
          [this] { MenuToolsProjectStatisticsClick(); });
}

void TMainForm::MenuToolsProjectStatisticsClick() {
  if (CurrentProject == nullptr) return;
  std::unique_ptr<TStatisticForm> form;
  try {
    form = std::make_unique<TStatisticForm>(this);
  } catch (const std::bad_alloc&) {
    form.reset();
  }
  // A failed allocation and a failed Setup share one message. The null test comes first, so Setup
  // is not called without a form.
  if (form == nullptr || !form->Setup(*partners_, CurrentProject)) {
    core::ShowMessageBox(this, kNotEnoughMemoryForStatisticsMessage, '!');
    return;
  }
  form->exec();
}

}  // namespace tuvaro::ui
