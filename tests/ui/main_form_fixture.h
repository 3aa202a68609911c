#pragma once

// The main window started on a data folder of its own, for the tests of the window and of the parts
// built on it.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTableView>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/qt/window_utilities.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "find_child.h"
#include "partners/my_database_utilities.h"
#include "partners/partner_folder_fixture.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/main_window/commands/batch_commands.h"
#include "ui/main_window/commands/competitor_search_command.h"
#include "ui/main_window/commands/links_page_import_command.h"
#include "ui/main_window/commands/partner_search_commands.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

inline std::string ReadMainFormTestFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteMainFormTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Waits, handling events, until `done` (or, as a safety net, test_support::kPatience has passed).
inline bool WaitForMainForm(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < std::chrono::milliseconds(test_support::kPatience).count())
    core::ProcessMessagesAndSleep(20);
  return done();
}

// Whether a control, menu or menu item is enabled by itself (its parents aside).
inline bool OwnEnabledState(QObject* object) {
  if (auto* menu = qobject_cast<QMenu*>(object)) return menu->menuAction()->isEnabled();
  if (auto* action = qobject_cast<QAction*>(object)) return action->isEnabled();
  return !qobject_cast<QWidget*>(object)->testAttribute(Qt::WA_Disabled);
}

// A data folder of its own with seeded projects, partner tables and options; the window under
// test starts on it.
class MainFormTest : public dataset::testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    test_support::TestApplication();
    platform::SetUserDataFolderOverride(folder_.Path());
    core::Projects().clear();
  }
  void TearDown() override {
    form_.reset();
    core::Projects().clear();
    platform::SetUserDataFolderOverride("");
    SessionFixture::TearDown();
  }

  std::string DataFile(const std::string& name) const { return folder_.File(name); }

  // Writes the project file with projects of these names; the window loads it at start.
  void SeedProjects(std::initializer_list<const char*> names) {
    for (const char* name : names)
      core::Projects().push_back(std::make_unique<core::TProject>(name));
    core::SaveProjects();
    core::Projects().clear();
  }

  // Creates the partner table of project `name` with a partner per URL.
  void SeedPartners(const char* name, std::initializer_list<const char*> urls) {
    partners::SeedPartnerTable(DataFile(core::DatabaseFileNameFor(name)), urls);
  }

  void SeedOptions(const std::string& lines) {
    const std::string section =
        core::OptionsSectionName(QCoreApplication::applicationFilePath().toStdString());
    WriteMainFormTestFile(DataFile("Options.ini"), "[" + section + "]\r\n" + lines);
  }

  // Creates the window and runs its start-up; the result of the start-up. The automatic update
  // check (a question, then the maker's server) stays off unless the seeded options set an
  // interval; an options file made only for that is removed again after the start-up.
  bool Start() {
    const std::string optionsFile = DataFile("Options.ini");
    const bool seeded = std::filesystem::exists(optionsFile);
    if (seeded) {
      std::ofstream(optionsFile, std::ios::binary | std::ios::app) << kNoUpdateCheckLine;
    } else {
      SeedOptions(kNoUpdateCheckLine);
    }
    // A start-up loads the project file into an empty list, as the program's one start-up does; a
    // list left by an earlier window of the test would hold its projects back as duplicates, and
    // the next save would write them into another test's file.
    form_.reset();
    core::Projects().clear();
    form_ = std::make_unique<TMainForm>();
    const bool started = form_->FormCreate();
    if (!seeded) std::filesystem::remove(optionsFile);
    return started;
  }

  template <class T = QObject>
  T* Find(const char* name) const {
    return FindChild<T>(*form_, name);
  }

  QTableView* Grid() const { return Find<QTableView>("ListGrid"); }

  // From now on records, as each message box is shown, how many rows the list shows behind it.
  void WatchRowsBehindBoxes() {
    boxes_.WhenShown([this](const platform::MessageBoxRequest&) {
      rowsBehindBoxes_.push_back(Grid()->model()->rowCount());
    });
  }

  // The last message told that adding partners stopped at one that could not be stored, after
  // `added` of them, with the list showing `rows` behind it (watched by WatchRowsBehindBoxes).
  void ExpectAddingStoppedMessage(int added, int rows) {
    ASSERT_FALSE(boxes_.Boxes().empty());
    const std::string& told = boxes_.Boxes().back().text;
    EXPECT_TRUE(told.starts_with("Adding partners stopped because a partner could not be stored: "))
        << told;
    EXPECT_TRUE(
        told.ends_with("\n" + std::to_string(added) + " partners were added before it stopped."))
        << told;
    EXPECT_EQ(rowsBehindBoxes_, std::vector<int>{rows});
  }

  // Read after any interval the test seeds: the first occurrence of a key counts.
  static constexpr const char* kNoUpdateCheckLine = "\r\nCheckForUpdatesInterval=Never\r\n";

  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  std::unique_ptr<TMainForm> form_;
  std::vector<int> rowsBehindBoxes_;
};

}  // namespace tuvaro::ui
