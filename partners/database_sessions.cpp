/*
 * Puts TTablePasswords in front of the dataset layer's sessions, so that callers, the password
 * prompt among them, add and remove passwords without handling a TVDBSession.
 */
#include "partners/database_sessions.h"

#include <memory>
#include <utility>

#include "dataset/vdb_session.h"

namespace tuvaro::partners {
namespace {

class TSessionPasswords : public TTablePasswords {
 public:
  explicit TSessionPasswords(dataset::TVDBSession& session) : session_(session) {}
  void Add(std::string_view password) override { session_.AddPassword(password); }
  void Remove(std::string_view password) override { session_.RemovePassword(password); }
  void RemoveAll() override { session_.RemoveAllPasswords(); }

 private:
  // Not owned: the session must outlive this adapter.
  dataset::TVDBSession& session_;
};

}  // namespace

void StartDatabaseSessions() { dataset::InitializeSessions(); }

void EndDatabaseSessions() { dataset::FinalizeSessions(); }

std::unique_ptr<TTablePasswords> DefaultSessionPasswords() {
  return std::make_unique<TSessionPasswords>(dataset::DefaultSession());
}

void SetTablePasswordPrompt(std::function<bool(TTablePasswords& passwords)> prompt) {
  // An empty prompt is passed on as nullptr, because wrapped in the lambda below it would throw
  // std::bad_function_call when the lambda ran.
  if (!prompt) return dataset::SetSessionPasswordDialog(nullptr);
  dataset::SetSessionPasswordDialog([prompt = std::move(prompt)](dataset::TVDBSession& session) {
    TSessionPasswords passwords(session);
    return prompt(passwords);
  });
}

}  // namespace tuvaro::partners
