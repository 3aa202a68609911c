/*
 * Checks three helpers on real widgets: choosing a combo box item by its text, widening its
 * drop-down list and shortening a text to a pixel width. Each test first asks for the shared
 * application, because widgets and font metrics need one. Expected widths are measured with the
 * same widget's font, so the checks hold with whatever font the platform supplies.
 */
#include "ui/support/combo_box_utilities.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QWidget>

#include "core/qt/main_form_registry.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

TEST(ComboBoxUtilitiesTest, SelectsOnlyTheExactText) {
  test_support::TestApplication();
  QComboBox combo;
  combo.addItems({"Every Day", "Every Week"});
  SelectComboItem(&combo, "Every Week");
  EXPECT_EQ(combo.currentIndex(), 1);
  // A text that differs only in case clears the earlier choice instead of keeping it.
  SelectComboItem(&combo, "every day");
  EXPECT_EQ(combo.currentIndex(), -1);
}

TEST(ComboBoxUtilitiesTest, DropDownWidthWaitsForTheMainWindow) {
  test_support::TestApplication();
  QComboBox combo;
  combo.addItems({"a", "a much longer item text than the other"});
  const int before = combo.view()->minimumWidth();
  FitComboDropDownWidth(&combo, -1);
  EXPECT_EQ(combo.view()->minimumWidth(), before);
  QWidget mainWindow;
  // With -1 the width comes from the widest item in the main window's font plus 8, so the call
  // above, without a main window, changed nothing.
  core::MainForm = &mainWindow;
  FitComboDropDownWidth(&combo, -1);
  EXPECT_EQ(combo.view()->minimumWidth(),
            mainWindow.fontMetrics().horizontalAdvance(combo.itemText(1)) + 8);
  FitComboDropDownWidth(&combo, 321);
  EXPECT_EQ(combo.view()->minimumWidth(), 321);
  // The registry is global and mainWindow dies with this test, so a pointer left here would
  // dangle.
  core::MainForm = nullptr;
}

TEST(ComboBoxUtilitiesTest, ShortenedTextFitsAndAlwaysEnds) {
  test_support::TestApplication();
  QWidget form;
  const QFontMetrics metrics = form.fontMetrics();
  const std::string path = "/home/user/projects/some/deep/folder/structure/file-name.html";
  const int maxWidth = metrics.horizontalAdvance(QString::fromStdString(path)) / 2;

  const std::string middle = ShortenTextToWidth(&form, path, maxWidth, kShortenInTheMiddle);
  EXPECT_TRUE(middle.starts_with("/home")) << middle;
  EXPECT_TRUE(middle.ends_with(".html")) << middle;
  EXPECT_NE(middle.find("..."), std::string::npos);
  EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(middle)), maxWidth);

  const std::string end = ShortenTextToWidth(&form, path, maxWidth, kShortenAtTheEnd);
  EXPECT_TRUE(path.starts_with(end)) << end;
  EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(end)), maxWidth);

  // Nothing fits: the loops end with the ellipsis alone and the empty text.
  EXPECT_EQ(ShortenTextToWidth(&form, path, 0, kShortenInTheMiddle), "...");
  EXPECT_EQ(ShortenTextToWidth(&form, path, -5, kShortenAtTheEnd), "");
  // Cuts keep whole characters.
  const std::string accented = "äöüäöüäöüäöüäöüäöüäöüäöüäöü";
  const std::string cut = ShortenTextToWidth(&form, accented, maxWidth / 4, kShortenAtTheEnd);
  EXPECT_EQ(QString::fromStdString(cut).toStdString(), cut);
  // Each of these letters takes two bytes in UTF-8, so an odd size would mean half a letter.
  EXPECT_EQ(cut.size() % 2, 0u);

  EXPECT_EQ(ShortenTextToWidth(&form, path, maxWidth, 3), path);
  EXPECT_EQ(ShortenTextToWidth(nullptr, path, maxWidth, kShortenAtTheEnd), path);
  EXPECT_EQ(ShortenTextToWidth(&form, "short", 10000, kShortenAtTheEnd), "short");
}

}  // namespace
}  // namespace tuvaro::ui
