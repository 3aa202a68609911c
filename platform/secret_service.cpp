#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include <memory>

namespace tuvaro::platform {
namespace {

// Items of the program; the one attribute is the reference its files keep.
const SecretSchema& PasswordSchema() {
  static const SecretSchema schema = {
      "org.tuvaro.Password",
      SECRET_SCHEMA_NONE,
      {{"reference", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return schema;
}

// Owns the GError a call may set.
class CallError {
 public:
  ~CallError() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** Out() { return &error_; }
  bool Failed() const { return error_ != nullptr; }
  bool Is(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }

 private:
  GError* error_ = nullptr;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

struct AttributesUnref {
  void operator()(GHashTable* attributes) const { g_hash_table_unref(attributes); }
};

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// What the item found tells: its secret, or that its keyring is locked.
void ReadItem(SecretItem* item, SecretLookup& lookup) {
  if (secret_item_get_locked(item)) {
    lookup.locked = true;
    return;
  }
  const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (value) lookup.secret = std::string(secret_value_get_text(value.get()));
}

// True when the keyring answers that it has no default collection: after a refused store, the
// user dismissed the prompt that creates one (the refusal itself is a plain D-Bus "unknown
// object" error then, which other faults give too).
bool DefaultCollectionMissing() {
  CallError error;
  const std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.Out()));
  if (error.Failed() || !service) return false;
  const std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.Out()));
  return !error.Failed() && !collection;
}

// The item of `reference`; a locked item found makes the keyring show its unlock prompt.
SecretLookup SearchItem(SecretService* service, const std::string& reference) {
  CallError error;
  const std::unique_ptr<GHashTable, AttributesUnref> attributes(
      secret_attributes_build(&PasswordSchema(), "reference", reference.c_str(), nullptr));
  const std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
      service, &PasswordSchema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, error.Out()));
  if (error.Failed()) return {};
  SecretLookup lookup{.reachable = true, .secret = std::nullopt, .locked = false};
  for (GList* item = items.get(); item != nullptr && !lookup.secret; item = item->next) {
    ReadItem(SECRET_ITEM(item->data), lookup);
  }
  if (lookup.secret) lookup.locked = false;
  return lookup;
}

enum class Unlock { NotLocked, Unlocked, StayedLocked, Failed };

// Unlocks the default collection when it is locked, with the keyring's prompt; StayedLocked when
// the user dismissed it.
Unlock UnlockDefaultCollection(SecretService* service) {
  CallError error;
  const std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.Out()));
  if (error.Failed() || !collection || !secret_collection_get_locked(collection.get())) {
    return Unlock::NotLocked;
  }
  GList objects{.data = collection.get(), .next = nullptr, .prev = nullptr};
  const gint unlocked =
      secret_service_unlock_sync(service, &objects, nullptr, nullptr, error.Out());
  if (error.Failed()) return Unlock::Failed;
  return unlocked > 0 ? Unlock::Unlocked : Unlock::StayedLocked;
}

}  // namespace

SecretStoreOutcome StoreSecret(std::string_view reference, std::string_view label,
                               std::string_view secret) {
  const std::string key(reference), title(label), text(secret);
  CallError error;
  const gboolean stored = secret_password_store_sync(
      &PasswordSchema(), SECRET_COLLECTION_DEFAULT, title.c_str(), text.c_str(), nullptr,
      error.Out(), "reference", key.c_str(), nullptr);
  if (stored && !error.Failed()) return SecretStoreOutcome::Stored;
  // "Locked" comes after libsecret has had the keyring prompt for the unlock.
  if (error.Is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED) || DefaultCollectionMissing()) {
    return SecretStoreOutcome::Declined;
  }
  return SecretStoreOutcome::Failed;
}

// A plain password lookup answers "no such item" for an item of a locked keyring, which would
// make its password look cleared; the search tells the two apart, but only for a keyring locked
// while the service ran. One the service loaded locked from disk finds none of its items (their
// attributes are kept hashed until it is unlocked): then the default collection is unlocked, which
// shows the keyring's prompt, and searched again.
SecretLookup LookupSecret(std::string_view reference) {
  const std::string key(reference);
  CallError error;
  const std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.Out()));
  if (error.Failed() || !service) return {};
  SecretLookup lookup = SearchItem(service.get(), key);
  if (!lookup.reachable || lookup.secret || lookup.locked) return lookup;
  switch (UnlockDefaultCollection(service.get())) {
    case Unlock::NotLocked:
      return lookup;
    case Unlock::Unlocked:
      return SearchItem(service.get(), key);
    case Unlock::StayedLocked:
      lookup.locked = true;
      return lookup;
    case Unlock::Failed:
      return {};
  }
  return lookup;
}

bool ClearSecret(std::string_view reference) {
  const std::string key(reference);
  CallError error;
  secret_password_clear_sync(&PasswordSchema(), nullptr, error.Out(), "reference", key.c_str(),
                             nullptr);
  return !error.Failed();
}

bool SecretServiceAvailable() {
  CallError error;
  const std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.Out()));
  // A reference no item has: the service answers "none" when it runs.
  return !error.Failed() && service && SearchItem(service.get(), "").reachable;
}

}  // namespace tuvaro::platform
