/*
 * Keeps a sliding window of record buffers over a cursor that derived classes supply, and builds
 * opening, scrolling, editing and bookmarks on it. Rows 0 to recordCount_ - 1 of buffers_ hold
 * records; activeRecord_ is the row the application works on, and currentRecord_ the row the
 * cursor stands on, or -1 when that is unknown. Reads go into the first buffer without a row, and
 * MoveBuffer then rotates it into place. A typical change settles a pending edit, fires its Before
 * event, calls the Internal operations, rebuilds the window with Resync and fires its After event.
 */
#include "dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "dataset/database_error.h"
#include "engine/base/engine_error.h"
#include "platform/abort.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {
namespace {

using enum TDataSetState;

// dsSetKey is left out on purpose of the test: callers that accept key entry check for it
// separately.
bool IsEditState(TDataSetState state) { return state == dsEdit || state == dsInsert; }

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  for (TDataSource* source : std::vector(dataSources_)) source->SetDataSet(nullptr);
}

void TDataSet::Fire(const TDataSetNotifyEvent& event, TDataSet& dataSet) {
  if (event) event(dataSet);
}

// ---- Opening and closing ----

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(messages::kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(messages::kDataSetOpen);
}

// While OpenCursor runs the state is dsOpening, which already counts as Active(). It is assigned
// directly, so data sources hear nothing until the change to dsBrowse.
void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Fire(BeforeOpen, *this);
    state_ = dsOpening;
    try {
      OpenCursor();
    } catch (...) {
      state_ = dsInactive;
      // Undoes a half-finished opening; CloseCursor calls InternalClose only if the cursor did get
      // opened.
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    Fire(AfterOpen, *this);
    if (!IsEmpty()) Fire(AfterScroll, *this);
  } else {
    Fire(BeforeClose, *this);
    // A pending edit gives up its record lock; nothing unposted is written.
    if (IsEditState(state_)) InternalCancel();
    // Sends the state change while the row buffers still exist; CloseCursor frees them afterwards.
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose, *this);
  }
}

void TDataSet::OpenCursor() {
  // Must be read before InternalOpen, which may create fields and so make the list non-empty.
  // DestroyDefaultFields relies on it to tell fields made at open from persistent ones.
  defaultFields_ = fields_.empty();
  InternalOpen();
  OpenWindow();
}

void TDataSet::OpenWindow() {
  bof_ = true;
  eof_ = true;
  currentRecord_ = -1;
  // The cursor is open now: fill the window as its links need it.
  bufferCount_ = 0;
  // The count of 0 differs from the wanted one, which is at least 1, so the early return is not
  // taken and the window is allocated and filled.
  UpdateBufferCount();
}

void TDataSet::CloseCursor() {
  blockReadSize_ = 0;
  SetBufListSize(0);
  recordCount_ = 0;
  activeRecord_ = 0;
  calcBuffer_ = nullptr;
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) InternalInitFieldDefs();
}

// Called by InternalOpen of concrete datasets once their definitions are known.
void TDataSet::CreateFields() {
  // Appends without looking at fields_, so call it only when DefaultFields() is true; with
  // persistent fields present it would add a second set.
  for (std::size_t i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    auto field = std::make_unique<TField>(*this, def.Name, def.DataType, def.Size);
    field->SetRequired(def.Required);
    fields_.push_back(std::move(field));
  }
}

// Fields other than fkData are packed one after another in the calculated part. Two of them with 4
// and 8 data bytes get offsets 0 and 5, and calcFieldsSize_ ends at 5 + 9 = 14.
void TDataSet::BindFields() {
  calcFieldsSize_ = 0;
  for (const auto& field : fields_) {
    if (field->FieldKind() == TFieldKind::fkData) {
      const TFieldDef& def = fieldDefs_.Find(field->FieldName());
      if (def.DataType != field->DataType()) {
        DatabaseErrorFmt(messages::kFieldTypeMismatch, field->FieldName());
      }
      field->SetFieldNo(def.FieldNo);
    } else {
      field->SetFieldNo(0);
      field->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += 1 + field->DataSize();
    }
  }
}

