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
