#include "ui/link_directory/link_page_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LinkPageFilesTest : public ::testing::Test {
 protected:
  TLinkPageFolder Output() const {
    return TLinkPageFolder(output_.Path() + "/",
                           LinkPageListPath(data_.Path() + "/", output_.Path()));
  }

  test_support::TemporaryFolder output_;  // the user's site
  test_support::TemporaryFolder data_;    // the program's data folder
};

// The user's own index.htm, a link and a folder stand where pages of the run would go: only what
// an earlier run wrote is replaced without a question.
TEST_F(LinkPageFilesTest, OnlyFilesThatAnEarlierRunWroteAreNotForeign) {
  WriteFile(output_.File("index.htm"), "the user's home page");
  std::filesystem::create_symlink("/etc/passwd", output_.File("Arts.htm"));
  std::filesystem::create_directory(output_.File("Books.htm"));
  const std::vector<TLinkPageFile> pages = {{"links.htm", "index"},
                                            {"index.htm", "a category named index"},
                                            {"Arts.htm", "arts"},
                                            {"Books.htm", "books"},
                                            {"New.htm", "new"}};
  EXPECT_EQ(Output().ForeignFiles(pages),
            (std::vector<std::string>{"index.htm", "Arts.htm", "Books.htm"}));

  // Once written by a run, a page is the program's own the next time.
  TLinkPageFolder output = Output();
  const std::vector<TLinkPageFile> first = {{"links.htm", "1"}, {"New.htm", "1"}};
  EXPECT_TRUE(output.Write(first).empty());
  EXPECT_EQ(FileText(output_.File("New.htm")), "1");
  EXPECT_EQ(Output().ForeignFiles(pages),
            (std::vector<std::string>{"index.htm", "Arts.htm", "Books.htm"}));
  // Another folder has a list of its own.
  test_support::TemporaryFolder other;
  WriteFile(other.File("links.htm"), "someone else's");
  TLinkPageFolder elsewhere(other.Path() + "/", LinkPageListPath(data_.Path() + "/", other.Path()));
  EXPECT_EQ(elsewhere.ForeignFiles(first), (std::vector<std::string>{"links.htm"}));
  EXPECT_EQ(FileText(output_.File("index.htm")), "the user's home page");
}

// A server that ignores case takes a page for the user's file of the same name in another case:
// "INDEX.htm" uploaded replaces his "index.htm". The question names his file.
TEST_F(LinkPageFilesTest, FilesThatDifferOnlyInCaseAreAskedAbout) {
  const struct {
    const char* present;  // the user's file
    const char* page;     // the run's page
    bool asked;
  } cases[] = {
      {"index.htm", "INDEX.htm", true},   {"Arts.htm", "arts.HTM", true},
      {".HTACCESS", ".htaccess", true},   {"Über.htm", "über.htm", true},
      {"index.htm", "index.html", false}, {"Arts.htm", "Arts-2.htm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.present) + " / " + c.page);
    test_support::TemporaryFolder site;
    WriteFile(site.File(c.present), "the user's");
    const TLinkPageFolder output(site.Path() + "/",
                                 LinkPageListPath(data_.Path() + "/", site.Path()));
    const std::vector<std::string> expected =
        c.asked ? std::vector<std::string>{c.present} : std::vector<std::string>{};
    EXPECT_EQ(output.ForeignFiles({{c.page, "page"}}), expected);
  }
}

// A "yes" to replacing a file holds for the page as the program wrote it, not for whatever the
// user puts under its name later: a page he restored (or changed) is asked about again; one that
// holds what the program wrote is not.
TEST_F(LinkPageFilesTest, AWrittenPageIsTheProgramsOnlyAsItWasWritten) {
  WriteFile(output_.File("about.htm"), "the user's about page");
  const std::vector<TLinkPageFile> pages = {{"links.htm", "index"}, {"about.htm", "a category"}};
  ASSERT_EQ(Output().ForeignFiles(pages), std::vector<std::string>{"about.htm"});
  ASSERT_TRUE(Output().Write(pages).empty());  // the user said yes
  EXPECT_TRUE(Output().ForeignFiles(pages).empty());

  const struct {
    const char* content;
    bool asked;
  } cases[] = {
      {"the user's about page", true},  // restored from his backup
      {"a categorY", true},             // same size, other text
      {"a category", false},            // what the program wrote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(output_.File("about.htm"), c.content);
    EXPECT_EQ(Output().ForeignFiles(pages),
              c.asked ? std::vector<std::string>{"about.htm"} : std::vector<std::string>{});
  }
  std::filesystem::remove(output_.File("about.htm"));
  std::filesystem::create_directory(output_.File("about.htm"));
  EXPECT_EQ(Output().ForeignFiles(pages), std::vector<std::string>{"about.htm"});
}

// The list of written pages keeps its form, a name a line, so that an older version still reads
// it; a list such a version kept (without the contents) counts its pages as written as they are.
TEST_F(LinkPageFilesTest, AListWithoutContentsCountsItsPagesAsWritten) {
  const std::string list = LinkPageListPath(data_.Path() + "/", output_.Path());
  std::filesystem::create_directories(std::filesystem::path(list).parent_path());
  WriteFile(list, "links.htm\nabout.htm\n");
  WriteFile(output_.File("about.htm"), "written by an older version");
  const std::vector<TLinkPageFile> pages = {{"links.htm", "index"}, {"about.htm", "about"}};
  EXPECT_TRUE(Output().ForeignFiles(pages).empty());
  ASSERT_TRUE(Output().Write({{"links.htm", "index"}, {"new.htm", "new"}}).empty());
  EXPECT_EQ(FileText(list), "links.htm\nabout.htm\nnew.htm\n");
  EXPECT_TRUE(Output().ForeignFiles(pages).empty());
  WriteFile(output_.File("links.htm"), "the user's own index");
  EXPECT_EQ(Output().ForeignFiles(pages), std::vector<std::string>{"links.htm"});
}

TEST_F(LinkPageFilesTest, ADamagedOrUnreadableListKnowsNoPage) {
  const std::vector<TLinkPageFile> pages = {{"links.htm", "x"}};
  TLinkPageFolder output = Output();
  ASSERT_TRUE(output.Write(pages).empty());
  const std::string list = LinkPageListPath(data_.Path() + "/", output_.Path());
  WriteFile(list, std::string("\0\xff links.htm\r\nlinks.ht", 22));
  EXPECT_EQ(Output().ForeignFiles(pages), (std::vector<std::string>{"links.htm"}));
  if (geteuid() != 0) {
    std::filesystem::permissions(list, std::filesystem::perms::none);
    EXPECT_EQ(Output().ForeignFiles(pages), (std::vector<std::string>{"links.htm"}));
  }
}

// A run killed between the list and the pages leaves the list naming pages it did not write yet;
// a page that cannot be written is told, and the others are written.
TEST_F(LinkPageFilesTest, TheListIsWrittenBeforeThePagesAndFailuresAreNamed) {
  std::filesystem::create_directory(output_.File("Arts.htm"));
  const std::vector<TLinkPageFile> pages = {{"links.htm", "i"}, {"Arts.htm", "a"}, {"B.htm", "b"}};
  const std::vector<TLinkPageWriteFailure> failures = Output().Write(pages);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Name, "Arts.htm");
  EXPECT_FALSE(failures[0].Reason.empty());
  EXPECT_EQ(FileText(output_.File("B.htm")), "b");
  EXPECT_EQ(FileText(LinkPageListPath(data_.Path() + "/", output_.Path())),
            "links.htm\nArts.htm\nB.htm\n");
}

}  // namespace
}  // namespace tuvaro::ui
