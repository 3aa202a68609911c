#include "core/project/project.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "core/base/constants.h"
#include "core/project/file_utilities.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::MessageBoxRecorder;
using test_support::TemporaryFolder;

// Projects live in a private program folder; the project list starts and ends empty.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetUserDataFolderOverride(folder_.Path()); }
  void TearDown() override {
    Projects().clear();
    platform::SetUserDataFolderOverride("");
  }

  TProject& AddProject(std::string_view name) {
    Projects().push_back(std::make_unique<TProject>(name));
    return *Projects().back();
  }
  // Writes the table files of `project`, each with its own content, and the side file a commit
  // that a killed process left unfinished.
  void WriteTableFiles(const TProject& project) {
    const std::string base =
        folder_.File(project.DatabaseFileName.substr(0, project.DatabaseFileName.size() - 4));
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
      SaveStringToFile(base + extension, project.Name + extension, false, false);
    }
  }
  // Every file of the folder with its content.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      files[entry.path().filename().string()] = LoadStringFromFile(entry.path().string());
    }
    return files;
  }

  TemporaryFolder folder_;
  MessageBoxRecorder boxes_;
};

TEST_F(ProjectTest, NewProjectHasTheDefaults) {
  const TProject project("My Site");
  EXPECT_EQ(project.Cat.Items(), std::vector<std::string>{std::string(kDefaultCategory)});
  EXPECT_EQ(project.SubCat.Items(), std::vector<std::string>{std::string(kDefaultSubCategory)});
  EXPECT_EQ(project.DatabaseFileName, "DB-My-Site.DAT");
  EXPECT_EQ(project.DatabasePath, folder_.File("DB-My-Site.DAT"));
  EXPECT_EQ(project.EmailPOPServerPort, 110);
  EXPECT_EQ(project.EmailSMTPServerPort, 25);
  EXPECT_EQ(project.LastSearchRow, -1);
  EXPECT_EQ(project.CheckMyLinksChangeStatusText, kStatusWebSiteDown);
  EXPECT_TRUE(project.K.Sorted() && !project.ExportName.Sorted());
}

// The side file goes along: left behind, it would finish its commit in another table of that name.
TEST_F(ProjectTest, RenameMovesTheTableFilesAndTheCommitSideFile) {
  TProject& project = AddProject("My Site");
  WriteTableFiles(project);
  ASSERT_TRUE(project.Rename("My Shop"));
  EXPECT_EQ(project.Name, "My Shop");
  EXPECT_EQ(project.DatabasePath, folder_.File("DB-My-Shop.DAT"));
  const std::map<std::string, std::string> expected{{"DB-My-Shop.DAT", "My Site.DAT"},
                                                    {"DB-My-Shop.IDX", "My Site.IDX"},
                                                    {"DB-My-Shop.BLB", "My Site.BLB"},
                                                    {"DB-My-Shop.JNL", "My Site.JNL"}};
  EXPECT_EQ(Files(), expected);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ProjectTest, RenameToTheSameFileNameOrOnlyAnotherCaseLosesNothing) {
  TProject& project = AddProject("My Site");
  WriteTableFiles(project);
  const auto before = Files();
  ASSERT_TRUE(project.Rename("My-Site"));
  EXPECT_EQ(project.Name, "My-Site");
  EXPECT_EQ(Files(), before);

  ASSERT_TRUE(project.Rename("my-site"));
  EXPECT_EQ(Files().at("DB-my-site.IDX"), "My Site.IDX");
  EXPECT_EQ(Files().size(), 4u);
  EXPECT_TRUE(project.Rename("my-site"));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The project editor renames a copy of the project, which stands for the project itself: a new
// name of the same table files, in any case, is the project's own.
TEST_F(ProjectTest, TheEditorsCopyRenamesToAVariantOfItsOwnName) {
  struct Case {
    const char* name;
    bool renamed;
    const char* dataFile;  // after the rename
  };
  const Case cases[] = {
      {"BIG LIST", true, "DB-BIG-LIST.DAT"},     {"Big-List", true, "DB-Big-List.DAT"},
      {"big-list", true, "DB-big-list.DAT"},     {"bIG lIST", true, "DB-bIG-lIST.DAT"},
      {"Big List 2", true, "DB-Big-List-2.DAT"}, {"Other", false, "DB-Big-List.DAT"},
      {"OTHER", false, "DB-Big-List.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProject& original = AddProject("Big List");
    WriteTableFiles(original);
    AddProject("Other");
    TProject copy("x");
    copy = original;
    const std::size_t boxes = boxes_.Boxes().size();
    EXPECT_EQ(copy.Rename(c.name), c.renamed);
    EXPECT_EQ(copy.DatabaseFileName, c.dataFile);
    EXPECT_EQ(boxes_.Boxes().size() - boxes, c.renamed ? 0u : 1u);
    const std::string base = std::string(c.dataFile).substr(0, std::strlen(c.dataFile) - 4);
    const std::map<std::string, std::string> expected{{base + ".DAT", "Big List.DAT"},
                                                      {base + ".IDX", "Big List.IDX"},
                                                      {base + ".BLB", "Big List.BLB"},
                                                      {base + ".JNL", "Big List.JNL"}};
    EXPECT_EQ(Files(), expected) << "the files keep their content, nothing else is left";
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      std::filesystem::remove(entry.path());
    }
    Projects().clear();
  }
}

// A change of case alone passes through names of its own; a file in the way there stops it
// before anything moved, and the table stays whole under its old names.
TEST_F(ProjectTest, ACaseRenameBlockedOnItsWayLeavesTheFilesWhereTheyWere) {
  TProject& project = AddProject("Big List");
  WriteTableFiles(project);
  SaveStringToFile(folder_.File("DB-BIG-LIST.IDX.renaming"), "in the way", false, false);
  const auto before = Files();
  EXPECT_FALSE(project.Rename("BIG LIST"));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(project.Name, "Big List");
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

TEST_F(ProjectTest, RefusedRenamesChangeNoFile) {
  TProject& project = AddProject("My Site");
  WriteTableFiles(project);
  WriteTableFiles(AddProject("My Shop"));
  // Files that no project owns are not replaced either: the data file moves first, the index
  // file then meets one, and the data file goes back.
  SaveStringToFile(folder_.File("DB-Orphan.IDX"), "orphan index", false, false);
  const auto before = Files();

  // Blanks around a name would be trimmed away when the project file is read back.
  const std::string refused[] = {"My Shop", "My-Shop", "Orphan",   "../outside", "a/b",
                                 "",        "x\ny",    "My Site ", " My Site",   " "};
  for (const std::string& name : refused) {
    EXPECT_FALSE(project.Rename(name)) << name;
    EXPECT_EQ(Files(), before) << name;
    EXPECT_EQ(project.Name, "My Site");
    EXPECT_EQ(project.DatabasePath, folder_.File("DB-My-Site.DAT"));
  }
  ASSERT_EQ(boxes_.Boxes().size(), std::size(refused));
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Changing the project name from \"My Site\" to \"My Shop\" did not work.\n\nMaybe the "
            "new database file names already exist, or there is not enough space on your hard "
            "disk.");
}

// A data folder carried to a FAT or exFAT stick, a Windows or a Mac disk would mix the tables of
// two projects whose file names differ only in case: such a name is refused for a rename and
// passed over for a copy, wherever the folder is now.
TEST_F(ProjectTest, TableFileNamesDifferingOnlyInCaseAreTaken) {
  AddProject("Big List");
  AddProject("Überblick");
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {"big-list", true},    {"BIG LIST", true},  {"big list", true},   {"Big-LIST", true},
      {"überblick", true},   {"ÜBERBLICK", true}, {"Big_List", false},  {"Big.List", false},
      {"Big List 2", false}, {"Biglist", false},  {"uberblick", false},
  };
  for (const Case& c : cases) {
    TProject& project = AddProject("Other");
    WriteTableFiles(project);
    EXPECT_EQ(project.Rename(c.name), !c.taken) << c.name;
    EXPECT_EQ(project.Name, c.taken ? "Other" : c.name) << c.name;
    EXPECT_EQ(SameTableFileName(DatabaseFileNameFor(c.name), "DB-Big-List.DAT") ||
                  SameTableFileName(DatabaseFileNameFor(c.name), "DB-Überblick.DAT"),
              c.taken)
        << c.name;
    for (const std::string& path : TableFilePaths(project.DatabasePath)) {
      std::filesystem::remove(path);
    }
    Projects().pop_back();
  }
  // A copy of "Shop" passes over "Shop 2", whose table file "shop-2" has in another case.
  TProject& shop = AddProject("Shop");
  AddProject("shop-2");
  TProject copy("x");
  copy.AssignAsCopy(shop);
  EXPECT_EQ(copy.Name, "Shop 3");
}

