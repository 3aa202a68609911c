/*
 * Opens a table through its directory and gives callers a positioned view of its records, with
 * field definitions, header values and collation helpers. Open obtains the shared table object,
 * checks headers and password, copies the field definitions and then builds the view; Close undoes
 * this and hands the table back. Access to the data and index files goes through table_, which is
 * set only between those two calls. In a remote session many calls branch to a remote counterpart
 * instead. Header values can also be read while the cursor is closed, straight from the data file.
 */
#include "engine/cursors/data_cursor.h"

#include <algorithm>
#include <exception>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/path_names.h"
#include "engine/base/release_guard.h"
#include "engine/base/string_routines.h"
#include "engine/files/file_handler.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blob_file_format.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "platform/exception_log.h"
#include "platform/table_file_names.h"

namespace tuvaro::engine {

using namespace data_file_format;

TDataCursor::TDataCursor(TDataDirectory& directory, bool localOnly)
    : directory_(directory), remote_(directory.Session().Remote()) {
  // With localOnly set, a cursor in a remote session is built without its remote counterpart.
  if (remote_ && !localOnly) CreateRemoteCursor();
  stopWords_.SetSorted(true);
  for (auto& bitmap : bitmaps_) bitmap = NewRecordsBitmap();
}

TDataCursor::~TDataCursor() {
  // An exception must not leave a destructor, yet Close can throw when storing the text index
  // parameters or releasing the table fails. It is logged instead, and the bitmaps, which live as
  // long as the cursor and not just while it is open, are released either way.
  try {
    Close(true);
    if (remote_) FreeRemoteCursor();
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
  for (auto& bitmap : bitmaps_) ReleaseRecordsBitmap(bitmap);
}

// --- Open options ----------------------------------------------------------------------------

void TDataCursor::RefuseWhileOpen() const {
  // The open options are handed to the directory when the table is opened, and querySource_ again
  // when it is released, so they must not change in between.
  if (open_) FailWithNames(VDB_TABLEOPEN);
}

void TDataCursor::SetTableName(std::string_view name) {
  RefuseWhileOpen();
  // The name is kept without the data file extension; ReadDataHeader adds it again when it builds
  // the path.
  tableName_ = RemoveFileExtension(name, platform::kDataFileExtension);
}

void TDataCursor::SetExclusive(bool exclusive) {
  RefuseWhileOpen();
  exclusive_ = exclusive;
}

void TDataCursor::SetIsClone(bool clone) {
  RefuseWhileOpen();
  clone_ = clone;
}

void TDataCursor::SetReadOnly(bool readOnly) {
  RefuseWhileOpen();
  readOnly_ = readOnly;
}

void TDataCursor::SetInMemory(bool inMemory) {
  RefuseWhileOpen();
  inMemory_ = inMemory;
}

void TDataCursor::SetQuerySource(bool querySource) {
  RefuseWhileOpen();
  querySource_ = querySource;
}

void TDataCursor::SetTemporary(bool temporary) {
  RefuseWhileOpen();
  temporary_ = temporary;
}

void TDataCursor::FailWithNames(uint16_t code) const {
  // Callers rely on this call not returning: Open, for one, would go on with a null table_.
  SignalEngineError(code, {.Database = directory_.GetDirectoryName(), .Table = tableName_});
}

// Valid only while table_ is set, from a successful OpenTableInDirectory until Close clears it.
TDataFile& TDataCursor::Data() const { return table_->DataFile(); }
TIndexFile& TDataCursor::Index() const { return table_->IndexFile(); }

// --- Open and close --------------------------------------------------------------------------

void TDataCursor::Open() {
  if (open_) return;
  if (remote_) return OpenRemote();
  fields_.clear();
  OpenTableInDirectory();
  // Set before the remaining steps because Close returns at once for a cursor that is not open. If
  // a step throws, the undo could otherwise not give the table back.
  open_ = true;
  platform::RunOrUndo([this] { OpenSteps(); }, [this] { Close(true); });
}

void TDataCursor::OpenTableInDirectory() {
  TDataTable* table = nullptr;
  const int32_t result = directory_.OpenTable(tableName_, table,
                                              {.QuerySource = querySource_,
                                               .QueryResult = queryResult_,
                                               .Temporary = temporary_,
                                               .InMemory = inMemory_,
                                               .Clone = clone_,
                                               .Exclusive = exclusive_});
  // A negative result is an error code with its sign turned, so -100 fails with code 100. table_
  // is assigned only after this test, which leaves a failed cursor closed and without a table.
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
  table_ = table;
  TableName = tableName_;
  TIndexContext::Directory = directory_.GetDirectoryName();
}

void TDataCursor::OpenSteps() {
  // The cursor ends up read-only if its own option, the table or the table's files say so; one of
  // them is enough.
  readOnly_ = readOnly_ || table_->ReadOnly();
  readOnlyFiles_ = table_->ReadOnlyFiles();
  readOnly_ = readOnly_ || readOnlyFiles_;
  CheckHeadersAtOpen();
  // The password is demanded before any field definition is copied or record read.
  if (Data().IsEncrypted()) RequirePassword(Data().GetPassword());

  language_ = Data().GetLanguageId();
  sort_ = Data().GetSortId();
  collationMap_ = GetLanguageCharMap(language_, sort_);
  fieldCount_ = Data().GetFieldCount();
  recordSize_ = Data().GetRecordSize();
  RememberCounters();
  LoadFieldDefs();

  currentRecord_ = std::make_unique<TRecord>();
  currentRecord_->SetOwner(&Data());
  currentRecord_->SetRecordSize(recordSize_);
  currentPage_ = std::make_unique<TPage>(&Index());
  currentPosition_ = 1;
  searchKey_.assign(kMaxKeySize, 0);
  physicalRecord_ = 1;
  logicalPosition_ = 1;
  rangeActive_ = false;
  rangeStartKey_.assign(kRangeKeySize, 0);
  rangeEndKey_.assign(kRangeKeySize, 0);
  recordOrder_ = false;
  beforeFirst_ = false;
  afterLast_ = false;

  // A verifying cursor stops here: it gets no active index, no view and no current record, so that
  // opening does not depend on the index being usable.
  if (!verifying_) {
    // A recreated index file holds no "Sys Deleted" tree; the first opener builds it (a table
    // kept by a transaction may come back with its index already rebuilt).
    if (table_->IndexRecreated() && Index().GetRootPage(kSysDeletedSlot) == 0) {
      RebuildDeletedIndex();
    }
    // A query source starts without an active index, other cursors on the primary index. That
    // choice decides below whether the cursor runs in record order.
    SelectIndex(querySource_ ? kNoActiveIndex : kPrimaryIndexSlot);
    recordOrder_ = InRecordOrder();
    if (recordOrder_) {
      OpenWithPendingView();
      return;
    }
    RefreshView();
    GoToFirstRecord();
    // Steps back once from the first record, so the cursor opens standing before it and the first
    // move forward can reach it.
    MoveBy(-1);
    LoadCurrentRecord(true);
  }
}

void TDataCursor::CheckHeadersAtOpen() {
  // Verifying and restructuring have to open tables whose headers may not pass validation, so only
  // the versions are checked.
  if (verifying_ || restructuring_) {
    table_->CheckVersions(verifying_);
    return;
  }
  const bool writtenInTransaction = table_->InTransaction() && table_->FilesWritten();
  // Only the table's first user validates the headers; with a count of 2 the table is already open
  // elsewhere and this is skipped. It is also skipped when the running transaction has written to
  // the files.
  if (table_->Users() != 1 || writtenInTransaction) return;
  // The check lock is released in any case: CheckLock answers whether buffers were dropped,
  // not whether it took the lock.
  table_->CheckLock();
  const TReleaseGuard checkUnlock([this] { table_->CheckUnlock(); });
  table_->ValidateHeaders();
}

void TDataCursor::RequirePassword(std::string_view password) {
  // The callback is asked again until the session holds the password, so returning true without
  // adding it only leads to another call. Without a callback, or when it returns false, opening
  // fails.
  while (!directory_.Session().HasPassword(password)) {
    if (!passwordCallback_ || !passwordCallback_(*this)) FailWithNames(VDB_NOTSUFFTABLERIGHTS);
  }
}

void TDataCursor::RememberCounters() {
  dataCounter_ = Data().GetChangeCount();
  indexCounter_ = Index().GetChangeCount();
  // A table without an open BLOB file is remembered with the count 0.
  blobCounter_ = table_->HasOpenBlobFile() ? table_->BlobFile().GetChangeCount() : 0;
}

void TDataCursor::LoadFieldDefs() {
  hasConstraints_ = hasDefaults_ = hasCalculatedFields_ = hasAutoInc_ = false;
  fields_.clear();
  fields_.reserve(fieldCount_);
  const std::string directoryName = directory_.GetDirectoryName();
  for (uint16_t position = 1; position <= fieldCount_; ++position) {
    // Works on a copy, so the origin details filled in below do not reach the data file's own
    // definition. Positions count from 1.
    TFieldDescriptor field = *Data().GetFieldDef(position);
    NoteFieldFlags(field);
    // Fields of a plain table are their own source: field Name of table Orders gets the origin
    // "Orders.Name", cut at the path capacity. A query result keeps the origin and database its
    // definitions carry, and if it also serves as a query source it keeps the source field numbers
    // too.
    if (!queryResult_) {
      field.Origin = std::string(LeftChars(tableName_ + "." + field.Name, kFieldPathCapacity));
      field.SourceFieldNumber = field.Number;
      field.Database = directoryName;
    } else if (!querySource_) {
      field.SourceFieldNumber = field.Number;
    }
    fields_.push_back(std::move(field));
  }
}

void TDataCursor::NoteFieldFlags(const TFieldDescriptor& field) {
  // The flags only ever turn on here, one field after another, so LoadFieldDefs clears them before
  // its loop.
  hasAutoInc_ = hasAutoInc_ || field.IsAutoInc();
  hasConstraints_ =
      hasConstraints_ || field.Required || !field.MinValue.empty() || !field.MaxValue.empty();
  hasDefaults_ = hasDefaults_ || !field.DefaultValue.empty();
  hasCalculatedFields_ = hasCalculatedFields_ || field.Calculated;
}

void TDataCursor::FreeFieldDefs() { fields_.clear(); }

void TDataCursor::Close(bool discardTemporary) {
  if (!open_) return;
  if (remote_) CloseRemote();
  // Open BLOBs and the text index parameters are dealt with first, while table_ is still set.
  FreeAllBlobs(true);
  if (textParamsChanged_ && !readOnly_) {
    try {
      SaveTextIndexParams();
    } catch (...) {
      // The cursor still gives its table back; the failure to store is what the caller hears.
      textParamsChanged_ = false;
      Close(discardTemporary);
      throw;
    }
  }
  textParamsLoaded_ = textParamsChanged_ = false;
  filters_.clear();
  fixedFields_.Drop();
  ShrinkViewBitmaps();
  recordOrder_ = false;
  visibleCount_ = 0;
  viewPending_ = false;
  rangeActive_ = false;
  rangeStartKey_.clear();
  rangeStartKey_.shrink_to_fit();
  rangeEndKey_.clear();
  rangeEndKey_.shrink_to_fit();
  currentRecord_.reset();
  currentPage_.reset();
  currentPosition_ = 0;
  physicalRecord_ = 0;
  logicalPosition_ = 0;
  beforeFirst_ = afterLast_ = false;

  TDataTable* table = table_;
  // Cleared before the release, so the cursor never points at a table it has given back, even if
  // ReleaseTable throws. ResetState runs on both paths and leaves tableName_ alone, which the
  // error below still needs.
  table_ = nullptr;
  int32_t result = 0;
  try {
    result = directory_.ReleaseTable(table, {.DiscardTemporary = discardTemporary,
                                             .QuerySource = querySource_,
                                             .QueryResult = queryResult_});
  } catch (...) {
    ResetState();
    throw;
  }
  ResetState();
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
}

void TDataCursor::ResetState() {
  language_ = sort_ = 0;
  FreeFieldDefs();
  ClearKeyLayout();
  fieldCount_ = recordSize_ = 0;
  hasConstraints_ = hasDefaults_ = hasCalculatedFields_ = hasAutoInc_ = false;
  passwordCallback_ = nullptr;
  progressCallback_ = nullptr;
  logCallback_ = nullptr;
  restructureErrorCallback_ = nullptr;
  // Slots count from 1, so slot n sits at index n - 1. The callbacks before kNotifyServer3 survive
  // closing; the rest are dropped.
  std::fill(notifyCallbacks_.begin() + kNotifyServer3 - 1, notifyCallbacks_.end(), nullptr);
  exchangeCallback_ = nullptr;
  cloned_ = false;
  open_ = false;
}

void TDataCursor::CopyOpenOptionsTo(TDataCursor& clone) const {
  clone.tableName_ = tableName_;
  clone.exclusive_ = exclusive_;
  // Follows exclusive_, not this cursor's own clone_: only the copy of an exclusive cursor is
  // opened with the clone option set.
  clone.clone_ = exclusive_;
  clone.readOnly_ = readOnly_;
  clone.inMemory_ = inMemory_;
  clone.queryResult_ = queryResult_;
  clone.querySource_ = querySource_;
}

std::unique_ptr<TDataCursor> TDataCursor::Clone() {
  if (remote_) return CloneRemote();
  // The order matters: the clone needs its index, range and filters before SetToCursor, because
  // together they decide which records it shows and where the position falls among them.
  return InOperation([this] {
    auto clone = std::make_unique<TDataCursor>(directory_);
    CopyOpenOptionsTo(*clone);
    clone->Open();
    cloned_ = exclusive_;
    // Replaces the definitions that Open has just loaded, so changes made to this cursor's layout
    // carry over.
    clone->SetFieldDefs(fields_);
    clone->SetActiveIndex(ActiveIndex);
    // The range is copied as ready-made keys, which fit only the index they were built for; the
    // index is therefore set first, and the view is rebuilt once the range is active.
    if (rangeActive_) {
      clone->rangeStartKey_ = rangeStartKey_;
      clone->rangeEndKey_ = rangeEndKey_;
      clone->rangeStartOpen_ = rangeStartOpen_;
      clone->rangeEndOpen_ = rangeEndOpen_;
      clone->rangeActive_ = true;
      clone->RefreshView();
    }
    CopyFiltersTo(*clone);
    clone->SetToCursor(*this);
    // SetToCursor stands on the record itself; the clone also takes over the navigation flags,
    // so that its next move reaches the record the source's would.
    if (clone->GetRecordCount() > 0) {
      clone->beforeFirst_ = beforeFirst_;
      clone->afterLast_ = afterLast_;
    }
    return clone;
  });
}

void TDataCursor::Refresh() {
  if (remote_) return RefreshRemote();
  // Without a change found the record is still read again.
  platform::RunOrUndo(
      [this] {
        if (!CheckForChanges()) RepositionAfterChange();
      },
      [this] { ReleaseCheckLock(); });
  // The success path gives the check lock back here; the undo step above does so when an exception
  // is thrown.
  ReleaseCheckLock();
}

void TDataCursor::SuppressAutoInc(bool on) {
  if (remote_) SuppressAutoIncRemote(on);
  // On a table without an autoincrement field the local flag stays as it is.
  if (hasAutoInc_) autoIncSuppressed_ = on;
}

// --- Data header -----------------------------------------------------------------------------

const uint8_t* TDataCursor::HeaderImage() {
  // An open cursor answers from the header in memory. A closed one reads the file again on each
  // call, and its pointer leads into closedHeader_, which the next read overwrites.
  return open_ ? Data().GetHeader().data() : ReadDataHeader();
}

const uint8_t* TDataCursor::ReadDataHeader() {
  if (open_) {
    // A snapshot: later changes to the live header do not show in it.
    std::copy_n(Data().GetHeader().data(), kHeaderSize, closedHeader_.begin());
    return closedHeader_.data();
  }
  TFileHandler file;
  file.SetInMemory(inMemory_);
  file.SetFileName(directory_.Directory() + ReplaceFileExtension(tableName_,
                                                                 platform::kDataFileExtension,
                                                                 platform::kDataFileExtension));
  file.Open();
  // The file is closed on failure too, before the exception goes on.
  try {
    file.ReadAt(0, closedHeader_.data(), kHeaderSize, false);
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
  // A closed table has not passed the password check in OpenSteps, so it is made here before any
  // header value is handed out.
  if (closedHeader_[kEncrypted] != 0) {
    RequirePassword(DataHeaderText(closedHeader_.data(), kPassword, kPasswordCapacity));
  }
  return closedHeader_.data();
}

uint16_t TDataCursor::GetLanguageId() { return LoadUInt16(HeaderImage() + kLanguageId); }
uint16_t TDataCursor::GetSortId() { return LoadUInt16(HeaderImage() + kSortId); }
uint16_t TDataCursor::GetUserMajorVersion() {
  return LoadUInt16(HeaderImage() + kUserMajorVersion);
}
uint16_t TDataCursor::GetUserMinorVersion() {
  return LoadUInt16(HeaderImage() + kUserMinorVersion);
}
uint32_t TDataCursor::GetLastAutoIncValue() { return LoadUInt32(HeaderImage() + kLastAutoInc); }

uint16_t TDataCursor::GetBlobBlockSize() {
  const uint16_t size = LoadUInt16(HeaderImage() + data_file_format::kBlobBlockSize);
  // A stored 0 stands for the default size. This also keeps GetBlobBlockDataSize from subtracting
  // the block header from 0 and wrapping round.
  return size == 0 ? kDefaultBlobBlockSize : size;
}

uint16_t TDataCursor::GetBlobBlockDataSize() {
  return static_cast<uint16_t>(GetBlobBlockSize() - blob_file_format::kBlockHeaderSize);
}

std::string TDataCursor::GetTableDescription() {
  return DataHeaderText(HeaderImage(), kDescription, kDescriptionCapacity);
}

bool TDataCursor::IsEncrypted() { return HeaderImage()[kEncrypted] != 0; }

std::string TDataCursor::GetTablePassword() {
  // Fetched once, since for a closed cursor each HeaderImage call reads the file. A table that is
  // not encrypted answers with an empty text, whatever its password field holds.
  const uint8_t* header = HeaderImage();
  return header[kEncrypted] != 0 ? DataHeaderText(header, kPassword, kPasswordCapacity)
                                 : std::string();
}

void TDataCursor::WithWriteLock(const std::function<void()>& step) {
  // An exclusive table has no one to lock out and read-only files cannot be written, so the step
  // runs alone, without lock or buffer write.
  const bool takesLocks = !table_->Exclusive() && !table_->ReadOnlyFiles();
  if (!takesLocks) {
    step();
    return;
  }
  table_->WriteLock();
  // Created after WriteLock, so a lock that failed is not released. The buffers are written before
  // the guard runs at the end of the scope, while others are still kept out; if the step throws,
  // they are not written and only the lock is given up.
  const TReleaseGuard writeUnlock([this] { table_->WriteUnlock(); });
  step();
  table_->WriteBuffers();
}

uint32_t TDataCursor::GetPhysicalRecordCount() const { return Data().GetPhysicalRecordCount(); }

uint32_t TDataCursor::GetBlobBlockCount() const {
  return table_->HasOpenBlobFile() ? table_->BlobFile().GetBlockCount() : 0;
}

int TDataCursor::GetProgressStep() const { return directory_.Session().GetProgressStep(); }

// --- Callbacks -------------------------------------------------------------------------------

void TDataCursor::DoProgress(std::string_view text, int percent) {
  if (progressCallback_) progressCallback_(*this, text, percent);
}

void TDataCursor::DoLog(std::string_view line) {
  if (logCallback_) logCallback_(*this, line);
}

void TDataCursor::DoNotify(TCursorNotification slot, int value, std::string_view text) {
  // A slot without a callback is silently skipped.
  if (notifyCallbacks_[slot - 1]) notifyCallbacks_[slot - 1](*this, value, text);
}

// --- Fields ----------------------------------------------------------------------------------

const TFieldDescriptor* TDataCursor::FieldDefOrNull(uint16_t number, bool tableLayout) const {
  if (tableLayout) {
    // In a plain table the number doubles as the position. In a query result the two can differ,
    // so the stored fields are searched for the number.
    if (!queryResult_) return Data().GetFieldDef(number);
    for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
      if (Data().GetFieldDef(position)->Number == number) return Data().GetFieldDef(position);
    }
    return nullptr;
  }
  if (queryResult_) return FindFieldByNumber(number);
  // Number 3 is element 2; 0 and numbers past the last field give null.
  if (number == 0 || number > fields_.size()) return nullptr;
  return &fields_[number - 1];
}

const TFieldDescriptor* TDataCursor::StoredFieldNumbered(uint16_t number) const {
  for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
    const TFieldDescriptor* field = Data().GetFieldDef(position);
    if (field->Number == number) return field;
  }
  return nullptr;
}

// A column an SQL statement resolved against its source table names the table's field; any
// other (a filter text parsed on this cursor) names the cursor's own, which the layout of a live
// result may reorder, rename or compute.
const TFieldDescriptor* TDataCursor::ColumnFieldOrNull(const TExpToken& column) const {
  if (column.SourceTable == nullptr) {
    // A number that the cursor's own fields lack falls through to the table's layout.
    if (const TFieldDescriptor* own = FindFieldByNumber(column.FieldNumber)) return own;
  }
  return FieldDefOrNull(column.FieldNumber, true);
}

const TFieldDescriptor* TDataCursor::StoredColumnField(const TExpToken& column) const {
  if (column.SourceTable != nullptr) return StoredFieldNumbered(column.FieldNumber);
  const TFieldDescriptor* own = FindFieldByNumber(column.FieldNumber);
  if (own == nullptr) return StoredFieldNumbered(column.FieldNumber);
  // A calculated field has no stored value, hence null. Otherwise the column is traced to its
  // source: own field 2 with source number 5 gives stored field 5.
  return own->Calculated ? nullptr : StoredFieldNumbered(own->SourceFieldNumber);
}

void TDataCursor::FailOnField(uint16_t code, std::string_view field) const {
  // Must not return, since GetFieldDef and others dereference a null pointer right after it.
  SignalEngineError(code, {.Database = directory_.GetDirectoryName(),
                           .Table = tableName_,
                           .Field = std::string(field)});
}

const TFieldDescriptor& TDataCursor::GetFieldDef(uint16_t number) const {
  const TFieldDescriptor* field = FieldDefOrNull(number, false);
  if (field == nullptr) FailOnField(VDB_OUTOFRANGE, std::to_string(number));
  return *field;
}

const TFieldDescriptor& TDataCursor::GetTableFieldDef(uint16_t number) const {
  const TFieldDescriptor* field = FieldDefOrNull(number, true);
  if (field == nullptr) FailOnField(VDB_OUTOFRANGE, std::to_string(number));
  return *field;
}

const TFieldDescriptor& TDataCursor::GetCursorFieldDef(uint16_t position) const {
  // Takes a position in the cursor's layout, not a field number; the two part ways when a query
  // result reorders its fields.
  if (position == 0 || position > fields_.size()) {
    FailOnField(VDB_OUTOFRANGE, std::to_string(position));
  }
  return fields_[position - 1];
}

bool TDataCursor::FieldDefByName(std::string_view name, TFieldDescriptor& field) const {
  const auto found =
      std::find_if(fields_.begin(), fields_.end(),
                   [name](const TFieldDescriptor& f) { return SameFieldName(f.Name, name); });
  // An unknown name raises an error, while false means a known field without a source in the
  // table; `field` is then left unchanged. On success it receives the table's definition, not the
  // cursor's.
  if (found == fields_.end()) FailOnField(VDB_OUTOFRANGE, name);
  if (found->SourceFieldNumber == 0) return false;
  field = GetTableFieldDef(found->SourceFieldNumber);
  return true;
}

uint16_t TDataCursor::FieldNumberOf(std::string_view name) const {
  const std::optional<TFieldDescriptor> field = Data().FindFieldDefByName(name);
  // Searches the data file's names, not the cursor's, which may have been renamed. 0 means not
  // found, as field numbers start at 1.
  return field ? field->Number : 0;
}

uint16_t TDataCursor::GetBlobFieldCount() const { return Data().GetBlobFieldCount(); }

TIndexDescriptor TDataCursor::GetIndexDef(uint8_t slot) const {
  // Having no active index is a valid state and gives an empty descriptor without asking the index
  // file.
  return slot == kNoActiveIndex ? TIndexDescriptor{} : Index().GetIndexDef(slot);
}

std::array<uint16_t, kMaxKeyFields> TDataCursor::GetIndexFields(uint8_t slot) const {
  return Index().GetIndexFields(slot);
}

void TDataCursor::UpdateFieldDef(uint16_t position, const TFieldDescriptor& field) {
  Data().UpdateFieldDef(position, field);
}

const TFieldDescriptor* TDataCursor::FindFieldByNumber(uint16_t number) const {
  return FieldNumbered(fields_, number);
}

bool TDataCursor::FindField(std::string_view name, TColumnType& column) const {
  const auto found =
      std::find_if(fields_.begin(), fields_.end(),
                   [name](const TFieldDescriptor& f) { return SameFieldName(f.Name, name); });
  // Unlike FieldDefByName, an unknown name is no error here; `column` keeps its old contents.
  if (found == fields_.end()) return false;
  column.FieldNumber = found->Number;
  column.EngineType = found->Type;
  column.SubType = found->SubType;
  column.ValueSize = found->DataSize;
  column.Decimals = found->DataDecimals;
  return true;
}

// --- Collation -------------------------------------------------------------------------------

uint8_t TDataCursor::CharPosition(uint8_t ch) const {
  const auto found = std::find(collationMap_.begin(), collationMap_.end(), ch);
  // A byte missing from the map is placed at 0, the same answer as for the first entry.
  return found == collationMap_.end() ? 0 : static_cast<uint8_t>(found - collationMap_.begin());
}

namespace {

bool SameLocaleByte(uint16_t language, uint16_t sort, uint8_t a, uint8_t b) {
  const char ca = static_cast<char>(a);
  const char cb = static_cast<char>(b);
  // Two different bytes can compare equal in a locale, so neighbours in the map are told apart by
  // comparison and not by their codes.
  return LocaleCompareChars(language, sort, std::string_view(&ca, 1), std::string_view(&cb, 1)) ==
         0;
}

}  // namespace

uint8_t TDataCursor::PriorChar(uint8_t ch) const {
  // Walks down past bytes that compare equal to ch. If positions 10 and 11 hold equal bytes and 9
  // a lower one, the byte at 11 gives the one at 9. At the bottom it returns the first entry, even
  // if that equals ch.
  int position = CharPosition(ch);
  while (position > 0) {
    --position;
    if (!SameLocaleByte(language_, sort_, collationMap_[position], ch)) break;
  }
  return collationMap_[position];
}

uint8_t TDataCursor::NextChar(uint8_t ch) const {
  int position = CharPosition(ch);
  // The mirror of PriorChar. It needs a map of 256 entries and returns the last one when nothing
  // higher exists, so callers can tell that case only through IsHighestChar.
  while (position < 255) {
    ++position;
    if (!SameLocaleByte(language_, sort_, collationMap_[position], ch)) break;
  }
  return collationMap_[position];
}

bool TDataCursor::IsLowestChar(uint8_t ch) const {
  // True for each byte that compares equal to the first entry, not just for that entry itself.
  return SameLocaleByte(language_, sort_, ch, collationMap_.front());
}

bool TDataCursor::IsHighestChar(uint8_t ch) const {
  return SameLocaleByte(language_, sort_, ch, collationMap_.back());
}

}  // namespace tuvaro::engine
