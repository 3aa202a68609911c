/*
 * Checks that each "description|pattern" pair of a filter string becomes one Qt name filter, which
 * shows the pattern in parentheses whether or not the description already did.
 */
#include "ui/support/file_dialogs.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace tuvaro::ui {
namespace {

TEST(FileDialogNameFiltersTest, EachFilterShowsItsPatternOnce) {
  EXPECT_EQ(FileDialogNameFilters("HTML document (*.htm)|*.htm"),
            QStringList{"HTML document (*.htm)"});
  // The pattern *.* comes out as *, which also matches names without a dot.
  EXPECT_EQ(FileDialogNameFilters("Text documents (*.txt)|*.txt|All documents (*.*)|*.*"),
            (QStringList{"Text documents (*.txt)", "All documents (*)"}));
  EXPECT_EQ(FileDialogNameFilters("Comma separated values|*.csv"),
            QStringList{"Comma separated values (*.csv)"});
  EXPECT_EQ(FileDialogNameFilters(""), QStringList{});
}

}  // namespace
}  // namespace tuvaro::ui