TEST_F(ProjectTest, CopyGetsTheNextFreeNameAndFileName) {
  TProject& shop = AddProject("Shop");
  shop.K.Add("links~1");
  AddProject("Shop 2");
  TProject copy("x");
  copy.AssignAsCopy(shop);
  EXPECT_EQ(copy.Name, "Shop 3");
  EXPECT_EQ(copy.DatabaseFileName, "DB-Shop-3.DAT");
  EXPECT_EQ(copy.DatabasePath, folder_.File("DB-Shop-3.DAT"));
  EXPECT_EQ(copy.K, shop.K);

  // A name whose table file another project or a file on disk already has is passed over.
  AddProject("Shop-3");
  SaveStringToFile(folder_.File("DB-Shop-4.BLB"), "left over", false, false);
  copy.AssignAsCopy(shop);
  EXPECT_EQ(copy.Name, "Shop 5");
}

TEST_F(ProjectTest, ExcludedURLsAreComparedByDomain) {
  TProject project("Site");
  project.UE.Add("http://www.excluded.example.com/");
  project.UE.Add("");
  EXPECT_TRUE(project.IsExcludedURL("http://shop.example.com/a/b.htm"));
  EXPECT_TRUE(project.IsExcludedURL("example.com"));
  EXPECT_FALSE(project.IsExcludedURL("http://www.example.org/"));
}

TEST(StringListTest, SortedListsIgnoreCaseAndDuplicates) {
  TStringList sorted(true);
  for (const char* item : {"b", "A", "links~1", "Links~1", "a", "links~2"}) sorted.Add(item);
  EXPECT_EQ(sorted.Items(), (std::vector<std::string>{"A", "b", "links~1", "links~2"}));
  EXPECT_EQ(sorted.IndexOf("LINKS~2"), 3);
  sorted.Delete(0);
  EXPECT_EQ(sorted.IndexOf("a"), -1);
  EXPECT_THROW(sorted.Delete(9), std::out_of_range);

  TStringList unsorted(false);
  for (const char* item : {"b", "a", "b"}) unsorted.Add(item);
  EXPECT_EQ(unsorted.Items(), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace
}  // namespace tuvaro::core
