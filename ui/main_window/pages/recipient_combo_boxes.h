#pragma once

#include <string_view>

class QComboBox;
class QLabel;

// The recipient boxes of the e-mail composer: an address box and a name box (both editable
// combo boxes) and an optional note beside them. GUI thread only; the boxes belong to the caller.
namespace tuvaro::ui {

// Fills both boxes for one partner (its domain, the found addresses of the site analysis, the
// selected contact name and address) and preselects an address and a name, as
// GetRecipientChoices (core/mail/mail_recipients.h) decides; then refreshes the note and the name.
// Raises EAssertionFailed when a box is missing; `note` may be null.
void FillRecipientComboBoxes(QComboBox* nameBox, QComboBox* addressBox,
                             std::string_view selectedName, std::string_view selectedAddress,
                             std::string_view domain, std::string_view foundAddresses,
                             QLabel* note);

// After the address changed: sets the note (when there is one) to whether the address was found on
// the site, and the name box's text to the name the site gave the address, else the one made from
// it (GetRecipientName).
// Raises EAssertionFailed when a box is missing.
void UpdateRecipientEmailNote(QComboBox* nameBox, QComboBox* addressBox,
                              std::string_view foundAddresses, QLabel* note);

}  // namespace tuvaro::ui
