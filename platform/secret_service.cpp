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

}  // namespace

bool StoreSecret(std::string_view reference, std::string_view label, std::string_view secret) {
  const std::string key(reference), title(label), text(secret);
  CallError error;
  const gboolean stored = secret_password_store_sync(
      &PasswordSchema(), SECRET_COLLECTION_DEFAULT, title.c_str(), text.c_str(), nullptr,
      error.Out(), "reference", key.c_str(), nullptr);
  return stored && !error.Failed();
}

// A plain password lookup answers "no such item" for an item of a locked keyring, which would
// make its password look cleared; the search tells the two apart.
SecretLookup LookupSecret(std::string_view reference) {
  const std::string key(reference);
  CallError error;
  const std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.Out()));
  if (error.Failed() || !service) return {};
  const std::unique_ptr<GHashTable, AttributesUnref> attributes(
      secret_attributes_build(&PasswordSchema(), "reference", key.c_str(), nullptr));
  const std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
      service.get(), &PasswordSchema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, error.Out()));
  if (error.Failed()) return {};
  SecretLookup lookup{.reachable = true};
  for (GList* item = items.get(); item != nullptr && !lookup.secret; item = item->next) {
    ReadItem(SECRET_ITEM(item->data), lookup);
  }
  if (lookup.secret) lookup.locked = false;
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
  // A reference no item has: the service answers "none" when it runs.
  return LookupSecret("").reachable;
}

}  // namespace tuvaro::platform
