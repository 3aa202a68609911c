/*
 * Passes one link analysis, together with the current project and the list's query, to
 * AppendSearchResult and returns its answer, after asserting both pointers.
 */
#include "core/assertion.h"
#include "core/get_link_information_thread.h"
#include "ui/main_form.h"
#include "ui/search_results.h"

namespace tuvaro::ui {

bool TMainForm::MAddSearchResultToList(core::GetLinkInformationThread* thread, int kind) {
  core::Assert(thread != nullptr && CurrentProject != nullptr,
               "MAddSearchResultToList: no analysis or no project");
  return AppendSearchResult(*listQuery_, *CurrentProject, *thread, kind);
}

}  // namespace tuvaro::ui
