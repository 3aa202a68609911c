#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/analysed_site.h"
#include "partners/partner_list_filters.h"
#include "partners/partner_record.h"

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::dataset {
class TDataSet;
class TDataSource;
class TVDBDatabase;
class TVDBQuery;
class TVDBTable;
}  // namespace tuvaro::dataset

namespace tuvaro::partners {

struct TLinkCheckOutcome;
struct TWebSiteRemoval;

// How a run over every partner ended.
enum class TPartnerVisit { kComplete, kStopped, kFailed };

// The values of a partner entered by hand (kind 3) or read from a Zeus directory (kind 5).
struct TNewWebSite {
  std::string URL;
  std::string Title;
  std::string Category;
  std::string SubCategory;
  std::string LinkText;
  std::string Description;
  int Relevance = 0;
  std::string Contact;
  std::string BannerURL;
};

// The partner table of the current project: its database, table, queries and data source, and the
// operations the windows, the search, mail and the link check perform on it, each with its SQL
// here. The table is held exclusively: a query reads or writes it only while the table is closed.
// Operations raise the engine's error unless they say otherwise; none shows a message. Main thread
// only.
class TPartnerTable {
 public:
  TPartnerTable();
  ~TPartnerTable();
  TPartnerTable(const TPartnerTable&) = delete;
  TPartnerTable& operator=(const TPartnerTable&) = delete;

  // The components, for the grid's data link and the record editor's field links.
  dataset::TVDBDatabase* ListDatabase() const { return listDatabase_.get(); }
  dataset::TVDBTable* ListTable() const { return listTable_.get(); }
  dataset::TVDBQuery* ListQuery() const { return listQuery_.get(); }
  dataset::TVDBQuery* CheckLinksQuery() const { return checkLinksQuery_.get(); }
  dataset::TDataSource* ListDataSource() const { return listDataSource_.get(); }

  // --- The table file.

  // Points the components at the table file `databasePath` (nothing is opened), and detaches them
  // again; false when a component refused.
  bool ConnectTo(std::string_view databasePath);
  bool Disconnect();
  // Creates the table file when it does not exist; false when it could not be made.
  bool DefineTable();
  bool Active() const;
  // True when the table is open but the engine could open it only for reading.
  bool OpenReadOnly() const;
  void Open();
  void Close();
  // Writes the open table to disk; nothing when it is closed.
  void FlushToDisk();
  // The table's record count (open table).
  int RecordCount() const;
  // Closes ListQuery (any failure of the close is dropped: a query that failed to open holds
  // nothing).
  void CloseQuery();

  // --- The focused partner (the table's current record).

  // Writes a pending edit and goes on editing; false when nothing was pending.
  bool PostPendingEdit();
  // Posts the record being edited and goes on editing it; false when it was not being edited.
  bool PostEditedRecord();
  // Posts the record being edited by the record editor's field links and goes on editing it.
  void PostAndEdit();
  // Drops a pending edit; failures are dropped (the record reports its state when next written).
  void CancelPendingEdit();
  // Whether the table is open and holds a record.
  bool HasFocusedPartner() const;
  // The focused partner as the table's current record holds it (an edit included); raises when
  // the table cannot give one (closed).
  TPartnerRecord FocusedPartner() const;
  // The focused partner, or an empty record without one.
  TPartnerRecord FocusedPartnerOrNone() const;
  // The focused partner's URL, read without posting (empty without one), and the way back to it
  // after the table was closed or reopened (no error: the list then stays where it is).
  std::string FocusedPartnerURL() const;
  void LocatePartner(const std::string& url);
  // Writes one field of the focused partner (edit and post).
  void SetFocusedText(std::string_view fieldName, std::string_view text);
  void SetFocusedBoolean(std::string_view fieldName, bool value);
  void SetFocusedNumber(std::string_view fieldName, int value);
  // The record editor's status change: a competitor or an irrelevant site loses its relevance, a
  // partner that links back gets its flag.
  void SetFocusedStatus(std::string_view status);
  // A sent link request: the last mail date, the first request date when there was none, the
  // history as `prependEntry` makes it of the stored one, and the chosen status. A failed write
  // leaves the record as it was.
  void RecordSentMail(std::string_view timestamp,
                      const std::function<std::string(const std::string& history)>& prependEntry,
                      std::string_view status);

  // --- The list's filter (applied ignoring case): the text of the list's choice, which the last
  // search results keep too while their search asks partner by partner (the data set's record
  // filter, read field by field as the engine runs it); the list is read again once.
  std::string ListFilter() const;
  void SetListFilter(const TListFilter& filter);

  // --- Adding partners (table closed; ListQuery is closed afterwards). False when the table holds
  // the site already; EPartnerNotStored when the row could not be stored.
  bool AddWebSiteToList(const core::TProject& project, const TNewWebSite& site, int kind);
  bool AddSearchResult(const core::TProject& project, const core::TAnalysedSite& site, int kind);

  // --- Runs over the rows (table closed by the caller unless said otherwise).

