#pragma once

#include <QObject>
#include <string>
#include <string_view>

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TPartnerList;

// Adding a partner by hand: the Add Web Site dialog, from the List menu, the main popup menu, the
// list's button or the preview's address.
class TAddPartnerCommand : public QObject {
  Q_OBJECT

 public:
  TAddPartnerCommand(TPartnerList& partners, TSession& session, QWidget* window);

  // The Add Web Site dialog, starting on `startURL` (empty: a new address).
  void MAddNewWebSite(std::string_view startURL);

  QAction* const MenuListAddNewWebSite;
  QAction* const PopupMenuAddNewWebSite;

 signals:
  void WebSiteAdded(const std::string& url);
  void CategoriesChanged();
  void Finished();

 private:
  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
