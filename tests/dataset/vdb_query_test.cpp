/*
 * Runs SQL through TVDBQuery against tables in the fixture's folder and checks the rows, the
 * errors and the prepared or open state left behind. QueryComponentTest works on the small
 * Partners table, QueryValuesTest on a table of long texts, BCD and bytes, and the last tests call
 * EncodeParameters directly, without a table. A test sets folder and text, gives the parameters
 * their values, then opens or executes. Where the stored table itself is in question, the query is
 * closed first and table_ is opened afresh. Failures are compared as text through ErrorOf, with
 * "db:" or "engine:" in front.
 */
#include "dataset/vdb_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using enum TFieldType;
using testing::ErrorOf;

// The partner table with rows 1..4, and queries on its folder.
class QueryComponentTest : public testing::TableFixture {
 protected:
  // Releases the table object once the rows are written, so a query starts with no table component
  // of the fixture on the same table. The expected values below rely on the rows: Name is "Name"
  // plus the Id and Rank is ten times the Id, so row 3 is Name3 with Rank 30.
  void SetUp() override {
    TableFixture::SetUp();
    OpenWithRows(4);
    table_.reset();
  }

  // Neither prepares nor opens, so the caller can still set parameters, a filter or live mode
  // first. The database is given as a folder path instead of a named database.
  std::unique_ptr<TVDBQuery> NewQuery(std::string_view text) {
    auto query = std::make_unique<TVDBQuery>();
    query->SetDatabaseName(folder_.Path());
    query->SetSQL({std::string(text)});
    return query;
  }

  // The Name column of every row of an open dataset, joined by ",".
  static std::string QueryNames(TDataSet& dataSet) {
    // Moves the dataset's cursor to the end, so a caller that needs a certain row must position
    // again. The names come in the dataset's own order, so a comparison checks the order as well
    // as the content; no rows give an empty string.
    std::string names;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      if (!names.empty()) names += ',';
      names += dataSet.FieldByName("Name").AsString();
    }
    return names;
  }
};

// A text of one character counts as no statement, just like no lines at all. The failed Open must
// leave no database held, or the folder would stay in use by a query that never opened.
TEST_F(QueryComponentTest, TooShortOrMissingTextRaisesAtOpen) {
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"x"}, std::vector<std::string>{}}) {
    auto query = NewQuery("");
    // Replaces the single empty line set by NewQuery, so the second case really has no lines.
    query->SetSQL(lines);
    EXPECT_EQ(ErrorOf([&] { query->Open(); }), "db: No SQL statement available");
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);
  }
}

// An Open that had to prepare by itself also unprepares on Close and gives the database back. The
// parameters outlive that, so a new value and another Open are enough: 15 lets ranks 20, 30 and 40
// through, 35 only 40.
TEST_F(QueryComponentTest, OpenShowsTheRowsAndClosingUnprepares) {
  auto query = NewQuery("SELECT * FROM Partners WHERE Rank > :Least");
  query->ParamByName("Least").SetAsInteger(15);
  query->Open();
  EXPECT_EQ(QueryNames(*query), "Name2,Name3,Name4");
  EXPECT_TRUE(query->Prepared());
  query->Close();
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);

  query->ParamByName("Least").SetAsInteger(35);
  query->Open();
  EXPECT_EQ(QueryNames(*query), "Name4");
}

// After an explicit Prepare the statement outlives Close, and UnPrepare is what releases the
// database. Each turn gives the same statement a new Id; a value left from the first turn would
// show Name2 again instead of Name3.
TEST_F(QueryComponentTest, PrepareHoldsTheStatementAcrossOpens) {
  auto query = NewQuery("SELECT * FROM Partners WHERE Id = :Id");
  query->Prepare();
  EXPECT_TRUE(query->Prepared());
  for (int id : {2, 3}) {
    query->ParamByName("Id").SetAsInteger(id);
    query->Open();
    EXPECT_EQ(QueryNames(*query), "Name" + std::to_string(id));
    query->Close();
    EXPECT_TRUE(query->Prepared());
  }
  query->UnPrepare();
  EXPECT_EQ(query->Database(), nullptr);
}

TEST_F(QueryComponentTest, ChangingDatabaseOrSessionUnprepares) {
  auto query = NewQuery("SELECT * FROM Partners");
  query->Prepare();
  // The extra slash still leads to the same folder, but the name is a different text, and that is
  // enough to drop the statement and the database.
  query->SetDatabaseName(folder_.Path() + "/");
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  query->Prepare();
  // This test makes no session of that name. The change alone unprepares, because the statement
  // belongs to the session it was prepared in.
  query->SetSessionName("Other");
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
}

