#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/search/worker_thread.h"
#include "core/web/html_parser.h"

namespace tuvaro::core {

// Fetches one page on a worker thread and, when asked, tokenizes it; the first-start wizard reads
// the user's home page with it. Owned, prepared, resumed, polled, stopped and freed by the thread
// that created it (TWorkerThread); the job touches only the worker's own fields and client.
class TGetHTMLSourceThread : public TWorkerThread {
 public:
  TGetHTMLSourceThread();
  ~TGetHTMLSourceThread() override;

  // Stores the job: the address and whether to build a parser of the page. False for an empty
  // address.
  bool Prepare(std::string_view url, bool parseHTML);

  // When the worker still runs: aborts its transfer, terminates it and raises platform::EAbort in
  // the calling thread, which ends the calling command silently. Does nothing on a finished worker.
  void Stop();

  // Valid after the owner has waited for the worker: the page text (empty after a failure), and
  // the parsed page, or null when parsing was not asked for, the page was empty or the worker was
  // stopped. Both live as long as the worker.
  const std::string& GetHTML() const { return html_; }
  const THTMLParser* GetParser() const { return parser_.get(); }

 protected:
  void Execute() override;

 private:
  std::string url_;
  bool parseHTML_ = false;
  std::string html_;
  std::unique_ptr<THTMLParser> parser_;
};

}  // namespace tuvaro::core
