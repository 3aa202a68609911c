#include <QAction>
#include <QProgressBar>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {

void TMainForm::ConnectStatistics() {
  connect(ComponentAs<QAction>("MenuToolsProjectStatistics"), &QAction::triggered, this,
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
  if (form == nullptr || !form->Setup(CurrentProject)) {
    core::ShowMessageBox(this, kNotEnoughMemoryForStatisticsMessage, '!');
    return;
  }
  form->exec();
}

bool TMainForm::CollectStatistics(QProgressBar* progressBar, const bool& stopRequested,
                                  TStatisticTally& statuses, TStatisticTally& categories,
                                  TStatisticTally& subCategories, TStatisticCounts& counts) {
  counts = {};
  statuses.Reset();
  categories.Reset();
  subCategories.Reset();
  progressBar->setRange(0, 0);
  progressBar->setValue(0);
  progressBar->repaint();
  std::string failure;
  const TPartnerVisit visited = MVisitAllPartners(
      [progressBar](int rowCount) { progressBar->setMaximum(rowCount); },
      [&](const dataset::TDataSet& partner) {
        if (partner.FieldByName("IncludeInDirectory").AsBoolean()) ++counts.Included;
        if (partner.FieldByName("LinksBack").AsBoolean()) ++counts.LinksBack;
        statuses.Count(partner.FieldByName("Status").AsString());
        categories.Count(partner.FieldByName("LinksPageCategory").AsString());
        subCategories.Count(partner.FieldByName("LinksPageSubCategory").AsString());
        ++counts.Total;
        progressBar->setValue(progressBar->value() + 1);
      },
      [&stopRequested] { return stopRequested; }, failure);
  // A table that cannot be read is told; the window closes without a report either way.
  if (visited == TPartnerVisit::kFailed && !failure.empty()) {
    core::ShowMessageBox(this, failure, '!');
  }
  return visited == TPartnerVisit::kComplete;
}

}  // namespace tuvaro::ui
