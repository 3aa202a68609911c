#pragma once

#include <QObject>

class QAction;
class QPushButton;
class QWidget;

namespace tuvaro::core {
class THarvestOrigins;
class TProject;
class TStringList;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TSession;
class TPartnerList;
class TPartnerSearchSession;

// Find Sites By Competitors: the competitor back-link search, then the adding of the pages the
// user chose there.
class TCompetitorSearchCommand : public QObject {
  Q_OBJECT

 public:
  TCompetitorSearchCommand(TPartnerList& partners, TSession& session, TPartnerSearchSession& search,
                           QWidget* window);

  // The competitor window, then the adding of the pages chosen there; reports failures itself.
  void FindSitesByCompetitorsBitBtnClick();

  QAction* const MenuListFindSitesByCompetitors;
  QAction* const PopupMenuFindSitesByCompetitors;

 signals:
  // The command started or ended: the window refreshes its state.
  void ControlsChanged();
  // Pages were added to the partner table.
  void ListChanged();

 private:
  // Shows the competitor window; `chosen` gets the pages the user asked to add, `origins` where
  // they were found.
  void ChooseCompetitorLinkPages(core::TStringList& chosen, core::THarvestOrigins& origins);
  // Runs the adding window over the chosen pages, each with the reach of where it was found.
  void AddChosenPages(const core::TStringList& chosen, const core::THarvestOrigins& origins);

  TPartnerList& partners_;
  TSession& session_;
  TPartnerSearchSession& search_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
