/*
 * Gives a dataset access to one engine table through cursors. An open table works on a main
 * cursor, to which index choice, ranges and the master link are applied, plus an optional clone of
 * it for lookups. Work on a closed table uses a short-lived cursor instead: a shared one to read
 * definitions, an exclusive one to create, delete, verify, repair or restructure. Field, index and
 * restructure definitions are cached behind "updated" flags, so code that changes the table or its
 * name must clear these for the next reader to load them again. Cursors are opened under the
 * session lock, and a database-use flag is held while a temporary one exists.
 */
#include "dataset/vdb_table.h"

#include <algorithm>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/field_type_map.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "engine/base/engine_error.h"
#include "engine/base/path_names.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file_format.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {
namespace {

using engine::TDataCursor;
using engine::TFieldDescriptor;
using engine::TIndexDescriptor;

// Compared with the database name ignoring case. A match sets inMemory_, which MakeCursor hands to
// the cursors and which keeps SetTableName from replacing the database name.
constexpr std::string_view kMemoryDatabase = "Memory";
// Bounds both directions of the key field translation: IndexDescriptorOf, which writes key parts,
// and UpdateIndexDefs, which reads them.
constexpr int kMaxIndexFields = engine::kMaxKeyFields;

// Clears a database-use flag when the scope ends, also on failure.
class TDBFlagScope {
 public:
  // Create the scope before asking for Database(), and declare cursors after it: locals are
  // destroyed in reverse order, so the cursor is gone before the flag is cleared.
  TDBFlagScope(TVDBDBDataSet& dataSet, int flag) : dataSet_(dataSet), flag_(flag) {
    dataSet_.SetDBFlag(flag_, true);
  }
  ~TDBFlagScope() { dataSet_.SetDBFlag(flag_, false); }
  TDBFlagScope(const TDBFlagScope&) = delete;
  TDBFlagScope& operator=(const TDBFlagScope&) = delete;

