/*
 * Runs the partner table's operations for the windows and turns the errors it catches into message
 * boxes. Visiting, deleting, and testing or renaming categories share one path: note whether the
 * table is open, close it, do the work, and reopen it only if it was open before. OpenListTable is
 * the way back for them; it reports a failure by message and by two flags, not by an exception.
 * Failed edits and flushes go through one set of kinds already told, which a later success of the
 * same kind clears.
 */
#include "ui/partners/partner_list.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <exception>
#include <memory>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "partners/partner_table_check.h"
#include "partners/search_results.h"
#include "platform/abort.h"
#include "ui/partners/category_names.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/wait_cursor.h"

namespace tuvaro::ui {
namespace {

constexpr int kVisitedRowsBetweenEventHandling = 5;
constexpr std::string_view kNotFlushedMessage =
    "The partner list could not be written to disk. Your latest changes may be lost if the "
    "program ends now.";
constexpr std::string_view kNotDeletedMessage = "The web sites could not be removed from the list.";
// RenameCategory puts the new name in place of %0 and adds an empty line and the error's text.
constexpr std::string_view kNotRenamedMessage =
    "Not every web site of the list got the new name \"%0\"; those that did keep it.";

}  // namespace

// The model is a QObject child of this list, so it needs no delete; it is attached in the body,
// once both it and the table exist.
TPartnerList::TPartnerList(QWidget* messageOwner)
    : messageOwner_(messageOwner),
      table_(std::make_unique<partners::TPartnerTable>()),
      listGridModel_(new TPartnerGridModel(this)) {
  listGridModel_->SetDataSource(table_->ListDataSource());
}

TPartnerList::~TPartnerList() {
  // The grid's rows go before the data source and table they read.
  listGridModel_->SetDataSource(nullptr);
  // The child model is deleted by QObject's destructor, which runs after this body and after the
  // members are gone. It therefore outlives the table, and would keep a dangling data source if it
  // were not detached first.
  table_.reset();
}

void TPartnerList::OpenListTable() {
  // Both flags are cleared before the attempt, so they describe the latest open only; an earlier
  // failure does not linger after a success.
  openFailed_ = false;
  openFoundDamage_ = false;
  try {
    table_->Open();
  } catch (const std::exception& error) {
    openFailed_ = true;
    openFoundDamage_ = partners::IsTableDamage(error);
    // Most often another copy of the program holds the table: an empty list without a word
    // would look like lost partners. Damaged files are the integrity check's to mend.
    std::string message = error.what();
    if (openFoundDamage_) message += "\r\n\r\n" + std::string(kTableDamagedAdvice);
    core::ShowMessageBox(messageOwner_, message, '!');
  }
}

void TPartnerList::ReopenListTable() {
  OpenListTable();
  FlushListTable();
}

void TPartnerList::FlushListTable() {
  try {
    // An inactive table is passed over: nothing is written, and a flush failure told earlier stays
    // marked as told.
    if (table_->Active()) {
      table_->FlushToDisk();
      WriteSucceeded(kFlushWrite);
    }
  } catch (const std::exception& error) {
    TellWriteFailure(kFlushWrite, kNotFlushedMessage, error);
  }
}

void TPartnerList::ReopenListTableAfterQuery(bool tableWasOpen, bool reportFlushError) {
  // The query is closed before the early return, so this also happens when the table is to stay
  // closed.
  table_->CloseQuery();
  if (!tableWasOpen) return;
  OpenListTable();
  try {
    table_->FlushToDisk();
  } catch (const std::exception& error) {
    if (reportFlushError) core::ShowMessageBox(messageOwner_, error.what(), '!');
  }
}

void TPartnerList::PostPendingEdit() {
  try {
    // Only a true result counts as a successful write and lets the next edit failure be told
    // again.
    if (table_->PostPendingEdit()) WriteSucceeded(kEditWrite);
  } catch (const std::exception& error) {
    // The record keeps the edit; the next post tries again.
    TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
  }
}

void TPartnerList::TellWriteFailure(std::string_view kind, std::string_view message,
                                    const std::exception& error) {
  // emplace adds the kind and reports whether it was new. Three failing edits in a row show one
  // box; after a successful edit, the next failure shows a box again. A failing flush is counted
  // apart from them.
  if (!toldWriteFailures_.emplace(kind).second) return;
  core::ShowMessageBox(messageOwner_, std::string(message) + "\n\n" + error.what(), '!');
}

void TPartnerList::WriteSucceeded(std::string_view kind) {
  // The set's transparent comparator finds a string_view without building a string; erasing
  // through the iterator avoids a second lookup.
  if (const auto told = toldWriteFailures_.find(kind); told != toldWriteFailures_.end()) {
    toldWriteFailures_.erase(told);
  }
}

void TPartnerList::CloseListTableForChanges() {
  // The post has to come before the close, while the record is still open for editing. It tells a
  // failure instead of throwing, so the close follows either way.
  PostPendingEdit();
  table_->Close();
}

int TPartnerList::MGetWebSiteCount() const {
  try {
    // An exception from the count falls through to the grid's row count, so callers get a number
    // in either case.
    if (table_->Active()) return table_->RecordCount();
  } catch (const std::exception&) {
    // The grid's own count stands in.
  }
  return listGridModel_->rowCount();
}

std::string TPartnerList::FocusedPartnerURL() const { return table_->FocusedPartnerURL(); }

void TPartnerList::LocatePartner(const std::string& url) { table_->LocatePartner(url); }

bool TPartnerList::AddWebSiteToList(const core::TProject& project, const std::string& url,
                                    const std::string& title, const std::string& category,
                                    const std::string& subCategory, const std::string& linkText,
                                    const std::string& description, int relevance,
                                    const std::string& contact, const std::string& bannerURL,
                                    int kind) {
  // The fields are named here because the parameters are a long run of strings, where two swapped
  // ones would still compile.
  return table_->AddWebSiteToList(project,
                                  {.URL = url,
                                   .Title = title,
                                   .Category = category,
                                   .SubCategory = subCategory,
                                   .LinkText = linkText,
                                   .Description = description,
                                   .Relevance = relevance,
                                   .Contact = contact,
                                   .BannerURL = bannerURL},
                                  kind);
}

bool TPartnerList::MAddSearchResultToList(const core::TProject& project,
                                          const core::TAnalysedSite& site, int kind) {
  return table_->AddSearchResult(project, site, kind);
}

TPartnerVisit TPartnerList::MVisitAllPartners(
    const core::TProject& project, const std::function<void(int rowCount)>& started,
    const std::function<void(const partners::TPartnerRecord&)>& visit,
    const std::function<bool()>& stopped, std::string& failure) {
  // The URL is taken before the close, while the table still has its current record; LocatePartner
  // uses it at the end to go back there.
  const std::string focusedURL = FocusedPartnerURL();
  const bool wasOpen = table_->Active();
  table_->Close();
  int rows = 0;
  const TPartnerVisit result = table_->VisitAllPartners(
      project, started, visit,
      [&] {
        // Rows 1 to 4 skip the event handling and row 5 runs it, then row 10, and so on. The stop
        // test comes after it, so a request to stop that arrives in those events takes effect at
        // this same row.
        if (++rows % kVisitedRowsBetweenEventHandling == 0) QCoreApplication::processEvents();
        return stopped();
      },
      failure);
  if (wasOpen) OpenListTable();
  LocatePartner(focusedURL);
  return result;
}

void TPartnerList::MDeleteWebSites(const core::TProject& project,
                                   const partners::TWebSiteRemoval& removal) {
  const bool tableWasOpen = table_->Active();
  CloseListTableForChanges();
  {
    // The inner block ends the wait cursor's life before the table is reopened, which may show a
    // message of its own.
    const TWaitCursor waitCursor;
    try {
      table_->DeleteWebSites(project, removal);
    } catch (const std::exception& error) {
      // The statement changes nothing when it fails; the user must not believe them gone.
      core::ShowMessageBox(messageOwner_, std::string(kNotDeletedMessage) + "\n\n" + error.what(),
                           '!');
    }
  }
  ReopenListTableAfterQuery(tableWasOpen, false);
}

bool TPartnerList::IsCategoryUsed(const core::TProject& project, bool isCategory,
                                  const std::string& name) {
  const bool tableWasOpen = table_->Active();
  table_->Close();
  bool used = true;
  {
    const TWaitCursor waitCursor;
    used = table_->IsCategoryUsed(project, isCategory, name);
  }
  if (tableWasOpen) OpenListTable();
  return used;
}

void TPartnerList::RenameCategory(const core::TProject& project, bool isCategory,
                                  const std::string& oldName, const std::string& newName) {
  const bool tableWasOpen = table_->Active();
  table_->Close();
  {
    auto progress = std::make_unique<TMyProgressForm>(messageOwner_);
    const TWaitCursor waitCursor;
    // The category's caption for both kinds.
    progress->setWindowTitle(core::ToQString(CategoryTexts(true).RenameCaption));
    progress->SetStatus("Renaming categories... Please wait.");
    progress->Reset();
    progress->show();
    try {
      // The first callback receives the number of rows and makes it the bar's maximum; the second
      // moves the bar on by one and returns true to end the rename.
      table_->RenameCategory(
          project, isCategory, oldName, newName,
          [&](int rows) { progress->ProgressBar1->setMaximum(rows); },
          [&] {
            progress->StepBy(1, true);
            // Messages are handled before Canceled is read, so a click on Cancel still waiting in
            // the queue counts in this step.
            core::ProcessMessagesAndSleep(0);
            // Cancel ends the rename; the rows written keep the new name.
            return progress->Canceled();
          });
    } catch (const std::exception& error) {
      core::ShowMessageBox(
          messageOwner_,
          core::ReplaceText(kNotRenamedMessage, "%0", newName, false) + "\n\n" + error.what(), '!');
    }
    progress->close();
  }
  if (!tableWasOpen) return;
  OpenListTable();
  table_->FlushToDisk();
}

}  // namespace tuvaro::ui
