#pragma once

#include <string>
#include <string_view>

class QWidget;

// Passwords at rest (the mail accounts', the proxy's): the desktop's keyring (Secret Service)
// keeps them where one runs, and the program's files keep only a reference to the keyring item;
// where none runs they stay in those files, which only their owner may read. Main thread.
namespace tuvaro::core {

// Shown once when a password is entered and no keyring can take it.
inline constexpr std::string_view kPasswordsInFilesMessage =
    "No keyring (Secret Service) is running, so your passwords are kept in TUVARO's own files, "
    "which only you can read.\n\nStart a keyring such as GNOME Keyring or KeePassXC to have them "
    "kept there instead.";

// Shown once when a password the files refer to could not be read from the keyring.
inline constexpr std::string_view kPasswordsUnreadMessage =
    "Your passwords could not be read from the keyring (Secret Service): it is locked, or it did "
    "not answer. They stay stored there, and TUVARO keeps its references to them; the password "
    "fields stay empty for now.\n\nUnlock the keyring and start TUVARO again to use them.";

// Shown once when the user dismisses the keyring's prompt (to unlock it or to create it): that
// answer holds until the program is started again.
inline constexpr std::string_view kKeyringDeclinedMessage =
    "The keyring (Secret Service) stayed closed, so for the rest of this session TUVARO keeps "
    "your passwords in its own files, which only you can read, and does not ask for the keyring "
    "again. Any password TUVARO could not read from the keyring stays there, untouched, and its "
    "field stays empty for now.\n\nTUVARO tries the keyring again the next time it starts.";

// Where one password is kept besides the program's memory.
struct TPasswordAtRest {
  std::string reference;   // the keyring item that holds it (stored in the file); empty: none
  bool inKeyring = false;  // the keyring holds the current password: the file leaves it out
  bool unread = false;     // the reference could not be read (no keyring, or a locked one): it is
                           // kept as it is
};

// The password a file holds as `plain` and `rest.reference`: the plain text when there is one
// (written while no keyring ran, so it is the newest), else the keyring item's; empty when neither
// has one. Updates `rest`; a reference that cannot be read (the keyring is locked or does not
// answer) is kept unread and the user is told, once per run. Once the user has dismissed the
// keyring's prompt, the keyring is not asked again in this run: every reference stays unread.
std::string ReadPasswordAtRest(std::string_view plain, TPasswordAtRest& rest);

// Puts `password` into the keyring under `rest.reference` (a new reference when it has none),
// labelled `label`; an empty password removes the item. Where no keyring takes it, `rest` says
// that the file must hold it; so it does for the rest of the run once the user has dismissed the
// keyring's prompt, which is not shown again then. Returns true when the password has just moved
// out of the file into the keyring.
bool KeepPasswordAtRest(std::string_view password, std::string_view label, TPasswordAtRest& rest);

// What the file holds as the password itself.
inline std::string_view PasswordInFile(const std::string& password, const TPasswordAtRest& rest) {
  return rest.inKeyring ? std::string_view() : std::string_view(password);
}

// Tells the user, once per run, that no keyring runs and passwords therefore stay in the files.
// Call when the user has entered a password; does nothing when a keyring answers or the user has
// been told that the keyring stayed closed.
void SayOnceWhenPasswordsStayInFiles(QWidget* owner);

}  // namespace tuvaro::core
