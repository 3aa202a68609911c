#pragma once

#include <QObject>
#include <string>
#include <vector>

class QAction;
class QPushButton;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TGridPanel;
class TSession;
class TPartnerList;

// Commands on several partners at once: the batch change of the grid's selected rows, their
// removal, the removal of a set or of all rows by SQL, and the search of the list.
class TBatchCommands : public QObject {
  Q_OBJECT

 public:
  // The batch works on the selected rows of `grid`.
  TBatchCommands(TPartnerList& partners, TSession& session, TGridPanel& grid, QWidget* window);

  // Carries out the change-command text on every selected row, under a progress window captioned
  // `caption`; Cancel and failures end it, keeping the rows done so far. Requires a project.
  void MChangeSelectedWebSites(const std::string& caption, const std::string& commands);
  void MRemoveSelectedWebSites();
  void MenuListChangeWebPagesClick();
  void MenuListRemoveASetOfWebPagesClick();
  void MenuListRemoveAllWebPagesFromTheListClick();
  void MShowSearchLinkPartners();

  QAction* const MenuListChangeWebPages;
  QAction* const MenuListRemoveSelectedWebPages;
  QAction* const MenuListRemoveASetOfWebPages;
  QAction* const MenuListRemoveAllWebPagesFromTheList;
  QAction* const MenuListSearchLinkPartners;
  QAction* const PopupMenuSearchLinkPartners;

 signals:
  // The list's filter is to show the last search's results.
  void SearchResultsRequested();
  void Finished();

 private:
  std::vector<std::string> SelectedPartnerURLs() const;
  void ApplyChangeCommands(const std::vector<std::string>& commands, const std::string& url);
  void RestoreFocusAfterBatch(int position, int column);

  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
  TGridPanel& grid_;
};

}  // namespace tuvaro::ui
