/*
 * Tests the program options dialog, whose state lives in global variables of core rather than in
 * an object handed to it. The form reads those globals and the search-source file when it is
 * built, so a test prepares them first and lets Form() or Control() create the window on first
 * use. After form_.reset() the next access builds a new window from the current globals. PressOK
 * writes the controls back to the globals and then asks whether the window may close. Message
 * boxes are recorded, and the colour and program choosers are replaced by lambdas.
 */
#include "ui/dialogs/options/options_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/options/hot_key_modifiers.h"
#include "core/options/options.h"
#include "core/project/text_scrambler.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/support/hot_key.h"

namespace tuvaro::ui {
namespace {

// Equals none of the named colours in the list, so the form has to present it as a custom one.
constexpr core::TColor kOptionsTestOddColor = 1234567;

// A data folder with default options and a search-source file naming three engines (one twice).
class OptionsFormTest : public ::testing::Test {
 protected:
  // The options are globals shared by all tests in the process, so loading them anew here keeps
  // one test's changes from reaching the next. The folder override comes first, so that files are
  // looked up in the temporary folder.
  void SetUp() override {
    test_support::TestApplication();
    platform::SetUserDataFolderOverride(folder_.Path());
    core::LoadOptionsFrom(folder_.File("Options.ini"), "TUVARO", {});
    // Binary mode keeps the line ends exactly as written on every platform. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before a form can
    // read it.
    std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary)
        << core::ScrambleText(std::string(core::kProductTitle) +
                              "\r\n"
                              "A:http://www.google.com/search?q=SEARCHTERM\r\n"
                              "B:http://search.yahoo.com/s?p=SEARCHTERM\r\n"
                              "\r\n"
                              "A:http://www.google.com/x?q=OWN-DOMAIN\r\n"
                              "B:http://www.bing.com/search?q=SEARCHTERM\r\n");
  }
  void TearDown() override {
    // The form is destroyed while the folder it was built with is still in force; the override is
    // lifted only afterwards.
    form_.reset();
    platform::SetUserDataFolderOverride("");
  }

