/*
 * Exercises TVDBTable against real table files in a scratch folder: creation, index choice,
 * posting, verify and repair, master-detail links, restructuring and session naming. The tests
 * read definitions, rows and file bytes back after a step and compare them, and failures are
 * matched as text in which "engine: " carries a numeric code and "db: " a message. Two fixtures
 * share table_ and folder_: the first gives flat listings of files and indexes, and the second
 * adds rows with a large memo and snapshots of the folder. Creating, verifying and restructuring
 * work on a closed table, so the tests close it or take a fresh object first.
 */
#include "dataset/vdb_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "engine/cursors/data_cursor.h"
#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using testing::ErrorOf;

// Holds the helpers that turn folder and index state into values a test can compare with one
// EXPECT_EQ.
class VDBTableTest : public testing::TableFixture {
 protected:
  // Counts directory entries without descending into subfolders. The count shows whether a refused
  // operation left anything behind, not whether a file's contents changed.
  int FilesInFolder() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      ++count;
    }
    return count;
  }
  // Renders each definition as name:fields, with ":primary" added for the primary index. A primary
  // index with an empty name over Id therefore reads ":Id:primary", and an index named ByName over
  // Name reads "ByName:Name".
  std::vector<std::string> IndexList(TVDBTable& table) {
    // Clearing the flag makes Update read the definitions again. Otherwise the list could just
    // echo what the test itself added before CreateTable.
    table.IndexDefs().SetUpdated(false);
    table.IndexDefs().Update();
    std::vector<std::string> list;
    for (std::size_t i = 0; i < table.IndexDefs().Count(); ++i) {
      const TIndexDef& def = table.IndexDefs()[i];
      list.push_back(def.Name + ":" + def.Fields + (def.Has(ixPrimary) ? ":primary" : ""));
    }
    return list;
  }
};

TEST_F(VDBTableTest, CreateTablePutsThePrimaryIndexFirstAndAlwaysAddsTheTextIndex) {
  // The fixture's table lists its primary index second.
  auto table = NewTable();
  const std::vector<std::string> list = IndexList(*table);
  // The text index takes no place in this list. It shows up through the cursor below, under index
  // number 32.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], ":Id:primary");
  EXPECT_EQ(list[1], "ByName:Name");
  EXPECT_EQ(list[2], "ByNameExact:Name");
  table->Open();
  EXPECT_EQ(table->Cursor()->GetIndexDef(32).Name(), "Sys Text");
}

TEST_F(VDBTableTest, CreateTableWithoutPrimaryIndexListsNone) {
  // A table with one ordinary index and no primary one: the list must hold just that index, and
  // the text index must still sit at number 32.
  auto table = NewTable("Loose");
  table->FieldDefs().Add("A", TFieldType::ftString, 10);
  table->IndexDefs().Add("ByA", "A", 0);
  table->CreateTable();
  EXPECT_EQ(IndexList(*table), std::vector<std::string>{"ByA:A"});
  table->Open();
  EXPECT_EQ(table->Cursor()->GetIndexDef(32).Name(), "Sys Text");
}

TEST_F(VDBTableTest, AnIndexOfSeventeenFieldsKeepsTheFirstSixteen) {
  auto table = NewTable("Wide");
  std::string fields;
  for (int i = 1; i <= 17; ++i) {
    table->FieldDefs().Add("F" + std::to_string(i), TFieldType::ftInteger);
    // Builds "F1;F2;...;F17", with the separator put before every field but the first.
    fields += (i > 1 ? ";F" : "F") + std::to_string(i);
  }
  table->IndexDefs().Add("ByAll", fields, 0);
  table->CreateTable();
  const std::vector<std::string> list = IndexList(*table);
  ASSERT_EQ(list.size(), 1u);
  // Cutting at the last semicolon removes ";F17", so the expected list ends with F16. The surplus
  // field is dropped without an error.
  EXPECT_EQ(list[0], "ByAll:" + fields.substr(0, fields.rfind(';')));
}

