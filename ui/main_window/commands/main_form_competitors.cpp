// Find Sites By Competitors: the competitor back-link search and the adding of the pages the user
// chose there.

#include <QAction>
#include <QPushButton>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/base/abort.h"
#include "core/base/message_box.h"
#include "core/qt/window_utilities.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

constexpr int kAddingPollMs = 200;
constexpr char kNoCompetitorWindowMessage[] =
    "There is not enough memory to open the Find Links By Competitors window.";
// Serves two cases: the window could not be created, or its Prepare() returned false.
constexpr char kNoAddingWindowMessage[] =
    "There is not enough memory to open the Adding Web Sites To List window.";

// A window of the command could not be opened: its text is shown.
class ECompetitorCommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns a failed allocation into the command's own exception, so the click handler can show the
// text in one place. Other exceptions from the constructor pass through unchanged.
template <class T>
std::unique_ptr<T> OpenCommandWindow(QWidget* owner, const char* failure) {
  try {
    return std::make_unique<T>(owner);
  } catch (const std::bad_alloc&) {
    throw ECompetitorCommandFailure(failure);
  }
}

}  // namespace

void TMainForm::ConnectCompetitorSearch() {
  connect(listPanel_.FindSitesByCompetitorsBitBtn, &QPushButton::clicked, this,
          [this] { FindSitesByCompetitorsBitBtnClick(); });
  for (QAction* item :
       {actions_.MenuListFindSitesByCompetitors, actions_.PopupMenuFindSitesByCompetitors}) {
    connect(item, &QAction::triggered, this, [this] { FindSitesByCompetitorsBitBtnClick(); });
  }
}

// Runs the two steps between setting and clearing SearchRunning. Both steps report trouble by
// throwing, and the handlers sit before the reset, so the flag is cleared and the controls updated
// after a failure too.
void TMainForm::FindSitesByCompetitorsBitBtnClick() {
  core::TStringList chosen(false);
  SearchRunning = true;
  MUpdateControls();
  try {
    ChooseCompetitorLinkPages(chosen);
    // An empty choice leaves through the silent handler below, so no adding window opens.
    if (chosen.Count() == 0) throw core::EAbort();
    AddChosenPages(chosen);
  } catch (const ECompetitorCommandFailure& failure) {
    core::ShowMessageBox(this, failure.what(), '!');
  } catch (const std::exception&) {
    // The silent abort, and any other failure, end the command without a word.
  }
  SearchRunning = false;
  MUpdateControls();
}

void TMainForm::ChooseCompetitorLinkPages(core::TStringList& chosen) {
  std::unique_ptr<TFindLinksToCompetitorsForm> window =
      OpenCommandWindow<TFindLinksToCompetitorsForm>(this, kNoCompetitorWindowMessage);
  if (window->Prepare(CurrentProject)) window->exec();
  // The window object outlives close(), because the unique_ptr still owns it; the checked sites
  // are read from it afterwards.
  window->close();
  window->GetCheckedWebSites(chosen);
}

// Shows the adding window without exec() and waits here instead, handling messages about every 200
// ms until the window reports that it was stopped. The command therefore stays inside this call,
// and SearchRunning stays set, until the adding is over.
void TMainForm::AddChosenPages(const core::TStringList& chosen) {
  std::unique_ptr<TAddingWebSitesToListForm> window =
      OpenCommandWindow<TAddingWebSitesToListForm>(this, kNoAddingWindowMessage);
  if (!window->Prepare(*partners_, CurrentProject, chosen))
    throw ECompetitorCommandFailure(kNoAddingWindowMessage);
  // Connected before AddWebSites() so that no change signalled during the adding is missed.
  connect(window.get(), &TAddingWebSitesToListForm::PartnersChanged, this,
          [this] { RefreshList(); });
  window->show();
  window->AddWebSites();
  while (!window->WasStopped()) core::ProcessMessagesAndSleep(kAddingPollMs);
  window->close();
}

}  // namespace tuvaro::ui
