// The requests of a remote session's cursor: each public operation sends one request to the
// database server and takes the cursor's new position from the reply. The local steps (change
// checks, locks, pages, bitmaps) never run for such a cursor.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/argument_normalization.h"
#include "engine/expressions/expression_stream.h"
#include "engine/expressions/expression_tree.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {

namespace {

// Each operation here builds one request, puts its values in a fixed order, hands it to
// TransactCursor and reads the reply in its own fixed order. Replies that carry a cursor state go
// through ReadCursorState, and PutPositionBlock sends that position back with a later request, so
// the client's idea of where the cursor stands is what counts. Sequential reads are served from
// recordBlock_, which holds several records of one reply and stays good only while
// lastRequestCode_ matches. Filters and open BLOBs live on both sides, tied by remote handles, and
// the local copy is changed after the server has answered.
constexpr uint8_t kPessimisticProtocol = 0;

// Requests after which a record block still belongs to the read that fetched it: they do not
// move the cursor.
bool KeepsRecordBlock(uint16_t code) {
  // Both bounds are included. The ranges rest on the numeric order of the request codes, so a new
  // code numbered between two bounds counts as keeping the block without being named here.
  const auto within = [code](uint16_t first, uint16_t last) {
    return code >= first && code <= last;
  };
  // A code accepted here leaves lastRequestCode_ alone in BeginCursorRequest, and the next read
  // goes on with the records already fetched. If a request that moves the cursor were let in, that
  // read would continue from the old place.
  return code == REQUEST_CLONECURSOR || within(REQUEST_FLUSHBUFFERS, REQUEST_FLUSHOSBUFFERS) ||
         within(REQUEST_TABLEISLOCKED, REQUEST_RECORDISLOCKED) ||
         within(REQUEST_WRITEUNLOCKTABLE, REQUEST_GETDATAHEADER) ||
         within(REQUEST_SUPPRESSAUTOINC, REQUEST_ADDCALLBACKFILTER) ||
         code == REQUEST_CALLBACKRESPONSE ||
         within(REQUEST_BEGINBUFFERLOAD, REQUEST_BEGINBUFFERSAVE) ||
         code == REQUEST_TEXTINDEXPARAMS;
}

}  // namespace

// The server's callbacks during one of this cursor's requests reach the cursor's own callbacks.
class TDataCursor::TRemoteCallbacks final : public TRemoteCallbackTarget {
 public:
  explicit TRemoteCallbacks(TDataCursor& cursor) : cursor_(cursor) {}

  uint32_t RecordSize() const override { return cursor_.recordSize_; }
  bool RemotePassword() override {
    // The test for a callback comes first: with none set the answer is false and nothing is
    // called.
    return cursor_.passwordCallback_ && cursor_.passwordCallback_(cursor_);
  }
  bool RemoteFilterAccepts(std::string_view record, uint32_t value) override {
    for (const auto& filter : cursor_.filters_) {
      if (filter->IsActive() && filter->IsCallback()) {
        // The callback gets the record's bytes in place, not a copy, so the pointer must not be
        // kept after the call.
        return filter->Callback()(cursor_, reinterpret_cast<const uint8_t*>(record.data()), value);
      }
    }
    // With no active callback filter on this side the record is not accepted.
    return false;
  }
  void RemoteProgress(std::string_view text, int percent) override {
    cursor_.DoProgress(text, percent);
  }
  void RemoteLog(std::string_view line) override { cursor_.DoLog(line); }
  // The exchange slot answers through RemoteExchange only.
  void RemoteNotify(int slot, int value, std::string_view text) override {
    // The slot is a plain number from the server, so its range is checked before the cast to the
    // enumeration. A slot outside 1 to kNotificationCount is dropped without an error.
    if (slot >= 1 && slot <= kNotificationCount && slot != kNotifyServerExchange) {
      cursor_.DoNotify(static_cast<TCursorNotification>(slot), value, text);
    }
  }
  // Without a callback the two bytes go back as the server sent them.
  void RemoteExchange(uint8_t value, std::string_view text, uint8_t& first,
                      uint8_t& second) override {
    if (cursor_.exchangeCallback_) cursor_.exchangeCallback_(cursor_, value, text, first, second);
  }

 private:
  // Not owned. The object is a local of TransactCursor and ends with that one exchange, so the
  // cursor outlives it.
  TDataCursor& cursor_;
};

// --- Requests and the cursor state -----------------------------------------------------------

void TDataCursor::RefuseLocalStep() const {
  // The error names the server, the database and the table, because the same local step can be
  // reached from any remote cursor.
  SignalEngineError(VDB_REMOTEVERSION, {.Server = Client().ServerName(),
                                        .Database = directory_.GetDirectoryName(),
                                        .Table = tableName_});
}

// The connection belongs to the directory's session and is looked up at each call. A clone made in
// the same directory therefore reads from the same reply as its source, which TakeClonedState
// relies on.
TRemoteClient& TDataCursor::Client() const { return directory_.Session().RemoteClient(); }

TRemoteRequest& TDataCursor::BeginCursorRequest(uint16_t code) {
  // Noted before the request is sent, so a request that fails still ends a block fetched under
  // another code.
  if (!KeepsRecordBlock(code)) lastRequestCode_ = code;
  return Client().BeginRequest(code);
}

// Sends where the client stands, which can be behind what was fetched. With ten records in the
// block and three handed out, bookmark_ is that of the third, so a change sent now carries the
// third record's position and not the tenth's.
void TDataCursor::PutPositionBlock(TRemoteRequest& request) const {
  request.PutUInt32(remoteHandle_);
  request.PutParam(bookmark_);
  request.PutBool(beforeFirst_);
  request.PutBool(afterLast_);
}

