#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Matching text without regard to case in every script: both sides are brought into Unicode's
// case-folded form (full folding, so "Straße" matches "STRASSE"), and the letters search engines
// take as one are made one: the dotted and the dotless i ("İstanbul", "ISTANBUL" and "ıstanbul"
// match "istanbul"), and a Greek letter with or without its accent ("ΑΘΗΝΑ" matches "αθήνα").
// A letter typed as one character and the same letter written with a combining accent are one
// ("café" matches "cafe" + U+0301): the folded form is composed (NFC). That is what "without
// regard to case" means for text from pages and users. The table engine keeps its own rules.
// Pure functions; any thread.
namespace tuvaro::core {

// `text` (UTF-8) in Unicode case-folded, composed form, "ı" and the "i̇" of "İ" as "i", Greek
// letters without accents. Plain ASCII text is folded without a conversion; bytes that are not
// valid UTF-8 become U+FFFD.
std::string FoldCase(std::string_view text);

// Whether `part` occurs in `text`, both folded; an empty `part` occurs everywhere.
bool ContainsFoldedCase(std::string_view text, std::string_view part);

// Whether `word` is written in upper case: at least three characters, some of them letters that
// have case, and none of those lower case ("ПРИВЕТ", "MÜNCHEN"; not "Привет", "东京都", "123").
bool IsUpperCaseWord(std::string_view word);

// Folds text after text as FoldCase does, into buffers it keeps: once they have grown to the
// longest text, folding allocates nothing (a filter asks about record after record). Owned by its
// user; one thread at a time.
class TCaseFolder {
 public:
  // `text` folded; valid until the next Fold.
  std::string_view Fold(std::string_view text);
  // Whether the only ASCII characters `text` (UTF-8) folds to are its own, each lowered in place:
  // no other character folds to ASCII nor joins or parts them when the text is folded. A text
  // folded then holds an ASCII part only where the text holds it as it is, in either case.
  bool KeepsAsciiOnlyInPlace(std::string_view text);

 private:
  // What folding does to one character of the Basic Multilingual Plane, worked out the first time
  // it is met. In a text without marks a character "on its own" folds as it folds alone: no
  // letter is merged with, composed with or dropped after another, so such a text is folded
  // character by character.
  struct TCharacterFolding {
    bool Known = false;
    bool OnItsOwn = false;
    // The character may give or take away ASCII in a folded text.
    bool TouchesAscii = false;
    uint8_t Length = 0;
    // Folded alone, in UTF-8 (when on its own).
    std::array<char, 13> Folded{};
  };
  static constexpr std::size_t kPageCharacters = 256;
  using TFoldingPage = std::array<TCharacterFolding, kPageCharacters>;

  // `text` folded character by character into the start of folded_: the folded length, or npos
  // (folded_ undefined) when one of its characters is not on its own (or not UTF-8 or beyond the
  // Basic Multilingual Plane).
  std::size_t FoldCharacterByCharacter(std::string_view text);
  // The start of folded_, grown to at least `bytes`.
  char* FoldedRoom(std::size_t bytes);
  // What folding does to `c`, looked up inline when it is worked out already: asked of every
  // character folded or searched.
  const TCharacterFolding& FoldingOf(char32_t c) {
    const TFoldingPage* page = foldings_.empty() ? nullptr : foldings_[c / kPageCharacters].get();
    const TCharacterFolding* known = page != nullptr ? &(*page)[c % kPageCharacters] : nullptr;
    return known != nullptr && known->Known ? *known : WorkOutFoldingOf(c);
  }
  const TCharacterFolding& WorkOutFoldingOf(char32_t c);
  // Whether every character the byte `lead` begins has two bytes and leaves ASCII alone.
  bool TwoByteLeadLeavesAsciiAlone(uint8_t lead) {
    if (lead < kFirstTwoByteLead || lead > kLastTwoByteLead) return false;
    const TLeadKnowledge known = twoByteLeads_[lead - kFirstTwoByteLead];
    return known == TLeadKnowledge::Unknown ? LearnTwoByteLead(lead)
                                            : known == TLeadKnowledge::LeavesAsciiAlone;
  }
  // Works out TwoByteLeadLeavesAsciiAlone for a lead first met.
  bool LearnTwoByteLead(uint8_t lead);
  // The whole conversion, for any text.
  void FoldThroughUnicode(std::string_view text);
  // Each step reads `units_` and leaves its result there; `spare_` is the step's output.
  void ReadUTF8(std::string_view text);
  void FoldUnits();
  void MergeLettersSearchEnginesTakeAsOne();
  void Compose();
  void WriteUTF8();

  std::u16string units_;
  std::u16string spare_;
  std::string folded_;
  // Pages of 256 characters, made when one of their characters is first met.
  std::vector<std::unique_ptr<TFoldingPage>> foldings_;
  // Per lead byte 0xC2..0xDF of a two-byte character: whether each of its 64 characters leaves
  // ASCII alone, worked out when it is first met.
  enum class TLeadKnowledge : uint8_t { Unknown, LeavesAsciiAlone, MayTouchAscii };
  static constexpr uint8_t kFirstTwoByteLead = 0xC2;
  static constexpr uint8_t kLastTwoByteLead = 0xDF;
  std::array<TLeadKnowledge, kLastTwoByteLead - kFirstTwoByteLead + 1> twoByteLeads_{};
};

}  // namespace tuvaro::core
