/*
 * Tests adding a partner by hand through the Add Web Site dialog, and the append to the partner
 * list behind it. The fixture starts the main window on a seeded project with one partner and
 * opens the dialog on it; a test types into the controls, clicks a button and reads the outcome
 * from the stored row, the focused grid row, the recorded message boxes or the project's lists. A
 * second fixture adds a local web so that the online lookup can run. Some tests call
 * AddWebSiteToList directly, with the list table closed, and look at the row or the exception log.
 */
#include "ui/dialogs/web_sites/add_web_site_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "engine/storage/file_size_limit.h"
#include "partners/search_results.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "support/fake_web.h"
#include "support/temporary_folder.h"
#include "support/worker_fixtures.h"
#include "ui/dialogs/web_sites/change_web_sites_form.h"
#include "ui/find_child.h"
#include "ui/modal_answer.h"
#include "ui/partner_grid_fixture.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/exception_log.h"

namespace tuvaro::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;

constexpr char kAddProject[] = "My Site";
constexpr char kAddSeeded[] = "http://www.seeded.test/";

// Shown without its modal loop, the dialog stays in the test's hands: a click on one of its
// buttons runs to the end before the next line, and the controls can still be read after it has
// closed.
class AddWebSiteFormTest : public PartnerGridTest {
 protected:
  void SetUp() override {
    PartnerGridTest::SetUp();
    SeedProject(kAddProject);
    SeedPartners(kAddProject, {kAddSeeded});
    ASSERT_TRUE(Start());
    // Added before the dialog opens, since its category boxes are expected to show these names.
    Project().Cat.Add("Tools");
    Project().SubCat.Add("Hammers");
    OpenDialog("");
  }

  void TearDown() override {
    // Answers still waiting for a window go first, so that none is left for the rest of the
    // clean-up. The dialog follows before the main window it was built on; as a Qt child of that
    // window it would otherwise be deleted twice.
    CancelPendingModalAnswers();
    dialog_.reset();
    PartnerGridTest::TearDown();
  }

  core::TProject& Project() { return *form_->CurrentProject(); }

  // The dialog shown without its own loop, prepared and followed as MAddNewWebSite does.
  void OpenDialog(const std::string& url) {
    dialog_ = std::make_unique<TAddWebSiteForm>(form_.get());
    ASSERT_TRUE(dialog_->Setup(form_->Partners(), &Project(), url));
    // The dialog announces an added address and this connection moves the grid to it, which
    // FocusedURL then reports.
    QObject::connect(
        dialog_.get(), &TAddWebSiteForm::WebSiteAdded, form_.get(),
        [this](const QString& added) { form_->Grid().SelectWebSiteByURL(added.toStdString()); });
    QObject::connect(dialog_.get(), &TAddWebSiteForm::CategoriesChanged, form_.get(),
                     [this] { form_->ReadCategoryLists(); });
    dialog_->show();
  }

  // Relevance defaults to a value the dialog accepts, so a test that names just an address has
  // nothing else to be refused for. setText cuts the relevance to the 3 characters the box takes.
  void Enter(const char* url, const char* relevance = "100") {
    dialog_->URLEdit->setText(url);
    dialog_->RelevanceEdit->setText(relevance);
  }

  // The stored value of `field` of the row of `url`; "<none>" when the table has no such row.
  std::string Stored(const std::string& url, const char* field) {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    if (!table.Locate("URL", {dataset::TVariant(url)}, 0)) return "<none>";
    return table.FieldByName(field).AsString();
  }

  std::string FocusedURL() const {
    const QModelIndex current = Grid()->currentIndex();
    return current.isValid() ? form_->Partners().ListGridModel()->KeyOf(current.row())
                             : std::string();
  }

  std::vector<std::string> Items(QComboBox* box) const {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  }

  std::unique_ptr<TAddWebSiteForm> dialog_;
};

