/*
 * Drives the dialog that creates or edits a project and checks what it refuses, how it lists
 * keywords and addresses, and what project it hands back. The fixture fills the global project
 * list with two projects over a temporary data folder; a test then opens the form, sets its
 * widgets, clicks its buttons and reads the lists or GetProject. Clicks that open a nested modal
 * box block until it is answered, so the answers are queued before the click. Messages are read
 * from a recorder that keeps them for the whole test.
 */
#include "ui/dialogs/projects/edit_project_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/dialogs/search/add_keyword_form.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

// Used as a base class of the fixture because bases are constructed before members: the Qt
// application then exists before the message recorder and the form.
struct EditProjectFormTestApplication {
  EditProjectFormTestApplication() { test_support::TestApplication(); }
};

// Rows come back from top to bottom as displayed, so comparing the result also checks the sort
// order of the list.
std::vector<std::string> EditProjectCaptions(const QTreeWidget* list, int column = 0) {
  std::vector<std::string> captions;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    captions.push_back(list->topLevelItem(i)->text(column).toStdString());
  }
  return captions;
}

using EditProjectInputAnswer = std::function<void(QInputDialog*)>;
using EditProjectKeywordAnswer = std::function<void(TAddKeywordForm*)>;

// Answers an input box with `text` (Cancel when null).
EditProjectInputAnswer InputBoxAnswer(const char* text) {
  // The lambda keeps the pointer and not the text, so the string must live until the box is
  // answered. The string literals passed by the tests do.
  return [text](QInputDialog* box) {
    if (text == nullptr) {
      box->reject();
      return;
    }
    box->setTextValue(text);
    box->accept();
  };
}

// Answers the keyword dialog with `keyword` and frequency entry `frequency` (Cancel when
// `keyword` is null).
EditProjectKeywordAnswer KeywordAnswer(const char* keyword, int frequency = 0) {
  // As with the input box, only the keyword's pointer is kept until the dialog shows.
  return [keyword, frequency](TAddKeywordForm* dialog) {
    if (keyword == nullptr) {
      dialog->CancelButton->click();
      return;
    }
    dialog->KeywordEdit->setText(keyword);
    dialog->FrequencyComboBox->setCurrentIndex(frequency);
    dialog->OKButton->click();
  };
}

void AnswerInputBox(const char* text) { AnswerModal<QInputDialog>(InputBoxAnswer(text)); }
void AnswerKeywordDialog(const char* keyword) {
  AnswerModal<TAddKeywordForm>(KeywordAnswer(keyword));
}

// Projects "Alpha" and "My Site" in a data folder of their own; the dialog set up and shown
// (modeless, so the test can drive it) on a copy of "Alpha" or on a new project.
class EditProjectFormTest : public ::testing::Test, private EditProjectFormTestApplication {
 protected:
  // The folder override comes first, so that data paths worked out afterwards fall inside the
  // temporary folder.
  EditProjectFormTest() {
    platform::SetUserDataFolderOverride(folder_.Path());
    core::Projects().clear();
    for (const char* name : {"Alpha", "My Site"}) {
      core::Projects().push_back(std::make_unique<core::TProject>(name));
    }
    Alpha().URL = "http://www.alpha.test/";
    // A stored keyword carries its frequency after a tilde. This one is listed as "blue shoes"
    // with KeywordFrequencyTexts[1] in the second column.
    Alpha().K.Add("blue shoes~1");
    Alpha().C.Add("http://www.rival.test/");
  }
  // Pending answers are dropped first so that none fires in a later test. The form goes before the
  // projects it was set up from, and the folder override is lifted last.
  ~EditProjectFormTest() override {
    CancelPendingModalAnswers();
    form_.reset();
    core::Projects().clear();
    platform::SetUserDataFolderOverride("");
  }

  static core::TProject& Alpha() { return *core::Projects().front(); }

  // A null project opens the dialog for a new one. A second call replaces the form of the first,
  // which the tests that loop over cases use to start each case afresh. The assertion inside ends
  // only this function and not the calling test.
  void Open(const core::TProject* project) {
    form_ = std::make_unique<TEditProjectForm>(nullptr);
    ASSERT_TRUE(form_->Setup(project != nullptr ? "Edit Project" : "Create New Project", project));
    form_->show();
  }

  // Gives the newest text, or an empty string when no box has appeared, so a comparison fails
  // instead of reading the end of an empty list. Older messages are not cleared, so a text left by
  // an earlier step still counts as the last one.
  std::string LastMessage() const {
    return boxes_.Boxes().empty() ? std::string() : boxes_.Boxes().back().text;
  }

  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  std::unique_ptr<TEditProjectForm> form_;
};

