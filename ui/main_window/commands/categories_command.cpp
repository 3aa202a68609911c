// Categories and sub-categories: the pick lists of the grid and the record editor, adding a name
// from a pick list, and the Edit Categories dialog.

#include "ui/main_window/commands/categories_command.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/partners/category_names.h"
#include "ui/partners/partner_list.h"
#include "ui/support/combo_box_utilities.h"

namespace tuvaro::ui {
namespace {

// Refilling is no pick of the user's: the box keeps the text it shows (the record's value, or an
// edit not yet posted), wherever a name added or removed before it moves its row. A value missing
// from the list is shown as the box's placeholder, as the record editor shows it.
void FillCategoryPickEdit(QComboBox* pickEdit, const std::vector<std::string>& items) {
  if (pickEdit == nullptr) return;
  const QSignalBlocker blocker(pickEdit);
  const QString shown =
      pickEdit->currentIndex() >= 0 ? pickEdit->currentText() : pickEdit->placeholderText();
  pickEdit->clear();
  for (const std::string& item : items) pickEdit->addItem(core::ToQString(item));
  pickEdit->setCurrentIndex(pickEdit->findText(shown));
  pickEdit->setPlaceholderText(shown);
}

}  // namespace

TCategoriesCommand::TCategoriesCommand(TPartnerList& partners, TSession& session, QWidget* window)
    : QObject(window),
      MenuToolsEditCategories(
          MakeCommandAction(this, "MenuToolsEditCategories", "&Edit Categories...", "Ctrl+T")),
      partners_(partners),
      session_(session),
      window_(window) {
  connect(MenuToolsEditCategories, &QAction::triggered, this, [this] { ShowEditCategories(); });
}

void TCategoriesCommand::AttachPickEdits(QComboBox* categoryPickEdit,
                                         QComboBox* subCategoryPickEdit) {
  categoryPickEdit_ = categoryPickEdit;
  subCategoryPickEdit_ = subCategoryPickEdit;
  for (QComboBox* pickEdit : {categoryPickEdit, subCategoryPickEdit})
    KeepComboBoxWidth(pickEdit, kCategoryBoxCharacters);
  connect(categoryPickEdit, &QComboBox::activated, this, [this] { CategoryPickEditChange(); });
  connect(subCategoryPickEdit, &QComboBox::activated, this,
          [this] { SubCategoryPickEditChange(); });
}

void TCategoriesCommand::ReadCategoryLists() {
  if (session_.CurrentProject() == nullptr) return;
  // Refilling moves no record, so the focused row stays; only a pending edit is written first,
  // and like every write of one, only while the window is shown.
  if (window_->isVisible()) partners_.PostPendingEdit();
  categoryColumnItems_ = CategoryPickItems(session_.CurrentProject()->Cat, true);
  subCategoryColumnItems_ = CategoryPickItems(session_.CurrentProject()->SubCat, false);
  FillCategoryPickEdit(categoryPickEdit_, categoryColumnItems_);
  FillCategoryPickEdit(subCategoryPickEdit_, subCategoryColumnItems_);
  emit ColumnItemsChanged();
}

bool TCategoriesCommand::CategoryColumnCloseUp(std::string& value) {
  return ColumnCloseUp(true, value);
}

bool TCategoriesCommand::SubCategoryColumnCloseUp(std::string& value) {
  return ColumnCloseUp(false, value);
}

bool TCategoriesCommand::ColumnCloseUp(bool isCategory, std::string& value) {
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  if (value == kCategorySeparatorItem) return false;
  if (value != texts.AddNewItem) return true;
  const std::string name = InputCategoryName(window_, texts.AddCaption, texts.NamePrompt, "");
  if (name.empty()) return false;
  (isCategory ? session_.CurrentProject()->Cat : session_.CurrentProject()->SubCat).Add(name);
  ReadCategoryLists();
  value = name;
  return true;
}

void TCategoriesCommand::CategoryPickEditChange() { PickEditChange(true); }

void TCategoriesCommand::SubCategoryPickEditChange() { PickEditChange(false); }

void TCategoriesCommand::PickEditChange(bool isCategory) {
  QComboBox* pickEdit = isCategory ? categoryPickEdit_ : subCategoryPickEdit_;
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  const std::string picked = pickEdit->currentText().toStdString();
  if (picked == kCategorySeparatorItem) {
    pickEdit->setCurrentIndex(0);
    return;
  }
  if (picked != texts.AddNewItem) return;
  const std::string name = InputCategoryName(window_, texts.AddCaption, texts.NamePrompt, "");
  if (name.empty()) {
    pickEdit->setCurrentIndex(0);
    return;
  }
  (isCategory ? session_.CurrentProject()->Cat : session_.CurrentProject()->SubCat).Add(name);
  ReadCategoryLists();
  ui::SelectListBoxItem(pickEdit, name);
}

void TCategoriesCommand::ShowEditCategories() {
  if (session_.CurrentProject() == nullptr) return;
  std::unique_ptr<TEditCategoriesForm> dialog;
  try {
    dialog = std::make_unique<TEditCategoriesForm>(window_);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(window_, "There is not enough memory to show the Edit Categories dialog.",
                         'i');
    return;
  }
  dialog->Setup(partners_, session_.CurrentProject());
  dialog->exec();
  dialog.reset();
  // The dialog changes the project's category lists as the user works; they reach the project
  // file at once, not only at exit.
  emit ProjectSettingsChanged();
  ReadCategoryLists();
  emit Finished();
}

}  // namespace tuvaro::ui
