#pragma once

#include <QObject>
#include <memory>
#include <string>

class QAction;
class QPushButton;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TFindProgressForm;
class TPartnerList;
class TPartnerSearchSession;

// Find More Link Partners: the search for new partner sites of the current project, driven from
// the main thread while its progress window shows the counts and offers Stop, with the material
// its queries are made of (partner_search_queries.cpp).
class TPartnerSearchCommands : public QObject {
  Q_OBJECT

 public:
  // `closing` is the window's flag: a run ends at its next pass once it is set.
  TPartnerSearchCommands(TPartnerList& partners, TSession& session, TPartnerSearchSession& search,
                         QWidget* window);

  // Searches new partners for the current project until Stop, the most new partners of the
  // options, or a failure; reports every outcome itself.
  void MFindMoreLinkPartners();
  // Drops the candidates whose site is known, a competitor's or excluded.
  void MFilterFoundURLs();
  // Ends the running search at its next pass.
  void StopBitBtnClick();

  // The three fillers run once each, in this order, before a search starts; a refusal shows its
  // message and raises platform::EAbort.
  void MInitCompetitors();
  void MInitKeywords();
  void MLoadSources();
  // The next query URL of the search; empty when none can be built.
  std::string MGetNextSourceURL();

  QAction* const MenuListFindMoreLinkPartners;
  QAction* const PopupMenuFindMoreLinkPartners;

 signals:
  // The run started or stopped, or its counts moved: the window refreshes its state and texts.
  void ControlsChanged();
  void CountsChanged();
  // The run has ended and its windows are gone: the grid shows the most relevant partners first.
  void Finished();

 private:
  void CollectKnownDomains(TFindProgressForm& progress);
  void PreparePartnerSearch(TFindProgressForm& progress);
  void RunPartnerSearch(TFindProgressForm& progress);
  void EndPartnerSearch(std::unique_ptr<TFindProgressForm> progress);

  TPartnerList& partners_;
  TSession& session_;
  TPartnerSearchSession& search_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
