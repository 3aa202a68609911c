/*
 * Builds the three editor pages of the record editor. Each constructor creates its widgets inside
 * the row lists given to LayOutRows, storing the editors and buttons in members and the captions
 * in a local array. The array is then matched with the editors by SetBuddies, the page's controls
 * are tagged, and last the buttons that act on a URL get a tag of their own. The pages hold no
 * rules about the record: nothing here connects a signal or loads a value.
 */
#include "ui/main_window/pages/record_editor_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "ui/main_window/pages/page_widgets.h"

namespace tuvaro::ui {
namespace {

// Shown by Label1 in the last row of the reciprocal link page.
constexpr char kReciprocalLinkExplanation[] =
    "Enter the URL of the web page that holds the link to your web site, so that the link check "
    "can find out when a link partner no longer links back.";

// These buttons follow the URL in the edit beside them rather than their page.
void TagAsURLButton(QPushButton* button) { button->setProperty("tag", 1); }

}  // namespace

// The member pointers have no value until the row lists run. Braced lists are evaluated left to
// right, so the widgets are created row by row in the order written here.
TEditSitePage::TEditSitePage(QWidget* parent) : QWidget(parent) {
  // Needed only until SetBuddies has run. A further captioned editor takes a larger array, a new
  // index and an entry in the buddy list.
  QLabel* labels[4];
  LayOutRows(this,
             {{labels[0] = MakeControl<QLabel>(this, "URLLabel", "&URL:"),
               URLEdit = MakeControl<QLineEdit>(this, "URLEdit"),
               ViewPageBitBtn = MakeControl<QPushButton>(this, "ViewPageBitBtn", "&View Page"),
               URLBitBtn = MakeControl<QPushButton>(this, "URLBitBtn", "...")},
              {labels[1] = MakeControl<QLabel>(this, "RelevanceLabel", "&Relevance (in %):"),
               RelevanceSpinEdit = MakeControl<QSpinBox>(this, "RelevanceSpinEdit")},
              {labels[2] = MakeControl<QLabel>(this, "EditStatusLabel", "&Status:"),
               StatusPickEdit = MakeControl<QComboBox>(this, "StatusPickEdit")},
              {labels[3] = MakeControl<QLabel>(this, "NotesLabel", "&Notes:"),
               NotesMemo = MakeControl<QPlainTextEdit>(this, "NotesMemo")}});
  // The editors stand in the order of the label indexes: labels[1] is the relevance caption and
  // RelevanceSpinEdit comes second. In Qt the & shortcut of a label moves the focus to its buddy,
  // so a swapped pair would send the user to the wrong editor.
  SetBuddies(labels, {URLEdit, RelevanceSpinEdit, StatusPickEdit, NotesMemo});
  TagPageControls(this);
  // Follows TagPageControls because setProperty replaces an earlier value of the same name:
  // whatever tag that pass gives, these buttons end with 1.
  TagAsURLButton(ViewPageBitBtn);
  TagAsURLButton(URLBitBtn);
}

TEditLinkPage::TEditLinkPage(QWidget* parent) : QWidget(parent) {
  // Six captions for seven editors, as the check box in the first row carries its own caption.
  QLabel* labels[6];
  LayOutRows(
      this,
      {{IncludeLinkPartnerCheckEdit =
            MakeControl<QCheckBox>(this, "IncludeLinkPartnerCheckEdit",
                                   "&Include link partner web site in our link directory")},
       {labels[0] = MakeControl<QLabel>(this, "CategoryLabel", "&Category:"),
        CategoryPickEdit = MakeControl<QComboBox>(this, "CategoryPickEdit")},
       {labels[1] = MakeControl<QLabel>(this, "SubCategoryLabel", "&Sub Category:"),
        SubCategoryPickEdit = MakeControl<QComboBox>(this, "SubCategoryPickEdit")},
       {labels[2] =
            MakeControl<QLabel>(this, "LinkTextLabel", "&Link text in your link directory:"),
        LinkTextEdit = MakeControl<QLineEdit>(this, "LinkTextEdit"),
        GetLinkTextBitBtn = MakeControl<QPushButton>(this, "GetLinkTextBitBtn", "&Get ...")},
       {labels[3] = MakeControl<QLabel>(this, "URLToLinkPartnerLabel",
                                        "&URL to the link partner web site:"),
        URLToLinkPartnerEdit = MakeControl<QLineEdit>(this, "URLToLinkPartnerEdit"),
        TestURLToLinkPartnerBitBtn =
            MakeControl<QPushButton>(this, "TestURLToLinkPartnerBitBtn", "Te&st")},
       {labels[4] =
            MakeControl<QLabel>(this, "DescriptionLabel", "&Description in your link directory:"),
        DescriptionMemo = MakeControl<QPlainTextEdit>(this, "DescriptionMemo"),
        GetDescriptionBitBtn = MakeControl<QPushButton>(this, "GetDescriptionBitBtn", "&Get ...")},
       {labels[5] = MakeControl<QLabel>(this, "PictureURLLabel",
                                        "&Picture or banner URL (you can leave it empty):"),
        PictureURLEdit = MakeControl<QLineEdit>(this, "PictureURLEdit"),
        TestPictureURLBitBtn = MakeControl<QPushButton>(this, "TestPictureURLBitBtn", "Test")}});
  // Same order as labels[0] to labels[5]; the check box is left out, and so are the buttons.
  SetBuddies(labels, {CategoryPickEdit, SubCategoryPickEdit, LinkTextEdit, URLToLinkPartnerEdit,
                      DescriptionMemo, PictureURLEdit});
  TagPageControls(this);
  // Only the two test buttons take the URL tag; the two "Get ..." buttons keep what
  // TagPageControls leaves them.
  TagAsURLButton(TestURLToLinkPartnerBitBtn);
  TagAsURLButton(TestPictureURLBitBtn);
}

TEditReciprocalLinkPage::TEditReciprocalLinkPage(QWidget* parent) : QWidget(parent) {
  // One caption only: the other two labels on this page stand in rows without an editor and get no
  // buddy.
  QLabel* labels[1];
  LayOutRows(
      this, {{labels[0] = MakeControl<QLabel>(this, "ReciprocalLinkLabel",
                                              "&URL of the web page that links to your web site:"),
              ReciprocalLinkEdit = MakeControl<QLineEdit>(this, "ReciprocalLinkEdit"),
              ReciprocalLinkBitBtn = MakeControl<QPushButton>(this, "ReciprocalLinkBitBtn", "...")},
             {ReciprocalLinkCheckLabel = MakeControl<QLabel>(this, "ReciprocalLinkCheckLabel", "")},
             {LinksBackCheckEdit = MakeControl<QCheckBox>(
                  this, "LinksBackCheckEdit", "&Link partner links back to your web site")},
             {Label1 = MakeControl<QLabel>(this, "Label1", kReciprocalLinkExplanation)}});
  SetBuddies(labels, {ReciprocalLinkEdit});
  TagPageControls(this);
  TagAsURLButton(ReciprocalLinkBitBtn);
}

}  // namespace tuvaro::ui