TEST_F(VDBTableTest, LimitsAreRefusedBeforeAnyFileIsMade) {
  // Taken before either attempt, so one comparison after both shows that neither refused creation
  // left a file.
  const int before = FilesInFolder();
  auto fields = NewTable("TooManyFields");
  // The loop adds F0 to F1024, which is 1025 fields. The refusal comes from CreateTable, as adding
  // the definitions succeeds.
  for (int i = 0; i < 1025; ++i) {
    fields->FieldDefs().Add("F" + std::to_string(i), TFieldType::ftInteger);
  }
  EXPECT_EQ(ErrorOf([&] { fields->CreateTable(); }), "engine: 9492");

  auto indexes = NewTable("TooManyIndexes");
  indexes->FieldDefs().Add("A", TFieldType::ftInteger);
  // The names differ, so the refusal comes from the count of 31 and not from a repeated name. All
  // of them may share field A.
  for (int i = 0; i < 31; ++i) indexes->IndexDefs().Add("I" + std::to_string(i), "A", 0);
  EXPECT_EQ(ErrorOf([&] { indexes->CreateTable(); }), "engine: 9487");
  EXPECT_EQ(FilesInFolder(), before);

  // An existing table is not replaced.
  auto again = NewTable();
  again->FieldDefs().Add("A", TFieldType::ftInteger);
  EXPECT_EQ(ErrorOf([&] { again->CreateTable(); }), "engine: 13060");
}

TEST_F(VDBTableTest, IndexChoicesAndTheirErrors) {
  TVDBTable& table = OpenWithRows(3);
  // Picks an index by its fields rather than by its name. The two properties exclude each other:
  // setting one leaves the other empty, as the checks here and after SetIndexName show.
  table.SetIndexFieldNames("Name");
  EXPECT_EQ(table.IndexFieldNames(), "Name");
  EXPECT_EQ(table.IndexName(), "");
  table.Last();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Name3");
  // Rank is a real field without an index and Nope is no field at all, yet both give the same
  // message. A refused choice leaves the earlier one in force, so IndexFieldNames is still "Name".
  EXPECT_EQ(ErrorOf([&] { table.SetIndexFieldNames("Rank"); }), "db: No index for fields 'Rank'");
  EXPECT_EQ(ErrorOf([&] { table.SetIndexFieldNames("Nope"); }), "db: No index for fields 'Nope'");
  EXPECT_EQ(table.IndexFieldNames(), "Name");
  table.SetIndexName("ByNameExact");
  EXPECT_EQ(table.IndexFieldNames(), "");
  // The bookmark follows the index: bookmarks taken now go back to their rows.
  table.First();
  table.Next();
  const TBookmark second = table.GetBookmark();
  table.Last();
  table.GotoBookmark(second);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Name2");
  // Changing the index keeps the current row: the table stays on Name2, where the bookmark had put
  // it.
  table.SetIndexName("");
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Name2");
  // An unknown index name is reported by the engine with a code, unlike unknown index fields,
  // which give a "db: " message.
  EXPECT_EQ(ErrorOf([&] { table.SetIndexName("Missing"); }), "engine: 10022");
}

TEST_F(VDBTableTest, APostRefusedForADuplicateKeyCanBeMendedAndRetried) {
  OpenWithRows(2);
  std::vector<int> codes;
  // The handler changes the row that is still being inserted and asks for another try. Id 2 is
  // taken, so it becomes 3 and the second try succeeds; that is why codes holds a single 9729. An
  // error of another type would be recorded as 0.
  table_->OnPostError = [&](TDataSet& dataSet, const std::exception& error, TDataAction& action) {
    const auto* engineError = dynamic_cast<const engine::EVDBEngineError*>(&error);
    codes.push_back(engineError != nullptr ? engineError->ErrorCode() : 0);
    dataSet.FieldByName("Id").SetAsInteger(3);
    action = TDataAction::daRetry;
  };
  AppendRow(2, "Copy", 30);
  EXPECT_EQ(codes, std::vector<int>{9729});
  EXPECT_EQ(table_->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table_->RecordCount(), 3);
  EXPECT_EQ(table_->FieldByName("Id").AsInteger(), 3);

  // With no handler the error reaches the caller. The table stays in dsInsert with the refused row
  // pending, and Cancel must discard it before the count can be trusted as 3.
  table_->OnPostError = nullptr;
  EXPECT_EQ(ErrorOf([&] { AppendRow(1, "Copy", 40); }), "engine: 9729");
  EXPECT_EQ(table_->State(), TDataSetState::dsInsert);
  table_->Cancel();
  EXPECT_EQ(table_->RecordCount(), 3);
}

