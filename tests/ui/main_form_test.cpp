#include "ui/main_form.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace tuvaro::ui {
namespace {

TEST(MainFormTest, OpensAndClosesWithTheProductTitle) {
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  TMainForm mainForm;
  mainForm.show();
  EXPECT_TRUE(mainForm.windowTitle().startsWith("TUVARO"));
  EXPECT_TRUE(mainForm.close());
}

}  // namespace
}  // namespace tuvaro::ui
