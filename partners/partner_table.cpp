/*
 * Reads and writes a project's partner records through one table and two queries. The methods for
 * the focused partner work on the current row of listTable_, while visits, additions, removals and
 * category changes share listQuery_, so a callback of one of these must not start another that
 * uses the same query. Link check results go through checkLinksQuery_ and leave a walk over
 * listQuery_ undisturbed. SetListFilter either hands the table a filter text or installs
 * callbacks, which answer from a TListSearch that is built on first use and kept until the filter
 * changes.
 */
#include "partners/partner_table.h"

#include <array>
#include <exception>
#include <memory>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/search/analysed_site.h"
#include "core/search/link_check.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "dataset/data_source.h"
#include "dataset/field.h"
#include "dataset/variant.h"
#include "dataset/vdb_data_set.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "engine/cursors/data_cursor.h"
#include "partners/link_check_evaluation.h"
#include "partners/my_database_utilities.h"
#include "partners/partner_record.h"
#include "partners/search_results.h"
#include "partners/web_site_removal.h"
#include "platform/abort.h"
#include "platform/ascii_case.h"
#include "platform/exception_log.h"

namespace tuvaro::partners {
namespace {

constexpr char kImportedFromZeusNote[] = "Imported from Zeus directory.";

// `chosen`, or the first name of the project's list when nothing was chosen.
std::string ChosenOrFirstName(const std::string& chosen, const core::TStringList& names) {
  // With an empty list the empty choice is handed back, as names[0] would have nothing to read.
  if (!chosen.empty() || names.Count() == 0) return chosen;
  return names[0];
}

// Closes `query` when open; closing a query that failed to open leaves nothing to release.
void CloseQuietly(dataset::TVDBQuery& query) {
  // This also runs in catch blocks ahead of a rethrow, so an error from Close is swallowed to keep
  // it from replacing the one being handled.
  try {
    if (query.Active()) query.Close();
  } catch (const std::exception&) {
  }
}

// The fields the list's search reads (SearchFindsPartner): the engine fetches and keeps just
// those for it.
// The fields the list's search reads, in the order its answer from texts takes them.
constexpr std::array<std::string_view, 4> kSearchedFields{kURLField, kLinksPageLinkTextField,
                                                          kDomainField, kContactField};

std::vector<const dataset::TField*> SearchedFieldsOf(const dataset::TDataSet& dataSet) {
  std::vector<const dataset::TField*> fields;
  // A field the table lacks is left out, which makes the result shorter than kSearchedFields;
  // SetListFilter compares the two sizes before it lets texts be answered by position.
  for (const std::string_view name : kSearchedFields) {
    if (const dataset::TField* field = dataSet.FindField(name)) fields.push_back(field);
  }
  return fields;
}

// OpenCategoryQuery puts this name into its SQL as plain text, which works because it is one of
// two constants and not input.
std::string_view CategoryFieldName(bool isCategory) {
  return isCategory ? kLinksPageCategoryField : kLinksPageSubCategoryField;
}

// The statement ends after the table name, so a condition appended by a caller has to begin with a
// space.
std::string SelectAllFrom(const core::TProject& project) {
  return "SELECT * FROM " + QuotedTableName(project.DatabaseFileName);
}

// The WHERE clause of a removal's DELETE (none for every partner); the chosen value is left to a
// parameter of the same name.
std::string_view RemovalWhereClause(TWebSiteRemoval::TCondition condition) {
  using enum TWebSiteRemoval::TCondition;
  // Each clause begins with a space because DeleteWebSites appends it directly to the table name.
  switch (condition) {
    case kNotInLinkDirectory:
      return " WHERE (IncludeInDirectory = false)";
    case kRelevanceBelow:
      return " WHERE (Relevance < :Relevance)";
    case kStatusIs:
      return " WHERE (Status = :Status)";
    case kEverything:
      break;
  }
  return {};
}

// Edits the current record of `row`, runs `write` and posts; a failure drops the edit and is
// raised again, so the record never keeps half a change.
template <class Write>
void WriteRecord(dataset::TDataSet& row, Write&& write) {
  // Edit stands outside the try, as a failure here comes before any field was written.
  row.Edit();
  try {
    write();
    row.Post();
  } catch (...) {
    // An error from Cancel is swallowed, so that the throw below raises the first failure and not
    // this second one. The state is tested because the record may have left the edit state by the
    // time the error arrives.
    try {
      if (row.State() == dataset::TDataSetState::dsEdit) row.Cancel();
    } catch (const std::exception&) {
      // The record reports its own state the next time it is written.
    }
    throw;
  }
}

}  // namespace

TPartnerTable::TPartnerTable()
    : listDatabase_(std::make_unique<dataset::TVDBDatabase>()),
      listTable_(std::make_unique<dataset::TVDBTable>()),
      listQuery_(std::make_unique<dataset::TVDBQuery>()),
      checkLinksQuery_(std::make_unique<dataset::TVDBQuery>()),
      listDataSource_(std::make_unique<dataset::TDataSource>()) {
  listDatabase_->SetName("ListDatabase");
  listDatabase_->SetSessionName("Default");
  listTable_->SetName("ListTable");
  listQuery_->SetName("ListQuery");
  // RenameCategory edits rows through this query's result, so the result has to be a live one.
  listQuery_->SetRequestLive(true);
  checkLinksQuery_->SetName("CheckLinksQuery");
  listDataSource_->SetName("ListDataSource");
  listDataSource_->SetDataSet(listTable_.get());
}

// The data source points to listTable_ and is therefore released before it; the database, to which
// the table and listQuery_ are connected, goes last. The explicit resets keep this order however
// the members are declared.
TPartnerTable::~TPartnerTable() {
  listDataSource_.reset();
  checkLinksQuery_.reset();
  listQuery_.reset();
  listTable_.reset();
  listDatabase_.reset();
}

// Table and listQuery_ are connected to the same database together. checkLinksQuery_ is not among
// them: SetLinkCheckResult gives it the table's database name on each call.
bool TPartnerTable::ConnectTo(std::string_view databasePath) {
  return ConnectProjectDatabase(listDatabase_.get(), listTable_.get(), listQuery_.get(),
                                databasePath);
}

bool TPartnerTable::Disconnect() {
  return DisconnectProjectDatabase(listDatabase_.get(), listTable_.get(), listQuery_.get());
}

bool TPartnerTable::DefineTable() { return DefineProjectTable(listTable_.get()); }

bool TPartnerTable::Active() const { return listTable_->Active(); }

// A closed table gives false, whatever its read-only setting.
bool TPartnerTable::OpenReadOnly() const { return listTable_->Active() && listTable_->ReadOnly(); }

void TPartnerTable::Open() { listTable_->Open(); }

void TPartnerTable::Close() { listTable_->Close(); }

void TPartnerTable::FlushToDisk() {
  if (listTable_->Active()) listTable_->FlushTableToDisk();
}

int TPartnerTable::RecordCount() const { return listTable_->GetTableRecordCount(); }

void TPartnerTable::CloseQuery() { CloseQuietly(*listQuery_); }

// Stores the pending record and returns to the same kind of editing: an edit is resumed, while an
// insert is followed by another new record. In other states nothing is posted and the answer is
// false. An exception from Post reaches the caller before Edit or Insert is called.
bool TPartnerTable::PostPendingEdit() {
  if (listTable_->State() == dataset::TDataSetState::dsEdit) {
    listTable_->Post();
    listTable_->Edit();
  } else if (listTable_->State() == dataset::TDataSetState::dsInsert) {
    listTable_->Post();
    listTable_->Insert();
  } else {
    return false;
  }
  return true;
}

// Unlike PostPendingEdit, this leaves a record that is being inserted alone and answers false for
// it.
bool TPartnerTable::PostEditedRecord() {
  if (listTable_->State() != dataset::TDataSetState::dsEdit) return false;
  listTable_->Post();
  listTable_->Edit();
  return true;
}

// Tests no state before Post, so it has no false to report. After an insert it asks for Edit,
// where PostPendingEdit asks for Insert.
void TPartnerTable::PostAndEdit() {
  listTable_->Post();
  listTable_->Edit();
}

// Calls Cancel in every open state except browsing and leaves a closed table alone. Standard
// exceptions stop here, so ChangePartners can call it while it handles another error.
void TPartnerTable::CancelPendingEdit() {
  try {
    if (listTable_->Active() && listTable_->State() != dataset::TDataSetState::dsBrowse)
      listTable_->Cancel();
  } catch (const std::exception&) {
    // The record reports its own state the next time it is written.
  }
}

// The open test comes first, so IsEmpty is asked only of an open table.
bool TPartnerTable::HasFocusedPartner() const {
  return listTable_->Active() && !listTable_->IsEmpty();
}

// Reads the current row untested; FocusedPartnerOrNone is the one to call where the table may be
// closed or empty.
TPartnerRecord TPartnerTable::FocusedPartner() const { return ReadPartnerRecord(*listTable_); }

TPartnerRecord TPartnerTable::FocusedPartnerOrNone() const {
  return HasFocusedPartner() ? FocusedPartner() : TPartnerRecord{};
}

// Gives an empty text for a closed or empty table and for a failed read. LocatePartner takes an
// empty URL as nothing to find, so the result can be passed to it unchecked.
std::string TPartnerTable::FocusedPartnerURL() const {
  try {
    if (HasFocusedPartner()) return listTable_->FieldByName(kURLField).AsString();
  } catch (const std::exception&) {
    // No row to return to.
  }
  return {};
}

void TPartnerTable::LocatePartner(const std::string& url) {
  if (url.empty() || !listTable_->Active()) return;
  try {
    // The answer of Locate is not looked at: a URL that is no longer in the table is no error.
    listTable_->Locate(std::string(kURLField), {dataset::TVariant(url)}, 0);
  } catch (const std::exception&) {
    // The list stays on its first row.
  }
}

// WriteRecord posts the one field at once and drops the edit when the text cannot be set.
// SetFocusedBoolean and SetFocusedNumber work alike.
void TPartnerTable::SetFocusedText(std::string_view fieldName, std::string_view text) {
  WriteRecord(*listTable_, [&] { listTable_->FieldByName(fieldName).SetAsString(text); });
}

void TPartnerTable::SetFocusedBoolean(std::string_view fieldName, bool value) {
  WriteRecord(*listTable_, [&] { listTable_->FieldByName(fieldName).SetAsBoolean(value); });
}

void TPartnerTable::SetFocusedNumber(std::string_view fieldName, int value) {
  WriteRecord(*listTable_, [&] { listTable_->FieldByName(fieldName).SetAsInteger(value); });
}

// Some statuses bring a second field with them: competitor and not relevant put the relevance to
// 0, links back sets the LinksBack flag. Any other status writes the status field alone, and
// relevance and flag keep their stored values.
void TPartnerTable::SetFocusedStatus(std::string_view status) {
  listTable_->Edit();
  if (status == core::kStatusCompetitor || status == core::kStatusNotRelevant) {
    listTable_->FieldByName(kRelevanceField).SetAsInteger(0);
  } else if (status == core::kStatusLinksBack) {
    listTable_->FieldByName(kLinksBackField).SetAsBoolean(true);
  }
  listTable_->FieldByName(kStatusField).SetAsString(status);
  listTable_->Post();
}

// Dates, history and status are written in one edit, so when `prependEntry` raises, none of them
// is kept. `prependEntry` receives the stored history and returns the whole new text, not just the
// added entry.
void TPartnerTable::RecordSentMail(
    std::string_view timestamp,
    const std::function<std::string(const std::string& history)>& prependEntry,
    std::string_view status) {
  WriteRecord(*listTable_, [&] {
    listTable_->FieldByName(kLastEmailDateField).SetAsString(timestamp);
    dataset::TField& requested = listTable_->FieldByName(kLinkRequestDateField);
    // Only a date that was never set is filled in, so the first mail fixes the request date and
    // later mails change just the last email date.
    if (requested.AsString() == core::kNeverTimestamp) requested.SetAsString(timestamp);
    dataset::TField& history = listTable_->FieldByName(kEmailHistoryField);
    history.SetAsString(prependEntry(history.AsString()));
    listTable_->FieldByName(kStatusField).SetAsString(status);
  });
}

// During a search the table's own filter text is empty, so the text comes from searchFilterText_.
// SetListFilter relies on this to recognise a filter that is already set.
std::string TPartnerTable::ListFilter() const {
  return searchTerm_.empty() ? listTable_->Filter() : searchFilterText_;
}

// The search term decides the way taken. Without one, filter.Text goes to the table as its filter
// text; with one, the table gets an empty text and the callbacks decide on each row, while
// filter.Text is only remembered for ListFilter. Setting the text already in force returns at
// once.
void TPartnerTable::SetListFilter(const TListFilter& filter) {
  if (ListFilter() == filter.Text) return;
  // The filter text and the record filter change together: the list reads its rows once.
  listTable_->DisableControls();
  try {
    searchTerm_ = filter.SearchTerm;
    searchFilterText_ = filter.SearchTerm.empty() ? std::string() : filter.Text;
    // Search builds a TListSearch only when there is none, so without this reset the new filter
    // would go on looking for the old term.
    search_.reset();
    searchedFields_ = {};
    // The search reads the records where the engine holds them.
    listTable_->SetFilterOptions(dataset::foCaseInsensitive | dataset::foRecordFilterReadsInPlace);
    listTable_->SetFilterText(filter.SearchTerm.empty() ? filter.Text : std::string());
    if (filter.SearchTerm.empty()) {
      // A plain filter text needs no event, and one left from an earlier search would still be
      // asked.
      if (listTable_->OnFilterRecord()) listTable_->SetOnFilterRecord(nullptr);
    } else {
      const std::vector<const dataset::TField*> searched = SearchedFieldsOf(*listTable_);
      // Without one of the fields the texts would not be the search's: the event answers alone.
      engine::TFilterTextsCallback fromTexts;
      if (searched.size() == kSearchedFields.size()) {
        fromTexts = [this](std::span<const std::string_view> texts) {
          return SearchFindsTexts(texts);
        };
      }
      // Both callbacks capture this object. The table that holds them is owned by it and goes with
      // it.
      listTable_->SetOnFilterRecord([this](dataset::TDataSet& dataSet,
                                           bool& accept) { accept = SearchFindsPartner(dataSet); },
                                    searched, std::move(fromTexts));
    }
    // Filtering is turned on last, when the term, the text and the callbacks that depend on them
    // are all in place.
    listTable_->SetFiltered(true);
  } catch (...) {
    // The earlier DisableControls has to be matched on this way out too, or the list would stay
    // disabled after a failed filter.
    listTable_->EnableControls();
    throw;
  }
  listTable_->EnableControls();
}

// Takes language and sort from the table's cursor at the first call after a filter change, and 0
// for both when there is no cursor. Later calls return the same object, so the term is prepared
// once and not for each row.
TListSearch& TPartnerTable::Search() {
  if (search_ == nullptr) {
    const engine::TDataCursor* cursor = listTable_->Cursor();
    search_ = std::make_unique<TListSearch>(searchTerm_, cursor != nullptr ? cursor->Language() : 0,
                                            cursor != nullptr ? cursor->Sort() : 0);
  }
  return *search_;
}

bool TPartnerTable::SearchFindsPartner(dataset::TDataSet& dataSet) {
  TListSearch& search = Search();
  // Field positions are kept from row to row and looked up again when the number of fields differs
  // from that of the last lookup.
  if (searchedFields_.FieldCount != dataSet.FieldCount()) FindSearchedFields(dataSet);
  const TSearchedFields& fields = searchedFields_;
  // The texts are read in place, one at a time, and the contact (a memo) only when the others
  // do not decide.
  if (search.FindsText(SearchedText(dataSet, fields.URL)) ||
      search.FindsText(SearchedText(dataSet, fields.LinkText)) ||
      search.NamesHost(SearchedText(dataSet, fields.Domain)))
    return true;
  // The contact's position equals the field count when the table has no such field; nothing is
  // left to search then.
  if (fields.Contact >= dataSet.FieldCount()) return false;
  listTable_->FilterBlobText(dataSet.Fields(fields.Contact), searchedContact_);
  return search.FindsText(searchedContact_);
}

// The indexes follow kSearchedFields, where the domain is third and the contact fourth, hence
// texts[3] ahead of texts[2]. A change to that array has to be carried over here. SetListFilter
// installs this answer only when all four fields were found.
bool TPartnerTable::SearchFindsTexts(std::span<const std::string_view> texts) {
  return Search().Finds(
      {.URL = texts[0], .LinkText = texts[1], .Contact = texts[3], .Domain = texts[2]});
}

void TPartnerTable::FindSearchedFields(const dataset::TDataSet& dataSet) {
  // Past the fields when the table has none of that name.
  const auto position = [&](std::string_view name) {
    // The loop runs to the end for a missing name: in a table of 30 fields it gives 30.
    // SearchedText turns such a position into an empty text. Names are compared without regard to
    // letter case.
    std::size_t at = 0;
    while (at < dataSet.FieldCount() &&
           !platform::EqualsNoCase(dataSet.Fields(at).FieldName(), name))
      ++at;
    return at;
  };
  searchedFields_ = {.URL = position(kURLField),
                     .LinkText = position(kLinksPageLinkTextField),
                     .Contact = position(kContactField),
                     .Domain = position(kDomainField),
                     .FieldCount = dataSet.FieldCount()};
}

std::string_view TPartnerTable::SearchedText(const dataset::TDataSet& dataSet,
                                             std::size_t position) const {
  return position < dataSet.FieldCount() ? listTable_->FieldTextInPlace(dataSet.Fields(position))
                                         : std::string_view();
}

// The row is built completely before AppendPartnerRow stores it. A standard exception while
// building is logged and raised as EPartnerNotStored with the same message; one from
// AppendPartnerRow passes through as it is.
bool TPartnerTable::AddWebSiteToList(const core::TProject& project, const TNewWebSite& site,
                                     int kind) {
  core::RaiseTraceException("AddWebSiteToList.0");
  core::Assert(
      !site.URL.empty() && (kind == kPartnerEnteredByHand || kind == kPartnerFromZeusDirectory),
      "AddWebSiteToList: no URL or an unknown kind");
  core::RaiseTraceException("AddWebSiteToList.1");
  TNewPartnerRow row;
  try {
    // Gaps are filled from what is known: an empty category or subcategory becomes the first name
    // of the project's list, and an empty link text becomes the title. The domain is derived from
    // the URL, which also serves as the link.
    row = {.URL = site.URL,
           .Domain = core::GetDomainName(site.URL),
           .Title = site.Title,
           .Relevance = site.Relevance,
           .IncludeInDirectory = true,
           .Category = ChosenOrFirstName(site.Category, project.Cat),
           .SubCategory = ChosenOrFirstName(site.SubCategory, project.SubCat),
           .Link = site.URL,
           .LinkText = site.LinkText.empty() ? site.Title : site.LinkText,
           .Description = site.Description,
           .BannerURL = site.BannerURL,
           .CrawlDate = core::DateTimeToTimestamp(core::Now(), false),
           .Contact = site.Contact,
           .Keywords = "",
           .Notes = kind == kPartnerFromZeusDirectory ? kImportedFromZeusNote : ""};
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
    throw EPartnerNotStored(error.what());
  }
  return AppendPartnerRow(*listQuery_, project, row, true, "AddWebSiteToList");
}

bool TPartnerTable::AddSearchResult(const core::TProject& project, const core::TAnalysedSite& site,
                                    int kind) {
  return AppendSearchResult(*listQuery_, project, site, kind);
}

// Reports its outcome instead of raising it: a standard exception from the query or from one of
// the callbacks ends the walk as kFailed with its message in `failure`. On the other outcomes
// `failure` is empty.
TPartnerVisit TPartnerTable::VisitAllPartners(
    const core::TProject& project, const std::function<void(int rowCount)>& started,
    const std::function<void(const TPartnerRecord&)>& visit, const std::function<bool()>& stopped,
    std::string& failure) {
  failure.clear();
  TPartnerVisit result = TPartnerVisit::kComplete;
  try {
    listQuery_->Close();
    listQuery_->SetSQL({SelectAllFrom(project)});
    listQuery_->Open();
    started(listQuery_->RecordCount());
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next()) {
      visit(ReadPartnerRecord(*listQuery_));
      // The question comes after the visit, so a stop never cuts a partner short, and a stop at
      // the last row still gives kStopped.
      if (stopped()) {
        result = TPartnerVisit::kStopped;
        break;
      }
    }
  } catch (const std::exception& error) {
    // A table that cannot be read (held by another copy, damaged) is named by the engine.
    failure = error.what();
    result = TPartnerVisit::kFailed;
  }
  // An error on closing does not alter the outcome already decided.
  CloseQuietly(*listQuery_);
  return result;
}