TEST_F(VDBTableTest, NamesAndExistence) {
  auto table = std::make_unique<TVDBTable>();
  EXPECT_EQ(ErrorOf([&] { table->Open(); }), "db: Missing table name.");
  // A table name with a path is split at the last slash: the folder part, slash included, becomes
  // DatabaseName, and "Partners" remains as TableName.
  table->SetTableName(folder_.Path() + "/Partners");
  EXPECT_EQ(table->TableName(), "Partners");
  EXPECT_EQ(table->DatabaseName(), folder_.Path() + "/");
  EXPECT_TRUE(table->TableExists());
  table->SetTableName("Absent");
  EXPECT_FALSE(table->TableExists());

  TVDBTable& open = OpenWithRows(2);
  EXPECT_TRUE(open.TableExists());
  open.SetFilterText("Rank > 10");
  open.SetFiltered(true);
  // RecordCount honours the filter, while GetTableRecordCount counts the whole table. One of the
  // two rows has a Rank above 10, hence 1 against 2.
  EXPECT_EQ(open.RecordCount(), 1);
  EXPECT_EQ(open.GetTableRecordCount(), 2);
  EXPECT_EQ(ErrorOf([&] { open.SetTableName("Other"); }),
            "db: Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { open.CreateTable(); }),
            "db: Cannot perform this operation on an open dataset");
}

TEST_F(VDBTableTest, FieldDefinitionsOfAClosedTableUseATemporaryCursor) {
  auto table = NewTable();
  // Reads the five definitions without opening the table, and the null Database afterwards shows
  // that no connection is kept.
  table->FieldDefs().Update();
  ASSERT_EQ(table->FieldDefs().Count(), 5u);
  EXPECT_EQ(table->FieldDefs()[4].Name, "Notes");
  EXPECT_EQ(table->Database(), nullptr);
}

// Verify and repair report their steps and log lines through the events, up to 100 percent.
TEST_F(VDBTableTest, VerifyAndRepairReportProgressAndLogLines) {
  OpenWithRows(4);
  table_->Close();
  // Verify runs first, on the table as written, then repair on the same closed table. Both are
  // held to the same expectations.
  for (bool repair : {false, true}) {
    std::vector<int> percents;
    std::vector<std::string> lines;
    const auto progress = [&](TVDBTable& sender, std::string_view, uint16_t percent) {
      EXPECT_EQ(&sender, table_.get());
      percents.push_back(percent);
    };
    // The line arrives as a string_view, so it is copied into a string to outlast the call.
    const auto log = [&](TVDBTable&, std::string_view line) { lines.emplace_back(line); };
    bool sound = false;
    if (repair) {
      table_->OnRepairProgress = progress;
      table_->OnRepairLog = log;
      sound = table_->RepairTable(false);
    } else {
      table_->OnVerifyProgress = progress;
      table_->OnVerifyLog = log;
      sound = table_->VerifyTable();
    }
    EXPECT_TRUE(sound);
    ASSERT_FALSE(percents.empty());
    // The last report must be 100 and none may exceed it. Whether the steps between rise steadily
    // is not checked.
    EXPECT_EQ(percents.back(), 100);
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
    EXPECT_FALSE(lines.empty());
  }
  // Repairing a sound table must not lose rows: the four are still there before the table is
  // deleted.
  table_->Open();
  EXPECT_EQ(table_->RecordCount(), 4);
  table_->Close();
  table_->DeleteTable();
  EXPECT_FALSE(table_->TableExists());
}