TEST_F(EditProjectFormTest, ShowsTheCopyAndCancelDropsIt) {
  // Added out of alphabetical order on purpose, so that the sorted captions below cannot come from
  // the order of insertion.
  Alpha().K.Add("red shoes~3");
  Alpha().K.Add("green shoes~9");
  Alpha().K.Add("socks");
  Open(&Alpha());
  EXPECT_EQ(form_->windowTitle(), "Edit Project");
  EXPECT_EQ(form_->PageControl1->currentIndex(), 0);
  EXPECT_EQ(form_->NameEdit->text(), "Alpha");
  EXPECT_EQ(form_->URLEdit->text(), "http://www.alpha.test/");
  EXPECT_EQ(EditProjectCaptions(form_->KeywordListView),
            (std::vector<std::string>{"blue shoes", "green shoes", "red shoes", "socks"}));
  // The rows are blue, green, red and socks. The 9 of "green shoes" has no text and "socks" has no
  // frequency at all, so both leave the column empty, while 1 and 3 show their texts.
  EXPECT_EQ(EditProjectCaptions(form_->KeywordListView, 1),
            (std::vector<std::string>{std::string(core::KeywordFrequencyTexts[1]), "",
                                      std::string(core::KeywordFrequencyTexts[3]), ""}));
  EXPECT_EQ(EditProjectCaptions(form_->CompetitorListView),
            std::vector<std::string>{"http://www.rival.test/"});
  // Nothing has been picked in the lists since the dialog opened, so the buttons that act on an
  // item are off.
  EXPECT_FALSE(form_->EditKeywordButton->isEnabled());
  EXPECT_FALSE(form_->RemoveCompetitorURLButton->isEnabled());
  EXPECT_TRUE(form_->TestURLBitBtn->isEnabled());

  form_->NameEdit->setText("Changed");
  // Cancel makes GetProject return null, which is how a caller tells it from OK.
  form_->CancelButton->click();
  EXPECT_EQ(form_->GetProject(), nullptr);
  EXPECT_EQ(Alpha().Name, "Alpha") << "the dialog works on a copy";
}

TEST_F(EditProjectFormTest, OKStoresTheListsInTheirShownOrderAndCodesTheFrequencies) {
  Alpha().K.Add("green shoes~9");
  Open(&Alpha());
  form_->CompanyEdit->clear();
  form_->OKButton->click();
  core::TProject* project = form_->GetProject();
  ASSERT_NE(project, nullptr);
  // The 9 that had no text to show is lost on the way back, so "green shoes~9" is stored plain,
  // while "blue shoes~1" survives the round trip.
  EXPECT_EQ(project->K.Items(), (std::vector<std::string>{"blue shoes~1", "green shoes"}));
  EXPECT_EQ(project->CompanyOrganizationName, "Alpha") << "a blank company takes the name";
  // The name was not changed, so the project stays with its table file.
  EXPECT_EQ(project->DatabasePath, Alpha().DatabasePath);
}

