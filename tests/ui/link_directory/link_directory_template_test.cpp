/*
 * Expands link directory templates with TLinkPageBuilder and compares the index page and the pages
 * cut from save blocks with exact texts or parsed attributes. A table of plain links becomes the
 * entry tree that the builder asks for through a callback; the fixture's Expand runs one build,
 * replaces the template text with the result and gathers the pages by name. Progress and message
 * boxes are recorded, so that tests can see cancellation and warnings. The later tests feed
 * hostile partner texts through the same path and read the result with an HTML5 parser, since
 * plain text search cannot show where an attribute really ends.
 */
#include "ui/link_directory/link_directory_template.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

// Counts what a run reports and presses Cancel at a chosen pass of message processing.
class TemplateTestProgress : public TLinkPagesProgress {
 public:
  // Clears only the bar. The pass counter and the cancel flag outlive a reset, so a cancel stays
  // in force if the builder resets the progress.
  void Reset() override { maximum_ = position_ = 0; }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
  int Maximum() const override { return maximum_; }
  void SetMaximum(int maximum) override { maximum_ = maximum; }
  void StepBy(int amount) override { position_ += amount; }
  bool Canceled() const override { return canceled_; }
  void ProcessMessages() override {
    // The counter is raised before the comparison and so starts at 1. With cancelAtPass left at 0
    // no pass matches and the run is not cancelled; with 1 the very first pass cancels it.
    if (++passes == cancelAtPass) canceled_ = true;
  }

  std::vector<std::string> statuses;
  int passes = 0;
  int cancelAtPass = 0;

 private:
  int maximum_ = 0;
  int position_ = 0;
  bool canceled_ = false;
};

struct TemplateTestLink {
  std::string Category;
  std::string SubCategory;
  std::string Title;
  std::string URL;
  std::string Description;
  std::string Banner;
  bool LinksBack;
};

// Arts/Paint: Alpha (links back) and Beta (with a banner); Books/Novels: Gamma.
const std::vector<TemplateTestLink> kTemplateTestLinks = {
    {"Arts", "Paint", "Alpha", "http://alpha.test/", "A & B <i>", "", true},
    {"Arts", "Paint", "Beta", "http://www.beta.test/x", "", "http://b.test/b.gif", false},
    {"Books", "Novels", "Gamma", "http://gamma.test/", "", "", false},
};

// Turns the flat rows into the builder's tree. Rows that share a category and sub-category are
// added under the same two names, so Alpha and Beta both land in Arts/Paint.
TLinkPageEntries TemplateTestTree(const std::vector<TemplateTestLink>& links) {
  TLinkPageEntries entries;
  for (const TemplateTestLink& link : links) {
    TLinkPagePartner partner;
    partner.URL = link.URL;
    partner.LinksPageLinkText = link.Title;
    partner.LinksPageDescription = link.Description;
    partner.LinksPageBannerURL = link.Banner;
    partner.LinksBack = link.LinksBack;
    entries.Add(
        link.Category, link.SubCategory,
        MakeLinkPageEntry(partner, {"Sort by link title, then link URL, then relevance", false}));
  }
  return entries;
}

class LinkDirectoryTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    site_.HomepageURL = "http://www.me.test/";
    // The ampersand, the angle brackets and the blanks make it visible whether a text was encoded:
    // HTML mode gives Me&#32;&&#32;&lt;You&gt;, text mode leaves the name as it is.
    site_.CompanyName = "Me & <You>";
    site_.LinkBackImageURL = "http://me.test/back.gif";
    // A fixed day keeps the long date stable: March 5, 2026 comes out as a Thursday.
    site_.Today = *core::TryEncodeDateTime({2026, 3, 5});
  }

  // Expands `text` over `links`; the result of the build.
  bool Expand(std::string& text, bool html,
              const std::vector<TemplateTestLink>& links = kTemplateTestLinks) {
    // The callback hands over the tree and the total number of links only when the builder asks
    // for them. collected_ records that request, which is how tests tell a build refused early
    // from one that failed later. It is not cleared here, so a test with several builds must reset
    // it itself.
    TLinkPageBuilder builder(nullptr, progress_, site_,
                             [this, &links](TLinkPageEntries& entries, int& count) {
                               collected_ = true;
                               entries = TemplateTestTree(links);
                               count = static_cast<int>(links.size());
                               return true;
                             });
    const bool built = builder.Build(text, IndexPath(html), html, "My Template.htm");
    // Only the pages of the latest build are kept. Two pages with one name would overwrite each
    // other on disk, and a map would hide that, so the emplace result is checked for each page.
    pages_.clear();
    for (const TLinkPageFile& page : builder.Pages()) {
      EXPECT_TRUE(pages_.emplace(page.Name, page.Text).second) << "two pages named " << page.Name;
    }
    return built;
  }

  // The index path also decides the ending of the generated pages: the page for Arts/Paint is
  // Arts-Paint.htm in HTML mode and Arts-Paint.txt in text mode.
  std::string IndexPath(bool html) const { return folder_.File(html ? "links.htm" : "links.txt"); }
  std::string Page(const std::string& name) const {
    const auto found = pages_.find(name);
    // A missing page yields a text that names it, so a failed comparison says which page was not
    // made.
    return found == pages_.end() ? "(no page " + name + ")" : found->second;
  }

  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  TemplateTestProgress progress_;
  TLinkPageSite site_;
  bool collected_ = false;
  std::map<std::string, std::string> pages_;  // the save-block pages of the last build
};

