/*
 * Builds file names in two stages. PageFileBaseName reduces a category name to ASCII:
 * transliterate, replace what is left over, trim, cut. Claim then adds the extension and, where
 * needed, a number, checking against taken_, which starts with the index page's name. Both ways of
 * naming a run claim the category pages before the sub-category pages, so the same input in the
 * same order gives the same names. RecordText and FromRecordText carry the settled names, not the
 * means of claiming more.
 */
#include "ui/link_directory/link_page_names.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::ui {
namespace {

// Limits the base name alone; the extension and a "-2" from Claim come on top of it.
constexpr std::size_t kMaxBaseNameLength = 100;
constexpr std::string_view kEmptyBaseName = "page";
// The keys of a run's record of its names.
constexpr QLatin1StringView kCategoryKey("category");
constexpr QLatin1StringView kSubCategoryKey("subCategory");
constexpr QLatin1StringView kFileKey("file");

// PageFileLink uses this set too, so a character added here also goes into links unescaped.
bool IsNameCharacter(char c) {
  return platform::IsAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '.';
}

// Cyrillic as English readers spell it ("я" as "ya", the signs dropped), then every other script
// in ICU's Latin form, then plain ASCII. ICU's transliterator is costly to make and not to be
// shared between threads; the pages are built on the main thread only. Null when ICU lacks the
// rules: names then keep ASCII alone.
icu::Transliterator* LatinASCII() {
  // Built at the first call and kept; a failure is kept as well, so a null result is not tried
  // again.
  static const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        "Russian-Latin/BGN; [\\u02B9\\u02BA] Remove; Any-Latin; Latin-ASCII", UTRANS_FORWARD,
        status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return transliterator.get();
}

// Accented Latin-1 letters as the program has always named pages after them ("ü" gives "ue"), so
// that the pages of such categories keep their names; other characters stay for ICU.
std::string WithLatin1LettersPlain(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // At least one byte is taken each time, so a reported length of 0 cannot stall the loop.
    const std::size_t length = std::max<std::size_t>(platform::Utf8SequenceLength(name, at), 1);
    const std::string_view character = name.substr(at, length);
    const std::string plain = core::ReplaceAccentedChars(character, "", true);
    result += plain.empty() ? character : plain;
    at += length;
  }
  return result;
}

// The Latin-1 step has to come first: ICU's Latin-ASCII would turn "ü" into "u" before it could
// become "ue". Without a transliterator the text passes through, and OnlyNameCharacters later
// replaces its remaining non-ASCII bytes.
std::string Transliterated(std::string_view name) {
  const std::string named = WithLatin1LettersPlain(name);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(named.data(), static_cast<int32_t>(named.size())));
  if (icu::Transliterator* transliterator = LatinASCII()) transliterator->transliterate(text);
  std::string ascii;
  text.toUTF8String(ascii);
  return ascii;
}

// Every run of characters that are not name characters becomes one "-".
std::string OnlyNameCharacters(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    if (IsNameCharacter(c)) {
      // A "-" of the text itself is kept even after another: "a - b" gives "a--b", the first space
      // and the hyphen adding one each and the second space none.
      name += c;
    } else if (name.empty() || name.back() != '-') {
      name += '-';
    }
  }
  return name;
}

// No hidden file (".htaccess"), no folder ("..") and no name an option could be taken for.
std::string TrimmedEnds(std::string name) {
  const std::size_t first = name.find_first_not_of("-.");
  if (first == std::string::npos) return {};
  name.erase(0, first);
  // Some other character is known to remain here, so the search succeeds and the erase starts
  // within the name or at its end.
  name.erase(name.find_last_not_of("-.") + 1);
  return name;
}

// The index file name's extension with its dot, reduced to name characters.
std::string ExtensionOf(std::string_view indexFileName) {
  const std::size_t dot = indexFileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string extension = TrimmedEnds(OnlyNameCharacters(indexFileName.substr(dot + 1)));
  return extension.empty() ? std::string() : "." + extension;
}

// The joining space becomes "-": "Cars" and "Used" give "Cars-Used". A long category can use up
// the whole length, leaving it to Claim to tell its sub-categories apart.
std::string SubCategoryBaseName(std::string_view category, std::string_view subCategory) {
  return PageFileBaseName(std::string(category) + " " + std::string(subCategory));
}

}  // namespace

std::string PageFileBaseName(std::string_view name) {
  std::string base = TrimmedEnds(OnlyNameCharacters(Transliterated(name)));
  // Cutting can leave a "-" or "." at the new end, hence the second trim. The text is plain ASCII
  // by now, so no character is split.
  if (base.size() > kMaxBaseNameLength) base = TrimmedEnds(base.substr(0, kMaxBaseNameLength));
  return base.empty() ? std::string(kEmptyBaseName) : base;
}

TLinkPageNames::TLinkPageNames(std::string_view indexFileName)
    : extension_(ExtensionOf(indexFileName)) {
  taken_.insert(platform::AsciiLowerCase(indexFileName));
}