void TDataCursor::TransactCursor() {
  // Lives just for this exchange, during which the server may ask for a password, a filter's
  // verdict or a progress report.
  TRemoteCallbacks callbacks(*this);
  Client().Transact(&callbacks);
  // Checked here for every caller, before a value is taken from the reply, so the callers go
  // straight on to read their results.
  Client().CheckReplyError();
}

// Reads the state from the place `source` has reached, so callers must first take what comes
// before it: a result code in many replies, the record image as well in FindKeyRemote. The fields
// have no marks of their own; one read too few or too many shifts all that follow.
void TDataCursor::ReadCursorState(TReplyParams& source, bool fromBlock) {
  remoteRecordNumber_ = source.GetUInt32();
  physicalRecord_ = source.GetUInt32();
  remoteRecordCount_ = source.GetUInt32();
  // The calls for a whole reply take no source. With `fromBlock` false, `source` must therefore be
  // the client's current reply, or the counters and the fields around them would come from two
  // different streams.
  if (fromBlock) {
    Data().ReadCountersFromBlock(source);
    Index().ReadRecordCountFromBlock(source);
  } else {
    Data().ReadCountersFromReply();
    Index().ReadRecordCountFromReply();
  }
  const std::string_view bookmark = source.GetParam();
  // Refused before bookmark_ changes. The record numbers and counters read above have been
  // replaced by then.
  if (bookmark.size() > kMaxKeySize) SignalEngineError(VDB_UNCOMPRESS);
  bookmark_.assign(bookmark);
  beforeFirst_ = source.GetBool();
  afterLast_ = source.GetBool();
}

// Serves operations that need nothing beyond the position and return nothing beyond the new state,
// such as a refresh or the end of a range.
void TDataCursor::PositionRequest(uint16_t code) {
  PutPositionBlock(BeginCursorRequest(code));
  TransactCursor();
  ReadCursorState(Client().Reply(), false);
}

// Unlike PositionRequest this sends the handle alone, without the client's bookmark and flags; the
// new position comes from the reply.
void TDataCursor::HandleRequest(uint16_t code) {
  BeginCursorRequest(code).PutUInt32(remoteHandle_);
  TransactCursor();
  ReadCursorState(Client().Reply(), false);
}

// --- Lifecycle -------------------------------------------------------------------------------

void TDataCursor::CreateRemoteCursor() {
  // The database is named by the directory's handle. The handle that comes back names this cursor
  // in later requests.
  BeginCursorRequest(REQUEST_CREATECURSOR).PutUInt32(directory_.RemoteHandle());
  TransactCursor();
  remoteHandle_ = Client().Reply().GetUInt32();
}

void TDataCursor::FreeRemoteCursor() {
  // The cursor of a query result is not freed from here, just as CloseRemote does not close it.
  if (queryResult_) return;
  BeginCursorRequest(REQUEST_FREECURSOR).PutUInt32(remoteHandle_);
  TransactCursor();
}

void TDataCursor::OpenRemote() {
  // The server opens its side first. Its reply must stay unread until OpenTableInDirectory has
  // run, because ReadOpenReply fills the local table's objects from it.
  TRemoteRequest& request = BeginCursorRequest(REQUEST_OPENCURSOR);
  request.PutUInt32(remoteHandle_);
  request.PutParam(tableName_);
  request.PutBool(exclusive_);
  request.PutBool(readOnly_);
  request.PutBool(inMemory_);
  TransactCursor();
  // Cleared once the server has accepted the open, so a refused one leaves the descriptors as they
  // were.
  fields_.clear();
  try {
    OpenTableInDirectory();
  } catch (...) {
    // The server opened its side; it is closed again.
    platform::LogIfItFails([this] { CloseRemote(); });
    // The caller gets the error that stopped the opening; one from CloseRemote goes to the log.
    throw;
  }
  // Set before the reply is read. From here on there is a local side too, so a failure is undone
  // by Close, which finds the cursor marked open, and no longer by CloseRemote alone.
  open_ = true;
  platform::RunOrUndo([this] { ReadOpenReply(); }, [this] { Close(true); });
}

// The open reply: the data header with its descriptors, the index header, the BLOB header when
// the table has BLOB fields, the active index and the cursor state.
void TDataCursor::ReadOpenReply() {
  TRemoteReply& reply = Client().Reply();
  Data().ReadHeaderFromReply();
  Index().ReadHeaderFromReply();
  // The BLOB header is in the reply only if the table has BLOB fields, and that count comes from
  // the data header read two lines above. The order of these three reads cannot change.
  if (Data().GetBlobFieldCount() > 0) table_->BlobFile().ReadHeaderFromReply();
  // Taken here because this is its place in the reply, but applied at the end, when the rest of
  // the cursor is set up.
  const uint8_t activeIndex = reply.GetUInt8();
  ReadCursorState(reply, false);
  // A cursor asked to be read-only stays so; a read-only table makes any other one read-only as
  // well.
  readOnly_ = readOnly_ || table_->ReadOnly();
  language_ = Data().GetLanguageId();
  sort_ = Data().GetSortId();
  collationMap_ = GetLanguageCharMap(language_, sort_);
  fieldCount_ = Data().GetFieldCount();
  recordSize_ = Data().GetRecordSize();
  LoadFieldDefs();
  // Made anew at each opening, since its size is the record size just read from the header.
  currentRecord_ = std::make_unique<TRecord>();
  currentRecord_->SetOwner(&Data());
  currentRecord_->SetRecordSize(recordSize_);
  recordBlock_.Clear();
  // Comes last: the check of the slot needs the index count from the header of this table.
  SetIndexFromReply(activeIndex);
}