// One row of a table test: Name labels a failure, HTML selects the mode, and Expected is the whole
// index page, compared exactly.
struct TemplateCase {
  const char* Name;
  bool HTML;
  const char* Template;
  const char* Expected;
};

TEST_F(LinkDirectoryTemplateTest, TemplatesExpandIntoTheirPages) {
  // A variable without a value expands to nothing, which leaves the bare separators in the picture
  // rows. Alpha alone links back, so only it gets the link back picture, and only in HTML mode. In
  // that mode blanks in texts become &#32; and a lone '&' stays as written, as the description "A
  // & B <i>" shows.
  const TemplateCase cases[] = {
      {"nested repeats", true,
       "<HTML>[T-Category-Repeat]<h1>[T-Category-Nr]. [T-Category-Name] "
       "([T-Number-of-links-in-category]/[T-Number-of-sub-categories])</h1>"
       "[T-Sub-Category-Repeat]<h2>[t-sub-category-nr] [T-Sub-Category-Name] "
       "[T-Number-of-links-in-sub-category]</h2>[T-Link-Repeat]<a href=\"[T-Link-URL]\">"
       "[T-Link-Nr] [T-Link-Title] [T-Link-Domain]</a>[T-Link-Repeat-End]"
       "[T-Sub-Category-Repeat-End][T-Category-Repeat-End]</HTML>",
       "<HTML><h1>1. Arts (2/1)</h1><h2>1 Paint 2</h2><a href=\"http://alpha.test/\">1 Alpha "
       "alpha.test</a><a href=\"http://www.beta.test/x\">2 Beta beta.test</a>"
       "<h1>2. Books (1/1)</h1><h2>1 Novels 1</h2><a href=\"http://gamma.test/\">1 Gamma "
       "gamma.test</a></HTML>"},
      {"lower levels outside their parent stay", false,
       "[T-Sub-Category-Repeat]x[T-Sub-Category-Name][T-Sub-Category-Repeat-End]"
       "[T-Link-Repeat][T-Link-Title][T-Link-Repeat-End][T-Category-Name]",
       "[T-Sub-Category-Repeat]x[T-Sub-Category-Name][T-Sub-Category-Repeat-End]"
       "[T-Link-Repeat][T-Link-Title][T-Link-Repeat-End][T-Category-Name]"},
      {"two category blocks", false,
       "[T-Category-Repeat][T-Category-Name],[T-Category-Repeat-End]|"
       "[T-Category-Repeat][T-Category-Nr][T-Category-Repeat-End]",
       "Arts,Books,|12"},
      {"older variable names", false, "[PLV-Number-of-categories] [plv-plv] [T-PLV]",
       "2 Built with TUVARO - Link Partner Manager, https://www.tuvaro.example/ Built with "
       "TUVARO - Link Partner Manager, https://www.tuvaro.example/"},
      {"link pictures in text mode", false,
       "[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]<[T-Link-Banner]|"
       "[T-Link-Banner-Full]|[T-Link-Back-Image]|[T-Link-Description]|[T-Link-Banner-URL]>"
       "[T-Link-Repeat-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]",
       "<|||A & B <i>|><http://b.test/b.gif||||http://b.test/b.gif><||||>"},
      {"link pictures in HTML", true,
       "[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]<[T-Link-Banner]|"
       "[T-Link-Banner-Full]|[T-Link-Back-Image]|[T-Link-Description]>"
       "[T-Link-Repeat-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]",
       "<||<IMG SRC=\"http://me.test/back.gif\" ALT=\"Alpha\" "
       "BORDER=\"0\">|A&#32;&&#32;B&#32;&lt;i&gt;>"
       "<<IMG SRC=\"http://b.test/b.gif\" ALT=\"Beta\" BORDER=\"0\">|<A "
       "HREF=\"http://www.beta.test/x\" TARGET=\"_blank\"><IMG SRC=\"http://b.test/b.gif\" "
       "ALT=\"Beta\" BORDER=\"0\"></A>||><|||>"},
      {"text around the HTML element goes", true,
       "<!-- made by hand --><html><body>[T-Number-of-categories]</body></html>\r\ntail",
       "<html><body>2</body></html>"},
      // An HTML5 page keeps the document type that stands right before its html element.
      {"a document type right before the HTML element stays", true,
       "[T-Description-Begin]d[T-Description-End]\r\n<!DOCTYPE html>\r\n<html>"
       "[T-Number-of-categories]</html>",
       "<!DOCTYPE html>\r\n<html>2</html>"},
      {"a document type with other text before the HTML element goes", true,
       "<!doctype html><!-- c --><html>[T-Number-of-categories]</html>", "<html>2</html>"},
      {"text mode keeps everything", false, "<!-- c --><html>[T-Company-Name]</html> tail",
       "<!-- c --><html>Me & <You></html> tail"},
      {"global variables", true,
       "[T-Domain]|[T-Homepage-URL]|[T-Home-File-Name]|[T-Company-Name]|"
       "[T-Total-Number-Of-Links]|[T-Today-Date-Long]",
       "me.test|http://www.me.test/"
       "|links.htm|Me&#32;&&#32;&lt;You&gt;|3|Thursday,&#32;March&#32;5,&#32;2026"},
      {"description block", false, "a[T-Description-Begin]about[T-Description-End]b", "ab"},
      {"credit line", true, "[TUVARO]",
       "Built with <A HREF=\"https://www.tuvaro.example/\" TARGET=\"_blank\">TUVARO - Link "
       "Partner Manager</A>"},
  };
  for (const TemplateCase& test : cases) {
    // Build works on the text in place, so each row needs a copy of its own.
    std::string text = test.Template;
    EXPECT_TRUE(Expand(text, test.HTML)) << test.Name;
    EXPECT_EQ(text, test.Expected) << test.Name;
  }
  // Even the unresolved markers of lower levels outside their parent must not raise a message.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The text inside a save block leaves the index page and becomes a page named after its category,
// while the text after the block stays, here the link to that page. The blocks nest: the Arts page
// keeps its link to Arts-Paint.htm but not the text of that inner page.
TEST_F(LinkDirectoryTemplateTest, SaveBlocksWritePagesWithoutTheirInnerPages) {
  std::string text =
      "<HTML>[T-Category-Repeat][T-Category-Save]<p>[T-Company-Name] [T-Category-Name]"
      "[T-Sub-Category-Repeat][T-Sub-Category-Save]<q>[T-Sub-Category-Name]:[T-Link-Repeat]"
      "[T-Link-Title];[T-Link-Repeat-End]</q>[T-Sub-Category-Save-End]"
      "<a href=\"[T-Sub-Category-Filename]\">[T-Sub-Category-Name]</a>"
      "[T-Sub-Category-Repeat-End]</p>[T-Category-Save-End]"
      "<a href=\"[T-Category-Filename]\">[T-Category-Name]</a>[T-Category-Repeat-End]</HTML>";
  ASSERT_TRUE(Expand(text, true));
  EXPECT_EQ(text, "<HTML><a href=\"Arts.htm\">Arts</a><a href=\"Books.htm\">Books</a></HTML>");
  EXPECT_EQ(Page("Arts.htm"),
            "<p>Me&#32;&&#32;&lt;You&gt; Arts<a href=\"Arts-Paint.htm\">Paint</a></p>");
  EXPECT_EQ(Page("Arts-Paint.htm"), "<q>Paint:Alpha;Beta;</q>");
  EXPECT_EQ(Page("Books-Novels.htm"), "<q>Novels:Gamma;</q>");
  // Two categories with one sub-category each give 2 + 2 pages.
  EXPECT_EQ(pages_.size(), 4u);
  // Build only hands its pages over in memory, so nothing may appear beside the index path.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Arts.htm"))) << "written by the caller";
}

// Each row has a start marker without its end or the reverse. In the third the category pair is
// balanced and only the link level inside it is not, so each level has to be counted by itself.
// The message must name the level at fault and the template file.
TEST_F(LinkDirectoryTemplateTest, UnbalancedRepeatMarkersStopBeforeAnythingIsRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"[T-Category-Repeat]x", "[T-Category-Repeat] commands as [T-Category-Repeat-End]"},
      {"[T-Sub-Category-Repeat-End]", "[T-Sub-Category-Repeat] commands as "},
      {"[T-Category-Repeat][T-Link-Repeat][T-Category-Repeat-End]",
       "[T-Link-Repeat] commands as [T-Link-Repeat-End]"},
  };
  for (const auto& [source, named] : cases) {
    std::string text = source;
    // The flag would otherwise still hold the value of the previous row.
    collected_ = false;
    EXPECT_FALSE(Expand(text, true)) << source;
    EXPECT_FALSE(collected_) << source;
    ASSERT_FALSE(boxes_.Boxes().empty());
    // Boxes pile up over the rows, so the newest one belongs to this build.
    const std::string& message = boxes_.Boxes().back().text;
    EXPECT_NE(message.find(named), std::string::npos) << message;
    EXPECT_NE(message.find("in the template file \"My Template.htm\"."), std::string::npos);
  }
}

