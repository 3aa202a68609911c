#pragma once

#include "core/mail/mail_transport.h"

class QLabel;

namespace tuvaro::ui {

// The status display of SendEmail on a label: each text is set and painted at once, so that it is
// visible while the call blocks. The label must outlive the returned function; GUI thread only.
core::TMailStatus MailStatusLabel(QLabel* label);

}  // namespace tuvaro::ui