  // Builds the window on first use, not in SetUp, so that a test can still change options or files
  // that the constructor reads. Options set after the first call do not show until form_ is reset.
  TOptionsForm& Form() {
    if (!form_) form_ = std::make_unique<TOptionsForm>(nullptr);
    return *form_;
  }
  template <class T>
  T* Control(const char* name) {
    auto* control = Form().findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QStringList Items(const char* comboName) {
    QStringList items;
    auto* combo = Control<QComboBox>(comboName);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // The mode of an engine is a combo box embedded in column 1 of its row, not item text. Rows
  // follow the displayed order, so row 0 is bing.com with the fixture's file.
  QComboBox* EngineMode(int row) {
    auto* list = Control<QTreeWidget>("SETreeList");
    return qobject_cast<QComboBox*>(list->itemWidget(list->topLevelItem(row), 1));
  }
  // OK as the button does it: the options are written, then the window may close.
  bool PressOK() {
    // The order matters: the options are already written when FormCloseQuery answers, so a result
    // of false means that the window stays open, not that the values were dropped.
    Form().OKButtonClick();
    return Form().FormCloseQuery();
  }

  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  std::unique_ptr<TOptionsForm> form_;
};

TEST_F(OptionsFormTest, ColourListShowsTheStoredColourByNameOrAsCustom) {
  // A named colour adds no row: 13 names plus "Other..." make 14. The odd colour below inserts
  // "Custom Color" at index 13 and moves "Other..." to 14, making 15.
  core::GridColumnColor = 38911;
  EXPECT_EQ(Control<QComboBox>("ColumnColorComboBox")->currentText(), "Light Orange");
  EXPECT_EQ(Items("ColumnColorComboBox").size(), 14);
  EXPECT_EQ(Items("ColumnColorComboBox").back(), "Other...");
  form_.reset();

  core::GridColumnColor = kOptionsTestOddColor;
  const QStringList items = Items("ColumnColorComboBox");
  ASSERT_EQ(items.size(), 15);
  EXPECT_EQ(items[13], "Custom Color");
  EXPECT_EQ(items[14], "Other...");
  EXPECT_EQ(Control<QComboBox>("ColumnColorComboBox")->currentText(), "Custom Color");

  // A named colour and back to the custom one; OK stores the swatch.
  Control<QComboBox>("ColumnColorComboBox")->setCurrentIndex(1);
  EXPECT_EQ(Form().SwatchColor(), 12632256);
  Control<QComboBox>("ColumnColorComboBox")->setCurrentIndex(13);
  EXPECT_EQ(Form().SwatchColor(), kOptionsTestOddColor);
  // Ends on a named colour to show that the custom colour the form opened with is not what OK
  // stores.
  Control<QComboBox>("ColumnColorComboBox")->setCurrentIndex(0);
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::GridColumnColor, 15461336);
}

TEST_F(OptionsFormTest, OtherColourBecomesTheCustomColourOrLeavesAllAsItWasOnCancel) {
  std::vector<core::TColor> starts;
  std::optional<core::TColor> answer = 4210752;
  Form().ChooseColor = [&](core::TColor start) {
    starts.push_back(start);
    return answer;
  };
  auto* colours = Control<QComboBox>("ColumnColorComboBox");
  // Selecting the last row opens the chooser. It must start from the current swatch, here the
  // default colour, and must be called exactly once.
  colours->setCurrentIndex(colours->count() - 1);
  ASSERT_EQ(starts, std::vector<core::TColor>{15461336});
  EXPECT_EQ(Form().SwatchColor(), 4210752);
  EXPECT_EQ(colours->currentText(), "Custom Color");
  EXPECT_EQ(colours->itemText(colours->count() - 1), "Other...");

  // An empty answer means that the chooser was cancelled. The selection must then leave "Other..."
  // and return to the custom entry. The last index is computed again because the custom row has
  // moved "Other..." down by one.
  answer.reset();
  colours->setCurrentIndex(colours->count() - 1);
  EXPECT_EQ(Form().SwatchColor(), 4210752);
  EXPECT_EQ(colours->currentText(), "Custom Color");
}

TEST_F(OptionsFormTest, NumbersAreReadLenientlyAndAFindMaximumBelowOneIs100) {
  struct Case {
    const char* typed;
    int stored;
  };
  // Leading digits count and the rest is ignored, so "40 partners" gives 40. A comma works as the
  // decimal separator and the value is rounded, so "7,6" gives 8. Text without a number, zero and
  // negative values all fall below 1 and become 100.
  for (const Case& c : {Case{"0", 100}, Case{"no number", 100}, Case{"-5", 100},
                        Case{"40 partners", 40}, Case{"7,6", 8}}) {
    form_.reset();
    Control<QLineEdit>("FindEdit")->setText(c.typed);
    ASSERT_TRUE(PressOK());
    EXPECT_EQ(core::FindNewLinkPartnerMaximum, c.stored) << c.typed;
  }
}

TEST_F(OptionsFormTest, ProxyPortShowsEmptyForTheDefaultWhileTheProxyIsOff) {
  // While the proxy is off, port 80 is shown as an empty field, and OK reads that empty field back
  // as 0. Opening the dialog and pressing OK thus changes the stored port from 80 to 0.
  core::UseProxy = false;
  core::ProxyPort = 80;
  EXPECT_EQ(Control<QLineEdit>("ProxyPortEdit")->text(), "");
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::ProxyPort, 0);

  form_.reset();
  core::UseProxy = true;
  core::ProxyPort = 80;
  EXPECT_EQ(Control<QLineEdit>("ProxyPortEdit")->text(), "80");
  Control<QLineEdit>("ProxyPortEdit")->setText("3128");
  Control<QLineEdit>("ProxyServerEdit")->setText("proxy.lan");
  // The semicolon checks that the password is stored whole and not cut at a separator.
  Control<QLineEdit>("ProxyPasswordEdit")->setText("se;cret");
  Control<QRadioButton>("ProxySocks5RadioButton")->click();
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::ProxyPort, 3128);
  EXPECT_EQ(core::ProxyServer, "proxy.lan");
  EXPECT_EQ(core::ProxyPassword, "se;cret");
  EXPECT_EQ(core::ProxyKind, "Socks5");
  EXPECT_EQ(Control<QLineEdit>("ProxyPasswordEdit")->echoMode(), QLineEdit::Password);
}