TEST_F(LinkDirectoryTemplateTest, AffiliateLinkWithoutCreditVariableIsToldAndTheBuildGoesOn) {
  site_.AffiliateURL = "www.tuvaro.example/?aff=7";
  std::string text = "no credit";
  EXPECT_TRUE(Expand(text, true));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("\"[TUVARO]\" is missing"), std::string::npos);

  text = "[tuvaro]";
  EXPECT_TRUE(Expand(text, false));
  EXPECT_EQ(text, "Built with TUVARO - Link Partner Manager, http://www.tuvaro.example/?aff=7");
}

TEST_F(LinkDirectoryTemplateTest, NewProjectsLinkBackPictureCountsAsNone) {
  site_.LinkBackImageURL = "http://www.";
  std::string text =
      "[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]([T-Link-Back-Image])"
      "[T-Link-Repeat-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]";
  ASSERT_TRUE(Expand(text, true));
  EXPECT_EQ(text, "()()()");
}

// Makes categories C1, C2 and so on with one equal link each, so that cells differ only by their
// category.
std::vector<TemplateTestLink> TemplateTestCategories(int count) {
  std::vector<TemplateTestLink> links;
  for (int i = 1; i <= count; ++i)
    links.push_back({"C" + std::to_string(i), "S", "T", "http://t.test/", "", "", false});
  return links;
}

// Builds one expected table cell, including the line break that follows it. The width is given as
// text so that a test states the expected percentage itself.
std::string TemplateTestCell(const std::string& width, const std::string& content) {
  return "<td width=\"" + width + "\" valign=\"top\">" + content + "</td>\r\n";
}