void TDataCursor::SetIndexFromReply(uint8_t slot) {
  // With three indexes the slots 0 to 3 pass, and so do the three special values; any other number
  // means a reply that does not fit and is refused before an index is selected by it.
  const bool exists = slot == kNoActiveIndex || slot <= GetIndexCount() ||
                      slot == kSysDeletedSlot || slot == kSysTextSlot;
  if (!exists) SignalEngineError(VDB_UNCOMPRESS);
  SelectIndex(slot);
}

void TDataCursor::CloseRemote() {
  if (queryResult_) return;
  BeginCursorRequest(REQUEST_CLOSECURSOR).PutUInt32(remoteHandle_);
  TransactCursor();
  // Records still waiting in the block were read by the cursor just closed. They are dropped after
  // the server has answered, so a failed close leaves them in place.
  recordBlock_.Clear();
  // The server's cursor took its BLOBs with it.
  DropOpenBlobs(true);
}

// The server makes the clone with the source's index, range, filters and position; the reply
// gives the clone's handle, its open reply, whether a range is active and the handles of the
// filter copies in the source's order.
std::unique_ptr<TDataCursor> TDataCursor::CloneRemote() {
  // This code keeps the record block, so the source goes on with its own fetched records after
  // being cloned. The position block makes the clone start at the record last handed out.
  PutPositionBlock(BeginCursorRequest(REQUEST_CLONECURSOR));
  TransactCursor();
  auto clone = std::make_unique<TDataCursor>(directory_, true);
  // The handle is the first value of the reply. ReadOpenReply goes on behind it in the same reply,
  // so no other request may be sent between here and the end of TakeClonedState.
  clone->remoteHandle_ = Client().Reply().GetUInt32();
  CopyOpenOptionsTo(*clone);
  clone->OpenTableInDirectory();
  clone->open_ = true;
  // Once the clone is marked open, a reply that cannot be read closes it again before the error
  // goes on.
  platform::RunOrUndo([&] { TakeClonedState(*clone); }, [&] { clone->Close(true); });
  return clone;
}

void TDataCursor::TakeClonedState(TDataCursor& clone) const {
  // The clone reads its part first and the source then reads the rest of the same reply.
  clone.ReadOpenReply();
  // The source's field definitions replace those the clone has just loaded from the header.
  clone.SetFieldDefs(fields_);
  TRemoteReply& reply = Client().Reply();
  clone.rangeActive_ = reply.GetBool();
  // The handles carry no sign of which filter they belong to. They are matched by order alone, so
  // filters_ must hold the same filters in the same order as the server's list.
  for (const auto& filter : filters_) {
    auto copy = std::make_unique<TFilter>(
        filter->Callback(), CopyExpressionTreeOrNil(filter->Tree()), filter->Options());
    copy->SetRemoteHandle(reply.GetUInt32());
    copy->SetOptimizationLevel(filter->OptimizationLevel());
    copy->SetActive(filter->IsActive());
    clone.filters_.push_back(std::move(copy));
  }
  // Runs after the loop, when all copies are in place with their active flags.
  clone.UpdateFilterState();
}

void TDataCursor::RefreshRemote() { PositionRequest(REQUEST_REFRESH); }

void TDataCursor::SuppressAutoIncRemote(bool on) {
  // The setting does not move the cursor: no position is sent, no state is read back and the
  // record block stays in use.
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SUPPRESSAUTOINC);
  request.PutUInt32(remoteHandle_);
  request.PutBool(on);
  TransactCursor();
}

// --- Navigation ------------------------------------------------------------------------------

bool TDataCursor::SetToRecordNumberRemote(uint32_t n) {
  // The target is an absolute record number, so the client's old position is not sent. The result
  // is true whenever the exchange succeeds; where the cursor came to rest is in the state.
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SETTORECNO);
  request.PutUInt32(remoteHandle_);
  request.PutUInt32(n);
  TransactCursor();
  ReadCursorState(Client().Reply(), false);
  return true;
}

uint16_t TDataCursor::GetCurrentRecordRemote(uint8_t* buffer, bool lock) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_GETCURRECORD);
  PutPositionBlock(request);
  // The buffer goes out as well as in. Without one a record of zeros takes its place, because the
  // parameter must have the full record size either way.
  if (buffer != nullptr) {
    request.PutParam({reinterpret_cast<const char*>(buffer), recordSize_});
  } else {
    request.PutParam(std::string(recordSize_, '\0'));
  }
  request.PutBool(lock);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const uint16_t code = reply.GetUInt16();
  ReadCursorState(reply, false);
  const uint8_t* image = reply.GetFixedParam(recordSize_);
  if (buffer != nullptr) std::memcpy(buffer, image, recordSize_);
  // The lock is noted on this side only if it was asked for, the read succeeded and the session
  // locks pessimistically. It must follow ReadCursorState, which sets physicalRecord_ to the
  // record the server answered with.
  if (lock && code == 0 && directory_.Session().LockProtocol() == kPessimisticProtocol) {
    LockRecord(physicalRecord_);
  }
  return code;
}

bool TDataCursor::NeedRecordBlock(uint16_t code) const {
  // A change of direction is a change of code: after reading forward, a read backward finds
  // another code in lastRequestCode_ and asks the server anew, from the position of the record
  // last handed out.
  return !recordBlock_.HasMoreParams() || lastRequestCode_ != code;
}