TEST_F(AddWebSiteFormTest, ShowingPresetsTheFieldsAndTheCategoryBoxesEndWithTheAddItems) {
  EXPECT_EQ(dialog_->windowTitle(), "Add Web Site");
  EXPECT_EQ(dialog_->URLEdit->text(), "http://www.");
  EXPECT_EQ(dialog_->RelevanceEdit->text(), "100");
  EXPECT_EQ(dialog_->RelevanceEdit->maxLength(), 3);
  EXPECT_EQ(dialog_->LinkTextEdit->text(), "<edit entry>");
  EXPECT_EQ(dialog_->DescriptionMemo->toPlainText(), "<edit entry>");
  // The names come first, then a separator and the add item, so the add item is the last row
  // whatever the number of names; the typed-category test counts on it.
  EXPECT_EQ(Items(dialog_->CategoryComboBox),
            (std::vector<std::string>{"General", "Tools", "---------------------",
                                      "Add new category..."}));
  EXPECT_EQ(Items(dialog_->SubCategoryComboBox),
            (std::vector<std::string>{"Hammers", "No sub category", "---------------------",
                                      "Add new sub category..."}));
  EXPECT_EQ(dialog_->CategoryComboBox->currentIndex(), 0);
  // Enter pressed in an edit field thus starts the lookup and does not store the entry.
  EXPECT_TRUE(dialog_->GetInformationButton->isDefault());

  OpenDialog("http://www.preview.test/page.htm");
  EXPECT_EQ(dialog_->URLEdit->text(), "http://www.preview.test/page.htm");
}

TEST_F(AddWebSiteFormTest, AnAddressIsStoredInItsNormalFormWithEveryFieldOfANewPartner) {
  // The scheme is added and the host put in lower case, while the path keeps its capitals. Of the
  // relevance the box keeps 50a, and the number at its start, 50, is stored.
  Enter("WWW.New-Site.TEST/Shop/Index.htm", "50abc");
  dialog_->CategoryComboBox->setCurrentIndex(1);
  dialog_->LinkTextEdit->setText("New Site");
  dialog_->DescriptionMemo->setPlainText("Tools for everyone");
  dialog_->EmailEdit->setText("info@new-site.test");
  dialog_->AddCloseButton->click();

  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_FALSE(dialog_->isVisible());
  const std::string url = "http://www.new-site.test/Shop/Index.htm";
  EXPECT_EQ(dialog_->URLEdit->text().toStdString(), url);
  // Row 1 of the category box is Tools; the sub-category was not touched and stays at row 0,
  // Hammers. The link text also serves as title, and the address as the link.
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"URL", url},
      {"Domain", "new-site.test"},
      {"Title", "New Site"},
      {"Status", "Undecided"},
      {"Relevance", "50"},
      {"LinksBack", "False"},
      {"IncludeInDirectory", "True"},
      {"LinksToCompetitors", "False"},
      {"LinksPageCategory", "Tools"},
      {"LinksPageSubCategory", "Hammers"},
      {"LinksPageLink", url},
      {"LinksPageLinkText", "New Site"},
      {"LinksPageDescription", "Tools for everyone"},
      {"LinksPageBannerURL", ""},
      {"LinksBackURL", ""},
      {"LinksBackCheckDate", "00000000000000"},
      {"LinksBackCheckHTTPCode", "0"},
      {"LinkRequestDate", "00000000000000"},
      {"LastEmailDate", "00000000000000"},
      {"Contact", "info@new-site.test"},
      {"Notes", ""},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(Stored(url, field), value) << field;
  EXPECT_EQ(Stored(url, "CrawlDate").size(), 14u);
  EXPECT_EQ(FocusedURL(), url) << "the new row has the focus";
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

TEST_F(AddWebSiteFormTest, EachRefusedInputIsToldAndKeepsTheFocusOnItsControl) {
  struct Case {
    const char* url;
    const char* relevance;
    std::string_view message;
  };
  // Each case has one fault, so the message shows which check refused it. 0 and 101 lie just
  // outside the range, and abc holds no number at all.
  const Case cases[] = {
      {"", "100", kInvalidURLMessage},
      {"http://x", "100", kInvalidURLMessage},
      {"www.fine.test", "0", kRelevanceRangeMessage},
      {"www.fine.test", "101", kRelevanceRangeMessage},
      {"www.fine.test", "abc", kRelevanceRangeMessage},
  };
  for (const Case& c : cases) {
    const std::size_t before = boxes_.Boxes().size();
    Enter(c.url, c.relevance);
    dialog_->AddNewButton->click();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.url << " " << c.relevance;
    EXPECT_EQ(boxes_.Boxes().back().text, c.message);
    EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Information);
  }
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 1) << "nothing was added";
  EXPECT_TRUE(dialog_->isVisible());

  // No row is chosen, while address and relevance are valid again, so the category check is what
  // refuses.
  dialog_->CategoryComboBox->setCurrentIndex(-1);
  Enter("www.fine.test");
  dialog_->AddCloseButton->click();
  EXPECT_EQ(boxes_.Boxes().back().text, kSelectCategoryMessage);
}