  // Reads every partner of `project` through ListQuery. `started` gets the number of rows first;
  // `visit` sees each row in turn; the run stops after a row for which `stopped` is true. kFailed
  // leaves the reason in `failure`.
  TPartnerVisit VisitAllPartners(const core::TProject& project,
                                 const std::function<void(int rowCount)>& started,
                                 const std::function<void(const TPartnerRecord&)>& visit,
                                 const std::function<bool()>& stopped, std::string& failure);
  // Every partner whose links a link check looks at: listed on the link pages or linking back.
  void VisitLinkCheckPartners(const core::TProject& project,
                              const std::function<void(const TPartnerRecord&)>& visit);
  // Every partner of the table `tableFileName` listed on the link pages, by category: `started`
  // gets the number of rows; `visit` sees each row in turn and ends the run by returning false.
  // ListQuery is closed afterwards, also when the run fails.
  void VisitLinkDirectoryPartners(std::string_view tableFileName,
                                  const std::function<void(int rowCount)>& started,
                                  const std::function<bool(const TPartnerRecord&)>& visit);
  // Writes the outcome of one check into its partner's row as the project's settings say; false
  // when the row of that partner and link is not there any more.
  bool SetLinkCheckResult(const core::TProject& project, const TLinkCheckOutcome& outcome,
                          std::string_view checkTimestamp);
  // The domains of every partner of `project`; `row` is told each row's number, 1-based.
  void VisitPartnerDomains(const core::TProject& project,
                           const std::function<void(const std::string& domain, int row)>& visit);
  // Removes the partners of `project` that `removal` takes (table closed).
  void DeleteWebSites(const core::TProject& project, const TWebSiteRemoval& removal);
  // True when a row of `project`'s table holds `name` as its category (sub-category); true also
  // when the test fails.
  bool IsCategoryUsed(const core::TProject& project, bool isCategory, const std::string& name);
  // Writes `newName` into the category (sub-category) of every row that holds `oldName`:
  // `started` gets the number of rows, `stepped` is called after each written row and stops the
  // rename (the rows written keep the new name) by returning true.
  void RenameCategory(const core::TProject& project, bool isCategory, const std::string& oldName,
                      const std::string& newName, const std::function<void(int rows)>& started,
                      const std::function<bool()>& stepped);

  // --- Batch change on the open table: every partner of `urls` is found even when a change takes
  // it out of the list's filter, which is back afterwards. `change` writes one row and returns
  // false when it removed it; `stepped(i)` is called after the i-th URL and stops the batch by
  // returning true.
  void ChangePartners(const std::vector<std::string>& urls,
                      const std::function<void(std::size_t index)>& starting,
                      const std::function<void(const std::string& url)>& change,
                      const std::function<bool(std::size_t index)>& stepped);
  // Inside `change`: the focused row's field read, written, or the row removed.
  bool FocusedBoolean(std::string_view fieldName) const;
  std::string FocusedText(std::string_view fieldName) const;
  void DeleteFocusedPartner();

 private:
  // Opens ListQuery (table closed) on the rows whose category (sub-category) is `name`.
  void OpenCategoryQuery(const core::TProject& project, bool isCategory, const std::string& name);
  // The last search results' record filter: whether the search finds the partner the fields of
  // `dataSet` show.
  bool SearchFindsPartner(dataset::TDataSet& dataSet);
  // The same answer from the searched texts the engine keeps, in the order of the searched fields
  // (URL, link text, domain, contact).
  bool SearchFindsTexts(std::span<const std::string_view> texts);
  // The search in force, made on its first question.
  TListSearch& Search();
  // The positions of the data set's fields the search reads. The data set makes its fields anew
  // when it opens, at the same positions: they are found again when their count changed.
  void FindSearchedFields(const dataset::TDataSet& dataSet);
  // The text of the string field at `position` of the record the data set asks about, in place.
  std::string_view SearchedText(const dataset::TDataSet& dataSet, std::size_t position) const;

  std::unique_ptr<dataset::TVDBDatabase> listDatabase_;
  std::unique_ptr<dataset::TVDBTable> listTable_;
  std::unique_ptr<dataset::TVDBQuery> listQuery_;
  std::unique_ptr<dataset::TVDBQuery> checkLinksQuery_;
  std::unique_ptr<dataset::TDataSource> listDataSource_;
  // The last search results in force: their filter text, their term and their search (made on
  // its first question, when the table's language is known).
  std::string searchFilterText_;
  std::string searchTerm_;
  std::unique_ptr<TListSearch> search_;
  struct TSearchedFields {
    std::size_t URL = 0;
    std::size_t LinkText = 0;
    std::size_t Contact = 0;
    std::size_t Domain = 0;
    // The data set's field count when they were found; 0 before.
    std::size_t FieldCount = 0;
  } searchedFields_;
  // The contact (a memo) of the partner asked about.
  std::string searchedContact_;
};

// The partner table as the place a search hands its analysed sites: each becomes a partner of
// `kind` (TPartnerKind) unless the table holds it already.
class TSearchResultSink : public core::TAnalysedSiteSink {
 public:
  TSearchResultSink(TPartnerTable& table, const core::TProject& project, int kind)
      : table_(table), project_(project), kind_(kind) {}
  bool AddAnalysedSite(const core::TAnalysedSite& site) override {
    return table_.AddSearchResult(project_, site, kind_);
  }

 private:
  TPartnerTable& table_;
  const core::TProject& project_;
  int kind_;
};

}  // namespace tuvaro::partners
