/*
 * Tests how a project's partner table is connected, defined, opened and released, on real files in
 * a temporary folder. ConnectProjectDatabase only sets names and modes on a database, a table and
 * a query; DefineProjectTable then creates the files or, where the data file exists, just fills
 * the definitions; DisconnectProjectDatabase clears all three components. The tests therefore
 * connect, define and open in that order. The fixture makes new components for each test, and a
 * test replaces the table component where no earlier definitions may linger. The last test checks
 * the cleaning of project names and needs no table.
 */
#include "partners/my_database_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/assertion.h"
#include "core/project/project.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "support/message_box_recorder.h"
#include "support/temporary_folder.h"

namespace tuvaro::partners {
namespace {

using dataset::TFieldType;
using dataset::TVDBDatabase;
using dataset::TVDBQuery;
using dataset::TVDBTable;

// Binary mode keeps line endings untranslated, so two reads of a file can be compared byte for
// byte. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are written out before the function returns.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The main window's pair of components, pointed at a project's table in a private folder.
class MyDatabaseUtilitiesTest : public dataset::testing::SessionFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because it starts the sessions that the components work in.
    SessionFixture::SetUp();
    database_ = std::make_unique<TVDBDatabase>();
    table_ = std::make_unique<TVDBTable>();
    query_ = std::make_unique<TVDBQuery>();
  }
  void TearDown() override {
    // The query and the table refer to the database by name, so they go before it, and all three
    // go before the base fixture ends the sessions.
    query_.reset();
    table_.reset();
    database_.reset();
    SessionFixture::TearDown();
  }

  // For "My Site" this gives the folder, a slash and DB-My-Site.DAT.
  std::string PathOf(std::string_view projectName) const {
    return folder_.Path() + "/" + core::DatabaseFileNameFor(projectName);
  }

  // Returns the result instead of asserting it, since one test expects the connection to be
  // refused.
  bool Connect(std::string_view projectName) {
    return partners::ConnectProjectDatabase(database_.get(), table_.get(), query_.get(),
                                            PathOf(projectName));
  }

  // Fills every required field of a new record; the rest stay empty.
  void AppendPartner(std::string_view url) {
    // AutoInc is a required field too, but it is not set here: the engine numbers the record.
    table_->Append();
    for (const char* stamp :
         {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"}) {
      // Fourteen zeros fill the whole width of these string fields, which the schema declares with
      // size 14 and as required.
      table_->FieldByName(stamp).SetAsString("00000000000000");
    }
    table_->FieldByName("Domain").SetAsString("partner-a.test");
    table_->FieldByName("IncludeInDirectory").SetAsBoolean(true);
    table_->FieldByName("LinksBack").SetAsBoolean(false);
    table_->FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
    table_->FieldByName("LinksToCompetitors").SetAsBoolean(false);
    table_->FieldByName("Relevance").SetAsInteger(100);
    table_->FieldByName("Status").SetAsString("New");
    table_->FieldByName("URL").SetAsString(url);
    // Storing happens here, so a URL that is already in the table makes this helper throw, and the
    // caller has to cancel the record left pending.
    table_->Post();
  }

  test_support::TemporaryFolder folder_;
  std::unique_ptr<TVDBDatabase> database_;
  std::unique_ptr<TVDBTable> table_;
  std::unique_ptr<TVDBQuery> query_;
};

TEST_F(MyDatabaseUtilitiesTest, ConnectNamesTheComponentsAfterTheFileAndOpensNothing) {
  // The database name is the file name without its dots, the one before the extension included:
  // "shop.example v2" becomes DB-shop.example-v2.DAT and then DB-shopexample-v2DAT. Spaces have
  // already turned into hyphens in the file name.
  struct Case {
    std::string projectName, fileName, databaseName;
  };
  for (const Case& c :
       std::vector<Case>{{"My Site", "DB-My-Site.DAT", "DB-My-SiteDAT"},
                         {"shop.example v2", "DB-shop.example-v2.DAT", "DB-shopexample-v2DAT"}}) {
    SCOPED_TRACE(c.projectName);
    // The second case connects the same components again with no disconnect between, so every name
    // left by the first must be replaced.
    ASSERT_TRUE(Connect(c.projectName));
    EXPECT_EQ(database_->Directory(), folder_.Path() + "/");
    EXPECT_EQ(database_->DatabaseName(), c.databaseName);
    EXPECT_EQ(database_->SessionName(), "");
    EXPECT_FALSE(database_->Connected());
    EXPECT_EQ(table_->DatabaseName(), c.databaseName);
    EXPECT_EQ(table_->TableName(), c.fileName);
    EXPECT_EQ(table_->SessionName(), "");
    // Exclusive use is set while the table is still closed, so it applies from the first Open on.
    EXPECT_TRUE(table_->Exclusive());
    EXPECT_FALSE(table_->Active());
    EXPECT_EQ(query_->DatabaseName(), c.databaseName);
    EXPECT_EQ(query_->SessionName(), "");
    EXPECT_TRUE(query_->RequestLive());
    EXPECT_FALSE(query_->Filtered());
    EXPECT_FALSE(query_->Active());
    // An empty folder shows that connecting alone creates no file.
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  }
}

TEST_F(MyDatabaseUtilitiesTest, TheQueryReadsTheTableWhileTheTableIsClosed) {
  // A filter switched on before connecting must not get in the way of the query afterwards.
  query_->SetFiltered(true);
  ASSERT_TRUE(Connect("My Site"));
  ASSERT_TRUE(partners::DefineProjectTable(table_.get()));
  table_->Open();
  AppendPartner("http://www.partner-a.test/");
  // The table is connected for exclusive use, so it has to let go of the file before the query can
  // open it.
  table_->Close();
  query_->SetSQL({"SELECT URL FROM \"DB-My-Site.DAT\""});
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 1);
  EXPECT_EQ(query_->FieldByName("URL").AsString(), "http://www.partner-a.test/");
  // The query is still open here, so disconnecting has to close it as well as clear its database
  // name.
  ASSERT_TRUE(partners::DisconnectProjectDatabase(database_.get(), table_.get(), query_.get()));
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->DatabaseName(), "");
}