// The statement is prepared once and opened twice, first filtered, then not. If the filter became
// part of the prepared statement, the second Open would still show the two rows with ranks 30 and
// 40. Canned and live results are both tried.
TEST_F(QueryComponentTest, FiltersOfOneOpenDoNotStayOnAPreparedStatement) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto query = NewQuery("SELECT * FROM Partners");
    query->SetRequestLive(live);
    query->Prepare();
    query->SetFilterText("Rank > 20");
    query->SetFiltered(true);
    query->Open();
    EXPECT_EQ(QueryNames(*query), "Name3,Name4");
    query->Close();
    // The filter text stays set; switching Filtered off must be enough to bring all four rows
    // back.
    query->SetFiltered(false);
    query->Open();
    EXPECT_EQ(QueryNames(*query), "Name1,Name2,Name3,Name4");
  }
}

// Aborting is no error: Open returns normally and the query keeps what was found until then. How
// many rows that is depends on when progress is first reported, so the test checks just that some
// of the four are missing.
TEST_F(QueryComponentTest, AbortFromTheProgressHandlerKeepsTheRowsSoFar) {
  auto query = NewQuery("SELECT Name FROM Partners");
  query->OnQueryProgress = [](TVDBQuery&, uint16_t, bool& abort) { abort = true; };
  query->Open();
  EXPECT_LT(query->RecordCount(), 4);
}

// Open and Prepare meet the same engine error, since Open has to prepare first. Neither may leave
// a half-prepared statement or a held database behind.
TEST_F(QueryComponentTest, SyntaxErrorLeavesTheQueryClosedAndUnprepared) {
  auto query = NewQuery("SELEC * FROM Partners");
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "engine: 11949");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(ErrorOf([&] { query->Prepare(); }), "engine: 11949");
  EXPECT_FALSE(query->Prepared());

  // The same object works again after the failure, here with one statement spread over two lines.
  query->SetSQL({"SELECT *", "FROM Partners"});
  query->Open();
  EXPECT_EQ(query->RecordCount(), 4);
}

// ExecSQL notices that the statement yields rows and leaves the query open on them, so there is no
// need to run it again with Open. For a SELECT, RowsAffected is the size of the result: Id < 3
// gives 2.
TEST_F(QueryComponentTest, ExecSqlOfSelectOpensOnItsResult) {
  auto query = NewQuery("SELECT Name FROM Partners WHERE Id < 3");
  query->ExecSQL();
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(QueryNames(*query), "Name1,Name2");
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_GE(query->ExecutionTime(), 0);
  // The result of the first call is still open, and ExecSQL requires a closed query.
  EXPECT_EQ(ErrorOf([&] { query->ExecSQL(); }),
            "db: Cannot perform this operation on an open dataset");
  query->Close();
  EXPECT_EQ(query->Database(), nullptr);

  // The new text brings a parameter without a value. ExecSQL must refuse it and end closed, with
  // no database held.
  query->SetSQL({"SELECT Name FROM Partners WHERE Id = :Id"});
  EXPECT_EQ(ErrorOf([&] { query->ExecSQL(); }), "db: No value for parameter 'Id'");
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->Database(), nullptr);
}

// Without a result to show, ExecSQL unprepares and gives the database back by itself, yet
// RowsAffected must survive that. Ranks 30 and 40 lie above 25, hence 2.
TEST_F(QueryComponentTest, ExecSqlOfDeleteLeavesTheQueryClosed) {
  auto query = NewQuery("DELETE FROM Partners WHERE Rank > :Least");
  query->ParamByName("Least").SetAsInteger(25);
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(query->RowsAffected(), 2);

  // A fresh SELECT reads the table itself, which proves that the two rows are gone and not merely
  // counted.
  query->SetSQL({"SELECT * FROM Partners"});
  query->Open();
  EXPECT_EQ(QueryNames(*query), "Name1,Name2");
}

