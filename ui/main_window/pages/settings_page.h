#pragma once

#include <QWidget>

class QPushButton;

namespace tuvaro::ui {

struct TControlState;

// "8. Settings": a button for each options window, with a line on what it sets. Each button asks
// for its window by a signal; the windows are opened by the parts they belong to.
class TSettingsPage : public QWidget {
  Q_OBJECT

 public:
  TSettingsPage();

  // Every button follows the window's idle state.
  void UpdateControls(const TControlState& state);

 signals:
  void GeneralOptionsRequested();
  void CategoriesRequested();
  void EmailOptionsRequested();
  void LinkPagesOptionsRequested();
  void CheckLinksOptionsRequested();

 private:
  QPushButton* const SetGeneralOptionsButton;
  QPushButton* const SetEditCategoriesButton;
  QPushButton* const SetEmailOptionsButton;
  QPushButton* const SetLinkPagesOptionsButton;
  QPushButton* const CheckLinksOptionsButton;
};

}  // namespace tuvaro::ui