TEST_F(EditProjectFormTest, InputCheckRefusesWhatCannotNameOrFindTheProject) {
  struct Case {
    const char* what;
    bool newProject;
    const char* name;
    const char* url;
    bool keyword;
    const char* message;  // null: accepted
    int page;
  };
  // Names clash by table file and not only by text. A space becomes a hyphen in the file name, so
  // "My Site" and "My-Site" share one file, and case is ignored, while "My_Site" is accepted as
  // different. A project under edit is not compared with itself, so "ALPHA" passes for Alpha. The
  // placeholder text is refused only for a new project.
  const Case cases[] = {
      {"empty name", false, "  ", "www.a.test", true, "You must enter a project name.", 0},
      {"placeholder for a new project", true, "enter any name you like", "www.a.test", true,
       "You must enter a project name.", 0},
      {"placeholder kept by an edit", false, "enter any name you like", "www.a.test", true, nullptr,
       0},
      {"another project's name in other case", true, "my site", "www.a.test", true,
       "The project name already exists. Please choose another name.", 0},
      {"another name of the same table file", true, "My-Site", "www.a.test", true,
       "The project name already exists. Please choose another name.", 0},
      {"another name of the table file in other case", true, "my-site", "www.a.test", true,
       "The project name already exists. Please choose another name.", 0},
      {"an edit to another project's table file in other case", false, "MY-SITE", "www.a.test",
       true, "The project name already exists. Please choose another name.", 0},
      {"a name differing in punctuation", true, "My_Site", "www.a.test", true, nullptr, 0},
      {"its own name in other case", false, "ALPHA", "www.a.test", true, nullptr, 0},
      {"another project's name for an edit", false, "MY SITE", "www.a.test", true,
       "The project name already exists. Please choose another name.", 0},
      {"invalid URL", true, "Shop", "nohost", true, "You must enter a valid URL.", 0},
      {"no keyword", true, "Shop", "www.a.test", false,
       "It is recommended to enter 2-3 keywords but you must enter at least one keyword.", 1},
  };
  for (const Case& c : cases) {
    Open(c.newProject ? nullptr : &Alpha());
    form_->NameEdit->setText(c.name);
    form_->URLEdit->setText(c.url);
    if (!c.keyword) form_->KeywordListView->clear();
    // Alpha brings a keyword of its own. For a new project a row is put straight into the tree,
    // without going through the keyword dialog, so that the missing keyword does not hide the
    // check being tested.
    if (c.keyword && c.newProject)
      new QTreeWidgetItem(form_->KeywordListView, QStringList{"shoes", ""});
    // The recorder keeps the boxes of earlier cases, and several cases expect the same text.
    // Comparing the count proves that this case raised a box of its own, and exactly one.
    const size_t before = boxes_.Boxes().size();
    // CheckInput is called directly instead of clicking OK, so an accepted case is judged without
    // storing a project.
    EXPECT_EQ(form_->CheckInput(), c.message == nullptr) << c.what;
    if (c.message != nullptr) {
      ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.what;
      EXPECT_EQ(LastMessage(), c.message) << c.what;
      EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Information) << c.what;
      // A refusal also turns to the page with the field at fault: 0 for the name and the URL, 1
      // for the keywords.
      EXPECT_EQ(form_->PageControl1->currentIndex(), c.page) << c.what;
    }
  }
}

TEST_F(EditProjectFormTest, OKCleansTheNameAndPutsTheSchemeBeforeTheURL) {
  Open(nullptr);
  // Outer blanks, quotes, the colon and the slash are dropped, which leaves "Shoe Shop 12". For
  // the file name the remaining spaces become hyphens, giving DB-Shoe-Shop-12.DAT.
  form_->NameEdit->setText("  Shoe \"Shop\": 1/2 ");
  form_->URLEdit->setText("  www.shop.test ");
  new QTreeWidgetItem(form_->KeywordListView, QStringList{"shoes", ""});
  form_->OKButton->click();
  core::TProject* project = form_->GetProject();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Name, "Shoe Shop 12");
  // Only blanks are cut and the scheme is added. Unlike the addresses in the competitor and
  // exclusion lists, the project's URL gets no closing slash.
  EXPECT_EQ(project->URL, "http://www.shop.test");
  EXPECT_EQ(project->DatabaseFileName, "DB-Shoe-Shop-12.DAT");
  EXPECT_EQ(project->DatabasePath, folder_.File("DB-Shoe-Shop-12.DAT"));

  // A secure address keeps its scheme.
  Open(nullptr);
  form_->NameEdit->setText("Secure");
  form_->URLEdit->setText("https://www.secure.test/");
  new QTreeWidgetItem(form_->KeywordListView, QStringList{"shoes", ""});
  form_->OKButton->click();
  ASSERT_NE(form_->GetProject(), nullptr);
  EXPECT_EQ(form_->GetProject()->URL, "https://www.secure.test/");
}

TEST_F(EditProjectFormTest, RenamingMovesTheTableFilesOfTheProject) {
  // Known bytes are written to each table file beforehand, so that the check after the rename can
  // tell moved files from newly created ones.
  for (const std::string& file : core::TableFilePaths(Alpha().DatabasePath)) {
    WriteMainFormTestFile(file, "table bytes");
  }
  Open(&Alpha());
  form_->NameEdit->setText("Beta");
  form_->OKButton->click();
  ASSERT_NE(form_->GetProject(), nullptr);
  EXPECT_EQ(form_->GetProject()->DatabasePath, folder_.File("DB-Beta.DAT"));
  for (const char* file : {"DB-Beta.DAT", "DB-Beta.IDX", "DB-Beta.BLB"}) {
    EXPECT_EQ(ReadMainFormTestFile(folder_.File(file)), "table bytes") << file;
  }
  // The old file must be gone, since a copy would satisfy the content checks above as well.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("DB-Alpha.DAT")));
}

