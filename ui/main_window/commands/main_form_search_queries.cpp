// The material from which the partner search makes its query URLs: competitor domains, search
// terms, the query templates of the search-source file, and the next query URL.

#include <string>
#include <string_view>

#include "core/base/abort.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/search/search_queries.h"
#include "core/text/text_utilities.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoKeywordMessage =
    "You must add at least one keyword with \"%0\". You can add the keyword in the \"Edit "
    "Project\" dialog.";

}  // namespace

void TMainForm::MInitCompetitors() {
  core::FillCompetitorDomains(CurrentProject->C, CompetitorDomains);
}

// Terms are refilled from the current project, and an empty list is a refusal: the message is
// shown and EAbort leaves the function, so a normal return means at least one term exists.
void TMainForm::MInitKeywords() {
  core::FillSearchTerms(CurrentProject->K, SearchTerms);
  if (SearchTerms.Count() > 0) return;
  // The frequency word in the message comes from entry 1 of KeywordFrequencyTexts, so the text
  // follows that table if its wording changes.
  core::ShowMessageBox(
      this, core::ReplaceText(kNoKeywordMessage, "%0", core::KeywordFrequencyTexts[1], false), '!');
  throw core::EAbort();
}

void TMainForm::MLoadSources() {
  const std::string fileName = core::GetAppFolder() + std::string(core::kSearchSourceFileName);
  const std::string text = core::LoadSearchSourceFile(fileName);
  // An empty text is the only failure signal tested here, whatever its cause, and it is reported
  // as a missing file.
  if (text.empty()) {
    core::ShowMessageBox(this, core::SourceFileMissingMessage(fileName), '!');
    throw core::EAbort();
  }
  const auto lineWithoutPlaceholder =
      core::FillSearchSources(text, PrimarySources, SecondarySources);
  // No value means the sources were accepted. A value is the offending line, which is quoted to
  // the user before EAbort.
  if (!lineWithoutPlaceholder) return;
  core::ShowMessageBox(this, core::SourceLineWithoutPlaceholderMessage(*lineWithoutPlaceholder),
                       '!');
  throw core::EAbort();
}

std::string TMainForm::MGetNextSourceURL() {
  return core::NextSourceURL({PrimarySources, SecondarySources, CompetitorDomains, SearchTerms},
                             CurrentProject->URL, core::RandomRange);
}

}  // namespace tuvaro::ui
