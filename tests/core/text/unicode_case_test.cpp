#include "core/text/unicode_case.h"

#include <gtest/gtest.h>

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
      // Letters that differ stay apart: Latin accents, other letters.
      {"Müller", "muller", false},
      {"istanbul", "istanbuł", false},
      {"ΑΘΗΝΑ", "αθηνας", false},
      {"Athen", "αθηνα", false},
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
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.Text), c.Folded) << c.Text;
}

}  // namespace
}  // namespace tuvaro::core
