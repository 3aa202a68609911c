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

struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};

}  // namespace

bool StoreSecret(std::string_view reference, std::string_view label, std::string_view secret) {
  const std::string key(reference), title(label), text(secret);
  CallError error;
  const gboolean stored = secret_password_store_sync(
      &PasswordSchema(), SECRET_COLLECTION_DEFAULT, title.c_str(), text.c_str(), nullptr,
      error.Out(), "reference", key.c_str(), nullptr);
  return stored && !error.Failed();
}

SecretLookup LookupSecret(std::string_view reference) {
  const std::string key(reference);
  CallError error;
  std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
      &PasswordSchema(), nullptr, error.Out(), "reference", key.c_str(), nullptr));
  if (error.Failed()) return {.reachable = false, .secret = std::nullopt};
  if (!secret) return {.reachable = true, .secret = std::nullopt};
  return {.reachable = true, .secret = std::string(secret.get())};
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
