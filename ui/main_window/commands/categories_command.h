#pragma once

#include <QObject>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TPartnerList;

// Categories and sub-categories: the pick lists of the grid and the record editor, adding a name
// from a pick list, and the Edit Categories dialog.
class TCategoriesCommand : public QObject {
  Q_OBJECT

 public:
  TCategoriesCommand(TPartnerList& partners, TSession& session, QWidget* window);

  // The record editor's pick edits, built after the command; their picks are handled here.
  void AttachPickEdits(QComboBox* categoryPickEdit, QComboBox* subCategoryPickEdit);

  // Refills the category and sub-category pick lists (grid columns and record editor) from the
  // current project.
  void ReadCategoryLists();
  // The items of the grid's CategoryColumn and SubCategoryColumn.
  const std::vector<std::string>& CategoryColumnItems() const { return categoryColumnItems_; }
  const std::vector<std::string>& SubCategoryColumnItems() const { return subCategoryColumnItems_; }
  // A pick in the grid's column: false refuses it; "Add new ..." asks for a name, adds it to the
  // project and makes `value` the name.
  bool CategoryColumnCloseUp(std::string& value);
  bool SubCategoryColumnCloseUp(std::string& value);
  // A pick in the record editor's CategoryPickEdit (SubCategoryPickEdit).
  void CategoryPickEditChange();
  void SubCategoryPickEditChange();
  void ShowEditCategories();

  QAction* const MenuToolsEditCategories;

 signals:
  // The column items were refilled (a project change, a name added or edited); the grid's
  // editors offer the new ones.
  void ColumnItemsChanged();
  // The Edit Categories dialog changed the project's lists; they are to be saved.
  void ProjectSettingsChanged();
  void Finished();

 private:
  bool ColumnCloseUp(bool isCategory, std::string& value);
  void PickEditChange(bool isCategory);

  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
  QComboBox* categoryPickEdit_ = nullptr;
  QComboBox* subCategoryPickEdit_ = nullptr;
  std::vector<std::string> categoryColumnItems_;
  std::vector<std::string> subCategoryColumnItems_;
};

}  // namespace tuvaro::ui