TEST_F(OptionsFormTest, ProxyControlsFollowTheProxySwitchAndKind) {
  // Both values are set before the first Control() call, because that call builds the form and
  // fixes the initial enabled states.
  core::UseProxy = false;
  core::ProxyKind = "HTTP";
  auto enabled = [this](const char* name) { return Control<QWidget>(name)->isEnabled(); };
  EXPECT_FALSE(enabled("ProxyServerEdit"));
  EXPECT_FALSE(enabled("ProxyHTTPRadioButton"));
  EXPECT_FALSE(enabled("ProxyUsernameEdit"));
  Control<QCheckBox>("UseProxyServerCheckBox")->click();
  EXPECT_TRUE(enabled("ProxyServerEdit"));
  EXPECT_TRUE(enabled("ProxyPortEdit"));
  EXPECT_TRUE(enabled("ProxyUsernameEdit"));
  EXPECT_TRUE(enabled("ProxyPasswordEdit"));
  // SOCKS4 has no password login, so the user name and password fields are disabled while server
  // and port stay usable. Switching to SOCKS5 enables them again.
  Control<QRadioButton>("ProxySocks4RadioButton")->click();
  EXPECT_TRUE(enabled("ProxyServerEdit"));
  EXPECT_FALSE(enabled("ProxyUsernameEdit"));
  EXPECT_FALSE(enabled("ProxyPasswordEdit"));
  Control<QRadioButton>("ProxySocks5RadioButton")->click();
  EXPECT_TRUE(enabled("ProxyPasswordEdit"));
}

TEST_F(OptionsFormTest, SearchEnginesComeFromTheSourceFileWithTheirStoredModes) {
  core::SearchEngineConnectModes.fill("");
  // Each slot holds an engine and its mode, separated by a comma. Modes are matched by engine name
  // and not by position: slot 0 names yahoo.com, which is shown in row 2. Engines without a slot
  // show "Connect directly (faster)".
  core::SearchEngineConnectModes[0] = "yahoo.com,Do not use this search engine";
  auto* list = Control<QTreeWidget>("SETreeList");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "bing.com");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "google.com");
  EXPECT_EQ(list->topLevelItem(2)->text(0), "yahoo.com");
  EXPECT_EQ(EngineMode(0)->currentText(), "Connect directly (faster)");
  EXPECT_EQ(EngineMode(2)->currentText(), "Do not use this search engine");

  EngineMode(1)->setCurrentText("Use internal web browser");
  ASSERT_TRUE(PressOK());
  // OK rewrites the slots in row order, so yahoo.com moves from slot 0 to slot 2, and the slot
  // after the last engine stays empty.
  EXPECT_EQ(core::SearchEngineConnectModes[0], "bing.com,Connect directly (faster)");
  EXPECT_EQ(core::SearchEngineConnectModes[1], "google.com,Use internal web browser");
  EXPECT_EQ(core::SearchEngineConnectModes[2], "yahoo.com,Do not use this search engine");
  EXPECT_EQ(core::SearchEngineConnectModes[3], "");
}

TEST_F(OptionsFormTest, EverySearchEngineSwitchedOffKeepsTheWindowOpenOnItsPage) {
  for (int row = 0; row < 3; ++row)
    EngineMode(row)->setCurrentText("Do not use this search engine");
  // The refusal comes from FormCloseQuery, which also shows the message and turns to the page with
  // the engine list, index 3.
  EXPECT_FALSE(PressOK());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "You've selected \"Do not use this search engine\" for all search engines. However, "
            "TUVARO must be able to connect to at least one search engine.");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_EQ(Control<QTabWidget>("PageControl1")->currentIndex(), 3);
  // The options were written before the refusal.
  EXPECT_EQ(core::GetSearchEngineConnectMode("google.com"), "Do not use this search engine");
}

