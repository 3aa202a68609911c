/*
 * Lays out the settings page as rows of a button and a line of explanation, and turns each
 * button's click into a signal of the page. The page opens no window itself, so whoever owns an
 * options window connects to the matching signal. UpdateControls later enables or disables the
 * page as a whole.
 */
#include "ui/main_window/pages/settings_page.h"

#include <QLabel>
#include <QPushButton>
#include <utility>

#include "ui/main_window/pages/page_widgets.h"

namespace tuvaro::ui {

// The button members are const pointers, so they have to be made in the initializer list; the
// QWidget base is complete by then and can be passed to MakeControl.
TSettingsPage::TSettingsPage()
    : SetGeneralOptionsButton(
          MakeControl<QPushButton>(this, "SetGeneralOptionsButton", "&General Options...")),
      SetEditCategoriesButton(
          MakeControl<QPushButton>(this, "SetEditCategoriesButton", "Edit &Categories...")),
      SetEmailOptionsButton(
          MakeControl<QPushButton>(this, "SetEmailOptionsButton", "Edit &Email Options...")),
      SetLinkPagesOptionsButton(
          MakeControl<QPushButton>(this, "SetLinkPagesOptionsButton", "&Link Pages Options...")),
      CheckLinksOptionsButton(
          MakeControl<QPushButton>(this, "CheckLinksOptionsButton", "&Check Links Options...")) {
  LayOutRows(
      this,
      {{SetGeneralOptionsButton,
        MakeControl<QLabel>(this, "GeneralOptionsLabel", "Program options for all projects.")},
       {SetEditCategoriesButton,
        MakeControl<QLabel>(this, "EditCategoriesLabel", "Categories of the link pages.")},
       {SetEmailOptionsButton, MakeControl<QLabel>(this, "EditEmailOptionsLabel",
                                                   "Mail server and sender of this project.")},
       {SetLinkPagesOptionsButton,
        MakeControl<QLabel>(this, "LinkPagesOptionsLabel", "How the link pages are made.")},
       {CheckLinksOptionsButton,
        MakeControl<QLabel>(this, "CheckLinksOptionsLabel", "What a link check changes.")}});
  // The pairs must share one type for the list to compile, so each signal named here takes no
  // arguments.
  for (const auto& [button, request] :
       {std::pair{SetGeneralOptionsButton, &TSettingsPage::GeneralOptionsRequested},
        std::pair{SetEditCategoriesButton, &TSettingsPage::CategoriesRequested},
        std::pair{SetEmailOptionsButton, &TSettingsPage::EmailOptionsRequested},
        std::pair{SetLinkPagesOptionsButton, &TSettingsPage::LinkPagesOptionsRequested},
        std::pair{CheckLinksOptionsButton, &TSettingsPage::CheckLinksOptionsRequested}}) {
    // Connects signal to signal; Qt drops the checked argument of clicked, which the requests do
    // not take.
    connect(button, &QPushButton::clicked, this, request);
  }
}

// Reads nothing but Idle from the state.
void TSettingsPage::UpdateControls(const TControlState& state) {
  SetPageControlsEnabled(this, state.Idle, false);
}

}  // namespace tuvaro::ui
