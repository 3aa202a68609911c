/*
 * Checks how entries of the link directory are built, ordered and counted, and how its page
 * templates are read. MakeLinkPageEntry turns a partner and an order into an entry with a sort
 * key, link, domain and joined text; TLinkPageEntries files such entries under category and sub
 * category, where the sort key decides their order. ParseLinkPageTemplate takes the index file's
 * name out of a template's text, and LinkPageTemplateNames lists the templates in a folder. No
 * window is needed, and only the last test touches the disk.
 */
#include "ui/link_directory/link_directory_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

// Leaves LinksPageLink alone, so the entries made from this partner carry its own URL as their
// link, as the sort keys below show.
TLinkPagePartner EntriesTestPartner(const std::string& title, const std::string& url, int relevance,
                                    bool linksBack) {
  TLinkPagePartner partner;
  partner.URL = url;
  partner.LinksPageLinkText = title;
  partner.Relevance = relevance;
  partner.LinksBack = linksBack;
  return partner;
}

TEST(LinkDirectoryEntriesTest, SortKeyFollowsTheSortTextAndTheLinkBackPrefix) {
  struct Case {
    // Matched exactly, letter case included: "sort by link url" and the empty text select no
    // order, and the key is then just its prefix letter.
    const char* SortText;
    // Decides the prefix letter together with LinksBack. Without it the prefix is Z for every
    // partner; with it, partners that link back get A and the others B, so they sort ahead
    // whatever follows.
    bool LinkBackFirst;
    bool LinksBack;
    // Goes into the key as 200 minus the value, padded to three digits, so that up to 200 a higher
    // relevance sorts first in ascending order: 7 gives 193, 100 gives 100 and 0 gives 200. A
    // value of 250 gives -050.
    int Relevance;
    const char* Key;
  };
  const Case cases[] = {
      {"Sort by link title, then link URL, then relevance", false, true, 100,
       "ZTitlehttp://u.test/100"},
      {"Sort by link title, then relevance, then link URL", true, true, 7,
       "ATitle193http://u.test/"},
      {"Sort by link URL", true, false, 50, "Bhttp://u.test/"},
      {"Sort by relevance, then link title, then link URL", false, false, 0,
       "Z200Titlehttp://u.test/"},
      {"Sort by relevance, then link URL, then link title", false, false, 250,
       "Z-050http://u.test/Title"},
      {"sort by link url", true, true, 1, "A"},
      {"", false, true, 1, "Z"},
  };
  for (const Case& test : cases) {
    const TLinkPageEntry entry = MakeLinkPageEntry(
        EntriesTestPartner("Title", "http://u.test/", test.Relevance, test.LinksBack),
        {test.SortText, test.LinkBackFirst});
    EXPECT_EQ(entry.SortKey, test.Key) << test.SortText;
    // The joined text must begin with the key and then the separator; including the separator
    // proves that the key ends exactly there.
    EXPECT_EQ(entry.Text.substr(0, entry.SortKey.size() + kLinkPageEntrySeparator.size()),
              entry.SortKey + std::string(kLinkPageEntrySeparator));
  }
}

TEST(LinkDirectoryEntriesTest, InvalidLinkFallsBackToThePartnersURL) {
  TLinkPagePartner partner = EntriesTestPartner("T", "http://www.partner.co.uk/home", 0, false);
  partner.LinksPageLink = "not a link";
  TLinkPageEntry entry = MakeLinkPageEntry(partner, {});
  EXPECT_EQ(entry.URL, "http://www.partner.co.uk/home");
  // The leading "www" is dropped, while "co.uk" counts as one ending, so the domain keeps three
  // labels here. For links.other.test below it keeps two.
  EXPECT_EQ(entry.Domain, "partner.co.uk");

  // A script address from someone's page is never a link on the user's pages.
  for (const char* script :
       {"javascript:alert(document.cookie)//x.com/", "JavaScript:a.bc", "data:text/html,x.test"}) {
    // As the links page link, a script is passed over in favour of the partner's URL, in any
    // letter case and even when it contains something that looks like a host.
    partner.LinksPageLink = script;
    EXPECT_EQ(MakeLinkPageEntry(partner, {}).URL, "http://www.partner.co.uk/home") << script;
    // The copy now has the script in both fields, so there is nothing left to fall back to and the
    // link comes out empty.
    TLinkPagePartner stored = partner;
    stored.URL = script;
    EXPECT_EQ(MakeLinkPageEntry(stored, {}).URL, "") << script;
  }

  partner.LinksPageLink = "http://links.other.test/page";
  entry = MakeLinkPageEntry(partner, {});
  EXPECT_EQ(entry.URL, "http://links.other.test/page");
  EXPECT_EQ(entry.Domain, "other.test");
  // With a default order the key is just "Z". Four empty fields follow, which still get their
  // separators, so that domain, title and link keep their positions in the text.
  EXPECT_EQ(entry.Text,
            "Z~!TUVARO!~~!TUVARO!~~!TUVARO!~~!TUVARO!~~!TUVARO!~other.test~!TUVARO!~T"
            "~!TUVARO!~http://links.other.test/page~!TUVARO!~n");
}

