#include "core/text/unicode_case.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <string>
#include <string_view>

namespace tuvaro::core {
namespace {

TEST(UnicodeCaseTest, MatchesWithoutRegardToCaseAsSearchEnginesDo) {
  struct Case {
    std::string_view Text;
    std::string_view Part;
    bool Found;
  };
  const Case cases[] = {
      // Turkish: dotted and dotless i are one letter, whichever side has them.
      {"İstanbul'da düğün", "istanbul", true},
      {"İSTANBUL FOTOĞRAF", "istanbul", true},
      {"ISTANBUL", "istanbul", true},
      {"ıstanbul", "ISTANBUL", true},
      {"istanbul'da", "İstanbul", true},
      {"DİYARBAKIR", "diyarbakır", true},
      {"Diyarbakir", "DİYARBAKIR", true},
      // Greek capitals are written without accents; accents and dialytika are ignored.
      {"ΑΘΗΝΑ", "αθήνα", true},
      {"Φωτογράφος στην Αθήνα", "ΑΘΗΝΑ", true},
      {"ΠΡΟΪΟΝΤΑ", "προϊόντα", true},
      {"προϊόντα", "ΠΡΟΙΌΝΤΑ", true},
      {"Ἀθῆναι", "αθηναι", true},
      {"ΟΔΟΣ", "οδός", true},  // final sigma
      // What held before still holds.
      {"Straße", "STRASSE", true},
      {"STRASSE", "straße", true},
      {"Фотостудия Москва", "МОСКВА", true},
      {"Zażółć", "ZAŻÓŁĆ", true},
      // A letter typed as one character is the letter written with a combining accent.
      {"caf\u00e9", "cafe\u0301", true},
      {"cafe\u0301 au lait", "CAF\u00c9", true},
      {"CAFE\u0301", "caf\u00e9", true},
      {"Mu\u0308ller", "m\u00fcller", true},
      {"\u1e9e", "ss", true},  // capital sharp s
      // Letters that differ stay apart: Latin accents, other letters.
      {"Müller", "muller", false},
      {"istanbul", "istanbuł", false},
      {"ΑΘΗΝΑ", "αθηνας", false},
      {"Athen", "αθηνα", false},
      {"caf\u00e9", "cafe", false},
      {"cafe", "caf\u00e9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsFoldedCase(c.Text, c.Part), c.Found) << c.Text << " / " << c.Part;
  }
}

TEST(UnicodeCaseTest, FoldsToOneSpelling) {
  struct Case {
    std::string_view Text;
    std::string_view Folded;
  };
  const Case cases[] = {
      {"İSTANBUL", "istanbul"},
      {"Istanbul", "istanbul"},
      {"ıspanak", "ispanak"},
      {"ΑΘΉΝΑ", "αθηνα"},
      {"Ϊ", "ι"},
      {"Straße", "strasse"},
      {"ASCII Only", "ascii only"},
      {"CAFE\u0301", "caf\u00e9"},
      {"A\u030A", "\u00e5"},
      {"\xff\xfe"
       "abc",
       "\ufffd\ufffd"
       "abc"},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.Text), c.Folded) << c.Text;
}

// A folder used text after text gives what FoldCase gives for each, whatever it folded before
// (longer or shorter texts, other scripts, the Greek and Turkish merges between them).
TEST(UnicodeCaseTest, AFolderReusedForManyTextsFoldsEachAsFoldCase) {
  const std::string_view texts[] = {"ΦΩΤΟΓΡΆΦΟΣ ΣΤΗΝ ΑΘΉΝΑ ΚΑΙ ΣΤΗ ΘΕΣΣΑΛΟΝΊΚΗ",
                                    "a",
                                    "İSTANBUL",
                                    "ПРИВЕТ",
                                    "cafe\u0301",
                                    "STRASSE Straße ẞ",
                                    "",
                                    "plain ascii text that is long enough",
                                    "ǅ",
                                    "\U0001D400 \U00010400"};
  TCaseFolder folder;
  for (int round = 0; round < 2; ++round) {
    for (const std::string_view text : texts) EXPECT_EQ(folder.Fold(text), FoldCase(text)) << text;
  }
}

// Most texts are folded character by character. Every character of the Basic Multilingual Plane,
// alone and beside a letter, an "i", a Greek letter, a mark and the Hangul letters that compose
// into syllables, folds as the whole conversion folds it: a byte that is not UTF-8 after the text
// sends it through the conversion, adding U+FFFD.
TEST(UnicodeCaseTest, FoldingCharacterByCharacterGivesWhatTheWholeConversionGives) {
  constexpr std::string_view kSubstitute = "\ufffd";
  TCaseFolder folder;
  std::string converted;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char character[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(character, length, c);
    const std::string alone(character, static_cast<std::size_t>(length));
    for (const std::string& text :
         {alone, "A" + alone + "b", "I" + alone, "\u0391" + alone, alone + "\u0301", alone + alone,
          "\u1100" + alone, alone + "\u1161"}) {
      converted = folder.Fold(text + "\xff");
      ASSERT_TRUE(converted.ends_with(kSubstitute));
      converted.resize(converted.size() - kSubstitute.size());
      ASSERT_EQ(folder.Fold(text), converted) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
  }
}

// A folder keeps its room from text to text: each text, longer or shorter than the last, plain
// ASCII or not, folded character by character or by the whole conversion, folds as alone.
TEST(UnicodeCaseTest, OneFolderFoldsTextAfterTextAsEachFoldsAlone) {
  const std::string_view texts[] = {
      "МАГАЗИН САД И ОГОРОД МОСКВА",  "Garden",     "İSTANBUL", "A",
      "ΑΘΗΝΑ ΚΑΙ ΠΕΙΡΑΙΑΣ TRAVEL",    "CAFE\u0301", "",         "ß",
      "WWW.EXAMPLE.TEST/LONGER/PATH", "сад",
  };
  TCaseFolder folder;
  for (int round = 0; round < 2; ++round) {
    for (const std::string_view text : texts) EXPECT_EQ(folder.Fold(text), FoldCase(text)) << text;
  }
}

}  // namespace
}  // namespace tuvaro::core
