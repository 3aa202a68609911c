/*
 * Fills in the add-keyword dialog and closes it by a click, once with OK and once with Cancel,
 * without a modal loop. The keyword and frequency getters must give the input back after OK and
 * empty strings after Cancel.
 */
#include "ui/dialogs/search/add_keyword_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "core/base/constants.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

TEST(AddKeywordFormTest, OKNeedsAKeywordAndOnlyOKGivesTheValues) {
  test_support::TestApplication();
  // A new dialog for each way of closing, so nothing carries over from the OK round.
  for (bool ok : {true, false}) {
    TAddKeywordForm dialog(nullptr);
    ASSERT_EQ(dialog.FrequencyComboBox->count(), 3);
    EXPECT_EQ(dialog.FrequencyComboBox->itemText(0).toStdString(),
              "keyword " + std::string(core::KeywordFrequencyTexts[1]));
    EXPECT_EQ(dialog.FrequencyComboBox->currentIndex(), 0);
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    dialog.KeywordEdit->setText("   ");
    EXPECT_FALSE(dialog.OKButton->isEnabled()) << "a blank keyword";
    dialog.SetKeyword("red shoes");
    EXPECT_TRUE(dialog.OKButton->isEnabled());

    // Box rows run one behind KeywordFrequencyTexts: row 0 shows entry 1, so entry 3 has to select
    // row 2.
    dialog.SetFrequency(core::KeywordFrequencyTexts[3]);
    EXPECT_EQ(dialog.FrequencyComboBox->currentIndex(), 2);
    dialog.SetFrequency("");
    EXPECT_EQ(dialog.FrequencyComboBox->currentIndex(), 2) << "an empty text chooses nothing";

    (ok ? dialog.OKButton : dialog.CancelButton)->click();
    EXPECT_EQ(dialog.GetKeyword(), ok ? "red shoes" : "");
    EXPECT_EQ(dialog.GetFrequency(), ok ? std::string(core::KeywordFrequencyTexts[3]) : "");
  }
}

}  // namespace
}  // namespace tuvaro::ui
