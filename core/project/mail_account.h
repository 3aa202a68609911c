#pragma once

#include "core/mail/mail_transport.h"
#include "core/project/project.h"

// A project's e-mail account as the mail transport takes it. Main thread.
namespace tuvaro::core {

// The SMTP server of the project's account, with its login, TLS choice and certificate file.
TMailServer SmtpServerOf(const TProject& project);

// The POP3 server of the project's account (used when sending needs a POP login first).
TMailServer PopServerOf(const TProject& project);

}  // namespace tuvaro::core