TEST_F(QueryComponentTest, ParamCheckOffPassesTheTextUnchanged) {
  // The text has colons of two kinds: a pair inside a quoted literal, which is data, and :x, which
  // is a parameter. With checking off both stay as they are and no parameter is made; with it on,
  // :x turns into "?" and the literal is left alone.
  const std::string text = "SELECT * FROM Partners WHERE Name <> 'a::b' AND Id > :x";
  auto query = std::make_unique<TVDBQuery>();
  query->SetParamCheck(false);
  query->SetSQL({text});
  EXPECT_EQ(query->ProcessedText(), text);
  EXPECT_EQ(query->Params().Count(), 0u);

  query->SetParamCheck(true);
  // The text is cleared and set again after the switch, so what ProcessedText returns below was
  // worked out with checking on.
  query->SetSQL({});
  query->SetSQL({text});
  EXPECT_EQ(query->ProcessedText(), "SELECT * FROM Partners WHERE Name <> 'a::b' AND Id > ?");
  EXPECT_EQ(query->Params().Count(), 1u);

  // A colon just before the closing quote must reach the engine as plain text. No row is called
  // "Name1:", so the condition holds for all four.
  auto colon = NewQuery("");
  colon->SetParamCheck(false);
  colon->SetSQL({"SELECT Id FROM Partners WHERE Name <> 'Name1:'"});
  colon->Open();
  EXPECT_EQ(colon->RecordCount(), 4);
}

// A new text closes and unprepares an open query, then matches the parameters by name. Id is in
// both texts and keeps 3; Rank is new, starts null and blocks Open until it has a value. Id = 3 or
// Rank = 10 then finds rows 3 and 1.
TEST_F(QueryComponentTest, ChangedTextKeepsValuesOfParametersThatStay) {
  auto query = NewQuery("SELECT * FROM Partners WHERE Id = :Id");
  query->ParamByName("Id").SetAsInteger(3);
  query->Open();
  query->SetSQL({"SELECT * FROM Partners WHERE Id = :Id OR Rank = :Rank"});
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  ASSERT_EQ(query->Params().Count(), 2u);
  EXPECT_EQ(query->ParamByName("Id").AsString(), "3");
  EXPECT_TRUE(query->ParamByName("Rank").IsNull());
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "db: No value for parameter 'Rank'");
  query->ParamByName("Rank").SetAsInteger(10);
  query->Open();
  EXPECT_EQ(QueryNames(*query), "Name1,Name3");
}

TEST_F(QueryComponentTest, AUrlWithADoubleQuoteFindsItsRow) {
  // Holds both kinds of quote, so wrapping it in either one would not make a valid literal. As a
  // parameter it has to reach the comparison unchanged.
  const std::string url = "http://a.example/?q=\"x\"&y='1'";
  table_ = NewTable();
  table_->Open();
  AppendRow(9, url, 90);
  table_.reset();

  auto query = NewQuery("SELECT Id FROM Partners WHERE Name = :Url");
  query->ParamByName("Url").SetAsString(url);
  query->Open();
  ASSERT_EQ(query->RecordCount(), 1);
  EXPECT_EQ(query->FieldByName("Id").AsInteger(), 9);
}

// Without a setting the limit is -1, which means no limit. A limit set while the query is closed
// takes effect at the next Open and keeps the first rows of the result.
TEST_F(QueryComponentTest, MaxRowCountLimitsTheResult) {
  auto query = NewQuery("SELECT * FROM Partners");
  EXPECT_EQ(query->MaxRowCount(), -1);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 4);
  query->Close();
  query->SetMaxRowCount(2);
  query->Open();
  EXPECT_EQ(QueryNames(*query), "Name1,Name2");
}

TEST_F(QueryComponentTest, LiveResultEditedThroughTheQueryWritesTheTable) {
  auto query = NewQuery("SELECT * FROM Partners WHERE Rank >= 20");
  // Has to be set before Open, which decides between a live result and a separate copy. CanModify
  // then tells whether the result really is live.
  query->SetRequestLive(true);
  query->Open();
  ASSERT_TRUE(query->CanModify());
  EXPECT_FALSE(query->ReadOnly());
  // The first row with Rank of at least 20 is row 2 of the table, so the edit has to turn up in
  // second place there and not in first.
  query->First();
  query->Edit();
  query->FieldByName("Name").SetAsString("Changed");
  query->Post();
  query->Close();

  // Reads through another component after the query is closed, so the new name can only come from
  // the stored table.
  table_ = NewTable();
  table_->Open();
  EXPECT_EQ(QueryNames(*table_), "Name1,Changed,Name3,Name4");
}

