#include "ui/dialogs/projects/first_start_wizard_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/text/string_list.h"
#include "support/fake_web.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

// The proxy and connection options as a test found them, put back afterwards.
struct WizardSavedOptions {
  // The initialisers read the options when the struct is built and the destructor writes them
  // back, so they are restored even when a failed assertion leaves the test early.
  bool useProxy = core::UseProxy;
  std::string proxyKind = core::ProxyKind;
  std::string proxyServer = core::ProxyServer;
  int proxyPort = core::ProxyPort;
  std::string proxyUsername = core::ProxyUsername;
  std::string proxyPassword = core::ProxyPassword;
  int connections = core::ConcurrentConnectionCount;

  ~WizardSavedOptions() {
    core::UseProxy = useProxy;
    core::ProxyKind = proxyKind;
    core::ProxyServer = proxyServer;
    core::ProxyPort = proxyPort;
    core::ProxyUsername = proxyUsername;
    core::ProxyPassword = proxyPassword;
    core::ConcurrentConnectionCount = connections;
  }
};

// Enters the fake web as the HTTP proxy on the connection page.
void UseFakeWebProxy(TFirstStartWizardForm& wizard, const testing::FakeWeb& web) {
  // A click toggles the box, so the proxy must be off before this is called; otherwise the call
  // would switch it off.
  wizard.UseProxyServerCheckBox->click();
  wizard.ProxyHTTPRadioButton->setChecked(true);
  wizard.ProxyServerEdit->setText("127.0.0.1");
  wizard.ProxyPortEdit->setText(QString::number(web.Port()));
}

class FirstStartWizardFormTest : public MainFormTest {
 protected:
  // The wizard is destroyed while everything the base fixture set up still stands, and answers not
  // yet used are dropped so that they cannot reach another test.
  void TearDown() override {
    CancelPendingModalAnswers();
    wizard_.reset();
    MainFormTest::TearDown();
  }

  void CreateWizard() {
    wizard_ = std::make_unique<TFirstStartWizardForm>(nullptr);
    wizard_->show();
  }

  int Page() const { return wizard_->dxPageControl1->currentIndex(); }

  // As a member it is filled before SetUp and written back after TearDown, so changes made in
  // either are covered too. Declared before the wizard, it also outlives it.
  WizardSavedOptions savedOptions_;
  std::unique_ptr<TFirstStartWizardForm> wizard_;
};

TEST_F(FirstStartWizardFormTest, CreationChoosesAModemAndTakesTheProxyOptions) {
  struct Case {
    bool useProxy;
    int port;
    const char* shown;
  };
  // With the proxy off, ports 80 and 0 show as an empty box while 8080 is shown. With the proxy
  // on, 80 is shown as well.
  for (const Case& c :
       {Case{false, 80, ""}, Case{false, 0, ""}, Case{false, 8080, "8080"}, Case{true, 80, "80"}}) {
    core::UseProxy = c.useProxy;
    core::ProxyPort = c.port;
    core::ProxyKind = "Socks4";
    core::ProxyServer = "proxy.test";
    core::ConcurrentConnectionCount = 16;
    CreateWizard();
    EXPECT_EQ(wizard_->ProxyPortEdit->text(), c.shown) << c.useProxy << " " << c.port;
    // Creating the wizard is enough to change the option: the 16 set above becomes the 3 that goes
    // with the modem entry.
    EXPECT_EQ(core::ConcurrentConnectionCount, 3);
    EXPECT_EQ(wizard_->ConnectionsComboBox->currentText(), "56 Kbps Modem");
    EXPECT_TRUE(wizard_->ProxySocks4RadioButton->isChecked());
    EXPECT_EQ(wizard_->ProxyServerEdit->text(), "proxy.test");
    EXPECT_EQ(wizard_->ProxyServerEdit->isEnabled(), c.useProxy);
    EXPECT_FALSE(wizard_->ProxyUsernameEdit->isEnabled()) << "SOCKS 4 has no login";
  }
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(wizard_->BackButton->isEnabled());
  EXPECT_TRUE(wizard_->NextButton->isEnabled());
  EXPECT_TRUE(wizard_->ExitButton->isEnabled());
  EXPECT_FALSE(wizard_->TestingURLLabel->isVisible());
  EXPECT_TRUE(wizard_->KeywordsMemo->toPlainText().isEmpty());
}