TEST_F(MyDatabaseUtilitiesTest, TheCreatedTableReadsBackTheSchema) {
  ASSERT_TRUE(Connect("My Site"));
  ASSERT_TRUE(partners::DefineProjectTable(table_.get()));
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_.File(std::string("DB-My-Site") + extension)))
        << extension;
  }

  // A fresh component reads the definitions from the file alone.
  table_ = std::make_unique<TVDBTable>();
  // DefineProjectTable is left out on purpose after this call: with it, the definitions could come
  // from the code instead of the file.
  ASSERT_TRUE(Connect("My Site"));
  table_->Open();
  struct Field {
    std::string name;
    TFieldType type;
    std::size_t size;
    bool required;
  };
  // The order matters, since definitions are compared by position. A size of 0 marks a type whose
  // size is not compared.
  const std::vector<Field> fields{
      {"AutoInc", TFieldType::ftAutoInc, 0, true},
      {"Contact", TFieldType::ftMemo, 0, false},
      {"CrawlDate", TFieldType::ftString, 14, true},
      {"Domain", TFieldType::ftString, 250, true},
      {"EmailHistory", TFieldType::ftMemo, 0, false},
      {"IncludeInDirectory", TFieldType::ftBoolean, 0, true},
      {"Keywords", TFieldType::ftMemo, 0, false},
      {"LastEmailDate", TFieldType::ftString, 14, true},
      {"LinkRequestDate", TFieldType::ftString, 14, true},
      {"LinksBack", TFieldType::ftBoolean, 0, true},
      {"LinksBackCheckDate", TFieldType::ftString, 14, true},
      {"LinksBackCheckHTTPCode", TFieldType::ftWord, 0, true},
      {"LinksBackURL", TFieldType::ftString, 250, false},
      {"LinksPageBannerURL", TFieldType::ftString, 250, false},
      {"LinksPageCategory", TFieldType::ftString, 250, false},
      {"LinksPageDescription", TFieldType::ftMemo, 0, false},
      {"LinksPageLink", TFieldType::ftString, 250, false},
      {"LinksPageLinkText", TFieldType::ftString, 250, false},
      {"LinksPageSubCategory", TFieldType::ftString, 250, false},
      {"LinksToCompetitors", TFieldType::ftBoolean, 0, true},
      {"Notes", TFieldType::ftMemo, 0, false},
      {"Relevance", TFieldType::ftWord, 0, true},
      {"SelectedContactEmail", TFieldType::ftString, 250, false},
      {"SelectedContactName", TFieldType::ftString, 250, false},
      {"Status", TFieldType::ftString, 250, true},
      {"Title", TFieldType::ftString, 250, false},
      {"URL", TFieldType::ftString, 250, true},
  };
  const dataset::TFieldDefs& defs = table_->FieldDefs();
  // This has to stop the test on a mismatch, because the loop below indexes both lists up to the
  // expected count.
  ASSERT_EQ(defs.Count(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(defs[i].Name, fields[i].name);
    EXPECT_EQ(defs[i].DataType, fields[i].type);
    if (fields[i].type == TFieldType::ftString) {
      EXPECT_EQ(defs[i].Size, fields[i].size);
    }
    EXPECT_EQ(defs[i].Required, fields[i].required);
  }

  struct Index {
    std::string name, fields;
    uint8_t options;
  };
  const std::vector<Index> indexes{
      // The engine keeps its primary index unnamed.
      {"", "URL", dataset::ixPrimary | dataset::ixUnique | dataset::ixCaseInsensitive},
      {"IdxStatus", "Status", dataset::ixCaseInsensitive},
      {"IdxDomain", "Domain", dataset::ixCaseInsensitive},
      {"IdxIncludeInLD", "IncludeInDirectory", 0},
  };
  // Reads the index definitions from the open table before they are compared.
  table_->IndexDefs().Update();
  const dataset::TIndexDefs& read = table_->IndexDefs();
  ASSERT_EQ(read.Count(), indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE(indexes[i].name);
    EXPECT_EQ(read[i].Name, indexes[i].name);
    EXPECT_EQ(read[i].Fields, indexes[i].fields);
    EXPECT_EQ(read[i].Options, indexes[i].options);
  }
}