// With a read-ahead count of 10, the first call sends a request and the following calls with the
// same code take their records from the block, until it is used up or another request ends it.
uint16_t TDataCursor::ReadFromRecordBlock(uint16_t code, uint8_t* buffer) {
  if (NeedRecordBlock(code)) {
    TRemoteRequest& request = BeginCursorRequest(code);
    PutPositionBlock(request);
    request.PutUInt32(readAheadCount_);
    TransactCursor();
    // The reply is taken over into the cursor's own block, because requests that keep the block
    // may use the client's reply in the meantime.
    recordBlock_.TakeFrom(Client().Reply());
  }
  const uint16_t result = recordBlock_.GetUInt16();
  // Each entry brings its own state, so the position moves along with the records handed out and
  // not to the end of the block at once.
  ReadCursorState(recordBlock_, true);
  if (result == 0 && buffer != nullptr) {
    recordBlock_.GetBytes(buffer, recordSize_);
    return result;
  }
  // The image is in the entry even if it is not wanted. It has to be passed over, or the next call
  // would read it as a result code. A buffer given with a failed read is zeroed so that no older
  // record stays in it.
  recordBlock_.SkipParam();
  if (buffer != nullptr) std::memset(buffer, 0, recordSize_);
  return result;
}

// `count` goes in as the room in the buffer, in records, and comes back as the number delivered.
// Fewer than asked for is no error here; the returned code goes to the caller as the server gave
// it.
uint16_t TDataCursor::ReadRecordBlockRemote(uint32_t& count, uint8_t* buffer) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_READRECORDBLOCK);
  PutPositionBlock(request);
  request.PutUInt32(count);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const uint16_t code = reply.GetUInt16();
  ReadCursorState(reply, false);
  // More records than asked for would run past the caller's buffer.
  const uint32_t delivered = reply.GetUInt32();
  if (delivered > count) SignalEngineError(VDB_UNCOMPRESS);
  // Widened before the multiplication: 100000 records of 50000 bytes are 5000000000 bytes, more
  // than 32 bits hold.
  reply.GetBytes(buffer, std::size_t{delivered} * recordSize_);
  count = delivered;
  return code;
}

// The buffer must have room for GetBookmarkSize() bytes. With a size of 20 and a bookmark of 12
// bytes, 12 are copied and 8 zeros follow; a longer bookmark is cut. The fixed length is what
// SetToBookmarkRemote sends back.
void TDataCursor::CopyRemoteBookmark(uint8_t* buffer) const {
  const std::size_t size = GetBookmarkSize();
  const std::size_t kept = std::min(size, bookmark_.size());
  std::memcpy(buffer, bookmark_.data(), kept);
  std::memset(buffer + kept, 0, size - kept);
}

bool TDataCursor::SetToBookmarkRemote(const uint8_t* bookmark, bool keepFlags, bool skipCheck) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SETTOBOOKMARK);
  request.PutUInt32(remoteHandle_);
  request.PutParam({reinterpret_cast<const char*>(bookmark), GetBookmarkSize()});
  request.PutBool(keepFlags);
  request.PutBool(skipCheck);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const bool result = reply.GetBool();
  ReadCursorState(reply, false);
  return result;
}

// Two position blocks follow each other, this cursor's and then the other's. Both handles go over
// this cursor's connection, so the other cursor must belong to the same server session. Its state
// is not changed.
uint16_t TDataCursor::SetToCursorRemote(TDataCursor& other) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SETTOCURSOR);
  PutPositionBlock(request);
  other.PutPositionBlock(request);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const uint16_t code = reply.GetUInt16();
  ReadCursorState(reply, false);
  return code;
}

void TDataCursor::SetIndexRemote(std::string_view name) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SETINDEXNAME);
  PutPositionBlock(request);
  request.PutParam(name);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  // The server turns the name into a slot. It is read ahead of the state but selected after it,
  // when the whole reply has been taken.
  const uint8_t slot = reply.GetUInt8();
  ReadCursorState(reply, false);
  SetIndexFromReply(slot);
}

void TDataCursor::FlushBuffersRemote(TFlushOptions options) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_FLUSHBUFFERS);
  request.PutUInt32(remoteHandle_);
  const auto [force, trim, headers] = options;
  // The flags have no names in the request; this order is the one the server reads them in.
  for (const bool flag : {force, trim, headers.Data, headers.Index, headers.Blob}) {
    request.PutBool(flag);
  }
  TransactCursor();
}

void TDataCursor::FlushOSBuffersRemote() {
  BeginCursorRequest(REQUEST_FLUSHOSBUFFERS).PutUInt32(remoteHandle_);
  TransactCursor();
}

// --- Editing ---------------------------------------------------------------------------------

void TDataCursor::AppendRecordRemote(uint8_t* image, bool reposition) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_APPENDRECORD);
  PutPositionBlock(request);
  // The image goes out with the handles of its open BLOBs in place of their first blocks; the
  // caller's own image stays as it is.
  request.PutParam(ImageForServer(image));
  request.PutBool(reposition);
  // From 3.11 on the changed BLOBs travel with the record. Older servers have their bytes already,
  // put there by PutBlobRemote.
  if (Client().ServerVersionAtLeast(kServerVersion311)) PutModifiedBlobs(request);
  TransactCursor();
  // After the exchange, so a refused record leaves its BLOBs marked as modified and they can be
  // sent again.
  BlobsPosted();
  ReadCursorState(Client().Reply(), false);
}

void TDataCursor::ModifyRecordRemote(uint8_t* image, bool unlock, bool reposition) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_MODIFYRECORD);
  PutPositionBlock(request);
  request.PutParam(ImageForServer(image));
  request.PutBool(unlock);
  request.PutBool(reposition);
  if (Client().ServerVersionAtLeast(kServerVersion311)) PutModifiedBlobs(request);
  // Kept from before the exchange: the lock to forget is that of the record changed, wherever the
  // cursor stands afterwards.
  const uint32_t record = physicalRecord_;
  TransactCursor();
  BlobsPosted();
  if (unlock && directory_.Session().LockProtocol() == kPessimisticProtocol) {
    ForgetRecordLock(record);
  }
  ReadCursorState(Client().Reply(), false);
}

