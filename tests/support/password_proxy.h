#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tuvaro::testing {

// An HTTP forward proxy on 127.0.0.1 that wants a password: a request without the right
// "Proxy-Authorization: Basic ..." gets 407 with a Basic challenge; one with it gets 200 and a
// small page naming the address asked for ("<title>via proxy</title>... <p>URL</p>"). Every
// request is recorded. Each answer closes its connection. Owned by the test; its thread serves.
class PasswordProxy {
 public:
  struct Request {
    std::string target;         // as sent: the absolute address
    std::string authorization;  // the Proxy-Authorization value, empty when none came
  };

  PasswordProxy(std::string user, std::string password);
  ~PasswordProxy();
  PasswordProxy(const PasswordProxy&) = delete;
  PasswordProxy& operator=(const PasswordProxy&) = delete;

  int Port() const { return port_; }
  std::vector<Request> Requests();

 private:
  void Serve();
  void Answer(int connection);

  const std::string expected_;  // the whole "Basic ..." value
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace tuvaro::testing
