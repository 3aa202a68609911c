#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/qt/main_form_registry.h"

namespace tuvaro::ui {

// A help router that opens nothing and records the topics asked for, in order.
class RecordingHelpRouter : public core::THelpRouter {
 public:
  bool HtmlHelpAvailable() const override { return true; }
  void ShowContents() override {}
  void ShowTopic(std::string_view topic) override { topics.emplace_back(topic); }
  void CloseHelp() override {}
  std::vector<std::string> topics;
};

}  // namespace tuvaro::ui
