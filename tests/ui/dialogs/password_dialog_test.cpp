/*
 * Checks a modal password prompt twice over: directly, as a dialog built on a password list whose
 * buttons follow the edit, and indirectly, through opening an encrypted table. The fixture starts
 * the Qt application and the dataset sessions before each test and ends them afterwards, with
 * tables written to a temporary folder. Because opening the table blocks while the dialog is up,
 * the answer has to be queued before the call that brings it up.
 */
#include "ui/dialogs/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "dataset/vdb_session.h"
#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "partners/database_sessions.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

using dataset::DefaultSession;

class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    dataset::InitializeSessions();
  }
  void TearDown() override {
    dataset::FinalizeSessions();
    // Set back to null so that the dialog installed by the table test does not carry over into a
    // later test.
    dataset::SetSessionPasswordDialog(nullptr);
  }

  // The search covers all descendants and goes by widget type and object name, so renaming a
  // control in the dialog breaks these tests, while moving it to another layout does not.
  template <class Widget>
  static Widget& Child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }

  // An encrypted one-field table in the folder.
  void CreateEncryptedTable(const std::string& password) {
    DefaultSession().SetActive(true);
    engine::TDataDirectory* directory =
        DefaultSession().Handle()->OpenDirectory("", folder_.Path(), false);
    engine::TDataCursor cursor(*directory);
    cursor.SetTableName("Secret");
    cursor.SetExclusive(true);
    engine::TTableDefinition definition;
    definition.Encrypted = true;
    definition.Password = password;
    engine::TFieldDescriptor field;
    field.Number = 1;
    field.Name = "Id";
    field.Type = engine::kTypeInteger;
    definition.Fields.push_back(field);
    definition.Indexes.emplace_back();
    cursor.CreateTable(definition, true, nullptr, {}, {}, false);
    DefaultSession().Handle()->CloseDirectory(directory, false);
  }

  // Answers the next modal dialog with `answer` once it shows.
  static void WhenTheDialogShows(std::function<void(QWidget&)> answer) {
    // A zero timer fires only once an event loop runs. Here that is the loop of the modal dialog
    // itself, so the lambda finds the dialog already active.
    QTimer::singleShot(0, [answer = std::move(answer)] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      answer(*dialog);
    });
  }

  test_support::TemporaryFolder folder_;
};

TEST_F(PasswordDialogTest, ButtonsFollowTheEditAndTheAddedPasswords) {
  const auto passwords = partners::DefaultSessionPasswords();
  TVDBPasswordDialog dialog(*passwords);
  EXPECT_EQ(dialog.windowTitle(), "Enter password");
  EXPECT_EQ(dialog.size(), QSize(273, 132));
  auto& edit = Child<QLineEdit>(dialog, "Edit");
  auto& add = Child<QPushButton>(dialog, "AddButton");
  auto& remove = Child<QPushButton>(dialog, "RemoveButton");
  auto& ok = Child<QPushButton>(dialog, "OKButton");
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
  EXPECT_TRUE(ok.isDefault());
  EXPECT_FALSE(add.isEnabled());
  EXPECT_FALSE(remove.isEnabled());
  EXPECT_FALSE(ok.isEnabled());
  EXPECT_TRUE(Child<QPushButton>(dialog, "RemoveAllButton").isEnabled());

  edit.setText("one");
  EXPECT_TRUE(add.isEnabled());
  EXPECT_TRUE(remove.isEnabled());
  EXPECT_TRUE(ok.isEnabled());
  edit.clear();
  EXPECT_FALSE(ok.isEnabled());

  edit.setText("two");
  // Add empties the edit, and the empty edit in turn switches Add off again.
  add.click();
  EXPECT_EQ(edit.text(), "");
  EXPECT_FALSE(add.isEnabled());
  // Once a password was added, OK stays available on an empty edit.
  EXPECT_TRUE(ok.isEnabled());
}

// Without OnPassword, opening an encrypted table asks through the dialog: OK with the password
// opens it, Cancel makes the open fail.
TEST_F(PasswordDialogTest, AnEncryptedTableAsksThroughTheDialog) {
  CreateEncryptedTable("secret");
  InstallSessionPasswordDialog();
  dataset::TVDBTable table;
  table.SetDatabaseName(folder_.Path());
  table.SetTableName("Secret");

  // The refused attempt comes first and the same table object is used again, so the second Open
  // also shows that a failed one leaves nothing behind that prevents a retry.
  WhenTheDialogShows([](QWidget& dialog) { Child<QPushButton>(dialog, "CancelButton").click(); });
  EXPECT_THROW(table.Open(), engine::EVDBEngineError);
  EXPECT_FALSE(table.Active());

  WhenTheDialogShows([](QWidget& dialog) {
    Child<QLineEdit>(dialog, "Edit").setText("secret");
    Child<QPushButton>(dialog, "OKButton").click();
  });
  table.Open();
  EXPECT_TRUE(table.Active());
}

}  // namespace
}  // namespace tuvaro::ui
