#pragma once

// TDataCursor: the engine's handle on one table. Every reader and writer of table data works
// through a cursor: it is created on a directory, given a table name and open options, and
// opened, which shares the table's TDataTable with every other cursor of the process on that
// table. The cursor keeps its own copies of the field descriptors, the table's language and
// collation map, its active index with the key layout of that index, and its key range.
//
// The cursor is the index context of the index pages (page path, key comparison of the active
// index, change checks) and the field lookup of filter expressions. It does not own its
// directory or table. Used by its session's thread only; every failure raises EVDBEngineError.
//
// Lifecycle in data_cursor.cpp, keys and indexes in data_cursor_keys.cpp, full-text index
// parameters in data_cursor_text_params.cpp, open BLOBs in data_cursor_blobs.cpp, the full-text
// index in data_cursor_text_index.cpp, navigation and change checks in
// data_cursor_navigation.cpp, table creation in data_cursor_creation.cpp, field values in
// data_cursor_field_values.cpp, record editing in data_cursor_editing.cpp, verification and
// repair in data_cursor_verification.cpp, restructuring in data_cursor_restructure.cpp, the
// requests of a remote session's cursor in data_cursor_remote.cpp.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/language_char_maps.h"
#include "engine/base/records_bitmap.h"
#include "engine/base/text_words.h"
#include "engine/cursors/blob_buffer.h"
#include "engine/cursors/filter.h"
#include "engine/cursors/fixed_field_condition.h"
#include "engine/cursors/fixed_field_store.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/evaluation_host.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/full_text_search.h"
#include "engine/remote/remote_client.h"
#include "engine/remote/remote_record_block.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/index_context.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/index_page.h"
#include "engine/storage/physical_sort.h"
#include "engine/storage/record.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_headers.h"
#include "platform/exception_log.h"

