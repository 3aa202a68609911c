/*
 * Checks how a pair of editable boxes is filled with a recipient's possible names and addresses,
 * and how the name and the note follow a changed address. Each test starts with fresh, empty
 * boxes, fills them from a stored contact, a site's domain and the addresses found on that site,
 * then compares list, current text and note. The update call relies on the same found addresses
 * being passed in again.
 */
#include "ui/main_window/pages/recipient_combo_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "core/base/assertion.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// Keeps list order, so comparisons check the order too; text that stands only in the edit line is
// not included.
QStringList Entries(const QComboBox& box) {
  QStringList entries;
  for (int i = 0; i < box.count(); ++i) entries.append(box.itemText(i));
  return entries;
}

class RecipientComboBoxesTest : public ::testing::Test {
 protected:
  RecipientComboBoxesTest() {
    nameBox_.setEditable(true);
    addressBox_.setEditable(true);
  }

  // The process's one application, made before the boxes.
  QApplication& application_ = test_support::TestApplication();
  // Members are built in declaration order and Qt widgets need an existing QApplication, so the
  // widgets must stay below application_.
  QComboBox nameBox_;
  QComboBox addressBox_;
  QLabel note_;
};

TEST_F(RecipientComboBoxesTest, FillsAndPreselectsBothBoxes) {
  FillRecipientComboBoxes(&nameBox_, &addressBox_, "", "", "www.widgets.net",
                          "sales@other.test, info@widgets.net", &note_);

  EXPECT_EQ(Entries(addressBox_),
            QStringList({"info@widgets.net", "sales@other.test", "support@www.widgets.net",
                         "webmaster@www.widgets.net"}));
  EXPECT_EQ(addressBox_.currentText(), "info@widgets.net");
  EXPECT_EQ(addressBox_.maxVisibleItems(), 4);
  EXPECT_EQ(note_.text(), "(email was on recipient's site)");
  EXPECT_EQ(Entries(nameBox_), QStringList({"www.widgets.net", "Widgets", "Webmaster"}));
  EXPECT_EQ(nameBox_.currentText(), "Info");  // made from the chosen address
  EXPECT_FALSE(addressBox_.lineEdit()->hasSelectedText());
}

TEST_F(RecipientComboBoxesTest, KeepsTheSelectedContact) {
  // The stored name wins over one made from the address, and with no found addresses the note says
  // unverified.
  FillRecipientComboBoxes(&nameBox_, &addressBox_, "Jane Doe", "jane@widgets.net", "widgets.net",
                          "", &note_);

  EXPECT_EQ(addressBox_.currentText(), "jane@widgets.net");
  EXPECT_EQ(note_.text(), "(email is unverified)");
  EXPECT_EQ(nameBox_.currentText(), "Jane Doe");
  EXPECT_EQ(Entries(nameBox_), QStringList({"widgets.net", "Widgets", "Webmaster", "Jane Doe"}));
}

TEST_F(RecipientComboBoxesTest, FollowsAChangedAddress) {
  const std::string found = "john.a.smith@widgets.net";
  FillRecipientComboBoxes(&nameBox_, &addressBox_, "", "", "widgets.net", found, nullptr);

  struct Case {
    QString address, name, note;
  };
  // Dots, underscores and hyphens split the name, and single letters gain a dot: "j_doe-x" gives
  // "J. Doe X.". Without an "@" the previous case's "N." must be cleared.
  const Case cases[] = {
      {"john.a.smith@widgets.net", "John A. Smith", "(email was on recipient's site)"},
      {"j_doe-x@widgets.net", "J. Doe X.", "(email is unverified)"},
      {"n@wi", "N.", "(email is unverified)"},
      {"no address", "", "(email is unverified)"},
  };
  for (const Case& c : cases) {
    addressBox_.setEditText(c.address);
    UpdateRecipientEmailNote(&nameBox_, &addressBox_, found, &note_);
    EXPECT_EQ(nameBox_.currentText(), c.name) << c.address.toStdString();
    EXPECT_EQ(note_.text(), c.note) << c.address.toStdString();
  }
}

TEST_F(RecipientComboBoxesTest, RequiresBothBoxes) {
  EXPECT_THROW(FillRecipientComboBoxes(nullptr, &addressBox_, "", "", "a.test", "", &note_),
               core::EAssertionFailed);
  EXPECT_THROW(FillRecipientComboBoxes(&nameBox_, nullptr, "", "", "a.test", "", &note_),
               core::EAssertionFailed);
}

}  // namespace
}  // namespace tuvaro::ui