TEST_F(AddWebSiteFormTest, AddAnotherStoresThePlaceholdersAndStartsAFreshEntry) {
  Enter("www.first.test");
  dialog_->LinkTextEdit->setText("  ");
  dialog_->DescriptionMemo->clear();
  dialog_->EmailEdit->setText("a@first.test");
  dialog_->AddNewButton->click();

  const std::string url = "http://www.first.test/";
  for (const char* field : {"Title", "LinksPageLinkText", "LinksPageDescription"})
    EXPECT_EQ(Stored(url, field), "<edit entry>") << field;
  EXPECT_TRUE(dialog_->isVisible());
  // The next entry begins with the address preset but with empty texts, not with the placeholders
  // shown when the dialog opens.
  EXPECT_EQ(dialog_->URLEdit->text(), "http://www.");
  EXPECT_TRUE(dialog_->LinkTextEdit->text().isEmpty());
  EXPECT_TRUE(dialog_->EmailEdit->text().isEmpty());
  EXPECT_TRUE(dialog_->DescriptionMemo->toPlainText().isEmpty());

  Enter("https://www.second.test");
  dialog_->AddNewButton->click();
  EXPECT_EQ(Stored("https://www.second.test/", "Domain"), "second.test")
      << "an address typed with https keeps it";
}

// The "http://www." a fresh entry starts with is selected whenever the address box takes the
// focus, so that what the user types replaces it; a typed address is left as it is.
TEST_F(AddWebSiteFormTest, TheStartOfAFreshAddressIsSelectedSoTypingReplacesIt) {
  // Clicked into, as the user does: the press gives the focus, then places the cursor.
  const auto focusAddressBox = [this] {
    dialog_->activateWindow();
    // Another field takes the focus first, so that the address box gains it anew on the second run
    // as well.
    dialog_->LinkTextEdit->setFocus();
    QApplication::processEvents();
    dialog_->URLEdit->setFocus(Qt::MouseFocusReason);
    // Near the right edge, behind the text: a press there puts the cursor at the end and drops the
    // selection, so a preset selected just when the focus came would not stay selected.
    const QPointF at(dialog_->URLEdit->width() - 4, dialog_->URLEdit->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, at, dialog_->URLEdit->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(dialog_->URLEdit, &click);
    }
    QApplication::processEvents();
    // A second pass, for work that the first one put into the queue.
    QApplication::processEvents();
  };
  focusAddressBox();
  ASSERT_TRUE(dialog_->URLEdit->hasFocus());
  EXPECT_EQ(dialog_->URLEdit->selectedText(), "http://www.");
  // insert replaces the selection; without one the text would be joined to the preset.
  dialog_->URLEdit->insert("www.typed.test");
  EXPECT_EQ(dialog_->URLEdit->text(), "www.typed.test");

  focusAddressBox();
  EXPECT_TRUE(dialog_->URLEdit->selectedText().isEmpty());
}

TEST_F(AddWebSiteFormTest, ASiteTheTableHoldsIsFocusedNotAddedAndLeavesTheExcludedSites) {
  Project().UE.Add(kAddSeeded);
  Project().UE.Add("http://www.other.test/");
  // Becomes the address of the seeded row once normalised, so it is found as a duplicate. The row
  // keeps its empty title, the grid moves to it, and its address leaves UE while the other entry
  // stays.
  Enter("WWW.SEEDED.TEST");
  dialog_->LinkTextEdit->setText("Changed");
  dialog_->AddCloseButton->click();

  EXPECT_TRUE(boxes_.Boxes().empty()) << "a duplicate is not reported";
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 1);
  EXPECT_EQ(Stored(kAddSeeded, "Title"), "");
  EXPECT_EQ(FocusedURL(), kAddSeeded);
  EXPECT_EQ(Project().UE.Items(), std::vector<std::string>{"http://www.other.test/"});
}