TEST_F(EditProjectFormTest, KeywordsAreAddedAndEditedWithoutDuplicates) {
  Open(&Alpha());
  // A keyword the list holds is refused and the dialog comes back with the values entered.
  AnswerModalsInTurn<TAddKeywordForm>({KeywordAnswer("blue shoes", 1), [](TAddKeywordForm* dialog) {
                                         EXPECT_EQ(dialog->windowTitle(), "Add Keyword");
                                         EXPECT_EQ(dialog->KeywordEdit->text(), "blue shoes");
                                         EXPECT_EQ(dialog->FrequencyComboBox->currentIndex(), 1);
                                         // Blanks around the keyword are cut, and a difference in
                                         // case alone is enough to make it a new one, so this
                                         // second try is accepted.
                                         dialog->KeywordEdit->setText("  Blue Shoes ");
                                         dialog->OKButton->click();
                                       }});
  form_->AddKeywordButton->click();
  EXPECT_EQ(LastMessage(),
            "The keyword \"blue shoes\" already exists. Please enter another keyword.");
  EXPECT_EQ(EditProjectCaptions(form_->KeywordListView),
            (std::vector<std::string>{"Blue Shoes", "blue shoes"}))
      << "keywords differ by case";
  // The keyword just added becomes the current item, which the edit and remove steps below depend
  // on.
  EXPECT_EQ(form_->KeywordListView->currentItem()->text(0), "Blue Shoes");
  // The second answer left the frequency alone, so entry 1 from the refused try was still set.
  // Combo box entries count one lower than the texts, hence entry 1 is listed as text 2.
  EXPECT_EQ(form_->KeywordListView->currentItem()->text(1).toStdString(),
            core::KeywordFrequencyTexts[2]);
  EXPECT_TRUE(form_->EditKeywordButton->isEnabled());

  // Cancel during Add adds nothing; during Edit it keeps the old keyword.
  AnswerKeywordDialog(nullptr);
  form_->AddKeywordButton->click();
  AnswerKeywordDialog(nullptr);
  form_->EditKeywordButton->click();
  EXPECT_EQ(form_->KeywordListView->topLevelItemCount(), 2);
  EXPECT_EQ(form_->KeywordListView->currentItem()->text(0), "Blue Shoes");

  // Edit accepts the item's own keyword and refuses another item's.
  AnswerModalsInTurn<TAddKeywordForm>({KeywordAnswer("blue shoes"), [](TAddKeywordForm* dialog) {
                                         EXPECT_EQ(dialog->windowTitle(), "Edit Keyword");
                                         EXPECT_EQ(dialog->KeywordEdit->text(), "blue shoes")
                                             << "shown again after the refusal";
                                         dialog->KeywordEdit->setText("Blue Shoes");
                                         dialog->FrequencyComboBox->setCurrentIndex(2);
                                         dialog->OKButton->click();
                                       }});
  // The current item is still "Blue Shoes". The first answer collides with the other row and is
  // refused; the second gives the item's own keyword back, which is no duplicate, and changes only
  // the frequency.
  form_->EditSelectedKeyword();
  // Row 0 is "Blue Shoes", as capitals sort first, and entry 2 of the combo box gives text 3.
  EXPECT_EQ(EditProjectCaptions(form_->KeywordListView, 1)[0], core::KeywordFrequencyTexts[3]);

  // Removal acts on the current item, which is the edited one, so the lower-case keyword stays.
  form_->RemoveKeywordButton->click();
  EXPECT_EQ(EditProjectCaptions(form_->KeywordListView), std::vector<std::string>{"blue shoes"});
}

TEST_F(EditProjectFormTest, URLsGetTheirSchemeAreNormalisedAndListedOnce) {
  Open(&Alpha());
  // A host without scheme; then the same in capitals adds nothing and selects the item.
  AnswerInputBox("www.Partner.test");
  form_->AddCompetitorURLButton->click();
  AnswerInputBox("WWW.PARTNER.TEST");
  form_->AddCompetitorURLButton->click();
  EXPECT_EQ(EditProjectCaptions(form_->CompetitorListView),
            (std::vector<std::string>{"http://www.partner.test/", "http://www.rival.test/"}));
  EXPECT_EQ(form_->CompetitorListView->currentItem()->text(0), "http://www.partner.test/");
  EXPECT_TRUE(form_->RemoveCompetitorURLButton->isEnabled());

  // An address with a scheme in any case is never given a second one.
  for (const char* typed : {"HTTP://www.spam.test", "https://www.spam.test"}) {
    AnswerInputBox(typed);
    form_->AddExcludeURLButton->click();
  }
  // Both rows stay because addresses are compared with their scheme: http and https to the same
  // host are different entries.
  EXPECT_EQ(EditProjectCaptions(form_->ExcludeURLsListView),
            (std::vector<std::string>{"http://www.spam.test/", "https://www.spam.test/"}));
  AnswerInputBox("HTTPS://www.secure.test");
  form_->AddCompetitorURLButton->click();
  EXPECT_EQ(form_->CompetitorListView->currentItem()->text(0), "https://www.secure.test/");

  // An invalid address is refused and shown again.
  AnswerModalsInTurn<QInputDialog>({InputBoxAnswer("no-dot"), [](QInputDialog* box) {
                                      // The scheme was already put before the text when it was
                                      // refused, and the box comes back with it.
                                      EXPECT_EQ(box->textValue(), "http://no-dot");
                                      box->reject();
                                    }});
  form_->AddCompetitorURLButton->click();
  EXPECT_EQ(LastMessage(), "\"http://no-dot\" is not a valid URL.");
  // The three are the rival from the fixture, the partner and the secure address; the refused one
  // added nothing.
  EXPECT_EQ(form_->CompetitorListView->topLevelItemCount(), 3);
}

