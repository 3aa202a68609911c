#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii_case.h"
#include "ui/link_directory/link_directory_entries.h"

// The file names of the link directory's category and sub-category pages. Category names come
// from strangers' directories and from every script, so a page's name is made of them only as
// readable ASCII letters, digits, '-', '_' and '.', which no browser, server or shell reads as
// anything but a name. Main thread only.
namespace tuvaro::ui {

// The readable ASCII form of a category name for a page file name: other scripts transliterated
// to Latin letters ("Фотография" gives "Fotografiya"), accents dropped, every run of other
// characters one "-", no "-" or "." at either end, at most 100 characters; "page" when nothing
// is left.
std::string PageFileBaseName(std::string_view name);

// The names of one run's pages, settled before any is written: the index page's name is
// reserved, and no two pages share a name, also where they differ only in case (the pages are
// uploaded to servers that ignore case). Category pages are named first in their sorted order,
// then the sub-category pages; a name already taken gets "-2", "-3", ... before its extension.
// A page's name is PageFileBaseName of its category (or of category + " " + sub-category) with
// the index file name's extension. Categories and sub-categories are told apart without regard
// to case, as the run's entries are.
class TLinkPageNames {
 public:
  TLinkPageNames(const TLinkPageEntries& entries, std::string_view indexFileName);
  // The names a run whose only pages are the category's and its sub-category's would give.
  static TLinkPageNames OfOneCategory(std::string_view indexFileName, std::string_view category,
                                      std::string_view subCategory);

  // The page file name of a category or sub-category of the entries; raises std::out_of_range
  // for one that is not among them.
  const std::string& Category(std::string_view category) const;
  const std::string& SubCategory(std::string_view category, std::string_view subCategory) const;
  // The same, null for one that is not among them.
  const std::string* FindCategory(std::string_view category) const;
  const std::string* FindSubCategory(std::string_view category, std::string_view subCategory) const;

  // The names as a text to keep (the pages' names of a run that was written), and back; a text
  // that is not such a record gives no names.
  std::string RecordText() const;
  static std::optional<TLinkPageNames> FromRecordText(std::string_view text);

 private:
  struct TPairLess {
    bool operator()(const std::pair<std::string, std::string>& a,
                    const std::pair<std::string, std::string>& b) const;
  };

  explicit TLinkPageNames(std::string_view indexFileName);
  std::string Claim(std::string_view baseName);

  std::string extension_;
  std::set<std::string> taken_;  // lower-case names in use
  std::map<std::string, std::string, platform::TCaseInsensitiveLess> categories_;
  std::map<std::pair<std::string, std::string>, std::string, TPairLess> subCategories_;
};

// `fileName` as a relative link in a page: every byte outside letters, digits and "-._~"
// percent-encoded, so that no '#', '?', '%', '&' or quote in a name can change what it links to.
std::string PageFileLink(std::string_view fileName);

}  // namespace tuvaro::ui