void TDataCursor::DeleteRecordRemote(const uint8_t* image, bool reposition) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_DELETERECORD);
  PutPositionBlock(request);
  request.PutParam({reinterpret_cast<const char*>(image), recordSize_});
  request.PutBool(reposition);
  const uint32_t record = physicalRecord_;
  TransactCursor();
  // The server freed the BLOBs with the record.
  if (Client().ServerVersionAtLeast(kServerVersion311) && Data().GetBlobFieldCount() > 0) {
    DropOpenBlobs(true);
  }
  // The test for 0 matters, since ForgetRecordLock takes 0 as the current record and could drop
  // the lock of another one.
  if (record != 0 && table_->IsCursorLocked(record)) ForgetRecordLock(record);
  ReadCursorState(Client().Reply(), false);
}

void TDataCursor::CancelRecordRemote() {
  BeginCursorRequest(REQUEST_CANCELRECORD).PutUInt32(remoteHandle_);
  TransactCursor();
  // The 0 stands for the current record. No state is read from this reply, so physicalRecord_ is
  // still the record whose edit was cancelled.
  if (directory_.Session().LockProtocol() == kPessimisticProtocol) ForgetRecordLock(0);
}

uint16_t TDataCursor::CloneCurrentRecordRemote(uint8_t* buffer) {
  PutPositionBlock(BeginCursorRequest(REQUEST_CLONECURRECORD));
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const uint16_t code = reply.GetUInt16();
  ReadCursorState(reply, false);
  // The image comes after the state here, and the buffer must not be null. The reply is read to
  // its end before the copied BLOBs are opened.
  reply.GetBytes(buffer, recordSize_);
  if (code == VDB_NONE && Client().ServerVersionAtLeast(kServerVersion311)) {
    OpenCopiedBlobs(buffer);
  }
  return code;
}

void TDataCursor::OpenCopiedBlobs(uint8_t* record) {
  for (uint16_t position = 1; position <= fieldCount_; ++position) {
    const TFieldDescriptor& field = GetCursorFieldDef(position);
    // The first byte of a BLOB field is zero when the BLOB is empty, as PutBlobRemote and
    // TruncateBlobRemote keep it; there is nothing to open then. Positions count from 1.
    if (field.Type != kTypeBlob || record[field.Offset] == 0) continue;
    uint32_t size = 0;
    const uint16_t code = OpenBlob(position, record, kBlobOpenReadWrite, false, false, size, true);
    if (code != VDB_NONE) FailWithNames(code);
  }
}

// Clears this side's marks and sends nothing; the server must have released the lock already.
// Exclusive and read-only cursors return at once, and a record without a mark leaves
// lastLockedRecord_ untouched.
void TDataCursor::ForgetRecordLock(uint32_t n) {
  if (exclusive_ || readOnlyFiles_) return;
  if (n == 0) n = physicalRecord_;
  if (!table_->IsCursorLocked(n)) return;
  table_->ClearCursorLocked(n);
  lastLockedRecord_ = 0;
}

void TDataCursor::UnlockRecordRemote(uint32_t n) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_WRITEUNLOCKRECORD);
  PutPositionBlock(request);
  request.PutUInt32(n);
  TransactCursor();
  // After the exchange, so the mark stays if the server refuses to unlock.
  ForgetRecordLock(n);
}

// --- BLOBs -----------------------------------------------------------------------------------

bool TDataCursor::ServerKeepsBlobBytes() const {
  // Decides where the bytes of open BLOBs live. Before 3.11 the server holds them and the client
  // reads and writes pieces by handle; from 3.11 on they come whole with the open request and
  // return with the record. For a local cursor the answer is false.
  return remote_ && !Client().ServerVersionAtLeast(kServerVersion311);
}

// Both handles come first in these requests. Callers add their own values to the request returned,
// then send it.
TRemoteRequest& TDataCursor::BeginBlobRequest(uint16_t code, const TBlobBuffer& buffer) {
  TRemoteRequest& request = BeginCursorRequest(code);
  request.PutUInt32(remoteHandle_);
  request.PutUInt32(buffer.RemoteHandle());
  return request;
}

std::string TDataCursor::ImageForServer(const uint8_t* image) const {
  std::string copy(reinterpret_cast<const char*>(image), recordSize_);
  for (const auto& buffer : openBlobs_) {
    // Buffers held by another image are left out, since their handles mean nothing in this record.
    if (!buffer->IsHeldBy(image)) continue;
    // The handle is stored as its negative in 32 bits: 5 becomes 4294967291, the bits of -5.
    // Widening to 64 bits first keeps the negation in range for any handle.
    StoreUInt32(reinterpret_cast<uint8_t*>(copy.data()) + buffer->FieldOffset() +
                    data_file_format::kBlobFirstBlock,
                static_cast<uint32_t>(-static_cast<int64_t>(buffer->RemoteHandle())));
  }
  return copy;
}

