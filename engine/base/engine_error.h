#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace tuvaro::engine {

// Engine error codes. The high byte groups them: 0x22 end of data, 0x23 corruption, 0x24 input
// and output, 0x25 limits, 0x26 integrity, 0x27 invalid requests, 0x28 locking, 0x29 rights,
// 0x2B operating system, 0x2C remote server.
inline constexpr uint16_t VDB_NONE = 0;
inline constexpr uint16_t VDB_BOF = 8705;
inline constexpr uint16_t VDB_EOF = 8706;
inline constexpr uint16_t VDB_KEYORRECDELETED = 8708;
inline constexpr uint16_t VDB_NOCURRREC = 8709;
inline constexpr uint16_t VDB_RECNOTFOUND = 8710;
inline constexpr uint16_t VDB_ENDOFBLOB = 8711;
inline constexpr uint16_t VDB_HEADERCORRUPT = 8961;
inline constexpr uint16_t VDB_FILECORRUPT = 8962;
inline constexpr uint16_t VDB_MEMOCORRUPT = 8963;
inline constexpr uint16_t VDB_INDEXCORRUPT = 8965;
inline constexpr uint16_t VDB_READERR = 9217;
inline constexpr uint16_t VDB_WRITEERR = 9218;
inline constexpr uint16_t VDB_FILEDELETEFAIL = 9220;
inline constexpr uint16_t VDB_FILENOACCESS = 9221;
inline constexpr uint16_t VDB_RECTOOBIG = 9477;
inline constexpr uint16_t VDB_TABLEFULL = 9479;
inline constexpr uint16_t VDB_INTERNALLIMIT = 9482;
inline constexpr uint16_t VDB_INDEXLIMIT = 9487;
inline constexpr uint16_t VDB_FLDLIMIT = 9492;
inline constexpr uint16_t VDB_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t VDB_BLOBLIMIT = 9498;
inline constexpr uint16_t VDB_KEYVIOL = 9729;
inline constexpr uint16_t VDB_MINVALERR = 9730;
inline constexpr uint16_t VDB_MAXVALERR = 9731;
inline constexpr uint16_t VDB_REQDERR = 9732;
inline constexpr uint16_t VDB_OUTOFRANGE = 9985;
inline constexpr uint16_t VDB_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t VDB_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t VDB_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t VDB_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t VDB_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t VDB_INVALIDPASSWORD = 10015;
inline constexpr uint16_t VDB_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t VDB_INVALIDIDXDESC = 10023;
inline constexpr uint16_t VDB_INVALIDKEY = 10026;
inline constexpr uint16_t VDB_INDEXEXISTS = 10027;
inline constexpr uint16_t VDB_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t VDB_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t VDB_TABLEOPEN = 10031;
inline constexpr uint16_t VDB_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t VDB_NOSUCHFILTER = 10050;
inline constexpr uint16_t VDB_INVALIDFILTER = 10051;
inline constexpr uint16_t VDB_INVALIDINDEXDELETE = 10055;
inline constexpr uint16_t VDB_LOCKED = 10241;
inline constexpr uint16_t VDB_UNLOCKFAILED = 10242;
inline constexpr uint16_t VDB_LOCKTIMEOUT = 10249;
inline constexpr uint16_t VDB_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t VDB_RECLOCKFAILED = 10258;
inline constexpr uint16_t VDB_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t VDB_NOTABLOB = 10753;
inline constexpr uint16_t VDB_NOTINITIALIZED = 10758;
inline constexpr uint16_t VDB_OSENOENT = 11010;
inline constexpr uint16_t VDB_OSEMFILE = 11012;
inline constexpr uint16_t VDB_OSEACCES = 11013;
inline constexpr uint16_t VDB_OSEBADF = 11014;
inline constexpr uint16_t VDB_OSENOMEM = 11016;
inline constexpr uint16_t VDB_OSEINVMEM = 11017;
inline constexpr uint16_t VDB_OSENODEV = 11023;
inline constexpr uint16_t VDB_OSENOTSAM = 11025;
inline constexpr uint16_t VDB_OSUNKNOWN = 11047;
inline constexpr uint16_t VDB_REMOTECOMMLOST = 11276;
inline constexpr uint16_t VDB_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t VDB_REMOTECONNECT = 11280;
inline constexpr uint16_t VDB_REMOTENOLOGIN = 11281;
inline constexpr uint16_t VDB_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t VDB_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t VDB_REMOTECALLBACK = 11284;
inline constexpr uint16_t VDB_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t VDB_REMOTEVERSION = 11286;
inline constexpr uint16_t VDB_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t VDB_REMOTENOTAUTH = 11288;
inline constexpr uint16_t VDB_REMOTENOTADMIN = 11289;
inline constexpr uint16_t VDB_REMOTEINVUSER = 11290;
inline constexpr uint16_t VDB_REMOTENOUSER = 11291;
inline constexpr uint16_t VDB_REMOTEDUPUSER = 11292;
inline constexpr uint16_t VDB_REMOTEINVDB = 11293;
inline constexpr uint16_t VDB_REMOTENODB = 11294;
inline constexpr uint16_t VDB_REMOTEDUPDB = 11295;
inline constexpr uint16_t VDB_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t VDB_REMOTENODBUSER = 11297;
inline constexpr uint16_t VDB_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t VDB_REMOTEINVREQUEST = 11299;
inline constexpr uint16_t VDB_IMPORTERROR = 11300;
inline constexpr uint16_t VDB_EXPORTERROR = 11301;
inline constexpr uint16_t VDB_SQLPARSE = 11949;
inline constexpr uint16_t VDB_OLDVERSION = 12035;
inline constexpr uint16_t VDB_SEARCHCOLREQD = 12292;
inline constexpr uint16_t VDB_TABLEEXISTS = 13060;
inline constexpr uint16_t VDB_COMPRESS = 15001;
inline constexpr uint16_t VDB_UNCOMPRESS = 15002;
inline constexpr uint16_t VDB_CANNOTLOADLDDRV = 15878;
// Where a failure happened. An empty text means that the item does not apply. Each text is cut to
// 255 bytes (on a character boundary) when it is stored.
struct TEngineErrorTexts {
  std::string Server{};
  std::string User{};
  std::string Database{};
  std::string Table{};
  std::string Field{};
  std::string Index{};
  std::string Message{};
};