TEST_F(OptionsFormTest, WithoutASearchSourceFileOKIsNeverRefused) {
  // The file has to be removed before the first Control() call builds the form. With no rows, "all
  // engines are switched off" would hold trivially, and the dialog could never be closed with OK
  // if that counted.
  std::filesystem::remove(folder_.File("Sources.tuvaro"));
  EXPECT_EQ(Control<QTreeWidget>("SETreeList")->topLevelItemCount(), 0);
  Control<QLineEdit>("ProxyServerEdit")->setText("proxy.lan");
  EXPECT_TRUE(PressOK());
  EXPECT_EQ(core::ProxyServer, "proxy.lan");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(OptionsFormTest, IntervalNotOfferedShowsNoSelectionAndOKStoresItEmpty) {
  // The stored text matches no entry, so nothing is selected, and OK stores the empty current text
  // in its place. The connection count in the next test behaves differently.
  core::CheckForUpdatesInterval = "At Every Start";
  EXPECT_EQ(Items("UpdateComboBox"),
            QStringList({"Every Day", "Every Two Days", "Every Four Days", "Every Week",
                         "Every Two Weeks", "Every Month", "Never"}));
  EXPECT_EQ(Control<QComboBox>("UpdateComboBox")->currentIndex(), -1);
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::CheckForUpdatesInterval, "");
}

TEST_F(OptionsFormTest, ConnectionCountIsChosenFromTheListAndAnUnlistedOneStays) {
  core::ConcurrentConnectionCount = 8;
  EXPECT_EQ(Items("ConnectionsComboBox"),
            QStringList({"1", "2", "3", "4", "5", "6", "8", "10", "12", "14", "16"}));
  EXPECT_EQ(Control<QComboBox>("ConnectionsComboBox")->currentText(), "8");
  Control<QComboBox>("ConnectionsComboBox")->setCurrentText("12");
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::ConcurrentConnectionCount, 12);

  form_.reset();
  // 7 is missing from the list, which goes from 6 to 8. Nothing is selected, yet OK keeps the
  // stored 7 instead of overwriting it with an empty or zero value.
  core::ConcurrentConnectionCount = 7;
  EXPECT_EQ(Control<QComboBox>("ConnectionsComboBox")->currentIndex(), -1);
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(core::ConcurrentConnectionCount, 7);
}