uint32_t TDataCursor::OpenBlobOnServer(TBlobBuffer& buffer, const uint8_t* record, bool asCopy) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_OPENBLOB);
  request.PutUInt32(remoteHandle_);
  request.PutUInt16(buffer.FieldNumber());
  request.PutParam(ImageForServer(record));
  request.PutUInt8(buffer.OpenMode());
  request.PutBool(buffer.EngineOpened());
  request.PutBool(asCopy);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  // Set before the checks below, because the undo step names the BLOB to the server by this
  // handle.
  buffer.SetRemoteHandle(reply.GetUInt32());
  uint32_t size = 0;
  // The server holds the BLOB open by now: a reply that does not fit frees it there again.
  platform::RunOrUndo(
      [&] {
        size = reply.GetUInt32();
        if (size > kMaxBlobSize) SignalEngineError(VDB_UNCOMPRESS);
        // An older server sends the size alone; reading on for the bytes would run into what is
        // not there.
        if (ServerKeepsBlobBytes()) return;
        const std::string_view bytes = reply.GetParam();
        if (bytes.size() != size) SignalEngineError(VDB_UNCOMPRESS);
        buffer.TakeBytes(bytes);
      },
      [&] { FreeBlobOnServer(buffer); });
  // A copy has not been stored with the new record yet. Marked as modified, it is sent by
  // PutModifiedBlobs even if nobody changes it.
  if (asCopy) buffer.SetModified();
  return size;
}

// Frees the server's side only and leaves the local buffer to the caller. The chain returned is
// what the server reports for the freed BLOB.
TStoredBlobChain TDataCursor::FreeBlobOnServer(const TBlobBuffer& buffer) {
  BeginBlobRequest(REQUEST_FREEBLOB, buffer);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  TStoredBlobChain chain;
  chain.FirstBlock = reply.GetUInt32();
  chain.BlobId = reply.GetUInt32();
  return chain;
}

void TDataCursor::FreeAllBlobsOnServer(bool all) {
  // With `all` false only the buffers the engine opened itself count. If none matches, the
  // exchange is saved; the local buffers are not dropped here.
  const bool any = std::any_of(openBlobs_.begin(), openBlobs_.end(),
                               [all](const auto& buffer) { return all || buffer->EngineOpened(); });
  if (!any) return;
  TRemoteRequest& request = BeginCursorRequest(REQUEST_FREEALLBLOBS);
  request.PutUInt32(remoteHandle_);
  request.PutBool(all);
  TransactCursor();
}

uint16_t TDataCursor::GetBlobRemote(const TBlobBuffer& buffer, uint32_t offset,
                                    uint8_t* destination, uint32_t count, uint32_t& read) {
  TRemoteRequest& request = BeginBlobRequest(REQUEST_GETBLOB, buffer);
  request.PutUInt32(offset);
  request.PutUInt32(count);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const uint16_t code = reply.GetUInt16();
  const std::string_view bytes = reply.GetParam();
  // More bytes than asked for would run past the caller's buffer; fewer come only with the end.
  if (bytes.size() > count || (code == VDB_NONE && bytes.size() != count)) {
    SignalEngineError(VDB_UNCOMPRESS);
  }
  std::copy(bytes.begin(), bytes.end(), destination);
  read = static_cast<uint32_t>(bytes.size());
  return code;
}

uint16_t TDataCursor::PutBlobRemote(const TBlobBuffer& buffer, uint8_t* record, uint32_t offset,
                                    const uint8_t* source, uint32_t count) {
  TRemoteRequest& request = BeginBlobRequest(REQUEST_PUTBLOB, buffer);
  request.PutUInt32(offset);
  request.PutParam({reinterpret_cast<const char*>(source), count});
  TransactCursor();
  const uint32_t size = Client().Reply().GetUInt32();
  if (size > kMaxBlobSize) SignalEngineError(VDB_UNCOMPRESS);
  // Keeps the record's flag in step with the BLOB: 1 when it has bytes, 0 when it is empty. The
  // size is the server's, checked first, so a bad reply leaves the record unchanged.
  record[buffer.FieldOffset()] = size != 0;
  return VDB_NONE;
}

uint16_t TDataCursor::TruncateBlobRemote(const TBlobBuffer& buffer, uint8_t* record,
                                         uint32_t size) {
  BeginBlobRequest(REQUEST_TRUNCATEBLOB, buffer).PutUInt32(size);
  TransactCursor();
  // Set after the server has answered, so a failed request leaves the flag alone.
  record[buffer.FieldOffset()] = size != 0;
  return VDB_NONE;
}

uint16_t TDataCursor::GetBlobSizeRemote(const TBlobBuffer& buffer, uint32_t& size) {
  BeginBlobRequest(REQUEST_GETBLOBSIZE, buffer);
  TransactCursor();
  const uint32_t answered = Client().Reply().GetUInt32();
  // Checked in a local first; the caller's `size` stays as it was when the answer is refused.
  if (answered > kMaxBlobSize) SignalEngineError(VDB_UNCOMPRESS);
  size = answered;
  return VDB_NONE;
}

void TDataCursor::PutModifiedBlobs(TRemoteRequest& request) const {
  // The list below says nothing about records, just handles and bytes, so the open BLOBs must all
  // belong to the one record being sent.
  RequireOneRecord();
  const auto modified = [](const auto& buffer) { return buffer->Modified(); };
  // The count must match the pairs that follow, so it uses the same test as the loop.
  request.PutUInt16(
      static_cast<uint16_t>(std::count_if(openBlobs_.begin(), openBlobs_.end(), modified)));
  for (const auto& buffer : openBlobs_) {
    if (!buffer->Modified()) continue;
    request.PutUInt32(buffer->RemoteHandle());
    request.PutParam({reinterpret_cast<const char*>(buffer->GetData()), buffer->Size()});
  }
}

void TDataCursor::BlobsPosted() {
  // Marks come before the drop, so that DropOpenBlobs finds no buffer with unsaved changes.
  for (const auto& buffer : openBlobs_) buffer->MarkSaved();
  DropOpenBlobs(false);
}

// --- Filters ---------------------------------------------------------------------------------

