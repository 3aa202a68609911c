#include "ui/partners/partner_list.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <exception>
#include <memory>

#include "core/base/abort.h"
#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "dataset/data_source.h"
#include "dataset/field.h"
#include "dataset/variant.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/partners/category_names.h"
#include "ui/partners/my_database_utilities.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/search_results.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/wait_cursor.h"

namespace tuvaro::ui {
namespace {

constexpr int kVisitedRowsBetweenEventHandling = 5;
constexpr char kImportedFromZeusNote[] = "Imported from Zeus directory.";
constexpr std::string_view kNotFlushedMessage =
    "The partner list could not be written to disk. Your latest changes may be lost if the "
    "program ends now.";
constexpr std::string_view kNotDeletedMessage = "The web sites could not be removed from the list.";
constexpr std::string_view kNotRenamedMessage =
    "Not every web site of the list got the new name \"%0\"; those that did keep it.";

// `chosen`, or the first name of the project's list when nothing was chosen.
std::string ChosenOrFirstName(const std::string& chosen, const core::TStringList& names) {
  if (!chosen.empty() || names.Count() == 0) return chosen;
  return names[0];
}

// Closes `query` when open; closing a query that failed to open leaves nothing to release.
void CloseQuietly(dataset::TVDBQuery& query) {
  try {
    if (query.Active()) query.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

TPartnerList::TPartnerList(QWidget* messageOwner)
    : messageOwner_(messageOwner),
      listDatabase_(std::make_unique<dataset::TVDBDatabase>()),
      listTable_(std::make_unique<dataset::TVDBTable>()),
      listQuery_(std::make_unique<dataset::TVDBQuery>()),
      checkLinksQuery_(std::make_unique<dataset::TVDBQuery>()),
      listDataSource_(std::make_unique<dataset::TDataSource>()),
      listGridModel_(new TPartnerGridModel(this)) {
  listDatabase_->SetName("ListDatabase");
  listDatabase_->SetSessionName("Default");
  listTable_->SetName("ListTable");
  listQuery_->SetName("ListQuery");
  listQuery_->SetRequestLive(true);
  checkLinksQuery_->SetName("CheckLinksQuery");
  listDataSource_->SetName("ListDataSource");
  listDataSource_->SetDataSet(listTable_.get());
  listGridModel_->SetDataSource(listDataSource_.get());
}

TPartnerList::~TPartnerList() {
  // The grid's rows go before the data source and table they read.
  listGridModel_->SetDataSource(nullptr);
  listDataSource_.reset();
  checkLinksQuery_.reset();
  listQuery_.reset();
  listTable_.reset();
  listDatabase_.reset();
}

bool TPartnerList::ConnectTo(std::string_view databasePath) {
  return ConnectProjectDatabase(listDatabase_.get(), listTable_.get(), listQuery_.get(),
                                databasePath);
}

bool TPartnerList::Disconnect() {
  return DisconnectProjectDatabase(listDatabase_.get(), listTable_.get(), listQuery_.get());
}

void TPartnerList::OpenListTable() {
  try {
    listTable_->Open();
  } catch (const std::exception& error) {
    // Most often another copy of the program holds the table: an empty list without a word
    // would look like lost partners.
    core::ShowMessageBox(messageOwner_, error.what(), '!');
  }
}

void TPartnerList::ReopenListTable() {
  OpenListTable();
  FlushListTable();
}

void TPartnerList::FlushListTable() {
  try {
    if (listTable_->Active()) {
      listTable_->FlushTableToDisk();
      WriteSucceeded(kFlushWrite);
    }
  } catch (const std::exception& error) {
    TellWriteFailure(kFlushWrite, kNotFlushedMessage, error);
  }
}

void TPartnerList::ReopenListTableAfterQuery(bool tableWasOpen, bool reportFlushError) {
  CloseQuietly(*listQuery_);
  if (!tableWasOpen) return;
  OpenListTable();
  try {
    if (listTable_->Active()) listTable_->FlushTableToDisk();
  } catch (const std::exception& error) {
    if (reportFlushError) core::ShowMessageBox(messageOwner_, error.what(), '!');
  }
}

void TPartnerList::PostPendingEdit() {
  dataset::TDataSet* dataSet = listDataSource_->DataSet();
  if (dataSet == nullptr) return;
  try {
    if (dataSet->State() == dataset::TDataSetState::dsEdit) {
      dataSet->Post();
      dataSet->Edit();
    } else if (dataSet->State() == dataset::TDataSetState::dsInsert) {
      dataSet->Post();
      dataSet->Insert();
    } else {
      return;
    }
    WriteSucceeded(kEditWrite);
  } catch (const std::exception& error) {
    // The record keeps the edit; the next post tries again.
    TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
  }
}

void TPartnerList::TellWriteFailure(std::string_view kind, std::string_view message,
                                    const std::exception& error) {
  if (!toldWriteFailures_.emplace(kind).second) return;
  core::ShowMessageBox(messageOwner_, std::string(message) + "\n\n" + error.what(), '!');
}

void TPartnerList::WriteSucceeded(std::string_view kind) {
  if (const auto told = toldWriteFailures_.find(kind); told != toldWriteFailures_.end()) {
    toldWriteFailures_.erase(told);
  }
}

void TPartnerList::CloseListTableForChanges() {
  PostPendingEdit();
  listTable_->Close();
}

int TPartnerList::MGetWebSiteCount() const {
  try {
    if (listTable_->Active()) return listTable_->GetTableRecordCount();
  } catch (const std::exception&) {
    // The grid's own count stands in.
  }
  return listGridModel_->rowCount();
}

std::string TPartnerList::FocusedPartnerURL() const {
  try {
    if (listTable_->Active() && !listTable_->IsEmpty())
      return listTable_->FieldByName("URL").AsString();
  } catch (const std::exception&) {
    // No row to return to.
  }
  return {};
}

void TPartnerList::LocatePartner(const std::string& url) {
  if (url.empty() || !listTable_->Active()) return;
  try {
    listTable_->Locate("URL", {dataset::TVariant(url)}, 0);
  } catch (const std::exception&) {
    // The list stays on its first row.
  }
}

bool TPartnerList::AddWebSiteToList(const core::TProject& project, const std::string& url,
                                    const std::string& title, const std::string& category,
                                    const std::string& subCategory, const std::string& linkText,
                                    const std::string& description, int relevance,
                                    const std::string& contact, const std::string& bannerURL,
                                    int kind) {
  core::RaiseTraceException("AddWebSiteToList.0");
  core::Assert(!url.empty() && (kind == kPartnerEnteredByHand || kind == kPartnerFromZeusDirectory),
               "AddWebSiteToList: no URL or an unknown kind");
  core::RaiseTraceException("AddWebSiteToList.1");
  TNewPartnerRow row;
  try {
    row = {.URL = url,
           .Domain = core::GetDomainName(url),
           .Title = title,
           .Relevance = relevance,
           .IncludeInDirectory = true,
           .Category = ChosenOrFirstName(category, project.Cat),
           .SubCategory = ChosenOrFirstName(subCategory, project.SubCat),
           .Link = url,
           .LinkText = linkText.empty() ? title : linkText,
           .Description = description,
           .BannerURL = bannerURL,
           .CrawlDate = core::DateTimeToTimestamp(core::Now(), false),
           .Contact = contact,
           .Keywords = "",
           .Notes = kind == kPartnerFromZeusDirectory ? kImportedFromZeusNote : ""};
  } catch (const std::exception&) {
    return false;
  }
  return AppendPartnerRow(*listQuery_, project, row, true, "AddWebSiteToList");
}

bool TPartnerList::MAddSearchResultToList(const core::TProject& project,
                                          core::GetLinkInformationThread* thread, int kind) {
  core::Assert(thread != nullptr, "MAddSearchResultToList: no analysis");
  return AppendSearchResult(*listQuery_, project, *thread, kind);
}

TPartnerVisit TPartnerList::MVisitAllPartners(
    const core::TProject& project, const std::function<void(int rowCount)>& started,
    const std::function<void(const dataset::TDataSet&)>& visit,
    const std::function<bool()>& stopped, std::string& failure) {
  failure.clear();
  const std::string focusedURL = FocusedPartnerURL();
  const bool wasOpen = listTable_->Active();
  listTable_->Close();
  TPartnerVisit result = TPartnerVisit::kComplete;
  try {
    listQuery_->Close();
    listQuery_->SetSQL({"SELECT * FROM " + QuotedTableName(project.DatabaseFileName)});
    listQuery_->Open();
    started(listQuery_->RecordCount());
    int rows = 0;
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next()) {
      visit(*listQuery_);
      if (++rows % kVisitedRowsBetweenEventHandling == 0) QCoreApplication::processEvents();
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
  CloseQuietly(*listQuery_);
  if (wasOpen) OpenListTable();
  LocatePartner(focusedURL);
  return result;
}

void TPartnerList::MDeleteWebSites(const std::string& sql) {
  const bool tableWasOpen = listTable_->Active();
  CloseListTableForChanges();
  {
    const TWaitCursor waitCursor;
    try {
      listQuery_->SetSQL({sql});
      listQuery_->ExecSQL();
    } catch (const std::exception& error) {
      // The statement changes nothing when it fails; the user must not believe them gone.
      core::ShowMessageBox(messageOwner_, std::string(kNotDeletedMessage) + "\n\n" + error.what(),
                           '!');
    }
  }
  ReopenListTableAfterQuery(tableWasOpen, false);
}

void TPartnerList::OpenCategoryQuery(const core::TProject& project, bool isCategory,
                                     const std::string& name) {
  listQuery_->SetSQL({"SELECT * FROM " + QuotedTableName(project.DatabaseFileName) + " WHERE " +
                      std::string(CategoryTexts(isCategory).FieldName) + " = :Name"});
  listQuery_->ParamByName("Name").SetAsString(name);
  listQuery_->Open();
  listQuery_->First();
}

bool TPartnerList::IsCategoryUsed(const core::TProject& project, bool isCategory,
                                  const std::string& name) {
  const bool tableWasOpen = listTable_->Active();
  listTable_->Close();
  bool used = true;
  {
    const TWaitCursor waitCursor;
    try {
      listQuery_->SetMaxRowCount(1);
      OpenCategoryQuery(project, isCategory, name);
      used = !listQuery_->Eof();
    } catch (const std::exception&) {
      used = true;
    }
    try {
      if (listQuery_->Active()) listQuery_->Close();
      listQuery_->SetMaxRowCount(-1);
    } catch (const std::exception&) {
    }
  }
  if (tableWasOpen) OpenListTable();
  return used;
}

void TPartnerList::RenameCategory(const core::TProject& project, bool isCategory,
                                  const std::string& oldName, const std::string& newName) {
  const bool tableWasOpen = listTable_->Active();
  listTable_->Close();
  {
    auto progress = std::make_unique<TMyProgressForm>(messageOwner_);
    const TWaitCursor waitCursor;
    progress->setWindowTitle("Rename Category");
    progress->SetStatus("Renaming categories... Please wait.");
    progress->Reset();
    progress->show();
    const std::string fieldName(CategoryTexts(isCategory).FieldName);
    try {
      OpenCategoryQuery(project, isCategory, oldName);
      progress->ProgressBar1->setMaximum(listQuery_->RecordCount());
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
        listQuery_->Post();
        progress->StepBy(1, true);
        core::ProcessMessagesAndSleep(0);
        if (progress->Canceled()) throw core::EAbort();
      }
    } catch (const core::EAbort&) {
      // Cancel ends the rename; the rows written keep the new name.
    } catch (const std::exception& error) {
      core::ShowMessageBox(
          messageOwner_,
          core::ReplaceText(kNotRenamedMessage, "%0", newName, false) + "\n\n" + error.what(), '!');
    }
    progress->close();
  }
  CloseQuietly(*listQuery_);
  if (!tableWasOpen) return;
  OpenListTable();
  if (listTable_->Active()) listTable_->FlushTableToDisk();
}

}  // namespace tuvaro::ui
