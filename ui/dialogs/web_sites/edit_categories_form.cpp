/*
 * Runs a dialog with two mirrored halves, categories on the left and sub-categories on the right,
 * over the name lists held by the project. Both halves share the same methods: a TSide says which
 * half is meant, and NamesOf turns it into the project list to edit. Setup has to run before the
 * user can act, because it stores the project and the partner list that the click handlers use.
 * Each edit goes into the project's list first and then into the tree, so Close has nothing left
 * to save and undoes nothing.
 */
#include "ui/dialogs/web_sites/edit_categories_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <exception>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/text/text_utilities.h"
#include "platform/message_box.h"
#include "ui/partners/category_names.h"
#include "ui/partners/partner_list.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/input_box.h"
#include "ui/support/list_view_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr char kEditCategoriesHelpTopic[] = "TheEditCategorieswindow";

}  // namespace

std::string InputCategoryName(QWidget* owner, std::string_view caption, std::string_view prompt,
                              std::string_view initial) {
  // InputQuery takes typed as the starting text and leaves the user's text in it, so the cleaning
  // comes after the box has closed.
  std::string typed(initial);
  return InputQuery(owner, caption, prompt, typed) ? CleanCategoryName(typed) : std::string();
}

TEditCategoriesForm::TEditCategoriesForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Edit Categories");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  PlaceOnFirstShow(this, owner);
  auto* grid = new QGridLayout(this);
  CategoryListView = CreateListView("CategoryListView", "&Categories:", 0);
  CategoryAddButton = CreateButton("CategoryAddButton", "&Add...", 0, 2);
  CategoryRenameButton = CreateButton("CategoryRenameButton", "&Rename...", 0, 3);
  CategoryRemoveButton = CreateButton("CategoryRemoveButton", "Remo&ve", 0, 4);
  SubCategoryListView = CreateListView("SubCategoryListView", "&Sub Categories:", 1);
  SubCategoryAddButton = CreateButton("SubCategoryAddButton", "A&dd...", 1, 2);
  SubCategoryRenameButton = CreateButton("SubCategoryRenameButton", "Re&name...", 1, 3);
  SubCategoryRemoveButton = CreateButton("SubCategoryRemoveButton", "Re&move", 1, 4);
  auto* bottom = new QHBoxLayout();
  HelpButton = new QPushButton("&Help", this);
  HelpButton->setObjectName("HelpButton");
  CloseButton = new QPushButton("&Close", this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setDefault(true);
  bottom->addStretch();
  bottom->addWidget(CloseButton);
  bottom->addWidget(HelpButton);
  grid->addLayout(bottom, 5, 0, 1, 2);

  // The sides are filled once their widgets exist and before ConnectSide, whose handlers keep
  // references to these two members. A temporary TSide passed there would leave the handlers with
  // a dangling reference.
  categorySide_ = {true, CategoryListView, CategoryRenameButton, CategoryRemoveButton};
  subCategorySide_ = {false, SubCategoryListView, SubCategoryRenameButton, SubCategoryRemoveButton};
  ConnectSide(categorySide_, CategoryAddButton);
  ConnectSide(subCategorySide_, SubCategoryAddButton);
  // Close is also the cancel button: Escape rejects the dialog, which closes it the same way.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kEditCategoriesHelpTopic); });
}

// Puts the caption in row 0 and the list in row 1 of the column; the buttons take rows 2 to 4 and
// the bottom bar row 5. The constructor must have installed the grid already, since layout() is
// cast without a check.
QTreeWidget* TEditCategoriesForm::CreateListView(const char* name, const char* caption,
                                                 int column) {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* label = new QLabel(caption, this);
  auto* list = new QTreeWidget(this);
  list->setObjectName(name);
  label->setBuddy(list);
  list->setColumnCount(1);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  // No editing in place: a name changed directly in the tree would bypass RenameClick, and the
  // project list and the partner rows would keep the old one.
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->addWidget(label, 0, column);
  grid->addWidget(list, 1, column);
  return list;
}

QPushButton* TEditCategoriesForm::CreateButton(const char* name, const char* caption, int column,
                                               int row) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  // Push buttons in a dialog are auto-default, so without this Enter would press the focused one
  // instead of Close.
  button->setAutoDefault(false);
  static_cast<QGridLayout*>(layout())->addWidget(button, row, column);
  return button;
}

