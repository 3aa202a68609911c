/*
 * Drives TPartnerTable through opening, focusing, editing, adding, visiting, renaming, filtering
 * and batch changes on a real table file, and checks what ends up stored. The fixture seeds three
 * partners and connects a table component to their file, which a test then opens itself or leaves
 * closed. Most checks take a map of the stored partners, apply the expected change to it, run the
 * operation and compare with a second map. Stored() builds that map through new components, so
 * values still held by the old ones cannot pass for stored ones. It also replaces table_ and
 * leaves it closed, so a test has to open it again before going on.
 */
#include "partners/partner_table.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/assertion.h"
#include "core/project/project.h"
#include "core/search/analysed_site.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "partners/link_check_evaluation.h"
#include "partners/partner_folder_fixture.h"
#include "partners/partner_record.h"
#include "partners/search_results.h"

namespace tuvaro::partners {

// A failed comparison names the partner's fields in place of the record's bytes.
void PrintTo(const TPartnerRecord& partner, std::ostream* out) {
  // gtest finds PrintTo by argument-dependent lookup, so this overload has to stay in the record's
  // own namespace, outside the unnamed one below.
  for (const TPartnerField& field : kPartnerFields) {
    *out << field.Name << '=';
    // Member is a variant of pointers to members, one alternative for each member type; the
    // generic lambda lets texts, numbers and booleans go through the same line.
    std::visit([&](auto member) { *out << partner.*member; }, field.Member);
    *out << "; ";
  }
}

namespace {

constexpr char kProject[] = "My Site";
constexpr char kA[] = "http://www.a.test/";
constexpr char kB[] = "http://www.b.test/";
constexpr char kC[] = "http://www.c.test/";
constexpr char kCheckTime[] = "20261217120000";

using TStored = std::map<std::string, TPartnerRecord>;

// The partner table of a project seeded with three partners (a, b, c), driven through
// TPartnerTable as the windows drive it; what a test leaves is read back from a table opened
// again by fresh components.
class PartnerTableTest : public PartnerFolderTest {
 protected:
  void SetUp() override {
    PartnerFolderTest::SetUp();
    // The partners are seeded before the table component connects, so the file is already there
    // when Reconnect runs; table_ is still null then, and Reconnect skips the disconnect.
    SeedPartners(kProject, {kA, kB, kC});
    project_ = std::make_unique<core::TProject>(kProject);
    Reconnect();
  }

  void TearDown() override {
    table_.reset();
    project_.reset();
    PartnerFolderTest::TearDown();
  }

  // New components on the same table file (the old ones let go of it first).
  void Reconnect() {
    if (table_) {
      // An ASSERT in a helper leaves only the helper: if the disconnect fails, the failure is
      // recorded, table_ stays the old component and the calling test runs on.
      ASSERT_TRUE(table_->Disconnect());
    }
    table_ = std::make_unique<TPartnerTable>();
    ASSERT_TRUE(table_->ConnectTo(project_->DatabasePath));
  }

  // Goes over to a new project `name` seeded as the first one was.
  void UseNewProject(const char* name) {
    // A case that moves to its own project starts from freshly seeded rows, so the writes of an
    // earlier case cannot reach its comparison. The names passed in must therefore differ from
    // each other.
    SeedPartners(name, {kA, kB, kC});
    project_ = std::make_unique<core::TProject>(name);
    Reconnect();
  }

  // Every stored partner by URL, read after the table was closed and opened again by new
  // components; the table is left closed.
  TStored Stored() {
    // An edit that was never posted is dropped first, so the map holds posted values only. Tests
    // that leave the record in edit rely on this.
    table_->CancelPendingEdit();
    table_->Close();
    // This replaces table_, so a reference taken from ListTable() before a call of Stored() must
    // not be used after it; fetch it again, as the loops below do.
    Reconnect();
    TStored stored;
    table_->Open();
    dataset::TVDBTable& rows = *table_->ListTable();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TPartnerRecord partner = ReadPartnerRecord(rows);
      // std::move is only a cast here: the map's pair builds its key from the intact URL first and
      // moves the record second. Of two rows with the same URL, only the first would be kept.
      stored.emplace(partner.URL, std::move(partner));
    }
    table_->Close();
    return stored;
  }

  // Opens the table on the partner `url`.
  void OpenOn(const std::string& url) {
    table_->Open();
    // LocatePartner leaves the focus where it was when the URL is not listed, so without the check
    // below a test could go on to write into another partner's row.
    table_->LocatePartner(url);
    ASSERT_EQ(table_->FocusedPartnerURL(), url);
  }