// A partner that meets both conditions is still one row and is visited once. Unlike in
// VisitAllPartners, errors are raised to the caller after the query has been closed.
void TPartnerTable::VisitLinkCheckPartners(
    const core::TProject& project, const std::function<void(const TPartnerRecord&)>& visit) {
  try {
    listQuery_->SetSQL(
        {SelectAllFrom(project) + " WHERE (IncludeInDirectory = true) OR (LinksBack = true)"});
    listQuery_->Open();
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next())
      visit(ReadPartnerRecord(*listQuery_));
  } catch (...) {
    CloseQuietly(*listQuery_);
    throw;
  }
  // On the normal way an error from Close is raised; in the catch block it is dropped, because
  // another error is already on its way.
  listQuery_->Close();
}

// The ORDER BY makes partners of one category arrive one after another, so `visit` can treat a
// changed category as the start of a new group. When `visit` answers false the walk ends without
// an error.
void TPartnerTable::VisitLinkDirectoryPartners(
    std::string_view tableFileName, const std::function<void(int rowCount)>& started,
    const std::function<bool(const TPartnerRecord&)>& visit) {
  try {
    listQuery_->Close();
    listQuery_->SetSQL({"SELECT * FROM " + QuotedTableName(tableFileName) +
                        " WHERE (IncludeInDirectory = true) ORDER BY LinksPageCategory"});
    listQuery_->Open();
    // An empty result is reported as 0 without asking for its record count.
    started(listQuery_->Eof() ? 0 : listQuery_->RecordCount());
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next()) {
      if (!visit(ReadPartnerRecord(*listQuery_))) break;
    }
  } catch (...) {
    CloseQuietly(*listQuery_);
    throw;
  }
  CloseQuietly(*listQuery_);
}

