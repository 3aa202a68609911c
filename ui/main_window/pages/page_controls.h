#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTreeWidget;

// The controls of the main window's tab pages, one struct a page, each a direct child of its page
// and named by its object name. Filled when the window builds its pages; the widgets belong to
// their page.
namespace tuvaro::ui {

// "8. Settings".
struct TSettingsControls {
  QPushButton* SetGeneralOptionsButton = nullptr;
  QPushButton* SetEditCategoriesButton = nullptr;
  QPushButton* SetEmailOptionsButton = nullptr;
  QPushButton* SetLinkPagesOptionsButton = nullptr;
  QPushButton* CheckLinksOptionsButton = nullptr;
};

// "9. Help".
struct THelpControls {
  QPushButton* BeginnersGuideBitBtn = nullptr;
  QPushButton* HowToImproveTheQualityBitBtn = nullptr;
  QPushButton* SupportBitBtn = nullptr;
  QPushButton* SubscribeBitBtn = nullptr;
  QPushButton* ZFXBitBtn = nullptr;
  QPushButton* SuggestBitBtn = nullptr;
  QPushButton* LinkPagesTemplateServiceBitBtn = nullptr;
};

}  // namespace tuvaro::ui