void TDataSet::DestroyDefaultFields() {
  if (defaultFields_) fields_.clear();
  defaultFields_ = false;
}

// Refused while open because numbers and offsets are assigned at open. The returned reference
// survives later additions, since the list holds pointers to the fields.
TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  fields_.push_back(std::move(field));
  return *fields_.back();
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : fields_) {
    if (platform::EqualsNoCase(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(messages::kFieldNotFound, name);
  return *field;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> result;
  std::size_t start = 0;
  // For "ID;Name" the first pass takes "ID" and sets start to 3; the second finds no ";", takes
  // "Name" up to 7 and sets start to 8, which ends the loop. Empty parts are skipped, so "" gives
  // an empty list.
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find(';', start), names.size());
    const std::string_view name = names.substr(start, end - start);
    if (!name.empty()) result.push_back(&FieldByName(name));
    start = end + 1;
  }
  return result;
}

// ---- State ----

void TDataSet::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  // A new state starts with no changes noted. Setting the state already held returns above and
  // leaves the flag alone.
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Assigns the state without SetState, so modified_ survives and no event goes out. Pair it with
// RestoreState on the exception path too.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState saved = state_;
  state_ = state;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) { state_ = state; }

// ---- The window of buffered rows ----

void TDataSet::SetBufListSize(int count) {
  // The row buffers plus one temporary buffer; resizing keeps existing buffers.
  const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) + 1 : 0;
  // A count of 5 holds six buffers; a count of 0 frees them all, the temporary one included.
  // Shrinking cuts from the end, so rows to be kept must already lie at the front.
  if (wanted < buffers_.size()) {
    buffers_.resize(wanted);
  } else {
    while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
  }
  bufferCount_ = count;
}

// The old buffers are freed, so pointers taken from Buffer() or ActiveBuffer() before the call
// must not be used after it.
void TDataSet::RebuildBuffers() {
  const int count = bufferCount_;
  buffers_.clear();
  calcBuffer_ = nullptr;
  SetBufListSize(count);
  ClearBuffers();
}

// The window is as large as the most demanding link asks for, and at least one row.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int wanted = 1;
  for (const TDataSource* source : dataSources_) {
    for (const TDataLink* link : source->DataLinks())
      wanted = std::max(wanted, link->BufferCount());
  }
  if (wanted == bufferCount_) return;
  int drop = 0;
  if (wanted < bufferCount_ && recordCount_ > wanted) {
    // Drop rows from the top while the active row would fall out of the smaller window.
    drop = std::max(activeRecord_ - (wanted - 1), 0);
    for (int i = 0; i < drop; ++i) MoveBuffer(0, bufferCount_);
    activeRecord_ -= drop;
    if (currentRecord_ >= 0) currentRecord_ -= drop;
    // If the cursor's row left the window, -1 makes the next SetCurrentRecord position the cursor
    // afresh.
    if (currentRecord_ < 0 || currentRecord_ >= wanted) currentRecord_ = -1;
    recordCount_ = std::min(recordCount_ - drop, wanted);
  }
  // Buffers from recordCount_ on hold no row, so the temporary one may be any of them.
  SetBufListSize(wanted);
  if (recordCount_ == 0) ClearBuffers();
  // A grown window is filled with following records only, so the active row keeps its index.
  GetNextRecords();
  for (TDataSource* source : dataSources_) {
    for (TDataLink* link : source->DataLinks()) {
      if (link->Active()) link->KeepActiveRecordInWindow(-drop);
    }
  }
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Takes the buffer at `from` out and puts it in at `to`, shifting the ones between.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  // Only the owning pointers move, not the record bytes, so a raw TRecordBuffer still points to
  // the same record. Moving 0 to 3 turns a b c d into b c d a; moving 3 to 0 turns it into d a b
  // c.
  auto buffer = std::move(buffers_[from]);
  if (from < to) {
    std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
  } else {
    std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
  }
  buffers_[to] = std::move(buffer);
}