// Finds the row the check belongs to, applies the outcome to a copy of its link fields and writes
// the copy back. The answer is false when no row has this key together with this link, as happens
// when the link was changed after the check began.
bool TPartnerTable::SetLinkCheckResult(const core::TProject& project,
                                       const TLinkCheckOutcome& outcome,
                                       std::string_view checkTimestamp) {
  dataset::TVDBQuery& row = *checkLinksQuery_;
  // The query is used again for each result, so it is closed and set up anew, with the database
  // the list table has now.
  row.Close();
  row.SetDatabaseName(listTable_->DatabaseName());
  row.SetFiltered(false);
  row.SetRequestLive(true);
  // The row is the partner's (its URL is the key); the stored link may lack the "http://" the
  // check put in front of it. Values go in as parameters: a link is text from outside. The field
  // name is one of the three link fields (MConvertLinkTypeToEnglish refuses any other).
  const std::string field = outcome.FieldName;
  // Called only for its refusal, as the converted name is not used. It has to come before the SQL
  // is built, because the field name goes into the statement as text.
  MConvertLinkTypeToEnglish(field);
  row.SetSQL({SelectAllFrom(project) + " WHERE (URL = :PartnerKey) AND ((" + field +
              " = :CheckedLink) OR (" + field + " = :StoredLink))"});
  row.ParamByName("PartnerKey").SetAsString(outcome.Key);
  row.ParamByName("CheckedLink").SetAsString(outcome.URL);
  row.ParamByName("StoredLink")
      .SetAsString(outcome.URL.starts_with("http://") ? outcome.URL.substr(7) : outcome.URL);
  try {
    row.Open();
    row.First();
    if (row.Eof()) {
      row.Close();
      return false;
    }
    // The outcome is worked out on this copy before the edit begins, so a failure in
    // ApplyLinkCheckOutcome leaves the row untouched.
    const TPartnerRecord stored = ReadPartnerRecord(row);
    TPartnerLinkState partner{.Status = stored.Status,
                              .Notes = stored.Notes,
                              .IncludeInDirectory = stored.IncludeInDirectory,
                              .LinksPageBannerURL = stored.LinksPageBannerURL,
                              .LinksBack = stored.LinksBack,
                              .LinksBackCheckDate = stored.LinksBackCheckDate,
                              .LinksBackCheckHTTPCode = stored.LinksBackCheckHTTPCode};
    ApplyLinkCheckOutcome(outcome, project, checkTimestamp, partner);
    // One edit carries all seven fields, so the status is not stored without the flag, date and
    // HTTP code that belong to it.
    WriteRecord(row, [&] {
      row.FieldByName(kStatusField).SetAsString(partner.Status);
      row.FieldByName(kNotesField).SetAsString(partner.Notes);
      row.FieldByName(kIncludeInDirectoryField).SetAsBoolean(partner.IncludeInDirectory);
      row.FieldByName(kLinksPageBannerURLField).SetAsString(partner.LinksPageBannerURL);
      row.FieldByName(kLinksBackField).SetAsBoolean(partner.LinksBack);
      row.FieldByName(kLinksBackCheckDateField).SetAsString(partner.LinksBackCheckDate);
      row.FieldByName(kLinksBackCheckHTTPCodeField).SetAsInteger(partner.LinksBackCheckHTTPCode);
    });
  } catch (...) {
    CloseQuietly(row);
    throw;
  }
  row.Close();
  return true;
}