TEST(LinkDirectoryEntriesTest, TreeMergesNamesThatDifferInCaseAndCountsItsLevels) {
  TLinkPageEntries entries;
  const TLinkPageOrder order{"Sort by link title, then link URL, then relevance", false};
  entries.Add("Links", "Sub",
              MakeLinkPageEntry(EntriesTestPartner("b", "http://b.test/", 0, false), order));
  entries.Add("links", "SUB",
              MakeLinkPageEntry(EntriesTestPartner("a", "http://a.test/", 0, true), order));
  // The same entry in other letter case is one entry.
  entries.Add("LINKS", "sub",
              MakeLinkPageEntry(EntriesTestPartner("A", "http://A.test/", 0, true), order));
  entries.Add("links", "Other",
              MakeLinkPageEntry(EntriesTestPartner("c", "http://c.test/", 0, false), order));
  entries.Add("Arts", "x",
              MakeLinkPageEntry(EntriesTestPartner("d", "http://d.test/", 0, false), order));

  // Five additions leave two categories. "Arts" comes first although it was added last, and a
  // merged name keeps the spelling it was first added with, here "Links" and "Sub".
  ASSERT_EQ(entries.Categories().size(), 2u);
  EXPECT_EQ(entries.Categories().begin()->first, "Arts");
  const auto& links = *std::next(entries.Categories().begin());
  EXPECT_EQ(links.first, "Links");
  EXPECT_EQ(links.second.begin()->first, "Other");
  const auto& sub = *std::next(links.second.begin());
  EXPECT_EQ(sub.first, "Sub");
  // Two and not three, because "a" and "A" have equal keys once letter case is ignored.
  ASSERT_EQ(sub.second.size(), 2u);
  // Without link-back first the flag does not order: "a" before "b" by title.
  EXPECT_EQ(sub.second.begin()->second.Title, "a");

  // Lookups ignore letter case too. An unknown category or sub category gives -1, which keeps it
  // apart from a count of links.
  EXPECT_EQ(entries.SubCategoryCount("LINKS"), 2);
  EXPECT_EQ(entries.SubCategoryCount("None"), -1);
  // Counts across the sub categories: one link in "Other" and two in "Sub".
  EXPECT_EQ(entries.LinkCountInCategory("links"), 3);
  EXPECT_EQ(entries.LinkCountInCategory("None"), -1);
  EXPECT_EQ(entries.LinkCountInSubCategory("links", "sub"), 2);
  EXPECT_EQ(entries.LinkCountInSubCategory("links", "none"), -1);
  EXPECT_EQ(entries.LinkCountInSubCategory("none", "sub"), -1);
}

TEST(LinkDirectoryEntriesTest, LinkBackFirstPutsPartnersThatLinkBackAhead) {
  TLinkPageEntries entries;
  const TLinkPageOrder order{"Sort by link title, then link URL, then relevance", true};
  entries.Add("C", "S",
              MakeLinkPageEntry(EntriesTestPartner("a", "http://a.test/", 0, false), order));
  entries.Add("C", "S",
              MakeLinkPageEntry(EntriesTestPartner("z", "http://z.test/", 0, true), order));
  const auto& links = entries.Categories().begin()->second.begin()->second;
  EXPECT_EQ(links.begin()->second.Title, "z");
}

TEST(LinkDirectoryEntriesTest, TemplateNamesItsIndexFile) {
  struct Case {
    const char* Template;
    // Slashes in the given name become dashes, so it can't lead into another folder:
    // "../../outside.htm" turns into "..-..-outside.htm". An empty name or ".." gives the default
    // links.htm.
    const char* IndexFileName;
    // False for a .txt name in any letter case; other names count as HTML, even one without a
    // usual page extension such as "-etc-cron.d-x".
    bool HTML;
    // The template without its file name tag. The first complete tag is taken out, whatever its
    // letter case; a second one stays in the text, and so does a tag without its closing bracket.
    const char* Text;
  };
  const Case cases[] = {
      {"<p>x</p>", "links.htm", true, "<p>x</p>"},
      {"a[t-file-name:index.html]b", "index.html", true, "ab"},
      {"[T-File-Name:links.TXT]x", "links.TXT", false, "x"},
      {"[T-File-Name:../../outside.htm]", "..-..-outside.htm", true, ""},
      {"[T-File-Name:/etc/cron.d/x]", "-etc-cron.d-x", true, ""},
      {"[T-File-Name:..]", "links.htm", true, ""},
      {"[T-File-Name:]x", "links.htm", true, "x"},
      {"[T-File-Name:open", "links.htm", true, "[T-File-Name:open"},
      {"[T-File-Name:a.htm][T-File-Name:b.htm]", "a.htm", true, "[T-File-Name:b.htm]"},
  };
  for (const Case& test : cases) {
    const TLinkPageTemplate parsed = ParseLinkPageTemplate(test.Template);
    EXPECT_EQ(parsed.IndexFileName, test.IndexFileName) << test.Template;
    EXPECT_EQ(parsed.HTML, test.HTML) << test.Template;
    EXPECT_EQ(parsed.Text, test.Text) << test.Template;
  }
}

TEST(LinkDirectoryEntriesTest, TemplateListHoldsPlainFilesButArchives) {
  test_support::TemporaryFolder folder;
  // The last extension decides, in any letter case: pack.ZIP is left out as an archive, while
  // c.zip.htm is listed. The folder made below is left out as well.
  for (const char* name : {"b.htm", "A.txt", "pack.ZIP", "c.zip.htm"})
    std::ofstream(folder.File(name)) << "x";
  std::filesystem::create_directory(folder.File("Sub Folder"));
  EXPECT_EQ(LinkPageTemplateNames(folder.Path()),
            (std::vector<std::string>{"A.txt", "b.htm", "c.zip.htm"}));
  // A folder that does not exist gives an empty list instead of an error.
  EXPECT_TRUE(LinkPageTemplateNames(folder.File("missing")).empty());
}

}  // namespace
}  // namespace tuvaro::ui
