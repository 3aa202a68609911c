/*
 * Lets the user pick one of three rules for removing partners and turns the pick into a
 * TWebSiteRemoval. OK follows a fixed order: RelevanceAccepted trims and checks the number,
 * ChosenQuestion words the confirmation, and ChosenRemoval builds the result only after a Yes. The
 * last two test the radio buttons in the same order, so the question describes the removal that is
 * stored. Nothing is removed here; the choice waits in Removal for the caller.
 */
#include "ui/dialogs/web_sites/remove_web_sites_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <string_view>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "platform/message_box.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

constexpr char kRemoveWebSitesHelpTopic[] = "TheRemoveIndividualWebSiteswin";
constexpr char kStartRelevance[] = "5";
// Begins with a space because ChosenQuestion appends it directly after the full stop of the
// sentence before.
constexpr std::string_view kCannotUndo =
    " You cannot undo this operation so you may want to make a backup of the database files "
    "before you proceed.\r\n\r\nDo you still want to remove these web sites?";

// Only a plain decimal number is a relevance: "5abc", "1e2" or "5) OR (1=1" are refused with the
// number message.
bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits, optionally followed by a point and more digits.
bool IsPlainNumber(std::string_view text) {
  // Only the first point splits the text. "12.5" gives "12" and "5" and passes; "5." and ".5" fail
  // because one part is empty, and "1.2.3" fails because its second part, "2.3", still holds a
  // point.
  const std::size_t point = text.find('.');
  return point == std::string_view::npos
             ? IsDigits(text)
             : IsDigits(text.substr(0, point)) && IsDigits(text.substr(point + 1));
}

}  // namespace

