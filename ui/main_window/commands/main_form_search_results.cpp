/*
 * Asserts that an analysis and a current project exist, since both are dereferenced right after,
 * and leaves the adding and its result to AppendSearchResult.
 */
#include "core/base/assertion.h"
#include "core/search/get_link_information_thread.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/search_results.h"

namespace tuvaro::ui {

bool TMainForm::MAddSearchResultToList(core::GetLinkInformationThread* thread, int kind) {
  core::Assert(thread != nullptr && CurrentProject != nullptr,
               "MAddSearchResultToList: no analysis or no project");
  return AppendSearchResult(*listQuery_, *CurrentProject, *thread, kind);
}

}  // namespace tuvaro::ui
