#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The three tab pages of the record editor, each with the editors of its share of the focused
// partner's record; TRecordEditor binds them to the record and holds their rules.
namespace tuvaro::ui {

// " 2. Edit Site ".
class TEditSitePage : public QWidget {
  Q_OBJECT

 public:
  explicit TEditSitePage(QWidget* parent = nullptr);

  QLineEdit* URLEdit;
  QPushButton* ViewPageBitBtn;
  QPushButton* URLBitBtn;
  QSpinBox* RelevanceSpinEdit;
  QComboBox* StatusPickEdit;
  QPlainTextEdit* NotesMemo;
};

// " 3. Edit Link ".
class TEditLinkPage : public QWidget {
  Q_OBJECT

 public:
  explicit TEditLinkPage(QWidget* parent = nullptr);

  QCheckBox* IncludeLinkPartnerCheckEdit;
  QComboBox* CategoryPickEdit;
  QComboBox* SubCategoryPickEdit;
  QLineEdit* LinkTextEdit;
  QPushButton* GetLinkTextBitBtn;
  QLineEdit* URLToLinkPartnerEdit;
  QPushButton* TestURLToLinkPartnerBitBtn;
  QPlainTextEdit* DescriptionMemo;
  QPushButton* GetDescriptionBitBtn;
  QLineEdit* PictureURLEdit;
  QPushButton* TestPictureURLBitBtn;
};

// " 5. Edit Reciprocal Link ".
class TEditReciprocalLinkPage : public QWidget {
  Q_OBJECT

 public:
  explicit TEditReciprocalLinkPage(QWidget* parent = nullptr);

  QLineEdit* ReciprocalLinkEdit;
  QPushButton* ReciprocalLinkBitBtn;
  QLabel* ReciprocalLinkCheckLabel;
  QCheckBox* LinksBackCheckEdit;
  QLabel* Label1;
};

}  // namespace tuvaro::ui