// A detail table follows its master's row through a key range and starts new rows with the
// master's values.
TEST_F(VDBTableTest, ADetailTableShowsTheRowsOfItsMastersKey) {
  // Master and detail are two table objects over the same Partners files. The added row 4 repeats
  // "Name2", so that this key matches two detail rows, Ids 2 and 4.
  TVDBTable& master = OpenWithRows(3);
  AppendRow(4, "Name2", 99);
  master.First();
  master.Next();  // Id 2, Name2
  TDataSource source;
  source.SetDataSet(&master);
  auto detail = NewTable();
  // The detail needs an index that starts with the linked field, as the master's Name value is
  // looked up in it as a key range.
  detail->SetIndexName("ByNameExact");
  detail->SetMasterSource(&source);
  detail->SetMasterFields("Name");
  detail->Open();
  EXPECT_EQ(detail->RecordCount(), 2);
  EXPECT_EQ(detail->FieldByName("Name").AsString(), "Name2");

  // Moving the master is enough to move the detail's range, with no call on the detail. Name1
  // matches one row.
  master.First();
  EXPECT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName("Id").AsInteger(), 1);
  // The new row starts with Name1 from the master, so after Post it falls inside the current range
  // and is listed next to Id 1.
  detail->Append();
  EXPECT_EQ(detail->FieldByName("Name").AsString(), "Name1");
  detail->FieldByName("Id").SetAsInteger(7);
  detail->Post();
  std::vector<int> ids;
  for (detail->First(); !detail->Eof(); detail->Next()) {
    ids.push_back(detail->FieldByName("Id").AsInteger());
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 7}));
  EXPECT_EQ(detail->RecordCount(), 2);

  // A source that points at the detail itself would make the table its own master, so the
  // assignment is refused.
  EXPECT_EQ(ErrorOf([&] {
              TDataSource own;
              own.SetDataSet(detail.get());
              detail->SetMasterSource(&own);
            }),
            "db: Circular data links are not allowed.");
  master.Close();
  // With the master closed the range is lifted and the detail shows the whole table: three rows
  // from the start, then Ids 4 and 7.
  EXPECT_EQ(detail->RecordCount(), 5);
  detail->Close();
  source.SetDataSet(nullptr);
}

// ---- Restructuring ----

// Every file of the folder with its bytes.
std::map<std::string, std::string> RestructureFolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps the bytes as stored, so comparing two of these maps detects a changed,
    // added or missing file.
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Adds restructuring helpers on top of the index listing. They leave the table closed, as
// RestructureTable refuses an open one.
class VDBTableRestructureTest : public VDBTableTest {
 protected:
  // Three partners, the second with a 3000-byte memo; all have Rank 10.
  void FillPartners() {
    OpenWithRows(3);
    for (; !table_->Eof(); table_->Next()) {
      table_->Edit();
      // Equal ranks make a unique index over Rank impossible without losing rows, which the
      // duplicate test relies on.
      table_->FieldByName("Rank").SetAsInteger(10);
      if (table_->FieldByName("Id").AsInteger() == 2) {
        table_->FieldByName("Notes").SetAsString(std::string(3000, 'm'));
      }
      table_->Post();
    }
    table_->Close();
    // A new object carries no handlers or edited definitions over from the filling step.
    table_ = NewTable();
  }
  // "Id|Name|Notes size" per row in primary-key order, reading the field by `nameField`.
  std::vector<std::string> RestructureRows(TVDBTable& table, std::string_view nameField = "Name") {
    std::vector<std::string> rows;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      // The memo is given by its size, so the second partner reads "2|Name2|3000" and the others
      // end in "|0".
      rows.push_back(table.FieldByName("Id").AsString() + "|" +
                     table.FieldByName(nameField).AsString() + "|" +
                     std::to_string(table.FieldByName("Notes").AsString().size()));
    }
    table.Close();
    return rows;
  }
  std::vector<std::string> FieldList(TVDBTable& table) {
    // As in IndexList, the flag is cleared so that the fields come from the stored table. Name
    // with size 40 reads "Name:40".
    table.FieldDefs().SetUpdated(false);
    table.FieldDefs().Update();
    std::vector<std::string> list;
    for (std::size_t i = 0; i < table.FieldDefs().Count(); ++i) {
      const TFieldDef& def = table.FieldDefs()[i];
      list.push_back(def.Name + ":" + std::to_string(def.Size));
    }
    return list;
  }
};

// One restructuring with its expected outcome. The change works on definitions already filled from
// the table, so a case states just its difference.
struct RestructureCase {
  const char* what;
  std::function<void(TRestructureFieldDefs&, TRestructureIndexDefs&)> change;
  std::vector<std::string> fields;   // name:size after the change
  std::vector<std::string> indexes;  // as IndexList gives them
  const char* nameField;             // the field that holds the names afterwards
  bool dataBackup;                   // the old files stay as .DBK
};