// Seven categories in three columns are split 3, 2 and 2, with the extra one in the first column:
// 1 to 3, then 4 and 5, then 6 and 7. Read by rows this gives 1 4 6, 2 5 7 and 3. The last row
// ends after its single cell, with no empty cells to fill it up, and a third of 100 is written as
// 33%.
TEST_F(LinkDirectoryTemplateTest, CategoryTableFillsColumnsTopToBottom) {
  std::string text =
      "<table>[T-Insert-Category-Table ColumnCount=3,CategoryHTML='[T-Category-Nr]']"
      "</table>";
  ASSERT_TRUE(Expand(text, false, TemplateTestCategories(7)));
  const auto cell = [](int number) { return TemplateTestCell("33%", std::to_string(number)); };
  const std::string row = "\r\n<tr>\r\n";
  EXPECT_EQ(text, "<table>" + row + cell(1) + cell(4) + cell(6) + "</tr>\r\n" + row + cell(2) +
                      cell(5) + cell(7) + "</tr>\r\n" + row + cell(3) + "</tr>\r\n</table>");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Commands are split at commas and closed by "]", but neither counts inside quotes, and one kind
// of quote may hold the other. So the comma in "Paint, 2", the variables' brackets and the quoted
// href all survive. Command names match in either case, the blank in ' .' is kept, and the unknown
// command Other is passed over without effect on the table.
TEST_F(LinkDirectoryTemplateTest, CategoryTableCommandsKeepQuotedCommasAndBrackets) {
  std::string text =
      "[T-Insert-Category-Table columncount=2, CategoryHTML='<b>[T-Category-Name]</b>', "
      "SubCategoryHTML=\"<a href='[T-Sub-Category-Filename]'>[T-Sub-Category-Name], "
      "[T-Number-of-links-in-sub-category]</a>\", InsertAfterLastSubCategory=' .', Other=1]!";
  ASSERT_TRUE(Expand(text, false));
  EXPECT_EQ(text,
            "\r\n<tr>\r\n" +
                TemplateTestCell("50%", "<b>Arts</b><a href='Arts-Paint.txt'>Paint, 2</a> .") +
                TemplateTestCell("50%", "<b>Books</b><a href='Books-Novels.txt'>Novels, 1</a> .") +
                "</tr>\r\n!");

  // Written without commands, the variable's own "]" is skipped and the commands run to the next
  // "]" outside quotes.
  text = "x[T-Insert-Category-Table] ColumnCount=1, CategoryHTML='<i>[T-Category-Name]</i>']z";
  ASSERT_TRUE(Expand(text, true));
  // One column gives each category a row of its own at 100% width, and the "z" after the closing
  // bracket must remain.
  EXPECT_EQ(text, "x\r\n<tr>\r\n" + TemplateTestCell("100%", "<i>Arts</i>") + "</tr>\r\n" +
                      "\r\n<tr>\r\n" + TemplateTestCell("100%", "<i>Books</i>") + "</tr>\r\nz");
}

// Each problem gets a message of its own: a missing, zero or negative column count is one, missing
// CategoryHTML is another, and the last row has both and therefore two. The build goes on in each
// case and still puts out table cells.
TEST_F(LinkDirectoryTemplateTest, CategoryTableWithoutUsableCommandsIsToldAndStillBuilt) {
  const std::pair<const char*, int> cases[] = {
      {"[T-Insert-Category-Table SubCategoryHTML=s]", 1},
      {"[T-Insert-Category-Table ColumnCount=0, CategoryHTML=c]", 1},
      {"[T-Insert-Category-Table ColumnCount=-3, CategoryHTML=c]", 1},
      {"[T-Insert-Category-Table ColumnCount=2]", 1},
      {"[T-Insert-Category-Table ColumnCount=0]", 2},
  };
  for (const auto& [source, messages] : cases) {
    // The recorder keeps the boxes of earlier rows, so only the increase belongs to this one.
    const std::size_t before = boxes_.Boxes().size();
    std::string text = source;
    EXPECT_TRUE(Expand(text, false)) << source;
    EXPECT_EQ(boxes_.Boxes().size() - before, static_cast<std::size_t>(messages)) << source;
    EXPECT_NE(text.find("<td width="), std::string::npos) << source;
  }
  // A huge column count puts each category in a column of its own, at once.
  std::string text = "[T-Insert-Category-Table ColumnCount=1e300, CategoryHTML=c]";
  ASSERT_TRUE(Expand(text, false));
  // Both categories share one row. The width is worked out from the huge count and comes to 0%,
  // not to the 50% that the two filled columns would give.
  EXPECT_EQ(text, "\r\n<tr>\r\n" + TemplateTestCell("0%", "c") + TemplateTestCell("0%", "c") +
                      "</tr>\r\n");
}

// Partner and category texts come from other people's pages (imports, harvested titles): they
// must neither run as template text nor break out of the HTML they are put in.
TEST_F(LinkDirectoryTemplateTest, PartnerTextsNeverBecomeTemplateOrMarkup) {
  // The category name is itself a complete template, with a repeat and a table that print the
  // category name again. Expanding an inserted value even once more would make it unfold inside
  // itself.
  const std::string hostileCategory =
      "[T-Category-Repeat]x[T-Category-Name][T-Insert-Category-Table ColumnCount=1, "
      "CategoryHTML='[T-Category-Name]'][T-Category-Repeat-End]";
  const std::vector<TemplateTestLink> links = {
      {hostileCategory, "[T-Link-Repeat][T-Link-Title][T-Link-Repeat-End]",
       "\"><script>alert(1)</script>", "http://evil.test/\"onmouseover=\"x", "",
       "http://evil.test/b.gif\"onerror=\"y", true},
  };
  // The name is put in through the table command, marked by round brackets, and through the
  // repeat, marked by braces, because both routes must keep it as text.
  std::string text =
      "<HTML>[T-Insert-Category-Table ColumnCount=1, CategoryHTML='([T-Category-Name])']"
      "[T-Category-Repeat]{[T-Category-Name]}[T-Sub-Category-Repeat]<[T-Sub-Category-Name]>"
      "[T-Link-Repeat]<a href=\"[T-Link-URL]\">[T-Link-Title]</a>[T-Link-Banner-Full]"
      "[T-Link-Back-Image][T-Link-Repeat-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]"
      "</HTML>";
  ASSERT_TRUE(Expand(text, true, links));
  // A name that was expanded again would repeat itself and swell the page; the bound catches such
  // growth.
  EXPECT_LT(text.size(), 2000u);
  // Its quotes, blanks and '=' are references, so that it cannot end an attribute either.
  std::string shownCategory = core::ReplaceText(hostileCategory, "'", "&#39;", true);
  // The three replacements can follow one another because the references they insert hold no
  // quote, blank or '=' that a later one would change.
  shownCategory = core::ReplaceText(shownCategory, " ", "&#32;", true);
  shownCategory = core::ReplaceText(shownCategory, "=", "&#61;", true);
  EXPECT_NE(text.find("(" + shownCategory + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("{" + shownCategory + "}"), std::string::npos) << text;
  // The sub-category name has no character that needs a reference, so its markers show up
  // literally, neither removed nor run.
  EXPECT_NE(text.find("<[T-Link-Repeat][T-Link-Title][T-Link-Repeat-End]>"), std::string::npos);
  EXPECT_EQ(text.find("<script>"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"onmouseover"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"onerror"), std::string::npos) << text;
  EXPECT_NE(text.find("href=\"http://evil.test/&quot;onmouseover&#61;&quot;x\""),
            std::string::npos);
  // The link title serves as the banner's ALT text, so the title's quote and brackets must be
  // encoded there as well.
  EXPECT_NE(text.find("ALT=\"&quot;&gt;&lt;script&gt;"), std::string::npos) << text;
}

// The attributes of a generated page as an HTML5 parser (as a browser) reads them.
struct ParsedAttribute {
  std::string Tag;
  std::string Name;
  std::string Value;
};

// Walks the tree depth first, an element's own attributes before those of its children, which
// keeps the list in document order. An element without attributes leaves no entry, so the tests
// also search the page text for "<script".
void CollectAttributes(const GumboNode* node, std::vector<ParsedAttribute>& attributes) {
  // Only for an element node is v.element the valid member of the union; text and comment nodes
  // end the walk here.
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement& element = node->v.element;
  const char* tag = gumbo_normalized_tagname(element.tag);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    attributes.push_back({tag, attribute->name, attribute->value});
  }
  for (unsigned i = 0; i < element.children.length; ++i)
    CollectAttributes(static_cast<const GumboNode*>(element.children.data[i]), attributes);
}

// The strings are copied out of the tree before it is destroyed, because the tree's own pointers
// end with it. The page must live until then, as the parser works on its buffer.
std::vector<ParsedAttribute> ParsedAttributes(const std::string& page) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  std::vector<ParsedAttribute> attributes;
  CollectAttributes(output->root, attributes);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return attributes;
}