TEST_F(AddWebSiteFormTest, QuotesAndMarkersInAnAddressNeverChangeTheDuplicateTest) {
  // Each would match every row, or end the SQL text, if it reached the statement as text.
  for (const char* path : {"/a\"b\" OR \"\"=\"", "/:Site", "/x' OR '1'='1"}) {
    Enter((std::string("www.hostile.test") + path).c_str());
    dialog_->AddNewButton->click();
  }
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);
  EXPECT_EQ(Stored("http://www.hostile.test/a\"b\" OR \"\"=\"", "Domain"), "hostile.test");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(AddWebSiteFormTest, ATypedCategoryLosesItsQuotesAndAKnownOneIsSelectedNotAdded) {
  // setCurrentIndex does not emit activated, which Qt sends for a choice by the user, so the
  // signal is emitted by hand. The answer is set up first because the input dialog opens inside
  // that signal.
  auto choose = [this](QComboBox* box, const char* answer) {
    AnswerModal<QInputDialog>([answer](QInputDialog* input) {
      EXPECT_EQ(input->labelText(), "Enter the new category name:");
      input->setTextValue(answer);
      input->accept();
    });
    box->setCurrentIndex(box->count() - 1);
    emit box->activated(box->count() - 1);
  };
  // Blanks and quotes around the name go, and the list stays in alphabetical order, so Garden
  // becomes row 0.
  choose(dialog_->CategoryComboBox, " \"Garden\" ");
  EXPECT_EQ(dialog_->CategoryComboBox->currentText(), "Garden");
  EXPECT_EQ(Project().Cat.Items(), (std::vector<std::string>{"Garden", "General", "Tools"}));
  EXPECT_EQ(form_->CategoryColumnItems().front(), "Garden") << "the main window's lists follow";

  // Differs from Tools in case only, so the listed spelling is selected and the count stays 3.
  choose(dialog_->CategoryComboBox, "tools");
  EXPECT_EQ(dialog_->CategoryComboBox->currentText(), "Tools");
  EXPECT_EQ(Project().Cat.Count(), 3);

  // The separator is no choice.
  dialog_->CategoryComboBox->setCurrentIndex(3);
  // With three names the rows are Garden, General, Tools, the separator at 3 and the add item at
  // 4. Choosing the separator sends the box back to row 0.
  emit dialog_->CategoryComboBox->activated(3);
  EXPECT_EQ(dialog_->CategoryComboBox->currentIndex(), 0);
}

TEST_F(AddWebSiteFormTest, TheAddButtonOfTheMainWindowOpensTheDialogOnItsProject) {
  std::string shownURL;
  // The click below returns when the dialog has closed, so the address is copied out while the
  // dialog still exists.
  AnswerModal<TAddWebSiteForm>([&shownURL](TAddWebSiteForm* dialog) {
    shownURL = dialog->URLEdit->text().toStdString();
    dialog->CancelButton->click();
  });
  Find<QPushButton>("AddNewWebSiteBitBtn")->click();
  EXPECT_EQ(shownURL, "http://www.");
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 1);
}

// --- The online lookup, against a local web reached through the proxy option

class AddWebSiteLookupTest : public AddWebSiteFormTest {
 protected:
  // After the window's start-up, which reads the proxy options.
  void SetUp() override {
    AddWebSiteFormTest::SetUp();
    proxy_ = std::make_unique<testing::ProxyThroughFakeWeb>(web_);
  }
  void TearDown() override {
    proxy_.reset();
    AddWebSiteFormTest::TearDown();
  }

  // Declared before proxy_, which is built on it, so that it is destroyed after it.
  testing::FakeWeb web_;
  std::unique_ptr<testing::ProxyThroughFakeWeb> proxy_;
};

