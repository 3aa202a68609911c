/*
 * Gathers the partners chosen for the link pages into a sorted tree and reads what a template says
 * about its index file. CollectLinkPageEntries drives a run: ReadIncludedPartners visits the rows,
 * copies the needed values, has MakeLinkPageEntry build the entry and hands it to
 * TLinkPageEntries::Add. The order of the links comes from the entry's Text, which begins with the
 * sort key and serves as the map key, so nothing is sorted afterwards. A run that fails or is
 * cancelled leaves an empty tree. The template functions share no state with this.
 */
#include "ui/link_directory/link_directory_entries.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/base/constants.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "partners/partner_table.h"
#include "partners/search_results.h"
#include "platform/ascii_case.h"
#include "ui/progress/status_window.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kFileNameVariable = "[T-File-Name:";
constexpr std::string_view kNoPartnerIncludedMessage =
    "You haven't selected any web site for inclusion in your link pages.\r\n\r\n"
    "Select \"Include In Link Pages\" for at least one web site in the list.";
constexpr std::string_view kNoCategoryMessage =
    "You must assign a category to the web site \"%0\".";
constexpr std::string_view kNoSubCategoryMessage =
    "You must assign a sub category to the web site \"%0\".";
constexpr int kRowsBetweenMessageProcessing = 5;

// Three digits (a sign before them when negative), as 200 - relevance is written in the key.
std::string ThreeDigits(int value) {
  // Zeros in front make text order equal number order for values from 0 to 999: 5 becomes "005"
  // and sorts before "120", where a plain "5" would sort after it. Relevance 250 gives 200 - 250 =
  // -50 and so "-050".
  const std::string digits = std::to_string(std::abs(value));
  const std::string padded = std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
  return value < 0 ? "-" + padded : padded;
}

bool OnlyDots(std::string_view name) {
  // True for an empty name as well, since all_of finds no character that differs. "." and ".."
  // mean folders, so ParseLinkPageTemplate must not take them as a file name.
  return std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; });
}

std::string DomainOf(std::string_view url) {
  return url.empty() ? "" : core::HostForDisplay(core::GetDomainName(url));
}

TLinkPagePartner LinkPagePartnerOf(const partners::TPartnerRecord& record) {
  return {.URL = record.URL,
          .LinksPageLink = record.LinksPageLink,
          .LinksPageLinkText = record.LinksPageLinkText,
          .LinksPageDescription = record.LinksPageDescription,
          .LinksPageBannerURL = record.LinksPageBannerURL,
          .SelectedContactEmail = record.SelectedContactEmail,
          .SelectedContactName = record.SelectedContactName,
          .LinksBack = record.LinksBack,
          .Relevance = record.Relevance};
}

// Reads the included partners into `entries`; false with `message` set (empty on cancel).
bool ReadIncludedPartners(partners::TPartnerTable& table, std::string_view tableFileName,
                          const TLinkPageOrder& order, TLinkPagesProgress& progress,
                          TLinkPageEntries& entries, int& count, std::string& message) {
  bool read = true;
  table.VisitLinkDirectoryPartners(
      tableFileName,
      [&](int rowCount) {
        if (rowCount == 0) {
          message = kNoPartnerIncludedMessage;
          read = false;
        } else {
          progress.SetMaximum(rowCount);
        }
      },
      [&](const partners::TPartnerRecord& partner) {
        // A partner without a category or sub-category ends the whole run instead of being
        // skipped. When both are missing, the category is asked for first.
        if (partner.LinksPageCategory.empty() || partner.LinksPageSubCategory.empty()) {
          message = core::ReplaceText(
              partner.LinksPageCategory.empty() ? kNoCategoryMessage : kNoSubCategoryMessage, "%0",
              partner.URL, false);
          return read = false;
        }
        if (!entries.Add(partner.LinksPageCategory, partner.LinksPageSubCategory,
                         MakeLinkPageEntry(LinkPagePartnerOf(partner), order))) {
          return true;
        }
        ++count;
        progress.SetStatus("Collecting links: " + FormatCount(count).toStdString());
        // Pending events are handled at the 5th, 10th, 15th counted link and so on, while Canceled
        // is asked after each counted one. A cancel leaves `message` empty.
        if (count % kRowsBetweenMessageProcessing == 0) progress.ProcessMessages();
        if (progress.Canceled()) return read = false;
        return true;
      });
  return read;
}

}  // namespace

// With LinkBackFirst set, a partner that links back and relevance 80, texts[4] gives "A" + "120" +
// title + URL; relevance 95 gives "A105" and sorts earlier. When the key is the prefix alone, the
// banner URL and the fields after it in the entry's Text settle the order.
std::string LinkPageSortKey(const TLinkPageEntry& entry, int relevance,
                            const TLinkPageOrder& order) {
  const std::string prefix = !order.LinkBackFirst ? "Z" : entry.LinksBack ? "A" : "B";
  const std::string rank = ThreeDigits(200 - relevance);
  const auto& texts = core::LinkDirectorySortTexts;
  if (order.SortText == texts[1]) return prefix + entry.Title + entry.URL + rank;
  if (order.SortText == texts[2]) return prefix + entry.Title + rank + entry.URL;
  if (order.SortText == texts[3]) return prefix + entry.URL;
  if (order.SortText == texts[4]) return prefix + rank + entry.Title + entry.URL;
  if (order.SortText == texts[5]) return prefix + rank + entry.URL + entry.Title;
  return prefix;
}