TEST_F(VDBTableRestructureTest, ChangesKeepRowsAndBlobsAndTheTableReopensWithThem) {
  const std::vector<std::string> kAllFields = {"Id:0", "Name:40", "Rank:0", "Added:0", "Notes:0"};
  const std::vector<std::string> kAllIndexes = {":Id:primary", "ByName:Name", "ByNameExact:Name"};
  // The expected backup follows the kind of change: widening, adding or dropping a field leaves
  // Partners.DBK, while renaming a field or changing indexes does not. A rename also has to reach
  // the indexes, so ByName then lists Title.
  const std::vector<RestructureCase> cases = {
      {"wider name",
       [](TRestructureFieldDefs& f, TRestructureIndexDefs&) { f[1].Size = 60; },
       {"Id:0", "Name:60", "Rank:0", "Added:0", "Notes:0"},
       kAllIndexes,
       "Name",
       true},
      {"added field",
       [](TRestructureFieldDefs& f, TRestructureIndexDefs&) {
         f.Add("City", TFieldType::ftString, 20);
       },
       {"Id:0", "Name:40", "Rank:0", "Added:0", "Notes:0", "City:20"},
       kAllIndexes,
       "Name",
       true},
      {"dropped field",
       [](TRestructureFieldDefs& f, TRestructureIndexDefs&) { f.Delete(f.IndexOf("Rank")); },
       {"Id:0", "Name:40", "Added:0", "Notes:0"},
       kAllIndexes,
       "Name",
       true},
      {"renamed field",
       [](TRestructureFieldDefs& f, TRestructureIndexDefs&) { f[1].Name = "Title"; },
       {"Id:0", "Title:40", "Rank:0", "Added:0", "Notes:0"},
       {":Id:primary", "ByName:Title", "ByNameExact:Title"},
       "Title",
       false},
      {"added index",
       [](TRestructureFieldDefs&, TRestructureIndexDefs& i) { i.Add("ByRank", "Rank;Id", 0); },
       kAllFields,
       {":Id:primary", "ByName:Name", "ByNameExact:Name", "ByRank:Rank;Id"},
       "Name",
       false},
      {"dropped index",
       [](TRestructureFieldDefs&, TRestructureIndexDefs& i) { i.Delete(i.IndexOf("ByName")); },
       kAllFields,
       {":Id:primary", "ByNameExact:Name"},
       "Name",
       false},
  };
  for (const RestructureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the folder first keeps a .DBK from an earlier case from being counted in this one.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      std::filesystem::remove(entry.path());
    }
    CreatePartnerTable();
    FillPartners();
    const std::vector<std::string> before = RestructureRows(*table_);
    c.change(table_->RestructureFieldDefs(), table_->RestructureIndexDefs());
    table_->RestructureTable();

    // A separate object has to learn the new structure from the files, so the checks don't depend
    // on what table_ remembers.
    auto reopened = NewTable();
    EXPECT_EQ(FieldList(*reopened), c.fields);
    EXPECT_EQ(IndexList(*reopened), c.indexes);
    // Reading through nameField lets renamed data equal the old rows: "1|Name1|0" is the same
    // whether the field is Name or Title.
    EXPECT_EQ(RestructureRows(*reopened, c.nameField), before);
    EXPECT_EQ(RestructureFolderFiles(folder_.Path()).count("Partners.DBK"), c.dataBackup ? 1u : 0u);
    reopened->SetExclusive(true);
    EXPECT_TRUE(reopened->VerifyTable());
  }
}