TEST_F(AddWebSiteLookupTest, AFinishedLookupFillsTheFieldsAndLeavesTheDialogEnabled) {
  web_.SetRoute(
      "www.lookup.test", "/",
      FakeAnswer::Html("<html><head><title>Lookup Title</title><meta name=\"description\" "
                       "content=\"All about lookups\"></head><body>Write to "
                       "info@lookup.test</body></html>"));
  Enter("WWW.LOOKUP.TEST");
  // The click returns after the lookup has ended, so the disabled state can be seen only from a
  // timer that fires while the lookup waits. The flag is set once the address box and the dialog's
  // own Cancel button are both found disabled during a run.
  bool disabledMeanwhile = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (dialog_->LookupRunning() && !dialog_->URLEdit->isEnabled() &&
        !dialog_->CancelButton->isEnabled())
      disabledMeanwhile = true;
  });
  watcher.start(50);
  dialog_->GetInformationButton->click();
  watcher.stop();

  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(dialog_->URLEdit->text(), "http://www.lookup.test/");
  EXPECT_EQ(dialog_->LinkTextEdit->text(), "Lookup Title");
  EXPECT_EQ(dialog_->DescriptionMemo->toPlainText(), "All about lookups");
  EXPECT_EQ(dialog_->EmailEdit->text(), "info@lookup.test");
  EXPECT_FALSE(dialog_->LookupRunning());
  EXPECT_TRUE(dialog_->URLEdit->isEnabled());
  EXPECT_TRUE(dialog_->AddCloseButton->isEnabled());
}

TEST_F(AddWebSiteLookupTest, ASiteThatCannotBeReachedIsAWarningAndKeepsTheFields) {
  // The connection closes before any header arrives, so there is no answer to fill the fields
  // from.
  web_.SetRoute("www.down.test", "/", FakeAnswer{.close = FakeAnswer::Close::kBeforeHeaders});
  Enter("www.down.test");
  dialog_->LinkTextEdit->setText("Mine");
  dialog_->GetInformationButton->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kLookupFailedMessage);
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_EQ(dialog_->LinkTextEdit->text(), "Mine");
  EXPECT_TRUE(dialog_->URLEdit->isEnabled());
}

TEST_F(AddWebSiteLookupTest, CancelEndsTheLookupSilentlyAndTakesNothing) {
  // The answer takes 8 seconds and the cancel comes after 1.2, so the title Too late could appear
  // only if a cancelled lookup still delivered.
  web_.SetRoute(
      "www.slow.test", "/",
      FakeAnswer{.body = "<html><head><title>Too late</title></head></html>", .delay = 8000ms});
  Enter("www.slow.test");
  std::string status;
  std::string caption;
  QTimer canceller;
  canceller.setSingleShot(true);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    // The lookup opens its progress window itself, so the test has to find it among the top-level
    // windows. If none is visible, the caption stays empty and its check below fails.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TMyProgressForm*>(window);
      if (progress == nullptr || !progress->isVisible()) continue;
      status = progress->StatusLabel->text().toStdString();
      caption = progress->windowTitle().toStdString();
      progress->CancelButton->click();
    }
  });
  canceller.start(1200);
  dialog_->GetInformationButton->click();
  EXPECT_EQ(status, kLookupStatus);
  EXPECT_EQ(caption, "http://www.slow.test/");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(dialog_->LinkTextEdit->text(), "<edit entry>");
  EXPECT_TRUE(dialog_->URLEdit->isEnabled());
  EXPECT_TRUE(dialog_->isEnabled());
}

// A disk with no room left (no write may reach the files): Add & Close and Add & New keep the
// dialog and what was typed, say that and why the site was not added, over the list's rows, and
// add nothing; with room again the same entry is added.
TEST_F(AddWebSiteFormTest, ASiteThatCannotBeStoredKeepsTheDialogAndSaysWhy) {
  WatchRowsBehindBoxes();
  const int rows = Grid()->model()->rowCount();
  for (QPushButton* button : {dialog_->AddNewButton, dialog_->AddCloseButton}) {
    Enter("http://www.full.test/");
    dialog_->LinkTextEdit->setText("Full");
    const std::size_t before = boxes_.Boxes().size();
    {
      // The limit of 0 bytes holds for this block alone; the checks after it, and the final click,
      // run with room again.
      engine::testing::TFileSizeLimit noRoom(0);
      button->click();
    }
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << button->text().toStdString();
    EXPECT_TRUE(
        boxes_.Boxes().back().text.starts_with("The web site could not be added to the "
                                               "list: "))
        << boxes_.Boxes().back().text;
    // The box has to appear over a full list: the number of rows behind it is the same as before
    // the click.
    EXPECT_EQ(rowsBehindBoxes_.back(), rows);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->URLEdit->text(), "http://www.full.test/");
    EXPECT_EQ(dialog_->LinkTextEdit->text(), "Full");
    EXPECT_TRUE(form_->Partners().ListTable()->Active());
    EXPECT_EQ(Stored("http://www.full.test/", "URL"), "<none>");
  }
  // Nothing is typed again, so this also shows that the refused entry was kept whole.
  dialog_->AddCloseButton->click();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(Stored("http://www.full.test/", "LinksPageLinkText"), "Full");
}