TEST_F(MyDatabaseUtilitiesTest, AUrlDifferingOnlyInCaseIsRefused) {
  ASSERT_TRUE(Connect("My Site"));
  ASSERT_TRUE(partners::DefineProjectTable(table_.get()));
  table_->Open();
  AppendPartner("http://www.partner-a.test/links.html");
  try {
    // The primary index is unique and ignores case, so this URL has the same key as the first one.
    AppendPartner("HTTP://WWW.Partner-A.test/Links.html");
    ADD_FAILURE() << "the second URL was stored";
  } catch (const engine::EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), engine::VDB_KEYVIOL);
  }
  // Drops the refused record so that the next one starts afresh. The final count of 2 is then the
  // first partner and partner-b.
  table_->Cancel();
  AppendPartner("http://www.partner-b.test/");
  EXPECT_EQ(table_->RecordCount(), 2);
}

// Defining the table of an existing file declares the schema on the component only: neither an
// older table nor a damaged file is rewritten, so nothing the user stored is lost.
TEST_F(MyDatabaseUtilitiesTest, AnExistingDataFileStaysByteForByte) {
  // Each function puts one kind of existing file in an empty folder. The map runs them in the
  // order of their names, so none may rely on another.
  const std::map<std::string, std::function<void()>> existingFiles{
      {"a table with a row",
       [&] {
         ASSERT_TRUE(Connect("My Site"));
         ASSERT_TRUE(partners::DefineProjectTable(table_.get()));
         table_->Open();
         AppendPartner("http://www.partner-a.test/");
         table_->Close();
       }},
      {"an older table",
       [&] {
         TVDBTable older;
         older.SetDatabaseName(folder_.Path());
         older.SetTableName("DB-My-Site.DAT");
         // One field and no index, far less than the present schema, so a rewrite would show in
         // the bytes.
         older.FieldDefs().Add("URL", TFieldType::ftString, 250, true);
         older.CreateTable();
       }},
      {"a damaged file", [&] { WriteFile(PathOf("My Site"), std::string(3000, '\xA5')); }},
  };
  for (const auto& [name, makeFile] : existingFiles) {
    SCOPED_TRACE(name);
    // Removes what the previous case left, side files included.
    std::filesystem::remove_all(folder_.Path());
    std::filesystem::create_directory(folder_.Path());
    makeFile();
    // Keyed by path, so a file that is added or removed shows up as well as one whose bytes
    // change.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      before[entry.path().string()] = ReadFile(entry.path().string());
    }

    table_ = std::make_unique<TVDBTable>();
    ASSERT_TRUE(Connect("My Site"));
    EXPECT_TRUE(partners::DefineProjectTable(table_.get()));
    // The counts are those of the full schema even where the file has a single field or is
    // unreadable, so the definitions come from the code.
    EXPECT_EQ(table_->FieldDefs().Count(), 27u);
    EXPECT_EQ(table_->IndexDefs().Count(), 4u);
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      after[entry.path().string()] = ReadFile(entry.path().string());
    }
    // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
    EXPECT_TRUE(before == after);
  }
}