 private:
  TVDBDBDataSet& dataSet_;
  int flag_;
};

// For these types Size is the field's length. ftBCD is left out because its Size counts decimals:
// an ftBCD definition of Size 4 gets DeclaredSize 0 and DeclaredDecimals 4.
bool IsSizedFieldDef(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftBytes ||
         type == TFieldType::ftVarBytes || type == TFieldType::ftFixedChar;
}

// Sets what a field definition gives; the rest of `field` (descriptions, value checks) stays.
void FillFieldDescriptor(TFieldDescriptor& field, const TFieldDef& def, uint16_t number) {
  field.Number = number;
  // Longer names are cut to 30 bytes, so names that differ only after that become equal.
  field.Name = def.Name.substr(0, 30);
  const TEngineType type = EngineTypeOf(def.DataType);
  field.Type = type.Type;
  field.SubType = type.SubType;
  field.DeclaredSize = IsSizedFieldDef(def.DataType) ? static_cast<uint8_t>(def.Size) : 0;
  field.DeclaredDecimals = def.DataType == TFieldType::ftBCD ? static_cast<uint8_t>(def.Size) : 0;
  field.Required = def.Required;
}

// Starts from a blank descriptor, as a new table has no descriptions or value checks to keep;
// RestructureDefinition fills a copy of the current descriptor instead.
TFieldDescriptor FieldDescriptorOf(const TFieldDef& def, uint16_t number) {
  TFieldDescriptor field;
  FillFieldDescriptor(field, def, number);
  return field;
}

using TFieldNumberOf = std::function<uint16_t(std::string_view name)>;

// The field numbers of the ";"-separated names; those beyond the sixteenth are left out.
TIndexDescriptor IndexDescriptorOf(const TIndexDef& def, const TFieldNumberOf& numberOf) {
  TIndexDescriptor index;
  index.SetName(def.Name.substr(0, 30));
  index.SetDescending(def.Has(ixDescending));
  index.SetCaseInsensitive(def.Has(ixCaseInsensitive));
  index.SetUnique(def.Has(ixUnique));
  int count = 0;
  std::string_view names = def.Fields;
  // Empty pieces are skipped and don't count as key parts: "Name;;City" gives Name as part 0 and
  // City as part 1. Without a further ";" the find result is npos, which min turns into the rest
  // of the text.
  while (!names.empty() && count < kMaxIndexFields) {
    const std::size_t end = std::min(names.find(';'), names.size());
    const std::string_view name = names.substr(0, end);
    if (!name.empty()) {
      // Must come before the next line, whose count++ moves on to the following key part. The
      // engine keeps a direction per part, so the definition's single option is repeated for each.
      index.SetFieldDescending(count, def.Has(ixDescending));
      index.SetFieldNumber(count++, numberOf(name));
    }
    names.remove_prefix(std::min(end + 1, names.size()));
  }
  index.SetFieldCount(static_cast<uint8_t>(count));
  return index;
}

// The index definitions with the first primary one moved to the front.
template <class Defs>
std::vector<const TIndexDef*> PrimaryFirst(const Defs& defs) {
  // Holds pointers into `defs`, which must not change while the result is in use. With P primary,
  // the definitions A, P, B come out as P, A, B.
  std::vector<const TIndexDef*> order;
  for (std::size_t i = 0; i < defs.Count(); ++i) {
    const TIndexDef* def = &defs[i];
    // Once a primary definition is in front, a further one fails this test and is appended like a
    // secondary index.
    if (def->Has(ixPrimary) && (order.empty() || !order.front()->Has(ixPrimary))) {
      order.insert(order.begin(), def);
    } else {
      order.push_back(def);
    }
  }
  return order;
}

// Looks at the front alone, so it is valid just for a list built by PrimaryFirst.
bool HasPrimary(const std::vector<const TIndexDef*>& order) {
  return !order.empty() && order.front()->Has(ixPrimary);
}

// Checked before anything is filled: the engine would refuse them only after.
void CheckDefinitionLimits(std::size_t fieldCount, const std::vector<const TIndexDef*>& order,
                           const std::string& table) {
  if (fieldCount > static_cast<std::size_t>(engine::data_file_format::kMaxFieldCount)) {
    engine::SignalEngineError(engine::VDB_FLDLIMIT, {.Table = table});
  }
  // The primary index doesn't count towards the secondary limit: a primary and three others are
  // checked as three.
  if (order.size() - (HasPrimary(order) ? 1 : 0) > engine::kMaxSecondaryIndexes) {
    engine::SignalEngineError(engine::VDB_INDEXLIMIT, {.Table = table});
  }
}

// Slot 0 stays empty without a primary definition (the table then orders by record ID); the
// full-text index is always "Sys Text".
void AddIndexDescriptors(engine::TTableDefinition& definition,
                         const std::vector<const TIndexDef*>& order,
                         const TFieldNumberOf& numberOf) {
  // Keeps secondary indexes from sliding into the primary's slot: definitions A and B without a
  // primary become slots 1 and 2 behind an empty slot 0.
  if (!HasPrimary(order)) definition.Indexes.emplace_back();
  for (const TIndexDef* def : order)
    definition.Indexes.push_back(IndexDescriptorOf(*def, numberOf));
  TIndexDescriptor text;
  text.SetName(engine::kSysTextName);
  definition.TextIndex = text;
}

// Translates the engine's restructure codes for OnDataLost. A code not listed is still reported,
// as dlUnknown.
TDataLossCause DataLossCauseOf(int code) {
  switch (code) {
    case engine::kRestructureKeyViolation:
      return TDataLossCause::dlKeyViolation;
    case engine::kRestructureLimitViolation:
      return TDataLossCause::dlValidityCheckFail;
    case engine::kRestructureFieldDropped:
      return TDataLossCause::dlFieldDeletion;
    case engine::kRestructureConversionFailed:
      return TDataLossCause::dlFieldConversion;
    default:
      return TDataLossCause::dlUnknown;
  }
}

}  // namespace

TVDBTable::TVDBTable(TComponent* owner) : TVDBDBDataSet(owner) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { CancelRange(); };
}

// Closes while the object is still a TVDBTable; once the base destructor runs, virtual calls no
// longer reach this class's overrides.
TVDBTable::~TVDBTable() { Close(); }

// ---- Properties ----

void TVDBTable::SetTableName(std::string_view name) {
  std::string normalized = engine::NormalizePathDelimiters(name);
  // Tested before CheckInactive, so assigning the name an open table already has raises nothing.
  if (normalized == tableName_) return;
  CheckInactive();
  // Splits a path after its last delimiter, which stays with the database part: "db:orders" sets
  // database "db:" and table "orders". For an in-memory table the prefix is dropped and the
  // database name kept.
  const std::size_t cut = normalized.find_last_of(":/\\");
  if (cut != std::string::npos) {
    if (!inMemory_) SetDatabaseName(normalized.substr(0, cut + 1));
    normalized.erase(0, cut + 1);
  }
  tableName_ = normalized;
  // Reaches DataEvent below, which marks the index and restructure definitions as outdated, since
  // they describe the former table.
  DataEvent(TDataEvent::dePropertyChange);
}

void TVDBTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TVDBTable::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

void TVDBTable::DatabaseNameChanged() {
  inMemory_ = platform::EqualsNoCase(DatabaseName(), kMemoryDatabase);
}

// ---- Master and detail ----

void TVDBTable::SetMasterSource(TDataSource* source) {
  // A master that itself depends on this table would make each one's move trigger the other's.
  if (IsLinkedTo(source)) DatabaseError(messages::kCircularDataLink);
  masterLink_.SetDataSource(source);
}

// False means that there is no usable link or that ApplyRangeToCursor reported false;
// MasterChanged moves to the first record only on true.
bool TVDBTable::ApplyMasterRange() {
  if (!masterLink_.Active() || masterLink_.Fields().empty()) return false;
  SetLinkRanges(masterLink_.Fields());
  return ApplyRangeToCursor();
}

void TVDBTable::PrepareCursor() { ApplyMasterRange(); }

void TVDBTable::MasterChanged() {
  CheckBrowseMode();
  if (ApplyMasterRange()) First();
}

void TVDBTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyRangeToCursor()) First();
}

void TVDBTable::CancelRange() {
  CheckBrowseMode();
  // Puts the engine cursor on the dataset's current record before the range goes, so that
  // Resync(0) refills the buffers around that record. ApplyRange jumps to the first record
  // instead.
  UpdateCursorPos();
  if (CancelRangeOfCursor()) Resync(0);
}

void TVDBTable::DoOnNewRecord() {
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<TField*>& masters = masterLink_.Fields();
    for (std::size_t i = 0; i < masters.size(); ++i) {
      // Pairs master field i with field i of the detail's current index, so the master fields must
      // be listed in index order. Master fields beyond the index's last field are skipped.
      TField* detail = IndexField(static_cast<int>(i));
      if (detail != nullptr) detail->SetValue(masters[i]->Value());
    }
  }
  // Comes last, so the base class's new-record work finds the linking values already filled in.
  TVDBDBDataSet::DoOnNewRecord();
}

// ---- Cursors ----

std::unique_ptr<TDataCursor> TVDBTable::MakeCursor(bool exclusive, bool readOnly,
                                                   bool withPassword) {
  // Returns a configured cursor that is not open yet. The database must have an engine handle, as
  // it is dereferenced here; callers that work on a closed table hold a TDBFlagScope first.
  TVDBDatabase* database = Database();
  auto cursor = std::make_unique<TDataCursor>(*database->Handle());
  cursor->SetTableName(tableName_.substr(0, 255));
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(readOnly);
  cursor->SetInMemory(inMemory_);
  if (withPassword && database->Session() != nullptr) {
    TVDBSession* session = database->Session();
    // The callback keeps a plain session pointer, so the session must outlive the cursor. Its
    // result tells the engine whether to try again after passwords were added.
    cursor->SetPasswordCallback([session](TDataCursor&) { return session->PasswordCallback(); });
  }
  return cursor;
}

TDataCursor* TVDBTable::CreateCursor() {
  if (tableName_.empty()) DatabaseError(messages::kMissingTableName);
  // Forces IndexNameOf below to read the index definitions from the table being opened rather than
  // reuse those of an earlier opening.
  IndexDefs().SetUpdated(false);
  auto cursor = MakeCursor(exclusive_, readOnly_, true);
  {
    TSessionLock lock(*Database()->Session());
    cursor->Open();
  }
  // The property takes over what the opened cursor reports, and keeps that value after the table
  // is closed.
  readOnly_ = cursor->ReadOnly();
  // Stored before IndexNameOf is called: reading the index definitions then uses this cursor.
  // Otherwise WithDefinitionCursor would open a second one, which an exclusive table would refuse.
  tableCursor_ = std::move(cursor);
  const std::string index = IndexNameOf(indexText_, fieldsIndex_);
  if (!index.empty()) tableCursor_->SetIndex(index);
  return tableCursor_.get();
}

