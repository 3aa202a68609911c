#include "partners/partner_table_check.h"

#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"

namespace tuvaro::partners {

TPartnerTableCheck::TPartnerTableCheck() : table_(std::make_unique<dataset::TVDBTable>()) {
  table_->OnVerifyLog = [this](dataset::TVDBTable&, std::string_view line) {
    if (OnVerifyLine) OnVerifyLine(line);
  };
  table_->OnRepairLog = [this](dataset::TVDBTable&, std::string_view line) {
    if (OnRepairLine) OnRepairLine(line);
  };
  const auto progress = [this](dataset::TVDBTable&, std::string_view, uint16_t percent) {
    if (OnProgress) OnProgress(percent);
  };
  table_->OnVerifyProgress = progress;
  table_->OnRepairProgress = progress;
}

TPartnerTableCheck::~TPartnerTableCheck() = default;

void TPartnerTableCheck::Attach(std::string_view path) {
  table_->Close();
  table_->SetDatabaseName(ProjectDatabaseName(path));
  table_->SetExclusive(true);
  table_->SetTableName(TableFileNameOf(path));
}

void TPartnerTableCheck::Detach() {
  table_->Close();
  table_->SetDatabaseName("");
  table_->SetExclusive(false);
  table_->SetTableName("");
}

bool TPartnerTableCheck::Verify() { return table_->VerifyTable(); }

bool TPartnerTableCheck::Repair() { return table_->RepairTable(false); }

}  // namespace tuvaro::partners
