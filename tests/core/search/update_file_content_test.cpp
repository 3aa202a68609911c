/*
 * Checks UpdateFileContentFault, which judges a downloaded file by its name together with its
 * bytes. It returns no value for a file that may be taken and otherwise a text that tells why not.
 * A single table of cases drives the test, so a new file type or rule needs just another row.
 */
#include "core/search/update_file_content.h"

#include <gtest/gtest.h>

#include <string>

#include "core/project/text_scrambler.h"

namespace tuvaro::core {
namespace {

// What a hostile or broken update server sends in place of a data file, and what the readers of
// the files take.
TEST(UpdateFileContentTest, AFileIsTakenOnlyWhenItsOwnReaderTakesIt) {
  // The same page appears under several names: it is refused as a source file or style sheet but
  // taken as a help page, because it is real HTML.
  const std::string errorPage =
      "<!DOCTYPE html>\r\n<html><head><title>502 Bad Gateway</title></head>\r\n"
      "<body><h1>Bad Gateway</h1></body></html>\r\n";
  // The data is a std::string with an explicit length where it holds a NUL, since a plain literal
  // would end there: "body {", the NUL and "}" make 8 bytes. The "\x7F" literal is split because
  // the E after it would be read as another hex digit. A scrambled error page gets past the first
  // source-file check and is refused for its lines.
  const struct {
    const char* fileName;
    std::string data;
    const char* fault;  // nullptr: taken
  } cases[] = {
      {"Sources.tuvaro",
       ScrambleText("TUVARO - Link Partner Manager\r\nA:https://a.test/?q=SEARCHTERM\r\n"
                    "B:https://b.test/?link=OWN-DOMAIN\r\n"),
       nullptr},
      {"Sources.tuvaro", errorPage, "it is no search-source file"},
      {"Sources.tuvaro", "", "it is no search-source file"},
      {"Sources.tuvaro", ScrambleText(errorPage),
       "it is no search-source file: one of its lines holds no variable to replace"},
      {"Sources.tuvaro", ScrambleText("TUVARO - Link Partner Manager\r\n\r\n"),
       "it holds no search templates"},
      {"SourcesCompetitors.tuvaro", ScrambleText("https://a.test/?q=link:COMPETITOR-DOMAIN\r\n"),
       nullptr},
      {"SourcesCompetitors.tuvaro", ScrambleText(errorPage),
       "it is no search-source file: one of its lines holds no variable to replace"},
      {"SourcesCompetitors.tuvaro", errorPage, "it is no search-source file"},
      {"SourcesCompetitors.tuvaro", ScrambleText("// only a remark COMPETITOR-DOMAIN\r\n"),
       "it holds no search templates"},
      {"Help/index.htm", errorPage, nullptr},
      {"Help/index.htm", "\xEF\xBB\xBF\r\n  <HTML><body>Help</body></HTML>", nullptr},
      {"Help/Page.HTML", "<html></html>", nullptr},
      {"Help/index.htm", "Service unavailable", "it is no HTML page"},
      {"Help/index.htm",
       std::string("<html>\0\x7F"
                   "ELF",
                   9),
       "it is no HTML page"},
      {"Help/help.css", "body { font-family: sans-serif; }\n", nullptr},
      {"Help/help.css", errorPage, "it is no style sheet"},
      {"Help/help.css", std::string("body {\0}", 8), "it is no style sheet"},
      {"Help/logo.png", "\x89PNG\r\n\x1a\n", "the program cannot check a file of this type"},
      {"Help/htm", "<html></html>", "the program cannot check a file of this type"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> fault = UpdateFileContentFault(c.fileName, c.data);
    // The file name and data go into the message, since the loop gives the cases no names of their
    // own.
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, std::nullopt) << c.fileName << ": " << c.data;
    } else {
      // The value must exist before it is dereferenced below, so a file wrongly taken ends the
      // whole test here, whereas a wrong text lets the loop go on.
      ASSERT_TRUE(fault.has_value()) << c.fileName << ": " << c.data;
      EXPECT_EQ(*fault, c.fault) << c.fileName << ": " << c.data;
    }
  }
}

}  // namespace
}  // namespace tuvaro::core
