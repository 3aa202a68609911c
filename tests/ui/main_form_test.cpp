#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "core/constants.h"

namespace tuvaro::ui {
namespace {

TEST(MainFormTest, OpensAndClosesWithTheProductTitle) {
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  TMainForm mainForm;
  mainForm.show();
  EXPECT_EQ(mainForm.windowTitle().toStdString(), core::kProductTitle);
  EXPECT_TRUE(mainForm.close());
}

}  // namespace
}  // namespace tuvaro::ui
