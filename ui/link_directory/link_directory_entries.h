#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ascii_text.h"
#include "platform/ascii_case.h"

namespace tuvaro::partners {
class TPartnerTable;
}  // namespace tuvaro::partners

// The link directory's data: the partners included in it, gathered into a sorted tree of
// categories, sub-categories and link entries; the file names of the pages; the reading of a
// template's index file name; the list of templates. No widgets: the main window drives these and
// shows their messages. Main thread only (the partner query is a main-thread component).
namespace tuvaro::ui {

// Separates the fields of an entry text; partner data is not expected to hold it.
inline constexpr std::string_view kLinkPageEntrySeparator = "~!TUVARO!~";
// The index page's name when the template names none.
inline constexpr std::string_view kDefaultLinkPagesIndexFileName = "links.htm";
inline constexpr std::string_view kNotEnoughMemoryForLinkPagesMessage =
    "There is not enough memory to create the link pages.";

// The window a long link-page run reports to and is cancelled from.
class TLinkPagesProgress {
 public:
  virtual ~TLinkPagesProgress() = default;
  // Minimum, position and maximum become 0.
  virtual void Reset() = 0;
  virtual void SetStatus(std::string_view text) = 0;
  virtual int Maximum() const = 0;
  virtual void SetMaximum(int maximum) = 0;
  virtual void StepBy(int amount) = 0;
  virtual bool Canceled() const = 0;
  // Lets the program handle pending window events (a press of Cancel among them).
  virtual void ProcessMessages() = 0;
};

// The values of one partner that its link entry is made of.
struct TLinkPagePartner {
  std::string URL;
  std::string LinksPageLink;
  std::string LinksPageLinkText;
  std::string LinksPageDescription;
  std::string LinksPageBannerURL;
  std::string SelectedContactEmail;
  std::string SelectedContactName;
  bool LinksBack = false;
  int Relevance = 0;
};

// One link entry. `Text` is the nine fields joined by kLinkPageEntrySeparator (sort key first): the
// entries of a sub-category are ordered and told apart by it. The fields are kept apart as well,
// so that a separator inside partner data can only change the order, never a field.
struct TLinkPageEntry {
  std::string Text;
  std::string SortKey;
  std::string BannerURL;
  std::string ContactEmail;
  std::string ContactName;
  std::string Description;
  std::string Domain;
  std::string Title;
  std::string URL;
  bool LinksBack = false;
};

// How the links are ordered: one of core::LinkDirectorySortTexts (anything else: by the prefix
// alone) and whether partners that link back come first.
struct TLinkPageOrder {
  std::string SortText;
  bool LinkBackFirst = false;
};

// The sort key: "A"/"B" (links back or not, with LinkBackFirst) or "Z", then the parts the sort
// text names: title, link URL and 200 - relevance as three digits (higher relevance first).
std::string LinkPageSortKey(const TLinkPageEntry& entry, int relevance,
                            const TLinkPageOrder& order);

// The entry of a partner: its link is LinksPageLink when that is a valid web address, else its
// URL, each as core::WebLinkURL reads it (none when neither is an absolute http or https
// address); its banner only when it is such an address too.
TLinkPageEntry MakeLinkPageEntry(const TLinkPagePartner& partner, const TLinkPageOrder& order);

// Categories, their sub-categories and the link entries of each, every level sorted without
// regard to case with duplicates ignored: names that differ only in case are one, written as they
// were first added, and of two entries with equal texts (ignoring case) the first stays.
class TLinkPageEntries {
 public:
  using TEntries = std::map<std::string, TLinkPageEntry, platform::TCaseInsensitiveLess>;
  using TSubCategories = std::map<std::string, TEntries, platform::TCaseInsensitiveLess>;
  using TCategories = std::map<std::string, TSubCategories, platform::TCaseInsensitiveLess>;

  // Adds the entry under its category and sub-category; false (nothing added, no category made)
  // when it has no link (MakeLinkPageEntry found no web address).
  bool Add(std::string_view category, std::string_view subCategory, TLinkPageEntry entry);
  const TCategories& Categories() const { return categories_; }

  // -1 when the category is absent.
  int SubCategoryCount(std::string_view category) const;
  // The entries of all its sub-categories; -1 when the category is absent.
  int LinkCountInCategory(std::string_view category) const;
  // -1 when the category or the sub-category is absent.
  int LinkCountInSubCategory(std::string_view category, std::string_view subCategory) const;

 private:
  TCategories categories_;
};

// A template as read for a run.
struct TLinkPageTemplate {
  std::string Text;           // without its file-name variable
  std::string IndexFileName;  // a file name in the output folder, never a path
  bool HTML = true;           // false when the index file name contains ".txt"
};

// Takes the index file name from the template's first "[T-File-Name:" name "]" (which is cut
// out of the text) or uses "links.htm". A name with path characters keeps them as "-", so it
// always names a file in the output folder; an empty name or one of dots only gives "links.htm".
TLinkPageTemplate ParseLinkPageTemplate(std::string text);

// The templates in `folder`: the names of its plain files without those ending in ".zip", sorted
// without regard to case. Empty when the folder cannot be read.
std::vector<std::string> LinkPageTemplateNames(const std::string& folder);

// Reads the included partners of the table `tableFileName` (closed) into `entries` and counts
// them in `count`; a partner without a web address to link to is left out. False on failure, with
// the message to show in `message`, or with an empty message when the user cancelled through
// `progress`.
bool CollectLinkPageEntries(partners::TPartnerTable& table, std::string_view tableFileName,
                            const TLinkPageOrder& order, TLinkPagesProgress& progress,
                            TLinkPageEntries& entries, int& count, std::string& message);

}  // namespace tuvaro::ui
