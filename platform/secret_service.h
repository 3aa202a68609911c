#pragma once

#include <optional>
#include <string>
#include <string_view>

// The desktop's Secret Service (the keyring of GNOME Keyring, KeePassXC, KWallet and the like,
// reached over the session's D-Bus), where the program keeps passwords. Each item is found by a
// reference that the program keeps in its own files. The calls block until the service answers;
// main thread.
namespace tuvaro::platform {

// The answer of a lookup: found, no such item, or no keyring to ask.
struct SecretLookup {
  bool reachable = false;             // a Secret Service answered
  std::optional<std::string> secret;  // the item's secret, when there is one
};

// Stores `secret` under `reference` in the default collection, labelled `label` (what the user
// sees in the keyring's window), replacing an item of the same reference. False when no Secret
// Service answers or it refuses (a locked keyring the user did not open, no collection).
bool StoreSecret(std::string_view reference, std::string_view label, std::string_view secret);

// The secret stored under `reference`.
SecretLookup LookupSecret(std::string_view reference);

// Removes the item of `reference`; false when no Secret Service answers.
bool ClearSecret(std::string_view reference);

// True when a Secret Service answers on the session bus.
bool SecretServiceAvailable();

}  // namespace tuvaro::platform
