// The database integrity check from the Tools menu, on the partner table of a seeded project:
// sound, damaged the way real files are (cut short, bytes overwritten, index lost) and held by
// another process.

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "engine/file_lock_helper_process.h"
#include "ui/dialogs/check_database_integrity_form.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

const std::vector<std::string> kIntegrityPartners = {
    "http://www.partner-a.test/", "http://www.partner-b.test/", "http://www.partner-c.test/",
    "http://www.partner-d.test/"};

// Every text the status label showed, read whenever the label paints.
class TIntegrityLabelRecorder : public QObject {
 public:
  explicit TIntegrityLabelRecorder(QLabel* label) : label_(label) {
    label->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint &&
        (texts.empty() || texts.back() != label_->text().toStdString())) {
      texts.push_back(label_->text().toStdString());
    }
    return false;
  }
  std::vector<std::string> texts;

 private:
  QLabel* label_;
};

// How the check dialog looked when its run ended.
struct TIntegrityRun {
  std::vector<std::string> shownTexts;
  std::string finalText;
  int progress = -1;
  bool buttonsEnabled = false;
  bool animationRunning = true;
  bool listTableOpenMeanwhile = true;
  bool linkCheckRunningMeanwhile = false;
};

class IntegrityCheckTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"Alpha"});
    SeedPartners("Alpha", {"http://www.partner-c.test/", "http://www.partner-a.test/",
                           "http://www.partner-d.test/", "http://www.partner-b.test/"});
  }
  void TearDown() override {
    CancelPendingModalAnswers();
    MainFormTest::TearDown();
  }

 public:
  std::string TablePath(const char* extension) const {
    return DataFile(std::string("DB-Alpha") + extension);
  }

 protected:
  // Runs the command from the Tools menu; the dialog's button is clicked once.
  TIntegrityRun RunCheck() {
    TIntegrityRun run;
    AnswerModal<TCheckDatabaseIntegrityForm>([this, &run](TCheckDatabaseIntegrityForm* dialog) {
      auto* label = dialog->findChild<QLabel*>("StatusLabel");
      // A label paints only once its window is on the screen.
      WaitForMainForm([dialog] {
        return dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed();
      });
      TIntegrityLabelRecorder recorder(label);
      run.listTableOpenMeanwhile = form_->Partners().ListTable()->Active();
      run.linkCheckRunningMeanwhile = form_->Session().LinkCheckRunning();
      dialog->CheckAndRepairDatabaseButtonClick();
      run.shownTexts = recorder.texts;
      run.finalText = label->text().toStdString();
      run.progress = dialog->findChild<QProgressBar*>("ProgressBar1")->value();
      run.buttonsEnabled =
          dialog->findChild<QPushButton*>("CheckAndRepairDatabaseButton")->isEnabled() &&
          dialog->findChild<QPushButton*>("CloseButton")->isEnabled();
      run.animationRunning = dialog->findChild<QTimer*>("AnimationTimer")->isActive();
      dialog->CloseButtonClick();
    });
    Find<QAction>("MenuToolsCheckDatabaseIntegrity")->trigger();
    return run;
  }

  std::vector<std::string> ShownURLs() const {
    std::vector<std::string> urls;
    for (int row = 0; row < form_->Partners().ListGridModel()->rowCount(); ++row) {
      urls.push_back("http://" + form_->Partners()
                                     .ListGridModel()
                                     ->index(row, kURLColumn)
                                     .data()
                                     .toString()
                                     .toStdString());
    }
    std::sort(urls.begin(), urls.end());
    return urls;
  }
};

bool ShowedText(const TIntegrityRun& run, std::string_view text) {
  return std::find(run.shownTexts.begin(), run.shownTexts.end(), std::string(text)) !=
         run.shownTexts.end();
}

TEST_F(IntegrityCheckTest, ASoundTableIsAlrightInBothPassesAndTheWindowComesBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(form_->Partners().ListTable()->Active());
  const std::string before = ReadMainFormTestFile(TablePath(".DAT"));

  const TIntegrityRun run = RunCheck();
  EXPECT_EQ(run.finalText, kDatabaseAlrightText);
  EXPECT_FALSE(ShowedText(run, kDatabaseRepairedText));
  EXPECT_EQ(run.progress, 100);
  EXPECT_TRUE(run.buttonsEnabled);
  EXPECT_FALSE(run.animationRunning);
  // While the dialog was open the window's table was closed and the link-check state held.
  EXPECT_FALSE(run.listTableOpenMeanwhile);
  EXPECT_TRUE(run.linkCheckRunningMeanwhile);

  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  EXPECT_EQ(ShownURLs(), kIntegrityPartners);
  EXPECT_TRUE(ReadMainFormTestFile(TablePath(".DAT")) == before);
  EXPECT_FALSE(std::filesystem::exists(TablePath(".DBK")));
}