  std::unique_ptr<core::TProject> project_;
  std::unique_ptr<TPartnerTable> table_;
};

// --- The table file.

TEST_F(PartnerTableTest, ANewProjectsTableIsCreatedEmptyAndAnExistingOneKeepsItsPartners) {
  // Two tables are involved: a fresh one, defined here from nothing, and the seeded one of the
  // fixture, where the same DefineTable call must succeed without touching the rows.
  core::TProject fresh("Fresh Site");
  TPartnerTable table;
  ASSERT_TRUE(table.ConnectTo(fresh.DatabasePath));
  ASSERT_TRUE(table.DefineTable());
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_FALSE(table.OpenReadOnly());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_FALSE(table.HasFocusedPartner());
  // With no row to focus, the lenient getters answer with a default record and an empty URL.
  EXPECT_EQ(table.FocusedPartnerOrNone(), TPartnerRecord{});
  EXPECT_EQ(table.FocusedPartnerURL(), "");
  table.Close();
  EXPECT_FALSE(table.Active());
  ASSERT_TRUE(table.Disconnect());

  // Defining a table whose file exists already also returns true, and the three seeded partners
  // are still counted afterwards.
  ASSERT_TRUE(table_->DefineTable());
  table_->Open();
  EXPECT_EQ(table_->RecordCount(), 3);
  EXPECT_TRUE(table_->HasFocusedPartner());
  table_->Close();
  EXPECT_EQ(Stored().size(), 3u);
}

// SetUp connects the table but does not open it, so these calls meet a closed table.
// FocusedPartner is the strict getter and raises, whereas FocusedPartnerOrNone and
// FocusedPartnerURL return empty values, and flushing or locating does nothing.
TEST_F(PartnerTableTest, AClosedTableHasNoFocusedPartnerAndIgnoresFlushAndLocate) {
  EXPECT_FALSE(table_->HasFocusedPartner());
  EXPECT_EQ(table_->FocusedPartnerOrNone(), TPartnerRecord{});
  EXPECT_EQ(table_->FocusedPartnerURL(), "");
  EXPECT_THROW(table_->FocusedPartner(), std::exception);
  EXPECT_NO_THROW(table_->FlushToDisk());
  EXPECT_NO_THROW(table_->LocatePartner(kB));
  EXPECT_FALSE(table_->Active());
}

// A copy of the table files taken while the table is still open holds what was flushed.
TEST_F(PartnerTableTest, FlushToDiskLeavesTheOpenTablesChangesInItsFiles) {
  OpenOn(kB);
  table_->SetFocusedText(kTitleField, "Flushed");
  table_->FlushToDisk();
  core::TProject copy("Copy");
  const std::vector<std::string> from = core::TableFilePaths(project_->DatabasePath);
  const std::vector<std::string> to = core::TableFilePaths(copy.DatabasePath);
  // Both lists come from the same function, so equal indexes name the same kind of file in either
  // project. A file the table does not have is skipped, since copy_file would raise on it.
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (std::filesystem::exists(from[i])) std::filesystem::copy_file(from[i], to[i]);
  }
  // A separate component reads the copy while table_ stays open on the original, so the new title
  // can only come from the copied files.
  TPartnerTable copied;
  ASSERT_TRUE(copied.ConnectTo(copy.DatabasePath));
  copied.Open();
  copied.LocatePartner(kB);
  ASSERT_EQ(copied.FocusedPartnerURL(), kB);
  EXPECT_EQ(copied.FocusedPartner().Title, "Flushed");
  copied.Close();
  ASSERT_TRUE(copied.Disconnect());
}

// --- The focused partner.

TEST_F(PartnerTableTest, LocateFocusesAListedPartnerAndStaysPutOtherwise) {
  struct TCase {
    const char* url;
    const char* focused;  // after first focusing c
  };
  const TCase cases[] = {
      {kA, kA},
      {kB, kB},
      {"http://www.unknown.test/", kC},
      {"", kC},
  };
  table_->Open();
  for (const TCase& c : cases) {
    // Focusing c, the last partner, before each case tells staying put from falling back to the
    // first row: after an unknown URL the focus must still be c, not a.
    table_->LocatePartner(kC);
    table_->LocatePartner(c.url);
    EXPECT_EQ(table_->FocusedPartnerURL(), c.focused) << c.url;
    EXPECT_EQ(table_->FocusedPartner().URL, c.focused) << c.url;
  }
}

