#include "engine/storage/overlay_pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace tuvaro::engine {
namespace {

// The write numbers over `page` of `file`, newest first.
std::vector<uint32_t> WritesOver(const TOverlayPages& pages, std::size_t file, int64_t page) {
  std::vector<uint32_t> writes;
  for (uint32_t link = pages.Head(file, page); link != 0;) {
    const TOverlayPages::TLink& at = pages.Link(link);
    writes.push_back(at.entry);
    link = at.next;
  }
  return writes;
}

TEST(OverlayPagesTest, APageListsTheWritesOverItNewestFirst) {
  TOverlayPages pages;
  pages.Add(0, 100, 10);                  // 0: page 0 of the data file
  pages.Add(1, 100, 10);                  // 1: the index file's page 0
  pages.Add(0, kOverlayPageSize - 4, 8);  // 2: across pages 0 and 1
  pages.Add(0, 0, 0);                     // 3: a cut covers no page
  pages.Add(0, kOverlayPageSize * 5, 1);  // 4
  EXPECT_EQ(pages.Indexed(), 5u);
  EXPECT_EQ(WritesOver(pages, 0, 0), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(WritesOver(pages, 0, 1), (std::vector<uint32_t>{2}));
  EXPECT_EQ(WritesOver(pages, 1, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(WritesOver(pages, 0, 5), (std::vector<uint32_t>{4}));
  EXPECT_TRUE(WritesOver(pages, 0, 2).empty());
  EXPECT_TRUE(WritesOver(pages, 2, 0).empty());
}

// Thousands of pages make the table grow many times over; every page keeps its chain.
TEST(OverlayPagesTest, GrowingKeepsEveryChain) {
  TOverlayPages pages;
  constexpr int64_t kPages = 5000;
  for (int64_t page = 0; page < kPages; ++page) pages.Add(0, page * kOverlayPageSize, 1);
  for (int64_t page = 0; page < kPages; ++page) pages.Add(0, page * kOverlayPageSize + 1, 1);
  for (const int64_t page : {int64_t{0}, int64_t{1234}, kPages - 1}) {
    EXPECT_EQ(
        WritesOver(pages, 0, page),
        (std::vector<uint32_t>{static_cast<uint32_t>(kPages + page), static_cast<uint32_t>(page)}));
  }
}

TEST(OverlayPagesTest, ForgettingAnIndexedWriteDropsTheIndex) {
  TOverlayPages pages;
  pages.Add(0, 0, 10);
  pages.Add(0, 5, 10);
  pages.Forget(2);  // keeps both: nothing to drop
  EXPECT_EQ(WritesOver(pages, 0, 0), (std::vector<uint32_t>{1, 0}));
  pages.Forget(1);
  EXPECT_EQ(pages.Indexed(), 0u);
  EXPECT_TRUE(WritesOver(pages, 0, 0).empty());
  pages.Add(0, 0, 10);
  EXPECT_EQ(WritesOver(pages, 0, 0), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace tuvaro::engine