// What a browser follows from a link attribute: without blanks and controls at its ends and
// without tabs and line breaks inside, it must name http or https and a host.
bool BrowserFollowsAWebAddress(std::string_view value) {
  std::string link;
  // Tabs and line breaks go first, from the whole text, so "java\tscript:" is judged as
  // "javascript:".
  for (const char c : value) {
    if (c != '\t' && c != '\r' && c != '\n') link += c;
  }
  // NUL is added as a one-character string because a literal would end at it. Tab, line feed and
  // carriage return are not in the list, as the loop above has already taken them out.
  const std::size_t first = link.find_first_not_of(std::string(1, '\0') +
                                                   "\x01\x02\x03\x04\x05"
                                                   "\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x11\x12\x13"
                                                   "\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E"
                                                   "\x1F ");
  if (first != std::string::npos) link.erase(0, first);
  const std::string lower = platform::AsciiLowerCase(link);
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (lower.starts_with(scheme) && lower.size() > scheme.size() && lower[scheme.size()] != '/')
      return true;
  }
  return false;
}

// A hostile page's address stored as a partner's address, link text and banner: every link of the
// generated page, as a browser reads it, is an http or https address, and nothing in the page
// gains an attribute or an element of its own.
TEST_F(LinkDirectoryTemplateTest, NoLinkOfAGeneratedPageIsAnythingButAWebAddress) {
  // The addresses cover plain and mixed-case script schemes, schemes broken up by controls or
  // written with character references, other schemes, addresses without a scheme, and web
  // addresses that try to close their attribute. The one with a NUL inside is given its length, 4
  // + 1 + 26 = 31, since it would otherwise be cut after "java".
  const std::string hostileURLs[] = {
      "javascript&#58;document.body.innerHTML='x'//www.nice-site2.example",
      "javascript:alert(1)//www.nice-site2.example",
      "JaVaScRiPt:alert(1)//a.example",
      "java\tscript:alert(1)//a.example",
      "java\nscript:alert(1)//a.example",
      std::string("java\0script:alert(1)//a.example", 31),
      "   javascript:alert(1)//a.example",
      "\x01javascript:alert(1)//a.example",
      "&#106;avascript:alert(1)//a.example",
      "javascript&colon;alert(1)//a.example",
      "jav&#x09;ascript:alert(1)//a.example",
      "javascript&#x3A;alert(1)//a.example",
      "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==//a.example",
      "vbscript:msgbox(1)//a.example",
      "//evil.example/x",
      "www.evil.example/x",
      "http://x.example/\" onmouseover=\"alert(1)",
      "http://x.example/' onmouseover='alert(1)",
      "http://x.example/ onmouseover=alert(1)",
      "http://x.example/><script>alert(1)</script>",
      "http://x.example/?a=1&#58;b&amp;c",
  };
  // The link address stands in double quotes, in single quotes and without quotes, because each
  // form ends at different characters. Links to pages of the directory carry class=page before
  // their href, and the loop below relies on that order to tell them from partner links.
  const std::string page =
      "<HTML><body>[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]"
      "<a href=\"[T-Link-URL]\" title='[T-Link-Title]'>[T-Link-Title]</a>"
      "<a href='[T-Link-URL]' title=\"[T-Link-Description]\">x</a><a href=[T-Link-URL]>y</a>"
      "<img src=\"[T-Link-Banner-URL]\">[T-Link-Banner][T-Link-Banner-Full][T-Link-Back-Image]"
      "[T-Link-Description][T-Link-Repeat-End]<a class=page href='[T-Sub-Category-Filename]'>s</a>"
      "[T-Sub-Category-Repeat-End]<a class=page href=\"[T-Category-Filename]\">c</a>"
      "[T-Category-Repeat-End][TUVARO]</body></HTML>";
  for (const std::string& hostile : hostileURLs) {
    // The first link tries the hostile text as category and sub-category names, with a good
    // address beside it. The second tries it as title, address, description and banner at once.
    const std::vector<TemplateTestLink> links = {
        {hostile, hostile, "Good", "http://good.example/?a=1&b='2'", "",
         "http://good.example/b.gif", true},
        {"Arts", "Paint", hostile, hostile, hostile, hostile, true},
    };
    std::string text = page;
    ASSERT_TRUE(Expand(text, true, links)) << hostile;
    int followed = 0;
    const std::vector<ParsedAttribute> attributes = ParsedAttributes(text);
    for (const ParsedAttribute& attribute : attributes) {
      const std::string where = hostile + " in " + attribute.Tag + " " + attribute.Name + "=" +
                                attribute.Value + "\n" + text;
      // These are the attributes that the template and the generated markup write themselves.
      // Another name, such as onmouseover, would mean that a text has left its value.
      EXPECT_TRUE(attribute.Name == "href" || attribute.Name == "src" ||
                  attribute.Name == "title" || attribute.Name == "alt" ||
                  attribute.Name == "border" || attribute.Name == "target" ||
                  (attribute.Name == "class" && attribute.Value == "page"))
          << where;
      EXPECT_TRUE(attribute.Tag == "a" || attribute.Tag == "img") << where;
      // An href counts as a directory link when the entry just before it is a class. Stepping back
      // by address works because the loop variable is a reference into the vector, and the first
      // entry is excluded because nothing stands before it.
      if (attribute.Name == "class" ||
          (&attribute > attributes.data() && (&attribute - 1)->Name == "class")) {
        // A page of the directory: a file name beside the index page, never an address.
        EXPECT_FALSE(BrowserFollowsAWebAddress(attribute.Value)) << where;
        EXPECT_EQ(attribute.Value.find_first_of(":/\\"), std::string::npos) << where;
        continue;
      }
      // An empty src may stand for a banner that was not taken over, but an empty href would fail
      // the check.
      if (attribute.Name == "href" || (attribute.Name == "src" && !attribute.Value.empty())) {
        EXPECT_TRUE(BrowserFollowsAWebAddress(attribute.Value)) << where;
        ++followed;
      }
    }
    // The good link alone has its address in three href attributes, so fewer than three would mean
    // that the checks above had hardly run.
    EXPECT_GE(followed, 3) << hostile;
    EXPECT_EQ(platform::AsciiLowerCase(text).find("<script"), std::string::npos) << text;
  }
}

