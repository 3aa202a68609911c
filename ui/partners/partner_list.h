#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

#include "partners/partner_table.h"
#include "partners/web_site_removal.h"

namespace tuvaro::core {
struct TAnalysedSite;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TPartnerGridModel;

// The kinds of writes whose failures TPartnerList::TellWriteFailure tells once.
inline constexpr std::string_view kEditWrite = "edit";    // the record editor's changes
inline constexpr std::string_view kFlushWrite = "flush";  // the table's rows to disk

// Told when a change of the focused partner could not be written.
inline constexpr std::string_view kEditNotSavedMessage =
    "Your change to the web site could not be saved in its record. The editor keeps it and tries "
    "again with your next change, but it is lost if the program ends first.";

// Follows the engine's error when the partner table could not be opened because its files are
// damaged.
inline constexpr std::string_view kTableDamagedAdvice =
    "The partner database of this project is damaged and could not be opened. Choose \"Check "
    "Database Integrity...\" from the Tools menu to check and repair it.";

// The status bar's link count while the table could not be opened.
inline constexpr std::string_view kListNotOpenedStatusText =
    "The partner database could not be opened (Tools, Check Database Integrity...)";

using partners::TPartnerVisit;

// The partner table of the current project (partners::TPartnerTable) and the grid's rows over it,
// as the windows use them: each operation tells its failures to the user, shows its progress and
// returns the table to the state it found it in. Holds no widget; the windows show it and are told
// by their own dialogs what changed. The table is held exclusively: a query reads or writes it
// only while the table is closed. Owned by the main window; main thread only.
class TPartnerList : public QObject {
  Q_OBJECT

 public:
  // `messageOwner` (may be null) parents the messages and the progress window the operations show.
  explicit TPartnerList(QWidget* messageOwner);
  ~TPartnerList() override;

  // The partner table and its operations.
  partners::TPartnerTable& Table() const { return *table_; }
  dataset::TVDBDatabase* ListDatabase() const { return table_->ListDatabase(); }
  dataset::TVDBTable* ListTable() const { return table_->ListTable(); }
  dataset::TVDBQuery* ListQuery() const { return table_->ListQuery(); }
  dataset::TVDBQuery* CheckLinksQuery() const { return table_->CheckLinksQuery(); }
  dataset::TDataSource* ListDataSource() const { return table_->ListDataSource(); }
  TPartnerGridModel* ListGridModel() const { return listGridModel_; }

  // Points the components at the table file `databasePath` (nothing is opened), and detaches them
  // again; false when a component refused.
  bool ConnectTo(std::string_view databasePath) { return table_->ConnectTo(databasePath); }
  bool Disconnect() { return table_->Disconnect(); }

  // Opens the table; a failure (most often another copy of the program holding it) is shown with
  // the engine's message, and for damaged files with the way to the integrity check.
  void OpenListTable();
  // The last OpenListTable failed: the list is empty because its table could not be read; and
  // failed because the table's files are damaged.
  bool OpenFailed() const { return openFailed_; }
  bool OpenFoundDamage() const { return openFoundDamage_; }
  // OpenListTable, then FlushListTable.
  void ReopenListTable();
  // Writes the open table to disk; a failure is told (TellWriteFailure, kind kFlushWrite).
  void FlushListTable();
  // Closes ListQuery after a change through it and, when the table was open before, opens the
  // table again and writes it to disk; a failing write is told when `reportFlushError`.
  void ReopenListTableAfterQuery(bool tableWasOpen, bool reportFlushError);
  // Writes a pending edit of the focused partner and goes on editing it; a failing write keeps
  // the edit for the next try and is told (TellWriteFailure, kind kEditWrite).
  void PostPendingEdit();

  // Shows `message`, an empty line and the error's text: what of the user's data was not written.
  // A failure of the same `kind` is told once, until a write of that kind succeeds again
  // (WriteSucceeded), so that a table that refuses every write is not told at every keystroke.
  void TellWriteFailure(std::string_view kind, std::string_view message,
                        const std::exception& error);
  void WriteSucceeded(std::string_view kind);
  // Writes a pending edit and closes the table, so that ListQuery may change it.
  void CloseListTableForChanges();

  // The number of partners: the table's record count while it is open, else the grid's rows.
  int MGetWebSiteCount() const;
  // The URL of the table's current record (empty without one), read without posting, and the way
  // back to it after the table was closed or reopened.
  std::string FocusedPartnerURL() const;
  void LocatePartner(const std::string& url);

  // Appends a partner of kind 3 (entered by hand) or 5 (from a Zeus directory) to `project`'s
  // table unless its URL is there already; requires a URL and a closed table. False when the URL
  // is there already; raises partners::EPartnerNotStored when the row could not be stored (the
  // caller tells it). ListQuery is closed afterwards.
  bool AddWebSiteToList(const core::TProject& project, const std::string& url,
                        const std::string& title, const std::string& category,
                        const std::string& subCategory, const std::string& linkText,
                        const std::string& description, int relevance, const std::string& contact,
                        const std::string& bannerURL, int kind);
  // Appends the analysed site (table closed; ListQuery is closed afterwards); false when the table
  // holds the site already; raises partners::EPartnerNotStored when it could not be stored.
  bool MAddSearchResultToList(const core::TProject& project, const core::TAnalysedSite& site,
                              int kind);

  // Reads every partner of `project` through ListQuery while the table is closed, then reopens
  // the table when it was open and returns to the focused partner. `started` gets the number of
  // rows first; `visit` sees each row in turn; pending events are handled after every fifth row;
  // the run stops after a row for which `stopped` is true. kFailed leaves the reason in `failure`.
  TPartnerVisit MVisitAllPartners(const core::TProject& project,
                                  const std::function<void(int rowCount)>& started,
                                  const std::function<void(const partners::TPartnerRecord&)>& visit,
                                  const std::function<bool()>& stopped, std::string& failure);

  // Removes the partners of `project` that `removal` takes, on the table closed for it, then
  // returns the table to its state; a failing removal removes nothing and is told.
  void MDeleteWebSites(const core::TProject& project, const partners::TWebSiteRemoval& removal);

  // True when a row of `project`'s table holds `name` as its category (sub-category), and when the
  // test fails.
  bool IsCategoryUsed(const core::TProject& project, bool isCategory, const std::string& name);
  // Writes `newName` into the category (sub-category) of every row that holds `oldName`, under a
  // progress window; Cancel or a failure ends it, keeping the rows written; a failure is told.
  void RenameCategory(const core::TProject& project, bool isCategory, const std::string& oldName,
                      const std::string& newName);

 private:
  QWidget* messageOwner_;
  std::set<std::string, std::less<>> toldWriteFailures_;  // kinds told since their last success
  bool openFailed_ = false;
  bool openFoundDamage_ = false;
  std::unique_ptr<partners::TPartnerTable> table_;
  TPartnerGridModel* listGridModel_;  // a child
};

}  // namespace tuvaro::ui