// --- The row of the Zeus import

TEST_F(AddWebSiteFormTest, AZeusRowTakesTheFirstCategoriesTheTitleAsLinkTextAndItsNote) {
  // The append is called with the list table closed, and the table is opened again before Stored
  // reads from it.
  form_->Partners().ListTable()->Close();
  // The empty category arguments take the first name of each list, General and Hammers.
  EXPECT_TRUE(form_->Partners().AddWebSiteToList(
      *form_->CurrentProject(), "http://www.zeus.test/", "Zeus Site", "", "", "", "Words", 30, "",
      "http://www.zeus.test/b.gif", partners::kPartnerFromZeusDirectory));
  // The same address again gives false, and the stored title stays Zeus Site, not Again.
  EXPECT_FALSE(form_->Partners().AddWebSiteToList(*form_->CurrentProject(), "http://www.zeus.test/",
                                                  "Again", "", "", "", "", 30, "", "",
                                                  partners::kPartnerFromZeusDirectory));
  form_->Partners().ListTable()->Open();
  const std::string url = "http://www.zeus.test/";
  EXPECT_EQ(Stored(url, "Title"), "Zeus Site");
  EXPECT_EQ(Stored(url, "LinksPageLinkText"), "Zeus Site");
  EXPECT_EQ(Stored(url, "LinksPageCategory"), "General");
  EXPECT_EQ(Stored(url, "LinksPageSubCategory"), "Hammers");
  EXPECT_EQ(Stored(url, "LinksPageBannerURL"), "http://www.zeus.test/b.gif");
  EXPECT_EQ(Stored(url, "Notes"), "Imported from Zeus directory.");
  EXPECT_FALSE(form_->Partners().ListQuery()->Active());
}

