#include "core/web/html_entities.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

struct CodecCase {
  std::string input;
  std::string expected;
};

TEST(DecodeHTMLEntitiesTest, DecodesNamedAndNumericEntities) {
  const CodecCase cases[] = {
      {"&amp;lt;", "&lt;"},  // a produced character is not decoded again
      {"&#65;", "A"},
      {"x&#65;&#66;y", "xABy"},
      {"&Amp;", "&Amp;"},  // names match case-sensitively
      {"a&nbsp;b", "a b"},
      {"&tilde;", "\xCB\x9C"},  // U+02DC, as browsers read it (not the older table's '~')
      {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9"},
      {"&hellip;&trade;", "\xE2\x80\xA6\xE2\x84\xA2"},  // Windows-1252 0x85 and 0x99
      {"&sp;&minus;&half;", " \xE2\x88\x92\xC2\xBD"},   // an older name beside HTML's
      {"&bogus; &amp", "&bogus; &amp"},
      {"a & b; c", "a & b; c"},
      {"&amp&lt;", "&amp<"},  // "&amp&lt;" is no entity; the scan goes on after its '&'
      {"a&b", "a&b"},         // shorter than 4
      {"&lt;", "<"},
      {"", ""},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(DecodeHTMLEntities(c.input), c.expected) << c.input;
}

TEST(DecodeHTMLEntitiesTest, DecodesEveryNamedReferenceOfHtml) {
  const CodecCase cases[] = {
      {"5&euro; &alpha;&Omega; &hearts;", "5\xE2\x82\xAC \xCE\xB1\xCE\xA9 \xE2\x99\xA5"},
      {"a&mdash;b&ndash;c&hellip;",
       "a\xE2\x80\x94"
       "b\xE2\x80\x93"
       "c\xE2\x80\xA6"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},            // two code points
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},  // the longest name
      {"&rsquor;&dagger;&Dagger;", "\xE2\x80\x99\xE2\x80\xA0\xE2\x80\xA1"},
      {"&nbsp;", " "},     // a plain blank, as texts are cut and compared at blanks
      {"&euro", "&euro"},  // without its ';' a name is not decoded
  };
  for (const CodecCase& c : cases) EXPECT_EQ(DecodeHTMLEntities(c.input), c.expected) << c.input;
}

TEST(DecodeHTMLEntitiesTest, NumericEntitiesNeedDigitsAndGiveWholeCharacters) {
  const CodecCase cases[] = {
      {"&#321;", "\xC5\x81"},                    // beyond one byte: the Unicode character
      {"&#128557;", "\xF0\x9F\x98\xAD"},         // beyond the basic plane
      {"&#150;", "\xE2\x80\x93"},                // 128..159 are Windows-1252 characters
      {"&#233;", "\xC3\xA9"},                    // Latin-1
      {"&#55296;", "\xEF\xBF\xBD"},              // a surrogate
      {"&#99999999999999999;", "\xEF\xBF\xBD"},  // beyond Unicode, without overflow
      {"&#38 and more text; here", "&#38 and more text; here"},  // no text is eaten
      {"&#65abc;", "&#65abc;"},
      {"&#x41;&#X27;&#x1F600;", "A'\xF0\x9F\x98\x80"},  // hexadecimal, as browsers read it
      {"&#x96;", "\xE2\x80\x93"},                       // 128..159 there too
      {"&#xG1;&#x;&#x0;", "&#xG1;&#x;&#x0;"},
      {"&#0;", "&#0;"},
      {"&#;x", "&#;x"},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(DecodeHTMLEntities(c.input), c.expected) << c.input;
}

TEST(DecodeHTMLEntitiesTest, ManyAmpersandsBeforeOneSemicolonStayLinear) {
  std::string text(200'000, '&');
  text += ";";
  EXPECT_EQ(DecodeHTMLEntities(text), text);
}

TEST(EncodeHTMLEntitiesTest, EncodesCharactersOutsideTheSafeSet) {
  const CodecCase cases[] = {
      {"a&b<c", "a&b&lt;c"},
      {"\t\r\n\x7F", "\t\r\n\x7F"},  // no row: they stay
      {"x\xC2\xA0y", "x\xC2\xA0y"},  // U+00A0 has no row
      // "&circ;" and "&tilde;" mean U+02C6 and U+02DC to a browser: '^' and '~' stay as typed.
      {"\"<>^`{|}~", "&quot;&lt;&gt;^&grave;&lcub;&verbar;&rcub;~"},
      {" !#$%&'()*+,-./09:;=?@AZaz[\\]_", " !#$%&'()*+,-./09:;=?@AZaz[\\]_"},
      {"caf\xC3\xA9", "caf&eacute;"},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "&ldquo;q&rdquo;"},
      {"\xE2\x80\x93\xE2\x80\x94", "&ndash;&mdash;"},  // the earlier of two names
      {"\xC2\xBD\xC2\xA6", "&frac12;&brvbar;"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // Windows-1252 0x80 has no row
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},  // outside Windows-1252
      {"\xE9t\xC3", "\xE9t\xC3"},        // invalid UTF-8 bytes stay as they are
  };
  for (const CodecCase& c : cases) EXPECT_EQ(EncodeHTMLEntities(c.input), c.expected) << c.input;
}

TEST(EncodeHTMLEntitiesTest, EveryEncodedCharacterDecodesBack) {
  for (const THTMLEntity& entity : HTMLEntityTable) {
    if (entity.code == 0x20) continue;  // blanks are safe
    std::string character;
    platform::AppendUtf8(character, platform::Windows1252CodePoint(entity.code));
    const std::string encoded = EncodeHTMLEntities(character);
    if (encoded == character) continue;  // a safe character
    EXPECT_EQ(DecodeHTMLEntities(encoded), character) << entity.text;
  }
}

}  // namespace
}  // namespace tuvaro::core
