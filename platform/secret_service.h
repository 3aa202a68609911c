#pragma once

#include <optional>
#include <string>
#include <string_view>

// The desktop's Secret Service (the keyring of GNOME Keyring, KeePassXC, KWallet and the like,
// reached over the session's D-Bus), where the program keeps passwords. Each item is found by a
// reference that the program keeps in its own files. The calls block until the service answers;
// main thread.
namespace tuvaro::platform {

// The answer of a lookup: found, no such item, an item the locked keyring keeps closed, or no
// keyring to ask.
struct SecretLookup {
  bool reachable = false;             // a Secret Service answered
  std::optional<std::string> secret;  // the item's secret, when there is one
  bool locked = false;                // the item exists, but its keyring stayed locked
};

// How a store ended. `Declined`: the keyring asked the user (to unlock its default collection, or
// to create one) and the user dismissed the prompt, so the keyring stays closed. `Failed`: no
// Secret Service answered, or it refused for another reason.
enum class SecretStoreOutcome { Stored, Declined, Failed };

// Stores `secret` under `reference` in the default collection, labelled `label` (what the user
// sees in the keyring's window), replacing an item of the same reference. A locked or missing
// default collection makes the keyring show its own prompt.
SecretStoreOutcome StoreSecret(std::string_view reference, std::string_view label,
                               std::string_view secret);

// The secret stored under `reference`. A locked keyring is asked to unlock (with its own prompt,
// where it can show one); when it stays locked (the user dismissed the prompt), the answer says so.
SecretLookup LookupSecret(std::string_view reference);

// Removes the item of `reference`; false when no Secret Service answers.
bool ClearSecret(std::string_view reference);

// True when a Secret Service answers on the session bus.
bool SecretServiceAvailable();

}  // namespace tuvaro::platform
