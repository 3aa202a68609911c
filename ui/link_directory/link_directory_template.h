#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"
#include "ui/link_directory/link_directory_entries.h"
#include "ui/link_directory/link_page_files.h"
#include "ui/link_directory/link_page_names.h"

class QWidget;

// The template language of the link directory: a template with bracketed variables, repeat
// blocks per category, sub-category and link, and save blocks that become pages of their own,
// expanded into the index page's text. Messages go to the user as information boxes owned by the
// given window. Main thread only.
namespace tuvaro::ui {

// The project's values a template can show.
struct TLinkPageSite {
  std::string HomepageURL;
  std::string CompanyName;
  std::string AffiliateURL;
  std::string LinkBackImageURL;  // the default of a new project counts as none
  core::TDateTime Today = 0;
};

class TLinkPageBuilder {
 public:
  // Collects the entry tree and the number of entries; false ends the build (it has shown its
  // message, if any).
  using TCollect = std::function<bool(TLinkPageEntries& entries, int& count)>;

  TLinkPageBuilder(QWidget* owner, TLinkPagesProgress& progress, TLinkPageSite site,
                   TCollect collect);

  // Expands `text` in place into the index page; the category and sub-category pages of save
  // blocks, to be written into the folder of `indexFilePath` beside it, are kept in Pages().
  // False on failure or cancel (the messages have been shown).
  bool Build(std::string& text, const std::string& indexFilePath, bool html,
             std::string_view templateName);

  // Expands every "[T-Insert-Category-Table ...]" variable.
  void ReplaceCategoryTableVariable(const TLinkPageEntries& entries, std::string& text,
                                    std::string_view indexFileName);
  // Expands the repeat and save blocks. False when the user cancelled.
  bool ReplaceCategoryVariables(const TLinkPageEntries& entries, std::string& text,
                                const std::string& indexFilePath, bool html);

  // The category and sub-category pages of the last run, in the order they were made; each
  // category or sub-category has at most one.
  const std::vector<TLinkPageFile>& Pages() const { return pages_; }
  // The page names of the last run's entries; none before a run expanded its blocks.
  const std::optional<TLinkPageNames>& Names() const { return names_; }

 private:
  struct TCategoryRef;
  bool ExpandCategoryBlock(const TLinkPageEntries& entries, const std::string& body,
                           std::string& result);
  bool ExpandSubCategoryBlocks(const TCategoryRef& category, std::string& text);
  bool ExpandLinkBlocks(const TCategoryRef& category, const TLinkPageEntries::TEntries& links,
                        std::string& text);
  std::string LinkText(const std::string& body, const TLinkPageEntry& link, int number) const;
  void SavePageBlock(std::string& text, std::string_view startMarker, std::string_view endMarker,
                     const std::string& fileName);
  std::string CreditLine() const;
  void ReplaceGlobalVariables(std::string& text, const std::string& indexFilePath) const;
  std::string Encoded(std::string_view value) const;

  QWidget* owner_;
  TLinkPagesProgress& progress_;
  TLinkPageSite site_;
  TCollect collect_;
  bool html_ = true;
  std::string folder_;
  std::string indexFileName_;
  std::string linkBackImageURL_;
  std::optional<TLinkPageNames> names_;  // of the run's entries while its blocks are expanded
  std::vector<TLinkPageFile> pages_;
};

}  // namespace tuvaro::ui