// Each page's controls in turn have the focus; the keys turn the page and leave the control's
// value as it was (a combo box would take Ctrl+PageDown as its next item).
TEST_F(OptionsFormTest, CtrlTabAndCtrlPageDownTurnThePageWhateverHasTheFocus) {
  TOptionsForm& form = Form();
  form.show();
  form.activateWindow();
  // Keyboard focus belongs to the active window, so the test must wait here; before that,
  // QApplication::focusWidget() may be null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, test_support::kPatienceMs));
  auto* pages = Control<QTabWidget>("PageControl1");
  const int count = pages->count();
  ASSERT_GT(count, 1);
  struct Keys {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int step;
  };
  // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut is listed under that key
  // together with the Shift modifier.
  const Keys keys[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                       {Qt::Key_PageDown, Qt::ControlModifier, 1},
                       {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
                       {Qt::Key_PageUp, Qt::ControlModifier, -1}};
  for (int page = 0; page < count; ++page) {
    pages->setCurrentIndex(page);
    for (QWidget* control : pages->widget(page)->findChildren<QWidget*>()) {
      // Hidden, disabled or unfocusable children cannot hold the focus, so a key press would go to
      // some other widget. The page is made current first, because widgets on the other pages are
      // not visible.
      if (!control->isVisible() || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus)
        continue;
      auto* combo = qobject_cast<QComboBox*>(control);
      const int comboIndex = combo != nullptr ? combo->currentIndex() : -1;
      for (const Keys& press : keys) {
        // The previous key has turned the page, so it is brought back before the control can take
        // the focus again.
        pages->setCurrentIndex(page);
        control->setFocus();
        // The key goes to the widget that really has the focus, which can differ from control when
        // setFocus is passed on to a focus proxy.
        QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
        // Adding count keeps the left side of % from going negative. With four pages, going back
        // from page 0 gives (0 - 1 + 4) % 4 = 3, the last page.
        EXPECT_EQ(pages->currentIndex(), (page + press.step + count) % count)
            << control->objectName().toStdString() << " on page " << page;
        if (combo != nullptr) {
          EXPECT_EQ(combo->currentIndex(), comboIndex);
        }
      }
    }
  }
}

TEST_F(OptionsFormTest, HotKeyTakesAKeyWithModifiersOnly) {
  auto* hotKey = Control<THotKeyEdit>("AnotherAppHotKey");
  EXPECT_EQ(hotKey->HotKey(), 32880);  // Alt+F1, the default
  // sendEvent delivers the key straight to the widget, so neither a visible window nor focus is
  // needed. A key without modifiers must leave the default in place.
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
  QApplication::sendEvent(hotKey, &plain);
  EXPECT_EQ(hotKey->HotKey(), 32880);
  QKeyEvent withModifiers(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::sendEvent(hotKey, &withModifiers);
  ASSERT_TRUE(PressOK());
  // The choice is stored twice: as one number combining key and modifiers, and as separate
  // modifier flags. IsProgramHotKey needs both to recognise the key press, so they have to agree.
  EXPECT_EQ(core::AnotherAppHotKey, 'K' + kShortCutCtrl + kShortCutShift);
  EXPECT_EQ(core::AnotherAppModifiers, core::kHotKeyCtrl | core::kHotKeyShift);
  EXPECT_TRUE(IsProgramHotKey(core::AnotherAppHotKey, core::AnotherAppModifiers,
                              QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K)));
}

TEST_F(OptionsFormTest, ProgramButtonsStartAtTheTypedPathOrTheProgramsFolder) {
  // Collects the start folders of both forms: the first entry comes from an empty path field, the
  // second from the folder part of the typed path, "/usr/local/bin/" for "/usr/local/bin/mailer".
  std::vector<std::string> startFolders;
  Form().ChooseProgram = [&](const core::TOpenDialog& dialog) -> std::optional<std::string> {
    startFolders.push_back(dialog.InitialDir);
    return "/opt/browser/run";
  };
  Form().SelectWebBrowserButtonClick();
  EXPECT_EQ(Control<QLineEdit>("WebBrowserPathEdit")->text(), "/opt/browser/run");

  form_.reset();
  // The earlier lambda belonged to the form just destroyed, so the new form needs its own. This
  // one returns nullopt, a cancelled choice, which must keep the typed path.
  Form().ChooseProgram = [&](const core::TOpenDialog& dialog) -> std::optional<std::string> {
    startFolders.push_back(dialog.InitialDir);
    return std::nullopt;
  };
  Control<QLineEdit>("AnotherAppEdit")->setText("/usr/local/bin/mailer");
  Form().SelectAnotherAppButtonClick();
  EXPECT_EQ(Control<QLineEdit>("AnotherAppEdit")->text(), "/usr/local/bin/mailer");
  EXPECT_EQ(startFolders, (std::vector<std::string>{"/usr/bin/", "/usr/local/bin/"}));
}

TEST_F(OptionsFormTest, CancelLeavesEveryOptionAsItWas) {
  Control<QCheckBox>("CheckEmailCheckBox")->setChecked(!core::CheckEmail);
  Control<QLineEdit>("ProxyServerEdit")->setText("changed.lan");
  const bool checkEmail = core::CheckEmail;
  // reject() ends the dialog without passing through OKButtonClick, the step that writes the
  // options, so the proxy server keeps its empty default.
  Form().reject();
  EXPECT_EQ(core::CheckEmail, checkEmail);
  EXPECT_EQ(core::ProxyServer, "");
}

}  // namespace
}  // namespace tuvaro::ui