TEST_F(FirstStartWizardFormTest, TheConnectionPageWritesTheOptionsAndAnEmptyServerMeansNoProxy) {
  core::UseProxy = false;
  CreateWizard();
  wizard_->NextButton->click();
  ASSERT_EQ(Page(), 1);
  wizard_->ConnectionsComboBox->setCurrentIndex(4);
  // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
  // user, so the test emits it itself.
  emit wizard_->ConnectionsComboBox->activated(4);
  EXPECT_EQ(core::ConcurrentConnectionCount, 6);

  wizard_->UseProxyServerCheckBox->click();
  wizard_->ProxySocks5RadioButton->setChecked(true);
  EXPECT_TRUE(wizard_->ProxyPasswordEdit->isEnabled());
  wizard_->ProxySocks4RadioButton->setChecked(true);
  EXPECT_FALSE(wizard_->ProxyPasswordEdit->isEnabled());
  wizard_->ProxyServerEdit->clear();
  wizard_->ProxyPortEdit->setText("1080x");
  wizard_->NextButton->click();
  EXPECT_EQ(Page(), 2);
  // The box was ticked, but without a server the proxy is turned off and the box cleared. The kind
  // and the port are stored all the same, with "1080x" read as 1080.
  EXPECT_FALSE(core::UseProxy);
  EXPECT_FALSE(wizard_->UseProxyServerCheckBox->isChecked());
  EXPECT_EQ(core::ProxyKind, "Socks4");
  EXPECT_EQ(core::ProxyPort, 1080);
  EXPECT_EQ(core::ProxyServer, "");
  EXPECT_EQ(wizard_->ProxyPasswordEdit->echoMode(), QLineEdit::Password);
}

// The page's keywords, each once and none joined into one; those typed already are not repeated.
TEST_F(FirstStartWizardFormTest, TheHomePageSuggestsOnlyKeywordsNotYetTyped) {
  testing::FakeWeb web;
  web.SetRoute("www.shop.test", "/",
               testing::FakeAnswer::Html("<html><head><meta name=\"keywords\" content=\"shoes, "
                                         "socks,  boots, Boots\"></head></html>"));
  CreateWizard();
  wizard_->NextButton->click();
  UseFakeWebProxy(*wizard_, web);
  wizard_->NextButton->click();
  ASSERT_EQ(Page(), 2);
  wizard_->URLEdit->setText("  www.shop.test/ ");
  wizard_->KeywordsMemo->setPlainText("socks");
  // The click comes back only when the home page has been fetched, so the results can be checked
  // straight after it.
  wizard_->NextButton->click();
  EXPECT_EQ(Page(), 3);
  EXPECT_EQ(wizard_->URLEdit->text(), "http://www.shop.test/");
  // The typed "socks" stays in front and is not repeated. The rest follows in alphabetical order,
  // not in the page's own order, and "Boots" is dropped as a repeat of "boots" because case is
  // ignored.
  EXPECT_EQ(wizard_->KeywordsMemo->toPlainText(), "socks, boots, shoes");
  EXPECT_TRUE(
      wizard_->KeywordsExplanationMemo->toPlainText().contains("\"http://www.shop.test/\""));
  EXPECT_TRUE(wizard_->NextButton->isEnabled());
  EXPECT_TRUE(wizard_->BackButton->isEnabled());
  EXPECT_FALSE(wizard_->TestingURLLabel->isVisible());
  EXPECT_TRUE(boxes_.Boxes().empty());

  // Blanks alone count as no keyword.
  wizard_->KeywordsMemo->setPlainText("  ");
  EXPECT_FALSE(wizard_->NextButton->isEnabled());
  wizard_->KeywordsMemo->setPlainText("red shoes, , boots");
  wizard_->NextButton->click();
  EXPECT_TRUE(wizard_->IsFinished());
  EXPECT_FALSE(wizard_->NextButton->isEnabled());
  EXPECT_FALSE(wizard_->ExitButton->isEnabled());
  core::TStringList keywords(false);
  wizard_->GetKeywords(keywords);
  // The empty entry between the two commas is skipped, and each keyword gets the frequency suffix
  // ~1.
  EXPECT_EQ(keywords.Items(), (std::vector<std::string>{"red shoes~1", "boots~1"}));
}

// A home page the wizard cannot take greys out Next and says why beside the box; an address it
// takes, or an empty box, shows no such word.
TEST_F(FirstStartWizardFormTest, WhyNextIsUnavailableIsToldBesideTheHomePageBox) {
  CreateWizard();
  wizard_->NextButton->click();
  wizard_->NextButton->click();
  ASSERT_EQ(Page(), 2);
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"", false},         {"127.0.0.1", false},    {"http://localhost:8080/", false},
      {"intranet", false}, {"www.shop.test", true}, {"http://192.168.10.20/", true},
  };
  for (const auto& c : cases) {
    wizard_->URLEdit->setText(c.typed);
    EXPECT_EQ(wizard_->NextButton->isEnabled(), c.accepted) << c.typed;
    EXPECT_EQ(wizard_->URLProblemLabel->isVisible(), !c.accepted && *c.typed != '\0') << c.typed;
  }
  EXPECT_TRUE(wizard_->URLProblemLabel->wordWrap());
}

