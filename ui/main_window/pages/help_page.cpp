/*
 * Builds a column of buttons and ties each to a web page, a help topic or a PDF guide. The
 * constructor creates the buttons, lays them out and connects their clicks. Web clicks go through
 * OpenMakerWebLink to the browser, while the guide button tries a local PDF first and falls back
 * to the built-in help.
 */
#include "ui/main_window/pages/help_page.h"

#include <QPushButton>
#include <filesystem>
#include <string>
#include <utility>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/qt/help.h"
#include "core/qt/shell_utilities.h"
#include "ui/main_window/pages/page_widgets.h"

namespace tuvaro::ui {

void OpenMakerWebLink(std::string_view pathAndQuery) {
  // The two parts are joined with no separator added, so the paths passed from this page bring
  // their own leading slash.
  core::OpenURL(std::string(core::kMakerSiteURL) + std::string(pathAndQuery), core::WebBrowserPath);
}

THelpPage::THelpPage()
    : BeginnersGuideBitBtn(
          MakeControl<QPushButton>(this, "BeginnersGuideBitBtn", "Beginner's &Guide...")),
      HowToImproveTheQualityBitBtn(
          MakeControl<QPushButton>(this, "HowToImproveTheQualityBitBtn",
                                   "&How To Improve The Quality Of The Found Web Sites...")),
      SupportBitBtn(MakeControl<QPushButton>(this, "SupportBitBtn", "&Visit Online Support...")),
      SubscribeBitBtn(
          MakeControl<QPushButton>(this, "SubscribeBitBtn", "&Subscribe To Newsletter...")),
      ZFXBitBtn(MakeControl<QPushButton>(this, "ZFXBitBtn", "&Zennifax...")),
      SuggestBitBtn(
          MakeControl<QPushButton>(this, "SuggestBitBtn", "Suggest New &Feature Online...")),
      LinkPagesTemplateServiceBitBtn(MakeControl<QPushButton>(
          this, "LinkPagesTemplateServiceBitBtn", "&Link Pages Template Service...")) {
  LayOutRows(this, {{BeginnersGuideBitBtn},
                    {HowToImproveTheQualityBitBtn},
                    {SupportBitBtn},
                    {SubscribeBitBtn},
                    {ZFXBitBtn},
                    {SuggestBitBtn},
                    {LinkPagesTemplateServiceBitBtn}});
  // Each pair deduces to a button pointer and a const char*, so literals of different lengths
  // still fit one list.
  for (const auto& [button, path] :
       {std::pair{SupportBitBtn, "/support.htm?tuvaroHelpPanel"},
        std::pair{SubscribeBitBtn, "/subscribe.htm?tuvaroHelpPanel"},
        std::pair{ZFXBitBtn, "/zfx/index.htm?tuvaroHelpPanel"},
        std::pair{SuggestBitBtn, "/suggest.htm?tuvaroHelpPanel"},
        std::pair{LinkPagesTemplateServiceBitBtn, "/tuvaro/template-service.htm"}}) {
    // The lambda keeps its own copy of the pointer because the loop variable is gone by the time
    // of a click; the literal it points to lives as long as the program.
    connect(button, &QPushButton::clicked, this, [path = path] { OpenMakerWebLink(path); });
  }
  connect(HowToImproveTheQualityBitBtn, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic("HowdoIimprovethequalityo"); });
  connect(BeginnersGuideBitBtn, &QPushButton::clicked, this, [] { ShowBeginnersGuide(); });
}

void THelpPage::ShowBeginnersGuide() {
  const std::string reader = core::GetAssociatedProgram(".pdf");
  // No separator is added here, so the folder text has to end with one.
  const std::string guide = core::GetAppFolder() + "Beginner's Guide.pdf";
  // Both files must exist: with a registered reader but no guide in the program's folder, the help
  // topic opens instead.
  if (!reader.empty() && std::filesystem::exists(reader) && std::filesystem::exists(guide)) {
    core::ShellOpenWith(reader, guide);
  } else {
    core::ShowHelpTopic("Step_by_StepGuide");
  }
}

void THelpPage::UpdateControls(const TControlState& state) {
  SetPageControlsEnabled(this, state.Idle, false);
}

}  // namespace tuvaro::ui