// A live result may reorder and compute its columns: edits still land in the table's fields, a
// computed column follows them and takes no value of its own.
TEST_F(QueryComponentTest, ComputedColumnsOfALiveResultFollowEditsAndTakeNoValue) {
  // The columns stand in another order than in the table, with a computed one in front. An edit
  // that went by column position would land in the wrong field.
  auto query = NewQuery("SELECT Rank * 2 AS Twice, Name, Rank FROM Partners WHERE Rank >= 20");
  query->SetRequestLive(true);
  query->Open();
  ASSERT_TRUE(query->CanModify());
  query->First();
  EXPECT_EQ(query->FieldByName("Twice").AsInteger(), 40);
  query->Edit();
  // Twice follows the edited row before it is posted: 25 * 2 gives 50, where the stored 20 gave
  // 40.
  query->FieldByName("Rank").SetAsInteger(25);
  EXPECT_EQ(query->FieldByName("Twice").AsInteger(), 50);
  // The refusal does not end the edit: the Name set next and the Post still go through.
  EXPECT_EQ(ErrorOf([&] { query->FieldByName("Twice").SetAsInteger(1); }),
            "db: Field Twice cannot be modified.");
  query->FieldByName("Name").SetAsString("Changed");
  query->Post();
  EXPECT_EQ(query->FieldByName("Twice").AsInteger(), 50);
  query->Close();

  table_ = NewTable();
  table_->Open();
  EXPECT_EQ(QueryNames(*table_), "Name1,Changed,Name3,Name4");
  // Row 2 is the one edited above; its Rank must be the 25 that was set and not the 50 that was
  // computed.
  table_->First();
  table_->Next();
  EXPECT_EQ(table_->FieldByName("Rank").AsInteger(), 25);
}

TEST_F(QueryComponentTest, ReadOnlyQueryRefusesEditsAndChangesOnlyWhileClosed) {
  auto query = NewQuery("SELECT * FROM Partners");
  // Asks for a live result and forbids changes at once; the ban wins, so CanModify is false. The
  // flag cannot be lifted while the query is open, since the result was opened under it.
  query->SetRequestLive(true);
  query->SetReadOnly(true);
  query->Open();
  EXPECT_FALSE(query->CanModify());
  EXPECT_EQ(ErrorOf([&] { query->SetReadOnly(false); }),
            "db: Cannot perform this operation on an open dataset");
}

// FieldByName needs distinct names. The first column keeps Title and the second becomes Title_1,
// so both values can be reached: the text Name2 and the number 20.
TEST_F(QueryComponentTest, DuplicateColumnNamesGetANumber) {
  auto query = NewQuery("SELECT Name AS Title, Rank AS Title FROM Partners WHERE Id = 2");
  query->Open();
  ASSERT_EQ(query->FieldCount(), 2u);
  EXPECT_EQ(query->Fields(0).FieldName(), "Title");
  EXPECT_EQ(query->Fields(1).FieldName(), "Title_1");
  EXPECT_EQ(query->FieldByName("Title").AsString(), "Name2");
  EXPECT_EQ(query->FieldByName("Title_1").AsInteger(), 20);
}

TEST_F(QueryComponentTest, ProgressReachesTheHandler) {
  auto query = NewQuery("SELECT Name FROM Partners");
  // How many steps arrive is left open. What a handler may rely on is that the sender is the query
  // itself and that the last report is 100.
  std::vector<uint16_t> steps;
  query->OnQueryProgress = [&](TVDBQuery& sender, uint16_t percent, bool&) {
    EXPECT_EQ(&sender, query.get());
    steps.push_back(percent);
  };
  query->Open();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 100);
}

TEST_F(QueryComponentTest, MasterSourceFillsUnboundParameters) {
  table_ = NewTable();
  table_->Open();
  // Declared before the query and therefore destroyed after it, so the query's link does not
  // outlive the source.
  TDataSource source;
  source.SetDataSet(table_.get());
  auto query = NewQuery("SELECT Rank FROM Partners WHERE Id = :Id");
  query->SetDataSource(&source);
  EXPECT_EQ(query->GetDataSource(), &source);
  // Id has no value of its own, so the query takes it from the master's field of that name: master
  // row 1 gives Rank 10. Moving the master to row 2 runs the query again and gives 20. The
  // parameter must stay unbound, or it would stop following the master.
  query->Open();
  EXPECT_EQ(query->FieldByName("Rank").AsInteger(), 10);
  table_->Next();
  EXPECT_EQ(query->FieldByName("Rank").AsInteger(), 20);
  EXPECT_FALSE(query->ParamByName("Id").Bound());

  // A value set by the program goes before the master's field: the master still stands on row 2,
  // but Id 4 gives Rank 40.
  query->ParamByName("Id").SetAsInteger(4);
  query->Close();
  query->Open();
  EXPECT_EQ(query->FieldByName("Rank").AsInteger(), 40);

  // This source shows the query itself, so linking to it would make the query its own master,
  // rerunning whenever it moves.
  TDataSource own;
  own.SetDataSet(query.get());
  EXPECT_EQ(ErrorOf([&] { query->SetDataSource(&own); }),
            "db: Circular data links are not allowed.");
}