// Skips the cursor move when the cursor is known to stand on that row. Code that moves the cursor
// by other means must therefore call CursorPosChanged, or later reads would start from the wrong
// record.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  const TRecordBuffer buffer = buffers_[index].get();
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Changes the index only: the cursor stays put, no event goes out and an index outside the
// buffered rows is ignored. UpdateCursorPos brings the cursor along later.
void TDataSet::SetActiveRecord(int index) {
  if (index >= 0 && index < recordCount_) activeRecord_ = index;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // A record being inserted at the end is not in the cursor yet: its neighbour is current.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent) {
      mode = TGetMode::gmCurrent;
    }
  }
  // Reads into the first buffer without a row, which is the temporary one when the window is full,
  // so a failed read damages no buffered row.
  if (GetRecord(buffers_[recordCount_].get(), mode, true) != TGetResult::grOK) {
    // A failed read may have moved the cursor, so its row is no longer known.
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // The top row goes to the temporary slot and the new one becomes the last. activeRecord_ keeps
    // its number and now means the following record; MoveBy sets it anew.
    MoveBuffer(0, recordCount_);
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[recordCount_].get(), TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The rows shift down by one; in a full window the last row ends up in the temporary slot.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      // The active record has shifted down with the others, so its index follows it. In a full
      // window the index stays, and MoveBy sets it to 0.
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

// Rebuilds the window around the cursor's record, so callers place the cursor first. Without
// rmExact it falls back to the next record and then to the prior one, which is how Delete finds a
// new active row.
void TDataSet::Resync(uint8_t mode) {
  TRecordBuffer spare = buffers_[recordCount_].get();
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK) {
      DatabaseError(messages::kRecordNotFound);
    }
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  // The number of rows wanted above the record: with rmCenter and 10 buffers (10 - 1) / 2 = 4,
  // otherwise as many as before, so that the row stays where it was in the window.
  int before = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
  // The record just read becomes row 0 and ActivateBuffers makes it the only row; prior reads then
  // push it down.
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Near the end of the data there are too few rows below, so the remaining buffers are filled
  // from above.
  GetPriorRecords();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- Navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  ClearBuffers();
  InternalFirst();
  // With an empty window this reads with gmNext, so InternalFirst must leave the cursor before the
  // first record, not on it.
  GetNextRecord();
  GetNextRecords();
  // Set again here because ActivateBuffers cleared it while the window was being filled.
  bof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll, *this);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  ClearBuffers();
  InternalLast();
  // Reads with gmPrior, so InternalLast must leave the cursor behind the last record.
  GetPriorRecord();
  GetPriorRecords();
  eof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll, *this);
}

void TDataSet::Next() {
  if (blockReadSize_ > 0) {
    BlockReadNext();
  } else {
    MoveBy(1);
  }
}

void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
  // Runs before the distance is looked at, so even MoveBy(0) posts or cancels a pending edit.
  CheckBrowseMode();
  int moved = 0;
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  Fire(BeforeScroll, *this);
  bof_ = false;
  eof_ = false;
  const int oldRecordCount = recordCount_;
  // Counts how far the window's contents shifted. With 5 full rows, row 3 active and a distance of
  // 3, the first step goes to row 4 and the next two each roll a row out, giving -2 and a result
  // of 3.
  int scrollDistance = 0;
  while (distance > 0) {
    if (activeRecord_ < recordCount_ - 1) {
      ++activeRecord_;
    } else {
      const bool full = recordCount_ == bufferCount_;
      if (!GetNextRecord()) {
        // The last record stays active; eof_ says that a move past it was tried.
        eof_ = true;
        break;
      }
      if (full) --scrollDistance;
      activeRecord_ = recordCount_ - 1;
    }
    --distance;
    ++moved;
  }
  while (distance < 0) {
    if (activeRecord_ > 0) {
      --activeRecord_;
    } else {
      const bool full = recordCount_ == bufferCount_;
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      if (full) ++scrollDistance;
      activeRecord_ = 0;
    }
    ++distance;
    --moved;
  }
  // A changed row count means the window was still filling, which a scroll distance cannot
  // express.
  if (recordCount_ != oldRecordCount) {
    DataEvent(TDataEvent::deDataSetChange);
  } else {
    DataEvent(TDataEvent::deDataSetScroll, nullptr, scrollDistance);
  }
  Fire(AfterScroll, *this);
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh, *this);
  // InternalRefresh and Resync work from the cursor, so it must first stand on the active row.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh, *this);
}

