/*
 * Runs cursors, directories and sessions against a scripted server in the test process and checks
 * both directions: the parameters of the requests that go out, and the state taken from the
 * replies that come back. The fixture makes a real local table first and builds the server's open
 * reply from its headers, so a remote open can be compared with known fields and indexes. A test
 * registers replies or scripts by request code, starts a session, opens a cursor, runs an
 * operation and then looks up the recorded request. Replies of the wrong shape, BLOB handling by
 * server version, callbacks during a request, clones and a purely local session are covered the
 * same way.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/cursors/cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_stream.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/scripted_server.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_file_format.h"
#include "engine/tables/data_session.h"

namespace tuvaro::engine {
namespace {

using namespace data_file_format;
using testing::I64;
using testing::TReceivedRequest;
using testing::TScriptedServer;
using testing::TServerConnection;
using testing::U16;
using testing::U32;
using testing::U8;

using TParams = std::vector<std::string>;

// The values the scripted server gives out. They differ from one another, so a request that
// carried the directory's handle in place of the cursor's would fail its comparison.
constexpr uint32_t kRemoteDirectoryHandle = 9;
constexpr uint32_t kRemoteCursorHandle = 501;
constexpr uint32_t kRemoteLastAutoInc = 77;

// Joins parameter lists, so that a reply can be written as result, state and image in wire order.
// A braced list cannot be an operand of +, which is why the callers spell out TParams{...}.
TParams operator+(TParams first, const TParams& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The double travels as its 64-bit pattern, not as text or a rounded integer, so that a value such
// as 45000.5 arrives exactly.
std::string RemoteDouble(double value) { return I64(std::bit_cast<int64_t>(value)); }

// The length is passed explicitly because record images and file headers contain zero bytes;
// building the string from the pointer alone would stop at the first one.
std::string RemoteBytes(const uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// A cursor state as the server sends it: positions, the data file's counters, the index file's
// record count, the bookmark and the navigation flags.
TParams RemoteState(uint32_t recordNumber, uint32_t physical, uint32_t count, uint32_t bookmark,
                    bool beforeFirst = false, bool afterLast = false) {
  // The order is the wire order of thirteen values. RemoteState(4, 8, 12, 8) gives record number
  // 4, physical record 8, 12 records, change count 40, 13 in the sixth place, last auto-increment
  // 77, 12 again for the index file, bookmark 8 and two cleared flags. The operation test checks
  // these against the getters, so a changed constant here must be changed there too.
  return {U32(recordNumber), U32(physical),           U32(count),   U32(40),           U32(0),
          U32(count + 1),    U32(kRemoteLastAutoInc), U32(3),       RemoteDouble(0.0), U32(count),
          U32(bookmark),     U8(beforeFirst),         U8(afterLast)};
}

// The open reply for a table: built from the files of the same table made locally, so that the
// remote cursor must come out with the local cursor's fields and indexes.
TParams RemoteOpenReply(TDataCursor& local) {
  // Points into the header of the local table, which must stay open until the reply is complete;
  // SetUp closes it only afterwards.
  const uint8_t* header = local.Table().DataFile().GetHeader().data();
  // The counters come from the local header, but the description and the user version do not. A
  // test that reads "Notes of the server" or major version 3 from the cursor therefore knows they
  // came from the reply.
  TParams params = {U32(LoadUInt32(header + kChangeCount)),
                    U32(LoadUInt32(header + kBlobBlockSize)),
                    U8(header[kVersion]),
                    U32(LoadUInt32(header + kFirstFreeRecord)),
                    U32(LoadUInt32(header + kNextRecordNumber)),
                    U32(LoadUInt32(header + kLastAutoInc)),
                    U16(LoadUInt16(header + kRecordSize)),
                    U16(LoadUInt16(header + kFieldCount)),
                    U16(LoadUInt16(header + kBlobFieldCount)),
                    RemoteDouble(45000.5),
                    "Notes of the server",
                    U8(0),
                    "",
                    U16(LoadUInt16(header + kLanguageId)),
                    U16(LoadUInt16(header + kSortId)),
                    U16(3),
                    U16(4),
                    U32(12)};
  // One buffer serves all the fields: it is filled again for each one, and push_back copies it
  // into the list. Field positions count from 1, so the loop runs up to and including
  // GetFieldCount.
  std::string descriptor(kDescriptorSize, '\0');
  for (uint16_t position = 1; position <= local.GetFieldCount(); ++position) {
    StoreFieldDescriptor(*local.Table().DataFile().GetFieldDef(position),
                         reinterpret_cast<uint8_t*>(descriptor.data()));
    params.push_back(descriptor);
  }
  // The header page of the index file goes as raw bytes, followed by the raw BLOB header. The
  // parameters have no names, so their order after the field descriptors matters.
  params.push_back(RemoteBytes(local.Table().IndexFile().Header(), kIndexPageSize));
  params.push_back(
      RemoteBytes(local.Table().BlobFile().GetHeader().data(), blob_file_format::kHeaderSize));
  params.push_back(U8(0));  // the primary index is active
  // The state comes last and wins over the header values sent before it: the open test expects 77
  // as the last auto-increment value. Physical record 7 is also what OpenedPositionBlock expects
  // in the first request after an open.
  return params + RemoteState(3, 7, 10, 7);
}

// A remote session on a scripted server that knows one table, Notes, and answers each request
// code from a table the test fills.
class RemoteCursorTest : public testing::CursorTableTest {
 protected:
  // The order matters. The local table must exist before its headers can be turned into the open
  // reply, and it is closed only after that. The server starts last, when the answers that opening
  // a session and a cursor needs are already registered.
  void SetUp() override {
    CursorTableTest::SetUp();
    auto local = CreateOpen("Notes", testing::NotesDefinition(), false);
    Answer(REQUEST_OPENDATADIR, {U32(kRemoteDirectoryHandle)});
    Answer(REQUEST_CREATECURSOR, {U32(kRemoteCursorHandle)});
    openReply_ = RemoteOpenReply(*local);
    Answer(REQUEST_OPENCURSOR, openReply_);
    local->Close(false);
    server_ = std::make_unique<TScriptedServer>(
        [this](const TReceivedRequest& request, TServerConnection& peer) { Serve(request, peer); });
  }
  // Taken down from the user to the used. Destroying a cursor may still send close and free
  // requests, so it needs its session, and the session needs a server that still answers. The base
  // fixture goes last.
  void TearDown() override {
    cursor_.reset();
    session_.reset();
    server_.reset();
    CursorTableTest::TearDown();
  }

  // The answer stays in place for each later request with this code until another call replaces
  // it. It has no effect on a code that has a script, since Serve looks at the scripts first.
  void Answer(uint16_t code, TParams params) {
    std::lock_guard lock(mutex_);
    answers_[code] = std::move(params);
  }
  // For replies that a fixed list cannot express: callbacks sent before the reply, an error code,
  // or an answer that changes from one request to the next. A script stays registered until the
  // test ends or another one replaces it.
  void AnswerWith(uint16_t code, std::function<void(TServerConnection&)> script) {
    std::lock_guard lock(mutex_);
    scripts_[code] = std::move(script);
  }

  // Connects, logs in and opens the server's database.
  void StartSession(int64_t serverVersion = 31100) {
    // Set before Connect, because Serve hands this value to AnswerAsUsual for the requests the
    // test has not answered itself. The number holds the version in hundredths with two more
    // digits: 31100 is 3.11 and 30800 is 3.08.
    serverVersion_ = serverVersion;
    session_ = std::make_unique<TDataSession>(false);
    TRemoteClient& client = session_->RemoteClient();
    client.SetRemote(true);
    client.SetRemotePort(server_->Port());
    client.SetRemoteUser("user");
    client.SetRemotePassword("password");
    // The port, user and password must be set by now. Connecting and logging in come before the
    // directory is opened, whose reply brings handle 9.
    client.Connect();
    client.Login();
    remoteDirectory_ = session_->OpenDirectory("Notes DB", "", false);
  }
  TDataCursor& OpenCursor(bool exclusive = false) {
    // Replaces the cursor of an earlier call, which is destroyed here, so a reference returned by
    // that call must not be used any more. The table name and the exclusive flag have to be set
    // before Open, which sends them.
    cursor_ = std::make_unique<TDataCursor>(*remoteDirectory_);
    cursor_->SetTableName("Notes");
    cursor_->SetExclusive(exclusive);
    cursor_->Open();
    return *cursor_;
  }

  // The parameters of the last request with `code`.
  TParams LastSent(uint16_t code) const {
    // Goes through all the recorded requests and keeps overwriting the result, so that the last
    // match remains. Without a match the test is marked as failed and an empty list is returned,
    // which lets the caller's comparison fail as well instead of crashing.
    TParams params;
    bool found = false;
    for (const TReceivedRequest& request : server_->Requests()) {
      if (request.Code == code) {
        params = request.Params;
        found = true;
      }
    }
    EXPECT_TRUE(found) << "no request " << code;
    return params;
  }
  // Counts over the whole test, from the login on. Tests that care about one step alone take the
  // count before it and compare the difference.
  int CountSent(uint16_t code) const {
    int count = 0;
    for (const TReceivedRequest& request : server_->Requests()) count += request.Code == code;
    return count;
  }

  // The position block of the cursor as the open reply left it.
  static TParams OpenedPositionBlock() { return {U32(kRemoteCursorHandle), U32(7), U8(0), U8(0)}; }

  std::unique_ptr<TScriptedServer> server_;
  std::unique_ptr<TDataSession> session_;
  // Not owned: the directory belongs to session_ and the pointer is of no use once the session has
  // been reset.
  TDataDirectory* remoteDirectory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  // The server's open reply for Notes.
  TParams openReply_;

 private:
  void Serve(const TReceivedRequest& request, TServerConnection& peer) {
    // The script or the answer is copied while the lock is held and used after it is released. A
    // script may call Answer or AnswerWith, which take the same non-recursive mutex, and it may
    // wait on the connection; with the lock still held the first would deadlock and the second
    // would block the test's thread.
    std::function<void(TServerConnection&)> script;
    TParams params;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      if (const auto found = scripts_.find(request.Code); found != scripts_.end()) {
        script = found->second;
      } else if (const auto answer = answers_.find(request.Code); answer != answers_.end()) {
        params = answer->second;
        known = true;
      }
    }
    // A script goes before a fixed answer, and a fixed answer before the usual one. The answer
    // uses result code 0, so a test that needs an error result has to use a script.
    if (script) return script(peer);
    if (known) return peer.Reply(0, params);
    testing::AnswerAsUsual(request, peer, serverVersion_);
  }

  // Guards the two maps below, which the test changes while the server may be looking up a
  // request.
  std::mutex mutex_;
  std::map<uint16_t, TParams> answers_;
  std::map<uint16_t, std::function<void(TServerConnection&)>> scripts_;
  int64_t serverVersion_ = 31100;
};

TEST_F(RemoteCursorTest, OpenTakesTheTableFromTheReply) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  EXPECT_EQ(LastSent(REQUEST_OPENDATADIR), TParams{"Notes DB"});
  EXPECT_EQ(LastSent(REQUEST_CREATECURSOR), TParams{U32(kRemoteDirectoryHandle)});
  EXPECT_EQ(LastSent(REQUEST_OPENCURSOR),
            (TParams{U32(kRemoteCursorHandle), "Notes", U8(0), U8(0), U8(0)}));
  EXPECT_EQ(cursor.RemoteHandle(), kRemoteCursorHandle);
  EXPECT_EQ(cursor.GetFieldCount(), 4);
  EXPECT_EQ(cursor.GetFieldDef(2).Name, "Name");
  EXPECT_EQ(cursor.GetTableDescription(), "Notes of the server");
  EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), kRemoteLastAutoInc);
  EXPECT_EQ(cursor.FindIndexSlot("ByName"), 1);
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);
  EXPECT_EQ(cursor.GetRecordCount(), 10u);
  EXPECT_EQ(cursor.GetPosition(), 7u);
  // No file of the table was opened on this side.
  EXPECT_FALSE(cursor.Table().DataFile().IsOpen());

  cursor.Close(false);
  EXPECT_EQ(LastSent(REQUEST_CLOSECURSOR), TParams{U32(kRemoteCursorHandle)});
  // Closing and freeing are two requests: Close sends REQUEST_CLOSECURSOR and keeps the server's
  // cursor, which allows the same object to be opened again or to create a table. Only destroying
  // the object sends REQUEST_FREECURSOR.
  cursor_.reset();
  EXPECT_EQ(LastSent(REQUEST_FREECURSOR), TParams{U32(kRemoteCursorHandle)});
  session_->CloseDirectory(remoteDirectory_, false);
  EXPECT_EQ(LastSent(REQUEST_CLOSEDATADIR), TParams{U32(kRemoteDirectoryHandle)});
}

// One row per operation of an open cursor: the parameters sent after the request code, and the
// reply before and after the cursor state (record 4 of 12, physical record 8).
struct TRemoteOperationRow {
  // Name is the trace label. Sent gets the record image as it was before Run, because Run may
  // overwrite the buffer with the server's image. ReplyHasState false means that the reply carries
  // no cursor state and the cursor must still stand where the open left it.
  const char* Name;
  uint16_t Code;
  std::function<void(TDataCursor&, std::vector<uint8_t>& record)> Run;
  std::function<TParams(const std::string& record)> Sent;
  TParams ReplyBefore;
  bool ReplyHasState = true;
  TParams ReplyAfter = {};
};

TEST_F(RemoteCursorTest, EachOperationSendsItsRequestAndTakesTheCursorState) {
  // An empty `more` is left out altogether. A row that must send an empty parameter therefore adds
  // it through TParams, as SetRange does for its missing upper bound.
  const auto positionBlock = [](const std::string& more = {}) {
    TParams block = RemoteCursorTest::OpenedPositionBlock();
    if (!more.empty()) block.push_back(more);
    return block;
  };
  StartSession();
  // Every byte differs from zero so that the image can be told from an untouched buffer. The
  // memo's first byte, its not-null flag, is the exception: with a value there, CloneCurrentRecord
  // would go on to open the BLOB.
  std::string serverImage(OpenCursor().GetRecordSize(), '\x5A');
  serverImage[cursor_->GetFieldDef(4).Offset] = 0;  // a NULL memo: the copy opens no BLOB
  const std::vector<TRemoteOperationRow> rows = {
      {"First",
       REQUEST_SETTOBEGIN,
       [](TDataCursor& c, auto&) { c.First(); },
       [](const std::string&) { return TParams{U32(kRemoteCursorHandle)}; },
       {}},
      {"Last",
       REQUEST_SETTOEND,
       [](TDataCursor& c, auto&) { c.Last(); },
       [](const std::string&) { return TParams{U32(kRemoteCursorHandle)}; },
       {}},
      {"SetToRecordNumber",
       REQUEST_SETTORECNO,
       [](TDataCursor& c, auto&) { EXPECT_TRUE(c.SetToRecordNumber(4)); },
       [](const std::string&) {
         return TParams{U32(kRemoteCursorHandle), U32(4)};
       },
       {}},
      {"GoToRecordNumber",
       REQUEST_SETTORECNO,
       [](TDataCursor& c, auto&) { c.GoToRecordNumber(4); },
       [](const std::string&) {
         return TParams{U32(kRemoteCursorHandle), U32(4)};
       },
       {}},
      {"GetCurrentRecord",
       REQUEST_GETCURRECORD,
       [](TDataCursor& c, auto& record) { EXPECT_EQ(c.GetCurrentRecord(record.data(), false), 0); },
       [&](const std::string& record) { return positionBlock(record) + TParams{U8(0)}; },
       {U16(0)},
       true,
       {serverImage}},
      {"GetNextRecord",
       REQUEST_GETNEXTRECORD,
       [](TDataCursor& c, auto& record) { EXPECT_EQ(c.GetNextRecord(record.data()), 0); },
       [&](const std::string&) { return positionBlock(U32(1)); },
       {U16(0)},
       true,
       {serverImage}},
      {"GetPriorRecord",
       REQUEST_GETPRIORRECORD,
       [](TDataCursor& c, auto& record) { EXPECT_EQ(c.GetPriorRecord(record.data()), 0); },
       [&](const std::string&) { return positionBlock(U32(1)); },
       {U16(0)},
       true,
       {serverImage}},
      {"ReadRecordBlock",
       REQUEST_READRECORDBLOCK,
       [](TDataCursor& c, auto& record) {
         uint32_t count = 1;
         EXPECT_EQ(c.ReadRecordBlock(count, record.data()), 0);
         EXPECT_EQ(count, 1u);
       },
       [&](const std::string&) { return positionBlock(U32(1)); },
       {U16(0)},
       true,
       {U32(1), serverImage}},
      {"SetToBookmark",
       REQUEST_SETTOBOOKMARK,
       [](TDataCursor& c, auto&) {
         const std::string bookmark = U32(8);
         EXPECT_TRUE(
             c.SetToBookmark(reinterpret_cast<const uint8_t*>(bookmark.data()), true, false));
       },
       [](const std::string&) {
         return TParams{U32(kRemoteCursorHandle), U32(8), U8(1), U8(0)};
       },
       {U8(1)}},
      {"SetIndex",
       REQUEST_SETINDEXNAME,
       [](TDataCursor& c, auto&) {
         // The reply names the slot that is now active in front of the state, here 1, the slot of
         // "ByName"; slot 0 is the primary index.
         c.SetIndex("ByName");
         EXPECT_EQ(c.GetActiveIndex(), 1);
       },
       [&](const std::string&) { return positionBlock("ByName"); },
       {U8(1)}},
      {"FindKey",
       REQUEST_FIND,
       [&](TDataCursor& c, auto& record) {
         // The found record goes to a buffer of its own and is compared here. Its image comes
         // before the state in the reply, so the check after the loop's Run, which looks at
         // ReplyAfter, does not cover it.
         std::vector<uint8_t> found(record.size());
         EXPECT_TRUE(c.FindKey(false, record.data(), found.data(), 0, true, 1));
         EXPECT_EQ(RemoteBytes(found.data(), found.size()), serverImage);
       },
       [&](const std::string& record) {
         return positionBlock() + TParams{U8(0), record, U16(0), U8(1), U8(1)};
       },
       {U8(1), serverImage}},
      {"SetRange",
       REQUEST_SETRANGE,
       [](TDataCursor& c, auto& record) {
         // The null upper bound travels as an empty parameter and not as a missing one, so the
         // field count and the flag after it keep their places.
         c.SetRange(false, record.data(), nullptr, 1, 0);
         EXPECT_TRUE(c.RangeActive());
       },
       [&](const std::string& record) {
         return positionBlock() + TParams{U8(0), record, "", U8(1), U8(0)};
       },
       {}},
      {"ResetRange",
       REQUEST_RESETRANGE,
       [](TDataCursor& c, auto&) { c.ResetRange(); },
       [&](const std::string&) { return positionBlock(); },
       {}},
      {"Refresh",
       REQUEST_REFRESH,
       [](TDataCursor& c, auto&) { c.Refresh(); },
       [&](const std::string&) { return positionBlock(); },
       {}},
      {"AppendRecord",
       REQUEST_APPENDRECORD,
       [](TDataCursor& c, auto& record) { c.AppendRecord(record.data(), true); },
       [&](const std::string& record) {
         // The last value is the number of BLOBs sent along with the record, which belongs to
         // servers from 3.11 on. No BLOB is open here, so it is 0.
         return positionBlock(record) + TParams{U8(1), U16(0)};
       },
       {}},
      {"ModifyRecord",
       REQUEST_MODIFYRECORD,
       [](TDataCursor& c, auto& record) { c.ModifyRecord(record.data(), true, false); },
       [&](const std::string& record) {
         return positionBlock(record) + TParams{U8(1), U8(0), U16(0)};
       },
       {}},
      {"DeleteRecord",
       REQUEST_DELETERECORD,
       [](TDataCursor& c, auto& record) { c.DeleteRecord(record.data(), true); },
       [&](const std::string& record) { return positionBlock(record) + TParams{U8(1)}; },
       {}},
      {"CloneCurrentRecord",
       REQUEST_CLONECURRECORD,
       [](TDataCursor& c, auto& record) { EXPECT_EQ(c.CloneCurrentRecord(record.data()), 0); },
       [&](const std::string&) { return positionBlock(); },
       {U16(0)},
       true,
       {serverImage}},
      {"UnlockRecord",
       REQUEST_WRITEUNLOCKRECORD,
       [](TDataCursor& c, auto&) { c.UnlockRecord(5); },
       [&](const std::string&) { return positionBlock(U32(5)); },
       {},
       false},
      {"CancelRecord",
       REQUEST_CANCELRECORD,
       [](TDataCursor& c, auto&) { c.CancelRecord(); },
       [](const std::string&) { return TParams{U32(kRemoteCursorHandle)}; },
       {},
       false},
      {"FlushBuffers",
       REQUEST_FLUSHBUFFERS,
       [](TDataCursor& c, auto&) { c.FlushBuffers({.Force = true, .Headers = {.Data = true}}); },
       [](const std::string&) {
         return TParams{U32(kRemoteCursorHandle), U8(1), U8(0), U8(1), U8(0), U8(0)};
       },
       {},
       false},
      {"FlushOSBuffers",
       REQUEST_FLUSHOSBUFFERS,
       [](TDataCursor& c, auto&) { c.FlushOSBuffers(); },
       [](const std::string&) { return TParams{U32(kRemoteCursorHandle)}; },
       {},
       false},
      {"SuppressAutoInc",
       REQUEST_SUPPRESSAUTOINC,
       [](TDataCursor& c, auto&) {
         c.SuppressAutoInc(true);
         EXPECT_TRUE(c.AutoIncSuppressed());
       },
       [](const std::string&) {
         return TParams{U32(kRemoteCursorHandle), U8(1)};
       },
       {},
       false},
  };

  for (const TRemoteOperationRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row gets a freshly opened cursor at record 3 on physical record 7. A state left by an
    // earlier row would change the position block and make the rows depend on their order.
    TDataCursor& cursor = OpenCursor();
    Answer(row.Code, row.ReplyBefore + (row.ReplyHasState ? RemoteState(4, 8, 12, 8) : TParams{}) +
                         row.ReplyAfter);
    // The image holds one known value, so the request can be checked to carry the caller's bytes
    // and not an empty record.
    std::vector<uint8_t> record(cursor.GetRecordSize());
    testing::TRow row3(cursor);
    row3.Text(2, "Row three");
    std::memcpy(record.data(), row3.data(), record.size());
    // Copied before Run, since the reading operations write the server's image over the same
    // buffer.
    const std::string sentImage = RemoteBytes(record.data(), record.size());

    row.Run(cursor, record);
    EXPECT_EQ(LastSent(row.Code), row.Sent(sentImage));
    // With a state in the reply, all its numbers must reach their getters, including those kept by
    // the data and index file objects. The physical record count of 12 goes with the 13 that
    // RemoteState sends as count + 1.
    if (row.ReplyHasState) {
      EXPECT_EQ(cursor.GetRecordNumber(), 4u);
      EXPECT_EQ(cursor.GetRecordCount(), 12u);
      EXPECT_EQ(cursor.GetPosition(), 8u);
      EXPECT_EQ(cursor.Table().IndexFile().GetRecordCount(), 12u);
      EXPECT_EQ(cursor.Table().DataFile().GetChangeCount(), 40u);
      EXPECT_EQ(cursor.Table().DataFile().GetPhysicalRecordCount(), 12u);
    } else {
      // Without a state the position must be the one from the open reply: record 3 on physical
      // record 7.
      EXPECT_EQ(cursor.GetRecordNumber(), 3u);
      EXPECT_EQ(cursor.GetPosition(), 7u);
    }
    if (!row.ReplyAfter.empty() && row.ReplyAfter.back() == serverImage) {
      EXPECT_EQ(RemoteBytes(record.data(), record.size()), serverImage);
    }
  }
}

TEST_F(RemoteCursorTest, TableMaintenanceGoesToTheServer) {
  StartSession();
  TDataCursor& cursor = OpenCursor(true);
  // An empty table has both flags set at once: the cursor stands before the first and after the
  // last record.
  Answer(REQUEST_EMPTYTABLE, RemoteState(0, 0, 0, 0, true, true));
  cursor.EmptyTable();
  EXPECT_EQ(LastSent(REQUEST_EMPTYTABLE), OpenedPositionBlock());
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  cursor.Close(false);

  // Table creation and restructuring send the whole definition after the local checks.
  cursor.CreateTable(testing::NotesDefinition(), true, nullptr, {}, {}, false);
  const TParams created = LastSent(REQUEST_CREATETABLE);
  // The positions checked below follow from the counts. The field count is at 12, so the four
  // descriptors are at 13 to 16 and the one at 14 is field 2, "Name"; the index count comes next
  // at 17. A definition with another number of fields shifts everything after 12.
  ASSERT_EQ(created.size(), 26u);
  EXPECT_EQ(TParams(created.begin(), created.begin() + 4),
            (TParams{U32(kRemoteCursorHandle), "Notes", U8(0), U8(0)}));
  EXPECT_EQ(created[12], U16(4));  // field count, then the descriptors
  TFieldDescriptor field;
  LoadFieldDescriptor(reinterpret_cast<const uint8_t*>(created[14].data()), field);
  EXPECT_EQ(field.Name, "Name");
  EXPECT_EQ(field.Offset, 9);               // completed by the local checks
  EXPECT_EQ(created[17], U8(2));            // index count
  EXPECT_EQ(created[22], U8(0));            // replace existing
  EXPECT_EQ(created[23], U32(UINT32_MAX));  // no stop words given: the table keeps its own
  TTableDefinition restructured = testing::NotesDefinition();
  // Drops the memo, which leaves three fields. A restructuring has its field count at position 11,
  // one earlier than a creation.
  restructured.Fields.pop_back();
  restructured.TextIndex = testing::DefinedIndex("", {2});
  cursor.RestructureTable(restructured, true, -1, nullptr, {}, {}, true);
  const TParams sent = LastSent(REQUEST_RESTRUCTURETABLE);
  ASSERT_EQ(sent.size(), 25u);
  EXPECT_EQ(sent[11], U16(3));
  EXPECT_EQ(sent[20], I64(-1));
  EXPECT_EQ(sent.back(), U8(1));
  // A field type of 0 is refused by the checks on this side. The count of creation requests, still
  // 1, shows that the broken definition was not sent.
  EXPECT_EQ(testing::EngineErrorOf([&] {
              TTableDefinition broken = testing::NotesDefinition();
              broken.Fields[1].Type = 0;
              cursor.CreateTable(broken, true, nullptr, {}, {}, false);
            }),
            VDB_INVALIDFLDTYPE);
  EXPECT_EQ(CountSent(REQUEST_CREATETABLE), 1);

  cursor.DeleteTable();
  EXPECT_EQ(LastSent(REQUEST_DELETETABLE), (TParams{U32(kRemoteCursorHandle), "Notes", U8(0)}));
  cursor.RenameTable("Archive");
  EXPECT_EQ(LastSent(REQUEST_RENAMETABLE),
            (TParams{U32(kRemoteCursorHandle), "Notes", "Archive", U8(0)}));

  // The server reports through the cursor's callbacks while it verifies.
  AnswerWith(REQUEST_REPAIRTABLE, [](TServerConnection& peer) {
    // The callbacks arrive before the reply, while the client is still waiting for it: kind 3 ends
    // in the log callback and kind 2, with a text and a percentage, in the progress callback. The
    // closing 0 becomes the false that VerifyOrRepairTable returns.
    peer.Callback(3, {"Record 4: bad key"});
    peer.Callback(2, {"Verifying", U16(50)});
    peer.Reply(0, {U8(0)});
  });
  std::vector<std::string> lines;
  std::vector<int> percents;
  cursor.SetLogCallback([&](TDataCursor&, std::string_view line) { lines.emplace_back(line); });
  cursor.SetProgressCallback(
      [&](TDataCursor&, std::string_view, int percent) { percents.push_back(percent); });
  EXPECT_FALSE(cursor.VerifyOrRepairTable({.VerifyOnly = true}));
  // This request starts with the table's name, without the handle of the cursor that other
  // operations send first.
  EXPECT_EQ(LastSent(REQUEST_REPAIRTABLE),
            (TParams{"Notes", U8(0), U8(1), U8(0), U8(1), U8(1), U8(0)}));
  EXPECT_EQ(lines, std::vector<std::string>{"Record 4: bad key"});
  EXPECT_EQ(percents, std::vector<int>{50});
}

TEST_F(RemoteCursorTest, TransactionsAndTableChecksGoToTheServer) {
  StartSession();
  Answer(REQUEST_TABLEEXISTS, {U8(1)});
  EXPECT_TRUE(remoteDirectory_->TableExists("Notes", false));
  EXPECT_EQ(LastSent(REQUEST_TABLEEXISTS), (TParams{U32(kRemoteDirectoryHandle), "Notes", U8(0)}));
  remoteDirectory_->StartTransaction();
  EXPECT_TRUE(remoteDirectory_->InTransaction());
  EXPECT_EQ(LastSent(REQUEST_STARTTXN), TParams{U32(kRemoteDirectoryHandle)});
  remoteDirectory_->Commit(true, false);
  EXPECT_FALSE(remoteDirectory_->InTransaction());
  EXPECT_EQ(LastSent(REQUEST_COMMITTXN), (TParams{U32(kRemoteDirectoryHandle), U8(1), U8(0)}));
  // A second transaction on the same directory, since Commit ended the first; it is there to be
  // rolled back.
  remoteDirectory_->StartTransaction();
  remoteDirectory_->Rollback();
  EXPECT_EQ(LastSent(REQUEST_ROLLBACKTXN), TParams{U32(kRemoteDirectoryHandle)});

  // A directory opened again by name is the same one, asked for once; by name only it is never
  // asked for.
  EXPECT_EQ(session_->OpenDirectory(" notes db ", "", false), remoteDirectory_);
  // Opened by name only, the directory has no handle on the server, so closing it below has
  // nothing to send. Three OpenDirectory calls thus lead to a single REQUEST_OPENDATADIR.
  TDataDirectory* byName = session_->OpenDirectory("Other", "", true);
  EXPECT_EQ(byName->RemoteHandle(), 0u);
  EXPECT_EQ(CountSent(REQUEST_OPENDATADIR), 1);
  session_->CloseDirectory(byName, true);
  EXPECT_EQ(CountSent(REQUEST_CLOSEDATADIR), 0);
}

// GetNextRecord takes its answers from one block while it lasts; another kind of read asks anew.
TEST_F(RemoteCursorTest, RecordBlockAnswersReadsUntilUsedUp) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  const std::string first(cursor.GetRecordSize(), '\x11');
  const std::string second(cursor.GetRecordSize(), '\x22');
  // Three complete answers in one reply, each made of a result, a state and an image. The third is
  // the end of the file, with the after-last flag set and an empty image.
  Answer(REQUEST_GETNEXTRECORD, TParams{U16(0)} + RemoteState(1, 5, 10, 5) + TParams{first} +
                                    TParams{U16(0)} + RemoteState(2, 6, 10, 6) + TParams{second} +
                                    TParams{U16(VDB_EOF)} + RemoteState(0, 0, 10, 0, false, true) +
                                    TParams{""});
  cursor.SetReadAheadCount(3);
  std::vector<uint8_t> record(cursor.GetRecordSize());
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(RemoteBytes(record.data(), record.size()), first);
  cursor.FlushOSBuffers();  // does not move the cursor: the block stays
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(RemoteBytes(record.data(), record.size()), second);
  EXPECT_EQ(cursor.GetPosition(), 6u);
  // The end comes from the block as well, with no request to the server. The empty image clears
  // the caller's buffer, so the second record's bytes do not remain in it.
  EXPECT_EQ(cursor.GetNextRecord(record.data()), VDB_EOF);
  EXPECT_EQ(RemoteBytes(record.data(), record.size()), std::string(record.size(), '\0'));
  EXPECT_TRUE(cursor.AfterLast());
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD), 1);
  EXPECT_EQ(LastSent(REQUEST_GETNEXTRECORD), OpenedPositionBlock() + TParams{U32(3)});

  // The block is used up: the next read asks with the position the last answer gave.
  EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
  // The reply is the same block again, so two of its answers are left over when GetPriorRecord is
  // called next; that call must send its own request and not use one of them.
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD), 2);
  EXPECT_EQ(LastSent(REQUEST_GETNEXTRECORD),
            (TParams{U32(kRemoteCursorHandle), U32(0), U8(0), U8(1), U32(3)}));
  // A read of another kind does not take the rest of the block.
  Answer(REQUEST_GETPRIORRECORD, TParams{U16(0)} + RemoteState(2, 6, 10, 6) + TParams{second});
  EXPECT_EQ(cursor.GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CountSent(REQUEST_GETPRIORRECORD), 1);
}

// A server whose answers do not fit the cursor gets 15002, never a write past the buffers.
TEST_F(RemoteCursorTest, RepliesThatDoNotFitAreRefused) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  const std::string image(cursor.GetRecordSize(), '\x33');
  std::vector<uint8_t> record(cursor.GetRecordSize());
  // The cases share one open cursor, so a refused reply must also leave it able to send the next
  // request and read its reply.
  const struct {
    const char* name;
    uint16_t code;
    TParams reply;
    std::function<void()> run;
  } cases[] = {
      {"more records than asked for", REQUEST_READRECORDBLOCK,
       TParams{U16(0)} + RemoteState(1, 1, 2, 1) + TParams{U32(2), image + image},
       [&] {
         // Room for one record only: the reply claims two and brings the bytes for both, which
         // would run past the end of the buffer if they were copied.
         uint32_t count = 1;
         cursor.ReadRecordBlock(count, record.data());
       }},
      {"a record of another size", REQUEST_GETCURRECORD,
       TParams{U16(0)} + RemoteState(1, 1, 2, 1) + TParams{image + "x"},
       [&] { cursor.GetCurrentRecord(record.data(), false); }},
      {"a bookmark beyond any key",
       REQUEST_SETTOBEGIN,
       {U32(1), U32(1), U32(2), U32(0), U32(0), U32(3), U32(0), U32(0), RemoteDouble(0), U32(2),
        std::string(kMaxKeySize + 1, 'k'), U8(0), U8(0)},
       [&] { cursor.First(); }},
      {"an index the table does not have", REQUEST_SETINDEXNAME,
       TParams{U8(9)} + RemoteState(1, 1, 2, 1), [&] { cursor.SetIndex("Missing"); }},
      {"a cursor state cut short", REQUEST_SETTOEND, {U32(1), U32(1)}, [&] { cursor.Last(); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    Answer(item.code, item.reply);
    std::fill(record.begin(), record.end(), 0);
    EXPECT_EQ(testing::EngineErrorOf(item.run), VDB_UNCOMPRESS);
  }
}

// Filters: the tree travels in the argument-list form to servers from 3.04 on, else in the plain
// form; activation and removal name the server's handle. A callback filter is asked by the server
// during a read.
TEST_F(RemoteCursorTest, FiltersTravelInTheFormTheServerReads) {
  // Runs the whole life of a filter against a server of the given version and returns the
  // expression bytes that were sent, so that two versions can be compared at the end.
  const auto streamSentTo = [this](int64_t version) {
    StartSession(version);
    TDataCursor& cursor = OpenCursor();
    Answer(REQUEST_ADDEXPRFILTER, {U32(61), U8(2)});
    TFilterOptions options;
    options.CheckSelectivity = true;
    TFilter* filter = cursor.AddFilter("UPPER(Name) = 'A'", nullptr, nullptr, options);
    EXPECT_EQ(filter->RemoteHandle(), 61u);
    EXPECT_EQ(filter->OptimizationLevel(), 2);
    const TParams sent = LastSent(REQUEST_ADDEXPRFILTER);
    // Owns tree, after others, check selectivity and, from 3.11, estimate counts.
    const TParams flags =
        version >= 31100 ? TParams{U8(1), U8(0), U8(1), U8(0)} : TParams{U8(1), U8(0), U8(1)};
    EXPECT_EQ(sent.size(), 3 + flags.size());
    // After the cursor's handle comes the length of the expression in bytes, then the expression
    // itself, then the flags. With four flags the request has seven parameters, with three it has
    // six.
    EXPECT_EQ(sent.at(0), U32(kRemoteCursorHandle));
    EXPECT_EQ(sent.at(1), U32(static_cast<uint32_t>(sent.at(2).size())));
    EXPECT_EQ(TParams(sent.begin() + 3, sent.end()), flags);
    // The argument-list form reads back into a tree; the plain form is another layout.
    TExpTokenPtr tree;
    EXPECT_EQ(DeserializeExpressionTree(
                  {reinterpret_cast<const uint8_t*>(sent.at(2).data()), sent.at(2).size()}, tree),
              version >= 30400);

    Answer(REQUEST_ACTIVATEFILTER, RemoteState(1, 2, 5, 2));
    cursor.ActivateFilter(filter);
    EXPECT_EQ(LastSent(REQUEST_ACTIVATEFILTER), OpenedPositionBlock() + TParams{U32(61)});
    EXPECT_EQ(cursor.GetRecordCount(), 5u);
    Answer(REQUEST_DEACTIVATEFILTER, RemoteState(1, 2, 10, 2));
    // A null filter travels as handle 0. The position block already names physical record 2, which
    // the reply to the activation gave.
    cursor.DeactivateFilter(nullptr);
    EXPECT_EQ(LastSent(REQUEST_DEACTIVATEFILTER),
              (TParams{U32(kRemoteCursorHandle), U32(2), U8(0), U8(0), U32(0)}));
    Answer(REQUEST_DROPFILTER, RemoteState(1, 2, 10, 2));
    cursor.DropFilter(filter);
    EXPECT_EQ(LastSent(REQUEST_DROPFILTER),
              (TParams{U32(kRemoteCursorHandle), U32(2), U8(0), U8(0), U32(61)}));
    EXPECT_EQ(cursor.GetFilterCount(), 0u);
    // The cursor goes before the session it uses. Both must be gone before the next call starts a
    // session with another version.
    cursor_.reset();
    session_.reset();
    return sent.at(2);
  };
  const std::string newer = streamSentTo(31100);
  const std::string older = streamSentTo(30300);
  EXPECT_NE(newer, older);
}

TEST_F(RemoteCursorTest, CallbackFilterIsAskedByTheServer) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  Answer(REQUEST_ADDCALLBACKFILTER, {U32(62)});
  Answer(REQUEST_ACTIVATEFILTER, RemoteState(1, 2, 5, 2));
  TFilterOptions options;
  // The options travel as flags in the order after others, check selectivity, estimate counts.
  // With the first and the last set, the request ends in 1, 0, 1.
  options.AfterOthers = true;
  options.EstimateCounts = true;
  std::vector<uint32_t> asked;
  TFilter* filter = cursor.AddFilter(
      "", nullptr,
      [&](TDataCursor&, const uint8_t*, uint32_t value) {
        asked.push_back(value);
        return value % 2 == 0;
      },
      options);
  EXPECT_EQ(LastSent(REQUEST_ADDCALLBACKFILTER),
            (TParams{U32(kRemoteCursorHandle), U8(1), U8(0), U8(1)}));
  cursor.ActivateFilter(filter);

  const std::string image(cursor.GetRecordSize(), '\x44');
  std::vector<std::string> answers;
  // The server asks about records 6 and 7, one answer at a time, then gives the read's reply.
  AnswerWith(REQUEST_GETNEXTRECORD, [&](TServerConnection& peer) {
    // No reply is sent here, only the first question. The client's answer arrives as a request of
    // its own, REQUEST_CALLBACKRESPONSE, so the exchange goes on in the script for that code.
    peer.Callback(1, {image, U32(6)});
  });
  int answersSeen = 0;
  AnswerWith(REQUEST_CALLBACKRESPONSE, [&](TServerConnection& peer) {
    // The first answer brings the question about record 7; the second one brings the reply that
    // GetNextRecord has been waiting for since its request. The filter accepts even numbers, so 6
    // is answered with 1 and 7 with 0.
    if (++answersSeen == 1) return peer.Callback(1, {image, U32(7)});
    peer.Reply(0, TParams{U16(0)} + RemoteState(1, 6, 5, 6) + TParams{image});
  });
  EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
  EXPECT_EQ(asked, (std::vector<uint32_t>{6, 7}));
  std::vector<std::string> responses;
  for (const TReceivedRequest& request : server_->Requests()) {
    if (request.Code == REQUEST_CALLBACKRESPONSE) responses.push_back(request.Params.at(0));
  }
  EXPECT_EQ(responses, (std::vector<std::string>{U8(1), U8(0)}));
}

// Operations the server offers no request for raise 11286 naming the server, and send nothing.
TEST_F(RemoteCursorTest, OperationsWithoutARequestAreRefused) {
  StartSession();
  TDataCursor& cursor = OpenCursor(true);
  const std::vector<uint8_t> key(kMaxKeySize, 0);
  // Login and open have already been recorded, so the check at the end compares with this number
  // and not with zero.
  const std::size_t sentBefore = server_->Requests().size();
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"Seek", [&] { cursor.Seek(key.data(), true); }},
      {"KeyExists", [&] { cursor.KeyExists(key.data()); }},
      {"SetActiveIndex", [&] { cursor.SetActiveIndex(1); }},
      {"AddIndex", [&] { cursor.AddIndex(testing::DefinedIndex("ByCount", {3})); }},
      {"DeleteIndex", [&] { cursor.DeleteIndex("ByName"); }},
      {"SortTable", [&] { cursor.SortTable({}); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Caught by hand because the error's server and table are checked too, not its code alone.
    try {
      item.run();
      ADD_FAILURE() << "no error";
    } catch (const EVDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), VDB_REMOTEVERSION);
      EXPECT_EQ(error.ErrorServer(), "127.0.0.1");
      EXPECT_EQ(error.ErrorTable(), "Notes");
    }
  }
  EXPECT_EQ(server_->Requests().size(), sentBefore);
}

// The memo field of a record image holds a stored chain: first block and identifier.
void StoreRemoteTestChain(uint8_t* image, uint16_t offset, uint32_t firstBlock, uint32_t id) {
  // The first byte of the field is the not-null flag, so first block 0 makes the field NULL. The
  // offsets of block and identifier count from the start of the field, not of the record.
  image[offset] = firstBlock != 0;
  StoreUInt32(image + offset + kBlobFirstBlock, firstBlock);
  StoreUInt32(image + offset + kBlobIdentifier, id);
}

// The image as the server sees it: the memo field holds the server's handle of the open BLOB.
std::string WithServerBlobHandle(const uint8_t* image, std::size_t size, uint16_t offset,
                                 uint32_t handle) {
  // An open BLOB is marked by a negative first block: handle 41 is stored as -41, the bits
  // 0xFFFFFFD7. All other bytes stay as they are in the image, the not-null flag and the
  // identifier among them, so the caller must pass the image in the state in which it was sent.
  std::string sent = RemoteBytes(image, size);
  StoreUInt32(reinterpret_cast<uint8_t*>(sent.data()) + offset + kBlobFirstBlock,
              static_cast<uint32_t>(-static_cast<int64_t>(handle)));
  return sent;
}

constexpr uint32_t kServerBlobHandle = 41;

// A server before 3.11 keeps an open BLOB's bytes: every read, write, truncation and size is a
// request naming the server's handle, and a posted record carries only that handle.
TEST_F(RemoteCursorTest, OlderServerKeepsTheBytesOfOpenBlobs) {
  StartSession(30800);
  TDataCursor& cursor = OpenCursor();
  const uint16_t notes = cursor.GetFieldDef(4).Offset;
  testing::TRow row(cursor);
  StoreRemoteTestChain(row.data(), notes, 5, 9);
  // Copied before the open, because OpenBlob replaces the first block in the row by a negative
  // handle while the request must carry the stored chain, block 5 and identifier 9.
  const std::string stored = RemoteBytes(row.data(), cursor.GetRecordSize());
  // Handle and size only. A server from 3.11 on adds the bytes as a third value.
  Answer(REQUEST_OPENBLOB, {U32(kServerBlobHandle), U32(50)});
  uint32_t size = 0;
  ASSERT_EQ(cursor.OpenBlob(4, row.data(), kBlobOpenReadWrite, false, false, size), 0);
  EXPECT_EQ(size, 50u);
  EXPECT_EQ(LastSent(REQUEST_OPENBLOB),
            (TParams{U32(kRemoteCursorHandle), U16(4), stored, U8(2), U8(0), U8(0)}));
  EXPECT_LT(static_cast<int32_t>(LoadUInt32(row.data() + notes + kBlobFirstBlock)), 0);

  std::vector<uint8_t> read(100, 0);
  // The rows work on the same open BLOB, one after the other, so their order counts. The size
  // grows from 50 to 53 and is then cut to 0. notNull is the field's flag expected after the step.
  const struct {
    const char* name;
    uint16_t code;
    TParams reply;
    std::function<uint16_t()> run;
    TParams sent;
    uint16_t result;
    bool notNull;
  } rows[] = {
      {"a read past the end",
       REQUEST_GETBLOB,
       {U16(VDB_ENDOFBLOB), std::string(40, 'b')},
       [&] {
         // Reading 100 bytes from offset 10 of a BLOB of 50 gives 40 and the code VDB_ENDOFBLOB.
         // The 41st byte must still be 0, so nothing was written beyond what the server sent.
         uint32_t count = 0;
         const uint16_t code = cursor.GetBlob(4, row.data(), 10, read.data(), 100, count, false);
         EXPECT_EQ(count, 40u);
         EXPECT_EQ(RemoteBytes(read.data(), 41), std::string(40, 'b') + '\0');
         return code;
       },
       {U32(kRemoteCursorHandle), U32(kServerBlobHandle), U32(10), U32(100)},
       VDB_ENDOFBLOB,
       true},
      {"a write that grows it",
       REQUEST_PUTBLOB,
       {U32(53)},
       [&] {
         // Three bytes at offset 50 of a 50-byte BLOB make 53, the new size the server answers
         // with.
         return cursor.PutBlob(4, row.data(), 50, reinterpret_cast<const uint8_t*>("abc"), 3,
                               false);
       },
       {U32(kRemoteCursorHandle), U32(kServerBlobHandle), U32(50), "abc"},
       VDB_NONE,
       true},
      {"its size",
       REQUEST_GETBLOBSIZE,
       {U32(53)},
       [&] {
         uint32_t answered = 0;
         const uint16_t code = cursor.GetBlobSize(4, row.data(), answered, false);
         EXPECT_EQ(answered, 53u);
         return code;
       },
       {U32(kRemoteCursorHandle), U32(kServerBlobHandle)},
       VDB_NONE,
       true},
      {"a truncation to nothing",
       REQUEST_TRUNCATEBLOB,
       {},
       [&] { return cursor.TruncateBlob(4, row.data(), 0, false); },
       {U32(kRemoteCursorHandle), U32(kServerBlobHandle), U32(0)},
       VDB_NONE,
       false},
  };
  for (const auto& item : rows) {
    SCOPED_TRACE(item.name);
    Answer(item.code, item.reply);
    EXPECT_EQ(item.run(), item.result);
    EXPECT_EQ(LastSent(item.code), item.sent);
    // The flag follows the content: a BLOB truncated to nothing makes the field NULL although it
    // is still open.
    EXPECT_EQ(row.data()[notes] != 0, item.notNull);
  }

  // The posted record names the server's BLOB; the bytes stay with the server.
  Answer(REQUEST_APPENDRECORD, RemoteState(4, 8, 12, 8));
  cursor.AppendRecord(row.data(), true);
  // Built from the row after the append, so it includes the cleared not-null flag left by the
  // truncation. A 3.08 server gets no BLOB count after the last flag.
  const std::string sentImage =
      WithServerBlobHandle(row.data(), cursor.GetRecordSize(), notes, kServerBlobHandle);
  EXPECT_EQ(LastSent(REQUEST_APPENDRECORD), (OpenedPositionBlock() + TParams{sentImage, U8(1)}));

  // The last free gives the field the chain the server stored.
  Answer(REQUEST_FREEBLOB, {U32(12), U32(99)});
  EXPECT_EQ(cursor.FreeBlob(4, row.data(), false), 0);
  EXPECT_EQ(LastSent(REQUEST_FREEBLOB),
            (TParams{U32(kRemoteCursorHandle), U32(kServerBlobHandle)}));
  EXPECT_EQ(row.data()[notes], 1);
  EXPECT_EQ(LoadUInt32(row.data() + notes + kBlobFirstBlock), 12u);
  EXPECT_EQ(LoadUInt32(row.data() + notes + kBlobIdentifier), 99u);
  // The handle is gone after the first free, so a second one is refused on this side and the
  // request count stays at 1.
  EXPECT_EQ(cursor.FreeBlob(4, row.data(), false), VDB_INVALIDBLOBHANDLE);
  EXPECT_EQ(CountSent(REQUEST_FREEBLOB), 1);
}

// From 3.11 the open brings the bytes, reads and writes stay on this side, and the modified BLOB
// travels with the record that is posted.
TEST_F(RemoteCursorTest, NewerServerSendsTheBytesAndTakesThemWithTheRecord) {
  StartSession(31100);
  TDataCursor& cursor = OpenCursor();
  const uint16_t notes = cursor.GetFieldDef(4).Offset;
  testing::TRow row(cursor);
  StoreRemoteTestChain(row.data(), notes, 5, 9);
  Answer(REQUEST_OPENBLOB, {U32(kServerBlobHandle), U32(5), "hello"});
  uint32_t size = 0;
  ASSERT_EQ(cursor.OpenBlob(4, row.data(), kBlobOpenReadWrite, false, false, size), 0);
  EXPECT_EQ(size, 5u);
  // Six bytes written at offset 5, the end of "hello", make the size 11. The counts below show
  // that the write, the read and the size were answered from the local bytes.
  ASSERT_EQ(cursor.PutBlob(4, row.data(), 5, reinterpret_cast<const uint8_t*>(" world"), 6, false),
            0);
  std::vector<uint8_t> read(11);
  uint32_t count = 0;
  EXPECT_EQ(cursor.GetBlob(4, row.data(), 0, read.data(), 11, count, false), 0);
  EXPECT_EQ(RemoteBytes(read.data(), count), "hello world");
  EXPECT_EQ(cursor.GetBlobSize(4, row.data(), size, false), 0);
  EXPECT_EQ(size, 11u);
  for (const uint16_t code : {REQUEST_GETBLOB, REQUEST_PUTBLOB, REQUEST_GETBLOBSIZE}) {
    EXPECT_EQ(CountSent(code), 0) << code;
  }

  Answer(REQUEST_APPENDRECORD, RemoteState(4, 8, 12, 8));
  Answer(REQUEST_MODIFYRECORD, RemoteState(4, 8, 12, 8));
  cursor.AppendRecord(row.data(), true);
  const std::string sentImage =
      WithServerBlobHandle(row.data(), cursor.GetRecordSize(), notes, kServerBlobHandle);
  EXPECT_EQ(LastSent(REQUEST_APPENDRECORD),
            (OpenedPositionBlock() +
             TParams{sentImage, U8(1), U16(1), U32(kServerBlobHandle), "hello world"}));
  // Stored with the record: a later change of other fields sends no BLOB.
  cursor.ModifyRecord(row.data(), false, false);
  // The position is 8, taken from the reply to the append. The image still holds the server's
  // handle, since the BLOB stays open, but the BLOB count is 0 because its bytes have not changed
  // since they were stored.
  EXPECT_EQ(LastSent(REQUEST_MODIFYRECORD), (TParams{U32(kRemoteCursorHandle), U32(8), U8(0), U8(0),
                                                     sentImage, U8(0), U8(0), U16(0)}));

  // A deleted record takes its open BLOBs along on the server: nothing is freed by request.
  Answer(REQUEST_DELETERECORD, RemoteState(4, 8, 11, 8));
  // The open BLOB ends with the record: the following FreeBlob finds no handle and returns
  // VDB_INVALIDBLOBHANDLE.
  cursor.DeleteRecord(row.data(), true);
  EXPECT_EQ(cursor.FreeBlob(4, row.data(), false), VDB_INVALIDBLOBHANDLE);
  EXPECT_EQ(CountSent(REQUEST_FREEBLOB), 0);
  EXPECT_EQ(CountSent(REQUEST_FREEALLBLOBS), 0);
}

// Freeing every BLOB is one request, sent only when a BLOB is open; the engine's own BLOBs end
// with the record that is posted, and the server's cursor takes its BLOBs along when it closes.
TEST_F(RemoteCursorTest, OpenBlobsEndWithOneRequestOrWithTheirRecord) {
  StartSession(31100);
  TDataCursor& cursor = OpenCursor();
  testing::TRow row(cursor);
  Answer(REQUEST_OPENBLOB, {U32(kServerBlobHandle), U32(0), ""});
  uint32_t size = 0;
  cursor.FreeAllBlobs(true);
  EXPECT_EQ(CountSent(REQUEST_FREEALLBLOBS), 0);
  ASSERT_EQ(cursor.OpenBlob(4, row.data(), kBlobOpenReadWrite, false, false, size), 0);
  cursor.FreeAllBlobs(false);  // only the engine's own: none
  EXPECT_EQ(CountSent(REQUEST_FREEALLBLOBS), 0);
  cursor.FreeAllBlobs(true);
  EXPECT_EQ(LastSent(REQUEST_FREEALLBLOBS), (TParams{U32(kRemoteCursorHandle), U8(1)}));
  EXPECT_EQ(cursor.GetBlobSize(4, row.data(), size, false), VDB_INVALIDBLOBHANDLE);

  // Opened by the engine for its own use: gone once the record is posted, without a request.
  testing::TRow engineRow(cursor);
  // The fifth argument marks the BLOB as opened by the engine and travels as a flag. That flag
  // decides that posting the record ends the BLOB, whereas one opened by a caller stays open until
  // it is freed.
  ASSERT_EQ(cursor.OpenBlob(4, engineRow.data(), kBlobOpenReadWrite, false, true, size), 0);
  EXPECT_EQ(LastSent(REQUEST_OPENBLOB).at(4), U8(1));  // the engine-opened flag
  Answer(REQUEST_APPENDRECORD, RemoteState(4, 8, 12, 8));
  cursor.AppendRecord(engineRow.data(), true);
  EXPECT_EQ(cursor.GetBlobSize(4, engineRow.data(), size, false), VDB_INVALIDBLOBHANDLE);

  testing::TRow closingRow(cursor);
  ASSERT_EQ(cursor.OpenBlob(4, closingRow.data(), kBlobOpenRead, false, false, size), 0);
  // Earlier steps have already freed BLOBs by request, so only the difference tells whether
  // closing sent another one.
  const int freedBefore = CountSent(REQUEST_FREEALLBLOBS) + CountSent(REQUEST_FREEBLOB);
  cursor.Close(false);
  EXPECT_EQ(CountSent(REQUEST_FREEALLBLOBS) + CountSent(REQUEST_FREEBLOB), freedBefore);
}

// A copied record's BLOBs open as copies, so that the posted copy stores them anew.
TEST_F(RemoteCursorTest, CopiedRecordOpensItsBlobsAsCopies) {
  StartSession(31100);
  TDataCursor& cursor = OpenCursor();
  const uint16_t notes = cursor.GetFieldDef(4).Offset;
  std::string serverImage(cursor.GetRecordSize(), '\0');
  // The memo has a stored chain, which makes CloneCurrentRecord open it on the server; the
  // operation test clears the flag to avoid just that.
  StoreRemoteTestChain(reinterpret_cast<uint8_t*>(serverImage.data()), notes, 5, 9);
  Answer(REQUEST_CLONECURRECORD, TParams{U16(0)} + RemoteState(4, 8, 12, 8) + TParams{serverImage});
  Answer(REQUEST_OPENBLOB, {U32(42), U32(3), "abc"});
  std::vector<uint8_t> copy(cursor.GetRecordSize());
  ASSERT_EQ(cursor.CloneCurrentRecord(copy.data()), 0);
  EXPECT_EQ(LastSent(REQUEST_OPENBLOB),
            (TParams{U32(kRemoteCursorHandle), U16(4), serverImage, U8(2), U8(0), U8(1)}));
  Answer(REQUEST_APPENDRECORD, RemoteState(5, 9, 13, 9));
  cursor.AppendRecord(copy.data(), true);
  const TParams sent = LastSent(REQUEST_APPENDRECORD);
  // Four values of the position block, the image and one flag come first. The BLOB part therefore
  // starts at position 6 with its count, handle and bytes. The bytes go along although nobody
  // wrote to the BLOB, because a copy has nothing stored yet.
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(TParams(sent.begin() + 6, sent.end()), (TParams{U16(1), U32(42), "abc"}));

  // A BLOB the server cannot open fails the copy, naming the table.
  AnswerWith(REQUEST_OPENBLOB, [](TServerConnection& peer) {
    peer.Reply(VDB_MEMOCORRUPT, testing::ErrorTexts("", ""));
  });
  EXPECT_EQ(testing::EngineErrorOf([&] { cursor.CloneCurrentRecord(copy.data()); }),
            VDB_MEMOCORRUPT);
}

// Every length of a BLOB reply is checked before it sizes or reaches anything: 15002, and a
// BLOB the server opened is freed there again.
TEST_F(RemoteCursorTest, BlobRepliesThatDoNotFitAreRefused) {
  // freedOnServer is true for the failed opens: the server has already given out a handle by then,
  // and unless it is freed the BLOB would stay open there.
  const struct {
    const char* name;
    int64_t version;
    uint16_t code;
    TParams reply;
    bool freedOnServer;
  } cases[] = {
      {"a size above the largest BLOB",
       30800,
       REQUEST_OPENBLOB,
       {U32(kServerBlobHandle), U32(0x80000000u)},
       true},
      {"bytes of another length than the size",
       31100,
       REQUEST_OPENBLOB,
       {U32(kServerBlobHandle), U32(5), "hell"},
       true},
      {"more bytes than asked for",
       30800,
       REQUEST_GETBLOB,
       {U16(VDB_ENDOFBLOB), std::string(11, 'x')},
       false},
      {"a full answer cut short", 30800, REQUEST_GETBLOB, {U16(0), std::string(9, 'x')}, false},
      {"a size answer cut short", 30800, REQUEST_GETBLOBSIZE, {U16(7)}, false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // A session for each case, since the version decides which form of the open reply is expected.
    StartSession(item.version);
    TDataCursor& cursor = OpenCursor();
    testing::TRow row(cursor);
    // A valid open for the cases that test a later request. Where the open itself is tested, this
    // answer is replaced below before it is used.
    Answer(REQUEST_OPENBLOB, {U32(kServerBlobHandle), U32(10)});
    Answer(REQUEST_FREEBLOB, {U32(0), U32(0)});
    uint32_t size = 0;
    if (item.code != REQUEST_OPENBLOB) {
      ASSERT_EQ(cursor.OpenBlob(4, row.data(), kBlobOpenRead, false, false, size), 0);
    }
    Answer(item.code, item.reply);
    const int freedBefore = CountSent(REQUEST_FREEBLOB);
    // Ten bytes for the answer and eight behind them filled with 0xEE. An 11-byte answer copied in
    // full would change the first of the eight.
    std::vector<uint8_t> read(10 + 8, 0xEE);
    uint32_t count = 0;
    uint16_t result = 0;
    if (item.code == REQUEST_OPENBLOB) {
      result = cursor.OpenBlob(4, row.data(), kBlobOpenRead, false, false, size);
      // A refused open must not leave a negative handle in the row, or later calls would take the
      // field for an open BLOB.
      EXPECT_EQ(LoadUInt32(row.data() + cursor.GetFieldDef(4).Offset + kBlobFirstBlock), 0u);
    } else if (item.code == REQUEST_GETBLOB) {
      result = cursor.GetBlob(4, row.data(), 0, read.data(), 10, count, false);
    } else {
      result = cursor.GetBlobSize(4, row.data(), size, false);
    }
    EXPECT_EQ(result, VDB_UNCOMPRESS);
    EXPECT_EQ(RemoteBytes(read.data() + 10, 8), std::string(8, '\xEE'));
    EXPECT_EQ(CountSent(REQUEST_FREEBLOB) - freedBefore, item.freedOnServer ? 1 : 0);
    cursor_.reset();
    session_.reset();
  }
}

// The server makes the clone with the source's index, range, filters and position; the clone
// takes its handle and state from the reply and is never created by a request of its own.
TEST_F(RemoteCursorTest, CloneIsMadeByTheServer) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  Answer(REQUEST_ADDEXPRFILTER, {U32(61), U8(2)});
  Answer(REQUEST_ACTIVATEFILTER, RemoteState(1, 2, 5, 2));
  TFilter* filter = cursor.AddFilter("Name = 'A'", nullptr, nullptr, {});
  cursor.ActivateFilter(filter);
  // The clone's handle, then a complete open reply, then whether a range is active and one handle
  // for each filter of the source, in that order.
  TParams cloneReply = TParams{U32(777)} + openReply_;
  // The open reply's cursor state is the clone's: record 3 of 10 on physical record 7.
  cloneReply.push_back(U8(1));    // a range is active
  cloneReply.push_back(U32(65));  // the server's handle of the filter's copy
  Answer(REQUEST_CLONECURSOR, cloneReply);

  std::unique_ptr<TDataCursor> clone = cursor.Clone();
  EXPECT_EQ(LastSent(REQUEST_CLONECURSOR),
            (TParams{U32(kRemoteCursorHandle), U32(2), U8(0), U8(0)}));
  // The one creation was for the source cursor; the clone's handle came with the reply.
  EXPECT_EQ(CountSent(REQUEST_CREATECURSOR), 1);
  EXPECT_EQ(clone->RemoteHandle(), 777u);
  EXPECT_TRUE(clone->IsOpen());
  EXPECT_EQ(clone->GetTableName(), "Notes");
  EXPECT_EQ(clone->GetFieldCount(), 4);
  EXPECT_TRUE(clone->RangeActive());
  EXPECT_EQ(clone->GetRecordNumber(), 3u);
  EXPECT_EQ(clone->GetPosition(), 7u);
  ASSERT_EQ(clone->GetFilterCount(), 1u);
  // The clone's filter is the server's copy: dropping it names the copy's handle.
  Answer(REQUEST_DROPFILTER, RemoteState(1, 2, 10, 2));
  // The request goes out under the clone's own handle 777 and position 7, and the null filter
  // travels as 0.
  clone->DropFilter(nullptr);
  EXPECT_EQ(LastSent(REQUEST_DROPFILTER), (TParams{U32(777), U32(7), U8(0), U8(0), U32(0)}));
  clone.reset();
  EXPECT_EQ(LastSent(REQUEST_CLOSECURSOR), TParams{U32(777)});
  EXPECT_EQ(LastSent(REQUEST_FREECURSOR), TParams{U32(777)});

  // A reply that does not fit closes the clone on the server again.
  Answer(REQUEST_CLONECURSOR, {U32(778), U32(1)});
  // The reply has the handle but not the table. The handle is enough to close and free the
  // server's new cursor, 778, before the error reaches the caller.
  EXPECT_EQ(testing::EngineErrorOf([&] { cursor.Clone(); }), VDB_UNCOMPRESS);
  EXPECT_EQ(LastSent(REQUEST_CLOSECURSOR), TParams{U32(778)});
  EXPECT_EQ(LastSent(REQUEST_FREECURSOR), TParams{U32(778)});
}

// The further callbacks 3 to 9 that only a server calls reach the cursor's slots; slot 7 is an
// exchange whose two bytes go back to the server. Closing clears them, but not slots 1 and 2.
TEST_F(RemoteCursorTest, ServerNotificationsReachTheCursorSlots) {
  StartSession();
  TDataCursor& cursor = OpenCursor();
  std::vector<std::pair<int, int>> heard;
  for (const TCursorNotification slot :
       {kNotifyIndexBuildProgress, kNotifyServer3, kNotifyServer4, kNotifyServer5, kNotifyServer6,
        kNotifyServer8, kNotifyServer9}) {
    // The slot is captured by value, so each callback notes its own slot next to the value it got.
    cursor.SetNotifyCallback(slot, [&heard, slot](TDataCursor&, int value, std::string_view) {
      heard.emplace_back(slot, value);
    });
  }
  std::string exchanged;
  cursor.SetExchangeCallback(
      [&](TDataCursor&, uint8_t value, std::string_view text, uint8_t& first, uint8_t& second) {
        // The two bytes are written into the text before they are changed, which shows what the
        // server sent; the changed values go back in the response.
        exchanged = std::string(text) + ":" + std::to_string(value) + "," + std::to_string(first) +
                    "," + std::to_string(second);
        first = 10;
        second = 20;
      });
  // Kinds 4 to 7 go to slots 3 to 6, kinds 15 and 16 to slots 8 and 9, kind 9 to slot 1.
  const auto notifyAll = [](TServerConnection& peer) {
    // Each value is 100 plus its kind, so a notification delivered to the wrong slot shows up in
    // the pairs: kind 15 must be heard as slot 8 with 115.
    for (const uint16_t kind : {4, 5, 6, 7, 15, 16}) peer.Callback(kind, {U16(100 + kind)});
    peer.Callback(9, {"Index", U16(50)});
    peer.Callback(8, {U8(3), "Ask", U8(1), U8(2)});
  };
  AnswerWith(REQUEST_REFRESH, notifyAll);
  // Only the exchange is answered by the client, and that answer is a request of its own. The
  // reply to the refresh, with its state, therefore has to be sent from this script.
  AnswerWith(REQUEST_CALLBACKRESPONSE,
             [](TServerConnection& peer) { peer.Reply(0, RemoteState(4, 8, 12, 8)); });
  cursor.Refresh();
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{
                       {3, 104}, {4, 105}, {5, 106}, {6, 107}, {8, 115}, {9, 116}, {1, 50}}));
  EXPECT_EQ(exchanged, "Ask:3,1,2");
  EXPECT_EQ(LastSent(REQUEST_CALLBACKRESPONSE), (TParams{U8(10), U8(20)}));
  EXPECT_EQ(cursor.GetPosition(), 8u);

  cursor.Close(false);
  AnswerWith(REQUEST_OPENCURSOR, notifyAll);
  AnswerWith(REQUEST_CALLBACKRESPONSE,
             [this](TServerConnection& peer) { peer.Reply(0, openReply_); });
  heard.clear();
  exchanged.clear();
  cursor.Open();
  // The same notifications arrive during the second open, but only slot 1 still has its callback
  // after the close.
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, 50}}));
  EXPECT_EQ(exchanged, "");
  // Without an exchange callback the bytes go back as they came.
  EXPECT_EQ(LastSent(REQUEST_CALLBACKRESPONSE), (TParams{U8(1), U8(2)}));
}

// A local session never reaches a server, whatever its remote settings say: the server sees no
// connection while a local cursor opens, edits, filters and closes a table.
TEST_F(RemoteCursorTest, LocalSessionConnectsNowhere) {
  // The fixture's local session gets a port and a login that would work, but SetRemote is not
  // called, and that alone decides that nothing connects.
  TRemoteClient& client = directory_->Session().RemoteClient();
  client.SetRemotePort(server_->Port());
  client.SetRemoteUser("user");
  client.SetRemotePassword("password");
  auto cursor = Cursor("Notes", false);
  cursor->Open();
  testing::TRow alpha(*cursor);
  alpha.Text(2, "Alpha");
  cursor->AppendRecord(alpha.data(), true);
  testing::TRow beta(*cursor);
  beta.Text(2, "Beta");
  cursor->AppendRecord(beta.data(), true);
  TFilter* filter = cursor->AddFilter("Name = 'Beta'", nullptr, nullptr, {});
  cursor->ActivateFilter(filter);
  EXPECT_EQ(testing::WalkNames(*cursor), std::vector<std::string>{"Beta"});
  cursor->DeactivateFilter(filter);
  cursor->DropFilter(filter);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->First();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  directory_->StartTransaction();
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  cursor->ModifyRecord(record.data(), true, true);
  directory_->Commit(true, false);
  EXPECT_TRUE(directory_->TableExists("Notes", false));
  cursor->Close(false);
  // Counts connections and not requests, so even a connection that sent nothing would be noticed.
  EXPECT_EQ(server_->Connections(), 0);
}

}  // namespace
}  // namespace tuvaro::engine