TEST_F(IntegrityCheckTest, AClosedTableStaysClosedAfterTheCheck) {
  ASSERT_TRUE(Start());
  form_->Partners().ListTable()->Close();
  EXPECT_EQ(RunCheck().finalText, kDatabaseAlrightText);
  EXPECT_FALSE(form_->Partners().ListTable()->Active());
}

// A damage done to the files of the closed table, and the partners it leaves readable.
struct TIntegrityDamage {
  const char* name;
  std::function<void(IntegrityCheckTest&)> damage;
};

class IntegrityDamageTest : public IntegrityCheckTest,
                            public ::testing::WithParamInterface<TIntegrityDamage> {};

TEST_P(IntegrityDamageTest, RepairsReportsSuccessThenAlrightAndKeepsEveryPartner) {
  GetParam().damage(*this);
  const std::string damagedData = ReadMainFormTestFile(TablePath(".DAT"));
  ASSERT_TRUE(Start());
  const std::size_t boxesBefore = boxes_.Boxes().size();

  const TIntegrityRun run = RunCheck();
  EXPECT_TRUE(ShowedText(run, kDatabaseRepairedText)) << ::testing::PrintToString(run.shownTexts);
  // The second pass found it sound; the end still says what was repaired and where the old
  // files are.
  EXPECT_TRUE(ShowedText(run, kDatabaseAlrightText));
  EXPECT_EQ(run.finalText.rfind(kDatabaseRepairedText, 0), 0u) << run.finalText;
  EXPECT_NE(run.finalText.find(TablePath(".DBK")), std::string::npos) << run.finalText;
  EXPECT_FALSE(
      ShowedText(run, std::string(kDatabaseNotRepairedText) + " " + DatabaseRepairAdvice()));
  EXPECT_TRUE(run.buttonsEnabled);
  // The damaged data file is kept as the backup; every partner reads back.
  EXPECT_TRUE(ReadMainFormTestFile(TablePath(".DBK")) == damagedData);
  // The window's table is open again, also when the damage kept it from opening at start.
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(ShownURLs(), kIntegrityPartners);
  form_->ProjectsComboBoxClick();
  ASSERT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(ShownURLs(), kIntegrityPartners);
  EXPECT_EQ(boxes_.Boxes().size(), boxesBefore);
}

void IntegrityPatch(const std::string& path, std::streamoff fromEnd, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(-fromEnd, std::ios::end);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, IntegrityDamageTest,
    ::testing::Values(
        // A write cut short: half a record at the end of the data file.
        TIntegrityDamage{"HalfRecordAtTheEnd",
                         [](IntegrityCheckTest& test) {
                           std::ofstream(test.TablePath(".DAT"), std::ios::binary | std::ios::app)
                               << std::string(100, '\x5A');
                         }},
        // The index file cut to its first half.
        TIntegrityDamage{"TruncatedIndexFile",
                         [](IntegrityCheckTest& test) {
                           const std::string path = test.TablePath(".IDX");
                           std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
                         }},
        // The index file's second half overwritten with zeros.
        TIntegrityDamage{"IndexBytesZeroed",
                         [](IntegrityCheckTest& test) {
                           const std::string path = test.TablePath(".IDX");
                           const auto size = std::filesystem::file_size(path);
                           IntegrityPatch(path, static_cast<std::streamoff>(size / 2),
                                          std::string(size / 2, '\0'));
                         }},
        // The first 48 bytes of the index file overwritten, as a stick's fault leaves them:
        // version, page and index counts and the primary index's name are gone.
        TIntegrityDamage{"IndexHeaderStartOverwritten",
                         [](IntegrityCheckTest& test) {
                           const std::string path = test.TablePath(".IDX");
                           IntegrityPatch(
                               path, static_cast<std::streamoff>(std::filesystem::file_size(path)),
                               std::string(48, '\x5A'));
                         }},
        // The memo file's version byte.
        TIntegrityDamage{"BlobVersionByte",
                         [](IntegrityCheckTest& test) {
                           const std::string path = test.TablePath(".BLB");
                           IntegrityPatch(
                               path,
                               static_cast<std::streamoff>(std::filesystem::file_size(path) - 8),
                               std::string(1, '\0'));
                         }}),
    [](const ::testing::TestParamInfo<TIntegrityDamage>& info) { return info.param.name; });

