/*
 * Runs the link page commands of the real main window against files on disk and checks the
 * messages, the windows that open and the pages written. Partners and templates are seeded before
 * the window starts; the save folder is set afterwards, on the open project. The create command
 * blocks while a modal window is open, so a timer answers such windows from inside their own event
 * loop. Message box texts go to a recorder that keeps them for the length of a test, which is why
 * later checks count from an earlier size or look at the last entry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "dataset/vdb_table.h"
#include "platform/message_box.h"
#include "ui/dialogs/options/link_pages_options_form.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/seeded_partners_fixture.h"

namespace tuvaro::ui {
namespace {

// One partner row in the order the braces fill it: address, category, sub category, link title.
// Included defaults to true, so only a row that must stay out of the pages gives a fifth value.
struct LinkPagesTestPartner {
  std::string URL;
  std::string Category;
  std::string SubCategory;
  std::string Title;
  bool Included = true;
};

class MainFormLinkPagesTest : public SeededPartnersTest {
 protected:
  // Translates the short rows into the fixture's form, where category, sub category and link title
  // are texts stored under their field names. The whole list goes to SeedSite in one call, so a
  // test passes all its partners together and does so before the window starts.
  void SeedLinkPartners(const std::vector<LinkPagesTestPartner>& partners) {
    std::vector<SeededPartner> seeded;
    for (const LinkPagesTestPartner& partner : partners) {
      seeded.push_back({.URL = partner.URL,
                        .Texts = {{"LinksPageCategory", partner.Category},
                                  {"LinksPageSubCategory", partner.SubCategory},
                                  {"LinksPageLinkText", partner.Title}},
                        .Included = partner.Included});
    }
    SeedSite(seeded);
  }

  std::string TemplateFolder() const { return DataFile("Link Directory Templates"); }

  // Making the folder is harmless when it is already there, so a test can call this several times,
  // and also while the window is open to act as a user who drops a file into the folder.
  void SeedTemplate(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(TemplateFolder());
    WriteMainFormTestFile(TemplateFolder() + "/" + name, text);
  }

  // Starts the window on the seeded data with its link pages saved to `out/deep` (not there yet).
  void StartWithSaveFolder() {
    // ASSERT_TRUE can only be used in a function that returns void, so this helper has to stay
    // one.
    ASSERT_TRUE(Start());
    // The folder belongs to the open project, so it can be set only once Start has succeeded.
    form_->CurrentProject()->LDSaveDirectory = SaveFolder();
    form_->LinkPages().MFillTemplateListView();
  }

  std::string SaveFolder() const { return DataFile("out/deep"); }
  std::string Saved(const std::string& name) const {
    return ReadMainFormTestFile(SaveFolder() + "/" + name);
  }

  // Runs `inspect` on each modal window as it opens and then closes it; the names of the windows.
  std::vector<std::string> RunAnsweringModals(const std::function<void()>& command,
                                              const std::function<void(QWidget*)>& inspect = {}) {
    // Both lists and the timer live on this stack frame and the timer's handler holds references
    // to them. That works because command returns only after its modal loops have ended, and the
    // timer is destroyed with the frame.
    std::vector<std::string> shown;
    std::vector<QWidget*> closed;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      // A closed window stays the active modal one until its loop has ended.
      if (QWidget* modal = QApplication::activeModalWidget();
          modal != nullptr && modal->objectName() != "MyProgressForm" &&
          std::find(closed.begin(), closed.end(), modal) == closed.end()) {
        // The window is noted before inspect runs: should inspect run events of its own, the next
        // tick finds the window in the list and does not handle it twice. MyProgressForm is passed
        // over above, because closing it would interfere with the run it reports on.
        closed.push_back(modal);
        shown.push_back(modal->objectName().toStdString());
        // The inspection comes before the close, while the window's labels and its focus are still
        // as the user would find them.
        if (inspect) inspect(modal);
        modal->close();
      }
    });
    // The timer has to be running before the command, which may not return until the timer has
    // closed a window.
    timer.start();
    command();
    return shown;
  }

  void ClickCreate() { Find<QPushButton>("CreateLinkPagesBitBtn")->click(); }
};

// The part between Category-Save and Category-Save-End becomes a page of its own for each
// category; what is left around it forms the index. With one partner "A" in Arts and Paint,
// Arts.htm reads "<p>Paint:A;</p>", and the index holds one link to Arts.htm followed by the total
// 1. The description at the start appears in neither.
constexpr const char* kLinkPagesTestTemplate =
    "[T-Description-Begin]A test template[T-Description-End]<html>[T-Category-Repeat]"
    "[T-Category-Save]<p>[T-Sub-Category-Repeat][T-Sub-Category-Name]:[T-Link-Repeat]"
    "[T-Link-Title];[T-Link-Repeat-End][T-Sub-Category-Repeat-End]</p>[T-Category-Save-End]"
    "<a href=\"[T-Category-Filename]\">[T-Category-Name]</a>[T-Category-Repeat-End]"
    "[T-Total-Number-Of-Links]</html>";

// Four partners give two pages. "Arts & Crafts" and "arts & crafts" count as one category, shown
// in the first spelling, so Alpha and Beta share Arts-Crafts.htm. Hidden is not included, which
// makes the total 3 and leaves Books with Gamma alone. In the index the blanks of a category name
// are written as &#32;.
TEST_F(MainFormLinkPagesTest, CreatesIndexAndPagesAndShowsTheReadyWindow) {
  SeedLinkPartners({{"http://www.a.test/", "Arts & Crafts", "Paint", "Alpha"},
                    {"http://www.b.test/", "arts & crafts", "Paint", "Beta"},
                    {"http://www.c.test/", "Books", "Novels", "Gamma"},
                    {"http://www.d.test/", "Books", "Novels", "Hidden", false}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  std::string location;
  const auto shown = RunAnsweringModals(
      [this] { ClickCreate(); },
      [&](QWidget* modal) {
        location = modal->findChild<QLabel*>("LocalDirectoryLocationLabel")->text().toStdString();
      });
  // Comparing the whole list also proves that no second window, such as the options, came up along
  // the way.
  EXPECT_EQ(shown, std::vector<std::string>{"LinkDirectoryReadyForm"});
  EXPECT_EQ(location, "\"" + SaveFolder() + "/links.htm\"");
  EXPECT_EQ(Saved("links.htm"),
            "<html><a href=\"Arts-Crafts.htm\">Arts&#32;&&#32;Crafts</a><a href=\"Books.htm\">"
            "Books</a>3</html>");
  EXPECT_EQ(Saved("Arts-Crafts.htm"), "<p>Paint:Alpha;Beta;</p>");
  EXPECT_EQ(Saved("Books.htm"), "<p>Novels:Gamma;</p>");
  EXPECT_TRUE(MessageTexts().empty());
  // The partner table must be open after the run, since the list in the window goes on using it.
  // The refused and the cancelled runs are held to the same rule.
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(form_->CurrentProject()->LDTemplateName, "Simple.htm");
}

// A partner that stops the run and the full text of the one message the user must get for it.
struct LinkPagesRefusalCase {
  LinkPagesTestPartner Partner;
  const char* Message;
};

// Adds the parameter to the same fixture, so the refusal cases use the same seeding and modal
// helpers as the plain tests.
class MainFormLinkPagesRefusalTest : public MainFormLinkPagesTest,
                                     public ::testing::WithParamInterface<LinkPagesRefusalCase> {};

TEST_P(MainFormLinkPagesRefusalTest, PartnersThatCannotBeListedAreNamedAndNothingIsWritten) {
  SeedLinkPartners({GetParam().Partner});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  // An empty list means that neither the ready window nor the options window opened: these faults
  // lie in the partner data, which the options could not mend.
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{GetParam().Message});
  EXPECT_FALSE(std::filesystem::exists(SaveFolder() + "/links.htm"));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

// Every case has a single partner with a single thing wrong, so the message can have only one
// cause: not included, no category, or no sub category.
INSTANTIATE_TEST_SUITE_P(
    Partners, MainFormLinkPagesRefusalTest,
    ::testing::Values(
        LinkPagesRefusalCase{
            {"http://www.a.test/", "Arts", "Paint", "A", false},
            "You haven't selected any web site for inclusion in your link pages.\r\n\r\n"
            "Select \"Include In Link Pages\" for at least one web site in the list."},
        LinkPagesRefusalCase{{"http://www.a.test/", "", "Paint", "A"},
                             "You must assign a category to the web site \"http://www.a.test/\"."},
        LinkPagesRefusalCase{
            {"http://www.a.test/", "Arts", "", "A"},
            "You must assign a sub category to the web site \"http://www.a.test/\"."}));

// The affiliate link is checked before the save folder, and each refusal shows one message and
// then opens the options with the focus on the field to correct.
TEST_F(MainFormLinkPagesTest, ChecksBeforeBuildingOpenTheOptionsOnTheSettingConcerned) {
  struct Case {
    const char* Affiliate;
    const char* SaveFolder;
    const char* Message;
    const char* Focused;
  };
  // The first two cases carry a usable folder, so only the affiliate link is at fault. The third
  // link has its host in capitals and still passes, which shows in the complaint being about the
  // folder. The fourth shows that an empty link is accepted, and that an empty folder counts the
  // same as the "<no save directory specified>" text.
  const Case cases[] = {
      {"not a link", "/tmp", "The affiliate link is not a valid URL.", "AffiliateLinkEdit"},
      {"http://www.other.test/?aff=1", "/tmp",
       "The affiliate link must contain a link to the Welmond affiliate program (or leave it "
       "empty).",
       "AffiliateLinkEdit"},
      {"http://WWW.TUVARO.EXAMPLE/?aff=1", "<no save directory specified>",
       "You must specify a directory where the link directory should be saved.", "SaveToEdit"},
      {"", "", "You must specify a directory where the link directory should be saved.",
       "SaveToEdit"},
  };
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  ASSERT_TRUE(Start());
  for (const Case& test : cases) {
    form_->CurrentProject()->LDAffiliateURL = test.Affiliate;
    form_->CurrentProject()->LDSaveDirectory = test.SaveFolder;
    // The recorder keeps the boxes of the earlier cases, so each case counts from where the last
    // one ended.
    const std::size_t before = boxes_.Boxes().size();
    std::string focused;
    const auto shown = RunAnsweringModals(
        [this] { ClickCreate(); },
        [&](QWidget* modal) {
          // Asks the window for its own focus widget, which does not depend on the window being
          // the active one on the desktop. With no focus at all the name stays empty and the
          // comparison below fails instead of crashing.
          focused = modal->focusWidget() ? modal->focusWidget()->objectName().toStdString() : "";
        });
    EXPECT_EQ(shown, std::vector<std::string>{"LinkPagesOptionsForm"}) << test.Message;
    EXPECT_EQ(focused, test.Focused) << test.Message;
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, test.Message);
  }
}

// A folder stored in another home, or below something that is not a folder, cannot be made: the
// user reads which folder, why, and where to choose another, and the options open on it.
TEST_F(MainFormLinkPagesTest, AFolderThatCannotBeMadeIsNamedWithTheReasonAndTheOptionsOpen) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  ASSERT_TRUE(Start());
  // A regular file stands where a parent folder would have to be, so creating "links" below it
  // fails whatever rights the test runs with.
  const std::string blocker = DataFile("not a folder");
  // The unnamed stream is closed at the end of this statement, so the file is on disk before the
  // command runs.
  std::ofstream(blocker) << "x";
  const std::string folder = blocker + "/links";
  form_->CurrentProject()->LDSaveDirectory = folder;
  std::string focused;
  const auto shown = RunAnsweringModals(
      [this] { ClickCreate(); },
      [&](QWidget* modal) {
        focused = modal->focusWidget() ? modal->focusWidget()->objectName().toStdString() : "";
      });
  EXPECT_EQ(shown, std::vector<std::string>{"LinkPagesOptionsForm"});
  EXPECT_EQ(focused, "SaveToEdit");
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_EQ(boxes_.Boxes().back().text,
            "The folder \"" + folder +
                "\" for the link pages could not be created: Not a directory.\r\n\r\n"
                "Please choose another folder in the Link Pages Options window.");
  // Closing the options without confirming leaves the stored folder as it was; the failure itself
  // must not clear the setting.
  EXPECT_EQ(form_->CurrentProject()->LDSaveDirectory, folder);
}

// Confirmed link-page settings are in the project file at once: a killed program keeps them.
TEST_F(MainFormLinkPagesTest, ConfirmedOptionsAreSavedAtOnce) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  ASSERT_TRUE(Start());
  const std::string folder = DataFile("published links");
  RunAnsweringModals(
      [this] { form_->LinkPages().MShowLinkPagesOptions(""); },
      [&](QWidget* modal) {
        // The cast checks that the window really is the options form before its OK handler is
        // called directly. The helper's close then comes after the values have been taken over.
        auto* dialog = qobject_cast<TLinkPagesOptionsForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("SaveToEdit")->setText(QString::fromStdString(folder));
        dialog->OKBitBtnClick();
      });
  EXPECT_EQ(form_->CurrentProject()->LDSaveDirectory, folder);
  // The file is read while the window is still open, so saving only on exit would not pass.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find(folder), std::string::npos);
}

TEST_F(MainFormLinkPagesTest, TemplateListFollowsTheFolderAndTheProject) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  // Three files go in and two rows come out: old.ZIP is in the folder but is not offered as a
  // template.
  for (const char* name : {"b.htm", "A.htm", "old.ZIP"}) SeedTemplate(name, "x");
  ASSERT_TRUE(Start());
  auto* list = Find<QTreeWidget>("TemplateListView");
  // Reads the rows afresh at each call, because refilling the list may replace its items.
  const auto rows = [list] {
    std::vector<std::string> captions;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      captions.push_back(list->topLevelItem(row)->text(0).toStdString());
    return captions;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"A.htm", "b.htm"}));
  // Nothing stored: the first row, which the project then remembers.
  EXPECT_EQ(form_->CurrentProject()->LDTemplateName, "A.htm");

  form_->CurrentProject()->LDTemplateName = "b.htm";
  form_->LinkPages().MFillTemplateListView();
  EXPECT_EQ(list->selectedItems().front()->text(0), "b.htm");

  // A stored name that is no longer in the folder falls back to the first row, and the project
  // takes that name over, so the row shown and the stored name agree.
  form_->CurrentProject()->LDTemplateName = "gone.htm";
  form_->LinkPages().MFillTemplateListView();
  EXPECT_EQ(list->selectedItems().front()->text(0), "A.htm");
  EXPECT_EQ(form_->CurrentProject()->LDTemplateName, "A.htm");

  // A template added to the folder shows up by itself.
  SeedTemplate("New.htm", "x");
  // The test itself does not refill the list here, so it must let events run until the third row
  // appears beside A.htm and b.htm.
  EXPECT_TRUE(WaitForMainForm([list] { return list->topLevelItemCount() == 3; }));
}

TEST_F(MainFormLinkPagesTest, EmptyOrMissingTemplateIsTold) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  SeedTemplate("Empty.htm", "");
  StartWithSaveFolder();
  // The empty file is listed and selected like any other template; it is refused only when the run
  // tries to use it.
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"The template file \"Empty.htm\" could not be read."});

  // With the file gone the list is refilled by hand rather than waited for. No row is left to
  // select, so the run stops at an earlier check with a different message.
  std::filesystem::remove(TemplateFolder() + "/Empty.htm");
  form_->LinkPages().MFillTemplateListView();
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  EXPECT_EQ(MessageTexts().back(), "You must select a template file to create the link directory.");
}

TEST_F(MainFormLinkPagesTest, CancelInTheProgressWindowEndsTheRunWithoutAWord) {
  std::vector<LinkPagesTestPartner> partners;
  // All forty partners share one category, so there are many links to work through but only one
  // page to build.
  for (int i = 0; i < 40; ++i)
    partners.push_back({"http://www.p" + std::to_string(i) + ".test/", "Arts", "Paint", "P"});
  SeedLinkPartners(partners);
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  QTimer canceler;
  // With an interval of zero the timer fires as soon as the event loop has nothing else to do, so
  // the button is pressed at the first chance the progress window gives.
  canceler.setInterval(0);
  bool pressed = false;
  QObject::connect(&canceler, &QTimer::timeout, [&] {
    // Looks through all top level windows, since the progress window need not be the active modal
    // one. The flag keeps the button from being pressed again on later ticks.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == "MyProgressForm" && window->isVisible() && !pressed) {
        window->findChild<QPushButton*>("CancelButton")->click();
        pressed = true;
      }
    }
  });
  canceler.start();
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  // Proves that the progress window did appear and was cancelled; without this a run that stopped
  // for another reason could pass.
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_FALSE(std::filesystem::exists(SaveFolder() + "/links.htm"));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

TEST_F(MainFormLinkPagesTest, IndexPageThatCannotBeWrittenIsToldInsteadOfTheReadyWindow) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  // A folder with the index page's name makes that one file impossible to write, while the save
  // folder around it stays usable.
  std::filesystem::create_directories(SaveFolder() + "/links.htm");
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  // The folder is not the program's: the user is asked first (the recorder answers Yes).
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_NE(MessageTexts()[0].find("links.htm\r\n"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this checks how the
  // message begins without fixing the reason that follows.
  EXPECT_EQ(MessageTexts()[1].rfind("The link pages could not all be saved:", 0), 0u);
  // The category page is written although the index fails; one bad file does not keep back the
  // others.
  EXPECT_EQ(Saved("Arts.htm"), "<p>Paint:A;</p>");
}

// Users point the folder at their site's local copy: a category named "index" must not replace
// the site's own home page unless the user says so; pages an earlier run wrote are replaced
// without a question.
TEST_F(MainFormLinkPagesTest, AFileTheProgramDidNotWriteIsReplacedOnlyWithTheUsersYes) {
  // Category "index" gives the page index.htm, the very name of the file placed in the folder
  // below.
  SeedLinkPartners({{"http://www.a.test/", "index", "Paint", "A"}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  std::filesystem::create_directories(SaveFolder());
  { std::ofstream(SaveFolder() + "/index.htm") << "the user's home page"; }

  boxes_.SetAnswer(platform::kButtonNo);
  EXPECT_TRUE(RunAnsweringModals([this] { ClickCreate(); }).empty());
  ASSERT_EQ(MessageTexts().size(), 1u);
  // The line breaks on both sides make sure that the file stands on a line of its own and is not
  // just part of a longer name.
  EXPECT_NE(MessageTexts()[0].find("\r\nindex.htm\r\n"), std::string::npos) << MessageTexts()[0];
  EXPECT_EQ(MessageTexts()[0].find("links.htm"), std::string::npos) << "not there yet";
  EXPECT_EQ(Saved("index.htm"), "the user's home page");
  // The user's No ends the whole run, not just the one page: the index, which would have replaced
  // nothing, is not written either.
  EXPECT_FALSE(std::filesystem::exists(SaveFolder() + "/links.htm"));

  boxes_.SetAnswer(platform::kButtonYes);
  EXPECT_EQ(RunAnsweringModals([this] { ClickCreate(); }),
            std::vector<std::string>{"LinkDirectoryReadyForm"});
  // The count covers the test so far: one question from the refused run and one from the accepted
  // run.
  EXPECT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(Saved("index.htm"), "<p>Paint:A;</p>");

  // The pages are the program's own now.
  EXPECT_EQ(RunAnsweringModals([this] { ClickCreate(); }),
            std::vector<std::string>{"LinkDirectoryReadyForm"});
  // Still two after the third run, so neither index.htm nor links.htm was asked about again.
  EXPECT_EQ(MessageTexts().size(), 2u);
}

// Categories whose plain page names collide with each other or with the index page: a mail to a
// partner names its pages by the names the run gave them, found whatever the case the partner's
// category is written in; before any run, as a run of that category alone would name them.
TEST_F(MainFormLinkPagesTest, AMailNamesEachPageByTheNameTheRunGaveIt) {
  struct Case {
    LinkPagesTestPartner Partner;
    const char* CategoryPage;
    const char* SubCategoryPage;
  };
  // "A B" and "A-B" both give A-B.htm, so the second gets -2, while "a b" is the first category in
  // another case and shares its pages. Category "links" meets the index page and becomes
  // links-2.htm, but links-x.htm is free. The Cyrillic name is written in Latin letters as
  // Fotografiya; it takes -2 although its partner is seeded before the Latin one, so seeding order
  // does not decide.
  const Case cases[] = {
      {{"http://www.a.test/", "A B", "C", "Alpha"}, "A-B.htm", "A-B-C.htm"},
      {{"http://www.b.test/", "A-B", "C", "Beta"}, "A-B-2.htm", "A-B-C-2.htm"},
      {{"http://www.c.test/", "a b", "c", "Gamma"}, "A-B.htm", "A-B-C.htm"},
      {{"http://www.d.test/", "links", "x", "Delta"}, "links-2.htm", "links-x.htm"},
      {{"http://www.e.test/", "Фотография", "a", "Epsilon"},
       "Fotografiya-2.htm",
       "Fotografiya-a-2.htm"},
      {{"http://www.f.test/", "Fotografiya", "a", "Zeta"}, "Fotografiya.htm", "Fotografiya-a.htm"},
  };
  std::vector<LinkPagesTestPartner> partners;
  for (const Case& c : cases) partners.push_back(c.Partner);
  SeedLinkPartners(partners);
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  StartWithSaveFolder();
  auto* mail = form_->findChild<TMailPage*>();
  // Moves the focus to the partner, puts both variables into the subject and has the mail page
  // replace them. The subject is set anew each time, since the previous call left plain names in
  // it.
  const auto pageNamesInAMailTo = [&](const std::string& url) {
    form_->Partners().LocatePartner(url);
    Find<QLineEdit>("SubjectEdit")
        ->setText("<<recipient-category-file-name>> <<recipient-sub-category-file-name>>");
    mail->MReplaceEmailVariables();
    return Find<QLineEdit>("SubjectEdit")->text().toStdString();
  };
  EXPECT_EQ(pageNamesInAMailTo("http://www.d.test/"), "links-2.htm links-x.htm")
      << "never the index page's name";

  EXPECT_EQ(RunAnsweringModals([this] { ClickCreate(); }),
            std::vector<std::string>{"LinkDirectoryReadyForm"});
  // Each name is checked twice: the mail must give it, and the category page saved under it must
  // list the partner. Two pages swapped by mistake would pass the first check but not the second.
  for (const Case& c : cases) {
    EXPECT_EQ(pageNamesInAMailTo(c.Partner.URL),
              std::string(c.CategoryPage) + " " + c.SubCategoryPage)
        << c.Partner.Category;
    EXPECT_NE(Saved(c.CategoryPage).find(c.Partner.Title), std::string::npos)
        << c.CategoryPage << " lists " << c.Partner.Title;
  }
}

TEST_F(MainFormLinkPagesTest, DamagedPartnerTableIsToldAndNothingIsWritten) {
  SeedLinkPartners({{"http://www.a.test/", "Arts", "Paint", "A"}});
  SeedTemplate("Simple.htm", kLinkPagesTestTemplate);
  // The table is damaged after seeding and before the window starts, so the program meets the bad
  // file when it first opens it.
  const std::string table = DataFile(core::DatabaseFileNameFor("My Site"));
  std::string bytes = ReadMainFormTestFile(table);
  // Overwrites every seventh byte from the very first on, so the damage runs through the start of
  // the file as well as the records.
  for (std::size_t at = 0; at < bytes.size(); at += 7) bytes[at] = '\xFF';
  WriteMainFormTestFile(table, bytes);
  StartWithSaveFolder();
  // Starting on a damaged table may already have shown messages, so the command's own message is
  // counted from here.
  const std::size_t before = MessageTexts().size();
  // The button is disabled with no partner listed; the command itself must still hold.
  EXPECT_FALSE(Find<QPushButton>("CreateLinkPagesBitBtn")->isEnabled());
  EXPECT_TRUE(RunAnsweringModals([this] { form_->LinkPages().MCreateLinkPages(); }).empty());
  ASSERT_EQ(MessageTexts().size(), before + 1);
  EXPECT_NE(MessageTexts().back().find("8961"), std::string::npos) << MessageTexts().back();
  EXPECT_FALSE(std::filesystem::exists(SaveFolder() + "/links.htm"));
}

}  // namespace
}  // namespace tuvaro::ui