TFilter* TDataCursor::AddFilterRemote(TExpTokenPtr tree, TFilterCallback callback,
                                      const TFilterOptions& options) {
  if (tree) {
    // A filter is either an expression or a callback; when both are given the expression wins.
    callback = nullptr;
    // Servers before 3.04 read function arguments only as child links.
    if (!Client().ServerVersionAtLeast(kServerVersion304)) NormalizeFunctionArguments(tree);
  }
  auto filter = std::make_unique<TFilter>(std::move(callback), std::move(tree), options);
  const bool newerServer = Client().ServerVersionAtLeast(kServerVersion311);
  TRemoteRequest* request = nullptr;
  if (filter->IsCallback()) {
    request = &BeginCursorRequest(REQUEST_ADDCALLBACKFILTER);
    request->PutUInt32(remoteHandle_);
  } else {
    std::vector<uint8_t> stream;
    if (Client().ServerVersionAtLeast(kServerVersion304)) {
      // The stream is built before the request is begun, so an error in the expression leaves no
      // request half filled.
      SerializeExpressionTreeWithArgs(filter->Tree(), stream);
    } else {
      SerializeExpressionTree(filter->Tree(), stream);
    }
    request = &BeginCursorRequest(REQUEST_ADDEXPRFILTER);
    request->PutUInt32(remoteHandle_);
    request->PutUInt32(static_cast<uint32_t>(stream.size()));
    request->PutParam({reinterpret_cast<const char*>(stream.data()), stream.size()});
    request->PutBool(true);
  }
  request->PutBool(options.AfterOthers);
  request->PutBool(options.CheckSelectivity);
  // Only servers from 3.11 on read this flag; an older one would find a value it does not expect.
  if (newerServer) request->PutBool(options.EstimateCounts);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  filter->SetRemoteHandle(reply.GetUInt32());
  // A callback filter's reply ends with the handle, so no level may be read for it.
  if (!filter->IsCallback()) filter->SetOptimizationLevel(reply.GetUInt8());
  // Joins the list after the server has accepted it and the handle is known.
  return InsertFilter(std::move(filter));
}

void TDataCursor::DropFilterRemote(const TFilter* filter) {
  // A null filter stands for all of them. A given one must be in this cursor's list, or the call
  // fails before anything is sent.
  const auto own = filter != nullptr ? FindFilter(filter) : filters_.end();
  if (filter != nullptr && own == filters_.end()) {
    UpdateFilterState();
    FailWithNames(VDB_NOSUCHFILTER);
  }
  // Comes before the erase for two reasons: the request needs the filter's handle, and a refused
  // request must leave both lists alike.
  FilterRequest(REQUEST_DROPFILTER, filter);
  if (filter != nullptr) {
    filters_.erase(own);
  } else {
    filters_.clear();
  }
  UpdateFilterState();
}

void TDataCursor::FilterRequest(uint16_t code, const TFilter* filter) {
  TRemoteRequest& request = BeginCursorRequest(code);
  PutPositionBlock(request);
  // Handle 0 says that no single filter is meant.
  request.PutUInt32(filter != nullptr ? filter->RemoteHandle() : 0);
  TransactCursor();
  ReadCursorState(Client().Reply(), false);
}

// --- Keys and ranges -------------------------------------------------------------------------

void TDataCursor::PutKeySource(TRemoteRequest& request, bool keyGiven,
                               const uint8_t* source) const {
  // A missing source goes out as an empty parameter so that the values behind it keep their
  // places. Otherwise the length follows from what the source is: a key of keySize_ bytes or a
  // whole record.
  const std::size_t size = source == nullptr ? 0 : keyGiven ? keySize_ : recordSize_;
  request.PutParam({reinterpret_cast<const char*>(source), size});
}

bool TDataCursor::FindKeyRemote(bool keyGiven, const uint8_t* source, uint8_t* recordOut,
                                uint16_t partialLength, bool nearest, uint8_t fieldCount) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_FIND);
  PutPositionBlock(request);
  request.PutBool(keyGiven);
  PutKeySource(request, keyGiven, source);
  request.PutUInt16(partialLength);
  request.PutBool(nearest);
  request.PutUInt8(fieldCount);
  TransactCursor();
  TRemoteReply& reply = Client().Reply();
  const bool found = reply.GetBool();
  const uint8_t* image = reply.GetFixedParam(recordSize_);
  ReadCursorState(reply, false);
  // The image is in the reply and is copied whether or not the key was found; the result alone
  // tells which.
  if (recordOut != nullptr) std::memcpy(recordOut, image, recordSize_);
  return found;
}

void TDataCursor::SetRangeRemote(bool keysGiven, const uint8_t* startSource,
                                 const uint8_t* endSource, uint8_t startFieldCount,
                                 uint8_t endFieldCount) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_SETRANGE);
  PutPositionBlock(request);
  request.PutBool(keysGiven);
  PutKeySource(request, keysGiven, startSource);
  PutKeySource(request, keysGiven, endSource);
  request.PutUInt8(startFieldCount);
  request.PutUInt8(endFieldCount);
  TransactCursor();
  ReadCursorState(Client().Reply(), false);
  // Set after the exchange, so a refused range leaves the flag as it was. `keysGiven` holds for
  // both ends: two keys or two records, not one of each.
  rangeActive_ = true;
}

void TDataCursor::ResetRangeRemote() {
  PositionRequest(REQUEST_RESETRANGE);
  // Cleared only once the server has lifted the range.
  rangeActive_ = false;
}

// --- Table maintenance -----------------------------------------------------------------------

