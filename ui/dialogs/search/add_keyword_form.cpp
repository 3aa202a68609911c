/*
 * Shows a small dialog for one keyword and its frequency. The frequency box lists display texts
 * made of a prefix and a frequency text, so SetFrequency adds the prefix to find an entry and
 * GetFrequency strips it again. Setters are meant to be called before the dialog is shown and
 * getters after it; OKPressed links the two, because both getters return empty strings until OK
 * has been clicked.
 */
#include "ui/dialogs/search/add_keyword_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/constants.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

// Each entry of the frequency box is this prefix and one frequency text.
constexpr std::string_view kFrequencyPrefix = "keyword ";

}  // namespace

TAddKeywordForm::TAddKeywordForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("AddKeywordForm");
  KeywordLabel = new QLabel("&Enter a keyword or a key phrase:", this);
  KeywordLabel->setObjectName("KeywordLabel");
  KeywordEdit = new QLineEdit(this);
  KeywordEdit->setObjectName("KeywordEdit");
  KeywordLabel->setBuddy(KeywordEdit);
  FrequencyLabel =
      new QLabel("Choose &how often the keyword appears on possible link partner web sites:", this);
  FrequencyLabel->setObjectName("FrequencyLabel");
  FrequencyComboBox = new QComboBox(this);
  FrequencyComboBox->setObjectName("FrequencyComboBox");
  FrequencyLabel->setBuddy(FrequencyComboBox);
  OKButton = new QPushButton("&OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = new QPushButton("&Cancel", this);
  CancelButton->setObjectName("CancelButton");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps the size its layout asks for, so it cannot be resized by hand and still fits
  // if a label text changes.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  for (QWidget* control :
       {static_cast<QWidget*>(KeywordLabel), static_cast<QWidget*>(KeywordEdit),
        static_cast<QWidget*>(FrequencyLabel), static_cast<QWidget*>(FrequencyComboBox)}) {
    layout->addWidget(control);
  }
  layout->addLayout(buttons);

  connect(KeywordEdit, &QLineEdit::textChanged, this, &TAddKeywordForm::UpdateOKButton);
  connect(OKButton, &QPushButton::clicked, this, &TAddKeywordForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  // FormCreate.
  for (std::string_view text : core::KeywordFrequencyTexts) {
    FrequencyComboBox->addItem(core::ToQString(std::string(kFrequencyPrefix) + std::string(text)));
  }
  FrequencyComboBox->setCurrentIndex(0);
  // No text has been set yet, so textChanged has not fired. Without this call OK would start out
  // enabled over an empty edit.
  UpdateOKButton();
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

void TAddKeywordForm::SetKeyword(std::string_view text) {
  KeywordEdit->setText(core::ToQString(text));
  UpdateOKButton();
}

void TAddKeywordForm::SetFrequency(std::string_view text) {
  if (text.empty()) return;
  // findText matches the whole text with case by default, so the prefix has to be put in front
  // exactly as the constructor did. An unknown text gives -1 and leaves the present choice alone.
  const int index = FrequencyComboBox->findText(
      core::ToQString(std::string(kFrequencyPrefix) + std::string(text)));
  if (index >= 0) FrequencyComboBox->setCurrentIndex(index);
}

std::string TAddKeywordForm::GetKeyword() const {
  return OKPressed ? KeywordEdit->text().toStdString() : std::string();
}

std::string TAddKeywordForm::GetFrequency() const {
  if (!OKPressed) return {};
  // Undoes the prefix from the constructor: an entry made as "keyword " + x comes back as x, the
  // same form SetFrequency accepts.
  return core::ReplaceText(FrequencyComboBox->currentText().toStdString(), kFrequencyPrefix, "",
                           true);
}

void TAddKeywordForm::UpdateOKButton() {
  // Trimming serves this test alone. The edit keeps its blanks, so " shoes " enables OK and
  // GetKeyword returns it with both spaces.
  OKButton->setEnabled(!KeywordEdit->text().trimmed().isEmpty());
}

void TAddKeywordForm::OKButtonClick() {
  // Set before accept(), which ends the modal run, so the getters already see it when the caller
  // goes on.
  OKPressed = true;
  accept();
}

}  // namespace tuvaro::ui
