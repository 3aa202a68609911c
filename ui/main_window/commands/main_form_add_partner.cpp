// Adding a partner by hand (the Add Web Site dialog) and the row it appends, which the Zeus
// directory import shares.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <memory>
#include <new>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/web_sites/add_web_site_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/search_results.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToAddMessage =
    "There is not enough memory to add a new web site.";
constexpr char kFromZeusNote[] = "Imported from Zeus directory.";

// `chosen`, or the first name of the project's list when nothing was chosen.
std::string ChosenOrFirst(const std::string& chosen, const core::TStringList& names) {
  if (!chosen.empty() || names.Count() == 0) return chosen;
  return names[0];
}

}  // namespace

void TMainForm::ConnectAddPartner() {
  const auto addNew = [this] { MAddNewWebSite(""); };
  connect(ComponentAs<QPushButton>("AddNewWebSiteBitBtn"), &QPushButton::clicked, this, addNew);
  for (const char* item : {"MenuListAddNewWebSite", "PopupMenuAddNewWebSite"})
    connect(ComponentAs<QAction>(item), &QAction::triggered, this, addNew);
  connect(ComponentAs<QPushButton>("PreviewAddWebSiteToListBitBtn"), &QPushButton::clicked, this,
          [this] { MAddNewWebSite(previewEdit_->text().toStdString()); });
}

bool TMainForm::AddWebSiteToList(const std::string& url, const std::string& title,
                                 const std::string& category, const std::string& subCategory,
                                 const std::string& linkText, const std::string& description,
                                 int relevance, const std::string& contact,
                                 const std::string& bannerURL, int kind) {
  core::RaiseTraceException("AddWebSiteToList.0");
  core::Assert(CurrentProject != nullptr && !url.empty() &&
                   (kind == kPartnerEnteredByHand || kind == kPartnerFromZeusDirectory),
               "AddWebSiteToList: no project, no URL or an unknown kind");
  core::RaiseTraceException("AddWebSiteToList.1");
  TNewPartnerRow row;
  try {
    row = {.URL = url,
           .Domain = core::GetDomainName(url),
           .Title = title,
           .Relevance = relevance,
           .IncludeInDirectory = true,
           .Category = ChosenOrFirst(category, CurrentProject->Cat),
           .SubCategory = ChosenOrFirst(subCategory, CurrentProject->SubCat),
           .Link = url,
           .LinkText = linkText.empty() ? title : linkText,
           .Description = description,
           .BannerURL = bannerURL,
           .CrawlDate = core::DateTimeToTimestamp(core::Now(), false),
           .Contact = contact,
           .Keywords = "",
           .Notes = kind == kPartnerFromZeusDirectory ? kFromZeusNote : ""};
  } catch (const std::exception&) {
    return false;
  }
  return AppendPartnerRow(*listQuery_, *CurrentProject, row, true, "AddWebSiteToList");
}

void TMainForm::MAddNewWebSite(std::string_view startURL) {
  std::unique_ptr<TAddWebSiteForm> dialog;
  try {
    dialog = std::make_unique<TAddWebSiteForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToAddMessage, '!');
    return;
  }
  dialog->Setup(this, CurrentProject, startURL);
  dialog->exec();
  dialog.reset();
  MUpdateControls();
}

void TMainForm::CloseListTableForChanges() {
  MPostChanges();
  listTable_->Close();
}

void TMainForm::ReopenListTableAfterQuery(bool tableWasOpen, bool reportFlushError) {
  try {
    if (listQuery_->Active()) listQuery_->Close();
  } catch (const std::exception&) {
  }
  if (!tableWasOpen) return;
  OpenListTable();
  try {
    if (listTable_->Active()) listTable_->FlushTableToDisk();
  } catch (const std::exception& error) {
    if (reportFlushError) core::ShowMessageBox(this, error.what(), '!');
  }
}

void TMainForm::ReopenListTableAt(std::string_view url) {
  if (!listTable_->Active()) OpenListTable();
  SelectWebSiteByURL(url);
}

}  // namespace tuvaro::ui