// A partner's address reaches the browser exactly as stored: '&' and quotes are references in
// the attribute, not parts of other references or ends of the attribute.
TEST_F(LinkDirectoryTemplateTest, LinksReachTheBrowserAsStored) {
  // Each part would change if it were written raw: "&#58;" would be read as a colon, and the
  // single quote would end the href in the template below. The double quote does the same harm
  // inside the generated banner markup.
  const std::string url = "http://good.example/?a=1&copy=2&#58;'\"";
  const std::vector<TemplateTestLink> links = {{"Arts", "Paint", "T", url, "", url, false}};
  std::string text =
      "<HTML>[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]<a href='[T-Link-URL]'>x</a>"
      "[T-Link-Banner-Full][T-Link-Repeat-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]"
      "</HTML>";
  ASSERT_TRUE(Expand(text, true, links));
  std::vector<std::string> values;
  for (const ParsedAttribute& attribute : ParsedAttributes(text)) {
    if (attribute.Name == "href" || attribute.Name == "src") values.push_back(attribute.Value);
  }
  // The three values are the template's own href, then the link and the picture of the full
  // banner. The parser gives names in lower case, so HREF and SRC are found too.
  EXPECT_EQ(values, (std::vector<std::string>{url, url, url})) << text;
}

TEST_F(LinkDirectoryTemplateTest, TheLinkDomainIsEncodedInHTMLLikeTheOtherPartnerTexts) {
  // The domain is cut from the partner's address, which a hostile page may have supplied.
  const std::vector<TemplateTestLink> links = {
      {"Arts", "Paint", "T", "http://www.\"><b>bold<u>.test/", "", "", false}};
  // The same template runs in both modes: HTML must encode the domain, and plain text must show it
  // unchanged, since references would be read literally there.
  const TemplateCase cases[] = {
      {"html", true,
       "<HTML>[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]"
       "([T-Link-Domain])[T-Link-Repeat-End][T-Sub-Category-Repeat-End]"
       "[T-Category-Repeat-End]</HTML>",
       "<HTML>(&quot;&gt;&lt;b&gt;bold&lt;u&gt;.test)</HTML>"},
      {"text", false,
       "[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]"
       "([T-Link-Domain])[T-Link-Repeat-End][T-Sub-Category-Repeat-End]"
       "[T-Category-Repeat-End]",
       "(\"><b>bold<u>.test)"},
  };
  for (const TemplateCase& c : cases) {
    std::string text = c.Template;
    ASSERT_TRUE(Expand(text, c.HTML, links)) << c.Name;
    EXPECT_EQ(text, c.Expected) << c.Name;
  }
}

