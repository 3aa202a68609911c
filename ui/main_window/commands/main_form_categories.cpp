// Categories and sub-categories: the pick lists of the grid and the record editor, adding a name
// from a pick list, the usage test and the rename of the partner table's rows, and the Edit
// Categories dialog.

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <exception>
#include <memory>
#include <new>

#include "core/base/abort.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/combo_box_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/category_names.h"
#include "ui/partners/search_results.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/wait_cursor.h"

namespace tuvaro::ui {
namespace {

constexpr char kCategoryPickEdit[] = "CategoryPickEdit";
constexpr char kSubCategoryPickEdit[] = "SubCategoryPickEdit";

}  // namespace

void TMainForm::ConnectCategoryControls() {
  connect(ComponentAs<QComboBox>(kCategoryPickEdit), &QComboBox::activated, this,
          [this] { CategoryPickEditChange(); });
  connect(ComponentAs<QComboBox>(kSubCategoryPickEdit), &QComboBox::activated, this,
          [this] { SubCategoryPickEditChange(); });
  connect(ComponentAs<QPushButton>("SetEditCategoriesButton"), &QPushButton::clicked, this,
          [this] { ShowEditCategories(); });
}

void TMainForm::ReadCategoryLists() {
  if (CurrentProject == nullptr) return;
  // Refilling moves no record, so the focused row stays; only a pending edit is written first.
  MPostChanges();
  categoryColumnItems_ = CategoryPickItems(CurrentProject->Cat, true);
  subCategoryColumnItems_ = CategoryPickItems(CurrentProject->SubCat, false);
  FillCategoryPickEdit(kCategoryPickEdit, categoryColumnItems_);
  FillCategoryPickEdit(kSubCategoryPickEdit, subCategoryColumnItems_);
}

void TMainForm::FillCategoryPickEdit(const char* name, const std::vector<std::string>& items) {
  auto* pickEdit = ComponentAs<QComboBox>(name);
  // The refill is no pick of the user's: the row must not take the text the editor shows meanwhile.
  const QSignalBlocker blocker(pickEdit);
  const int index = pickEdit->currentIndex();
  pickEdit->clear();
  for (const std::string& item : items) pickEdit->addItem(core::ToQString(item));
  pickEdit->setCurrentIndex(index < pickEdit->count() ? index : -1);
}

bool TMainForm::CategoryColumnCloseUp(std::string& value) { return ColumnCloseUp(true, value); }

bool TMainForm::SubCategoryColumnCloseUp(std::string& value) { return ColumnCloseUp(false, value); }

bool TMainForm::ColumnCloseUp(bool isCategory, std::string& value) {
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  if (value == kCategorySeparatorItem) return false;
  if (value != texts.AddNewItem) return true;
  const std::string name = InputCategoryName(this, texts.AddCaption, texts.NamePrompt, "");
  if (name.empty()) return false;
  (isCategory ? CurrentProject->Cat : CurrentProject->SubCat).Add(name);
  ReadCategoryLists();
  listGrid_->viewport()->update();
  value = name;
  return true;
}

void TMainForm::CategoryPickEditChange() { PickEditChange(true); }

void TMainForm::SubCategoryPickEditChange() { PickEditChange(false); }

void TMainForm::PickEditChange(bool isCategory) {
  auto* pickEdit = ComponentAs<QComboBox>(isCategory ? kCategoryPickEdit : kSubCategoryPickEdit);
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  const std::string picked = pickEdit->currentText().toStdString();
  if (picked == kCategorySeparatorItem) {
    pickEdit->setCurrentIndex(0);
    return;
  }
  if (picked != texts.AddNewItem) return;
  const std::string name = InputCategoryName(this, texts.AddCaption, texts.NamePrompt, "");
  if (name.empty()) {
    pickEdit->setCurrentIndex(0);
    return;
  }
  (isCategory ? CurrentProject->Cat : CurrentProject->SubCat).Add(name);
  ReadCategoryLists();
  core::SelectListBoxItem(pickEdit, name);
}

void TMainForm::OpenCategoryQuery(bool isCategory, const std::string& name) {
  listQuery_->SetSQL({"SELECT * FROM " + QuotedTableName(CurrentProject->DatabaseFileName) +
                      " WHERE " + std::string(CategoryTexts(isCategory).FieldName) + " = :Name"});
  listQuery_->ParamByName("Name").SetAsString(name);
  listQuery_->Open();
  listQuery_->First();
}

bool TMainForm::IsCategoryUsed(bool isCategory, const std::string& name) {
  const bool tableWasOpen = listTable_->Active();
  listTable_->Close();
  bool used = true;
  {
    const TWaitCursor waitCursor;
    try {
      listQuery_->SetMaxRowCount(1);
      OpenCategoryQuery(isCategory, name);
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

void TMainForm::RenameCategory(bool isCategory, const std::string& oldName,
                               const std::string& newName) {
  const bool tableWasOpen = listTable_->Active();
  listTable_->Close();
  {
    auto progress = std::make_unique<TMyProgressForm>(this);
    const TWaitCursor waitCursor;
    progress->setWindowTitle("Rename Category");
    progress->SetStatus("Renaming categories... Please wait.");
    progress->Reset();
    progress->show();
    const std::string fieldName(CategoryTexts(isCategory).FieldName);
    try {
      OpenCategoryQuery(isCategory, oldName);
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
    } catch (const std::exception&) {
      // A failure or Cancel ends the rename; the rows written keep the new name.
    }
    progress->close();
  }
  try {
    if (listQuery_->Active()) listQuery_->Close();
  } catch (const std::exception&) {
  }
  if (!tableWasOpen) return;
  OpenListTable();
  if (listTable_->Active()) listTable_->FlushTableToDisk();
}

void TMainForm::ShowEditCategories() {
  if (CurrentProject == nullptr) return;
  std::unique_ptr<TEditCategoriesForm> dialog;
  try {
    dialog = std::make_unique<TEditCategoriesForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, "There is not enough memory to show the Edit Categories dialog.",
                         'i');
    return;
  }
  dialog->Setup(this, CurrentProject);
  dialog->exec();
  dialog.reset();
  // The dialog changes the project's category lists as the user works; they reach the project
  // file at once, not only at exit.
  SaveProjectsTellingWhy();
  ReadCategoryLists();
  MUpdateControls();
}

}  // namespace tuvaro::ui