TEST_F(FirstStartWizardFormTest, AHomePageThatCannotBeReachedIsReportedAndTheWizardGoesOn) {
  testing::FakeWeb web;
  // The server does answer, but a 404 counts as a site that could not be accessed.
  web.SetRoute("www.down.test", "/", testing::FakeAnswer::Text(404, "gone"));
  CreateWizard();
  wizard_->NextButton->click();
  UseFakeWebProxy(*wizard_, web);
  wizard_->NextButton->click();
  wizard_->URLEdit->setText("http://www.down.test/");
  wizard_->NextButton->click();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes().back().text,
            "The web site \"http://www.down.test/\" could not be accessed.");
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(wizard_->KeywordsMemo->toPlainText().isEmpty());
  // The controls must be usable again after the failed fetch, so that the user can go back and
  // correct the address or type keywords by hand.
  EXPECT_TRUE(wizard_->ExitButton->isEnabled());
  EXPECT_TRUE(wizard_->BackButton->isEnabled());
  EXPECT_TRUE(wizard_->URLEdit->isEnabled());
}

TEST_F(FirstStartWizardFormTest, CompetitorsSkipPlaceholdersAndInvalidAddresses) {
  CreateWizard();
  wizard_->Competitor1Edit->setText("www.rival.test");
  wizard_->Competitor3Edit->setText("nodot");
  core::TStringList competitors(true);
  wizard_->GetCompetitors(competitors);
  // The first address only gets its scheme, "nodot" is refused as an address, and the edits left
  // untouched contribute nothing.
  EXPECT_EQ(competitors.Items(), std::vector<std::string>{"http://www.rival.test"});
}

TEST_F(FirstStartWizardFormTest, TheFinishedWizardMakesTheFirstProjectNamedAfterTheHost) {
  testing::FakeWeb web;
  web.SetRoute("www.shop.test", "/", testing::FakeAnswer::Html("<html></html>"));
  // Queued before Start because the start-up waits for the wizard, and nothing after that call
  // runs until the wizard is done.
  AnswerWindow<TFirstStartWizardForm>([&web](TFirstStartWizardForm* wizard) {
    wizard->NextButton->click();
    UseFakeWebProxy(*wizard, web);
    wizard->NextButton->click();
    wizard->URLEdit->setText("HTTP://WWW.shop.test/");
    wizard->Competitor2Edit->setText("http://www.rival.test");
    wizard->NextButton->click();
    wizard->KeywordsMemo->setPlainText("shoes, boots");
    wizard->NextButton->click();
  });
  ASSERT_TRUE(Start());
  ASSERT_EQ(core::Projects().size(), 1u);
  const core::TProject& project = *core::Projects().front();
  EXPECT_EQ(project.Name, "shop.test");
  EXPECT_EQ(project.CompanyOrganizationName, "shop.test");
  EXPECT_EQ(project.URL, "HTTP://WWW.shop.test/") << "never a second scheme";
  EXPECT_EQ(project.C.Items(), std::vector<std::string>{"http://www.rival.test"});
  // The project keeps its keywords sorted, so "boots" comes before "shoes" although it was typed
  // second.
  EXPECT_EQ(project.K.Items(), (std::vector<std::string>{"boots~1", "shoes~1"}));
  EXPECT_EQ(form_->CurrentProject(), &project);
  EXPECT_TRUE(std::filesystem::exists(DataFile("DB-shop.test.DAT")));
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("shop.test"), std::string::npos);
  EXPECT_EQ(core::ProxyServer, "127.0.0.1") << "the wizard's proxy choice is kept";
}

// The wizard runs without modality while the start-up waits for it, so it must keep the user out
// of every other window itself, and give them back when it goes.
TEST_F(FirstStartWizardFormTest, WhileShownTheOtherWindowsTakeNoInputAndGetItBackAfterwards) {
  QWidget other;
  other.setWindowTitle("Other");
  other.show();
  // Each flag starts as the opposite of what is expected, so the test fails if the callback never
  // runs.
  bool mainWindowEnabled = true;
  bool otherEnabled = true;
  bool wizardEnabled = false;
  AnswerWindow<TFirstStartWizardForm>([&](TFirstStartWizardForm* wizard) {
    mainWindowEnabled = form_->isEnabled();
    otherEnabled = other.isEnabled();
    wizardEnabled = wizard->isEnabled() && wizard->ExitButton->isEnabled();
    // Leaving the wizard ends the wait inside Start, after which the windows can be checked for
    // being enabled again.
    wizard->ExitButton->click();
  });
  Start();
  EXPECT_FALSE(mainWindowEnabled);
  EXPECT_FALSE(otherEnabled);
  EXPECT_TRUE(wizardEnabled) << "usable though its owner is disabled";
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_TRUE(other.isEnabled());
}

}  // namespace
}  // namespace tuvaro::ui
