/*
 * Turns an engine error code and the texts that tell where it happened into a readable message, an
 * exception and a process-wide record of the last failure. A static table supplies the name, the
 * wording and the order of the texts for a code, and the formatter merges them. Signalling takes
 * errno, cuts the texts, stores everything in the shared context and then throws, while raising
 * again and the query functions read what the context holds at that moment. The context has one
 * lock, which each function that touches it holds until its result is complete.
 */
#include "engine/base/engine_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "engine/base/critical_section.h"
#include "engine/base/utf8_text.h"

namespace tuvaro::engine {
namespace {

// Measured in bytes, not characters, so a text with multi-byte characters holds fewer than 255 of
// them.
constexpr std::size_t kMaxContextText = 255;
// Applies to the formatted message alone. The exception's what() puts the prefix, the code and a
// blank in front of it, so that text can be longer than 254 bytes.
constexpr std::size_t kMaxMessage = 254;
// Only the exception's constructor adds this; a message from GetEngineErrorMessage comes without
// it.
constexpr std::string_view kMessagePrefix = "VDB Engine Error # ";
// Serves two cases alike: a code that has no row, and a row whose Text is nullptr.
constexpr std::string_view kUnknownErrorText = "An unknown error occurred";

// Which context text fills a message placeholder; kNone ends a row's list. The items are numbered
// as the error-context parameters, plus one.
enum TContextItem : uint8_t { kNone, kServer, kUser, kDatabase, kTable, kField, kIndex, kMessage };

// One code's entry in the table. Text and Placeholders belong together: the first "%s" takes the
// first item, the second "%s" the second, so a change of wording that swaps two names must swap
// the items too.
struct TErrorRow {
  uint16_t Code;
  // Must not be nullptr, since GetEngineErrorName builds a string from it without a check. Even a
  // row without a Text has one.
  const char* Name;
  const char* Text;  // nullptr: the unknown-error text
  // Items a row leaves out are zero-initialized, which makes them kNone; that is why kNone has to
  // stay the enumeration's zero value. A fourth "%s" in a text would need a larger array.
  std::array<TContextItem, 3> Placeholders;
};

// Note: 9482 carries the filter-count message and 9221 the header-access message.
const TErrorRow kErrorRows[] = {
    {VDB_NONE, "VDB_NONE", nullptr, {}},
    {VDB_BOF, "VDB_BOF", "Beginning of table '%s' unexpectedly encountered", {kTable}},
    {VDB_EOF, "VDB_EOF", "End of table '%s' unexpectedly encountered", {kTable}},
    {VDB_KEYORRECDELETED,
     "VDB_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {kTable}},
    {VDB_NOCURRREC, "VDB_NOCURRREC", "No current record in the table '%s'", {kTable}},
    {VDB_RECNOTFOUND, "VDB_RECNOTFOUND", "Record not found in the table '%s'", {kTable}},
    {VDB_ENDOFBLOB,
     "VDB_ENDOFBLOB",
     "End of blob data in the table '%s' reached prematurely",
     {kTable}},
    {VDB_HEADERCORRUPT,
     "VDB_HEADERCORRUPT",
     "Header information corrupt in the table '%s'",
     {kTable}},
    {VDB_FILECORRUPT, "VDB_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kTable}},
    {VDB_MEMOCORRUPT, "VDB_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kTable}},
    {VDB_INDEXCORRUPT,
     "VDB_INDEXCORRUPT",
     "Index page buffers corrupt in the table '%s'",
     {kTable}},
    {VDB_READERR, "VDB_READERR", "Error reading from the table '%s'", {kTable}},
    {VDB_WRITEERR, "VDB_WRITEERR", "Error writing to the table '%s'", {kTable}},
    {VDB_FILEDELETEFAIL, "VDB_FILEDELETEFAIL", "Cannot delete the table '%s'", {kTable}},
    {VDB_FILENOACCESS,
     "VDB_FILENOACCESS",
     "Error accessing header information for the table '%s'",
     {kTable}},
    {VDB_RECTOOBIG, "VDB_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kTable}},
    {VDB_TABLEFULL,
     "VDB_TABLEFULL",
     "The table '%s' is full and cannot contain any more data",
     {kTable}},
    {VDB_INTERNALLIMIT,
     "VDB_INTERNALLIMIT",
     "Too many filters defined for the table '%s'",
     {kTable}},
    {VDB_INDEXLIMIT,
     "VDB_INDEXLIMIT",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table "
     "'%s'",
     {kTable}},
    {VDB_FLDLIMIT,
     "VDB_FLDLIMIT",
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size "
     "exceeded in the table '%s'",
     {kTable}},
    {VDB_OPENBLOBLIMIT, "VDB_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", {kTable}},
    {VDB_BLOBLIMIT,
     "VDB_BLOBLIMIT",
     "Too many blob fields or invalid blob block size specified for the table '%s'",
     {kTable}},
    {VDB_KEYVIOL,
     "VDB_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {kIndex, kTable}},
    {VDB_MINVALERR,
     "VDB_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {kField, kTable}},
    {VDB_MAXVALERR,
     "VDB_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {kField, kTable}},
    {VDB_REQDERR,
     "VDB_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {kField, kTable}},
    {VDB_OUTOFRANGE,
     "VDB_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {kField, kTable}},
    {VDB_PRIMARYKEYREDEFINE,
     "VDB_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {kTable}},
    {VDB_INVALIDBLOBOFFSET,
     "VDB_INVALIDBLOBOFFSET",
     "Invalid blob offset into the table '%s' specified",
     {kTable}},
    {VDB_INVALIDFLDTYPE,
     "VDB_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {kField, kTable}},
    {VDB_INVALIDVCHKSTRUCT,
     "VDB_INVALIDVCHKSTRUCT",
     "Invalid default, min or max validity check, or expression specified for the field '%s' in "
     "the table '%s'",
     {kField, kTable}},
    {VDB_INDEXNAMEREQUIRED,
     "VDB_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {kTable}},
    {VDB_INVALIDPASSWORD,
     "VDB_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid",
     {kTable}},
    {VDB_INVALIDINDEXNAME,
     "VDB_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {kIndex, kTable}},
    {VDB_INVALIDIDXDESC,
     "VDB_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {kField, kIndex, kTable}},
    {VDB_INVALIDKEY,
     "VDB_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {kIndex, kTable}},
    {VDB_INDEXEXISTS,
     "VDB_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {kIndex, kTable}},
    {VDB_INVALIDBLOBLEN, "VDB_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", {kTable}},
    {VDB_INVALIDBLOBHANDLE,
     "VDB_INVALIDBLOBHANDLE",
     "Invalid blob handle for the table '%s' specified",
     {kTable}},
    {VDB_TABLEOPEN, "VDB_TABLEOPEN", "The table '%s' is already in use", {kTable}},
    {VDB_INVALIDFIELDNAME,
     "VDB_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {kField, kTable}},
    {VDB_NOSUCHFILTER,
     "VDB_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'",
     {kTable}},
    {VDB_INVALIDFILTER,
     "VDB_INVALIDFILTER",
     "Filter error for the table '%s' - %s",
     {kTable, kMessage}},
    {VDB_INVALIDINDEXDELETE,
     "VDB_INVALIDINDEXDELETE",
     "The primary index cannot be removed from the table '%s'",
     {kTable}},
    {VDB_LOCKED, "VDB_LOCKED", "The table '%s' is already locked by another user", {kTable}},
    {VDB_UNLOCKFAILED,
     "VDB_UNLOCKFAILED",
     "Cannot unlock table or record in the table '%s'",
     {kTable}},
    {VDB_LOCKTIMEOUT, "VDB_LOCKTIMEOUT", "General lock failure with the table '%s'", {kTable}},
    {VDB_NEEDEXCLACCESS,
     "VDB_NEEDEXCLACCESS",
     "The table '%s' must be opened exclusively",
     {kTable}},
    {VDB_RECLOCKFAILED,
     "VDB_RECLOCKFAILED",
     "Record in the table '%s' is in use by another user",
     {kTable}},
    {VDB_NOTSUFFTABLERIGHTS,
     "VDB_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {kTable}},
    {VDB_NOTABLOB,
     "VDB_NOTABLOB",
     "Invalid blob field '%s' specified for the table '%s'",
     {kField, kTable}},
    {VDB_NOTINITIALIZED, "VDB_NOTINITIALIZED", "The database engine is not initialized", {}},
    {VDB_OSENOENT, "VDB_OSENOENT", "Table '%s' does not exist", {kTable}},
    {VDB_OSEMFILE,
     "VDB_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {kTable}},
    {VDB_OSEACCES, "VDB_OSEACCES", "Access denied to table '%s'", {kTable}},
    {VDB_OSEBADF,
     "VDB_OSEBADF",
     "Invalid operating system file handle for the table '%s'",
     {kTable}},
    {VDB_OSENOMEM,
     "VDB_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {VDB_OSEINVMEM, "VDB_OSEINVMEM", "Invalid length for the in-memory table '%s'", {kTable}},
    {VDB_OSENODEV,
     "VDB_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {kTable}},
    {VDB_OSENOTSAM, "VDB_OSENOTSAM", "The table '%s' has been moved", {kTable}},
    {VDB_OSUNKNOWN,
     "VDB_OSUNKNOWN",
     "An unknown operating system error occurred with the table '%s'",
     {kTable}},
    {VDB_REMOTECOMMLOST,
     "VDB_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {kServer}},
    {VDB_REMOTEUNKNOWN,
     "VDB_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {kMessage, kServer}},
    {VDB_REMOTECONNECT,
     "VDB_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {kServer}},
    {VDB_REMOTENOLOGIN,
     "VDB_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {kServer}},
    {VDB_REMOTEMAXCONNECT,
     "VDB_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "connections has been reached",
     {kServer}},
    {VDB_REMOTEADDRESSBLOCK,
     "VDB_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {kServer}},
    {VDB_REMOTECALLBACK, "VDB_REMOTECALLBACK", nullptr, {}},
    {VDB_REMOTECALLBACKERR,
     "VDB_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {kServer}},
    {VDB_REMOTEVERSION,
     "VDB_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {kServer}},
    {VDB_REMOTEINVLOGIN,
     "VDB_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {kServer}},
    {VDB_REMOTENOTAUTH,
     "VDB_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {kUser, kDatabase, kServer}},
    {VDB_REMOTENOTADMIN,
     "VDB_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {kUser, kServer}},
    {VDB_REMOTEINVUSER, "VDB_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {VDB_REMOTENOUSER,
     "VDB_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {kUser, kServer}},
    {VDB_REMOTEDUPUSER,
     "VDB_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {kUser, kServer}},
    {VDB_REMOTEINVDB,
     "VDB_REMOTEINVDB",
     "The database name or directory is either invalid or blank",
     {}},
    {VDB_REMOTENODB,
     "VDB_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {kDatabase, kServer}},
    {VDB_REMOTEDUPDB,
     "VDB_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {kDatabase, kServer}},
    {VDB_REMOTEINVDBUSER,
     "VDB_REMOTEINVDBUSER",
     "The database user name is either invalid or blank",
     {}},
    {VDB_REMOTENODBUSER,
     "VDB_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kServer}},
    {VDB_REMOTEDUPDBUSER,
     "VDB_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kServer}},
    {VDB_REMOTEINVREQUEST,
     "VDB_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {kServer}},
    {VDB_IMPORTERROR,
     "VDB_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {kTable, kMessage}},
    {VDB_EXPORTERROR,
     "VDB_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {kTable, kMessage}},
    {VDB_SQLPARSE, "VDB_SQLPARSE", "SQL error - %s", {kMessage}},
    {VDB_OLDVERSION, "VDB_OLDVERSION", "The table '%s' is not the correct version", {kTable}},
    {VDB_SEARCHCOLREQD,
     "VDB_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {kField, kIndex, kTable}},
    {VDB_TABLEEXISTS, "VDB_TABLEEXISTS", "The table '%s' already exists", {kTable}},
    {VDB_COMPRESS, "VDB_COMPRESS", "Error compressing data", {}},
    {VDB_UNCOMPRESS, "VDB_UNCOMPRESS", "Error uncompressing data", {}},
    {VDB_CANNOTLOADLDDRV,
     "VDB_CANNOTLOADLDDRV",
     "The language driver for the table '%s' is not available or installed",
     {kTable}},
};

// Scans the table from the top, so the order of the rows does not matter for finding a code, and
// the first of two rows with the same code would win. The pointer refers to static data and stays
// valid; nullptr means that the code has no row.
const TErrorRow* FindErrorRow(uint16_t code) {
  for (const TErrorRow& row : kErrorRows) {
    if (row.Code == code) return &row;
  }
  return nullptr;
}

// Picks the text by item and answers a reference into `texts`, not a copy. When `texts` belongs to
// the shared context, the caller must hold its lock until it has copied the string.
const std::string& ContextText(const TEngineErrorTexts& texts, TContextItem item) {
  switch (item) {
    case kServer:
      return texts.Server;
    case kUser:
      return texts.User;
    case kDatabase:
      return texts.Database;
    case kTable:
      return texts.Table;
    case kField:
      return texts.Field;
    case kIndex:
      return texts.Index;
    // kNone shares the way out with kMessage, so that a path for every value ends in a valid
    // reference. The formatter tests for kNone before it calls, and GetEngineErrorParam starts at
    // kServer, so neither asks for it.
    case kNone:
    case kMessage:
      break;
  }
  return texts.Message;
}

// The cut falls on a character boundary, so the result can be a little shorter than `maxBytes`. It
// is a string of its own, which lets a caller assign it back to the string that `text` views.
std::string CutText(std::string_view text, std::size_t maxBytes) {
  return std::string(Utf8Prefix(text, maxBytes));
}

// Works on its own copy of the texts, taken by value, so a caller can either move its texts in or
// keep them unchanged. Cutting twice does no harm: a text that already fits is left as it is.
TEngineErrorTexts CutTexts(TEngineErrorTexts texts) {
  for (std::string* text : {&texts.Server, &texts.User, &texts.Database, &texts.Table, &texts.Field,
                            &texts.Index, &texts.Message}) {
    // A text of exactly 255 bytes passes untouched; one of 256 is cut.
    if (text->size() > kMaxContextText) *text = CutText(*text, kMaxContextText);
  }
  return texts;
}

// The process-wide record of the last signalled error.
struct TEngineErrorContext {
  // Guards the fields below. A reader has to hold it across everything it takes, or it could pair
  // the numbers of one failure with the texts of another.
  TCriticalSection Lock;
  uint16_t Code = 0;
  int32_t OSError = 0;
  int32_t SocketError = 0;
  TEngineErrorTexts Texts;
};

// The context is built on the first call, which the language makes thread-safe, so an error
// signalled while other static objects are still being constructed finds it ready.
TEngineErrorContext& Context() {
  static TEngineErrorContext context;
  return context;
}

}  // namespace

// The base class is initialized first, so the message is formatted from `texts` before the last
// initializer moves them into texts_. The constructor does not cut the stored texts;
// SignalEngineError and the context hand it texts that are cut already.
EVDBEngineError::EVDBEngineError(uint16_t code, int32_t osError, int32_t socketError,
                                 TEngineErrorTexts texts)
    : std::runtime_error(std::string(kMessagePrefix) + std::to_string(code) + " " +
                         FormatEngineErrorMessage(code, texts)),
      errorCode_(code),
      osErrorCode_(osError),
      socketErrorCode_(socketError),
      texts_(std::move(texts)) {}

void SignalEngineError(uint16_t code, TEngineErrorTexts texts) {
  // Has to come first: the string work and the locking below may call library functions that
  // overwrite errno.
  const int32_t osError = errno;
  // Cutting here, before the texts are used twice, gives the context and the exception the same
  // texts.
  texts = CutTexts(std::move(texts));
  SetEngineErrorContext(code, osError, osError, texts);
  // Built from the local values rather than read back from the context, because the lock is free
  // again by now and another thread may have stored its own failure.
  throw EVDBEngineError(code, osError, osError, std::move(texts));
}

// Leaves the context as it is and does not look at errno. It suits a failure whose details were
// stored earlier, for instance through SetEngineErrorContext, and whose `code` is known only now.
void RaiseEngineError(uint16_t code) {
  TEngineErrorContext& context = Context();
  TCriticalSectionGuard guard(context.Lock);
  // The exception copies the texts while the lock is held; the guard releases it as the stack
  // unwinds, so no handler outside runs with the context locked.
  throw EVDBEngineError(code, context.OSError, context.SocketError, context.Texts);
}

// Walks the row's text from one "%s" to the next, copying what lies between and putting in the
// row's items in order. For 9729 with index ByName and table Partners, the first mark is at 34: 34
// bytes are copied, ByName follows, and the rest begins at 36. The second round adds Partners, and
// the third finds no mark, copies the closing quote and stops.
std::string FormatEngineErrorMessage(uint16_t code, const TEngineErrorTexts& texts) {
  const TErrorRow* row = FindErrorRow(code);
  // The texts are dropped altogether here: even a filled Message is not added to the unknown-error
  // text.
  if (row == nullptr || row->Text == nullptr) return std::string(kUnknownErrorText);
  std::string message;
  auto nextPlaceholder = row->Placeholders.begin();
  const auto placeholdersEnd = row->Placeholders.end();
  for (std::string_view rest = row->Text; !rest.empty();) {
    const std::size_t mark = rest.find("%s");
    // Without a further mark, `mark` is npos and substr gives the whole rest, so the tail is added
    // before the loop ends.
    message.append(rest.substr(0, mark));
    if (mark == std::string_view::npos) break;
    // Both tests are needed: a row with three items, such as 11288, runs to the end of the array,
    // while a shorter one meets kNone first. A "%s" without an item is removed and nothing takes
    // its place.
    if (nextPlaceholder != placeholdersEnd && *nextPlaceholder != kNone) {
      message.append(ContextText(texts, *nextPlaceholder++));
    }
    // Steps over the two characters of "%s". Only the row's text is searched, so a "%s" inside a
    // table or field name is copied as it stands and takes no item.
    rest.remove_prefix(mark + 2);
  }
  // A message the text has no place for tells more of the failure: it follows the text.
  const bool placed =
      std::find(row->Placeholders.begin(), placeholdersEnd, kMessage) != placeholdersEnd;
  // For 11010 with table Partners and message "no such path" this gives "Table 'Partners' does not
  // exist - no such path". For 10051 the message already stands in the text, so it is not added a
  // second time.
  if (!placed && !texts.Message.empty()) message += " - " + texts.Message;
  // The limit covers the added message as well. It is needed although the texts are cut, since a
  // single one may have 255 bytes.
  return message.size() > kMaxMessage ? CutText(message, kMaxMessage) : message;
}

// `code` need not be the one stored last: the texts of the last failure are put into whatever
// message is asked for. The lock is held during formatting because the texts are read in place.
std::string GetEngineErrorMessage(uint16_t code) {
  TEngineErrorContext& context = Context();
  TCriticalSectionGuard guard(context.Lock);
  return FormatEngineErrorMessage(code, context.Texts);
}

std::string GetEngineErrorParam(int index) {
  TEngineErrorContext& context = Context();
  TCriticalSectionGuard guard(context.Lock);
  if (index >= 0 && index <= 6) {
    // The items start one higher than the parameters: index 0 becomes kServer (1), 3 becomes
    // kTable (4) and 6 becomes kMessage (7). The answer is copied before the guard lets go of the
    // lock.
    return ContextText(context.Texts, static_cast<TContextItem>(index + kServer));
  }
  if (index == 7) return std::to_string(context.OSError);
  if (index == 8) return std::to_string(context.SocketError);
  return {};
}

// Reads the constant table only and so needs no lock. A code with a name may still lack a message,
// as 11284 does.
std::string GetEngineErrorName(uint16_t code) {
  const TErrorRow* row = FindErrorRow(code);
  return row == nullptr ? std::string() : std::string(row->Name);
}

// The cast is made on a pointer, so another kind of exception yields nullptr instead of a
// std::bad_cast. Classes derived from EVDBEngineError keep their own code.
uint16_t EngineErrorCodeOf(const std::exception& error) {
  const auto* engineError = dynamic_cast<const EVDBEngineError*>(&error);
  return engineError != nullptr ? engineError->ErrorCode() : VDB_OSUNKNOWN;
}

// Replaces the whole record under one lock, so texts of an earlier failure do not linger beside a
// new code: an item that is empty in `texts` becomes empty in the context. The caller's texts are
// copied before the cut and stay as they were.
void SetEngineErrorContext(uint16_t code, int32_t osError, int32_t socketError,
                           const TEngineErrorTexts& texts) {
  TEngineErrorContext& context = Context();
  TCriticalSectionGuard guard(context.Lock);
  context.Code = code;
  context.OSError = osError;
  context.SocketError = socketError;
  context.Texts = CutTexts(texts);
}

// Clearing is storing "no error": code 0, both numbers 0 and seven empty texts.
void ClearEngineErrorContext() { SetEngineErrorContext(VDB_NONE, 0, 0, {}); }

}  // namespace tuvaro::engine