TEST_F(MyDatabaseUtilitiesTest, FailuresAreResultsWithoutAMessage) {
  test_support::MessageBoxRecorder boxes;
  {
    // Another database of the default session already has the name.
    TVDBDatabase other;
    // This is the name Connect derives from DB-My-Site.DAT. It is free again when the scope ends,
    // which lets the next connection succeed.
    other.SetDatabaseName("DB-My-SiteDAT");
    EXPECT_FALSE(Connect("My Site"));
  }
  // No folder to make the table in.
  ASSERT_TRUE(partners::ConnectProjectDatabase(database_.get(), table_.get(), query_.get(),
                                               folder_.File("missing/DB-My-Site.DAT")));
  // Connecting succeeded because it touches no file; the missing folder only matters once the
  // table has to be created, and it is not created on the way.
  EXPECT_FALSE(partners::DefineProjectTable(table_.get()));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("missing")));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MyDatabaseUtilitiesTest, DisconnectReleasesTheTable) {
  ASSERT_TRUE(Connect("My Site"));
  ASSERT_TRUE(partners::DefineProjectTable(table_.get()));
  table_->Open();
  // The table is still open and held exclusively, so disconnecting must close it before clearing
  // its names.
  ASSERT_TRUE(partners::DisconnectProjectDatabase(database_.get(), table_.get(), query_.get()));
  EXPECT_FALSE(table_->Active());
  EXPECT_EQ(table_->TableName(), "");
  EXPECT_EQ(table_->DatabaseName(), "");
  EXPECT_FALSE(table_->Exclusive());
  EXPECT_FALSE(database_->Connected());
  EXPECT_EQ(database_->Directory(), "");
  EXPECT_EQ(database_->DatabaseName(), "");

  // The exclusive hold is gone: another component opens the file exclusively, and the pair can
  // be connected again afterwards.
  TVDBTable next;
  // The folder path serves as the database name here, so this component does not depend on the
  // pair just released.
  next.SetDatabaseName(folder_.Path());
  next.SetTableName("DB-My-Site.DAT");
  next.SetExclusive(true);
  next.Open();
  next.Close();
  EXPECT_TRUE(Connect("My Site"));
}

TEST_F(MyDatabaseUtilitiesTest, AMissingComponentIsAProgrammingError) {
  // One call for each pointer that may be null: three for connecting, one for defining and three
  // for disconnecting. These throw, unlike the failures above, which return false.
  const std::vector<std::function<void()>> calls{
      [&] {
        partners::ConnectProjectDatabase(nullptr, table_.get(), query_.get(), PathOf("My Site"));
      },
      [&] {
        partners::ConnectProjectDatabase(database_.get(), nullptr, query_.get(), PathOf("My Site"));
      },
      [&] {
        partners::ConnectProjectDatabase(database_.get(), table_.get(), nullptr, PathOf("My Site"));
      },
      [&] { partners::DefineProjectTable(nullptr); },
      [&] { partners::DisconnectProjectDatabase(nullptr, table_.get(), query_.get()); },
      [&] { partners::DisconnectProjectDatabase(database_.get(), nullptr, query_.get()); },
      [&] { partners::DisconnectProjectDatabase(database_.get(), table_.get(), nullptr); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_THROW(calls[i](), core::EAssertionFailed) << "call " << i;
  }
}

TEST(CleanProjectNameTest, KeepsWhatAFileNameCanHold) {
  // Spaces are trimmed after the forbidden characters are removed: "/ My Site :" first becomes "
  // My Site " and then "My Site". Inner spaces, dots and letters beyond ASCII stay, and a name
  // made only of forbidden characters ends up empty.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  My/Si:te\"'s  ", "MySites"},
      {"a\\b*c?d<e>f|g", "abcdefg"},
      {"/ My Site :", "My Site"},
      {"Café.Shop 2", "Café.Shop 2"},
      {"\"'/", ""},
  };
  for (const auto& [name, cleaned] : cases)
    EXPECT_EQ(partners::CleanProjectName(name), cleaned) << name;
}

}  // namespace
}  // namespace tuvaro::partners
