#pragma once

#include <QWidget>
#include <string_view>

class QPushButton;

namespace tuvaro::ui {

struct TControlState;

// Opens the maker's web site at `pathAndQuery` in the user's web browser.
void OpenMakerWebLink(std::string_view pathAndQuery);

// "9. Help": the beginner's guide, a help topic and the maker's pages, each a button that opens
// its own.
class THelpPage : public QWidget {
  Q_OBJECT

 public:
  THelpPage();

  // Opens the beginner's guide with the program registered for PDF files, else its help topic.
  static void ShowBeginnersGuide();

  // Every button follows the window's idle state.
  void UpdateControls(const TControlState& state);

 private:
  QPushButton* const BeginnersGuideBitBtn;
  QPushButton* const HowToImproveTheQualityBitBtn;
  QPushButton* const SupportBitBtn;
  QPushButton* const SubscribeBitBtn;
  QPushButton* const ZFXBitBtn;
  QPushButton* const SuggestBitBtn;
  QPushButton* const LinkPagesTemplateServiceBitBtn;
};

}  // namespace tuvaro::ui
