/*
 * Checks where dialogs are placed and whether their content survives a small screen. The rectangle
 * arithmetic is tested alone first, with plain numbers. The tests after it walk one table of
 * factories, build each window afresh over the same owner and look at its position, its texts and
 * its Alt letters. Two of them show the windows without putting them on the screen, since layouts
 * and pages settle only after a show and a round of events. The last test uses the real screen and
 * lets the dialog place itself.
 */
#include "ui/support/dialog_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/text/string_list.h"
#include "platform/user_data_folder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/dialogs/check_database_integrity_form.h"
#include "ui/dialogs/check_for_updates_form.h"
#include "ui/dialogs/import_export/export_manager_form.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/dialogs/mail/email_message_check_form.h"
#include "ui/dialogs/mail/email_options_form.h"
#include "ui/dialogs/options/check_links_options_form.h"
#include "ui/dialogs/options/link_pages_options_form.h"
#include "ui/dialogs/options/options_form.h"
#include "ui/dialogs/projects/edit_project_form.h"
#include "ui/dialogs/projects/first_start_wizard_form.h"
#include "ui/dialogs/search/add_keyword_form.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/dialogs/search/search_link_partners_form.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/dialogs/web_sites/add_web_site_form.h"
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"
#include "ui/dialogs/web_sites/change_web_sites_form.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/dialogs/web_sites/remove_web_sites_form.h"
#include "ui/link_directory/link_directory_ready_form.h"
#include "ui/mnemonic_checks.h"
#include "ui/progress/checking_links_form.h"
#include "ui/progress/find_progress_form.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

// A fixed area passed to the placement, so the results don't depend on the screen the tests run
// on.
const QRect kSmallScreen(0, 0, 1024, 768);

TEST(CentredFrameRectTest, CentresOnTheReferenceAndStaysInsideTheArea) {
  struct Case {
    const char* what;
    QSize frame;
    QRect reference;
    QPoint topLeft;
  };
  // The frame is centred on the reference first and then pushed into the area. In the first case x
  // is 100 + (600 - 200) / 2 = 300 and y is 100 + (400 - 100) / 2 = 250. In the third, centring
  // gives 900, 700, which is pulled back to 1024 - 400 = 624 and 768 - 300 = 468. In the last, y
  // would be (768 - 900) / 2 = -66; the top edge wins, so it becomes 0 and the bottom hangs out.
  const Case cases[] = {
      {"centred on the owner", {200, 100}, {100, 100, 600, 400}, {300, 250}},
      {"owner in the top-left corner", {400, 300}, {0, 0, 200, 100}, {0, 0}},
      {"owner hanging off the bottom right", {400, 300}, {900, 700, 400, 300}, {624, 468}},
      {"taller than the area", {300, 900}, {0, 0, 1024, 768}, {362, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect placed = CentredFrameRect(c.frame, c.reference, kSmallScreen);
    EXPECT_EQ(placed.topLeft(), c.topLeft);
    // Placement only moves a frame; even one taller than the area keeps its size.
    EXPECT_EQ(placed.size(), c.frame);
  }
}

// Every dialog and status window of the program over a 1024 x 768 screen, its owner window
// centred on it.
class DialogPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    // Set before any dialog is made, so that a form that looks up the data folder gets the test's
    // own and not the user's.
    platform::SetUserDataFolderOverride(folder_.Path());
    core::LoadOptionsFrom(folder_.File("Options.ini"), "TUVARO", {});
    owner_ = std::make_unique<QWidget>();
    // The margins are (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
    owner_->setGeometry(112, 84, 800, 600);
  }
  void TearDown() override { platform::SetUserDataFolderOverride(""); }

  test_support::TemporaryFolder folder_;
  std::unique_ptr<QWidget> owner_;
};

using TMakeDialog = std::function<std::unique_ptr<QWidget>(QWidget*)>;