// The exception of every engine failure. Its what() text is "VDB Engine Error # ", the code, a
// blank and the code's message; for example
// "VDB Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'Partners'".
class EVDBEngineError : public std::runtime_error {
 public:
  // Built from one signal's own values, so that a signal on another thread cannot mix its texts
  // into this exception.
  EVDBEngineError(uint16_t code, int32_t osError, int32_t socketError, TEngineErrorTexts texts);

  uint16_t ErrorCode() const { return errorCode_; }
  int32_t OSErrorCode() const { return osErrorCode_; }
  int32_t SocketErrorCode() const { return socketErrorCode_; }
  const std::string& ErrorServer() const { return texts_.Server; }
  const std::string& ErrorUser() const { return texts_.User; }
  const std::string& ErrorDatabase() const { return texts_.Database; }
  const std::string& ErrorTable() const { return texts_.Table; }
  const std::string& ErrorField() const { return texts_.Field; }
  const std::string& ErrorIndex() const { return texts_.Index; }
  const std::string& ErrorMessage() const { return texts_.Message; }

 private:
  uint16_t errorCode_;
  int32_t osErrorCode_;
  int32_t socketErrorCode_;
  TEngineErrorTexts texts_;
};

// Records the failure in the process-wide error context and throws EVDBEngineError for it.
// errno is taken as the OS error number at once; Linux has no separate socket error number, so
// the socket error number is the same value. Never returns.
[[noreturn]] void SignalEngineError(uint16_t code, TEngineErrorTexts texts = {});

// Throws EVDBEngineError for `code` with the numbers and texts the error context holds now.
[[noreturn]] void RaiseEngineError(uint16_t code);

// The message of `code` formatted with `texts` and cut to 254 bytes (on a character boundary);
// "An unknown error occurred" for 0, 11284 and codes without a message.
std::string FormatEngineErrorMessage(uint16_t code, const TEngineErrorTexts& texts);

// FormatEngineErrorMessage with the texts the error context holds now.
std::string GetEngineErrorMessage(uint16_t code);

// Item `index` of the error context: 0 to 6 the texts (server, user, database, table, field,
// index, message), 7 the OS error and 8 the socket error in decimal; any other index "".
std::string GetEngineErrorParam(int index);

// The name of the code ("VDB_KEYVIOL"); "" for a code without a row.
std::string GetEngineErrorName(uint16_t code);

// The engine error code of any exception: ErrorCode of an EVDBEngineError, else 11047
// (VDB_OSUNKNOWN).
uint16_t EngineErrorCodeOf(const std::exception& error);

// Runs `call`, which answers an engine error code (0 when it went well); an exception it raises
// gives that exception's code instead.
template <class Call>
uint16_t EngineErrorCodeOfCall(Call&& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    return EngineErrorCodeOf(error);
  }
}

// Primitives of the error context, each taking the context's lock for its own work.
void SetEngineErrorContext(uint16_t code, int32_t osError, int32_t socketError,
                           const TEngineErrorTexts& texts);
void ClearEngineErrorContext();

}  // namespace tuvaro::engine