TEST_F(QueryComponentTest, MasterWithoutTheParametersFieldRaises) {
  table_ = NewTable();
  table_->Open();
  TDataSource source;
  source.SetDataSet(table_.get());
  // The master has no such field. The error names the missing field, unlike the "No value for
  // parameter" raised where there is no master to ask.
  auto query = NewQuery("SELECT * FROM Partners WHERE Id = :Missing");
  query->SetDataSource(&source);
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "db: Field 'Missing' not found");
  EXPECT_FALSE(query->Active());
}

// A query on an encrypted table asks the session's password handler.
TEST_F(QueryComponentTest, EncryptedTableAsksTheSessionForItsPassword) {
  {
    // The block works on the session's engine handle directly and holds the session lock
    // meanwhile. Lock and cursor both end with the block, before the query opens the table.
    TSessionLock lock(DefaultSession());
    // Handle() is null while the session is inactive, so the session has to be activated before
    // its handle is used.
    DefaultSession().SetActive(true);
    engine::TDataDirectory* directory =
        DefaultSession().Handle()->OpenDirectory("", folder_.Path(), false);
    engine::TDataCursor cursor(*directory);
    cursor.SetTableName("Secret");
    cursor.SetExclusive(true);
    engine::TTableDefinition definition;
    definition.Encrypted = true;
    definition.Password = "pass";
    engine::TFieldDescriptor field;
    field.Number = 1;
    field.Name = "Id";
    field.Type = engine::kTypeInteger;
    definition.Fields.push_back(field);
    definition.Indexes.emplace_back();
    cursor.CreateTable(definition, true, nullptr, {}, {}, false);
    DefaultSession().Handle()->CloseDirectory(directory, false);
  }
  int asked = 0;
  std::string password = "wrong";
  // Adds the current password and says whether the open may go on. Giving up on "wrong" makes Open
  // fail instead of asking for ever.
  DefaultSession().OnPassword = [&](TVDBSession& session, bool& continueOpen) {
    ++asked;
    session.AddPassword(password);
    continueOpen = password != "wrong";
  };
  auto query = NewQuery("SELECT * FROM Secret");
  // ErrorOf answers "(no error)" when nothing was raised, so this accepts any error the refused
  // open brings.
  EXPECT_NE(ErrorOf([&] { query->Open(); }), "(no error)");
  EXPECT_FALSE(query->Active());
  EXPECT_GE(asked, 1);

  // The handler captured the variable by reference, so this assignment changes what it will
  // answer. The wrong password added earlier must not get in the way of the right one.
  password = "pass";
  query->Open();
  EXPECT_EQ(query->RecordCount(), 0);
}

// A table of texts (250 characters and a memo), a BCD and a bytes column: texts up to 250
// characters go inline, longer ones as a memo BLOB; every value keeps its value.
class QueryValuesTest : public testing::TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    auto table = NewTable("Texts");
    table->FieldDefs().Add("Id", ftInteger, 0, true);
    table->FieldDefs().Add("Short", ftString, 250);
    table->FieldDefs().Add("Long", ftMemo);
    table->FieldDefs().Add("Amount", ftBCD, 4);
    table->FieldDefs().Add("Raw", ftBytes, 4);
    table->IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    table->CreateTable();
    table->Open();
    // Each row fills its texts with one letter taken from its Id: 'a' + 1 is 'b' for row 1, 'a' +
    // 2 is 'c' for row 2. Short is filled to its full 250 characters and Long goes beyond them, so
    // a search meets both ways of passing a text. Amount and Raw stay without a value.
    for (int id = 1; id <= 2; ++id) {
      table->Append();
      table->FieldByName("Id").SetAsInteger(id);
      table->FieldByName("Short").SetAsString(std::string(250, static_cast<char>('a' + id)));
      table->FieldByName("Long").SetAsString(std::string(300, static_cast<char>('a' + id)));
      table->Post();
    }
  }

  // Returns the Id if exactly one row matched, otherwise the negated count: 0 for no row, -2 if
  // both matched. The column goes into the text because a parameter can stand for a value but not
  // for a column name.
  int FoundId(std::string_view column, TFieldType type, const std::string& value) {
    TVDBQuery query;
    query.SetDatabaseName(folder_.Path());
    query.SetSQL({"SELECT Id FROM Texts WHERE " + std::string(column) + " = :v"});
    TParam& param = query.ParamByName("v");
    // The type is set before the value, because the type under test and not the variant's own
    // decides how the value is passed.
    param.SetDataType(type);
    param.SetValue(TVariant(value));
    query.Open();
    return query.RecordCount() == 1 ? query.FieldByName("Id").AsInteger() : -query.RecordCount();
  }
};

