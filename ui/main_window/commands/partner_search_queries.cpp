// The material from which the partner search makes its query URLs: competitor domains, search
// terms, the query templates of the search-source file, and the next query URL.

#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/search/search_queries.h"
#include "core/text/text_utilities.h"
#include "platform/abort.h"
#include "ui/main_window/commands/partner_search_commands.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/session.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoKeywordMessage =
    "You must add at least one keyword with \"%0\". You can add the keyword in the \"Edit "
    "Project\" dialog.";

}  // namespace

// Needs a current project, as do the other functions here that read it; MFindMoreLinkPartners
// checks this before preparation begins.
void TPartnerSearchCommands::MInitCompetitors() {
  core::FillCompetitorDomains(session_.CurrentProject()->C, search_.CompetitorDomains);
}

// The count is tested after filling, so keywords that yield no term are refused just like a
// project without keywords.
void TPartnerSearchCommands::MInitKeywords() {
  core::FillSearchTerms(session_.CurrentProject()->K, search_.SearchTerms);
  if (search_.SearchTerms.Count() > 0) return;
  core::ShowMessageBox(
      window_, core::ReplaceText(kNoKeywordMessage, "%0", core::KeywordFrequencyTexts[1], false),
      '!');
  throw platform::EAbort();
}

// Reads the source file from the application folder and splits it into the primary and secondary
// lists. Both refusals tell the user first and then raise EAbort, which MFindMoreLinkPartners
// catches without a second message.
void TPartnerSearchCommands::MLoadSources() {
  const std::string fileName = core::GetAppFolder() + std::string(core::kSearchSourceFileName);
  const std::string text = core::LoadSearchSourceFile(fileName);
  if (text.empty()) {
    core::ShowMessageBox(window_, core::SourceFileMissingMessage(fileName), '!');
    throw platform::EAbort();
  }
  const auto lineWithoutPlaceholder =
      core::FillSearchSources(text, search_.PrimarySources, search_.SecondarySources);
  // Having no value is the success case here. Otherwise the value is the line to quote, and the
  // search must not start even if other lines were usable.
  if (!lineWithoutPlaceholder) return;
  core::ShowMessageBox(window_, core::SourceLineWithoutPlaceholderMessage(*lineWithoutPlaceholder),
                       '!');
  throw platform::EAbort();
}

// Draws straight from the session's lists with RandomRange as the source of chance. The running
// search does not come through here: it uses its own TSearchQueryPool, which asks each query once.
std::string TPartnerSearchCommands::MGetNextSourceURL() {
  const TPartnerSearchSession& s = search_;
  return core::NextSourceURL(
      {s.PrimarySources, s.SecondarySources, s.CompetitorDomains, s.SearchTerms},
      session_.CurrentProject()->URL, core::RandomRange);
}

}  // namespace tuvaro::ui