// A project whose index file lost the start of its header: the open says the database is
// damaged and points to the check, and the empty list does not claim that nothing was collected;
// the check repairs it, and the project opens with every partner.
TEST_F(IntegrityCheckTest, ADamagedTableSaysSoAtOpenAndPointsToTheCheck) {
  const std::string index = TablePath(".IDX");
  IntegrityPatch(index, static_cast<std::streamoff>(std::filesystem::file_size(index)),
                 std::string(48, '\x5A'));
  ASSERT_TRUE(Start());
  EXPECT_FALSE(form_->Partners().ListTable()->Active());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find(kTableDamagedAdvice), std::string::npos)
      << boxes_.Boxes()[0].text;
  auto* linkCount = form_->statusBar()->findChild<QLabel*>("StatusBar1Panel1");
  ASSERT_NE(linkCount, nullptr);
  EXPECT_EQ(linkCount->text().toStdString(), kListNotOpenedStatusText);

  const TIntegrityRun run = RunCheck();
  EXPECT_TRUE(ShowedText(run, kDatabaseRepairedText)) << ::testing::PrintToString(run.shownTexts);
  ASSERT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(ShownURLs(), kIntegrityPartners);
  EXPECT_NE(linkCount->text().toStdString(), kListNotOpenedStatusText);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

TEST_F(IntegrityCheckTest, ATableHeldByAnotherProcessCannotBeCheckedAndStaysUnchanged) {
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " DB-Alpha.DAT"), "ok");
  ASSERT_TRUE(Start());
  ASSERT_FALSE(form_->Partners().ListTable()->Active());
  const std::size_t boxesBefore = boxes_.Boxes().size();
  const std::string data = ReadMainFormTestFile(TablePath(".DAT"));
  const std::string index = ReadMainFormTestFile(TablePath(".IDX"));

  const TIntegrityRun run = RunCheck();
  // The engine's reason is shown: the table is in use elsewhere, not damaged.
  EXPECT_EQ(run.finalText.rfind(std::string(kDatabaseNotCheckedText) + "\r\n", 0), 0u)
      << run.finalText;
  EXPECT_NE(run.finalText.find("11013"), std::string::npos) << run.finalText;
  EXPECT_NE(run.finalText.find(DatabaseRepairAdvice()), std::string::npos) << run.finalText;
  EXPECT_TRUE(run.buttonsEnabled);
  EXPECT_FALSE(run.animationRunning);
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  EXPECT_TRUE(ReadMainFormTestFile(TablePath(".DAT")) == data);
  EXPECT_TRUE(ReadMainFormTestFile(TablePath(".IDX")) == index);
  EXPECT_FALSE(std::filesystem::exists(TablePath(".DBK")));
  EXPECT_EQ(boxes_.Boxes().size(), boxesBefore);

  // Once the other program lets go, the same command checks the table.
  ASSERT_EQ(other.Command("closetable"), "ok");
  EXPECT_EQ(RunCheck().finalText, kDatabaseAlrightText);
}

TEST_F(IntegrityCheckTest, TheDialogCannotBeClosedWhileItChecks) {
  ASSERT_TRUE(Start());
  bool stayedOpen = false;
  AnswerModal<TCheckDatabaseIntegrityForm>([&stayedOpen](TCheckDatabaseIntegrityForm* dialog) {
    dialog->CheckTable().OnVerifyProgress = [dialog, &stayedOpen](dataset::TVDBTable&,
                                                                  std::string_view, uint16_t) {
      dialog->close();
      dialog->reject();
      stayedOpen = dialog->isVisible() && dialog->Busy();
    };
    dialog->CheckAndRepairDatabaseButtonClick();
    EXPECT_TRUE(dialog->isVisible());
    dialog->CloseButtonClick();
  });
  Find<QAction>("MenuToolsCheckDatabaseIntegrity")->trigger();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

}  // namespace
}  // namespace tuvaro::ui
