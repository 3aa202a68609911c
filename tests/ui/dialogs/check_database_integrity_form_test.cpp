// The report a check ends with after a repair; the check itself on damaged tables is tested with
// the main window's command.

#include "ui/dialogs/check_database_integrity_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::ui {
namespace {

TEST(RepairReportTest, NamesWhatWasRepairedUpToAFewLinesAndWhereTheBackupsAre) {
  const std::vector<std::string> lines = {"one",  "two", "three", "four",
                                          "five", "six", "seven", "eight"};
  EXPECT_EQ(RepairReport(lines, {"/d/DB-A.DBK", "/d/DB-A.IBK"}),
            std::string(kDatabaseRepairedText) +
                "\r\none\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\n(2 more)"
                "\r\nThe files as they were before the repair are kept as:"
                "\r\n/d/DB-A.DBK\r\n/d/DB-A.IBK");
  EXPECT_EQ(RepairReport({}, {}), kDatabaseRepairedText);
}

}  // namespace
}  // namespace tuvaro::ui