TEST_F(QueryValuesTest, StringParametersOfEitherLengthFindTheirRows) {
  EXPECT_EQ(FoundId("Short", ftString, std::string(250, 'c')), 2);
  // Blanks at the end do not count: these 253 characters must still match the 250 that are stored.
  EXPECT_EQ(FoundId("Short", ftFixedChar, std::string(250, 'b') + "   "), 1);
  EXPECT_EQ(FoundId("Long", ftString, std::string(300, 'c')), 2);
  EXPECT_EQ(FoundId("Long", ftFixedChar, std::string(300, 'b')), 1);
}

TEST_F(QueryValuesTest, InsertedParametersKeepTheirValues) {
  // The length is given because the second byte is zero; without it the string would end after the
  // first byte.
  const std::string raw("\x01\x00\x02\x03", 4);
  TVDBQuery insert;
  insert.SetDatabaseName(folder_.Path());
  insert.SetSQL({"INSERT INTO Texts (Id, Short, Long, Amount, Raw)",
                 "VALUES (:Id, :Short, :Long, :Amount, :Raw)"});
  insert.ParamByName("Id").SetAsInteger(3);
  insert.ParamByName("Short").SetAsString(std::string(250, 's'));
  insert.ParamByName("Long").SetAsString(std::string(300, 'l'));
  TParam& amount = insert.ParamByName("Amount");
  // The variant holds a double, so the type has to say that it goes to the engine as BCD. Raw
  // below needs the same, as its variant holds a plain string.
  amount.SetDataType(ftBCD);
  amount.SetValue(TVariant(12.34));
  TParam& bytes = insert.ParamByName("Raw");
  bytes.SetDataType(ftBytes);
  bytes.SetValue(TVariant(raw));
  insert.ExecSQL();
  EXPECT_EQ(insert.RowsAffected(), 1);

  TVDBQuery select;
  select.SetDatabaseName(folder_.Path());
  select.SetSQL({"SELECT * FROM Texts WHERE Id = 3"});
  select.Open();
  ASSERT_EQ(select.RecordCount(), 1);
  EXPECT_EQ(select.FieldByName("Short").AsString(), std::string(250, 's'));
  EXPECT_EQ(select.FieldByName("Long").AsString(), std::string(300, 'l'));
  // Compared exactly: two decimals fit into the column, so the value must come back as the same
  // double.
  EXPECT_EQ(select.FieldByName("Amount").AsFloat(), 12.34);
  EXPECT_EQ(select.FieldByName("Raw").AsString(), raw);
}

// ---- Parameters in the statement's form ----

std::string SlotText(const TParameterBlock& block, std::size_t index) {
  // Gives the bytes of one parameter as text. A slot begins with a flag byte, hence the + 1, and
  // then holds Size bytes of value. For a BLOB those bytes are just a pointer and a length, so the
  // memory they lead to must still be alive when this is called.
  const sql::TParameterDescriptor& descriptor = block.Descriptors[index];
  const uint8_t* value = block.Buffer.data() + descriptor.Offset + 1;
  if (descriptor.Type != engine::kTypeBlob) {
    return std::string(reinterpret_cast<const char*>(value), descriptor.Size);
  }
  sql::TBlobParameter slot;
  // Slots follow each other without padding, so this one may start at an odd address; copying
  // avoids a misaligned read.
  std::memcpy(&slot, value, sizeof slot);
  return std::string(reinterpret_cast<const char*>(slot.Data), slot.Length);
}

