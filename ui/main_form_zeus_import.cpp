/*
 * Imports the entries of a Zeus directory into the current project's partners through a modal
 * dialog. The menu handler gives the dialog callbacks that close the list table, open it again,
 * add one entry, and refresh the category lists and the grid. Each entry goes through
 * AppendZeusEntry, which looks its URL up with the list's query and, if no row has it, appends one
 * filled by SetZeusPartnerFields.
 */
#include <QTableView>
#include <exception>
#include <memory>
#include <new>

#include "core/constants.h"
#include "core/date_time.h"
#include "core/message_box.h"
#include "core/project.h"
#include "core/text_utilities.h"
#include "core/url_rules.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/import_zeus_form.h"
#include "ui/main_form.h"
#include "ui/search_results.h"

namespace tuvaro::ui {
namespace {

constexpr int kZeusRelevance = 100;
constexpr std::string_view kZeusNotes = "Imported from Zeus directory.";
constexpr std::string_view kNotEnoughMemoryMessage =
    "There is not enough memory to import your Zeus directory.";

// A given value wins; an empty one falls back to the first item of the list, and stays empty if
// the list is empty too. With the items "Travel" and "Music", "" gives "Travel" and "Music" stays
// "Music".
std::string FirstOr(const core::TStringList& list, const std::string& value) {
  return value.empty() && list.Count() > 0 ? list[0] : value;
}

// Fills the row that Append has just begun and leaves the Post to the caller, so an exception in
// here comes before anything is posted.
void SetZeusPartnerFields(dataset::TVDBQuery& query, const core::TProject& project,
                          const TZeusEntry& entry, const std::string& category) {
  const auto set = [&query](const char* name, std::string_view text) {
    query.FieldByName(name).SetAsString(text);
  };
  set("URL", entry.URL);
  set("Domain", core::GetDomainName(entry.URL));
  set("Title", entry.Title);
  set("Status", core::kStatusUndecided);
  query.FieldByName("Relevance").SetAsInteger(kZeusRelevance);
  query.FieldByName("LinksBack").SetAsBoolean(false);
  query.FieldByName("IncludeInDirectory").SetAsBoolean(true);
  query.FieldByName("LinksToCompetitors").SetAsBoolean(false);
  set("LinksPageCategory", FirstOr(project.Cat, category));
  set("LinksPageSubCategory", FirstOr(project.SubCat, ""));
  set("LinksPageLink", entry.URL);
  set("LinksPageLinkText", entry.Title);
  set("LinksPageDescription", entry.Description);
  set("LinksPageBannerURL", entry.BannerURL);
  set("LinksBackURL", "");
  set("LinksBackCheckDate", core::kNeverTimestamp);
  // Goes with the never date above: no check for a link back has been made for an imported row.
  query.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(0);
  set("CrawlDate", core::DateTimeToTimestamp(core::Now(), false));
  set("LinkRequestDate", core::kNeverTimestamp);
  set("LastEmailDate", core::kNeverTimestamp);
  set("Contact", "");
  set("SelectedContactName", "");
  set("SelectedContactEmail", "");
  set("EmailHistory", "");
  set("Keywords", "");
  set("Notes", kZeusNotes);
}

// Appends the entry as a partner of the Zeus kind unless the table holds its URL already; the
// partner table must be closed. The URL reaches the SQL text only as a parameter. True when a
// row was appended; a failure writes nothing and is not shown.
bool AppendZeusEntry(dataset::TVDBQuery& query, const core::TProject& project,
                     const TZeusEntry& entry, const std::string& category) {
  bool appended = false;
  try {
    // A parameter can stand for a value but not for a table name, so the name has to be part of
    // the text.
    query.SetSQL(
        {"SELECT * FROM " + QuotedTableName(project.DatabaseFileName) + " WHERE URL = :URL"});
    query.ParamByName("URL").SetAsString(entry.URL);
    query.Open();
    query.First();
    // Being at the end right after First means that the result is empty and the URL is new. A
    // duplicate skips the block and gives false.
    if (query.Eof()) {
      query.Append();
      SetZeusPartnerFields(query, project, entry, category);
      query.Post();
      appended = true;
    }
  } catch (const std::exception&) {
    appended = false;
  }
  // Closing has a try of its own, so that a query left open by a failure above is closed as well
  // before the next entry sets new SQL.
  try {
    if (query.Active()) query.Close();
  } catch (const std::exception&) {
    appended = false;
  }
  return appended;
}

}  // namespace

void TMainForm::MenuToolsImportZeusDirectoryClick() {
  if (CurrentProject == nullptr) return;
  // Read before the dialog opens, because closing and reopening the list table during the import
  // can lose the list's position; MLocateURL goes back to it at the end.
  const std::string selectedURL = MGetSelectedURL();
  std::unique_ptr<TImportZeusForm> dialog;
  try {
    dialog = std::make_unique<TImportZeusForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryMessage, '!');
    return;
  }
  core::TProject* project = CurrentProject;
  TZeusImportTarget target{[this] { listTable_->Close(); }, [this] { OpenListTable(); },
                           [this, project](const TZeusEntry& entry, const std::string& category) {
                             return AppendZeusEntry(*listQuery_, *project, entry, category);
                           },
                           [this] {
                             ReadCategoryLists();
                             listGrid_->viewport()->update();
                           }};
  if (!dialog->Setup(std::move(target), project)) {
    core::ShowMessageBox(this, kNotEnoughMemoryMessage, '!');
    return;
  }
  dialog->exec();
  dialog.reset();
  MUpdateControls();
  MLocateURL(selectedURL);
}

}  // namespace tuvaro::ui
