#include "core/web/page_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvaro::core {
namespace {

TEST(PageCharsetTest, TheHeaderNamesItFirstThenTheStartOfThePage) {
  struct Case {
    std::string_view ContentType;
    std::string_view Page;
    std::string_view Charset;
  };
  const std::string late = std::string(kCharsetSniffBytes, ' ') + "<meta charset=\"utf-8\">";
  const Case cases[] = {
      {"text/html; charset=ISO-8859-1", "<meta charset=\"utf-8\">", "ISO-8859-1"},
      {"text/html;Charset=\"windows-1252\"", "", "windows-1252"},
      {"text/html", "<META CHARSET=utf-8>", "utf-8"},
      {"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
       "iso-8859-1"},
      {"text/html", late, ""},
      {"", "<p>no charset</p>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageCharset(c.ContentType, c.Page), c.Charset) << c.ContentType << " " << c.Page;
  }
}

TEST(PageCharsetTest, PagesBecomeCleanUtf8InTheirCharset) {
  EXPECT_EQ(PageTextAsUtf8("<title>Caf\xE9</title>", "text/html; charset=iso-8859-1"),
            "<title>Caf\xC3\xA9</title>");
  const std::string hostile("<meta charset=utf-8><title>A\xE9\x1B\0</title>", 39);
  EXPECT_EQ(PageTextAsUtf8(hostile, "text/html"),
            "<meta charset=utf-8><title>A\xEF\xBF\xBD</title>");
}

}  // namespace
}  // namespace tuvaro::core
