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
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/record_editor_pages.h"
#include "ui/partners/category_names.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/search_results.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/wait_cursor.h"

namespace tuvaro::ui {
namespace {}  // namespace

void TMainForm::ConnectCategoryControls() {
  connect(recordEditor_->EditLink->CategoryPickEdit, &QComboBox::activated, this,
          [this] { CategoryPickEditChange(); });
  connect(recordEditor_->EditLink->SubCategoryPickEdit, &QComboBox::activated, this,
          [this] { SubCategoryPickEditChange(); });
  connect(settings_.SetEditCategoriesButton, &QPushButton::clicked, this,
          [this] { ShowEditCategories(); });
}

void TMainForm::ReadCategoryLists() {
  if (CurrentProject == nullptr) return;
  // Refilling moves no record, so the focused row stays; only a pending edit is written first.
  MPostChanges();
  categoryColumnItems_ = CategoryPickItems(CurrentProject->Cat, true);
  subCategoryColumnItems_ = CategoryPickItems(CurrentProject->SubCat, false);
  FillCategoryPickEdit(recordEditor_->EditLink->CategoryPickEdit, categoryColumnItems_);
  FillCategoryPickEdit(recordEditor_->EditLink->SubCategoryPickEdit, subCategoryColumnItems_);
}

void TMainForm::FillCategoryPickEdit(QComboBox* pickEdit, const std::vector<std::string>& items) {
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
  auto* pickEdit = isCategory ? recordEditor_->EditLink->CategoryPickEdit
                              : recordEditor_->EditLink->SubCategoryPickEdit;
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
  dialog->Setup(*partners_, CurrentProject);
  dialog->exec();
  dialog.reset();
  // The dialog changes the project's category lists as the user works; they reach the project
  // file at once, not only at exit.
  SaveProjectsTellingWhy();
  ReadCategoryLists();
  MUpdateControls();
}

}  // namespace tuvaro::ui