void TDataCursor::PutTableDefinition(TRemoteRequest& request, const TTableDefinition& definition,
                                     bool allowInternalPrimaryIndex) {
  request.PutUInt16(definition.LanguageId);
  request.PutUInt16(definition.SortId);
  request.PutUInt16(definition.UserMajorVersion);
  request.PutUInt16(definition.UserMinorVersion);
  request.PutBool(definition.Encrypted);
  request.PutParam(definition.Password);
  request.PutParam(definition.Description);
  request.PutUInt32(definition.BlobBlockSize);
  request.PutUInt16(static_cast<uint16_t>(definition.Fields.size()));
  // One buffer of the stored descriptor size serves all fields; it is filled anew before each is
  // sent.
  std::string image(kFieldDescriptorSize, '\0');
  for (const TFieldDescriptor& field : definition.Fields) {
    StoreFieldDescriptor(field, reinterpret_cast<uint8_t*>(image.data()));
    request.PutParam(image);
  }
  const auto putIndex = [&request](const TIndexDescriptor& index) {
    request.PutParam({reinterpret_cast<const char*>(index.Bytes()), TIndexDescriptor::kSize});
  };
  // The count has one byte, so a definition can carry at most 255 indexes; the field count above
  // has two.
  request.PutUInt8(static_cast<uint8_t>(definition.Indexes.size()));
  for (const TIndexDescriptor& index : definition.Indexes) putIndex(index);
  if (definition.TextIndex) {
    putIndex(*definition.TextIndex);
  } else {
    // An empty parameter holds the place of the missing text index, or the flag after it would be
    // read as one.
    request.PutParam({});
  }
  request.PutBool(allowInternalPrimaryIndex);
}

void TDataCursor::PutTextIndexParams(TRemoteRequest& request, const TLanguageStringList* stopWords,
                                     const TCharSet& spaces, const TCharSet& include) {
  if (stopWords == nullptr) {
    // Tells no list at all from an empty list, which goes out as a count of 0.
    request.PutUInt32(UINT32_MAX);
  } else {
    request.PutUInt32(static_cast<uint32_t>(stopWords->Items().size()));
    for (const TLanguageStringItem& word : stopWords->Items()) request.PutParam(word.Text);
  }
  for (const TCharSet* set : {&spaces, &include}) {
    request.PutParam({reinterpret_cast<const char*>(set->Bytes().data()), set->Bytes().size()});
  }
}

void TDataCursor::CreateTableRemote(const TTableDefinition& definition,
                                    bool allowInternalPrimaryIndex,
                                    const TLanguageStringList* stopWords, const TCharSet& spaces,
                                    const TCharSet& include, bool replaceExisting) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_CREATETABLE);
  request.PutUInt32(remoteHandle_);
  request.PutParam(tableName_);
  request.PutBool(inMemory_);
  request.PutBool(temporary_);
  PutTableDefinition(request, definition, allowInternalPrimaryIndex);
  request.PutBool(replaceExisting);
  // Older servers do not read these values, so a table made there goes without the caller's stop
  // words and character sets.
  if (Client().ServerVersionAtLeast(kServerVersion304)) {
    PutTextIndexParams(request, stopWords, spaces, include);
  }
  TransactCursor();
}

void TDataCursor::RestructureTableRemote(const TTableDefinition& definition,
                                         bool allowInternalPrimaryIndex, int64_t lastAutoIncValue,
                                         const TLanguageStringList* stopWords,
                                         const TCharSet& spaces, const TCharSet& include,
                                         bool noBackup) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_RESTRUCTURETABLE);
  request.PutUInt32(remoteHandle_);
  request.PutParam(tableName_);
  request.PutBool(inMemory_);
  PutTableDefinition(request, definition, allowInternalPrimaryIndex);
  // Sent in 64 bits, the full width of the counter.
  request.PutInt64(lastAutoIncValue);
  PutTextIndexParams(request, stopWords, spaces, include);
  request.PutBool(noBackup);
  TransactCursor();
}

void TDataCursor::DeleteTableRemote() {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_DELETETABLE);
  request.PutUInt32(remoteHandle_);
  request.PutParam(tableName_);
  request.PutBool(inMemory_);
  TransactCursor();
}

void TDataCursor::EmptyTableRemote() {
  PutPositionBlock(BeginCursorRequest(REQUEST_EMPTYTABLE));
  TransactCursor();
  // The record counts and the position held from before no longer fit the emptied table, so they
  // are replaced from the reply.
  ReadCursorState(Client().Reply(), false);
}

void TDataCursor::RenameTableRemote(std::string_view newName) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_RENAMETABLE);
  request.PutUInt32(remoteHandle_);
  // The old name goes first. tableName_ is not changed here.
  request.PutParam(tableName_);
  request.PutParam(newName);
  request.PutBool(inMemory_);
  TransactCursor();
}

bool TDataCursor::VerifyOrRepairTableRemote(TVerifyOptions options) {
  TRemoteRequest& request = BeginCursorRequest(REQUEST_REPAIRTABLE);
  // No cursor handle is sent; the name and the in-memory flag alone tell the server which table is
  // meant.
  request.PutParam(tableName_);
  request.PutBool(inMemory_);
  request.PutBool(options.VerifyOnly);
  request.PutBool(options.BlobCheck);
  // These two flags tell the server whether anyone listens to progress and log lines, which reach
  // the callbacks through TRemoteCallbacks during the exchange.
  request.PutBool(static_cast<bool>(progressCallback_));
  request.PutBool(static_cast<bool>(logCallback_));
  // For an older server the option is left out of the request and has no effect.
  if (Client().ServerVersionAtLeast(kServerVersion308)) request.PutBool(options.ForceIndexRebuild);
  TransactCursor();
  return Client().Reply().GetBool();
}

}  // namespace tuvaro::engine