int TDataSet::RecordCount() { return -1; }

int TDataSet::RecNo() { return -1; }

void TDataSet::SetRecNo(int) {}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() {
  // Gives an empty bookmark for a row without a position of its own, such as one being inserted;
  // GotoBookmark ignores an empty one.
  if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) {
    return {};
  }
  TBookmark bookmark(bookmarkSize_);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  InternalGotoBookmark(bookmark.data());
  // Raises if the record cannot be read, in which case AfterScroll does not fire.
  Resync(rmExact | rmCenter);
  Fire(AfterScroll, *this);
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- Editing ----

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (IsEditState(state_)) {
    // Has the links write their pending values first; otherwise modified_ could be false for a
    // typed change and the edit would be cancelled.
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == dsSetKey) {
    // Post is virtual: the one here only updates the record in this state and returns, so ending
    // key entry is up to an override.
    Post();
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_) && state_ != dsSetKey) DatabaseError(messages::kNotEditing);
  DataEvent(TDataEvent::deUpdateRecord);
}

// The operation may run several times and must be able to start over, which is why the callers
// reposition the cursor inside it. Exceptions of other types pass straight through.
template <class Operation>
void TDataSet::CheckOperation(Operation operation, const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError& error) {
      if (!RetryAfterError(error, onError)) throw;
    } catch (const engine::EVDBEngineError& error) {
      if (!RetryAfterError(error, onError)) throw;
    }
  }
}

// Without a handler the action stays daFail, and CheckOperation rethrows the original error.
bool TDataSet::RetryAfterError(const std::exception& error, const TDataSetErrorEvent& onError) {
  TDataAction action = TDataAction::daFail;
  if (onError) onError(*this, error, action);
  if (action == TDataAction::daAbort) throw platform::EAbort();
  return action == TDataAction::daRetry;
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  // There is no row to edit, so an empty dataset starts a new record instead.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(messages::kDataSetReadOnly);
  Fire(BeforeEdit, *this);
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalEdit();
      },
      OnEditError);
  GetCalcFields(ActiveBuffer());
  // Reached only once InternalEdit has succeeded; after a failure the dataset is still browsing.
  SetState(dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  Fire(AfterEdit, *this);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(messages::kDataSetReadOnly);
  Fire(BeforeInsert, *this);
  Fire(BeforeScroll, *this);
}

void TDataSet::EndInsertAppend() {
  // Comes before DoOnNewRecord so that its handlers can fill in fields of a dataset already in
  // insert state.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Start values do not count as changes, so CheckBrowseMode cancels a new record nobody touched
  // instead of posting it.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterInsert, *this);
  Fire(AfterScroll, *this);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before MoveBuffer puts an empty buffer in the active row's place.
  const TBookmark current = GetBookmark();
  // The free buffer goes in front of the active row: with 3 rows and row 1 active, the new record
  // is row 1 and the old one row 2. In a full window the last row drops into the temporary slot.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0) {
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  } else if (!current.empty()) {
    SetBookmarkData(buffer, current.data());
  }
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0].get();
  InitRecord(buffer);
  // Makes SetCurrentRecord go to the end through InternalLast, so GetPriorRecords reads the last
  // records above the new row. With 5 buffers and enough records the new row ends at index 4.
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord, *this); }

void TDataSet::Post() {
  UpdateRecord();
  if (!IsEditState(state_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforePost, *this);
  CheckOperation(
      [this] {
        // An inserted record is not in the cursor yet, so only an edit has a record to go to.
        if (state_ == dsEdit) UpdateCursorPos();
        InternalPost();
      },
      OnPostError);
  ++changeCount_;
  // An error that is not retried leaves before this line, so the dataset stays in its edit state
  // with the values intact.
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost, *this);
}

