/*
 * Exercises the steps by which the main window's partner search turns the source file's templates,
 * the project's keywords and its competitors into query addresses. The fixture starts a window
 * with one project, then each test prepares its input and calls the PartnerSearch steps directly,
 * without running a whole search. Keywords and competitors are set up before an address is drawn,
 * because the templates are filled from them. A step that gives up is seen twice: as a caught
 * EAbort and as a warning recorded in boxes_.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/project/project.h"
#include "core/project/text_scrambler.h"
#include "core/text/text_utilities.h"
#include "platform/abort.h"
#include "platform/message_box.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {
namespace {

constexpr char kSourcesMissingText[] =
    "The file \"%0\" could not be found. Please download the program again from our web site and "
    "install it again.";

class MainFormSearchQueriesTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"My Site"});
    ASSERT_TRUE(Start());
    form_->CurrentProject()->URL = "http://www.MySite.test/about/us.htm";
  }

  std::string SourcesPath() const { return DataFile("Sources.tuvaro"); }
  void WriteSources(const std::string& lines) {
    WriteMainFormTestFile(SourcesPath(), core::ScrambleText(lines));
  }

  // Runs `step`; true when it raised the silent abort.
  template <class Step>
  bool SilentlyAborted(Step step) {
    // Only EAbort counts as the silent abort. Another exception type passes through and fails the
    // test.
    try {
      step();
    } catch (const platform::EAbort&) {
      return true;
    }
    return false;
  }

  // The boxes shown so far are warnings of the window with these texts.
  void ExpectWarnings(std::initializer_list<std::string> texts) {
    // The count comes first because the loop below reads the boxes by position; a shorter list
    // would be read past its end.
    ASSERT_EQ(boxes_.Boxes().size(), texts.size());
    size_t index = 0;
    for (const std::string& text : texts) {
      const platform::MessageBoxRequest& box = boxes_.Boxes()[index++];
      EXPECT_EQ(box.text, text);
      EXPECT_EQ(box.icon, platform::MessageBoxIcon::Exclamation);
      EXPECT_EQ(box.owner, form_.get());
    }
  }
};

TEST_F(MainFormSearchQueriesTest, QueryURLsFromSourcesCompetitorsAndKeywords) {
  // The same template tagged both ways, so every draw of the list takes it.
  struct {
    const char* sources;
    const char* url;
  } const cases[] = {
      {"A:http://s.test/?q=SEARCHTERM\r\nB:http://s.test/?q=SEARCHTERM\r\n",
       "http://s.test/?q=\"blue+widgets\"%20red"},
      {"A:http://s.test/?q=link:OWN-DOMAIN\r\nB:http://s.test/?q=link:OWN-DOMAIN",
       "http://s.test/?q=link:http://www.mysite.test/"},
      {"TUVARO - Link Partner Manager\nA:l=COMPETITOR-DOMAIN\nB:l=COMPETITOR-DOMAIN",
       "l=rival.test"},
  };
  // The first term has a space and the second has none: the expected query quotes the first as
  // "blue+widgets" and joins the second to it with %20.
  form_->CurrentProject()->K.Add("blue widgets~1");
  form_->CurrentProject()->K.Add("red~2");
  form_->CurrentProject()->C.Add("http://www.rival.test/shop/");
  form_->PartnerSearch().MInitCompetitors();
  form_->PartnerSearch().MInitKeywords();
  for (const auto& c : cases) {
    WriteSources(c.sources);
    form_->PartnerSearch().MLoadSources();
    // Keyword terms are drawn: the one wanted comes up among enough draws.
    bool found = false;
    // Stops at the first match, so other addresses may come up before it; 500 draws only bound the
    // wait.
    for (int draw = 0; draw < 500 && !found; ++draw)
      found = form_->PartnerSearch().MGetNextSourceURL() == c.url;
    EXPECT_TRUE(found) << c.url;
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(MainFormSearchQueriesTest, AMissingOrUnreadableSourceFileEndsTheSearch) {
  EXPECT_TRUE(SilentlyAborted([this] { form_->PartnerSearch().MLoadSources(); }));
  WriteSources("");
  EXPECT_TRUE(SilentlyAborted([this] { form_->PartnerSearch().MLoadSources(); }));
  // The file has to go first, as a directory of the same name takes its place: a path that exists
  // but cannot be read as a file.
  std::filesystem::remove(SourcesPath());
  std::filesystem::create_directory(SourcesPath());
  EXPECT_TRUE(SilentlyAborted([this] { form_->PartnerSearch().MLoadSources(); }));
  const std::string missing = core::ReplaceText(kSourcesMissingText, "%0", SourcesPath(), false);
  ExpectWarnings({missing, missing, missing});
}

TEST_F(MainFormSearchQueriesTest, ALineWithoutPlaceholderEndsTheSearch) {
  // Only the middle line lacks a placeholder. The warning quotes it with its B: tag but without
  // the line end.
  WriteSources("A:http://s.test/?q=SEARCHTERM\r\nB:http://plain.test/\r\nA:x=OWN-DOMAIN\r\n");
  EXPECT_TRUE(SilentlyAborted([this] { form_->PartnerSearch().MLoadSources(); }));
  ExpectWarnings({"The line \"B:http://plain.test/\" does not contain any variable to replace."});
}

TEST_F(MainFormSearchQueriesTest, KeywordsWithoutATermEndTheSearch) {
  for (const char* keyword : {"often~2", "sometimes~3", "broken~4"}) {
    form_->CurrentProject()->K.Add(keyword);
  }
  form_->CurrentProject()->K.Add("always~1");
  EXPECT_TRUE(SilentlyAborted([this] { form_->PartnerSearch().MInitKeywords(); }));
  ExpectWarnings(
      {"You must add at least one keyword with \"should appear almost always on link partner "
       "sites\". You can add the keyword in the \"Edit Project\" dialog."});
}

}  // namespace
}  // namespace tuvaro::ui
