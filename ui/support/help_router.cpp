/*
 * Turns a help request into a page path in the help folder and opens it in the user's browser,
 * with the contents page as the fallback for a topic that PageOf can't match to a file.
 */
#include "ui/support/help_router.h"

#include <algorithm>
#include <filesystem>

#include "core/options/options.h"
#include "core/qt/shell_utilities.h"
#include "platform/ascii_case.h"

namespace tuvaro::ui {
namespace {

constexpr char kContentsPage[] = "index.htm";

bool IsTopicName(std::string_view topic) {
  // A '/' or '.' fails this test, so "../notes" never becomes part of a path.
  return !topic.empty() && std::all_of(topic.begin(), topic.end(), [](char c) {
    return platform::IsAsciiLetterOrDigit(c) || c == '_';
  });
}

}  // namespace

bool THelpRouter1::HtmlHelpAvailable() const {
  return std::filesystem::is_regular_file(helpFolder_ + kContentsPage);
}

void THelpRouter1::ShowContents() {
  core::OpenURL(helpFolder_ + kContentsPage, core::WebBrowserPath);
}

void THelpRouter1::ShowTopic(std::string_view topic) {
  core::OpenURL(PageOf(topic), core::WebBrowserPath);
}

std::string THelpRouter1::PageOf(std::string_view topic) const {
  if (IsTopicName(topic)) {
    std::string page = helpFolder_ + std::string(topic) + ".htm";
    if (std::filesystem::is_regular_file(page)) return page;
  }
  return helpFolder_ + kContentsPage;
}

}  // namespace tuvaro::ui