namespace tuvaro::engine {

class TDataDirectory;
class TDataTable;
class TBlobFile;
class TDataFile;
class TIndexFile;

class TDataCursor;
struct TTableDefinition;

// How FlushBuffers writes.
struct TFlushOptions {
  bool Force = false;       // written even by a table that keeps its buffers
  bool Trim = false;        // the caches shrink to their limits afterwards
  TTableHeaders Headers{};  // written even when unchanged
};

// What VerifyOrRepairTable does.
struct TVerifyOptions {
  bool VerifyOnly = false;         // report what is wrong, change nothing
  bool BlobCheck = false;          // the BLOB chain check may take over another identifier's blocks
  bool ForceIndexRebuild = false;  // a repair rebuilds the indexes even when they agree
};

// Asked when an encrypted table's password is not known to the session; true when the callee
// added a password to the session, so that the open tries again.
using TPasswordCallback = std::function<bool(TDataCursor& cursor)>;
// Progress of a long operation: a text and a percentage.
using TCursorProgressCallback =
    std::function<void(TDataCursor& cursor, std::string_view text, int percent)>;
// One message line of verification or repair.
using TLogCallback = std::function<void(TDataCursor& cursor, std::string_view line)>;
// A further notification: a value and a text; the caller that sets a slot gives them meaning.
using TNotifyCallback = std::function<void(TDataCursor& cursor, int value, std::string_view text)>;
// A record restructuring cannot carry over as it is: `code` (TRestructureError) and the index or
// field name. The callee sets `askNoMore` to be asked no more, and clears `continueWork` to stop,
// which leaves the old table as it was.
using TRestructureErrorCallback = std::function<void(
    TDataCursor& cursor, int code, std::string_view name, bool& askNoMore, bool& continueWork)>;
enum TRestructureError : uint8_t {
  kRestructureOtherError = 0,
  kRestructureKeyViolation = 1,
  kRestructureLimitViolation = 2,  // minimum, maximum or required
  kRestructureFieldDropped = 3,
  kRestructureConversionFailed = 4,
};

// The further callback 7, which only a server's request calls: a value and a text in, two bytes
// out that go back to the server.
using TExchangeCallback = std::function<void(
    TDataCursor& cursor, uint8_t value, std::string_view text, uint8_t& first, uint8_t& second)>;

// The slots of the further callbacks, numbered from 1. Close keeps the first two. Slots 3 to 9
// are called only by a server during a remote cursor's requests, with a value whose meaning is the
// server's; slot 7 is the exchange (TExchangeCallback).
enum TCursorNotification : uint8_t {
  kNotifyIndexBuildProgress = 1,   // value: percentage of an index being filled
  kNotifyRestructureProgress = 2,  // value: percentage of the records carried over
  kNotifyServer3 = 3,
  kNotifyServer4 = 4,
  kNotifyServer5 = 5,
  kNotifyServer6 = 6,
  kNotifyServerExchange = 7,
  kNotifyServer8 = 8,
  kNotifyServer9 = 9,
  kNotificationCount = 9,
};

class TDataCursor final : public TIndexContext,
                          public TTableFileCursor,
                          public TFieldLookup,
                          public TFullTextSearch,
                          public TEvaluationHost {
 public:
  // Range bounds hold any key of the active index, record-ID suffix included.
  static constexpr uint16_t kRangeKeySize = kMaxKeySize;

  // In a remote session the server makes its cursor, unless `localOnly`.
  explicit TDataCursor(TDataDirectory& directory, bool localOnly = false);
  // Closes the cursor (discarding a temporary table) and gives its bitmaps back.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // --- Open options: each raises 10031 (VDB_TABLEOPEN) while the cursor is open ------------

  // Stores the name without a ".DAT" extension (any case).
  void SetTableName(std::string_view name);
  void SetExclusive(bool exclusive);
  void SetIsClone(bool clone);
  void SetReadOnly(bool readOnly);
  void SetInMemory(bool inMemory);
  // A source table of an SQL statement: opened with no active index.
  void SetQuerySource(bool querySource);
  // The table's files are deleted when the last user closes it with `discardTemporary`.
  void SetTemporary(bool temporary);
  // An SQL result set: the field origins are kept as given. Works at any time.
  void SetQueryResult(bool queryResult) { queryResult_ = queryResult; }
  // Set by verification and restructuring for their own opens: the open then checks only the
  // version bytes (and, when verifying, leaves the index alone).
  void SetVerifying(bool verifying) { verifying_ = verifying; }
  void SetRestructuring(bool restructuring) { restructuring_ = restructuring; }

  const std::string& GetTableName() const { return tableName_; }
  bool IsOpen() const { return open_; }
  bool Exclusive() const { return exclusive_; }
  bool IsClone() const { return clone_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyFiles() const { return readOnlyFiles_; }
  bool InMemory() const { return inMemory_; }
  bool QuerySource() const { return querySource_; }
  bool QueryResult() const { return queryResult_; }
  bool Temporary() const { return temporary_; }
  TDataDirectory& DataDirectory() const { return directory_; }
  // The shared table; only while open.
  TDataTable& Table() const { return *table_; }

  // --- Opening and closing ------------------------------------------------------------------

  // Opens the table (nothing when open): 11013 when the directory refuses (in use, exclusive
  // conflict), 10498 for an encrypted table whose password the session does not know and no
  // callback supplies, and the header checks' errors. Any failure after the table was opened
  // closes the cursor again, so no table user is leaked. Leaves the cursor on the primary index
  // (no index for a query source) before the first record.
  void Open();
  // Gives the table back (nothing when closed); `discardTemporary` drops a temporary table's
  // files with the last user. Clears the callbacks except the first two further slots.
  void Close(bool discardTemporary);
  // A new open cursor on the same table (sharing an exclusive one) with this cursor's options,
  // active index, range and position. The caller owns it.
  std::unique_ptr<TDataCursor> Clone();
  // Takes in other sessions' changes and reads the current record again.
  void Refresh();
  // Keeps given auto-increment values on append and modify; only for tables that have an
  // auto-increment field.
  void SuppressAutoInc(bool on);
  bool AutoIncSuppressed() const { return autoIncSuppressed_; }

  // --- The data header: from the open table, else read afresh from the .DAT file -------------
  // A closed cursor's read raises the file layer's error for a missing table, and 10498 for an
  // encrypted table whose password the session lacks.

  uint16_t GetLanguageId();
  uint16_t GetSortId();
  uint16_t GetUserMajorVersion();
  uint16_t GetUserMinorVersion();
  uint32_t GetLastAutoIncValue();
  uint16_t GetBlobBlockSize();
  // The block size minus the 18-byte block header.
  uint16_t GetBlobBlockDataSize();
  std::string GetTableDescription();
  bool IsEncrypted();
  // Empty when the table is not encrypted.
  std::string GetTablePassword();
  // The 127 header bytes as the accessors read them.
  const uint8_t* ReadDataHeader();

  // Open cursor only.
  uint32_t GetPhysicalRecordCount() const;
  uint32_t GetBlobBlockCount() const;
  int GetProgressStep() const;

  // --- Callbacks (unset ones are skipped) ---------------------------------------------------

  void SetPasswordCallback(TPasswordCallback callback) { passwordCallback_ = std::move(callback); }
  void SetProgressCallback(TCursorProgressCallback callback) {
    progressCallback_ = std::move(callback);
  }
  void SetLogCallback(TLogCallback callback) { logCallback_ = std::move(callback); }
  void SetNotifyCallback(TCursorNotification slot, TNotifyCallback callback) {
    notifyCallbacks_[slot - 1] = std::move(callback);
  }
  // Cleared by Close.
  void SetExchangeCallback(TExchangeCallback callback) { exchangeCallback_ = std::move(callback); }
  // Cleared by Close.
  void SetRestructureErrorCallback(TRestructureErrorCallback callback) {
    restructureErrorCallback_ = std::move(callback);
  }
  void DoProgress(std::string_view text, int percent);
  void DoLog(std::string_view line);
  void DoNotify(TCursorNotification slot, int value, std::string_view text = {});

  // --- Fields --------------------------------------------------------------------------------

  uint16_t GetFieldCount() const { return fieldCount_; }
  uint16_t GetRecordSize() const { return recordSize_; }
  // The cursor's own descriptor: by field number for a query result, else by 1-based position;
  // 9985 (VDB_OUTOFRANGE) naming the number when there is none.
  const TFieldDescriptor& GetFieldDef(uint16_t number) const;
  // The table's descriptor, by number for a query result, else by position; 9985 when missing.
  const TFieldDescriptor& GetTableFieldDef(uint16_t number) const;
  // The cursor's own descriptor at a 1-based position; 9985 outside 1..field count.
  const TFieldDescriptor& GetCursorFieldDef(uint16_t position) const;
  // The first field with that number, or nullptr.
  const TFieldDescriptor* FindFieldByNumber(uint16_t number) const;
  // The cursor's own descriptor named `name` (any case; 9985 naming it when missing); when its
  // source field number is not 0, `field` becomes the table's descriptor of that number and the
  // answer is true.
  bool FieldDefByName(std::string_view name, TFieldDescriptor& field) const;
  // The table's field number of a name (0 when none); the index slot of a name (-1 when none).
  uint16_t FieldNumberOf(std::string_view name) const;
  int IndexNumberOf(std::string_view name) const { return FindIndexSlot(name); }
  uint16_t GetBlobFieldCount() const;
  // The index descriptor of `slot`; 120 zero bytes for 255 (no index).
  TIndexDescriptor GetIndexDef(uint8_t slot) const;
  std::array<uint16_t, kMaxKeyFields> GetIndexFields(uint8_t slot) const;
  // Takes the table descriptor's number, name, subtype, description, required flag and limits.
  void UpdateFieldDef(uint16_t position, const TFieldDescriptor& field);
  bool HasConstraints() const { return hasConstraints_; }
  bool HasDefaults() const { return hasDefaults_; }
  bool HasCalculatedFields() const { return hasCalculatedFields_; }
  bool HasAutoInc() const { return hasAutoInc_; }
  // TFieldLookup: names match ignoring case.
  bool FindField(std::string_view name, TColumnType& column) const override;
  TExpressionParser& Parser() { return parser_; }

  // --- Language and collation ----------------------------------------------------------------

  uint16_t Language() const { return language_; }
  uint16_t Sort() const { return sort_; }
  const TCollationMap& CollationMap() const { return collationMap_; }
  // The first position 0..255 of `ch` in the collation map (0 when absent).
  uint8_t CharPosition(uint8_t ch) const;
  // The nearest map entry below (above) ch's position that does not compare equal to ch under
  // the table's language, stopping at position 0 (255).
  uint8_t PriorChar(uint8_t ch) const;
  uint8_t NextChar(uint8_t ch) const;
  // `ch` compares equal to the first (last) map entry.
  bool IsLowestChar(uint8_t ch) const;
  bool IsHighestChar(uint8_t ch) const;

  // --- Full-text index parameters (data_cursor_text_params.cpp) --------------------------------
  // Kept in the raw pages of the "Sys Text" slot; the engine's defaults when none are stored.
  // Corrupt parameter pages raise 8965 (VDB_INDEXCORRUPT).

  const TLanguageStringList& GetStopWords();
  const TCharSet& GetSpaceChars();
  const TCharSet& GetIncludeChars();
  // Replaces the stop words (none: clears them) and both sets; Close stores them.
  void SetTextIndexParams(const TLanguageStringList* stopWords, const TCharSet& spaces,
                          const TCharSet& include);
  // Reads the stored parameters once per cursor.
  void LoadTextIndexParams();
  void ReadTextIndexParams();
  // Writes the parameters into the raw page chain; a stop word is cut to what fits in a page.
  void SaveTextIndexParams();

  // --- BLOBs (data_cursor_blobs.cpp) ------------------------------------------------------------
  // A BLOB field is read and written through an open BLOB: OpenBlob loads it into memory and puts
  // its negated handle into the record buffer's field, the record steps below store it when the
  // record is posted. `field` is a 1-based field position in the table's layout with
  // `tableLayout`, else in the cursor's own. These operations return an engine error code (0:
  // done) instead of raising: 10753 for a field that is no BLOB, 10030 for a field that holds no
  // BLOB open in this cursor.

  // Opens the BLOB of the record buffer's field, or takes one more use of it when it is open
  // (with kBlobOpenReadWrite `engineOpened` is taken over); `size` is its size. Begins with the
  // change check of every operation. 9998 for a field
  // holding a handle not open here, 9494 for a 129th open BLOB, and the errors of loading: 8963
  // for a broken chain, 8708 for a chain of another identifier (the record changed), 8711 for a
  // chain shorter than its size. `asCopy` counts only in a remote session: the BLOB opens as a
  // new one with the stored one's bytes, so that it is saved anew with the record it is opened
  // on and the stored one stays untouched.
  uint16_t OpenBlob(uint16_t field, uint8_t* record, TBlobOpenMode mode, bool tableLayout,
                    bool engineOpened, uint32_t& size, bool asCopy = false);
  // One use less; the last frees the buffer and puts the stored chain (block and identifier) back
  // into the field, its null flag set when there is a chain.
  uint16_t FreeBlob(uint16_t field, uint8_t* record, bool tableLayout);
  // Copies `count` bytes from `offset` to `destination`. A read past the end copies the bytes up
  // to it and returns 8711 (VDB_ENDOFBLOB); `read` is the number copied.
  uint16_t GetBlob(uint16_t field, const uint8_t* record, uint32_t offset, uint8_t* destination,
                   uint32_t count, uint32_t& read, bool tableLayout);
  // Copies `count` bytes to `offset`, growing the BLOB as needed (a gap reads as zeros), and sets
  // the field's null flag from the size. 10029 for an end past kMaxBlobSize, nothing changed.
  uint16_t PutBlob(uint16_t field, uint8_t* record, uint32_t offset, const uint8_t* source,
                   uint32_t count, bool tableLayout);
  // Cuts or grows (with zeros) the BLOB to `size`; 10029 above kMaxBlobSize.
  uint16_t TruncateBlob(uint16_t field, uint8_t* record, uint32_t size, bool tableLayout);
  // `size` is 0 on failure.
  uint16_t GetBlobSize(uint16_t field, const uint8_t* record, uint32_t& size, bool tableLayout);
  // Frees open BLOBs from the last opened on: all of them, or only those the engine opened.
  void FreeAllBlobs(bool all);
  bool IsOpenBlob(int32_t handle) const;
  // The blocks `bytes` bytes of BLOB take in the table's BLOB file.
  uint32_t GetBlobBlocksNeeded(uint32_t bytes);
  // Reads the stored BLOB of `field` (table layout) whole into the buffer `sized` gives for its
  // size; a failure raises with the table's name.
  void ReadStoredBlob(const TFieldDescriptor& field, uint8_t* record,
                      const std::function<uint8_t*(uint32_t size)>& sized);
  // The BLOB `field` (table layout) holds in `record` is a stored chain of this session's file,
  // not an open BLOB's handle: ReadStoredChain reads it without opening it.
  bool HoldsStoredChain(const TFieldDescriptor& field, const uint8_t* record) const;
  // Reads such a stored BLOB into the buffer `sized` gives for its size, with up to
  // `firstReadBlocks` blocks in the first read where the file is read; the record stays as it
  // is. A failure raises as ReadStoredBlob's.
  void ReadStoredChain(const TFieldDescriptor& field, const uint8_t* record,
                       uint32_t firstReadBlocks,
                       const std::function<uint8_t*(uint32_t size)>& sized);

  // Record steps of appending, modifying and deleting a record, in this order: StampModifiedBlobs
  // on the record image, SaveRecordBlobs, ReopenBlobs on the image, FreeAllBlobs(true); then,
  // once the record is written (FlushBuffers), FreeReplacedBlobs. A change that fails before does
  // not call it: the stored record still points at the replaced chains. Deleting a record runs
  // EmptyRecordBlobs first. These raise with the table's name.

  // Gives every open, modified BLOB a new identifier, in its buffer and in the image's field that
  // holds its handle.
  void StampModifiedBlobs(uint8_t* record);
  // Writes every open, modified BLOB into new blocks (an empty one into none) and, when changes
  // write through, writes those blocks and the BLOB file's header before the record that points
  // at them is written. The chains they replace go to `replaced`. 8963 when the modified BLOBs
  // belong to different records, nothing saved. True when any BLOB was modified.
  bool SaveRecordBlobs(TReplacedBlobChains& replaced);
  // Puts each open BLOB's stored chain (block and identifier) into the image's field that holds
  // its handle.
  void ReopenBlobs(uint8_t* record);
  // Frees the replaced chains and, when changes write through, writes the BLOB file. A chain found
  // broken is left allocated (and logged): the change it belongs to is already stored.
  void FreeReplacedBlobs(TReplacedBlobChains& replaced);
  // Frees the replaced chains in the buffers only, logging a broken one as FreeReplacedBlobs does.
  void FreeReplacedChains(TReplacedBlobChains& replaced);
  // Writes a change's buffers and frees the chains it replaced, in one commit where the table
  // commits all or nothing.
  void CommitChange(bool indexHeader, bool blobWritten, TReplacedBlobChains& replaced);
  // FreeBlob for each field of the record buffer (cursor layout) that holds a BLOB open here.
  void FreeRecordBlobs(uint8_t* record);
  // Opens each BLOB field of the record image (table layout, engine-opened) and empties it, so
  // that the next save releases its blocks.
  void EmptyRecordBlobs(uint8_t* record);
  // Empties a stored BLOB field without reading its bytes (table layout, engine-opened).
  void EmptyUnreadBlob(const TFieldDescriptor& field, uint8_t* record);
  // A change writes its buffers to the files at its end: outside a transaction, on a writable
  // table that is shared, or exclusive but neither temporary nor in memory.
  bool ChangesWriteThrough() const;

  // --- Full-text index (data_cursor_text_index.cpp) --------------------------------------------
  // "Sys Text" holds one key per distinct word (not a stop word) per text field per record: the
  // string fields and memos among its fields. A memo's words come from the cursor's open,
  // modified BLOB of the field: its bytes now for adding, as stored for removing; a memo with no
  // such BLOB keeps its keys. The record operations take a record image in the table's layout,
  // work in "Sys Text" and give the active index back; they raise with the table's name.

  // The field numbered `number` is one of the "Sys Text" index's fields.
  bool IsTextIndexedField(uint16_t number) const;
  // The distinct words of `text` into `list` (sorted under the table's language, ignoring case),
  // each with the number of its occurrences; with `wildcards` a trailing '*' stays on a word.
  void SplitTextWords(std::string_view text, bool wildcards, TLanguageStringList& list);

  // The words of a new record.
  void AddRecordTextWords(const uint8_t* record);
  // The words of a stored record, its memos read from their chains (repair and restructuring).
  // The image is used to open them and holds its own values again afterwards.
  void AddAllTextWords(uint8_t* record);
  // Replaces the words of the old record by those of the new one; true when a key changed.
  bool UpdateRecordTextWords(const uint8_t* oldRecord, const uint8_t* newRecord);
  // Removes the record's words; 8965 (VDB_INDEXCORRUPT) for a word whose key is missing.
  void RemoveRecordTextWords(const uint8_t* record);
  // True when every word of the stored record has its key with the record's number; memos are
  // read from their chains as for AddAllTextWords.
  bool VerifyRecordTextWords(uint8_t* record);

  // TFullTextSearch, with this table's parameters.
  bool TextSearch(std::string_view search, std::string_view text) override;
  uint32_t TextOccurs(std::string_view search, std::string_view text) override;

  // --- Filters (data_cursor_filters.cpp) -------------------------------------------------------
  // At most 64 filters; the handle of a filter is the filter itself. An expression filter is
  // given as a text (parsed, typed and prepared here) or as a prepared tree, which the filter
  // takes over; a callback filter as a callback. Failures raise 10051 (VDB_INVALIDFILTER) for a
  // bad expression, 9482 for a 65th filter and 10050 (VDB_NOSUCHFILTER) for a handle not in the
  // list; a failed AddFilter changes nothing.

  TFilter* AddFilter(std::string_view text, TExpTokenPtr tree, TFilterCallback callback,
                     const TFilterOptions& options);
  // nullptr: every filter.
  void DropFilter(const TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Replaces the expression of an active filter and evaluates it again; no tree: nothing.
  void UpdateFilter(TFilter* filter, TExpTokenPtr tree);
  std::size_t GetFilterCount() const { return filters_.size(); }
  // Sets the optimisation level of every node of a prepared tree (0 none, 1 partial, 2 full: how
  // much of it indexes answer) and, with `estimateCounts`, its estimated matching index entries
  // and their cost in bytes; with `checkSelectivity` a condition matching more than 90 percent of
  // the table is left to the records. May put the better answered side of an AND first. The
  // active index is the same afterwards. Returns the root's level.
  uint8_t OptimizeFilter(TExpToken& tree, bool checkSelectivity, bool estimateCounts);

  // TEvaluationHost: the values of the record a filter evaluates, read whole for BLOBs.
  void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) override;
  // For a filter's callback: the text BLOB (memo) of field `number` of the image it is asked
  // about, into `text` (its buffer reused; empty for NULL or a field that is no BLOB), read as an
  // expression reads one, the image left as it is. Raises the BLOB's engine error.
  void ReadFilterBlobText(uint16_t number, const uint8_t* record, std::string& text);
  bool TextSearch(const TExpToken& columnValue, std::string_view search,
                  std::string_view text) override;
  uint32_t TextOccurs(const TExpToken& columnValue, std::string_view search,
                      std::string_view text) override;

  // --- A pass over the records in view (data_cursor_record_pass.cpp) --------------------------
  // For a pass that only reads fields of the records in view (the filters' view, or every record
  // in use on an index without a key range): calls `visit` with each one's stored image, in
  // record order, read in long runs or seen through the table's read-only mapping. The image is
  // valid during the call only and is never written (nor its BLOBs opened); the visit must leave
  // this cursor alone. The cursor stays where it is. False, with no call, when the cursor cannot
  // serve such a pass (remote or shared table, calculated fields, a key range on an index): the
  // caller walks the view itself. Read errors and the visit's raise. `record` is the record's
  // number in the data file.
  using TStoredRecordVisitor = std::function<void(uint32_t record, const uint8_t* image)>;
  bool VisitStoredRecordsInView(const TStoredRecordVisitor& visit);
  // The numbers of the records in a filtered view, in record order, from the view's bitmap alone:
  // no record is read. False, with no call, when the view is no filter's or the cursor cannot
  // serve a pass over the view.
  bool VisitRecordNumbersInView(const std::function<void(uint32_t record)>& visit);
  // For reading a few records known by their numbers (a screen of rows): calls `visit` as a
  // pass does with the stored image of each record of `records` that is in use, in the order
  // given, each read alone or taken from the cache; no index is searched and the cursor stays
  // where it is. Numbers past the file's slots are skipped. False, with no call, when the
  // cursor cannot serve a pass (remote or shared table, calculated fields).
  bool VisitStoredRecords(std::span<const uint32_t> records, const TStoredRecordVisitor& visit);
  // The fixed-size fields (flags, numbers, dates) of every record in use are held from the last
  // such pass over every record, and are current: a filter that reads only such fields is
  // answered from them without reading records. Any change this cursor did not make itself ends
  // that until the next pass.
  bool FixedFieldStoreCurrent() const;
  // The store is current and holds field `number` (a text: of the records a filter's scan read).
  bool FixedFieldStoreHolds(uint16_t number) const;

  // --- Change checks and table locks (data_cursor_navigation.cpp) ------------------------------

  // Takes the table's check lock, which keeps other processes' writers out until
  // ReleaseCheckLock, and looks for their changes: when a file header moved, or another cursor of
  // the process changed the table, the view is rebuilt and the cursor goes back to its record.
  // True then. Nothing for an exclusive cursor that is no clone, read-only files, or while this
  // cursor changes the table. Also asked by the table files on cache misses, which then restart.
  bool CheckForChanges() override;
  void ReleaseCheckLock();
  // The change check every operation begins with: CheckForChanges under the session's strict
  // change detection, else SyncWithTable.
  void CheckChanges();
  // Takes the table's in-memory change counters when they differ from those this cursor saw
  // last; true then (another cursor of the process changed the table). Never for read-only
  // files, or an exclusive cursor that has no clones to change the table under it.
  bool CheckCounters();
  // An exclusive cursor that is no clone and has made none: nobody else changes its table.
  bool AloneOnItsTable() const { return exclusive_ && !clone_ && !cloned_; }
  // When CheckCounters reports a change: rebuilds the view and goes back to the record.
  void SyncWithTable();
  // The table read lock (the SQL engine's reads) and the write lock around every change; both
  // reposition when taking them found a change. WriteLockTable gives up the check lock first,
  // since the write ranges cover the cursor's read slot. 10249 when a lock is not had.
  void LockTable();
  void UnlockTable();
  // The read lock for a run of reads (a statement, or a batch of its rows), taken only when the
  // table has no lock of this process yet: the change check runs once here, and the reads under
  // it need none of their own, since no other process can change the table meanwhile. True when
  // it was taken, to be given back with UnlockTable.
  bool LockTableForReads();
  // Readies a run of reads that takes no read lock, when it still sees every change other
  // processes finished before it: on a table that takes no locks, or on a shared table of a
  // session without strict change detection, of which this process holds no lock, whose files'
  // stored change counters show no other process's change. The reads then use the caches as they
  // stand; the first that misses them takes the read lock, kept until UnlockTable, and looks for
  // changes itself. The cursor catches up with the changes of the process's other cursors. True
  // when the run may start, to be ended with UnlockTable; false for a remote cursor, or when the
  // reads need LockTableForReads.
  bool ReadyReadsWithoutLock();
  void WriteLockTable();
  void WriteUnlockTable();

  // --- Navigation (data_cursor_navigation.cpp) -------------------------------------------------
  // The cursor stands on a record, before the first visible record (the first one is loaded),
  // after the last (the last one is loaded), or on none when nothing is visible. In record order
  // (no index, or the internal primary index) the visible records are the set bits of the result
  // bitmap, numbered by physical record; otherwise entries of the active index within its range.
  // Running off either end is answered, not raised: 8705 (VDB_BOF), 8706 (VDB_EOF), 8709
  // (VDB_NOCURRREC), with a given buffer zero-filled (record size bytes).

  // Before the first, or after the last, visible record.
  void First();
  void Last();
  // The next (prior) record into `buffer` (when given): 0, or 8706 (8705) at the end.
  uint16_t GetNextRecord(uint8_t* buffer);
  uint16_t GetPriorRecord(uint8_t* buffer);
  // Up to `count` next records into consecutive record-size slots; at the end `count` becomes the
  // number delivered and the answer is 8706.
  uint16_t ReadRecordBlock(uint32_t& count, uint8_t* buffer);
  // The current record into `buffer`: 0, 8705, 8706 or 8709. With `lock` the record is first
  // locked (pessimistic LockProtocol) and must equal what `buffer` holds, else 8708
  // (VDB_KEYORRECDELETED) is raised and no lock stays.
  uint16_t GetCurrentRecord(uint8_t* buffer, bool lock);
  // On the n-th visible record (1-based); true when the record number reached is n. Below 1:
  // before the first record; beyond the count: after the last.
  bool SetToRecordNumber(uint32_t n);

  // A bookmark is the 4-byte physical record number in record order, else the key of the current
  // index entry (key size bytes, zeros without an entry); it means something only under the
  // index active when it was taken.
  uint16_t GetBookmarkSize() const;
  void GetBookmark(uint8_t* buffer) const;
  // Goes to the bookmarked record, or its nearest visible neighbour when it is gone; a record
  // order bookmark of 0 leaves the cursor where it is. With `keepFlags` a cursor before the first
  // (after the last) record stays there when nothing came before (after) it; the answer is then
  // true, otherwise whether the record reached is the bookmarked one. `skipCheck` leaves out the
  // change check.
  bool SetToBookmark(const uint8_t* bookmark, bool keepFlags, bool skipCheck);
  // -1, 0 or 1: 1 when the second comes before the first.
  int CompareBookmarks(const uint8_t* first, const uint8_t* second) const;
  // On the record `other` (a cursor on the same table) stands on: 0, or 8710 (VDB_RECNOTFOUND).
  uint16_t SetToCursor(TDataCursor& other);
  // Makes the index named `name` active ("" the primary index), dropping the range, and stays on
  // the current record. Nothing when it is active already; 10022 when no index has the name.
  void SetIndex(std::string_view name);
  // How many records from the current one on, in `direction` (1 forward, 2 backward), follow each
  // other in physical order and are visible: 1..maximum.
  uint32_t GetReadAheadCount(uint32_t maximum, uint8_t direction);
  // TTableFileCursor: the run the data file may read at once from physical record `n`.
  uint32_t ReadAheadCount(uint32_t n, bool forward, uint32_t limit) override;
  // TTableFileCursor: while stepping in index order, the visible records of the current leaf from
  // physical record `n` on, within the range.
  void UpcomingRecords(uint32_t n, bool forward, uint32_t limit,
                       std::vector<uint32_t>& records) override;
  // After the view changed: back on the current record, or its nearest visible neighbour.
  void Resynchronize();
  // Recomputes the range positions and, while the result bitmap is in force, rebuilds it.
  void RefreshView();

  // --- Buffers (data_cursor_navigation.cpp) ----------------------------------------------------

  // Writes the table's changed buffers (the named headers even when unchanged) unless the table
  // keeps them: an exclusive temporary or in-memory table without `Force` only marks the headers
  // changed. This cursor then takes the table's change counters as its own.
  void FlushBuffers(TFlushOptions options);
  void FlushOSBuffers();
  // The table holds changes not yet written.
  bool IsBufferDirty() const;
  void DropBuffers(bool trim, bool rereadHeaders);
  // Raise `code` (when not 0) naming the table and directory, and `text` as the field.
  void CheckError(uint16_t code) const;
  void CheckErrorWithParam(uint16_t code, std::string_view text) const;

  // --- Table creation and removal (data_cursor_creation.cpp) ----------------------------------

  // Creates the table named by this closed, exclusive, writable cursor from `definition`: fields
  // (their data sizes, decimals and offsets are filled here), the primary index first and then the
  // secondary ones (key sizes filled here), and the full-text index. `stopWords` (none: the
  // defaults) and non-empty character sets replace the full-text defaults. The cursor is closed
  // again afterwards. Raises, before any file exists: 10253, 11013, 10015 (password), 15878
  // (language), 9492 (fields), 9487 (indexes), 9498 (BLOB block size), the field checks 10038,
  // 10000, 10006, the index checks 10022, 10027, 10023, 12292, 10026, and 13060 when the table
  // exists and `replaceExisting` is off.
  void CreateTable(TTableDefinition definition, bool allowInternalPrimaryIndex,
                   const TLanguageStringList* stopWords, const TCharSet& spaces,
                   const TCharSet& include, bool replaceExisting);
  // Deletes the table of this closed cursor (the file layer's error when it does not exist).
  void DeleteTable();
  // Removes every record of the open, exclusive, writable cursor's table; the full-text
  // parameters stay.
  void EmptyTable();
  // Replaces the cursor's field descriptors by copies of `fields` (result sets, clones):
  // calculated fields get room behind the stored record.
  void SetFieldDefs(const std::vector<TFieldDescriptor>& fields);
  // Prepares the descriptors of an SQL result set loaded into the cursor: calculated fields get
  // room behind the record, and every field its origin.
  void PrepareResultFieldDefs();
  // Sorts the records of an exclusive result table physically; only for a table without
  // secondary indexes and with the internal primary index, otherwise nothing happens.
  void SortTable(const TSortRequest& request);
  // 10253 unless the cursor is exclusive; 11013 when it is read-only; 10031 when it is open.
  void RequireExclusive() const;
  void RequireWritable() const;
  void RequireClosed() const;
  // The checks and completions of table creation, for the definitions of result sets too.
  void BuildFieldDescriptors(std::vector<TFieldDescriptor>& fields, bool allowCalculated,
                             bool assignOffsets) const;
  void BuildIndexDescriptors(const std::vector<TFieldDescriptor>& fields,
                             std::vector<TIndexDescriptor>& indexes, TIndexDescriptor* textIndex,
                             bool allowInternalPrimaryIndex) const;

  // --- Field values (data_cursor_field_values.cpp) --------------------------------------------
  // A value buffer holds a field's data size bytes in the engine's stored form; a BLOB field's
  // value is its 4-byte first block (or the negated handle of an open BLOB).

  void ClearRecordBuffer(uint8_t* buffer) const;
  // A new record image: every field NULL, then the default values. Conversion errors of a
  // default text pass on.
  void InitRecord(uint8_t* buffer);
  uint8_t* GetCurrentRecordBuffer() { return currentRecord_->GetBuffer(); }
  // Reads field `number` (GetFieldDef) of `image`: whether it is NULL, and its value into `value`
  // when given (zeros for NULL).
  void GetFieldValue(uint16_t number, const uint8_t* image, bool& isNull, uint8_t* value) const;
  void GetFieldValueOfTable(uint16_t number, const uint8_t* image, bool& isNull,
                            uint8_t* value) const;
  // Writes field `number` of `image`; no value sets it NULL. A string loses its trailing blanks,
  // takes the field's character case and is cut on a character boundary; an empty one is NULL.
  // A calculated field is written only with `writeCalculated`; writing any other field computes
  // the calculated fields again.
  void SetFieldValue(uint16_t number, uint8_t* image, const uint8_t* value, bool writeCalculated,
                     bool blobEmpty);
  void SetFieldValueOfTable(uint16_t number, uint8_t* image, const uint8_t* value, bool blobEmpty);
  // Evaluates each calculated field's expression over `image` and stores the result (NULL for a
  // NULL result, or when the field's expression is not registered); a result of another type is
  // converted to the field's, and is NULL when it does not convert. Nothing while it runs already
  // or when the cursor has no calculated fields. The evaluator's errors pass on. Inline: every
  // record read and every new record passes here, mostly without calculated fields.
  void ComputeFieldExpressions(uint8_t* image) {
    if (hasCalculatedFields_ && !computingFields_) ComputeCalculatedFields(image);
  }
  // The required, minimum and maximum tests: 9732, 9730, 9731 naming the field.
  void ValidateRecord(const uint8_t* image) const;

  // --- Record editing (data_cursor_editing.cpp) -----------------------------------------------
  // Every change runs under the table's write lock; validation and every key test come before
  // the first change, so their errors leave the table as it was. A change that fails after that
  // (outside a transaction, on a table that writes through) drops the table's buffers, so that
  // the files stay as before it. Errors: 11013 read-only, 9732/9730/9731, 9729 (VDB_KEYVIOL)
  // naming the index, 8708 (changed since read), 10258 (record locked), 10249 (write lock).

  // Stores `image` as a new record (its record ID is written into `image` unless auto-increment
  // is suppressed); with `reposition` the cursor stands on it when it is visible.
  void AppendRecord(uint8_t* image, bool reposition);
  // Stores each image as AppendRecord(image, false) would, in turn. On an exclusive table whose
  // changes stay in its buffers (temporary or in memory) and that has no BLOB fields, under one
  // write lock and one commit; a failure leaves the records before it stored, as single appends
  // would.
  void AppendRecords(std::span<uint8_t* const> images);
  // Replaces the current record by `image` (whose record ID becomes the record's own).
  void ModifyRecord(uint8_t* image, bool unlock, bool reposition);
  // Ends an edit without change.
  void CancelRecord();
  // Deletes the current record; `image` is that record as the caller last read it. With
  // `reposition` the cursor moves to the nearest visible record.
  void DeleteRecord(const uint8_t* image, bool reposition);
  // A new record image with the current record's values (BLOBs copied into new ones); the
  // record ID stays 0 unless auto-increment is suppressed. 0, or 8709 without a current record.
  uint16_t CloneCurrentRecord(uint8_t* buffer);
  // Record locks (0: the current record); nothing for an exclusive cursor or read-only files.
  // LockRecord raises 10258 when a cursor of the process holds the record or it is not had;
  // UnlockRecord 10242 when it was not locked.
  void LockRecord(uint32_t n);
  void UnlockRecord(uint32_t n);
  // The 5-byte "Sys Deleted" key of a record status and ID.
  static void BuildRecordIDKey(uint8_t status, uint32_t recordId, uint8_t* key);

  // --- Verification and repair (data_cursor_verification.cpp) ---------------------------------

  // Checks the table on its own open of this closed, exclusive cursor (writable unless
  // `VerifyOnly`): one line per finding through the log callback, progress through the progress
  // callback. Repair first copies the three files to their backups, then mends what it finds,
  // rebuilding the indexes when they disagree with the records (always with
  // `ForceIndexRebuild`). True when nothing was wrong. Raises 10031, 10253, 11013, the open's
  // errors, and 8961 when the data header holds a finding repair cannot mend (nothing is changed
  // then).
  bool VerifyOrRepairTable(TVerifyOptions options);

  // --- Restructuring (data_cursor_restructure.cpp) --------------------------------------------

  // Gives the table of this closed, exclusive, writable cursor the structure of `definition`. A
  // new field takes the values of the old field with its number (none: its default); an old
  // field whose number no new field has is dropped. `lastAutoIncValue` -1, no `stopWords` and
  // empty character sets keep the table's own. When stored data must change, the records are
  // copied into a new table built beside the old one, which then takes the old one's name (the
  // old files become ".DBK", ".IBK", ".BBK" unless `noBackup` or in memory); when only indexes
  // change they are rebuilt in place (the index file kept as ".IBK" unless `noBackup`);
  // otherwise only the descriptors and table settings are rewritten. A record that cannot be
  // carried over goes to the restructure error callback; without one the work stops at it and
  // the old table stays untouched (a dropped field goes on). Raises the checks of CreateTable
  // before anything changes, 10031, 10253, 11013, and 9985 for an index key field that is not
  // among the new fields.
  void RestructureTable(TTableDefinition definition, bool allowInternalPrimaryIndex,
                        int64_t lastAutoIncValue, const TLanguageStringList* stopWords,
                        const TCharSet& spaces, const TCharSet& include, bool noBackup);
  // Moves the files of this closed cursor's table to `newName` (a path, or a name in the same
  // directory).
  void RenameTable(std::string_view newName);
  // Whether stored values would change from `current` to `wanted`: number, type, subtype, data
  // size, decimals, required flag, character case, calculated flag, or the maximum, default or
  // minimum text (ignoring case).
  static bool FieldDefChanged(const TFieldDescriptor& current, const TFieldDescriptor& wanted);
  // Whether the keys of index `slot` would change under `wanted`, whose key fields are looked up
  // in `fields` (9985 naming a number that is missing there).
  bool IndexDefChanged(uint8_t slot, const TIndexDescriptor& wanted,
                       const std::vector<TFieldDescriptor>& fields) const;
  // Numbers the fields 1..n by position, and every index's key fields (the full-text index's
  // too) the same way.
  static void RenumberFields(TTableDefinition& definition);

  // --- Keys and indexes (data_cursor_keys.cpp) ------------------------------------------------

  uint8_t GetActiveIndex() const { return ActiveIndex; }
  uint16_t KeySize() const { return keySize_; }
  uint8_t KeyFieldCount() const { return static_cast<uint8_t>(keyFields_.size()); }
  bool UniqueIndex() const { return unique_; }
  bool CaseInsensitiveIndex() const { return caseInsensitive_; }
  // No index pages are used: no active index, or the internal primary index.
  bool InRecordOrder() const;

  // Switches the active index (0..32, 255 for none) when it differs, clears the range and
  // recomputes the range positions. 10022 for a slot the table does not have.
  void SetActiveIndex(uint8_t slot);
  // The plain switch used by key upkeep: slot and key layout only.
  void SelectIndex(uint8_t slot);
  // The index file's descriptor edits; the key layout follows when they change the active slot.
  void SetIndexDef(uint8_t slot, const TIndexDescriptor& definition);
  void SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& definition);

  // The key of the active index for a record image, into `key` (KeySize bytes).
  void BuildKey(const uint8_t* record, uint8_t* key);
  // -1, 0 or 1 for key a against key b over `length` bytes under the active index's rules.
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length) const override;