void TPartnerTable::VisitPartnerDomains(
    const core::TProject& project,
    const std::function<void(const std::string& domain, int row)>& visit) {
  try {
    listQuery_->SetSQL({SelectAllFrom(project)});
    listQuery_->Open();
    // Raised before each call, so the first partner gets row 1.
    int row = 0;
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next())
      visit(listQuery_->FieldByName(kDomainField).AsString(), ++row);
  } catch (...) {
    CloseQuietly(*listQuery_);
    throw;
  }
  listQuery_->Close();
}

void TPartnerTable::DeleteWebSites(const core::TProject& project, const TWebSiteRemoval& removal) {
  using enum TWebSiteRemoval::TCondition;
  listQuery_->SetSQL({"DELETE FROM " + QuotedTableName(project.DatabaseFileName) +
                      std::string(RemovalWhereClause(removal.Condition))});
  // A value is bound only for the condition whose clause names that parameter; the other clauses
  // have none to fill.
  if (removal.Condition == kRelevanceBelow)
    listQuery_->ParamByName("Relevance").SetAsFloat(removal.Relevance);
  if (removal.Condition == kStatusIs) listQuery_->ParamByName("Status").SetAsString(removal.Status);
  listQuery_->ExecSQL();
}

// Leaves listQuery_ open on the first matching row, and the caller has to close it. The name goes
// in as a parameter, so a quote in it does not break the statement.
void TPartnerTable::OpenCategoryQuery(const core::TProject& project, bool isCategory,
                                      const std::string& name) {
  listQuery_->SetSQL({SelectAllFrom(project) + " WHERE " +
                      std::string(CategoryFieldName(isCategory)) + " = :Name"});
  listQuery_->ParamByName("Name").SetAsString(name);
  listQuery_->Open();
  listQuery_->First();
}