// Each case gets a project of its own, applies its expected change to b in the map read
// beforehand, and runs the write with b focused. Comparing the whole map afterwards also covers a
// and c, and the members of b that the write should leave alone.
TEST_F(PartnerTableTest, EachWriteOfTheFocusedPartnerIsStoredAndTouchesNoOtherPartner) {
  const auto prependEntry = [](const std::string& history) { return "sent\n" + history; };
  struct TCase {
    const char* name;
    std::function<void(TPartnerTable&)> write;
    std::function<void(TPartnerRecord&)> expected;  // applied to the record as seeded
  };
  const TCase cases[] = {
      {"a text", [](TPartnerTable& t) { t.SetFocusedText(kTitleField, "It's \"new\"; --"); },
       [](TPartnerRecord& r) { r.Title = "It's \"new\"; --"; }},
      {"a memo", [](TPartnerTable& t) { t.SetFocusedText(kNotesField, "line 1\r\nline 2"); },
       [](TPartnerRecord& r) { r.Notes = "line 1\r\nline 2"; }},
      {"a boolean", [](TPartnerTable& t) { t.SetFocusedBoolean(kIncludeInDirectoryField, false); },
       [](TPartnerRecord& r) { r.IncludeInDirectory = false; }},
      {"a number", [](TPartnerTable& t) { t.SetFocusedNumber(kRelevanceField, 77); },
       [](TPartnerRecord& r) { r.Relevance = 77; }},
      {"a competitor loses its relevance",
       [](TPartnerTable& t) { t.SetFocusedStatus("Web site belongs to competitor"); },
       [](TPartnerRecord& r) {
         // These two statuses reset the relevance as a side effect: the seeded 50 becomes 0
         // together with the change of status.
         r.Status = "Web site belongs to competitor";
         r.Relevance = 0;
       }},
      {"an irrelevant site loses its relevance",
       [](TPartnerTable& t) { t.SetFocusedStatus("Web site is not relevant"); },
       [](TPartnerRecord& r) {
         r.Status = "Web site is not relevant";
         r.Relevance = 0;
       }},
      {"a partner linking back gets its flag",
       [](TPartnerTable& t) { t.SetFocusedStatus("Web site links back"); },
       [](TPartnerRecord& r) {
         // The seeded flag is false, so it has to be set by the status itself. The next case uses
         // a similar text, wanting to link back, and must leave the flag as it is.
         r.Status = "Web site links back";
         r.LinksBack = true;
       }},
      {"another status changes the status alone",
       [](TPartnerTable& t) { t.SetFocusedStatus("Web site wants to link back"); },
       [](TPartnerRecord& r) { r.Status = "Web site wants to link back"; }},
      {"a first request dates the request",
       [&](TPartnerTable& t) {
         // The history maker receives the stored history and returns the new one: "older" becomes
         // "sent\nolder". The seeded request date is empty, so this mail fills it in.
         t.SetFocusedText(kEmailHistoryField, "older");
         t.RecordSentMail(kCheckTime, prependEntry, "Waiting for answer to link request mail");
       },
       [](TPartnerRecord& r) {
         r.LastEmailDate = kCheckTime;
         r.LinkRequestDate = kCheckTime;
         r.EmailHistory = "sent\nolder";
         r.Status = "Waiting for answer to link request mail";
       }},
      {"a later request keeps the first request's date",
       [&](TPartnerTable& t) {
         // With a request date already in the row, the mail moves LastEmailDate to the time passed
         // in but leaves LinkRequestDate alone. The seeded history is empty, so the result is just
         // "sent\n".
         t.SetFocusedText(kLinkRequestDateField, "20250101000000");
         t.RecordSentMail(kCheckTime, prependEntry, "Waiting for answer to 2nd link request mail");
       },
       [](TPartnerRecord& r) {
         r.LastEmailDate = kCheckTime;
         r.LinkRequestDate = "20250101000000";
         r.EmailHistory = "sent\n";
         r.Status = "Waiting for answer to 2nd link request mail";
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseNewProject(c.name);
    TStored expected = Stored();
    c.expected(expected.at(kB));
    OpenOn(kB);
    c.write(*table_);
    // The focused record shows what the open table holds after the write; the line after it checks
    // the same values in the reopened file.
    EXPECT_EQ(table_->FocusedPartner(), expected.at(kB));
    EXPECT_EQ(Stored(), expected);
  }
}

// A write the table refuses raises and leaves the row as stored; the table takes the next write.
TEST_F(PartnerTableTest, ARefusedWriteRaisesAndLeavesThePartnerAsStored) {
  struct TCase {
    const char* name;
    std::function<void(TPartnerTable&)> write;
  };
  const TCase cases[] = {
      {"another partner's URL", [](TPartnerTable& t) { t.SetFocusedText(kURLField, kA); }},
      {"a field the table lacks", [](TPartnerTable& t) { t.SetFocusedNumber("NoSuchField", 1); }},
      {"a mail whose history cannot be made",
       [](TPartnerTable& t) {
         // The exception comes from the callback in the middle of recording the mail, so neither
         // the dates nor the status of that mail may remain in the row.
         t.RecordSentMail(
             kCheckTime, [](const std::string&) -> std::string { throw std::runtime_error("no"); },
             "Waiting for answer to link request mail");
       }},
  };
  // Read once for all cases, because each case has to leave the table exactly as it found it.
  const TStored before = Stored();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenOn(kB);
    EXPECT_THROW(c.write(*table_), std::exception);
    EXPECT_EQ(table_->FocusedPartner(), before.at(kB));
    // The seeded relevance is 50 already, so this write proves that the table accepts changes
    // again while the stored partners still equal the earlier map.
    table_->SetFocusedNumber(kRelevanceField, 50);
    EXPECT_EQ(Stored(), before);
  }
}

// A pending edit (the record editor's field links write into the record, then one of these) is
// either stored, the record staying in edit, or dropped.
TEST_F(PartnerTableTest, APendingEditIsStoredOrDroppedAsAsked) {
  struct TCase {
    const char* name;
    std::function<bool(TPartnerTable&)> finish;
    bool stored;
    bool editing;
  };
  const TCase cases[] = {
      {"PostPendingEdit", [](TPartnerTable& t) { return t.PostPendingEdit(); }, true, true},
      {"PostEditedRecord", [](TPartnerTable& t) { return t.PostEditedRecord(); }, true, true},
      {"PostAndEdit",
       [](TPartnerTable& t) {
         t.PostAndEdit();
         return true;
       },
       true, true},
      {"CancelPendingEdit",
       [](TPartnerTable& t) {
         t.CancelPendingEdit();
         return true;
       },
       false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStored expected = Stored();
    // The case's name serves as the title, so a stored title cannot be left over from an earlier
    // case. CancelPendingEdit comes last and must leave the title that PostAndEdit stored.
    if (c.stored) expected.at(kB).Title = c.name;
    OpenOn(kB);
    dataset::TVDBTable& rows = *table_->ListTable();
    // The edit is made directly on the dataset, as field links would make it, so the call under
    // test finds a change that it did not start itself.
    rows.Edit();
    rows.FieldByName(kTitleField).SetAsString(c.name);
    EXPECT_TRUE(c.finish(*table_));
    EXPECT_EQ(rows.State() == dataset::TDataSetState::dsEdit, c.editing);
    // Stored() cancels the edit that is still open after a post, so a title found here was written
    // by the post itself.
    EXPECT_EQ(Stored(), expected);
  }
}

// Both posting calls report false when the record is only being browsed, and cancelling has
// nothing to undo. The dataset must still be in the browse state, so none of the calls may start
// an edit on its own.
TEST_F(PartnerTableTest, WithoutAPendingEditNothingIsPosted) {
  const TStored before = Stored();
  OpenOn(kB);
  EXPECT_FALSE(table_->PostPendingEdit());
  EXPECT_FALSE(table_->PostEditedRecord());
  EXPECT_NO_THROW(table_->CancelPendingEdit());
  EXPECT_EQ(table_->ListTable()->State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(), before);
}

// --- Adding partners.

TEST_F(PartnerTableTest, ASiteEnteredByHandOrFromZeusIsStoredWithItsDefaults) {
  // With a single category and a single sub-category in the project, the defaults are known. The
  // first site chooses nothing and gets Shops, with its title as link text; the second keeps its
  // own Games and Play, although Games is not in the project's list.
  project_->Cat.Clear();
  project_->Cat.Add("Shops");
  project_->SubCat.Clear();
  project_->SubCat.Add("Toys");
  struct TCase {
    int kind;
    const char* url;
    const char* title;
    const char* chosenCategory;
    const char* chosenLinkText;
    int relevance;
    const char* category;  // stored
    const char* linkText;  // stored
    const char* notes;     // stored
  };
  const TCase cases[] = {
      {kPartnerEnteredByHand, "http://www.shop.example.com/", "Shop", "", "", 40, "Shops", "Shop",
       ""},
      {kPartnerFromZeusDirectory, "http://www.zeus.test/", "Zeus", "Games", "Play", 60, "Games",
       "Play", "Imported from Zeus directory."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.url);
    TNewWebSite site;
    site.URL = c.url;
    site.Title = c.title;
    site.Category = c.chosenCategory;
    site.LinkText = c.chosenLinkText;
    site.Relevance = c.relevance;
    EXPECT_TRUE(table_->AddWebSiteToList(*project_, site, c.kind));
    EXPECT_FALSE(table_->ListQuery()->Active());
    // The same site a second time is refused with false rather than an exception, because its URL
    // is in the table by now.
    EXPECT_FALSE(table_->AddWebSiteToList(*project_, site, c.kind));
    const TStored stored = Stored();
    ASSERT_TRUE(stored.contains(c.url));
    const TPartnerRecord& added = stored.at(c.url);
    EXPECT_EQ(added.Domain, c.kind == kPartnerEnteredByHand ? "example.com" : "zeus.test");
    EXPECT_EQ(added.Title, c.title);
    EXPECT_EQ(added.Relevance, c.relevance);
    EXPECT_TRUE(added.IncludeInDirectory);
    EXPECT_EQ(added.LinksPageCategory, c.category);
    EXPECT_EQ(added.LinksPageSubCategory, "Toys");
    EXPECT_EQ(added.LinksPageLink, c.url);
    EXPECT_EQ(added.LinksPageLinkText, c.linkText);
    EXPECT_EQ(added.Notes, c.notes);
    // The moment of adding is not known to the test, so only the fourteen-digit form of the time
    // is checked.
    EXPECT_EQ(added.CrawlDate.size(), 14u);
  }
  // Three seeded partners and one from each of the two cases; the refused repeats add no row.
  EXPECT_EQ(Stored().size(), 5u);
}

TEST_F(PartnerTableTest, ASiteWithoutURLOrOfAnotherKindIsRefusedAndNothingIsStored) {
  const TStored before = Stored();
  TNewWebSite withoutURL;
  withoutURL.Title = "No URL";
  EXPECT_THROW(table_->AddWebSiteToList(*project_, withoutURL, kPartnerEnteredByHand),
               core::EAssertionFailed);
  // This site has a URL, so it is the kind that gets refused: partners found by a search go in
  // through AddSearchResult instead.
  TNewWebSite found;
  found.URL = "http://www.d.test/";
  EXPECT_THROW(table_->AddWebSiteToList(*project_, found, kPartnerFoundBySearch),
               core::EAssertionFailed);
  EXPECT_EQ(Stored(), before);
}

// The search hands its sites while the list's table is closed: each is appended through the
// query, which is closed again, and a site the table holds is refused.
TEST_F(PartnerTableTest, ASearchResultIsAppendedWhileTheTableIsClosed) {
  core::TAnalysedSite site;
  site.URL = "http://www.fresh.test/";
  site.Domain = "fresh.test";
  site.Title = site.Description = "Fresh";
  site.Timestamp = kCheckTime;
  site.Relevance = 70;
  EXPECT_TRUE(table_->AddSearchResult(*project_, site, kPartnerFoundBySearch));
  EXPECT_FALSE(table_->ListQuery()->Active());
  EXPECT_FALSE(table_->AddSearchResult(*project_, site, kPartnerFoundBySearch));
  // The sink passes sites on to the same table, so a site already stored is refused through it as
  // well, and the count below stays at three seeded partners plus one.
  TSearchResultSink sink(*table_, *project_, kPartnerFoundBySearch);
  EXPECT_FALSE(sink.AddAnalysedSite(site));
  const TStored stored = Stored();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored.at(site.URL).Relevance, 70);
}

// --- Runs over the rows.

TEST_F(PartnerTableTest, AVisitOfAllPartnersCountsReadsAndStopsWhenAsked) {
  struct TCase {
    std::size_t stopAfter;  // 0: never
    TPartnerVisit result;
    std::vector<std::string> visited;
  };
  const TCase cases[] = {
      {0, TPartnerVisit::kComplete, {kA, kB, kC}},
      {2, TPartnerVisit::kStopped, {kA, kB}},
  };
  for (const TCase& c : cases) {
    int started = -1;
    std::vector<std::string> visited;
    // Starting with a text in it shows that a visit without an error empties the string.
    std::string failure = "left over";
    // The stop question has to come after a row was visited. In the first case stopAfter is 0, so
    // asking with nothing visited yet would compare 0 with 0 and end the visit at once; in the
    // second it turns true once a and b are in the list.
    EXPECT_EQ(table_->VisitAllPartners(
                  *project_, [&](int rows) { started = rows; },
                  [&](const TPartnerRecord& row) { visited.push_back(row.URL); },
                  [&] { return visited.size() == c.stopAfter; }, failure),
              c.result);
    // The number of rows is announced before the first one, so it is 3 even for the visit that
    // stops after two.
    EXPECT_EQ(started, 3);
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(table_->ListQuery()->Active());
  }
}

TEST_F(PartnerTableTest, AVisitOfAMissingTableFailsWithTheEnginesReason) {
  // The component lets go of the files before they are deleted. Connecting again succeeds without
  // them; the error appears when the visit opens the query, and arrives as a result and a text,
  // not as an exception.
  ASSERT_TRUE(table_->Disconnect());
  for (const std::string& path : core::TableFilePaths(project_->DatabasePath))
    std::filesystem::remove(path);
  ASSERT_TRUE(table_->ConnectTo(project_->DatabasePath));
  std::string failure;
  bool visited = false;
  EXPECT_EQ(table_->VisitAllPartners(
                *project_, [](int) {}, [&](const TPartnerRecord&) { visited = true; },
                [] { return false; }, failure),
            TPartnerVisit::kFailed);
  EXPECT_FALSE(visited);
  EXPECT_NE(failure, "");
  EXPECT_FALSE(table_->ListQuery()->Active());
}

// Partners a: listed, no link back; b: not listed, links back; c: neither. The link check looks
// at a and b, the link pages list a alone, by category.
TEST_F(PartnerTableTest, TheLinkCheckAndTheLinkPagesVisitTheirPartners) {
  table_->Open();
  const struct {
    const char* url;
    bool listed;
    bool linksBack;
    const char* category;
  } rows[] = {{kA, true, false, "Zoo"}, {kB, false, true, "Art"}, {kC, false, false, "Art"}};
  for (const auto& row : rows) {
    table_->LocatePartner(row.url);
    table_->SetFocusedBoolean(kIncludeInDirectoryField, row.listed);
    table_->SetFocusedBoolean(kLinksBackField, row.linksBack);
    table_->SetFocusedText(kLinksPageCategoryField, row.category);
  }
  // The loop ended with c focused, so this write goes to c. It makes c a listed partner, which is
  // why the link check below visits all three.
  table_->SetFocusedBoolean(kIncludeInDirectoryField, true);  // c listed too, in Art
  table_->Close();

  std::vector<std::string> checked;
  table_->VisitLinkCheckPartners(*project_,
                                 [&](const TPartnerRecord& row) { checked.push_back(row.URL); });
  EXPECT_EQ(checked, (std::vector<std::string>{kA, kB, kC}));

  int started = -1;
  std::vector<std::string> listed;
  table_->VisitLinkDirectoryPartners(
      project_->DatabaseFileName, [&](int rows) { started = rows; },
      [&](const TPartnerRecord& row) {
        listed.push_back(row.LinksPageCategory + " " + row.URL);
        return true;
      });
  // b links back but is not listed, so the link pages get two partners. They come by category: c
  // in Art precedes a in Zoo, although a has the smaller URL.
  EXPECT_EQ(started, 2);
  EXPECT_EQ(listed, (std::vector<std::string>{std::string("Art ") + kC, std::string("Zoo ") + kA}));
  EXPECT_FALSE(table_->ListQuery()->Active());

  // A callback that returns false ends the visit after that row, so only c, the first by category,
  // is seen, and the query must be closed all the same.
  listed.clear();
  table_->VisitLinkDirectoryPartners(
      project_->DatabaseFileName, [](int) {},
      [&](const TPartnerRecord& row) {
        listed.push_back(row.URL);
        return false;
      });
  EXPECT_EQ(listed, (std::vector<std::string>{kC}));
  EXPECT_FALSE(table_->ListQuery()->Active());
}

TEST_F(PartnerTableTest, TheDomainsAreVisitedWithTheirRowNumbers) {
  std::vector<std::string> seen;
  table_->VisitPartnerDomains(*project_, [&](const std::string& domain, int row) {
    seen.push_back(std::to_string(row) + " " + domain);
  });
  // The seeded partners share one domain, so the numbers alone tell the rows apart; they count
  // from 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 partner.test", "2 partner.test", "3 partner.test"}));
  EXPECT_FALSE(table_->ListQuery()->Active());
}

TEST_F(PartnerTableTest, ALinkCheckResultIsWrittenIntoItsPartnersRowAlone) {
  OpenOn(kB);
  // The row holds its link without the scheme, while the outcomes below carry the full address;
  // the first case shows that the two still match.
  table_->SetFocusedText(kLinksBackURLField, "www.b.test/links.htm");
  table_->Close();
  struct TCase {
    const char* name;
    TLinkCheckOutcome outcome;
    bool written;
  };
  const TCase cases[] = {
      {"the stored link without http://",
       {.Key = kB,
        .URL = "http://www.b.test/links.htm",
        .FieldName = "LinksBackURL",
        .Status = 200},
       true},
      {"another partner's row",
       {.Key = kA,
        .URL = "http://www.b.test/links.htm",
        .FieldName = "LinksBackURL",
        .Status = 200},
       false},
      {"a link the row no longer holds",
       {.Key = kB, .URL = "http://www.b.test/old.htm", .FieldName = "LinksBackURL", .Status = 200},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Read again for each case, because the first one leaves its date and code in b. The other two
    // must report false: Key has to name the row, and URL has to match the link that row holds
    // now.
    TStored expected = Stored();
    if (c.written) {
      expected.at(kB).LinksBackCheckDate = kCheckTime;
      expected.at(kB).LinksBackCheckHTTPCode = 200;
    }
    EXPECT_EQ(table_->SetLinkCheckResult(*project_, c.outcome, kCheckTime), c.written);
    EXPECT_FALSE(table_->CheckLinksQuery()->Active());
    EXPECT_EQ(Stored(), expected);
  }
}

// --- Categories.

TEST_F(PartnerTableTest, ACategoryIsUsedWhileARowHoldsIt) {
  OpenOn(kB);
  table_->SetFocusedText(kLinksPageCategoryField, "Shops");
  table_->SetFocusedText(kLinksPageSubCategoryField, "Toys");
  table_->Close();
  struct TCase {
    bool isCategory;
    const char* name;
    bool used;
  };
  // Categories and sub-categories are looked up separately, so Toys is no category and Shops no
  // sub-category here. The apostrophe in the last name has to be taken as part of the name; the
  // answer is a plain false, not an error.
  const TCase cases[] = {
      {true, "Shops", true},   {true, "Toys", false}, {false, "Toys", true},
      {false, "Shops", false}, {true, "It's", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(table_->IsCategoryUsed(*project_, c.isCategory, c.name), c.used)
        << c.isCategory << " " << c.name;
    EXPECT_FALSE(table_->ListQuery()->Active());
  }
}

TEST_F(PartnerTableTest, ARenameWritesTheNewNameIntoEveryRowUntilStopped) {
  struct TCase {
    const char* name;
    bool isCategory;
    const char* newName;
    int stopAfter;  // rows written before the stop; 0: never
    int renamed;
  };
  // SHOPS differs from Shops in case only, and the rename still has to write it into the three
  // rows. The exact comparison of strings further down would notice a row left in the old
  // spelling.
  const TCase cases[] = {
      {"every category", true, "Stores", 0, 3},
      {"every sub-category", false, "Stores", 0, 3},
      {"only the letter case", true, "SHOPS", 0, 3},
      {"stopped after the first row", true, "Stores", 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    table_->Open();
    for (const char* url : {kA, kB, kC}) {
      table_->LocatePartner(url);
      table_->SetFocusedText(kLinksPageCategoryField, "Shops");
      table_->SetFocusedText(kLinksPageSubCategoryField, "Shops");
    }
    TStored expected = Stored();
    int started = -1;
    int written = 0;
    // The stop question is asked after a row was written, so counting its calls counts the rows.
    // The counter is 1 at the first call and so never equals a stopAfter of 0; with 1 the run ends
    // there and two rows keep the old name.
    table_->RenameCategory(
        *project_, c.isCategory, "Shops", c.newName, [&](int rows) { started = rows; },
        [&] { return ++written == c.stopAfter; });
    EXPECT_EQ(started, 3);
    EXPECT_EQ(written, c.renamed);
    EXPECT_FALSE(table_->ListQuery()->Active());
    int renamed = 0;
    for (const auto& [url, partner] : Stored()) {
      const std::string& name =
          c.isCategory ? partner.LinksPageCategory : partner.LinksPageSubCategory;
      if (name == c.newName) ++renamed;
      EXPECT_TRUE(name == c.newName || name == "Shops") << url;
    }
    EXPECT_EQ(renamed, c.renamed);
  }
}

// --- Batch changes.

TEST_F(PartnerTableTest, ABatchChangeReachesFilteredOutPartnersAndKeepsTheFilter) {
  table_->Open();
  table_->LocatePartner(kC);
  // The seeded relevance is 50, so of the three partners only c falls out of the filter set below;
  // the batch must reach it nevertheless.
  table_->SetFocusedNumber(kRelevanceField, 10);
  dataset::TVDBTable& rows = *table_->ListTable();
  rows.SetFilterText("(Relevance > 20)");
  rows.SetFiltered(true);

  std::vector<std::size_t> starting;
  table_->ChangePartners(
      {kA, "http://www.unknown.test/", kC}, [&](std::size_t i) { starting.push_back(i); },
      [&](const std::string& url) {
        // Before each change the batch has focused the partner it names. The unknown URL is
        // announced with index 1 but gets no change; if it did, this check would fail and the
        // branch below would delete a row.
        EXPECT_EQ(table_->FocusedText(kURLField), url);
        if (url == kA) {
          table_->SetFocusedBoolean(kLinksBackField, !table_->FocusedBoolean(kLinksBackField));
        } else {
          table_->DeleteFocusedPartner();
        }
      },
      [](std::size_t) { return false; });
  EXPECT_EQ(starting, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(rows.Filtered());
  EXPECT_EQ(rows.Filter(), "(Relevance > 20)");
  const TStored stored = Stored();
  // Only c is gone: a, shown by the filter, had its flag turned from false to true, and b was not
  // in the list.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_FALSE(stored.contains(kC));
  EXPECT_TRUE(stored.at(kA).LinksBack);
  EXPECT_FALSE(stored.at(kB).LinksBack);
}

// The last search results are asked partner by partner on the open table, its memo included, in
// every script; the list keeps the filter's text, and a reopened table asks again.
TEST_F(PartnerTableTest, TheLastSearchResultsAreAskedPartnerByPartnerOnTheOpenTable) {
  OpenOn(kB);
  // Capital letters outside ASCII, which the lower-case term has to find. The Greek contact below
  // goes further: the term carries an accent that the stored capitals lack.
  table_->SetFocusedText(kLinksPageLinkTextField, "ÇİÇEK BAHÇESİ");
  table_->LocatePartner(kC);
  table_->SetFocusedText(kContactField, "Ξενοδοχείο ΑΘΗΝΑ");
  dataset::TVDBTable& rows = *table_->ListTable();
  const auto shown = [&rows] {
    std::vector<std::string> urls;
    for (rows.First(); !rows.Eof(); rows.Next())
      urls.push_back(rows.FieldByName(kURLField).AsString());
    return urls;
  };
  const struct {
    std::string term;
    std::vector<std::string> urls;
  } cases[] = {
      {"çiçek bahçesi", {kB}}, {"αθήνα", {kC}}, {"WWW.A", {kA}},
      {".test", {kA, kB, kC}}, {"athens", {}},
  };
  for (const auto& c : cases) {
    const TListFilter filter =
        ListFilterFor(TListFilterChoice::kLastSearchResults, kCheckTime, &c.term);
    table_->SetListFilter(filter);
    EXPECT_TRUE(table_->Active());
    EXPECT_EQ(table_->ListFilter(), filter.Text);
    // The search works through the dataset's record handler, not its filter expression, so the
    // dataset's own filter text stays empty while ListFilter() reports the chosen one.
    EXPECT_EQ(rows.Filter(), "");
    EXPECT_EQ(shown(), c.urls) << c.term;
  }
  const std::string term = "αθήνα";
  table_->SetListFilter(ListFilterFor(TListFilterChoice::kLastSearchResults, kCheckTime, &term));
  // Closing must not lose the search: after reopening, the list shows c alone without the filter
  // being set again.
  table_->Close();
  table_->Open();
  EXPECT_EQ(shown(), std::vector<std::string>{kC});
  // Another choice takes the search away.
  const TListFilter all = ListFilterFor(TListFilterChoice::kAll, kCheckTime, &term);
  table_->SetListFilter(all);
  // The handler has to be gone, not merely answer yes for each row; the full list of three follows
  // from that.
  EXPECT_FALSE(rows.OnFilterRecord());
  EXPECT_EQ(table_->ListFilter(), "");
  EXPECT_EQ(shown().size(), 3u);
}

// Once the engine keeps the searched texts of a table larger than its record cache, it asks the
// search by those texts: the partners shown are still those the search finds by URL, link text,
// contact and host, each text in its own place, through searches taking turns; a contact holding
// a zero byte reads as far as the zero whether the records or the texts answer.
TEST_F(PartnerTableTest, TheLastSearchResultsFromTheKeptTextsAreThePartnersTheSearchFinds) {
  table_->Open();
  dataset::TVDBTable& rows = *table_->ListTable();
  std::vector<TSearchedTexts> partners;
  std::vector<std::string> texts;
  // The partners hold views into these strings. A vector that grows moves its strings, and the
  // characters of a short string move with it, so room for four texts per partner is reserved up
  // front; raise the number if a partner gets more texts.
  texts.reserve(4 * 1500);
  for (int i = 0; i < 1500; ++i) {
    const std::string number = std::to_string(i);
    const auto kept = [&texts](std::string text) -> std::string_view {
      return texts.emplace_back(std::move(text));
    };
    // The first matching rule wins: 35 is divisible by 7 and 5 and gets the Greek text, while 17
    // gets the text with the zero. That one needs its length of 11 spelled out, since a plain
    // literal would end at the zero.
    const std::string contact = i % 7 == 0    ? "Ξενοδοχείο ΑΘΗΝΑ"
                                : i % 5 == 0  ? "travel desk"
                                : i % 17 == 0 ? std::string("desk\0travel", 11)
                                              : "";
    const TSearchedTexts partner{
        .URL = kept("http://www.site" + number + (i % 11 == 0 ? ".travel.test/" : ".test/")),
        .LinkText = kept(i % 3 == 0 ? "МАГАЗИН сад " + number : "Garden tools " + number),
        // A memo's text ends at its first zero, on every path.
        .Contact = kept(contact.substr(0, contact.find('\0'))),
        .Domain = kept(i % 13 == 0 ? "xn--e1afmkfd.test" : "site.test")};
    AppendSeededPartner(rows, std::string(partner.URL));
    rows.FieldByName(kLinksPageLinkTextField).SetAsString(partner.LinkText);
    // The full text goes into the table, zero byte included, while the kept copy ends before it.
    // For number 17 the expected contact is thus "desk", and "travel" must not find it there.
    if (!contact.empty()) rows.FieldByName(kContactField).SetAsString(contact);
    rows.FieldByName(kDomainField).SetAsString(partner.Domain);
    rows.Post();
    partners.push_back(partner);
  }
  const auto shown = [&rows] {
    std::set<std::string> urls;
    for (rows.First(); !rows.Eof(); rows.Next())
      urls.insert(rows.FieldByName(kURLField).AsString());
    return urls;
  };
  // The expected partners come from asking the search directly about the texts kept in memory,
  // without the table. The three partners seeded by the fixture are in the table but not in this
  // list, so the terms must not match them.
  const auto found = [&partners](const std::string& term) {
    TListSearch search(term, 0, 0);
    std::set<std::string> urls;
    for (const TSearchedTexts& partner : partners) {
      if (search.Finds(partner)) urls.insert(std::string(partner.URL));
    }
    return urls;
  };
  // The first search reads the records, the second keeps the texts, the rest are asked by them.
  for (int round = 0; round < 3; ++round) {
    // The terms reach different texts: "TOOLS 14" finds the link text "Garden tools 14" whatever
    // its case, and "пример" stands in no text as written, so it has to be found through the xn--
    // host.
    for (const std::string term : {"travel", "магазин", "αθήνα", "пример", "TOOLS 14"}) {
      SCOPED_TRACE(term);
      table_->SetListFilter(
          ListFilterFor(TListFilterChoice::kLastSearchResults, kCheckTime, &term));
      const std::set<std::string> expected = found(term);
      // Without this, a search that finds nothing on either side would pass as equal.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(shown(), expected);
    }
  }
}

// A batch stopped, or failing inside a change, keeps the changes made so far; the failing row
// keeps its stored values.
TEST_F(PartnerTableTest, AStoppedOrFailedBatchKeepsTheChangesBeforeIt) {
  struct TCase {
    const char* name;
    bool failOnB;
    bool stopAfterA;
  };
  const TCase cases[] = {{"stopped", false, true}, {"failed", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStored expected = Stored();
    expected.at(kA).Notes = c.name;
    table_->Open();
    // The change edits and posts by hand so that the failure can fall between the two, with the
    // new note already in b's edit buffer but not posted.
    const auto change = [&](const std::string& url) {
      table_->ListTable()->Edit();
      table_->ListTable()->FieldByName(kNotesField).SetAsString(c.name);
      if (url == kB && c.failOnB) throw std::runtime_error("refused");
      table_->ListTable()->Post();
    };
    const auto run = [&] {
      table_->ChangePartners(
          {kA, kB, kC}, [](std::size_t) {}, change,
          [&](std::size_t i) { return c.stopAfterA && i == 0; });
    };
    if (c.failOnB) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    // The batch has to cancel the edit that the exception left open on b before passing the
    // exception on.
    EXPECT_EQ(table_->ListTable()->State(), dataset::TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(), expected);
    table_->Open();
    // Clears the note again, so the next case does not start with the one this case stored in a.
    table_->LocatePartner(kA);
    table_->SetFocusedText(kNotesField, "");
    table_->Close();
  }
}

}  // namespace
}  // namespace tuvaro::partners