// Every dialog and status window of the program, by name, made with its owner.
std::vector<std::pair<const char*, TMakeDialog>> AllDialogs() {
  // The table holds functions, not windows, because a widget may be built only once the
  // application exists and the options are loaded, which SetUp does. A new dialog has to be added
  // here to be covered by the three tests that use the table.
  return {
      {"Options", [](QWidget* o) { return std::make_unique<TOptionsForm>(o); }},
      {"Email Options",
       [](QWidget* o) {
         // Its show reads the project and the template lists that Setup gives it.
         static core::TProject project("My Site");
         // Static, because Setup is given pointers and the dialog is shown after this function has
         // returned; locals would be gone by then. The same project and lists therefore serve
         // every test.
         static core::TStringList lists[4]{core::TStringList(false), core::TStringList(false),
                                           core::TStringList(false), core::TStringList(false)};
         auto dialog = std::make_unique<TEmailOptionsForm>(o);
         dialog->Setup(&project, TEmailOptionsFocus::kYourName,
                       {&lists[0], &lists[1], &lists[2], &lists[3]});
         return dialog;
       }},
      {"Link Pages Options", [](QWidget* o) { return std::make_unique<TLinkPagesOptionsForm>(o); }},
      {"Check Links Options",
       [](QWidget* o) { return std::make_unique<TCheckLinksOptionsForm>(o); }},
      {"Link Directory Ready",
       [](QWidget* o) { return std::make_unique<TLinkDirectoryReadyForm>(o); }},
      {"Check Database Integrity",
       [](QWidget* o) { return std::make_unique<TCheckDatabaseIntegrityForm>(o); }},
      {"Add Site", [](QWidget* o) { return std::make_unique<TAddWebSiteForm>(o); }},
      {"Remove A Set Of Web Sites",
       [](QWidget* o) { return std::make_unique<TRemoveWebSitesForm>(o); }},
      {"Change Web Sites", [](QWidget* o) { return std::make_unique<TChangeWebSitesForm>(o); }},
      {"Edit Categories", [](QWidget* o) { return std::make_unique<TEditCategoriesForm>(o); }},
      {"Edit Project", [](QWidget* o) { return std::make_unique<TEditProjectForm>(o); }},
      {"Add Keyword", [](QWidget* o) { return std::make_unique<TAddKeywordForm>(o); }},
      {"Search", [](QWidget* o) { return std::make_unique<TSearchLinkPartnersForm>(o); }},
      {"Statistics", [](QWidget* o) { return std::make_unique<TStatisticForm>(o); }},
      {"Export Manager", [](QWidget* o) { return std::make_unique<TExportManagerForm>(o); }},
      {"Import Zeus", [](QWidget* o) { return std::make_unique<TImportZeusForm>(o); }},
      {"Check For Updates", [](QWidget* o) { return std::make_unique<TCheckForUpdatesForm>(o); }},
      {"Email Message Check",
       [](QWidget* o) { return std::make_unique<TEmailMessageCheckForm>(o); }},
      {"Find Sites By Competitors",
       [](QWidget* o) { return std::make_unique<TFindLinksToCompetitorsForm>(o); }},
      {"Import Links Page", [](QWidget* o) { return std::make_unique<TImportLinksPageForm>(o); }},
      {"Adding Web Sites",
       [](QWidget* o) { return std::make_unique<TAddingWebSitesToListForm>(o); }},
      {"First Start", [](QWidget* o) { return std::make_unique<TFirstStartWizardForm>(o); }},
      {"Progress", [](QWidget* o) { return std::make_unique<TMyProgressForm>(o); }},
      {"Find Progress", [](QWidget* o) { return std::make_unique<TFindProgressForm>(o); }},
      {"Checking Links", [](QWidget* o) { return std::make_unique<TCheckingLinksForm>(o); }},
  };
}

TEST_F(DialogPlacementTest, EveryDialogOpensCentredOnItsOwnerAndFitsASmallScreen) {
  for (const auto& [name, make] : AllDialogs()) {
    SCOPED_TRACE(name);
    // Destroyed at the end of each round, before the owner, so a dialog that is the owner's child
    // is not deleted twice.
    const std::unique_ptr<QWidget> dialog = make(owner_.get());
    PlaceDialog(dialog.get(), owner_.get(), kSmallScreen);
    // The dialog has not been shown and has no window frame yet, so the allowance stands in for
    // the title bar and borders.
    const QRect frame(dialog->pos(), dialog->size().grownBy(kFrameAllowance));
    EXPECT_TRUE(kSmallScreen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Halving odd sizes rounds to whole pixels, which can shift the centre by one in each
    // direction, hence 2 in the sum of both.
    EXPECT_LE((frame.center() - owner_->frameGeometry().center()).manhattanLength(), 2);
    // Nothing squeezed: the window is at least as large as its content's minimum.
    const QSize minimum = dialog->layout()->totalMinimumSize();
    EXPECT_GE(dialog->width(), minimum.width());
    EXPECT_GE(dialog->height(), minimum.height());
    // Comparing with an empty list makes a failure print the offending labels.
    EXPECT_EQ(MnemonicLabelsWithoutBuddy(*dialog), std::vector<std::string>());
  }
}

TEST_F(DialogPlacementTest, NoDialogShowsATextCutOffOnASmallScreen) {
  for (const auto& [name, make] : AllDialogs()) {
    SCOPED_TRACE(name);
    const std::unique_ptr<QWidget> dialog = make(owner_.get());
    // The show then runs as usual, with its show event and layout, but no window appears on the
    // screen.
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    PlaceDialog(dialog.get(), owner_.get(), kSmallScreen);
    // Layout changes caused by the show and the placement may still be queued; the texts are
    // measured only after they have been carried out.
    QApplication::processEvents();
    EXPECT_EQ(CutOffTextsOnEveryPage(*dialog), std::vector<std::string>());
  }
}

// Within a window every Alt letter opens or presses one thing; two owners of a letter only take
// turns at the focus.
TEST_F(DialogPlacementTest, NoDialogGivesOneAltLetterToTwoControls) {
  for (const auto& [name, make] : AllDialogs()) {
    SCOPED_TRACE(name);
    const std::unique_ptr<QWidget> dialog = make(owner_.get());
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    QApplication::processEvents();
    // One failure per clash, so a single run reports them all, each under its dialog's name.
    for (const std::string& clash : MnemonicClashesOnEveryPage(*dialog)) ADD_FAILURE() << clash;
    EXPECT_EQ(MnemonicsInAKeyName(*dialog), std::vector<std::string>());
  }
}

TEST_F(DialogPlacementTest, AShownDialogIsPlacedOnceAndKeepsWhereTheUserMovedIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The real screen counts here, since the dialog places itself when shown. Equal margins of 40
  // keep the owner's centre at the screen's, away from the edges that would push the dialog off
  // centre.
  owner_->setGeometry(screen.adjusted(40, 40, -40, -40));
  TAddKeywordForm dialog(owner_.get());
  dialog.show();
  EXPECT_LE((dialog.frameGeometry().center() - owner_->frameGeometry().center()).manhattanLength(),
            2);
  dialog.hide();
  // The corner is far from the centred position, so a second placement on the next show would be
  // noticed.
  dialog.move(screen.topLeft());
  dialog.show();
  EXPECT_EQ(dialog.pos(), screen.topLeft());
}

}  // namespace
}  // namespace tuvaro::ui