void TVDBTable::DestroyCursor() {
  // The lookup cursor is a clone of the main cursor, so it is released first.
  DestroyLookupCursor();
  if (tableCursor_ != nullptr) tableCursor_->Close(false);
  tableCursor_.reset();
}

void TVDBTable::DestroyLookupCursor() {
  lookupCursor_.reset();
  lookupFields_.clear();
}

void TVDBTable::InternalRefresh() {
  TVDBDBDataSet::InternalRefresh();
  if (lookupCursor_ != nullptr) lookupCursor_->Refresh();
}

// Returns a cursor ordered for a search on `keyFields`, or nullptr when the caller has to search
// another way. The table owns the cursor, which lasts until a search needs a different one or the
// table closes. Requires an open main cursor.
TDataCursor* TVDBTable::GetLookupCursor(std::string_view keyFields, bool caseInsensitive) {
  if (lookupCursor_ != nullptr && platform::EqualsNoCase(lookupFields_, keyFields) &&
      lookupCaseInsensitive_ == caseInsensitive) {
    return lookupCursor_.get();
  }
  if (tableCursor_->RangeActive()) {
    DestroyLookupCursor();
    return nullptr;
  }
  IndexDefs().Update();
  const TIndexDef* index = IndexDefs().GetIndexForFields(keyFields, caseInsensitive);
  // The cursor made for another search stays: an exact search asks for an index of its own case
  // rule first, and falls back on the case-insensitive one it made last time.
  if (index == nullptr) return nullptr;
  DestroyLookupCursor();
  // Working on a clone lets a search change index and position without moving the main cursor.
  lookupCursor_ = tableCursor_->Clone();
  // An empty name selects the primary index, the same convention that IndexNameOf follows.
  lookupCursor_->SetIndex(index->Has(ixPrimary) ? std::string() : index->Name);
  lookupFields_ = keyFields;
  lookupCaseInsensitive_ = caseInsensitive;
  return lookupCursor_.get();
}

// ---- Indexes ----

std::string TVDBTable::IndexNameOf(std::string_view text, bool fieldsIndex) {
  // Turns the stored index choice into an engine index name. `text` is either that name already
  // or, with `fieldsIndex`, a list of key fields: a list served by the primary index gives "", one
  // served by a secondary index gives that index's name.
  IndexDefs().Update();
  if (!fieldsIndex) return std::string(text);
  const TIndexDef& index = IndexDefs().FindIndexForFields(text);
  return index.Has(ixPrimary) ? std::string() : index.Name;
}

// On a closed table the choice is just stored, and CreateCursor applies it at the next opening.
void TVDBTable::SetIndex(std::string_view text, bool fieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && fieldsIndex == fieldsIndex_) return;
  if (Active()) {
    // Resolved before anything changes, so a field list that matches no index raises while range,
    // cursor and stored choice are still intact.
    const std::string name = IndexNameOf(text, fieldsIndex);
    CancelRangeOfCursor();
    // Positions the cursor on the current record before the order changes, so the closing
    // Resync(0) shows the same record under the new index.
    UpdateCursorPos();
    tableCursor_->SetIndex(name);
    // The index description and the buffers sized with it belong to the old index. They are
    // rebuilt before the master range is applied, because that range is expressed in the new
    // index's fields.
    ClearIndexDescription();
    UpdateBufferLayout();
    RebuildBuffers();
    ReadIndexDescription();
    ApplyMasterRange();
  }
  // Stored after the switch, so a failure above leaves the former choice on record.
  indexText_ = text;
  fieldsIndex_ = fieldsIndex;
  if (Active()) Resync(0);
}

// Runs `body` on the main cursor when there is one, as a second cursor could collide with an
// exclusive opening; else on a shared temporary cursor. If `body` raises, the temporary cursor,
// lock and flag are released by their destructors.
void TVDBTable::WithDefinitionCursor(int flag, const std::function<void(TDataCursor&)>& body) {
  if (tableCursor_ != nullptr) {
    body(*tableCursor_);
    return;
  }
  if (tableName_.empty()) DatabaseError(messages::kMissingTableName);
  TDBFlagScope scope(*this, flag);
  auto cursor = MakeCursor(false, readOnly_, true);
  TSessionLock lock(*Database()->Session());
  cursor->Open();
  body(*cursor);
  cursor->Close(false);
}

