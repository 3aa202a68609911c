/*
 * Builds a dialog with one text field and gives the typed text back only when it was closed with
 * Search. Each change of the field re-evaluates whether Search is enabled. SearchPressed alone
 * tells Search from the other ways of closing, so the caller reads the text after the modal run
 * and needs no result code.
 */
#include "ui/dialogs/search/search_link_partners_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {

TSearchLinkPartnersForm::TSearchLinkPartnersForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("SearchLinkPartnersForm");
  setWindowTitle("Search Link Partners");
  SearchLabel = new QLabel(
      "S&earch the URL, the link text, the contact name and the email addresses of all web sites "
      "in the list for the following text:",
      this);
  SearchLabel->setObjectName("SearchLabel");
  SearchLabel->setWordWrap(true);
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName("SearchEdit");
  SearchLabel->setBuddy(SearchEdit);
  SearchBitBtn = new QPushButton("&Search", this);
  SearchBitBtn->setObjectName("SearchBitBtn");
  // Enter in the text field presses Search, and does nothing while the field is empty because the
  // button is then disabled.
  SearchBitBtn->setDefault(true);
  CancelBitBtn = new QPushButton("&Cancel", this);
  CancelBitBtn->setObjectName("CancelBitBtn");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(SearchBitBtn);
  buttons->addWidget(CancelBitBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SearchLabel);
  layout->addWidget(SearchEdit);
  layout->addLayout(buttons);

  connect(SearchEdit, &QLineEdit::textChanged, this, [this] { UpdateSearchButton(); });
  connect(SearchBitBtn, &QPushButton::clicked, this, [this] {
    SearchPressed = true;
    accept();
  });
  connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
  // The field starts empty and has sent no textChanged yet, so the first button state is set by
  // hand.
  UpdateSearchButton();
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

void TSearchLinkPartnersForm::SetSearchText(std::string_view text) {
  SearchEdit->setText(core::ToQString(text));
  // setText sends textChanged only when the text differs, so this call covers presetting the same
  // or an empty text.
  UpdateSearchButton();
}

std::string TSearchLinkPartnersForm::GetSearchText() const {
  return SearchPressed ? SearchEdit->text().toStdString() : std::string();
}

void TSearchLinkPartnersForm::UpdateSearchButton() {
  SearchBitBtn->setEnabled(!SearchEdit->text().isEmpty());
}

}  // namespace tuvaro::ui
