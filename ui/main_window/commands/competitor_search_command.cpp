// Find Sites By Competitors: the competitor back-link search and the adding of the pages the user
// chose there.

#include "ui/main_window/commands/competitor_search_command.h"

#include <QAction>
#include <QPushButton>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/base/message_box.h"
#include "core/qt/window_utilities.h"
#include "core/search/harvest_origins.h"
#include "core/text/string_list.h"
#include "platform/abort.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

constexpr int kAddingPollMs = 200;
constexpr std::string_view kNoMemoryForChosenPagesMessage =
    "There is not enough memory to find links by competitors.";
constexpr char kNoCompetitorWindowMessage[] =
    "There is not enough memory to open the Find Links By Competitors window.";
constexpr char kNoAddingWindowMessage[] =
    "There is not enough memory to open the Adding Web Sites To List window.";

// A window of the command could not be opened: its text is shown.
class ECompetitorCommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T>
std::unique_ptr<T> OpenCommandWindow(QWidget* owner, const char* failure) {
  try {
    return std::make_unique<T>(owner);
  } catch (const std::bad_alloc&) {
    throw ECompetitorCommandFailure(failure);
  }
}

}  // namespace

TCompetitorSearchCommand::TCompetitorSearchCommand(TPartnerList& partners, TSession& session,
                                                   TPartnerSearchSession& search, QWidget* window)
    : QObject(window),
      MenuListFindSitesByCompetitors(MakeCommandAction(this, "MenuListFindSitesByCompetitors",
                                                       "Find Sites By &Competitors...", "Ctrl+L")),
      PopupMenuFindSitesByCompetitors(MakeCommandAction(this, "PopupMenuFindSitesByCompetitors",
                                                        "&Find Sites By Competitors...", "Ctrl+L")),
      partners_(partners),
      session_(session),
      search_(search),
      window_(window) {
  for (QAction* item : {MenuListFindSitesByCompetitors, PopupMenuFindSitesByCompetitors})
    connect(item, &QAction::triggered, this, [this] { FindSitesByCompetitorsBitBtnClick(); });
}

void TCompetitorSearchCommand::FindSitesByCompetitorsBitBtnClick() {
  std::unique_ptr<core::TStringList> chosen;
  try {
    chosen = std::make_unique<core::TStringList>(false);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(window_, kNoMemoryForChosenPagesMessage, '!');
    return;
  }
  session_.SetSearchRunning(true);
  emit ControlsChanged();
  try {
    core::THarvestOrigins origins;
    ChooseCompetitorLinkPages(*chosen, origins);
    if (chosen->Count() == 0) throw platform::EAbort();
    AddChosenPages(*chosen, origins);
  } catch (const ECompetitorCommandFailure& failure) {
    core::ShowMessageBox(window_, failure.what(), '!');
  } catch (const std::exception&) {
    // The silent abort, and any other failure, end the command without a word.
  }
  session_.SetSearchRunning(false);
  emit ControlsChanged();
}

void TCompetitorSearchCommand::ChooseCompetitorLinkPages(core::TStringList& chosen,
                                                         core::THarvestOrigins& origins) {
  std::unique_ptr<TFindLinksToCompetitorsForm> window =
      OpenCommandWindow<TFindLinksToCompetitorsForm>(window_, kNoCompetitorWindowMessage);
  if (window->Prepare(session_.CurrentProject())) window->exec();
  window->close();
  window->GetCheckedWebSites(chosen);
  origins = window->Origins();
}

void TCompetitorSearchCommand::AddChosenPages(const core::TStringList& chosen,
                                              const core::THarvestOrigins& origins) {
  std::unique_ptr<TAddingWebSitesToListForm> window =
      OpenCommandWindow<TAddingWebSitesToListForm>(window_, kNoAddingWindowMessage);
  if (!window->Prepare(partners_, session_.CurrentProject(), chosen, origins))
    throw ECompetitorCommandFailure(kNoAddingWindowMessage);
  connect(window.get(), &TAddingWebSitesToListForm::PartnersChanged, this,
          [this] { emit ListChanged(); });
  window->show();
  window->AddWebSites();
  while (!window->WasStopped()) core::ProcessMessagesAndSleep(kAddingPollMs);
  window->close();
}

}  // namespace tuvaro::ui