TLinkPageEntry MakeLinkPageEntry(const TLinkPagePartner& partner, const TLinkPageOrder& order) {
  TLinkPageEntry entry;
  entry.ContactEmail = partner.SelectedContactEmail;
  entry.ContactName = partner.SelectedContactName;
  entry.Description = partner.LinksPageDescription;
  entry.BannerURL = core::WebLinkURL(partner.LinksPageBannerURL);
  const std::string& link = partner.LinksPageLink;
  if (!link.empty() && core::IsValidURL(link)) entry.URL = core::WebLinkURL(link);
  // Tests the result rather than LinksPageLink itself, so the partner's own URL also steps in when
  // WebLinkURL gives nothing for that link.
  if (entry.URL.empty()) entry.URL = core::WebLinkURL(partner.URL);
  entry.Domain = DomainOf(entry.URL);
  entry.Title = partner.LinksPageLinkText;
  entry.LinksBack = partner.LinksBack;
  // The key reads Title, URL and LinksBack from the entry, so it is made after they are set.
  entry.SortKey = LinkPageSortKey(entry, partner.Relevance, order);
  // Eight fields, each followed by the separator, then "y" or "n". The sort key stands first and
  // decides the order; the later fields part entries whose keys are equal.
  for (const std::string* field :
       {&entry.SortKey, &entry.BannerURL, &entry.ContactEmail, &entry.ContactName,
        &entry.Description, &entry.Domain, &entry.Title, &entry.URL}) {
    entry.Text += *field;
    entry.Text += kLinkPageEntrySeparator;
  }
  entry.Text += entry.LinksBack ? "y" : "n";
  return entry;
}

bool TLinkPageEntries::Add(std::string_view category, std::string_view subCategory,
                           TLinkPageEntry entry) {
  // A partner without a web address to link to has no place on a page.
  if (entry.URL.empty()) return false;
  auto categoryAt = categories_.find(category);
  if (categoryAt == categories_.end()) {
    categoryAt = categories_.emplace(std::string(category), TSubCategories()).first;
  }
  auto subCategoryAt = categoryAt->second.find(subCategory);
  if (subCategoryAt == categoryAt->second.end()) {
    subCategoryAt = categoryAt->second.emplace(std::string(subCategory), TEntries()).first;
  }
  // The map key is a copy, so the moved entry still carries its own Text. If an equal key is there
  // already, emplace leaves the stored entry alone, and the result is true all the same.
  std::string text = entry.Text;
  subCategoryAt->second.emplace(std::move(text), std::move(entry));
  return true;
}

// A category that exists has at least one sub-category, because Add creates both together with an
// entry.
int TLinkPageEntries::SubCategoryCount(std::string_view category) const {
  const auto found = categories_.find(category);
  return found == categories_.end() ? -1 : static_cast<int>(found->second.size());
}

int TLinkPageEntries::LinkCountInCategory(std::string_view category) const {
  const auto found = categories_.find(category);
  if (found == categories_.end()) return -1;
  int count = 0;
  for (const auto& subCategory : found->second)
    count += static_cast<int>(subCategory.second.size());
  return count;
}

int TLinkPageEntries::LinkCountInSubCategory(std::string_view category,
                                             std::string_view subCategory) const {
  const auto found = categories_.find(category);
  if (found == categories_.end()) return -1;
  const auto sub = found->second.find(subCategory);
  return sub == found->second.end() ? -1 : static_cast<int>(sub->second.size());
}

// Positions count from 1, with 0 for not found. For "[T-File-Name:index.htm]<HTML>" `start` is 1,
// the name begins at 1 + 13 = 14, `close` is 23, so MidStr takes 23 - 14 = 9 characters and the
// first 23 are erased. Without a "]" the text stays whole and the default name applies.
TLinkPageTemplate ParseLinkPageTemplate(std::string text) {
  TLinkPageTemplate parsed;
  parsed.IndexFileName = kDefaultLinkPagesIndexFileName;
  const int start = core::FindPos(text, kFileNameVariable, false);
  const int close = start > 0 ? core::FindPosFrom(start, text, "]", true) : 0;
  if (close > 0) {
    const int nameStart = start + static_cast<int>(kFileNameVariable.size());
    const std::string name =
        core::ReplaceInvalidFileNameChars(core::MidStr(text, nameStart, close - nameStart), "-");
    if (!OnlyDots(name)) parsed.IndexFileName = name;
    text.erase(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(close - start + 1));
  }
  parsed.HTML = core::FindPos(parsed.IndexFileName, ".txt", false) == 0;
  parsed.Text = std::move(text);
  return parsed;
}

std::vector<std::string> LinkPageTemplateNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends at
  // once and the list stays empty.
  for (std::filesystem::directory_iterator file(folder, error), end; !error && file != end;
       file.increment(error)) {
    std::string name = file->path().filename().string();
    if (!file->is_regular_file(error) || platform::EqualsNoCase(core::RightStr(name, 4), ".zip"))
      continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), platform::TCaseInsensitiveLess());
  return names;
}

bool CollectLinkPageEntries(partners::TPartnerTable& table, std::string_view tableFileName,
                            const TLinkPageOrder& order, TLinkPagesProgress& progress,
                            TLinkPageEntries& entries, int& count, std::string& message) {
  count = 0;
  message.clear();
  progress.SetStatus("Collecting links...");
  bool collected = false;
  try {
    collected =
        ReadIncludedPartners(table, tableFileName, order, progress, entries, count, message);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come first or the general
    // one would take it.
    message = kNotEnoughMemoryForLinkPagesMessage;
  } catch (const std::exception& error) {
    // A table that cannot be read (held by another copy, damaged) is named by the engine.
    message = error.what();
  }
  // Entries gathered before a failure or a cancel are dropped, so the caller gets a full tree or
  // an empty one.
  if (!collected) entries = TLinkPageEntries();
  return collected;
}

}  // namespace tuvaro::ui
