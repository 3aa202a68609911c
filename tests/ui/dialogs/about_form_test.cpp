/*
 * Checks the About box in its two forms, dialog and start-up splash: its looks, its entry in the
 * Windows menu, its reuse and its link. The fixture registers a main window and its Windows menu
 * globally, and the tests count the menu's entries to see which boxes are listed. Closing a box
 * takes it off the menu at once, but the object is freed later, so tests that check its
 * destruction first call FreeClosedWindows() and watch it through a QPointer.
 */
#include "ui/dialogs/about_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <string>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/version_utilities.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/window_utilities.h"
#include "support/qt_application.h"
#include "support/recording_browser.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/support/plain_text_labels.h"

namespace tuvaro::ui {
namespace {

// Being a base class, it runs TestApplication() before the fixture's mainForm_ is constructed,
// since a widget needs a QApplication.
struct AboutFormTestApplication {
  AboutFormTestApplication() { test_support::TestApplication(); }
};

// A main window with a Windows menu, owning the About boxes.
class AboutFormTest : public ::testing::Test, private AboutFormTestApplication {
 protected:
  AboutFormTest() {
    core::MainForm = &mainForm_;
    menuWindows_ = mainForm_.menuBar()->addMenu("&Windows");
    // These two fixed entries, the command and the separator, are the 2 that ListedWindows()
    // subtracts: with one box listed the menu has 3 actions, and the result is 1.
    menuWindows_->addAction("&Stack");
    menuWindows_->addSeparator();
    SetWindowsMenu(menuWindows_, menuWindows_->actions().front());
  }
  ~AboutFormTest() override {
    // Boxes still open or not yet freed go here, while the main window, its menu and
    // core::MainForm are all still in place. findChildren returns a list of its own, so deleting
    // during the loop is fine.
    for (TAboutForm* about : mainForm_.findChildren<TAboutForm*>()) delete about;
    core::MainForm = nullptr;
  }

  // The Windows menu's window items.
  qsizetype ListedWindows() const { return menuWindows_->actions().size() - 2; }

  static void FreeClosedWindows() {
    // Delivers pending deleteLater() requests now; the tests run no event loop that would do it
    // for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QMainWindow mainForm_;
  QMenu* menuWindows_;
};

TEST_F(AboutFormTest, BoxHasADialogBorderThePictureHeightAndTheVersion) {
  auto* about = new TAboutForm(&mainForm_);
  EXPECT_TRUE(about->windowTitle().startsWith("About TUVARO"));
  EXPECT_EQ(about->windowType(), Qt::Dialog);
  EXPECT_FALSE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(about->SplashMode());
  EXPECT_FALSE(about->isModal());

  const auto* image = about->findChild<QLabel*>("Image1");
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->pixmap().isNull());
  // The label is measured in device-independent pixels: a pixmap 800 pixels wide with a device
  // pixel ratio of 2 needs a label 400 wide.
  EXPECT_EQ(image->size(), image->pixmap().deviceIndependentSize().toSize());
  EXPECT_EQ(about->height(), image->height());

  const auto* version = about->findChild<QLabel*>("VersionLabel");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text().toStdString(), "Version " + core::GetAppVersion());
  EXPECT_TRUE(version->alignment().testFlag(Qt::AlignRight));
  EXPECT_EQ(about->findChild<QLabel*>("WelmondURLImage")->cursor().shape(), Qt::PointingHandCursor);