TRemoveWebSitesForm::TRemoveWebSitesForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("RemoveWebSitesForm");
  setWindowTitle("Remove A Set Of Web Pages");
  auto* grid = new QGridLayout(this);
  LinkDirectoryRadioButton =
      new QRadioButton("&Remove all web pages that are not included in the link pages", this);
  LinkDirectoryRadioButton->setObjectName("LinkDirectoryRadioButton");
  RelevanceRadioButton =
      new QRadioButton("Re&move all web pages that have a relevance of less than:", this);
  RelevanceRadioButton->setObjectName("RelevanceRadioButton");
  RelevanceEdit = new QLineEdit(this);
  RelevanceEdit->setObjectName("RelevanceEdit");
  PercentLabel = new QLabel("%", this);
  PercentLabel->setObjectName("PercentLabel");
  StatusRadioButton =
      new QRadioButton("R&emove all web pages that have the following status:", this);
  StatusRadioButton->setObjectName("StatusRadioButton");
  StatusComboBox = new QComboBox(this);
  StatusComboBox->setObjectName("StatusComboBox");
  grid->addWidget(LinkDirectoryRadioButton, 0, 0, 1, 3);
  grid->addWidget(RelevanceRadioButton, 1, 0);
  grid->addWidget(RelevanceEdit, 1, 1);
  grid->addWidget(PercentLabel, 1, 2);
  grid->addWidget(StatusRadioButton, 2, 0);
  grid->addWidget(StatusComboBox, 2, 1, 1, 2);

  OKButton = new QPushButton("&OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("&Cancel", this);
  CancelButton->setObjectName("CancelButton");
  HelpButton = new QPushButton("&Help", this);
  HelpButton->setObjectName("HelpButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {OKButton, CancelButton, HelpButton}) buttons->addWidget(button);
  grid->addLayout(buttons, 3, 0, 1, 3);

  // FormCreate.
  LinkDirectoryRadioButton->setChecked(true);
  for (const std::string_view status : core::PartnerStatusTexts)
    StatusComboBox->addItem(core::ToQString(status));
  StatusComboBox->setMaxVisibleItems(StatusComboBox->count());
  StatusComboBox->setCurrentIndex(0);
  RelevanceEdit->setText(kStartRelevance);

  // textEdited and activated fire for user input only. Typing a number or picking a status
  // therefore ticks the matching choice, while the setText in RelevanceAccepted leaves the choice
  // alone.
  connect(RelevanceEdit, &QLineEdit::textEdited, this,
          [this] { RelevanceRadioButton->setChecked(true); });
  connect(StatusComboBox, &QComboBox::activated, this, [this] { StatusComboBoxChange(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kRemoveWebSitesHelpTopic); });
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

// Picking a status also ticks its radio button, which unticks the other two. If the picked entry
// has no text, kStatusUndecided is selected in its place.
void TRemoveWebSitesForm::StatusComboBoxChange() {
  if (StatusComboBox->currentText().isEmpty())
    ui::SelectComboItem(StatusComboBox, core::kStatusUndecided);
  StatusRadioButton->setChecked(true);
}

// Tells whether OK may go on. The trimmed text is written back whichever choice is ticked, and
// ChosenRemoval and ChosenQuestion read it from the field later. The number itself only matters
// when the relevance choice is ticked.
bool TRemoveWebSitesForm::RelevanceAccepted() {
  const std::string text = RelevanceEdit->text().trimmed().toStdString();
  RelevanceEdit->setText(core::ToQString(text));
  if (!RelevanceRadioButton->isChecked()) return true;
  std::string_view message;
  const double relevance = core::StrToNumber(text);
  // The form of the text is tested before its value, so "abc" and "-5" get the number message
  // whatever StrToNumber made of them. "0" is then refused as not above zero and "100.5" as over
  // 100, while "0.5" and "100" pass.
  if (text.empty() || !IsPlainNumber(text)) {
    message = kRelevanceNumberMessage;
  } else if (relevance <= 0) {
    message = kRelevanceAboveZeroMessage;
  } else if (relevance > 100) {
    message = kRelevanceAtMost100Message;
  } else {
    return true;
  }
  core::ShowMessageBox(this, message, 'i');
  RelevanceEdit->setFocus();
  return false;
}

// Relies on RelevanceAccepted having passed, as the number is converted without another check. The
// link directory rule is the fallback when neither of the other two is ticked.
partners::TWebSiteRemoval TRemoveWebSitesForm::ChosenRemoval() const {
  using partners::TWebSiteRemoval;
  if (RelevanceRadioButton->isChecked())
    return TWebSiteRemoval::RelevanceBelow(core::StrToNumber(RelevanceEdit->text().toStdString()));
  if (StatusRadioButton->isChecked())
    return TWebSiteRemoval::StatusIs(StatusComboBox->currentText().toStdString());
  return TWebSiteRemoval::NotInLinkDirectory();
}

std::string TRemoveWebSitesForm::ChosenQuestion() const {
  const std::string intro = "You're about to remove all web sites from the list that ";
  std::string what;
  if (RelevanceRadioButton->isChecked()) {
    // The number is quoted as it stands in the field: 12.5 gives "have a relevance less than
    // 12.5%."
    what = "have a relevance less than " + RelevanceEdit->text().toStdString() + "%.";
  } else if (StatusRadioButton->isChecked()) {
    what = "have the status \"" + StatusComboBox->currentText().toStdString() + "\".";
  } else {
    what = "are not included in your link directory.";
  }
  return intro + what + std::string(kCannotUndo);
}

void TRemoveWebSitesForm::OKButtonClick() {
  if (!RelevanceAccepted()) return;
  // The dialog hides before the question appears, so the question is given the dialog's parent as
  // its owner instead of the hidden dialog.
  hide();
  if (core::ShowMessageBox(parentWidget(), ChosenQuestion(), '?') == platform::kButtonYes) {
    Removal = ChosenRemoval();
  }
  // A No closes the dialog as well, as rejected, instead of bringing the choices back. Only a
  // refused relevance, which returns earlier, keeps it open.
  done(Removal ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace tuvaro::ui
