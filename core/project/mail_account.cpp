/*
 * Maps a project's mail fields onto the transport's server record. Host, port, login and implicit
 * TLS are separate for SMTP and POP, while both share one certificate file and one permission for
 * unencrypted passwords.
 */
#include "core/project/mail_account.h"

namespace tuvaro::core {

TMailServer SmtpServerOf(const TProject& project) {
  // Designated initializers must keep the order in which TMailServer declares its members.
  return {.host = project.EmailSMTPServer,
          .port = project.EmailSMTPServerPort,
          .userName = project.EmailSMTPUserID,
          .password = project.EmailSMTPPassword,
          .caFile = project.EmailCertificateFile,
          .implicitTls = project.EmailSMTPImplicitTLS,
          .allowUnencryptedPassword = project.EmailAllowUnencryptedPassword};
}

TMailServer PopServerOf(const TProject& project) {
  return {.host = project.EmailPOPServer,
          .port = project.EmailPOPServerPort,
          .userName = project.EmailPOPUserID,
          .password = project.EmailPOPPassword,
          .caFile = project.EmailCertificateFile,
          .implicitTls = project.EmailPOPImplicitTLS,
          .allowUnencryptedPassword = project.EmailAllowUnencryptedPassword};
}

}  // namespace tuvaro::core
