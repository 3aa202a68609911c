/*
 * Creates the Project Statistics action with its shortcut and opens the statistics window when it
 * is triggered. The project is looked up in the session at each click, so the command follows a
 * change of project without being told. The window is modal and is freed when the handler returns.
 */
#include "ui/main_window/commands/statistics_command.h"

#include <QAction>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

TStatisticsCommand::TStatisticsCommand(TPartnerList& partners, TSession& session, QWidget* window)
    : QObject(window),
      MenuToolsProjectStatistics(MakeCommandAction(this, "MenuToolsProjectStatistics",
                                                   "&Project Statistics...", "Ctrl+S")),
      partners_(partners),
      session_(session),
      window_(window) {
  connect(MenuToolsProjectStatistics, &QAction::triggered, this,
          [this] { MenuToolsProjectStatisticsClick(); });
}

void TStatisticsCommand::MenuToolsProjectStatisticsClick() {
  if (session_.CurrentProject() == nullptr) return;
  // The form starts out null and stays so when memory runs out, which lets the test below treat a
  // missing form and a failed Setup as one case with one message.
  std::unique_ptr<TStatisticForm> form;
  try {
    form = std::make_unique<TStatisticForm>(window_);
  } catch (const std::bad_alloc&) {
    form.reset();
  }
  if (form == nullptr || !form->Setup(partners_, session_.CurrentProject())) {
    core::ShowMessageBox(window_, kNotEnoughMemoryForStatisticsMessage, '!');
    return;
  }
  form->exec();
}

}  // namespace tuvaro::ui