// A failed query answers true: a category whose use cannot be determined counts as used.
bool TPartnerTable::IsCategoryUsed(const core::TProject& project, bool isCategory,
                                   const std::string& name) {
  bool used = true;
  try {
    // One matching row is enough for the answer, so no more are asked for.
    listQuery_->SetMaxRowCount(1);
    OpenCategoryQuery(project, isCategory, name);
    used = !listQuery_->Eof();
  } catch (const std::exception&) {
    used = true;
  }
  try {
    if (listQuery_->Active()) listQuery_->Close();
    // The limit has to be taken back because listQuery_ is shared, and later visits would
    // otherwise run with a limit of one row.
    listQuery_->SetMaxRowCount(-1);
  } catch (const std::exception&) {
  }
  return used;
}

// Rows are changed one by one, so `started` can announce their number and `stepped` is called
// after each written row. When `stepped` answers true the renaming ends, and the rows already
// posted keep the new name.
void TPartnerTable::RenameCategory(const core::TProject& project, bool isCategory,
                                   const std::string& oldName, const std::string& newName,
                                   const std::function<void(int rows)>& started,
                                   const std::function<bool()>& stepped) {
  const std::string_view fieldName = CategoryFieldName(isCategory);
  try {
    OpenCategoryQuery(project, isCategory, oldName);
    started(listQuery_->RecordCount());
    while (!listQuery_->Eof()) {
      dataset::TField& field = listQuery_->FieldByName(fieldName);
      // A written row that still meets the condition (names equal but for letter case) is
      // passed by; every other written row leaves the live result by itself.
      if (field.AsString() == newName) {
        listQuery_->Next();
        continue;
      }
      listQuery_->Edit();
      field.SetAsString(newName);
      // No Next follows the Post. With rows A, B and C, posting A takes it out of the result and
      // makes B current; a Next would then go on to C and leave B with the old name.
      listQuery_->Post();
      if (stepped()) break;
    }
  } catch (...) {
    CloseQuietly(*listQuery_);
    throw;
  }
  CloseQuietly(*listQuery_);
}

