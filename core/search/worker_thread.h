#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "core/web/http_client.h"

// The frame of the network workers (harvesting, site analysis, link check, single page): a thread
// that owns one HTTP client, does one job, signals completion by being terminated and hands its
// results to the thread that started it.
namespace tuvaro::core {

// Owned by the thread that starts it (the owner): it is created suspended, prepared (the
// subclass's Prepare), resumed, polled with IsFinished, stopped with Stop when it runs too long,
// waited for with WaitFor, read through the subclass's getters and freed. The job (Execute) runs
// on the worker's own thread and touches only the worker's fields, its client and what Prepare
// handed it; no lock is taken: the owner reads results only after WaitFor. Terminated, Stop and
// IsFinished may be called from either thread.
class TWorkerThread {
 public:
  // The name every worker's thread carries (at most 15 characters), so a debugger, `top -H` or a
  // test tells the workers from the other threads of the process.
  static constexpr const char* kThreadName = "TUVARO worker";

  // Creates the client with the proxy of the options, redirects followed and `readTimeoutMs`,
  // and notes the start ticks. The thread does not run until Resume.
  explicit TWorkerThread(int readTimeoutMs);
  // Stops a worker that still runs and waits for its thread. The owner frees a worker after
  // WaitFor; a subclass that may be freed while it runs calls Stop and WaitFor in its own
  // destructor, before its fields go.
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Starts the job on the worker's thread; once only.
  void Resume();
  // Waits until the thread has ended (at once when it never ran).
  void WaitFor();

  // Sets the terminated flag, which the job checks between its steps, and makes the client's
  // running and later transfers fail at once.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // When the worker is not terminated yet: aborts its transfer and terminates it; returns true
  // then, false when it had already finished (nothing happens). The job still ends by itself, at
  // its next check of the flag: IsFinished tells when.
  bool Stop();

  // True once the job has ended (a job that raised counts as ended), or when a worker that never
  // ran was terminated. A stopped worker is not finished before its job has returned, so that
  // WaitFor on a finished worker never blocks its owner.
  bool IsFinished();
  // True when the job returned 0 and raised nothing. Valid after WaitFor.
  bool Succeeded() const;
  // The exception that escaped the job, or null.
  std::exception_ptr FatalException() const;

  // The owner's clock for its time limit (milliseconds of GetTickCountNonZero).
  std::uint64_t GetStartTicks() const { return startTicks_.load(); }
  void SetStartTicks(std::uint64_t ticks) { startTicks_.store(ticks); }

 protected:
  // The job, on the worker's thread. Ends by SetReturnValue (0 success, -1 failure) and
  // Terminate; network failures end it with -1 rather than an exception.
  virtual void Execute() = 0;

  THTTPClient& HTTP() { return *http_; }
  void SetReturnValue(int value) { returnValue_.store(value); }

 private:
  void Run();

  std::unique_ptr<THTTPClient> http_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};  // the job has returned or raised
  std::atomic<int> returnValue_{0};
  std::atomic<bool> hasFatalException_{false};
  std::exception_ptr fatalException_;  // written before hasFatalException_ is set
  std::atomic<std::uint64_t> startTicks_;
};

}  // namespace tuvaro::core
