/*
 * Fills the address and name boxes for one partner and keeps the name in step with the address.
 * The core functions decide on the entries, the preselection, the note and the derived name, and
 * the code here carries their answers into the widgets. Addresses go in before names, because
 * UpdateRecipientEmailNote derives the name from the address box's current text; it can also be
 * called alone after the address changes.
 */
#include "ui/main_window/pages/recipient_combo_boxes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <string>
#include <vector>

#include "core/base/assertion.h"
#include "core/mail/mail_recipients.h"
#include "core/qt/qt_text.h"
#include "ui/support/combo_box_utilities.h"

namespace tuvaro::ui {
namespace {

// Replaces the box's entries; the drop-down shows all of them.
void SetEntries(QComboBox& box, const std::vector<std::string>& entries) {
  QStringList items;
  for (const std::string& entry : entries) items.append(core::ToQString(entry));
  box.clear();
  box.addItems(items);
  box.setMaxVisibleItems(static_cast<int>(entries.size()));
}

// Selects the entry equal to `text` (without regard to case); leaves the box as it is when none.
void SelectEntry(QComboBox& box, std::string_view text) {
  if (const int index = box.findText(core::ToQString(text), Qt::MatchFixedString); index >= 0) {
    box.setCurrentIndex(index);
  }
}

}  // namespace

void FillRecipientComboBoxes(QComboBox* nameBox, QComboBox* addressBox,
                             std::string_view selectedName, std::string_view selectedAddress,
                             std::string_view domain, std::string_view foundAddresses,
                             QLabel* note) {
  core::Assert(nameBox != nullptr, "FillRecipientComboBoxes: the name box is missing");
  core::Assert(addressBox != nullptr, "FillRecipientComboBoxes: the address box is missing");
  const core::TRecipientChoices choices =
      core::GetRecipientChoices(selectedName, selectedAddress, domain, foundAddresses);
  SetEntries(*addressBox, choices.addresses);
  SelectEntry(*addressBox, choices.chosenAddress);
  SetEntries(*nameBox, choices.names);
  // Needs the address already selected and the name entries already filled, since refilling the
  // name box afterwards would discard the derived name.
  UpdateRecipientEmailNote(nameBox, addressBox, foundAddresses, note);
  // A given contact name wins over the derived one, but only if it is among the entries.
  if (!selectedName.empty()) SelectEntry(*nameBox, selectedName);
  ui::FitComboDropDownWidth(nameBox, -1);
  ui::FitComboDropDownWidth(addressBox, -1);
  // lineEdit() is null for a box that is not editable.
  if (QLineEdit* edit = addressBox->lineEdit()) edit->deselect();
}

void UpdateRecipientEmailNote(QComboBox* nameBox, QComboBox* addressBox,
                              std::string_view foundAddresses, QLabel* note) {
  core::Assert(nameBox != nullptr, "UpdateRecipientEmailNote: the name box is missing");
  core::Assert(addressBox != nullptr, "UpdateRecipientEmailNote: the address box is missing");
  const std::string address = addressBox->currentText().toStdString();
  if (note != nullptr) {
    const QString text = core::ToQString(core::GetRecipientEmailNote(address, foundAddresses));
    // Equal text is not set again, which spares needless updates; the name box below also keeps
    // its cursor and sends no change signals.
    if (note->text() != text) note->setText(text);
  }
  const QString name = core::ToQString(core::GetRecipientName(address, foundAddresses));
  if (nameBox->currentText() != name) nameBox->setCurrentText(name);
}

}  // namespace tuvaro::ui