  // The box has not been shown, so constructing it is enough to list it.
  EXPECT_EQ(ListedWindows(), 1);
  EXPECT_EQ(menuWindows_->actions().back()->text(), "&1 About TUVARO");
}

TEST_F(AboutFormTest, SplashHasNoBorderAndThePictureSizeCentredInTheWorkArea) {
  auto* splash = new TAboutForm(&mainForm_);
  // The splash form is chosen before show(), so the window first appears without its border.
  splash->ShowAsSplash();
  splash->show();
  EXPECT_TRUE(splash->SplashMode());
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  const QSize pictureSize = splash->findChild<QLabel*>("Image1")->size();
  EXPECT_EQ(splash->size(), pictureSize);
  EXPECT_EQ(splash->pos(), core::CenteredPosition(core::GetWorkArea(), pictureSize));

  // Closed at the end of start-up, it leaves the Windows menu and frees itself.
  const QPointer<TAboutForm> watched(splash);
  splash->close();
  EXPECT_EQ(ListedWindows(), 0);
  FreeClosedWindows();
  EXPECT_TRUE(watched.isNull());
}

TEST_F(AboutFormTest, ShowingTheAboutBoxTwiceShowsTheSameWindow) {
  TAboutForm* first = TAboutForm::ShowAbout(&mainForm_);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->parent(), &mainForm_);
  first->hide();  // behind other windows, minimised or hidden: it is the open box all the same
  EXPECT_EQ(TAboutForm::ShowAbout(&mainForm_), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(ListedWindows(), 1);

  // A box closed but not yet freed is not shown again: a new one opens.
  first->close();
  TAboutForm* second = TAboutForm::ShowAbout(&mainForm_);
  // The first box has not been freed, so its address cannot have been reused and differing
  // pointers do mean two objects. The count of 1 shows that the closed box has left the menu.
  EXPECT_NE(second, first);
  EXPECT_EQ(ListedWindows(), 1);
}

TEST_F(AboutFormTest, EscapeClosesTheBoxLikeTheCloseButton) {
  TAboutForm* about = TAboutForm::ShowAbout(&mainForm_);
  const QPointer<TAboutForm> watched(about);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(about, &escape);
  EXPECT_FALSE(about->isVisible());
  EXPECT_EQ(ListedWindows(), 0);
  FreeClosedWindows();
  EXPECT_TRUE(watched.isNull());
}

TEST_F(AboutFormTest, LinkOpensTheMakersSiteInTheChosenBrowser) {
  test_support::RecordingBrowser browser;
  core::WebBrowserPath = browser.Path();
  TAboutForm* about = TAboutForm::ShowAbout(&mainForm_);
  QLabel* link = about->findChild<QLabel*>("WelmondURLImage");
  const QPointF inside(2, 2);
  // Only a release is sent, without a press before it, so the link must act on the release alone.
  // The button state is NoButton because nothing is held down any more.
  QMouseEvent release(QEvent::MouseButtonRelease, inside, link->mapToGlobal(inside), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(link, &release);
  EXPECT_EQ(browser.Recorded(), "1\n" + std::string(core::kMakerSiteURL) + "/?tuvaro\n");
  // The expectation above is built from the same constant and would follow any change to it; this
  // one pins the address itself.
  EXPECT_EQ(core::kMakerSiteURL, "https://www.tuvaro.example");
  core::WebBrowserPath.clear();
}

// The program shows every label's text as plain text unless the label chose otherwise (text from
// the web); the box's own address keeps its underline, at every start's splash as in the box.
TEST_F(AboutFormTest, TheAddressIsUnderlinedUnderPlainTextLabels) {
  // The static initialiser installs the plain-text rule once per process, even when the test is
  // repeated; the comma expression then yields true.
  static const bool installed = (InstallPlainTextLabels(*qApp), true);
  ASSERT_TRUE(installed);
  for (const bool splash : {true, false}) {
    auto* about = new TAboutForm(&mainForm_);
    if (splash) about->ShowAsSplash();
    about->show();
    const auto* link = about->findChild<QLabel*>("WelmondURLImage");
    EXPECT_EQ(link->textFormat(), Qt::RichText) << "splash " << splash;
    // Parsing the label's HTML separates the visible text from its markup, so the underline can be
    // read from the format of the first fragment in the first block.
    QTextDocument shown;
    shown.setHtml(link->text());
    EXPECT_EQ(shown.toPlainText(), "www.tuvaro.example") << "splash " << splash;
    EXPECT_TRUE(shown.begin().begin().fragment().charFormat().fontUnderline())
        << "splash " << splash;
    about->close();
  }
  // A label the box does not mark keeps showing its text as it stands.
  auto* about = new TAboutForm(&mainForm_);
  // The label's format is read after show(), with the plain-text rule in force.
  about->show();
  EXPECT_EQ(about->findChild<QLabel*>("VersionLabel")->textFormat(), Qt::PlainText);
  about->close();
}

}  // namespace
}  // namespace tuvaro::ui