TEST_F(VDBTableRestructureTest, ANewUniqueIndexOverDuplicatesStopsOrDropsTheSecondRow) {
  FillPartners();
  // Restructuring is tried three times, and a fresh object for each drops the previous handler and
  // its pending definitions.
  const auto addUniqueRank = [this] {
    table_ = NewTable();
    table_->RestructureIndexDefs().Add("ByRankUnique", "Rank", ixUnique);
  };
  const std::map<std::string, std::string> files = RestructureFolderFiles(folder_.Path());
  addUniqueRank();
  // Without a handler the first duplicate raises 9729, and the folder must be byte for byte as
  // before.
  EXPECT_EQ(ErrorOf([&] { table_->RestructureTable(); }), "engine: 9729");
  EXPECT_EQ(RestructureFolderFiles(folder_.Path()), files);

  addUniqueRank();
  std::vector<std::string> losses;
  table_->OnDataLost = [&](TVDBTable&, TDataLossCause cause, std::string_view context,
                           bool& continueRestructure, bool&) {
    losses.push_back(std::to_string(static_cast<int>(cause)) + ":" + std::string(context));
    // Refusing to continue ends the run after one reported loss. RestructureTable then returns
    // without an exception, and the files are unchanged.
    continueRestructure = false;
  };
  table_->RestructureTable();
  EXPECT_EQ(losses, (std::vector<std::string>{"1:ByRankUnique"}));
  EXPECT_EQ(RestructureFolderFiles(folder_.Path()), files);

  addUniqueRank();
  losses.clear();
  std::vector<int> percents;
  // This handler leaves its flags as passed, which means going on. Rows 2 and 3 both collide with
  // the Rank 10 of row 1, so two losses are reported and row 1 alone survives.
  table_->OnDataLost = [&](TVDBTable&, TDataLossCause cause, std::string_view context, bool&,
                           bool&) {
    losses.push_back(std::to_string(static_cast<int>(cause)) + ":" + std::string(context));
  };
  table_->OnRestructureProgress = [&](TVDBTable&, uint16_t percent) {
    percents.push_back(percent);
  };
  table_->RestructureTable();
  EXPECT_EQ(losses, (std::vector<std::string>{"1:ByRankUnique", "1:ByRankUnique"}));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  auto reopened = NewTable();
  EXPECT_EQ(RestructureRows(*reopened), (std::vector<std::string>{"1|Name1|0"}));
}

TEST_F(VDBTableRestructureTest, BadDefinitionsAndAnOpenTableAreRefusedBeforeAnyChange) {
  FillPartners();
  const std::map<std::string, std::string> files = RestructureFolderFiles(folder_.Path());
  // The new index names a field the table lacks; the error comes when RestructureTable runs, not
  // from Add.
  table_->RestructureIndexDefs().Add("ByCity", "City", 0);
  EXPECT_EQ(ErrorOf([&] { table_->RestructureTable(); }), "db: Field 'City' not found");
  // Discards the bad index so that the next error comes from the field definitions alone.
  table_ = NewTable();
  table_->RestructureFieldDefs()[0].Name = "Name";
  // Two fields named "Name".
  EXPECT_EQ(ErrorOf([&] { table_->RestructureTable(); }), "engine: 10038");
  // One comparison covers both refusals above, as the snapshot was taken before the first.
  EXPECT_EQ(RestructureFolderFiles(folder_.Path()), files);
  table_ = NewTable();
  table_->Open();
  EXPECT_EQ(ErrorOf([&] { table_->RestructureTable(); }),
            "db: Cannot perform this operation on an open dataset");
  table_->Close();
}

// An auto-named session gives its name to the datasets and databases of its owner: those there
// when it names itself and those that join later.
TEST_F(VDBTableTest, AnAutoSessionNamesTheOwnersDatasetsAndDatabases) {
  // The form is the shared owner through which the session finds its tables and databases.
  // Declared first, it is destroyed last.
  TComponent form;
  TVDBTable earlier(&form);
  TVDBSession session(&form);
  session.SetName("Sess");
  // The session name is built from the component name plus "_1", so "Sess" gives "Sess_1"; the
  // name must be set by then.
  session.SetAutoSessionName(true);
  EXPECT_EQ(session.SessionName(), "Sess_1");
  EXPECT_EQ(earlier.SessionName(), "Sess_1");

  TVDBTable later(&form);
  TVDBDatabase database(&form);
  EXPECT_EQ(later.SessionName(), "Sess_1");
  EXPECT_EQ(database.SessionName(), "Sess_1");
  EXPECT_EQ(database.Session(), &session);
  // Components of another owner keep their session.
  TVDBTable elsewhere;
  EXPECT_EQ(elsewhere.SessionName(), "");

  // The auto-named session works: the table opens through it.
  later.SetDatabaseName(folder_.Path());
  later.SetTableName("Partners");
  later.Open();
  EXPECT_EQ(later.Database()->Session(), &session);
  later.Close();
  // The table is closed and the session deactivated before the rename. The new component name then
  // gives "Work_1", which is passed on to the owner's datasets again.
  session.SetActive(false);
  session.SetName("Work");
  EXPECT_EQ(later.SessionName(), "Work_1");
}

}  // namespace
}  // namespace tuvaro::dataset