void TDataSet::Cancel() {
  if (!IsEditState(state_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeCancel, *this);
  // InternalCancel works on the cursor's record, so the cursor must stand on the active row.
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel, *this);
}

void TDataSet::Delete() {
  CheckActive();
  // The unposted record does not exist in the source, so deleting it means giving it up. An edit
  // in dsEdit goes on to the real deletion.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(messages::kDataSetEmpty);
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeDelete, *this);
  Fire(BeforeScroll, *this);
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  ++changeCount_;
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete, *this);
  Fire(AfterScroll, *this);
}

// Stops at the first blank field. Post does not call it; that is left to InternalPost.
void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
        field->IsNull()) {
      DatabaseErrorFmt(messages::kFieldRequired, field->DisplayName());
    }
  }
}

// ---- Calculated fields ----

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ > 0) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    // Clears old results first, so a field the handler does not set comes out blank instead of
    // keeping an earlier value.
    ClearCalcFields(buffer);
    Fire(OnCalcFields, *this);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---- Field values in temporary states ----

TVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
  // The value is read while State() reports the requested state. Restoring it on an exception
  // matters, as the dataset would otherwise stay in the temporary state.
  const TDataSetState saved = SetTempState(state);
  TVariant value;
  try {
    value = field.Value();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return value;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field.SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

std::size_t TDataSet::GetBlobFieldData(int, std::vector<std::byte>&) { return 0; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  DatabaseErrorFmt(messages::kFieldReadOnly, field.DisplayName());
}

// ---- Searching ----

bool TDataSet::Locate(std::string_view, const std::vector<TVariant>&, uint8_t) { return false; }

std::vector<TVariant> TDataSet::Lookup(std::string_view, const std::vector<TVariant>&,
                                       std::string_view) {
  return {};
}

// ---- Block reads ----

void TDataSet::SetBlockReadSize(int size) {
  if (size > 0) {
    CheckActive();
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  // Next tests this size, not the state; a negative size is stored as 0 and turns block reading
  // off.
  blockReadSize_ = std::max(size, 0);
}

// ---- Data sources and events ----

void TDataSet::AddDataSource(TDataSource& source) {
  dataSources_.push_back(&source);
  // The new source's links may need more rows than the window has.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource& source) {
  std::erase(dataSources_, &source);
  UpdateBufferCount();
}

// Climbs from source to dataset to that dataset's master source. It relies on the chain having no
// ring that leaves this dataset out.
bool TDataSet::IsLinkedTo(const TDataSource* dataSource) {
  while (dataSource != nullptr) {
    TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::DisableControls() {
  if (disableCount_++ == 0) disableState_ = state_;
}

void TDataSet::EnableControls() {
  // Calls nest, so only the outermost one notifies; a call without a matching DisableControls is
  // ignored.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  // The state goes first because a data source that still thinks itself inactive drops the dataset
  // change below.
  if (disableState_ != state_) DataEvent(TDataEvent::deUpdateState);
  if (disableState_ != dsInactive && state_ != dsInactive) {
    DataEvent(TDataEvent::deDataSetChange);
  }
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == TDataEvent::deFieldChange && field != nullptr &&
      (field->FieldKind() == TFieldKind::fkData ||
       field->FieldKind() == TFieldKind::fkInternalCalc)) {
    // Noted before the check for disabled controls, so that edits made by code meanwhile are still
    // posted.
    modified_ = true;
    // While OnCalcFields runs the state is dsCalcFields, so values it sets do not start the
    // calculation again.
    if (state_ != dsSetKey && autoCalcFields_ && IsEditState(state_)) {
      GetCalcFields(ActiveBuffer());
    }
  }
  // While controls are disabled, EnableControls sends one summary instead.
  if (ControlsDisabled()) return;
  // Iterates over a copy because a handler may attach or detach a source and so change the list.
  for (TDataSource* source : std::vector(dataSources_)) source->DataEvent(event, field, distance);
}

}  // namespace tuvaro::dataset