void TEditCategoriesForm::ConnectSide(const TSide& side, QPushButton* addButton) {
  connect(side.List, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // RenameClick works on the selection, which the double click has already moved to the clicked
  // row.
  connect(side.List, &QTreeWidget::itemDoubleClicked, this, [this, &side] { RenameClick(side); });
  connect(addButton, &QPushButton::clicked, this, [this, &side] { AddClick(side); });
  connect(side.Rename, &QPushButton::clicked, this, [this, &side] { RenameClick(side); });
  connect(side.Remove, &QPushButton::clicked, this, [this, &side] { RemoveClick(side); });
}

// Gives the project's own list, not a copy. Project is null until Setup has run, so no handler may
// get here before that.
core::TStringList& TEditCategoriesForm::NamesOf(const TSide& side) const {
  return side.IsCategory ? Project->Cat : Project->SubCat;
}

bool TEditCategoriesForm::Setup(TPartnerList& partners, core::TProject* project) {
  core::Assert(project != nullptr, "TEditCategoriesForm.Setup: no project");
  Partners = &partners;
  Project = project;
  FillLists();
  // In single-selection mode making an item current also selects it, so Rename and Remove start
  // enabled for a filled list. An empty list stays without a selection.
  for (QTreeWidget* list : {CategoryListView, SubCategoryListView}) {
    if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  }
  UpdateButtons();
  return true;
}

void TEditCategoriesForm::FillLists() {
  FillList(categorySide_);
  FillList(subCategorySide_);
}

// Rebuilds the tree from the project list. The selection is remembered by name because clear()
// deletes the items. After a rename the old name is gone from the list, so the caller selects the
// new one with SelectAndFocus.
void TEditCategoriesForm::FillList(const TSide& side) {
  const std::string selected = ui::GetSelectedListItemCaption(side.List);
  const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
  side.List->clear();
  for (const std::string& name : NamesOf(side)) {
    auto* item = new QTreeWidgetItem(side.List, {core::ToQString(name)});
    item->setIcon(0, icon);
  }
  if (!selected.empty()) ui::SelectListItem(side.List, selected);
  UpdateButtons();
}

void TEditCategoriesForm::UpdateButtons() {
  for (const TSide* side : {&categorySide_, &subCategorySide_}) {
    if (side->List == nullptr) continue;
    const bool selected = !side->List->selectedItems().isEmpty();
    side->Rename->setEnabled(selected);
    side->Remove->setEnabled(selected);
  }
}

void TEditCategoriesForm::SelectAndFocus(const TSide& side, std::string_view name) {
  ui::SelectListItem(side.List, name);
  side.List->setFocus();
}

void TEditCategoriesForm::AddClick(const TSide& side) {
  const TCategoryTexts& texts = CategoryTexts(side.IsCategory);
  const std::string name = InputCategoryName(this, texts.AddCaption, texts.NamePrompt, "");
  if (name.empty()) return;
  NamesOf(side).Add(name);
  // Refilling, instead of appending one item, shows the names in the order the project list holds
  // them after Add.
  FillLists();
  SelectAndFocus(side, name);
}

void TEditCategoriesForm::RenameClick(const TSide& side) {
  const std::string oldName = ui::GetSelectedListItemCaption(side.List);
  if (oldName.empty()) return;
  const TCategoryTexts& texts = CategoryTexts(side.IsCategory);
  const std::string newName =
      InputCategoryName(this, texts.RenameCaption, texts.NamePrompt, oldName);
  core::TStringList& names = NamesOf(side);
  const int oldIndex = names.IndexOf(oldName);
  // Cancel, a blank name, an unchanged name or one absent from the project list ends here, before
  // any partner row is touched.
  if (newName.empty() || newName == oldName || oldIndex < 0) return;
  // The partner rows get the new name first, then the list. Renaming "News" to "Press" deletes
  // "News" at its index and adds "Press" as a new entry instead of overwriting the old one in
  // place.
  Partners->RenameCategory(*Project, side.IsCategory, oldName, newName);
  names.Delete(oldIndex);
  names.Add(newName);
  FillLists();
  SelectAndFocus(side, newName);
}

void TEditCategoriesForm::RemoveClick(const TSide& side) {
  const TCategoryTexts& texts = CategoryTexts(side.IsCategory);
  core::TStringList& names = NamesOf(side);
  // The last name of a list can't be removed. This is tested before the selection, so the message
  // appears even when no row is selected.
  if (names.Count() == 1) {
    core::ShowMessageBox(this, texts.LastNameMessage, 'i');
    return;
  }
  const std::string name = ui::GetSelectedListItemCaption(side.List);
  if (name.empty()) return;
  if (core::ShowMessageBox(this, core::ReplaceText(texts.RemoveQuestion, "%0", name, false), '?') !=
      platform::kButtonYes) {
    return;
  }
  // Asked after the user's Yes but before anything is deleted: a name reported as used stays in
  // both the project list and the tree.
  if (Partners->IsCategoryUsed(*Project, side.IsCategory, name)) {
    core::ShowMessageBox(this, core::ReplaceText(texts.UsedMessage, "%0", name, false), 'i');
    return;
  }
  const int index = names.IndexOf(name);
  if (index < 0) return;
  names.Delete(index);
  // The tree isn't refilled here. Only the selected row goes, and that is the row of name, which
  // was read from the selection above.
  ui::DeleteSelectedListItem(side.List);
  UpdateButtons();
}

}  // namespace tuvaro::ui
