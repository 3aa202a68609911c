#include "core/options/password_store.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "core/base/message_box.h"
#include "platform/secret_service.h"

namespace tuvaro::core {
namespace {

// A reference no other item has: 128 random bits.
std::string NewReference() {
  std::random_device random;
  std::uint64_t high = (std::uint64_t{random()} << 32) | random();
  std::uint64_t low = (std::uint64_t{random()} << 32) | random();
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

// Set when the user dismissed the keyring's prompt: the keyring is not asked again in this run, so
// that the prompt does not come back at every save and at the exit.
bool keyringDeclined = false;

void NoteKeyringDeclined() {
  if (keyringDeclined) return;
  keyringDeclined = true;
  ShowMessageBox(nullptr, kKeyringDeclinedMessage, 'i');
}

void SayOnceWhenPasswordsUnread() {
  static bool said = false;
  if (said) return;
  said = true;
  ShowMessageBox(nullptr, kPasswordsUnreadMessage, '!');
}

}  // namespace

std::string ReadPasswordAtRest(std::string_view plain, TPasswordAtRest& rest) {
  rest.inKeyring = false;
  rest.unread = false;
  if (!plain.empty() || rest.reference.empty()) return std::string(plain);
  if (keyringDeclined) {
    rest.unread = true;
    return {};
  }
  const platform::SecretLookup lookup = platform::LookupSecret(rest.reference);
  rest.unread = !lookup.reachable || lookup.locked;
  rest.inKeyring = lookup.secret.has_value();
  // An item still locked after the lookup asked for the unlock: the user dismissed the prompt.
  if (lookup.locked) {
    NoteKeyringDeclined();
  } else if (rest.unread) {
    SayOnceWhenPasswordsUnread();
  }
  return lookup.secret.value_or("");
}

bool KeepPasswordAtRest(std::string_view password, std::string_view label, TPasswordAtRest& rest) {
  const bool wasInFile = !rest.inKeyring && !password.empty();
  if (password.empty()) {
    // An unread item may still hold a password the user never cleared: it stays.
    if (!rest.reference.empty() && !rest.unread && platform::ClearSecret(rest.reference)) {
      rest.reference.clear();
    }
    rest.inKeyring = false;
    return false;
  }
  rest.inKeyring = false;
  if (keyringDeclined) return false;
  const std::string reference = rest.reference.empty() ? NewReference() : rest.reference;
  const platform::SecretStoreOutcome outcome = platform::StoreSecret(reference, label, password);
  if (outcome == platform::SecretStoreOutcome::Declined) NoteKeyringDeclined();
  rest.inKeyring = outcome == platform::SecretStoreOutcome::Stored;
  if (rest.inKeyring) {
    rest.reference = reference;
    rest.unread = false;
  }
  return wasInFile && rest.inKeyring;
}

void SayOnceWhenPasswordsStayInFiles(QWidget* owner) {
  static bool said = false;
  if (said || keyringDeclined || platform::SecretServiceAvailable()) return;
  said = true;
  ShowMessageBox(owner, kPasswordsInFilesMessage, 'i');
}

}  // namespace tuvaro::core