void TVDBTable::InitFieldDefs() {
  WithDefinitionCursor(kFlagFieldDefs, [this](TDataCursor& cursor) { BuildFieldDefs(cursor); });
}

void TVDBTable::UpdateIndexDefs() {
  WithDefinitionCursor(kFlagIndexDefs, [this](TDataCursor& cursor) {
    // fieldNames below looks names up in FieldDefs by number, so these must describe the same
    // table. A temporary cursor rebuilds them each time, the main cursor only when they are
    // outdated.
    if (tableCursor_ == nullptr || !FieldDefs().Updated()) BuildFieldDefs(cursor);
    IndexDefs().Clear();
    // The reverse of IndexDescriptorOf: with CustNo as field 1 and City as field 3, key fields 3
    // and 1 become "City;CustNo". A number without a definition adds nothing.
    const auto fieldNames = [this](const TIndexDescriptor& index) {
      std::string names;
      for (int i = 0; i < index.FieldCount() && i < kMaxIndexFields; ++i) {
        const uint16_t number = index.FieldNumber(i);
        for (std::size_t d = 0; d < FieldDefs().Count(); ++d) {
          if (FieldDefs()[d].FieldNo != number) continue;
          if (!names.empty()) names += ';';
          names += FieldDefs()[d].Name;
        }
      }
      return names;
    };
    const auto add = [&](const TIndexDescriptor& index, uint8_t options) {
      if (index.Descending()) options |= ixDescending;
      if (index.CaseInsensitive()) options |= ixCaseInsensitive;
      if (index.Unique()) options |= ixUnique;
      IndexDefs().Add(index.Name(), fieldNames(index), options);
    };
    const TIndexDescriptor primary = cursor.GetIndexDef(0);
    // A slot 0 without fields means that the table orders by record ID, so no primary definition
    // is added.
    if (primary.FieldCount() > 0) add(primary, ixPrimary);
    // Secondary slots start at 1, hence the inclusive bound: a count of 2 reads slots 1 and 2.
    for (uint8_t slot = 1; slot <= cursor.GetIndexCount(); ++slot) add(cursor.GetIndexDef(slot), 0);
  });
}

// ---- Table services ----

int TVDBTable::GetTableRecordCount() {
  CheckActive();
  return tableCursor_ == nullptr ? 0 : static_cast<int>(tableCursor_->GetTableRecordCount());
}

bool TVDBTable::TableExists() {
  // An open table needs no query, and without a table name the answer is false before the database
  // is touched.
  if (Active()) return true;
  if (tableName_.empty()) return false;
  TDBFlagScope scope(*this, kFlagTableMaintenance);
  const engine::TDataDirectory* directory = Database()->Handle();
  return directory != nullptr && directory->TableExists(tableName_, inMemory_);
}

// Hands `body` an exclusive cursor that is not open; a body that needs it open, as in
// RestructureTable, opens it itself. The return type is deduced, so this definition must stay
// above its callers.
template <class Body>
auto TVDBTable::WithMaintenanceCursor(bool readOnly, bool withPassword, Body&& body) {
  CheckInactive();
  TDBFlagScope scope(*this, kFlagTableMaintenance);
  auto cursor = MakeCursor(true, readOnly, withPassword);
  // Held until `body` returns, so progress, log and data-loss handlers called during the work run
  // with the session locked.
  TSessionLock lock(*Database()->Session());
  return body(*cursor);
}

void TVDBTable::CreateTable() {
  // Checked here as well as in WithMaintenanceCursor, so that an open table raises before its
  // field definitions are touched.
  CheckInactive();
  if (FieldDefs().Count() == 0) {
    for (std::size_t i = 0; i < FieldCount(); ++i) {
      const TField& field = Fields(i);
      // Calculated and lookup fields have no column in the table, so they are left out.
      if (field.FieldKind() == TFieldKind::fkData) {
        FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
      }
    }
  }
  const std::vector<const TIndexDef*> order = PrimaryFirst(IndexDefs());
  CheckDefinitionLimits(FieldDefs().Count(), order, tableName_);
  engine::TTableDefinition definition;
  // Fixed for new tables; RestructureDefinition carries over the block size the table already has.
  definition.BlobBlockSize = 512;
  for (std::size_t i = 0; i < FieldDefs().Count(); ++i) {
    // Engine field numbers start at 1, so the definition at position 0 becomes field 1.
    definition.Fields.push_back(FieldDescriptorOf(FieldDefs()[i], static_cast<uint16_t>(i + 1)));
  }
  AddIndexDescriptors(definition, order, [this](std::string_view name) {
    return static_cast<uint16_t>(FieldDefs().Find(name).FieldNo);
  });
  WithMaintenanceCursor(false, false, [&](TDataCursor& cursor) {
    cursor.CreateTable(std::move(definition), true, nullptr, {}, {}, false);
    return 0;
  });
}

