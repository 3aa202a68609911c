/*
 * Checks how category and sub-category names turn into the file names of a run's pages: the
 * spelling of a single name, the uniqueness of names within a run, and the round trip through the
 * record text. Spelling is tested through OfOneCategory, which needs no entries. The other two
 * tests first fill a TLinkPageEntries and build TLinkPageNames from it and the index file name,
 * because a name's number depends on which other pages exist.
 */
#include "ui/link_directory/link_page_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/ascii_case.h"

namespace tuvaro::ui {
namespace {

TEST(LinkPageNamesTest, PageFileNamesAreReadableASCIIThatNeedsNoEscaping) {
  struct Case {
    const char* Index;
    const char* Category;
    const char* SubCategory;  // null: the category's page
    const char* FileName;
  };
  // The extension is taken from the index file name after its last dot: "my.links.htm" gives
  // ".htm", "links" gives none, and "links.h#m" is cleaned to ".h-m".
  const Case cases[] = {
      {"links.htm", "Arts & Crafts", nullptr, "Arts-Crafts.htm"},
      {"links.htm", "Arts & Crafts", "Kids' Toys", "Arts-Crafts-Kids-Toys.htm"},
      {"links.TXT", "Müller Straße", nullptr, "Mueller-Strasse.TXT"},
      {"my.links.htm", "Café", "Crème brûlée", "Cafe-Creme-brulee.htm"},
      {"links.htm", "Фотография", nullptr, "Fotografiya.htm"},
      {"links.htm", "Литература", nullptr, "Literatura.htm"},
      {"links.htm", "Объявления Тетрадь", nullptr, "Obyavleniya-Tetrad.htm"},
      {"links.htm", "Zażółć gęślą", nullptr, "Zazolc-gesla.htm"},
      {"links.htm", "Ελλάδα", nullptr, "Ellada.htm"},
      {"links.htm", "日本", nullptr, "ri-ben.htm"},
      {"links.htm", "مرحبا", nullptr, "mrhba.htm"},
      {"index.html", "a\\b/c:d*e?f\"g<h>i|j", nullptr, "a-b-c-d-e-f-g-h-i-j.html"},
      {"links.htm", "javascript&#58;alert(2)", nullptr, "javascript-58-alert-2.htm"},
      {"links.htm", "C#", nullptr, "C.htm"},
      {"links.htm", "FAQ?", "100%", "FAQ-100.htm"},
      {"links.htm", "../../etc/passwd", nullptr, "etc-passwd.htm"},
      {"links.htm", ".htaccess", nullptr, "htaccess.htm"},
      {"links.htm", "-rf", nullptr, "rf.htm"},
      {"links", "..", nullptr, "page"},
      {"links", "???", "", "page-2"},  // the category's own page is "page"
      {"links.h#m", "x", nullptr, "x.h-m"},
      {"links.htm", "\xff\xfe", nullptr, "page.htm"},
  };
  for (const Case& test : cases) {
    const TLinkPageNames names = TLinkPageNames::OfOneCategory(
        test.Index, test.Category, test.SubCategory == nullptr ? "" : test.SubCategory);
    const std::string name = test.SubCategory == nullptr
                                 ? names.Category(test.Category)
                                 : names.SubCategory(test.Category, test.SubCategory);
    EXPECT_EQ(name, test.FileName) << test.Category;
    EXPECT_EQ(PageFileLink(name), name) << "needs no escaping: " << name;
  }
  // Plain letters need no transliteration, so only the length limit can shorten this name.
  EXPECT_LE(PageFileBaseName(std::string(400, 'x')).size(), 100u);
}

// Names that give one file name each: the run still writes one page per category and
// sub-category, none of them over the index page, also where they differ only in case.
TEST(LinkPageNamesTest, NoTwoPagesOfARunShareANameAndTheIndexNameIsReserved) {
  // The rows collide across levels too: "links" with "x" and the category "Links-x" both lead to
  // links-x, and the first four rows all lead to A-B-C as sub-category pages.
  const std::pair<const char*, const char*> partners[] = {
      {"A B", "C"},         {"A-B", "C"},   {"A", "B C"},     {"A", "B-C"},
      {"links", "x"},       {"LINKS", "y"}, {"Links-x", "z"}, {"Фотография", "a"},
      {"Fotografiya", "a"}, {"C#", "1"},    {"C?", "1"},      {"C", "1"},
  };
  TLinkPageEntries entries;
  for (const auto& [category, subCategory] : partners) {
    TLinkPageEntry entry;
    entry.URL = "http://a.example/";
    entry.Text = std::string(category) + subCategory;
    ASSERT_TRUE(entries.Add(category, subCategory, entry));
  }
  const TLinkPageNames names(entries, "links.htm");
  // Starting with the index name makes a page called links.htm fail its insert; lower-casing makes
  // names that differ only in case fail as well.
  std::set<std::string> seen{"links.htm"};
  for (const auto& [category, subCategories] : entries.Categories()) {
    EXPECT_TRUE(seen.insert(platform::AsciiLowerCase(names.Category(category))).second)
        << names.Category(category);
    for (const auto& subCategory : subCategories) {
      const std::string& name = names.SubCategory(category, subCategory.first);
      EXPECT_TRUE(seen.insert(platform::AsciiLowerCase(name)).second) << name;
    }
  }
  // The first of two alike keeps the plain name; categories come before sub-categories.
  EXPECT_EQ(names.Category("A"), "A.htm");
  EXPECT_EQ(names.Category("A B"), "A-B.htm");
  EXPECT_EQ(names.Category("A-B"), "A-B-2.htm");
  // Three pages want A-B-C.htm, so the later two get -2 and -3.
  EXPECT_EQ(names.SubCategory("A", "B C"), "A-B-C.htm");
  EXPECT_EQ(names.SubCategory("A", "B-C"), "A-B-C-2.htm");
  EXPECT_EQ(names.SubCategory("A B", "C"), "A-B-C-3.htm");
  // The index already holds links.htm, so even the first category of that name is numbered.
  EXPECT_EQ(names.Category("links"), "links-2.htm");
  EXPECT_THROW(names.Category("absent"), std::out_of_range);
}

// A run's names are kept on disk for the mails that name its pages: what is read back is what
// the run gave, found without regard to case; a damaged record gives none, never wrong names.
TEST(LinkPageNamesTest, ARunsNamesReadBackAsTheRunGaveThem) {
  TLinkPageEntries entries;
  TLinkPageEntry entry;
  entry.URL = "http://a.example/";
  // "A-B" and "links" get numbered names that their spelling alone would not give back, and the
  // last one puts a tab and quotes into the record text.
  for (const char* category : {"A B", "A-B", "links", "Tab\there \"quoted\""}) {
    entry.Text = category;
    ASSERT_TRUE(entries.Add(category, "Sub", entry));
  }
  const TLinkPageNames names(entries, "links.htm");
  const std::optional<TLinkPageNames> read = TLinkPageNames::FromRecordText(names.RecordText());
  ASSERT_TRUE(read.has_value());
  for (const auto& [category, subCategories] : entries.Categories()) {
    // The null check must stop the test before the next line dereferences the pointer.
    ASSERT_NE(read->FindCategory(platform::AsciiLowerCase(category)), nullptr) << category;
    EXPECT_EQ(*read->FindCategory(platform::AsciiLowerCase(category)), names.Category(category));
    ASSERT_NE(read->FindSubCategory(category, "SUB"), nullptr) << category;
    EXPECT_EQ(*read->FindSubCategory(category, "SUB"), names.SubCategory(category, "Sub"));
  }
  EXPECT_EQ(read->FindCategory("absent"), nullptr);
  // The fourth text is well-formed JSON, so parsing without an error is not enough for a record to
  // be accepted.
  for (const char* damaged :
       {"", "{", "{\"category\":\"A\"}", "[{\"category\":\"A\"}]", "\xFF\xFE"})
    EXPECT_FALSE(TLinkPageNames::FromRecordText(damaged).has_value()) << damaged;
}

}  // namespace
}  // namespace tuvaro::ui