  // The operations below that search or change the active index raise 10022
  // (VDB_INVALIDINDEXNAME) when there is none (physical record order).

  // Upkeep of the active index. RemoveKey and DeleteKey raise 8965 (VDB_INDEXCORRUPT) when the
  // key is not in the index, changing nothing.
  void InsertKey(const uint8_t* key, uint32_t recordNumber);
  void DeleteKey(const uint8_t* key);
  void RemoveKey(const uint8_t* key);
  void ModifyKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t recordNumber);
  bool FindExactKey(const uint8_t* key);
  bool FindExactKeyRecord(const uint8_t* key, uint32_t recordNumber);
  // The unique check: false without a search for an index that is not unique (slots 31 and 32
  // always search). Runs as an operation of its own, with the change check; record editing uses
  // the check inside its change.
  bool KeyExists(const uint8_t* key);
  // 9729 (VDB_KEYVIOL) naming the active index, the table and the directory.
  [[noreturn]] void RaiseKeyViolation() const;

  // Limits the cursor to the keys between the bounds. A bound is a key (`keysGiven`) or a record
  // image, or none (nullptr: lowest); a field count between 1 and the key field count (or any
  // count on a non-unique index, 0 meaning all fields) pads the rest of the bound with the
  // lowest (start) or highest (end) values.
  void SetRange(bool keysGiven, const uint8_t* startSource, const uint8_t* endSource,
                uint8_t startFieldCount, uint8_t endFieldCount);
  void ResetRange();
  bool RangeActive() const { return rangeActive_; }
  // Ordinals of the first and the last entry inside the range (0 and 0: empty).
  uint32_t RangeStartPosition() const { return rangeStart_; }
  uint32_t RangeEndPosition() const { return rangeEnd_; }
  // Records in view: the visible count while the result bitmap is in force (record order), else
  // the range's.
  uint32_t GetRecordCount() const;
  uint32_t GetTableRecordCount() const;

  // Adds a secondary (or temporary) index and fills it from the table's records. A permanent
  // index needs an exclusive cursor that is not read-only (10253). 10026 for a key of 0 or over
  // 522 bytes; 9729 for a unique index over records that share a key; the index file's
  // definition errors. Nothing changes on an error. Returns the new slot.
  uint8_t AddIndex(TIndexDescriptor definition);
  // Deletes the index named `name` (trimmed, any case; "" is the primary index) with its pages,
  // 10022 when there is none, 10253 as AddIndex; the cursor moves to the primary index.
  void DeleteIndex(std::string_view name);
  // The slot of the index named `name` among 0..the secondary count, or -1.
  int FindIndexSlot(std::string_view name) const;
  bool IndexExists(std::string_view name) const { return FindIndexSlot(name) >= 0; }
  uint8_t GetIndexCount() const;
  // The index file header's secondary index count and internal-primary flag, as restructuring
  // sets them. A count above 30 raises 9487 (VDB_INDEXLIMIT), changing nothing: the file would
  // no longer open.
  void SetIndexCount(uint8_t count);
  void SetInternalPrimaryIndex(bool internal);
  bool GetIndexHeaderFlag() const;
  // Rebuilds the record count and the "Sys Deleted" index from every physical record.
  void RebuildDeletedIndex();

  // --- Positioning by key ---------------------------------------------------------------------

  // Positions on the entry equal to `key` (true). On a miss with `nearest` the cursor stands on
  // the next greater entry (after the last record when there is none) and the answer is false;
  // without `nearest` a miss leaves the cursor where it was. A key outside an active range
  // positions on the range's first or last record. No records in view: before the first record.
  bool Seek(const uint8_t* key, bool nearest);
  // After a positioning: the key of the entry `ahead` places after the current one, when it
  // lies on the current leaf (the cursor's copy of it); nullptr otherwise, or with no current
  // entry. Reads nothing, so a point can test its neighbours without another descent.
  const uint8_t* LeafKeyAhead(uint16_t ahead) const;
  // Finds by a key (`keyGiven`) or by the key of a record image. `fieldCount` fields of the key
  // (0: all) and, with `partialLength`, that many leading bytes of the next field are compared;
  // anything shorter than a whole unique key searches nearest and answers whether the entry
  // reached matches. Reads the record reached into the cursor and into `recordOut` when given.
  bool FindKey(bool keyGiven, const uint8_t* source, uint8_t* recordOut, uint16_t partialLength,
               bool nearest, uint8_t fieldCount);
  // Positions on the n-th record in view (in record order the n-th visible record); 0 gives
  // before the first record, beyond the count after the last.
  void GoToRecordNumber(uint32_t n);
  // 1-based number of the current record among the records in view; 0 when there is none.
  // With filters in index order the hidden entries before it are not counted.
  uint32_t GetRecordNumber();
  // The physical record number of the current record; 0 when no record is in view.
  uint32_t GetPosition() const;
  // Reads the current record into the cursor's record buffer (cleared when there is none),
  // reading ahead forward or backward.
  void LoadCurrentRecord(bool forward = true);

  // --- Position state read by navigation and editing ------------------------------------------

  bool BeforeFirst() const { return beforeFirst_; }
  bool AfterLast() const { return afterLast_; }
  TRecord& CurrentRecord() { return *currentRecord_; }
  uint32_t LastLockedRecord() const { return lastLockedRecord_; }

  // --- A cursor of a remote session (data_cursor_remote.cpp) ----------------------------------
  // Each public operation sends one request to the database server instead of its local steps
  // and takes the cursor's position (the cursor state) from the reply; the server's callbacks
  // during a request reach this cursor's callbacks.

  bool IsRemote() const { return remote_; }
  // The server's handle of this cursor.
  uint32_t RemoteHandle() const { return remoteHandle_; }
  // How many answers one record-block request may bring; at least 1.
  uint32_t ReadAheadCount() const { return readAheadCount_; }
  void SetReadAheadCount(uint32_t count) { readAheadCount_ = count == 0 ? 1 : count; }

 private:
  // Remote steps (data_cursor_remote.cpp).
  class TRemoteCallbacks;
  // An operation without a remote form reached the local files a remote cursor does not have:
  // 11286 (VDB_REMOTEVERSION) naming the server.
  [[noreturn]] void RefuseLocalStep() const;
  TRemoteClient& Client() const;
  // Starts a request of this cursor; the position block is the cursor's handle, its bookmark and
  // its two navigation flags.
  TRemoteRequest& BeginCursorRequest(uint16_t code);
  void PutPositionBlock(TRemoteRequest& request) const;
  // Sends the request with this cursor serving the server's callbacks, raises an error reply and
  // remembers the request's code for the record blocks.
  void TransactCursor();
  // Reads the cursor state: record number, physical record, record count, the data file's
  // counters, the index file's record count, bookmark and navigation flags.
  void ReadCursorState(TReplyParams& source, bool fromBlock);
  // Sends a request that carries the position block and reads the cursor state.
  void PositionRequest(uint16_t code);
  void CreateRemoteCursor();
  void FreeRemoteCursor();
  void OpenRemote();
  void ReadOpenReply();
  // Takes the active index a reply names; 15002 for a slot the table does not have.
  void SetIndexFromReply(uint8_t slot);
  void CloseRemote();
  void RefreshRemote();
  void SuppressAutoIncRemote(bool on);
  void FirstRemote() { HandleRequest(REQUEST_SETTOBEGIN); }
  void LastRemote() { HandleRequest(REQUEST_SETTOEND); }
  // Sends a request that carries only the cursor's handle and reads the cursor state.
  void HandleRequest(uint16_t code);
  bool SetToRecordNumberRemote(uint32_t n);
  uint16_t GetCurrentRecordRemote(uint8_t* buffer, bool lock);
  uint16_t ReadFromRecordBlock(uint16_t code, uint8_t* buffer);
  bool NeedRecordBlock(uint16_t code) const;
  uint16_t ReadRecordBlockRemote(uint32_t& count, uint8_t* buffer);
  bool SetToBookmarkRemote(const uint8_t* bookmark, bool keepFlags, bool skipCheck);
  uint16_t SetToCursorRemote(TDataCursor& other);
  void SetIndexRemote(std::string_view name);
  void FlushBuffersRemote(TFlushOptions options);
  void FlushOSBuffersRemote();
  // The record image (and, from servers 3.11 on, its open BLOBs) of an append or modify.
  void AppendRecordRemote(uint8_t* image, bool reposition);
  void ModifyRecordRemote(uint8_t* image, bool unlock, bool reposition);
  void DeleteRecordRemote(const uint8_t* image, bool reposition);
  void CancelRecordRemote();
  uint16_t CloneCurrentRecordRemote(uint8_t* buffer);
  // Drops this side's mark of a record lock; the server holds the lock itself.
  void ForgetRecordLock(uint32_t n);
  void UnlockRecordRemote(uint32_t n);
  // The tree is already prepared; the server optimises.
  TFilter* AddFilterRemote(TExpTokenPtr tree, TFilterCallback callback,
                           const TFilterOptions& options);
  void DropFilterRemote(const TFilter* filter);
  // Sends the position block and the filter's handle (0 for all), reads the cursor state.
  void FilterRequest(uint16_t code, const TFilter* filter);
  // The bookmark of the last cursor state, cut or zero-filled to the bookmark size.
  void CopyRemoteBookmark(uint8_t* buffer) const;
  bool FindKeyRemote(bool keyGiven, const uint8_t* source, uint8_t* recordOut,
                     uint16_t partialLength, bool nearest, uint8_t fieldCount);
  void SetRangeRemote(bool keysGiven, const uint8_t* startSource, const uint8_t* endSource,
                      uint8_t startFieldCount, uint8_t endFieldCount);
  void ResetRangeRemote();
  // A key of the active index (`keyGiven`) or a record image; an empty parameter for none.
  void PutKeySource(TRemoteRequest& request, bool keyGiven, const uint8_t* source) const;
  // The whole definition of a table: header settings, descriptors, indexes, the full-text index
  // (empty when none) and whether the primary index may be the internal one.
  static void PutTableDefinition(TRemoteRequest& request, const TTableDefinition& definition,
                                 bool allowInternalPrimaryIndex);
  // Stop words (none: a count of 0xFFFFFFFF, keeping the table's), spaces and include sets.
  static void PutTextIndexParams(TRemoteRequest& request, const TLanguageStringList* stopWords,
                                 const TCharSet& spaces, const TCharSet& include);
  void CreateTableRemote(const TTableDefinition& definition, bool allowInternalPrimaryIndex,
                         const TLanguageStringList* stopWords, const TCharSet& spaces,
                         const TCharSet& include, bool replaceExisting);
  void RestructureTableRemote(const TTableDefinition& definition, bool allowInternalPrimaryIndex,
                              int64_t lastAutoIncValue, const TLanguageStringList* stopWords,
                              const TCharSet& spaces, const TCharSet& include, bool noBackup);
  void DeleteTableRemote();
  void EmptyTableRemote();
  void RenameTableRemote(std::string_view newName);
  bool VerifyOrRepairTableRemote(TVerifyOptions options);
  std::unique_ptr<TDataCursor> CloneRemote();
  void TakeClonedState(TDataCursor& clone) const;

  // BLOBs of a remote session. The server holds each BLOB the cursor has open, under its own
  // handle. Servers before 3.11 also keep the bytes, so that every read, write, truncation and
  // size is a request; from 3.11 the bytes come with the open and the modified BLOBs go with the
  // record that is posted.
  bool ServerKeepsBlobBytes() const;
  // Opens the BLOB of `buffer`'s field on the server; returns its size.
  uint32_t OpenBlobOnServer(TBlobBuffer& buffer, const uint8_t* record, bool asCopy);
  // Frees the BLOB on the server; returns the chain the record now has for it.
  TStoredBlobChain FreeBlobOnServer(const TBlobBuffer& buffer);
  void FreeAllBlobsOnServer(bool all);
  uint16_t GetBlobRemote(const TBlobBuffer& buffer, uint32_t offset, uint8_t* destination,
                         uint32_t count, uint32_t& read);
  uint16_t PutBlobRemote(const TBlobBuffer& buffer, uint8_t* record, uint32_t offset,
                         const uint8_t* source, uint32_t count);
  uint16_t TruncateBlobRemote(const TBlobBuffer& buffer, uint8_t* record, uint32_t size);
  uint16_t GetBlobSizeRemote(const TBlobBuffer& buffer, uint32_t& size);
  TRemoteRequest& BeginBlobRequest(uint16_t code, const TBlobBuffer& buffer);
  // A copy of `image` in which each field holding a BLOB open here holds the server's handle.
  std::string ImageForServer(const uint8_t* image) const;
  // The modified open BLOBs that go with a posted record (servers from 3.11): their count, then
  // each one's handle and bytes. 8963 when they belong to different records.
  void PutModifiedBlobs(TRemoteRequest& request) const;
  // After a post the server has stored the modified BLOBs and freed the engine's own.
  void BlobsPosted();
  // From 3.11 every non-NULL BLOB field of a copied record opens as a copy of its BLOB.
  void OpenCopiedBlobs(uint8_t* record);
  // Places a new filter: in front of the filters that stand after the others, unless it is one.
  TFilter* InsertFilter(std::unique_ptr<TFilter> filter);

  // Lifecycle steps.
  // A clone's open options: this cursor's, the clone mark set when this one is exclusive.
  void CopyOpenOptionsTo(TDataCursor& clone) const;
  void OpenTableInDirectory();
  void OpenSteps();
  void CheckHeadersAtOpen();
  void RequirePassword(std::string_view password);
  void LoadFieldDefs();
  // Raises the has-constraints, has-defaults, has-calculated-fields and has-auto-increment flags
  // that `field` calls for.
  void NoteFieldFlags(const TFieldDescriptor& field);
  void FreeFieldDefs();
  void RememberCounters();
  void ResetState();
  void RefuseWhileOpen() const;
  [[noreturn]] void FailWithNames(uint16_t code) const;
  const uint8_t* HeaderImage();
  TDataFile& Data() const;
  TIndexFile& Index() const;

  // BLOB steps.
  TBlobFile& BlobFileOf() const;
  // The descriptor of BLOB field `field` in the chosen layout; nullptr when it is no BLOB.
  const TFieldDescriptor* BlobFieldDef(uint16_t field, bool tableLayout) const;
  TBlobBuffer* FindOpenBlob(int32_t handle) const;
  // The open BLOB the field holds, or nullptr with the code telling why.
  TBlobBuffer* BlobOfField(uint16_t field, const uint8_t* record, bool tableLayout,
                           uint16_t& code) const;
  // OpenBlob without the change check, for steps inside an operation or a change.
  uint16_t OpenBlobInOperation(uint16_t field, uint8_t* record, TBlobOpenMode mode,
                               bool tableLayout, bool engineOpened, uint32_t& size,
                               bool asCopy = false);
  void OpenNewBlob(const TFieldDescriptor& field, uint8_t* record, TBlobOpenMode mode,
                   bool tableLayout, bool engineOpened, bool asCopy, uint32_t& size);
  // The blocks the first read of the stored BLOB starting at `firstBlock` takes along, for a
  // record image in the table's or the cursor's layout.
  uint32_t FirstBlobReadBlocks(const TBlobFile& file, uint32_t firstBlock, const uint8_t* record,
                               bool tableLayout) const;
  void RemoveOpenBlob(const TBlobBuffer* buffer);
  // FreeAllBlobs without telling a server.
  void DropOpenBlobs(bool all);
  void RequireOneRecord() const;

  // Full-text steps.
  void AddWords(uint16_t field, std::string_view text, uint32_t recordNumber, uint32_t recordId);
  void RemoveWords(uint16_t field, std::string_view text, uint32_t recordId);
  bool ReplaceWords(uint16_t field, std::string_view newText, uint32_t recordNumber,
                    uint32_t newRecordId, uint32_t oldRecordId, std::string_view oldText);
  bool CheckWords(uint16_t field, std::string_view text, uint32_t recordNumber, uint32_t recordId);
  bool IsStopWord(std::string_view word) const;
  // The "Sys Text" key of `word`, upper-cased under the table's language.
  void BuildWordKey(uint16_t field, std::string_view word, uint32_t recordId, uint8_t* key) const;
  // The open, modified BLOB of the field numbered `number`, or nullptr.
  const TBlobBuffer* ModifiedBlobOfField(uint16_t number) const;
  // The occurrences in fieldWords_ of one word of searchWords_; `matched` tells whether it was
  // found (a stop word always is).
  uint32_t SearchWordOccurrences(std::string_view word, bool& matched) const;
  void SplitSearch(std::string_view search, std::string_view text);

  // Runs `step` holding the table's write lock (unless the table takes no locks), writing the
  // buffers before the lock is given back.
  void WithWriteLock(const std::function<void()>& step);
  void WriteTextIndexParams();

  // Verification steps.
  struct TVerifyRun;
  class TPassProgress;
  void VerifyTableFiles(TVerifyRun& run);
  void VerifyTableHeaders(TVerifyRun& run);
  void TakeRepairedHeaders();
  void VerifyTextIndexParams(TVerifyRun& run);
  void VerifyRecordsAndIndexes(TVerifyRun& run);
  void VerifyRecords(TVerifyRun& run);
  void VerifyRecord(TVerifyRun& run, TRecord& record);
  void ReportInvalidRecordId(TVerifyRun& run, TRecord& record);
  void VerifyLiveRecord(TVerifyRun& run, TRecord& record);
  void VerifyDeletedRecord(TVerifyRun& run, TRecord& record);
  bool RecordKeysPresent(const uint8_t* image, uint32_t n);
  bool AnyRecordKeyPresent(const uint8_t* image, uint32_t n);
  bool RecordIdKeyPresent(const uint8_t* image, uint32_t n);
  bool RecordIdKeyTaken(const uint8_t* image);
  bool IndexEntryCountsMatch(uint32_t live, uint32_t physical);
  bool TreeEntryCountIs(uint8_t slot, uint32_t count);
  void VerifyLiveBlobFields(TVerifyRun& run, TRecord& record);
  void ReportInvalidBlobOffset(TVerifyRun& run, TRecord& record, const TFieldDescriptor& field);
  void RebuildAllIndexes(TVerifyRun& run);
  bool RebuildIndexesOnce(TVerifyRun& run);
  void DoubtUniqueIndexesDisowningTheirKeys();
  bool RebuildLiveRecordKeys(TVerifyRun& run, TRecord& record);
  uint8_t UniqueIndexHoldingKey(const uint8_t* image);
  void InsertRecordIdKey(const uint8_t* image, uint32_t n);
  void DropDuplicateRecord(TRecord& record);
  void VerifyAutoIncValue(TVerifyRun& run);

  // Restructuring steps.
  struct TRestructureRun;
  // The definition checks of CreateTable, which complete the descriptors.
  void CheckTableDefinition(TTableDefinition& definition, bool allowInternalPrimaryIndex) const;
  void PrepareRestructure(TRestructureRun& run, const TLanguageStringList* stopWords,
                          const TCharSet& spaces, const TCharSet& include);
  bool DataChanged(const TRestructureRun& run);
  bool IndexesChanged(const TRestructureRun& run);
  bool TextIndexParamsChanged(const TRestructureRun& run);
  // Whether the work goes on after a record's error. Without a callback only a dropped field
  // goes on; the others raise `cause` (or the error the code stands for).
  bool ReportRestructureError(TRestructureRun& run, int code, std::string_view name,
                              const std::exception_ptr& cause = nullptr);
  void CopyToNewTable(TRestructureRun& run);
  bool CopyRecords(TRestructureRun& run, TDataCursor& target);
  bool CopyRecord(TRestructureRun& run, TDataCursor& target, uint8_t* image, uint8_t* copy);
  bool CopyFieldValue(TRestructureRun& run, TDataCursor& target, const TFieldDescriptor& from,
                      const TFieldDescriptor& to, uint8_t* image, uint8_t* copy);
  void ReplaceByNewTable(TRestructureRun& run, TDataCursor& target);
  void SwapInNewTable(TRestructureRun& run, TDataCursor& target);
  void RebuildChangedIndexes(TRestructureRun& run);
  bool DropKeyViolations(TRestructureRun& run, const std::vector<uint8_t>& marked);
  void SetChangedIndexDefs(const TRestructureRun& run, const std::vector<uint8_t>& marked);
  void FillChangedIndexes(TRestructureRun& run, const std::vector<uint8_t>& marked);
  void StoreDescriptiveDefs(const TRestructureRun& run);
  void ReportRestructureProgress(TRestructureRun& run, uint32_t n, uint32_t total);

  // Key steps.
  void LoadKeyLayout(uint8_t slot);
  void LoadKeyLayout(uint8_t slot, const TIndexDescriptor& descriptor);
  void ClearKeyLayout();
  void ComputeRangePositions();
  uint16_t KeyPrefixLength(uint8_t fieldCount) const;
  void MakeRangeBound(bool keysGiven, const uint8_t* source, uint8_t fieldCount, bool isStart,
                      uint8_t* bound);
  void RequireExclusiveAccess() const;
  // 10022 (VDB_INVALIDINDEXNAME) without an active index.
  void RequireIndex() const;
  void FillIndex(uint8_t slot);
  // 9729 when two live records have the same key under `definition`; nothing is changed.
  void RequireUniqueKeys(const TIndexDescriptor& definition);
  // Frees the tree below `page` (at `depth`, the root being 1), children first; 8965 for a tree
  // deeper than 64 levels, which only a loop of links makes.
  void FreeIndexPages(uint32_t page, uint8_t depth = 1);
  // Record `n` from the data file's cache, read (ahead by default) when not cached.
  TRecord* BorrowRecord(uint32_t n, bool readAhead = true);
  void PositionOnOrdinal(uint32_t ordinal);
  void TakeLeafPosition(const TPage& leaf, uint16_t position, uint32_t ordinal);
  // TakeLeafPosition for a leaf reached from the root, whose ordinals are counted anew.
  void TakeDescendedLeaf(const TPage& leaf, uint16_t position, uint32_t ordinal);
  bool SeekInTree(const uint8_t* key, bool nearest);
  // SeekInTree without the descent, on a unique index when the leaf the cursor stands on is still
  // the cache's current copy and holds keys on both sides of `key`. False, the cursor untouched,
  // when that leaf cannot tell; else `found` and the position are those of SeekInTree.
  bool SeekInCurrentLeaf(const uint8_t* key, bool nearest, bool& found);
  // The bodies of KeyExists, Seek and GoToRecordNumber, for steps already inside an operation.
  bool UniqueKeyFound(const uint8_t* key);
  // With `staysBeforeFirst` (a cursor before the view's first record that is to stay there) an
  // entry the filters hide is not passed when it is the view's first: the caller's step back
  // would only walk the hidden entries again.
  bool PositionOnKey(const uint8_t* key, bool nearest, bool staysBeforeFirst = false);
  void PositionOnRecordNumber(uint32_t n);
  bool FindKeyInIndex(bool keyGiven, const uint8_t* source, uint8_t* recordOut,
                      uint16_t partialLength, bool nearest, uint8_t fieldCount);
  void StartPath();
  uint32_t StepDown(const TPage& page, uint16_t position);
  // The range bounds compared with `key`, an open side never excluding it.
  bool BeforeRangeStart(const uint8_t* key) const;
  bool AfterRangeEnd(const uint8_t* key) const;
  // Drops the range and makes `slot` active: the view is rebuilt and the cursor stays on its
  // record.
  void SwitchIndex(uint8_t slot);

  // Navigation steps.
  // Runs a public operation between the change check and the release of the check lock; the
  // lock is also released when `body` raises.
  template <class Body>
  decltype(auto) InOperation(Body&& body);
  void SetNoCurrentRecord();
  // LoadCurrentRecord after a step to the next or prior record.
  void LoadSteppedRecord(bool forward);
  enum class TRunLoad { Loaded, NotFromRun, Repositioned };
  // Loads record `n`, reached by a step forward in record order, from the records read ahead
  // outside the record cache, reading the next run of them when `n` is not among them. NotFromRun
  // when the cache holds `n` (its image is the one to show); Repositioned when the read found
  // another session's change and moved the cursor.
  TRunLoad LoadFromRecordRun(uint32_t n);
  // Loads record `n`, reached by a step in key order, straight from the table's read-only
  // mapping, so that a walk along an index neither copies every record into the record cache
  // nor replaces the records cached there. NotFromRun when the record must come through the
  // cache (TDataFile::MappedSlotImage); Repositioned as above.
  TRunLoad LoadFromMapping(uint32_t n);
  // The slots the run read at `n` takes: growing while steps go on from one run into the next,
  // ending at the last visible record within the longest run and at the file's last whole slot.
  uint32_t RecordRunLength(uint32_t n);
  // First without the change check: before the first visible record, which is loaded.
  void MoveBeforeFirst();
  void GoToFirstRecord();
  void GoToLastRecord();
  // With filters keeping few records in index order: stands on the first (last) visible entry,
  // or with `from` on the first visible entry after (before) that key, found by the keys of the
  // visible records instead of a walk along the leaves; with `from` and none on that side, at
  // the view's edge after the last (before the first) record. False when it could not be found
  // so (too many records, a read that met a change, a missing entry): the walk finds it.
  bool PositionOnVisibleByKey(const uint8_t* from, bool forward);
  void MoveBy(int32_t n);
  bool MoveInIndex(int32_t n);
  void MoveInBitmap(int32_t n);
  // In record order: the first visible record at or after `n`, else the last before it.
  void SnapToVisibleRecord(uint32_t n);
  // Puts the navigation flags back after a reposition: a cursor that stood before the first
  // (after the last) record stays there when nothing comes before (after) it.
  void KeepNavigationFlags(bool wasBeforeFirst, bool wasAfterLast);
  void GoToBookmark(const uint8_t* bookmark, bool keepFlags);
  // Rebuilds the view and goes back to the record after a change by another session.
  void RepositionAfterChange();
  uint16_t ReadOrClear(uint16_t code, uint8_t* buffer);
  uint32_t CountBitmapRun(uint32_t maximum, bool forward);
  // Whether an index entry's record is visible: always, unless filters put the result bitmap in
  // force in index order.
  bool EntryVisible(uint32_t record);
  // The entries between the range positions (all of the index without a range).
  uint32_t RangeEntryCount() const;
  // GetRecordNumber within an operation.
  uint32_t CurrentRecordNumber();
  // With filters in index order: the visible entries from the view's first entry to the current
  // one, counted along the leaves towards the entry numbered last time when it is still valid;
  // false when a page read met another session's change.
  bool CountVisibleToCurrent(uint32_t& number);
  // With filters in index order: the visible number of the current entry when it is visible and
  // the entry numbered last, else 0.
  uint32_t CurrentEntryNumber();
  // Remembers `number` as the visible number of the current entry.
  void NumberCurrentEntry(uint32_t number);

  // The result, range and active-records bitmaps, indexed by physical record number. The result
  // bitmap is built first when a view left pending at open is asked for.
  TRecordsBitmap& ResultBitmap() {
    ReadyPendingView();
    return *bitmaps_[0];
  }
  TRecordsBitmap& RangeBitmap() { return *bitmaps_[1]; }
  TRecordsBitmap& ActiveRecordsBitmap() { return *bitmaps_[2]; }
  void RebuildFilters();
  // A cursor opened in record order without filters leaves its view to be built when it is first
  // looked at: finding the live records walks every deleted one ("Sys Deleted"), which a cursor
  // opened only to add records (each INSERT statement's) would do for nothing.
  void OpenWithPendingView();
  void ReadyPendingView();
  // Filter steps.
  TExpTokenPtr ParseFilter(std::string_view text);
  void CheckFilterType(TExpToken& tree);
  TExpTokenPtr PrepareFilter(std::string_view text, const TFilterOptions& options);
  std::vector<std::unique_ptr<TFilter>>::iterator FindFilter(const TFilter* filter);
  TFilter& RequireFilter(TFilter* filter);
  [[noreturn]] void FailOnFilter(uint16_t code, std::string_view message = {}) const;
  bool HasActiveFilter() const;
  // Gives `clone` a copy of every filter (trees copied, flags kept), the copies of active ones
  // active.
  void CopyFiltersTo(TDataCursor& clone) const;
  // The result bitmap is in force: some filter is active or the cursor is in record order.
  void UpdateFilterState();
  // The bitmap of one active filter built afresh (all of them when the view has none yet).
  void EvaluateFilter(TFilter& filter);
  // The active-records bitmap and the bitmaps of the active filters (only `only` when given);
  // false when a read met another session's change and the build must start again.
  bool BuildFilterBitmaps(TFilter* only);
  void CombineFilters();
  // Clears every candidate that `node` (none: the filter's callback) refuses; false on a restart.
  bool ScanRecords(TFilter& filter, const TExpToken* node, TRecordsBitmap& candidates);
  // Evaluating `node` (none: the filter's callback) reads nothing but stored fields of a record,
  // so that it may look at the record where the data file's mapping holds it (a BLOB is opened
  // from a copy of the record: see GetColumnValue).
  bool EvaluatesStoredFieldsOnly(const TFilter& filter, const TExpToken* node) const;
  // `node` reads a BLOB field of the record.
  bool ReadsBlobField(const TExpToken& node) const;
  // The blocks the first read of a BLOB a filter evaluates takes, where its file is read.
  uint32_t FilterBlobReadBlocks() const;
  // Reads the BLOB of `field` (not NULL) of the image a filter evaluates into the buffer `sized`
  // gives for its size; a BLOB that must be opened is opened in a copy of a mapped image.
  void ReadFilterBlob(const TFieldDescriptor& field, uint8_t* image,
                      const std::function<uint8_t*(uint32_t size)>& sized);
  // What a scan does with the store: nothing, the store takes each candidate read, or it takes
  // them and a callback answering from texts is asked by the texts just taken.
  enum class TScanFill : uint8_t { kNone, kTake, kTakeAndAnswerFromTexts };
  // ScanRecords over the `count` slots from `n` (a candidate) on, whose stored images start at
  // `images`; gives the last slot of the run.
  int32_t ScanMappedRun(TFilter& filter, const TExpToken* node, TRecordsBitmap& candidates,
                        int32_t n, uint32_t count, const uint8_t* images, TScanFill fill);
  // ScanRecords reading the records, the store filled as `fill` says.
  bool ReadAndScanRecords(TFilter& filter, const TExpToken* node, TRecordsBitmap& candidates,
                          TScanFill fill);
  // RecordPasses for a record a scan read as `image`, the store filled as `fill` says.
  bool ScannedRecordPasses(TFilter& filter, const TExpToken* node, uint32_t n, const uint8_t* image,
                           TScanFill fill);
  bool RecordPasses(TFilter& filter, const TExpToken* node, uint32_t n, const uint8_t* image);
  // Lists in fieldLines_ the offsets of the cache lines of the stored record image that `node`
  // (none: the filter's tree) reads.
  void NoteFieldLines(const TFilter& filter, const TExpToken* node);
  // Asks for the lines fieldLines_ lists of the stored image at `image`.
  void PrefetchFieldLines(const uint8_t* image) const;

  // The store of short fields (data_cursor_fixed_fields.cpp), filled by a pass over every record
  // in use (VisitStoredRecordsInView) or by a filter's scan, and kept up by this cursor's changes.

  // A pass over `view` (none: every slot) visits every record in use.
  bool PassesEveryRecord(const TRecordsBitmap* view) const;
  // The cursor can hand its stored record images to a visitor (VisitStoredRecordsInView,
  // VisitStoredRecords).
  bool ServesStoredImages() const;
  // The store is current and holds every field `node` (none: the filter's tree) reads, of all
  // but a few of the `candidates` it has slots for.
  bool FixedFieldsAnswer(const TFilter& filter, const TExpToken* node,
                         const TRecordsBitmap& candidates) const;
  // Before a scan that reads records: readies the store to take the fields `node` (none: the
  // filter's tree) reads from the records the scan reads, added to those it holds when it holds
  // those fields already; false when the store cannot hold them.
  bool BeginFilterFieldsFill(const TFilter& filter, const TExpToken* node);
  // The text of the memo at `offset` of a filter's scan image `image` (one of memoColumns_), for
  // the store's fill.
  std::string_view FilterMemoText(uint16_t offset, const uint8_t* image, bool& isNull);
  // Adds to `fields` the texts the current store holds and `fields` lacks (memos when
  // memoColumns_ has a column to read them through).
  void AddHeldTexts(std::vector<TFieldDescriptor>& fields) const;
  // The column of memoColumns_ that reads field `number`, or null.
  const TExpToken* MemoColumnOf(uint16_t number) const;
  // Adds to memoColumns_ the columns an earlier fill read the memos the store holds through, and
  // keeps copies of those the fill now beginning reads (heldMemoColumns_).
  void AddHeldMemoColumns();
  void KeepMemoColumns();
  // The last scan that did not fill the store read all of `fields`; otherwise they are noted as
  // what the scan now read.
  bool ReadBefore(std::span<const TFieldDescriptor> fields);
  // ScanRecords from the store: a record the cache holds, or one appended since the store was
  // filled, is evaluated as cached. False on a restart, as ScanRecords.
  bool AnswerFromFixedFields(TFilter& filter, const TExpToken* node, TRecordsBitmap& candidates);
  // Of the held records among `records` (bit i: record `first` + i), those callback filter
  // `filter` lets through: asked by their held texts when `byTexts` (ReadyTextAnswers), else
  // about their held fields placed into fixedImage_.
  uint32_t CallbackPassing(TFilter& filter, uint32_t first, uint32_t records, bool byTexts);
  // Callback filter `filter`'s answer for held record `record` from its held texts, after
  // ReadyTextAnswers.
  bool PassesByHeldTexts(const TFilter& filter, uint32_t record);
  // Whether the store holds every field callback filter `filter` reads as a text it can answer
  // from (TFilterOptions::AnswerFromTexts); readies answerTextIndices_ for them.
  bool ReadyTextAnswers(const TFilter& filter);
  // Writes the held fields of record `record` into fixedImage_.
  void PlaceHeldFields(uint32_t record);
  // The text the store holds of memo `field` of the record placed into fixedImage_.
  void HeldMemoText(const TFieldDescriptor& field, std::string& text) const;
  // Of the held records among `records` (bit i: record `first` + i), those the cache does not
  // hold: a cached record may be newer than the store.
  uint32_t UncachedRecords(uint32_t first, uint32_t records) const;
  // Asked at the start of a change, under the write lock: the store may take in what the change
  // writes, since it is current and nothing else waits to be written with the change.
  bool FixedFieldsFollowChange() const;
  // After the change stored record `n` (the current record) or deleted it: with `follow` the
  // store holds the record as stored and is current at the file's new generation.
  void KeepFixedFieldsOf(uint32_t n, bool follow);

  // Filter optimisation steps (filter_optimisation.cpp). The bitmap steps return false when an
  // index page read met another session's change and the build must start again.
  struct TKeyRange;
  struct TIndexLeaf;
  uint8_t OptimizeNode(TExpToken& node, bool checkSelectivity, bool estimateCounts);
  uint8_t OptimizeAndOr(TExpToken& node, bool checkSelectivity, bool estimateCounts);
  // An AND or OR read record by record: a side that reads a BLOB is evaluated last.
  void ReadBlobsLast(TExpToken& node) const;
  uint8_t OptimizeLeaf(TExpToken& node, bool checkSelectivity, bool estimateCounts);
  const TFieldDescriptor* IndexableColumn(const TExpToken* operand, bool& upper) const;
  // A comparison, BETWEEN or IN list of a column (or UPPER of one) with constants that an index
  // on the column answers exactly.
  bool DescribeLeaf(const TExpToken& node, TIndexLeaf& leaf) const;
  bool KeyableConstant(const TIndexLeaf& leaf, const TExpToken& constant, uint8_t code) const;
  // Makes the first ascending index whose first key field is `field` active (the plain switch):
  // with the wanted case rule unless `anyCase`, any for a column that is not a string.
  bool SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase);
  void BuildBoundKey(const TIndexLeaf& leaf, const TExpToken& constant, bool high, uint8_t* key);
  void BuildNotNullKey(uint8_t* key) const;
  // The start of a range below a constant: past the NULL keys, or open for a text.
  void StartAboveNull(const TIndexLeaf& leaf, TKeyRange& range) const;
  void BuildComparisonRange(const TIndexLeaf& leaf, uint8_t code, const TExpToken& constant,
                            TKeyRange& range);
  void BuildBetweenRange(const TIndexLeaf& leaf, const TExpToken& low, const TExpToken& high,
                         TKeyRange& range);
  uint32_t CountKeysInRange(const TKeyRange& range);
  uint32_t CountLeafKeys(const TExpToken& node, const TIndexLeaf& leaf);
  // Sets the bits of the records whose entries in the active index lie in `range`, clearing the
  // others.
  bool BitmapFromKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap);
  // The same for a range holding `inside` entries, through the entries outside it (then
  // inverted) when those are fewer: a range over most of the table costs what its rest costs.
  bool BitmapFromShorterSide(const TKeyRange& range, uint32_t inside, TRecordsBitmap& bitmap);
  // Sets the bits of the records whose entries lie in `range`; the other bits stay. A table held
  // alone takes a range walked before from the index's memo while the index is unchanged.
  bool MarkKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap);
  bool KeepsIndexRanges() const { return AloneOnItsTable() && !readOnlyFiles_; }
  // The walk over the range's leaves, which it counts in `leaves`.
  bool WalkKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap, uint32_t& leaves);
  // A leaf's range bitmap; with `mayComplement` (the filter checks selectivity) on a table of
  // language 0 through the shorter side.
  bool LeafRangeBitmap(const TKeyRange& range, bool mayComplement, TRecordsBitmap& bitmap);
  // Whether indexes answer a node of `level` whose index work costs `cost` bytes, against reading
  // `candidates` records.
  bool UseIndexFor(uint8_t level, int32_t cost, int32_t candidates) const;
  // `node` is an AND of a side indexes answer and a side that reads records (no BLOB, and no
  // selective index part), and the index side is estimated to leave so many of the `candidates`
  // that the records read for the other side lie on nearly every page: the whole AND is read
  // record by record then, which spares the walk over the index side's many entries.
  bool IndexSideTooCommon(const TExpToken& node, const TRecordsBitmap& candidates) const;
  // A condition of `node` reached through ANDs that indexes answer is estimated to leave few of
  // `candidates` records (or has no estimate).
  bool HasSelectiveIndexPart(const TExpToken& node, int64_t candidates) const;
  // On entry `bitmap` holds the candidates; on exit its intersection with them is exactly the
  // candidates that satisfy `node` (bits outside them may be set).
  bool EvaluateNode(TFilter& filter, TRecordsBitmap& bitmap, TExpToken& node, uint8_t parent);
  bool LeafBitmap(const TExpToken& node, const TIndexLeaf& leaf, bool mayComplement,
                  TRecordsBitmap& bitmap);
  bool ScanNode(TFilter& filter, TRecordsBitmap& bitmap, const TExpToken& node, uint8_t parent);
  bool TextSearchAnswerable(const TExpToken& node);
  bool TextSearchBitmap(const TExpToken& node, TRecordsBitmap& bitmap);
  // The records whose keys lie in the cursor's range; empty size without an active range.
  bool BuildRangeBitmap();
  bool RangeBitmapInForce() const { return rangeActive_ && bitmaps_[1]->Size() > 0; }
  // The view learns of record `n` stored (read back from the file) or deleted by this cursor.
  void FilterRecordAdded(uint32_t n);
  void FilterRecordDeleted(uint32_t n);
  void UpdateRangeBit(uint32_t n, int32_t physical);
  // Brings record n's bit of the result bitmap and the visible count up to date; `sizeBefore` is
  // the result bitmap's size before the change.
  void UpdateResultBit(uint32_t n, int32_t sizeBefore);
  // False when an index page read met another session's change and the caller must start again.
  bool BuildActiveRecordsBitmap();
  bool MarkDeletedRecords(TRecordsBitmap& bitmap);
  void ShrinkViewBitmaps();
  // The view learns of a record stored or deleted by this cursor.
  void ViewRecordAdded(uint32_t n);
  void ViewRecordDeleted(uint32_t n);

  // Field value steps.
  const TFieldDescriptor* FieldDefOrNull(uint16_t number, bool tableLayout) const;
  // The table's stored field of that number, or nullptr.
  const TFieldDescriptor* StoredFieldNumbered(uint16_t number) const;
  // The field an expression's column reads, or nullptr.
  const TFieldDescriptor* ColumnFieldOrNull(const TExpToken& column) const;
  // The table's stored field behind an expression's column; nullptr for a calculated one.
  const TFieldDescriptor* StoredColumnField(const TExpToken& column) const;
  // `stored` (a record image of the table's record size) as the cursor shows it: with its
  // calculated fields, in an image of the cursor's own.
  const uint8_t* WithCalculatedFields(const uint8_t* stored);
  void ComputeCalculatedFields(uint8_t* image);
  [[noreturn]] void FailOnField(uint16_t code, std::string_view field) const;
  void ReadFieldValue(const TFieldDescriptor& field, const uint8_t* image, bool& isNull,
                      uint8_t* value) const;
  void WriteFieldValue(const TFieldDescriptor& field, uint8_t* image, const uint8_t* value,
                       bool writeCalculated, bool blobEmpty);
  void WriteStringValue(const TFieldDescriptor& field, uint8_t* image, const uint8_t* value);
  void StoreDefaultValue(const TFieldDescriptor& field, uint8_t* image);
  bool CheckFieldLimit(std::string_view limit, bool isMaximum, const TFieldDescriptor& field,
                       const uint8_t* value) const;

  // Editing steps.
  void RequireCurrentRecord() const;
  // The key tests of a new or changed record, before anything changes; `old` is the current
  // record for a change, none for a new record.
  void TestUniqueKeys(const uint8_t* image, const uint8_t* old);
  void InsertRecordKeys(const uint8_t* image, uint32_t n);
  // Replaces the changed keys; true when any changed.
  bool ModifyRecordKeys(const uint8_t* old, const uint8_t* image, uint32_t n);
  void RemoveRecordKeys(const uint8_t* image);
  void CopyBlob(uint16_t position, uint8_t* source, uint8_t* copy);
  // Writes the new record into slot `n`, with its "Sys Deleted" key, text words and BLOBs; true
  // when a BLOB was written.
  bool StoreNewRecord(uint8_t* image, uint32_t n, TReplacedBlobChains& replaced);
  // The BLOB steps of a change on `record`: the modified open BLOBs are stored and the record
  // points at them; true when any was written.
  bool StoreRecordBlobs(uint8_t* record, TReplacedBlobChains& replaced);
  uint8_t FirstKeyedIndex() const;
  bool TestsKeys() const { return !queryResult_ || querySource_; }
  // After a change failed past its first step: the table's buffers are dropped and its headers
  // reread, so that the files stay as before the change.
  void AbandonFailedChange();
  // The exit of every change: the active index back, the view brought up to date, the record
  // lock and the write lock given back. Failures here are logged when `failing`.
  void FinishChange(uint8_t previousIndex, uint32_t lockedRecord, bool reposition, bool failing);

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  std::string tableName_;
  uint32_t dataCounter_ = 0;
  uint32_t indexCounter_ = 0;
  uint32_t blobCounter_ = 0;
  bool open_ = false;
  bool exclusive_ = false;
  bool clone_ = false;
  // Set once a clone is made of this exclusive cursor: the clone's changes move records under it,
  // so from then on it looks for changes as the clone does.
  bool cloned_ = false;
  bool readOnly_ = false;
  bool readOnlyFiles_ = false;
  bool inMemory_ = false;
  bool queryResult_ = false;
  bool temporary_ = false;
  bool verifying_ = false;
  bool restructuring_ = false;
  bool querySource_ = false;
  bool autoIncSuppressed_ = false;

  std::unique_ptr<TRecord> currentRecord_;
  TPasswordCallback passwordCallback_;
  TCursorProgressCallback progressCallback_;
  TLogCallback logCallback_;
  std::array<TNotifyCallback, kNotificationCount> notifyCallbacks_;
  TExchangeCallback exchangeCallback_;
  TRestructureErrorCallback restructureErrorCallback_;

  // Position state.
  uint32_t physicalRecord_ = 0;
  // The cursor's copy of the leaf holding the current entry, and the entry's position in it.
  std::unique_ptr<TPage> currentPage_;
  uint16_t currentPosition_ = 0;
  // The index's change count when a descent last counted the ordinals of currentPage_'s entries;
  // a step along the leaves keeps it, as its ordinals follow from those.
  uint32_t leafChangeCount_ = 0;
  std::vector<uint8_t> searchKey_;
  uint32_t logicalPosition_ = 0;
  bool beforeFirst_ = false;
  bool afterLast_ = false;
  bool recordOrder_ = false;
  uint32_t readAheadCount_ = 1;
  // Remote session: the server's handle, the cursor state of the last reply and the block of
  // answers kept from the last record-block reply.
  bool remote_ = false;
  uint32_t remoteHandle_ = 0;
  std::string bookmark_;
  uint32_t remoteRecordNumber_ = 0;
  uint32_t remoteRecordCount_ = 0;
  uint16_t lastRequestCode_ = 0;
  TRemoteRecordBlock recordBlock_;
  uint32_t lastLockedRecord_ = 0;
  // Visible records while the result bitmap is in force.
  uint32_t visibleCount_ = 0;
  // The record-order view is still to be built (OpenWithPendingView); until then the cursor has
  // no filter or range, and every live record is in view.
  bool viewPending_ = false;
  // A change of this cursor is under way: nothing may reposition it.
  bool changing_ = false;
  bool postConflict_ = false;
  // The record being loaded was reached by a step to the next or prior record: the records after
  // it in that direction are likely read next, unlike after a search by key.
  bool stepping_ = false;
  // Records read ahead for steps forward in record order, kept out of the record cache so that a
  // long walk does not replace every cached record one by one: the images (as a cached record
  // holds them) of slots recordRunFirst_ on, valid while the data file's stored images
  // generation is recordRunGeneration_.
  std::vector<uint8_t> recordRun_;
  uint32_t recordRunFirst_ = 0;
  uint32_t recordRunCount_ = 0;
  uint64_t recordRunGeneration_ = 0;

  // Key layout of the active index.
  uint16_t keySize_ = 0;
  bool caseInsensitive_ = false;
  bool unique_ = false;
  std::vector<TFieldDescriptor> keyFields_;
  std::array<bool, kMaxKeyFields> fieldDescending_{};
  // A field's value during key building; no value is longer than 255 bytes.
  std::array<uint8_t, 256> keyValue_{};

  // Range.
  std::vector<uint8_t> rangeStartKey_;
  std::vector<uint8_t> rangeEndKey_;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  bool rangeActive_ = false;
  // A bound that was not given leaves its side of the range open.
  bool rangeStartOpen_ = true;
  bool rangeEndOpen_ = true;
  bool computingRange_ = false;

  TExpressionParser parser_;
  std::array<std::unique_ptr<TRecordsBitmap>, 3> bitmaps_;
  std::vector<std::unique_ptr<TFilter>> filters_;
  // Set while filter bitmaps are built, so that the record reads of a scan rebuild nothing.
  bool evaluatingFilters_ = false;
  // The record a filter evaluates, copied so that its BLOBs can be opened.
  std::vector<uint8_t> filterImage_;
  // Set while a scan evaluates records where the data file's mapping holds them (read-only), and
  // the copy of such a record a BLOB the filter reads is opened from.
  bool scanningMapped_ = false;
  std::vector<uint8_t> mappedBlobImage_;
  // The records a filter scan reads together, one image after another.
  std::vector<uint8_t> scanImages_;
  // The line offsets of a scan's fields in the stored image (NoteFieldLines).
  std::vector<uint32_t> fieldLines_;
  // A stored record widened by the calculated fields a filter may read.
  std::vector<uint8_t> calculatedImage_;
  // The fixed-size fields of every record as a pass saw them, and the image a filter answered
  // from them evaluates (only the held fields' bytes are ever written or read).
  TFixedFieldStore fixedFields_;
  // A filter's condition over the store (AnswerFromFixedFields).
  TFixedFieldCondition fixedCondition_;
  std::vector<uint8_t> fixedImage_;
  // How far the store's texts were placed into fixedImage_ (TFixedFieldStore::PlaceInto).
  std::vector<uint16_t> fixedPlaced_;
  // The record whose held fields fixedImage_ holds (PlaceHeldFields), 0 for none.
  uint32_t fixedImageRecord_ = 0;
  // A callback filter answering from texts: the index among the store's texts of each field it
  // reads, in its order; a record's held texts up to the last of those, and the texts it is
  // asked with.
  std::vector<std::size_t> answerTextIndices_;
  std::vector<std::string_view> heldTexts_;
  std::vector<std::string_view> answerTexts_;
  // The fields a filter's scan fills the store with (BeginFilterFieldsFill).
  std::vector<TFieldDescriptor> filterFields_;
  // The memo columns of the filter whose scan fills the store, and the value it reads of one.
  std::vector<const TExpToken*> memoColumns_;
  // Copies of the memo columns of the store's last fill: another filter's fill keeps the memos
  // the store holds, reading them through these.
  std::vector<TExpTokenPtr> heldMemoColumns_;
  TExpToken memoValue_;
  // The field numbers, ascending, the last scan read without filling the store (ReadBefore).
  std::vector<uint16_t> scannedFields_;
  // Changes of the view (range positions, result bitmap): a remembered visible number is valid
  // only within the same count.
  uint64_t viewChanges_ = 0;
  // The entry last numbered with filters in index order: its ordinal, record and visible number.
  struct TNumberedEntry {
    uint64_t ViewChanges = 0;
    uint32_t Ordinal = 0;
    uint32_t Record = 0;
    uint32_t Number = 0;
  } numbered_;

  std::vector<TFieldDescriptor> fields_;
  uint16_t language_ = 0;
  uint16_t sort_ = 0;
  TCollationMap collationMap_{};
  uint16_t fieldCount_ = 0;
  uint16_t recordSize_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasCalculatedFields_ = false;
  bool hasAutoInc_ = false;
  bool computingFields_ = false;

  // Full-text index parameters.
  TLanguageStringList stopWords_;
  TCharSet spaceChars_;
  TCharSet includeChars_;
  bool textParamsChanged_ = false;
  bool textParamsLoaded_ = false;

  // Word lists of the full-text upkeep and searches, kept to reuse their memory.
  TLanguageStringList newWords_;
  TLanguageStringList oldWords_;
  TLanguageStringList searchWords_;
  TLanguageStringList fieldWords_;

  // Open BLOBs, in the order they were opened; at most 128.
  std::vector<std::unique_ptr<TBlobBuffer>> openBlobs_;

  // The data header of a closed cursor's table, read by ReadDataHeader.
  std::array<uint8_t, 127> closedHeader_{};
};

template <class Body>
decltype(auto) TDataCursor::InOperation(Body&& body) {
  try {
    CheckChanges();
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      body();
      ReleaseCheckLock();
    } else {
      auto result = body();
      ReleaseCheckLock();
      return result;
    }
  } catch (...) {
    try {
      ReleaseCheckLock();
    } catch (const std::exception& error) {
      platform::LogCaughtException(error);
    }
    throw;
  }
}

}  // namespace tuvaro::engine