// The first pass of message processing sets the cancel flag. The build must then return false
// without a message, because the user asked for the end. The recorded status shows that links of
// category B were being read, so the run had begun its work and was not refused at the start.
TEST_F(LinkDirectoryTemplateTest, CancelEndsSilently) {
  std::vector<TemplateTestLink> links = {{"A", "S", "only", "http://a.test/", "", "", false}};
  for (int title = 1; title <= 7; ++title)
    links.push_back({"B", "S", std::to_string(title), "http://b.test/", "", "", false});
  progress_.cancelAtPass = 1;
  std::string text =
      "[T-Category-Repeat][T-Sub-Category-Repeat][T-Link-Repeat]x[T-Link-Repeat-End]"
      "[T-Sub-Category-Repeat-End][T-Category-Save]p[T-Category-Save-End][T-Category-Repeat-End]";
  EXPECT_FALSE(Expand(text, true, links));
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_NE(
      std::find(progress_.statuses.begin(), progress_.statuses.end(), "Getting links for \"B\": 3"),
      progress_.statuses.end());
}

// An empty template is refused before any links are requested. The second half needs a builder of
// its own, because the callback in Expand always reports success and this one has to report
// failure.
TEST_F(LinkDirectoryTemplateTest, EmptyTemplateOrFailedCollectionBuildsNothing) {
  std::string text;
  EXPECT_FALSE(Expand(text, true));
  EXPECT_FALSE(collected_);

  TLinkPageBuilder builder(nullptr, progress_, site_,
                           [](TLinkPageEntries&, int&) { return false; });
  text = "[T-Category-Repeat]x[T-Category-Repeat-End]";
  EXPECT_FALSE(builder.Build(text, IndexPath(true), true, "t"));
}

