#pragma once

#include <QWidget>

class QPushButton;

namespace tuvaro::ui {

struct TControlState;

// "8. Settings": a button for each options window, with a line on what it sets. The windows are
// opened by the parts they belong to, which connect the buttons.
class TSettingsPage : public QWidget {
  Q_OBJECT

 public:
  TSettingsPage();

  // Every button follows the window's idle state.
  void UpdateControls(const TControlState& state);

  QPushButton* const SetGeneralOptionsButton;
  QPushButton* const SetEditCategoriesButton;
  QPushButton* const SetEmailOptionsButton;
  QPushButton* const SetLinkPagesOptionsButton;
  QPushButton* const CheckLinksOptionsButton;
};

}  // namespace tuvaro::ui
