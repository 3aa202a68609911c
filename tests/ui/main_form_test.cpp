/*
 * Checks the main window's title and closing, then that the global pointer to it is set on
 * construction and cleared on destruction.
 */
#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "core/constants.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/window_utilities.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

TEST(MainFormTest, OpensAndClosesWithTheProductTitle) {
  // Qt needs its application object before the first widget is constructed.
  test_support::TestApplication();
  TMainForm mainForm;
  mainForm.show();
  EXPECT_EQ(mainForm.windowTitle().toStdString(), core::kProductTitle);
  EXPECT_TRUE(mainForm.close());
}

TEST(MainFormTest, RegistersItselfWithItsMinimumSize) {
  test_support::TestApplication();
  auto mainForm = std::make_unique<TMainForm>();
  EXPECT_EQ(core::MainForm, mainForm.get());
  EXPECT_EQ(mainForm->minimumSize(), QSize(core::kMainFormMinimumWidth, 492));
  EXPECT_EQ(core::kMainFormMinimumWidth, 786);
  // Before it has registered itself, the main window is found by its class.
  core::MainForm = nullptr;
  EXPECT_EQ(core::GetMainForm(), mainForm.get());
  // Put back so that the null expected below comes from the window's destruction, not from the
  // assignment above.
  core::MainForm = mainForm.get();
  mainForm.reset();
  EXPECT_EQ(core::MainForm, nullptr);
  EXPECT_EQ(core::GetMainForm(), nullptr);
}

}  // namespace
}  // namespace tuvaro::ui