TEST_F(EditProjectFormTest, AnExclusionWordThatIsAKeywordIsRefused) {
  Open(&Alpha());
  // The comparison with the keywords ignores case and outer blanks, unlike the keyword list
  // itself, where "Blue Shoes" and "blue shoes" may stand together. The message quotes the trimmed
  // text in the case it was typed.
  AnswerInputBox("  BLUE SHOES ");
  form_->AddExclusionButton->click();
  EXPECT_EQ(LastMessage(),
            "You cannot add\"BLUE SHOES\" because it already exists as keyword in the keyword "
            "panel.");
  EXPECT_EQ(form_->ExclusionListView->topLevelItemCount(), 0);
  // Exclusion words are checked against the keywords but not against each other, so the same word
  // entered twice gives two rows.
  for (int i = 0; i < 2; ++i) {
    AnswerInputBox("casino");
    form_->AddExclusionButton->click();
  }
  EXPECT_EQ(EditProjectCaptions(form_->ExclusionListView),
            (std::vector<std::string>{"casino", "casino"}));
}

TEST_F(EditProjectFormTest, ImportAddsEveryValidAddressOfAFileOnce) {
  const std::string file = folder_.File("urls.txt");
  struct Case {
    const char* what;
    // A std::string and not a C string, because one case contains a zero byte that would cut a C
    // string short.
    std::string content;
    std::string message;
    std::vector<std::string> listed;
  };
  // In the first case the comma, the line break, the quotes and the tab all end an address. Its
  // message counts the 3 valid addresses found, although the rival was listed already and only two
  // rows are new. Secure addresses, hosts without a scheme and a scheme without a host are passed
  // over by the import, even though https is accepted when typed into the input box.
  const std::vector<Case> cases = {
      {"three, one listed",
       "http://www.rival.test/,http://www.one.test\r\n\"http://www.two.test/page\"\tx",
       "3 URLs have been added to the list.",
       {"http://www.one.test/", "http://www.rival.test/", "http://www.two.test/page"}},
      {"one",
       "see http://www.one.test",
       "One URL has been added to the list.",
       {"http://www.one.test/", "http://www.rival.test/"}},
      {"empty",
       "",
       "The file \"" + file + "\" is empty. No URLs have been found.",
       {"http://www.rival.test/"}},
      {"nothing usable",
       "https://www.secure.test, www.bare.test, http://, http://x" + std::string("\0\xff\xfe", 3),
       "No URLs have been found. The URLs must start with \"http://\" and they must be separated "
       "by tab, comma or return.",
       {"http://www.rival.test/"}},
  };
  for (const Case& c : cases) {
    // Reset before Open, because the dialog works on a copy of the project and would not see a
    // later change.
    Alpha().UE.Clear();
    Alpha().UE.Add("http://www.rival.test/");
    Open(&Alpha());
    WriteMainFormTestFile(file, c.content);
    // The path is handed over directly, so no file dialog has to be answered.
    form_->ImportExcludeURLsFromFile(file);
    EXPECT_EQ(LastMessage(), c.message) << c.what;
    EXPECT_EQ(EditProjectCaptions(form_->ExcludeURLsListView), c.listed) << c.what;
  }
}

TEST_F(EditProjectFormTest, TestURLAsksForAURLFirst) {
  Open(&Alpha());
  form_->URLEdit->clear();
  EXPECT_FALSE(form_->TestURLBitBtn->isEnabled());
  // An empty edit greys the button out, so it is switched on by force to reach the check that the
  // click handler makes for itself.
  form_->TestURLBitBtn->setEnabled(true);
  form_->TestURLBitBtn->click();
  EXPECT_EQ(LastMessage(), "You must enter a URL first.");
}

}  // namespace
}  // namespace tuvaro::ui