// The stages of appending reach the exception log, so a log taken after a failure shows where
// the append stopped; a duplicate skips the stages of the new row.
TEST_F(AddWebSiteFormTest, AppendingRecordsItsStagesInTheExceptionLog) {
  std::vector<std::string> stages;
  platform::SetExceptionLogHook([&stages](const std::exception& exception) {
    const std::string text = exception.what();
    // The prefix is 17 characters long, so AddWebSiteToList.3 leaves 3.
    if (text.starts_with("AddWebSiteToList.")) stages.push_back(text.substr(17));
  });
  form_->Partners().ListTable()->Close();
  const bool added = form_->Partners().AddWebSiteToList(
      *form_->CurrentProject(), "http://www.traced.test/", "T", "", "", "", "", 30, "", "",
      partners::kPartnerEnteredByHand);
  const std::vector<std::string> newRowStages = stages;
  stages.clear();
  const bool addedAgain = form_->Partners().AddWebSiteToList(
      *form_->CurrentProject(), "http://www.traced.test/", "T", "", "", "", "", 30, "", "",
      partners::kPartnerEnteredByHand);
  // The hook holds a reference to stages and has to go before that variable does.
  platform::SetExceptionLogHook(nullptr);
  form_->Partners().ListTable()->Open();

  EXPECT_TRUE(added);
  EXPECT_EQ(newRowStages, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
  EXPECT_FALSE(addedAgain);
  EXPECT_EQ(stages, (std::vector<std::string>{"0", "1", "2", "5", "6"}));
}

// Names stored by an older version may be as long as a hostile directory made them: no category
// box, and no window holding one, grows with them (4,000 characters were 32,767 pixels wide).
TEST_F(AddWebSiteFormTest, CategoryBoxesKeepTheirWidthWhateverTheNames) {
  const std::string longName(4000, 'W');
  Project().Cat.Add(longName);
  Project().SubCat.Add(longName);
  // The category lists of the main window are read once more and the dialog is opened anew,
  // because both were filled before the long names came.
  form_->ReadCategoryLists();
  OpenDialog("");
  TChangeWebSitesForm change(form_.get());
  change.Setup(&Project());
  const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  const struct {
    const char* name;
    QWidget* window;
  } windows[] = {{"Add Web Site", dialog_.get()}, {"Change Web Sites", &change}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    for (const char* boxName : {"CategoryComboBox", "SubCategoryComboBox"}) {
      auto* box = FindChild<QComboBox>(*w.window, boxName);
      ASSERT_NE(box, nullptr);
      // The name has to be in the box, or the width below would prove nothing.
      ASSERT_GE(box->findText(QString::fromStdString(longName)), 0);
      EXPECT_LT(box->sizeHint().width(), 600) << boxName;
    }
    EXPECT_LT(w.window->sizeHint().width(), screenWidth);
  }
  for (const char* pickEditName : {"CategoryPickEdit", "SubCategoryPickEdit"}) {
    auto* pickEdit = FindChild<QComboBox>(*form_, pickEditName);
    ASSERT_NE(pickEdit, nullptr);
    ASSERT_GE(pickEdit->findText(QString::fromStdString(longName)), 0);
    EXPECT_LT(pickEdit->sizeHint().width(), 600) << pickEditName;
  }
}

// A day's adding of partners leaves its stages as lines of their own, without call stacks, and the
// failure logged before them keeps its entry.
TEST_F(AddWebSiteFormTest, FiftyAddedPartnersLeaveOneLineStagesAndTheFailureBeforeThem) {
  test_support::TemporaryFolder logFolder;
  const std::string logPath = logFolder.File(std::string(kExceptionLogFileName));
  // From here on logged exceptions go to a file in the temporary folder, until the hook is taken
  // away below.
  InstallExceptionLog(logPath);
  try {
    // Logged first, so that the stages of the 50 partners have the chance to push it out.
    throw std::runtime_error("the real failure");
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
  form_->Partners().ListTable()->Close();
  constexpr int kPartners = 50;
  for (int i = 1; i <= kPartners; ++i) {
    ASSERT_TRUE(form_->Partners().AddWebSiteToList(
        *form_->CurrentProject(), "http://www.added" + std::to_string(i) + ".test/", "T", "", "",
        "", "", 30, "", "", partners::kPartnerEnteredByHand));
  }
  form_->Partners().ListTable()->Open();
  // Entries still held back have to be written before the file is read.
  FlushExceptionLog();
  platform::SetExceptionLogHook(nullptr);
  const std::string log = platform::ReadWholeFile(logPath).value_or("");

  const std::size_t failure = log.find("Message: the real failure\nCall stack:\n");
  ASSERT_NE(failure, std::string::npos) << log.substr(0, 2000);
  // The log runs newest first, so a stack in a later stage would be found before the failure's.
  // The first one has to follow right after the failure's message.
  EXPECT_EQ(log.find("Call stack:"),
            failure + std::string_view("Message: the real failure\n").size())
      << "a stage of normal work carries a call stack";
  // Newest first: every line above the failure's entry is a stage of its own.
  const std::size_t failureEntry = log.rfind("Time: ", failure);
  std::size_t stageLines = 0;
  // Walks line by line from the top to the start of the failure's entry. A newline is found each
  // time, because that entry still follows.
  for (std::size_t at = 0; at < failureEntry; at = log.find('\n', at) + 1, ++stageLines) {
    ASSERT_EQ(log.compare(at, kExceptionLogTracePrefix.size(), kExceptionLogTracePrefix), 0)
        << log.substr(at, 200);
  }
  // A new partner leaves stages 0 to 6, which is 7 lines, so 50 of them make 350.
  EXPECT_EQ(stageLines, static_cast<std::size_t>(7 * kPartners));
  EXPECT_NE(log.find(" AddWebSiteToList.6\n"), std::string::npos);
}

}  // namespace
}  // namespace tuvaro::ui