void TVDBTable::DeleteTable() {
  WithMaintenanceCursor(readOnly_, true, [](TDataCursor& cursor) {
    cursor.DeleteTable();
    return 0;
  });
}

bool TVDBTable::VerifyTable() { return VerifyOrRepair(true, false); }

bool TVDBTable::RepairTable(bool forceIndexRebuild) {
  return VerifyOrRepair(false, forceIndexRebuild);
}

bool TVDBTable::VerifyOrRepair(bool verify, bool forceIndexRebuild) {
  // The references point to members of this table and the cursor dies within the call, so the
  // callbacks below can capture them by reference.
  const TSteppedProgressEvent& progress = verify ? OnVerifyProgress : OnRepairProgress;
  const TLogEvent& log = verify ? OnVerifyLog : OnRepairLog;
  return WithMaintenanceCursor(readOnly_, true, [&](TDataCursor& cursor) {
    if (progress) {
      cursor.SetProgressCallback(
          [this, &progress](TDataCursor&, std::string_view step, int percent) {
            // Clamped before the cast, since a negative percentage would wrap: -1 would become
            // 65535 instead of 0.
            progress(*this, step, static_cast<uint16_t>(std::clamp(percent, 0, 100)));
          });
    }
    if (log) {
      cursor.SetLogCallback(
          [this, &log](TDataCursor&, std::string_view line) { log(*this, line); });
    }
    return cursor.VerifyOrRepairTable(
        {.VerifyOnly = verify, .ForceIndexRebuild = forceIndexRebuild});
  });
}

// ---- Restructuring ----

void TVDBTable::DataEvent(TDataEvent event, TField* field, int distance) {
  // Clears flags only; the lists are reloaded when next asked for. Pending edits to the
  // restructure lists are lost then, because Assign replaces them.
  if (event == TDataEvent::dePropertyChange) {
    IndexDefs().SetUpdated(false);
    restructureFields_.SetUpdated(false);
    restructureIndexes_.SetUpdated(false);
  }
  TVDBDBDataSet::DataEvent(event, field, distance);
}

// The first call copies the current definitions; later calls return the same list, so a caller's
// edits add up until RestructureTable uses them.
TRestructureFieldDefs& TVDBTable::RestructureFieldDefs() {
  if (!restructureFields_.Updated()) {
    FieldDefs().Update();
    restructureFields_.Assign(FieldDefs());
    restructureFields_.SetUpdated(true);
  }
  return restructureFields_;
}

TRestructureIndexDefs& TVDBTable::RestructureIndexDefs() {
  if (!restructureIndexes_.Updated()) {
    IndexDefs().Update();
    restructureIndexes_.Assign(IndexDefs());
    restructureIndexes_.SetUpdated(true);
  }
  return restructureIndexes_;
}

