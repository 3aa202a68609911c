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

// " 2. Edit Site ".
struct TEditSiteControls {
  QLineEdit* URLEdit = nullptr;
  QPushButton* ViewPageBitBtn = nullptr;
  QPushButton* URLBitBtn = nullptr;
  QSpinBox* RelevanceSpinEdit = nullptr;
  QComboBox* StatusPickEdit = nullptr;
  QPlainTextEdit* NotesMemo = nullptr;
};

// " 3. Edit Link ".
struct TEditLinkControls {
  QCheckBox* IncludeLinkPartnerCheckEdit = nullptr;
  QComboBox* CategoryPickEdit = nullptr;
  QComboBox* SubCategoryPickEdit = nullptr;
  QLineEdit* LinkTextEdit = nullptr;
  QPushButton* GetLinkTextBitBtn = nullptr;
  QLineEdit* URLToLinkPartnerEdit = nullptr;
  QPushButton* TestURLToLinkPartnerBitBtn = nullptr;
  QPlainTextEdit* DescriptionMemo = nullptr;
  QPushButton* GetDescriptionBitBtn = nullptr;
  QLineEdit* PictureURLEdit = nullptr;
  QPushButton* TestPictureURLBitBtn = nullptr;
};

// " 4. Send Email Message ".
struct TSendEmailControls {
  QComboBox* RecipientNameComboBox = nullptr;
  QComboBox* RecipientEmailComboBox = nullptr;
  QLabel* RecipientEmailStatusLabel = nullptr;
  QPushButton* VisitRecipientBitBtn = nullptr;
  QLabel* EmailHistoryLabel = nullptr;
  QPlainTextEdit* HistorydxDBBlobEdit = nullptr;
  QLineEdit* SubjectEdit = nullptr;
  QTextEdit* MessageRichEdit = nullptr;
  QComboBox* InsertVariablePickEdit = nullptr;
  QComboBox* ReplaceMessageWithTemplatePickEdit = nullptr;
  QComboBox* StatusComboBox = nullptr;
  QPushButton* EditEmailOptionsButton = nullptr;
  QPushButton* EditMailTemplatesButton = nullptr;
  QPushButton* SendEmailMessageBitBtn = nullptr;
};

// " 5. Edit Reciprocal Link ".
struct TEditReciprocalLinkControls {
  QLineEdit* ReciprocalLinkEdit = nullptr;
  QPushButton* ReciprocalLinkBitBtn = nullptr;
  QLabel* ReciprocalLinkCheckLabel = nullptr;
  QCheckBox* LinksBackCheckEdit = nullptr;
  QLabel* Label1 = nullptr;
};

// " 6. Create Link Pages ".
struct TCreateLinkPagesControls {
  QTreeWidget* TemplateListView = nullptr;
  QLabel* TemplateDescriptionLabel = nullptr;
  QPushButton* CreateLinkPagesBitBtn = nullptr;
  QPushButton* LinkPagesOptionButton = nullptr;
  QPushButton* OpenTemplatesDirectoryButton = nullptr;
  QPushButton* HowToEditTheTemplatesBitBtn = nullptr;
  QPushButton* ShowLinkDirectoryExamplesBitBtn = nullptr;
  QPushButton* HowToCreateOwnLinkPageTemplatesBitBtn = nullptr;
};

// "7. Check Links".
struct TCheckLinksControls {
  QLabel* BrokenLinksLabel = nullptr;
  QTreeWidget* BrokenLinksListView = nullptr;
  QPushButton* StartLinkCheckBitBtn = nullptr;
  QPushButton* ClearListOfBrokenLinksBitBtn = nullptr;
  QPushButton* LinkCheckHelpBitBtn = nullptr;
};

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