// Texts from a hostile directory in templates that put every variable into attributes written
// with double quotes, single quotes or none (valid HTML, common in old templates): as an HTML5
// parser reads the pages, no text adds an attribute or an element, a text reads back as itself,
// and every link to a page of the directory names a page of the run, made of name characters.
TEST_F(LinkDirectoryTemplateTest, HostileTextsStayInsideTheirAttributeQuotedOrNot) {
  // Besides texts that try to add an attribute, the list holds names that are awkward as files:
  // "links" would take the index page's own name, "../../.htaccess" points out of the folder, and
  // "C#", "FAQ?" and "100%" have characters with a meaning in addresses.
  const std::string hostileTexts[] = {
      "x onerror=alert(777) y",
      "x\tonerror=alert(1)",
      "x\nonmouseover=alert(1)\r\n",
      "x\fonfocus=alert(1) autofocus",
      "x/onerror=alert(1)",
      "x>\"'<script>alert(1)</script>",
      "x`onerror=alert(1)",
      "=x onerror=alert(1)",
      "index",
      "links",
      "javascript&#58;alert(2)",
      "C#",
      "FAQ?",
      "100%",
      "A B",
      "A-B",
      "../../.htaccess",
      "Фотография",
      "&#32;onerror=alert(1)",
  };
  const std::string templates[] = {
      "\"[T-Link-URL]\"",
      "'[T-Link-URL]'",
      "[T-Link-URL]",
  };
  for (const std::string& hostile : hostileTexts) {
    for (const std::string& quotedURL : templates) {
      // Takes the quoting style from the first character. "'[T-Link-URL]'" gives a single quote,
      // and a text that starts with the variable's bracket gives none.
      const std::string quote = quotedURL.substr(0, 1) == "[" ? "" : quotedURL.substr(0, 1);
      // Writes each attribute in the style of this round, so href with [T-Category-Filename]
      // becomes href='[T-Category-Filename]' in the single-quoted one.
      const auto attribute = [&](std::string_view name, std::string_view variable) {
        return std::string(name) + "=" + quote + std::string(variable) + quote;
      };
      const std::string page =
          "<HTML><body>[T-Category-Repeat]<a " + attribute("href", "[T-Category-Filename]") + " " +
          attribute("title", "[T-Category-Name]") + ">[T-Category-Name]</a>" +
          "[T-Category-Save]<p>[T-Category-Name]</p>[T-Category-Save-End]"
          "[T-Sub-Category-Repeat]<a " +
          attribute("href", "[T-Sub-Category-Filename]") + " " +
          attribute("title", "[T-Sub-Category-Name]") + ">s</a>" +
          "[T-Sub-Category-Save]<p>s</p>[T-Sub-Category-Save-End][T-Link-Repeat]<a " +
          attribute("href", "[T-Link-URL]") + " " + attribute("title", "[T-Link-Title]") + ">" +
          "[T-Link-Title]</a><img " + attribute("src", "[T-Link-Banner-URL]") + " " +
          attribute("alt", "[T-Link-Description]") + "><img " +
          attribute("alt", "[T-Link-Domain]") +
          ">[T-Link-Repeat-End]"
          "[T-Sub-Category-Repeat-End][T-Category-Repeat-End]</body></HTML>";
      // Several of these compete for one file name. A category "A-B" and the sub-category B of
      // category A both lead to A-B.htm, and the second category differs from the first only by a
      // blank at its end. Expand reports a failure if two pages end up with the same name.
      const std::vector<TemplateTestLink> links = {
          {hostile, hostile, hostile, "http://good.example/", hostile, "http://good.example/b",
           false},
          {hostile + " ", "A B", "t", "http://x.example/" + hostile, "d", "", false},
          {"A-B", "A B", "t", "http://y.example/", "d", "", false},
          {"A", "B", "t", "http://z.example/", "d", "", false},
      };
      std::string text = page;
      const std::string where = "text " + hostile + " template " + quotedURL;
      ASSERT_TRUE(Expand(text, true, links)) << where;
      // The index page is links.htm in this mode, so a category called "links" has to get another
      // page name or it would replace the index.
      EXPECT_EQ(pages_.count("links.htm"), 0u) << where << ": the index page's name is reserved";
      for (const ParsedAttribute& parsed : ParsedAttributes(text)) {
        const std::string at =
            where + ": " + parsed.Tag + " " + parsed.Name + "=" + parsed.Value + "\n" + text;
        EXPECT_TRUE(parsed.Name == "href" || parsed.Name == "src" || parsed.Name == "title" ||
                    parsed.Name == "alt")
            << at;
        EXPECT_TRUE(parsed.Tag == "a" || parsed.Tag == "img") << at;
        // The fixed title "t" needs no check, and texts with '&' are left out of the comparison.
        // The rest must come back from the parser as one of the names put in, which shows that
        // none was cut at a blank or quote.
        if (parsed.Name == "title" && parsed.Value != "t" && parsed.Value != "s" &&
            hostile.find('&') == std::string::npos) {
          // The browser reads back the text itself (a category keeps its own spelling).
          EXPECT_TRUE(parsed.Value == hostile || parsed.Value == "A B" || parsed.Value == "A-B" ||
                      parsed.Value == "A" || parsed.Value == "B" || parsed.Value == hostile + " ")
              << at;
        }
        // An href that is no web address has to be a link to a page of the directory. Having only
        // name characters, it needs no quotes and cannot leave the folder, and the lookup shows
        // that the page it names was really made.
        if (parsed.Name == "href" && !BrowserFollowsAWebAddress(parsed.Value)) {
          EXPECT_EQ(parsed.Value.find_first_not_of(
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
                    std::string::npos)
              << at;
          EXPECT_EQ(pages_.count(parsed.Value), 1u) << at << ": links to a page of the run";
        }
      }
      EXPECT_EQ(platform::AsciiLowerCase(text).find("<script"), std::string::npos) << where;
    }
  }
}

// Other scripts are written in Latin letters, so Фотография gives Fotografiya. "Zażółć" and
// "Zazolc" both come down to Zazolc, and their sub-categories to Zazolc-ges, so one page of each
// pair gets "-2" at the end of its name.
TEST_F(LinkDirectoryTemplateTest, PagesOfCategoriesInOtherScriptsHaveReadableNamesOfTheirOwn) {
  const std::vector<TemplateTestLink> links = {
      {"Фотография", "Студии", "t", "http://a.example/", "", "", false},
      {"Литература", "Проза", "t", "http://b.example/", "", "", false},
      {"Zażółć", "gęś", "t", "http://c.example/", "", "", false},
      {"Zazolc", "ges", "t", "http://d.example/", "", "", false},
  };
  std::string text =
      "<HTML>[T-Category-Repeat]<a href=[T-Category-Filename]>[T-Category-Name]</a>"
      "[T-Category-Save]c[T-Category-Save-End][T-Sub-Category-Repeat][T-Sub-Category-Save]s"
      "[T-Sub-Category-Save-End][T-Sub-Category-Repeat-End][T-Category-Repeat-End]</HTML>";
  ASSERT_TRUE(Expand(text, true, links));
  std::vector<std::string> names;
  for (const auto& [name, page] : pages_) names.push_back(name);
  // The names come sorted from the map, where '-' stands before '.', so Fotografiya-Studii.htm
  // precedes Fotografiya.htm. Four categories and four sub-categories make the eight pages.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Fotografiya-Studii.htm", "Fotografiya.htm",
                                      "Literatura-Proza.htm", "Literatura.htm", "Zazolc-2.htm",
                                      "Zazolc-ges-2.htm", "Zazolc-ges.htm", "Zazolc.htm"}));
}

}  // namespace
}  // namespace tuvaro::ui