// The new fields and indexes on the table's own settings, read from `cursor` open on it. A field
// that receives a current one keeps that one's descriptions and value checks while its type
// stays; a new field gets a number no current field has.
engine::TTableDefinition TVDBTable::RestructureDefinition(TDataCursor& cursor) {
  const TRestructureFieldDefs& fields = restructureFields_;
  const std::vector<const TIndexDef*> order = PrimaryFirst(restructureIndexes_);
  CheckDefinitionLimits(fields.Count(), order, tableName_);
  engine::TTableDefinition definition;
  // The definition starts from defaults, so each table setting that is to survive must be copied
  // here.
  definition.LanguageId = cursor.GetLanguageId();
  definition.SortId = cursor.GetSortId();
  definition.UserMajorVersion = cursor.GetUserMajorVersion();
  definition.UserMinorVersion = cursor.GetUserMinorVersion();
  definition.Encrypted = cursor.IsEncrypted();
  definition.Password = cursor.GetTablePassword();
  definition.Description = cursor.GetTableDescription();
  definition.BlobBlockSize = cursor.GetBlobBlockSize();
  std::vector<uint16_t> numbers;
  // Starts above both the current field count and the highest number in the list. With 5 current
  // fields and no higher number, the first new field becomes 6.
  auto nextNumber = static_cast<uint16_t>(cursor.GetFieldCount());
  for (std::size_t i = 0; i < fields.Count(); ++i) {
    nextNumber = std::max(nextNumber, static_cast<uint16_t>(fields[i].FieldNo));
  }
  for (std::size_t i = 0; i < fields.Count(); ++i) {
    const TFieldDef& def = fields[i];
    // A number from 1 to the current field count means that the definition receives that existing
    // field; others, 0 included, are new fields.
    const bool current = def.FieldNo > 0 && def.FieldNo <= cursor.GetFieldCount();
    const uint16_t number = current ? static_cast<uint16_t>(def.FieldNo) : ++nextNumber;
    TFieldDescriptor field;
    if (current) field = cursor.GetFieldDef(number);
    const TEngineType type = EngineTypeOf(def.DataType);
    // Descriptions and value checks made for another type wouldn't fit, so the descriptor is
    // reset. A change of name or size alone keeps them.
    if (!current || field.Type != type.Type || field.SubType != type.SubType) field = {};
    FillFieldDescriptor(field, def, number);
    definition.Fields.push_back(std::move(field));
    numbers.push_back(number);
  }
  AddIndexDescriptors(definition, order, [&](std::string_view name) {
    // `numbers` runs parallel to the field list, and RestructuredFieldPosition raises rather than
    // return a position outside it.
    return numbers[RestructuredFieldPosition(name)];
  });
  return definition;
}

// An index names a field by its new name, or by the current name of the field it receives (so a
// renamed field keeps its indexes). Raises "Field '%s' not found".
std::size_t TVDBTable::RestructuredFieldPosition(std::string_view name) {
  const TRestructureFieldDefs& fields = restructureFields_;
  // A new name wins over a current one. If field 3 was renamed from City to Town, an index on
  // "City" isn't found here, and the loop then finds Town through number 3. An index on a field
  // dropped from the list raises.
  int position = fields.IndexOf(name);
  const int current = FieldDefs().IndexOf(name);
  for (std::size_t i = 0; position < 0 && current >= 0 && i < fields.Count(); ++i) {
    if (fields[i].FieldNo == FieldDefs()[static_cast<std::size_t>(current)].FieldNo) {
      position = static_cast<int>(i);
    }
  }
  if (position < 0) DatabaseErrorFmt(messages::kFieldNotFound, name);
  return static_cast<std::size_t>(position);
}

void TVDBTable::ForwardRestructureEvents(TDataCursor& cursor) {
  // Callbacks are installed only for assigned handlers, as calling an empty std::function throws.
  if (OnRestructureProgress) {
    cursor.SetNotifyCallback(
        engine::kNotifyRestructureProgress, [this](TDataCursor&, int percent, std::string_view) {
          OnRestructureProgress(*this, static_cast<uint16_t>(std::clamp(percent, 0, 100)));
        });
  }
  if (OnDataLost) {
    cursor.SetRestructureErrorCallback(
        [this](TDataCursor&, int code, std::string_view name, bool& askNoMore, bool& continueWork) {
          // The handler takes the two flags in the opposite order to the engine's callback. Both
          // are bool references, so the compiler wouldn't notice a mix-up.
          OnDataLost(*this, DataLossCauseOf(code), name, continueWork, askNoMore);
        });
  }
}

void TVDBTable::RestructureTable() {
  // Brought up to date before the exclusive cursor, which a reading cursor would collide with.
  RestructureFieldDefs();
  RestructureIndexDefs();
  WithMaintenanceCursor(false, true, [this](TDataCursor& cursor) {
    cursor.Open();
    engine::TTableDefinition definition = RestructureDefinition(cursor);
    // The cursor was opened just to read the table's current settings; the restructuring then runs
    // on the same cursor, closed again.
    cursor.Close(false);
    ForwardRestructureEvents(cursor);
    cursor.RestructureTable(std::move(definition), true, -1, nullptr, {}, {}, false);
    return 0;
  });
  // Reached only on success, after which all four lists describe the former structure. If the
  // restructuring raises, the edited lists stay as they are for another try.
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
  restructureFields_.SetUpdated(false);
  restructureIndexes_.SetUpdated(false);
}

}  // namespace tuvaro::dataset
