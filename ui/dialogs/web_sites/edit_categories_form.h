#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tuvaro::core {
class TProject;
class TStringList;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TPartnerList;

// Asks for a category or sub-category name in an input box titled `caption` that starts with
// `initial`. The typed name cleaned (CleanCategoryName); empty after Cancel or when nothing is
// left.
std::string InputCategoryName(QWidget* owner, std::string_view caption, std::string_view prompt,
                              std::string_view initial);

// The Edit Categories dialog: adds, renames and removes the names of the current project's
// categories and sub-categories, and carries renames into the rows of the partner table. Created
// by TCategoriesCommand::ShowEditCategories, prepared by Setup and shown modally.
// GUI thread only.
class TEditCategoriesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEditCategoriesForm(QWidget* owner);

  // The project is required (EAssertionFailed). Fills both lists, selects the first entry of each
  // and sets the buttons. True.
  bool Setup(TPartnerList& partners, core::TProject* project);

  QTreeWidget* CategoryListView;
  QPushButton* CategoryAddButton;
  QPushButton* CategoryRenameButton;
  QPushButton* CategoryRemoveButton;
  QTreeWidget* SubCategoryListView;
  QPushButton* SubCategoryAddButton;
  QPushButton* SubCategoryRenameButton;
  QPushButton* SubCategoryRemoveButton;
  QPushButton* CloseButton;
  QPushButton* HelpButton;

 private:
  // One of the two halves: the category side or the sub-category side.
  struct TSide {
    bool IsCategory;
    QTreeWidget* List;
    QPushButton* Rename;
    QPushButton* Remove;
  };

  QTreeWidget* CreateListView(const char* name, const char* caption, int column);
  QPushButton* CreateButton(const char* name, const char* caption, int column, int row);
  void ConnectSide(const TSide& side, QPushButton* addButton);
  core::TStringList& NamesOf(const TSide& side) const;

  void FillLists();
  void FillList(const TSide& side);
  void UpdateButtons();
  void AddClick(const TSide& side);
  void RenameClick(const TSide& side);
  void RemoveClick(const TSide& side);
  void SelectAndFocus(const TSide& side, std::string_view name);

  TPartnerList* Partners = nullptr;
  core::TProject* Project = nullptr;
  TSide categorySide_{};
  TSide subCategorySide_{};
};

}  // namespace tuvaro::ui