TEST(QueryParameterEncodingTest, EachTypeGetsItsDescriptorAndSlot) {
  TParams params;
  params.CreateParam(ftString, "Short").SetAsString(std::string(250, 's'));
  params.CreateParam(ftString, "Long").SetAsString(std::string(300, 'l'));
  params.CreateParam(ftFixedChar, "Fixed").SetValue(TVariant(std::string(301, 'f')));
  params.CreateParam(ftString, "Padded").SetAsString("ab  ");
  params.CreateParam(ftString, "Blank").SetAsString("   ");
  params.CreateParam(ftInteger, "Null");
  params.CreateParam(ftBCD, "Amount").SetValue(TVariant(12.34));
  params.CreateParam(ftBytes, "Raw").SetValue(TVariant(std::string("\x01\x00\x02", 3)));
  params.CreateParam(ftBlob, "Data").SetAsBlob(std::string("\x00\xff", 2));
  params.CreateParam(ftInteger, "Count").SetAsInteger(-7);

  const TParameterBlock block = EncodeParameters(params);
  ASSERT_EQ(block.Descriptors.size(), params.Count());
  // One line per parameter, in the order of creation. 250 characters plus the closing zero make
  // 251; "ab  " loses its blanks and takes 3. A text of blanks alone shrinks to its closing zero
  // and counts as having no value. Texts of 300 and 301 characters go as memo BLOBs, and a null
  // integer still takes its 4 bytes.
  const struct {
    uint8_t type, subType, size, decimals;
    bool hasValue;
  } expected[] = {
      {engine::kTypeString, 0, 251, 0, true},
      {engine::kTypeBlob, engine::kSubTypeMemo, sizeof(sql::TBlobParameter), 0, true},
      {engine::kTypeBlob, engine::kSubTypeMemo, sizeof(sql::TBlobParameter), 0, true},
      {engine::kTypeString, 0, 3, 0, true},
      {engine::kTypeString, 0, 1, 0, false},
      {engine::kTypeInteger, 0, 4, 0, false},
      {engine::kTypeBCD, 0, 34, 4, true},
      {engine::kTypeBytes, 0, 3, 0, true},
      {engine::kTypeBlob, 0, sizeof(sql::TBlobParameter), 0, true},
      {engine::kTypeInteger, 0, 4, 0, true},
  };
  // Adds up the slots, a flag byte plus the value each: the first takes 252 bytes, so the second
  // must start at 252. After the loop the sum must be the whole buffer, with no gap and no rest.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < params.Count(); ++i) {
    SCOPED_TRACE(params[i].Name());
    const sql::TParameterDescriptor& descriptor = block.Descriptors[i];
    EXPECT_EQ(descriptor.Type, expected[i].type);
    EXPECT_EQ(descriptor.SubType, expected[i].subType);
    EXPECT_EQ(descriptor.Size, expected[i].size);
    EXPECT_EQ(descriptor.Decimals, expected[i].decimals);
    EXPECT_EQ(descriptor.Offset, offset);
    EXPECT_EQ(block.Buffer[offset], expected[i].hasValue ? 1 : 0);
    offset += descriptor.Size + 1;
  }
  EXPECT_EQ(block.Buffer.size(), offset);
  EXPECT_EQ(SlotText(block, 0), std::string(250, 's') + '\0');
  EXPECT_EQ(SlotText(block, 1), std::string(300, 'l'));
  EXPECT_EQ(SlotText(block, 3), std::string("ab\0", 3));
  EXPECT_EQ(SlotText(block, 7), std::string("\x01\x00\x02", 3));
  EXPECT_EQ(SlotText(block, 8), std::string("\x00\xff", 2));
}

// A parameter cannot be encoded without a definite type. ftUnknown fails with no value set, and
// ftVariant fails although it holds 1; the message is the same for both and names the parameter.
TEST(QueryParameterEncodingTest, ParameterWithoutATypeRaises) {
  TParams params;
  params.CreateParam(ftUnknown, "Nothing");
  EXPECT_EQ(ErrorOf([&] { EncodeParameters(params); }), "db: No value for parameter 'Nothing'");
  TParams cursor;
  cursor.CreateParam(ftVariant, "Any").SetValue(TVariant(int64_t{1}));
  EXPECT_EQ(ErrorOf([&] { EncodeParameters(cursor); }), "db: No value for parameter 'Any'");
}

}  // namespace
}  // namespace tuvaro::dataset
