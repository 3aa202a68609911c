#pragma once

#include <functional>
#include <memory>
#include <string_view>

// The database sessions of the program's run, and the way a session asks the user for the
// password of an encrypted table. Main thread only.
namespace tuvaro::partners {

// The passwords a session tries on encrypted tables.
class TTablePasswords {
 public:
  virtual ~TTablePasswords() = default;
  virtual void Add(std::string_view password) = 0;
  virtual void Remove(std::string_view password) = 0;
  virtual void RemoveAll() = 0;
};

// Started before the first table opens, ended after the last one closed.
void StartDatabaseSessions();
void EndDatabaseSessions();

// The passwords of the default session (valid while the sessions run).
std::unique_ptr<TTablePasswords> DefaultSessionPasswords();

// How a session asks the user for a table password: `prompt` gets the session's passwords and
// answers true when the user confirmed. Replaces the prompt set before; none makes the open fail.
void SetTablePasswordPrompt(std::function<bool(TTablePasswords& passwords)> prompt);

}  // namespace tuvaro::partners
