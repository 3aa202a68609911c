/*
 * Recognises the engine errors that mean damaged table files, and runs verify and repair on one
 * table through a table component it owns. Attach must name the file before Verify or Repair runs,
 * and Detach clears the names and the exclusive mode again. The engine's log and progress events
 * pass through to whichever handlers the caller has set.
 */
#include "partners/partner_table_check.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "partners/my_database_utilities.h"

namespace tuvaro::partners {

bool IsTableDamage(const std::exception& error) {
  static constexpr std::array kDamageCodes = {engine::VDB_HEADERCORRUPT, engine::VDB_FILECORRUPT,
                                              engine::VDB_MEMOCORRUPT, engine::VDB_INDEXCORRUPT,
                                              engine::VDB_OLDVERSION};
  // The pointer form of the cast gives null for an exception of another type, so that answers
  // false instead of throwing.
  const auto* engineError = dynamic_cast<const engine::EVDBEngineError*>(&error);
  return engineError != nullptr && std::find(kDamageCodes.begin(), kDamageCodes.end(),
                                             engineError->ErrorCode()) != kDamageCodes.end();
}

TPartnerTableCheck::TPartnerTableCheck() : table_(std::make_unique<dataset::TVDBTable>()) {
  // The handler is looked up at each event, so it may be set or replaced after construction, and
  // an empty one is skipped.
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

// An index file rebuilt without the definitions it held keeps only the record order: the
// partner table's own definition gives its indexes back.
bool TPartnerTableCheck::Repair() {
  const bool clean = table_->RepairTable(false);
  // Asked only after the repair, since rebuilding the index file is what can lose definitions.
  const std::vector<std::string> missing = MissingPartnerIndexes(*table_);
  if (missing.empty()) return clean;
  RestorePartnerIndexes(*table_);
  for (const std::string& name : missing) {
    if (OnRepairLine)
      OnRepairLine("Index " + name + " rebuilt from the partner table's definition");
  }
  // Restored indexes count as something fixed: if RepairTable gave true but two indexes were
  // missing, the answer is still false.
  return false;
}

}  // namespace tuvaro::partners