// Works through `urls` in their order. One that is not in the table gets no `change` call, but
// `starting` and `stepped` are still called for it, so progress counted by index reaches the end.
void TPartnerTable::ChangePartners(const std::vector<std::string>& urls,
                                   const std::function<void(std::size_t index)>& starting,
                                   const std::function<void(const std::string& url)>& change,
                                   const std::function<bool(std::size_t index)>& stepped) {
  const bool filtered = listTable_->Filtered();
  listTable_->DisableControls();
  try {
    // With the filter on, Locate could miss partners the list hides, and a change could take a row
    // out of the list in the middle of the work. The former setting is put back on both ways out.
    listTable_->SetFiltered(false);
    for (std::size_t i = 0; i < urls.size(); ++i) {
      starting(i);
      if (listTable_->Locate(std::string(kURLField), {dataset::TVariant(urls[i])}, 0))
        change(urls[i]);
      // Asked after the change, so a stop takes effect between two partners.
      if (stepped(i)) break;
    }
  } catch (...) {
    // The row being written keeps its stored values; the rows done so far keep their change.
    CancelPendingEdit();
    listTable_->EnableControls();
    listTable_->SetFiltered(filtered);
    throw;
  }
  listTable_->EnableControls();
  listTable_->SetFiltered(filtered);
}

// Reads the current row without testing for a closed or empty table, as FocusedText does;
// HasFocusedPartner gives that answer beforehand.
bool TPartnerTable::FocusedBoolean(std::string_view fieldName) const {
  return listTable_->FieldByName(fieldName).AsBoolean();
}

std::string TPartnerTable::FocusedText(std::string_view fieldName) const {
  return listTable_->FieldByName(fieldName).AsString();
}

// Acts on whichever row the table stands on; removal by a condition goes through DeleteWebSites.
void TPartnerTable::DeleteFocusedPartner() { listTable_->Delete(); }

}  // namespace tuvaro::partners
