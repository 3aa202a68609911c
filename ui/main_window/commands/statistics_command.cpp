#include "ui/main_window/commands/statistics_command.h"

#include <QAction>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

TStatisticsCommand::TStatisticsCommand(TPartnerList& partners, core::TProject* const& project,
                                       QWidget* window)
    : QObject(window),
      MenuToolsProjectStatistics(MakeCommandAction(this, "MenuToolsProjectStatistics",
                                                   "&Project Statistics...", "Ctrl+S")),
      partners_(partners),
      project_(project),
      window_(window) {
  connect(MenuToolsProjectStatistics, &QAction::triggered, this,
          [this] { MenuToolsProjectStatisticsClick(); });
}

void TStatisticsCommand::MenuToolsProjectStatisticsClick() {
  if (project_ == nullptr) return;
  std::unique_ptr<TStatisticForm> form;
  try {
    form = std::make_unique<TStatisticForm>(window_);
  } catch (const std::bad_alloc&) {
    form.reset();
  }
  if (form == nullptr || !form->Setup(partners_, project_)) {
    core::ShowMessageBox(window_, kNotEnoughMemoryForStatisticsMessage, '!');
    return;
  }
  form->exec();
}

}  // namespace tuvaro::ui