TLinkPageNames::TLinkPageNames(const TLinkPageEntries& entries, std::string_view indexFileName)
    : TLinkPageNames(indexFileName) {
  // A full pass over the categories comes first, so they win a clash: the category "Cars Used"
  // keeps "Cars-Used", and the sub-category "Used" of "Cars" gets "Cars-Used-2".
  for (const auto& [category, subCategories] : entries.Categories())
    categories_[category] = Claim(PageFileBaseName(category));
  for (const auto& [category, subCategories] : entries.Categories()) {
    for (const auto& subCategory : subCategories) {
      subCategories_[{category, subCategory.first}] =
          Claim(SubCategoryBaseName(category, subCategory.first));
    }
  }
}

// Claims in the same order as the constructor above. The sub-category's page is claimed even when
// its name is empty; "Cars" then yields "Cars" and "Cars-2".
TLinkPageNames TLinkPageNames::OfOneCategory(std::string_view indexFileName,
                                             std::string_view category,
                                             std::string_view subCategory) {
  TLinkPageNames names(indexFileName);
  names.categories_[std::string(category)] = names.Claim(PageFileBaseName(category));
  names.subCategories_[{std::string(category), std::string(subCategory)}] =
      names.Claim(SubCategoryBaseName(category, subCategory));
  return names;
}

// Orders by category, then by sub-category. Pairs that differ only in case are equivalent, so they
// share one map entry and either spelling finds it.
bool TLinkPageNames::TPairLess::operator()(const std::pair<std::string, std::string>& a,
                                           const std::pair<std::string, std::string>& b) const {
  const platform::TCaseInsensitiveLess less;
  if (less(a.first, b.first)) return true;
  if (less(b.first, a.first)) return false;
  return less(a.second, b.second);
}

// The pointer leads into the map and is valid only while this object lives and keeps the entry.
const std::string* TLinkPageNames::FindCategory(std::string_view category) const {
  const auto found = categories_.find(category);
  return found == categories_.end() ? nullptr : &found->second;
}

const std::string* TLinkPageNames::FindSubCategory(std::string_view category,
                                                   std::string_view subCategory) const {
  const auto found = subCategories_.find({std::string(category), std::string(subCategory)});
  return found == subCategories_.end() ? nullptr : &found->second;
}

const std::string& TLinkPageNames::Category(std::string_view category) const {
  if (const std::string* name = FindCategory(category)) return *name;
  throw std::out_of_range("not a category of the link pages");
}

const std::string& TLinkPageNames::SubCategory(std::string_view category,
                                               std::string_view subCategory) const {
  if (const std::string* name = FindSubCategory(category, subCategory)) return *name;
  throw std::out_of_range("not a sub-category of the link pages");
}

// The key kSubCategoryKey is written for sub-category pages only; its presence is what tells the
// two kinds apart on reading.
std::string TLinkPageNames::RecordText() const {
  QJsonArray pages;
  for (const auto& [category, file] : categories_) {
    pages.append(QJsonObject{{kCategoryKey, QString::fromStdString(category)},
                             {kFileKey, QString::fromStdString(file)}});
  }
  for (const auto& [names, file] : subCategories_) {
    pages.append(QJsonObject{{kCategoryKey, QString::fromStdString(names.first)},
                             {kSubCategoryKey, QString::fromStdString(names.second)},
                             {kFileKey, QString::fromStdString(file)}});
  }
  return QJsonDocument(pages).toJson(QJsonDocument::Compact).toStdString();
}

// One entry without a file name, or one that is no object, rejects the whole record; an empty
// array is accepted as a record without pages. The names are stored as read, without Claim, since
// the run that wrote them settled them.
std::optional<TLinkPageNames> TLinkPageNames::FromRecordText(std::string_view text) {
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (!document.isArray()) return std::nullopt;
  TLinkPageNames names("");
  for (const QJsonValue& value : document.array()) {
    const QJsonObject page = value.toObject();
    const std::string category = page.value(kCategoryKey).toString().toStdString();
    const std::string file = page.value(kFileKey).toString().toStdString();
    if (file.empty()) return std::nullopt;
    // Tests for the key, not for a non-empty value, so a sub-category with an empty name stays a
    // sub-category.
    if (page.contains(kSubCategoryKey)) {
      names.subCategories_[{category, page.value(kSubCategoryKey).toString().toStdString()}] = file;
    } else {
      names.categories_[category] = file;
    }
  }
  return names;
}

// Compares in lower case but returns the name in its own case. With "index.html" reserved, the
// base name "Index" gives "Index.html", which is taken, and so becomes "Index-2.html".
std::string TLinkPageNames::Claim(std::string_view baseName) {
  std::string name = std::string(baseName) + extension_;
  for (int number = 2; taken_.contains(platform::AsciiLowerCase(name)); ++number)
    name = std::string(baseName) + "-" + std::to_string(number) + extension_;
  taken_.insert(platform::AsciiLowerCase(name));
  return name;
}

std::string PageFileLink(std::string_view fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string link;
  link.reserve(fileName.size());
  for (const char c : fileName) {
    if (IsNameCharacter(c) || c == '~') {
      link += c;
    } else {
      // A plain char may be signed; a byte above 0x7F would then give a negative index into kHex.
      // A space, 0x20, becomes "%20".
      const auto byte = static_cast<unsigned char>(c);
      link += '%';
      link += kHex[byte >> 4];
      link += kHex[byte & 0x0F];
    }
  }
  return link;
}

}  // namespace tuvaro::ui
