/*
 * A single-page fetch job: Prepare stores the address, Execute downloads the page and optionally
 * parses it on the worker, and the return value, 0 or -1, tells the owner how it ended.
 */
#include "core/search/get_html_source_thread.h"

#include "core/web/page_retrieval.h"
#include "platform/abort.h"

namespace tuvaro::core {

TGetHTMLSourceThread::TGetHTMLSourceThread() : TWorkerThread(kSinglePageReadTimeout) {}

TGetHTMLSourceThread::~TGetHTMLSourceThread() {
  // Names the base Stop because this class's own Stop throws EAbort on a running worker, and an
  // exception leaving a destructor ends the program.
  TWorkerThread::Stop();
  WaitFor();
}

bool TGetHTMLSourceThread::Prepare(std::string_view url, bool parseHTML) {
  if (url.empty()) return false;
  url_ = url;
  parseHTML_ = parseHTML;
  return true;
}

void TGetHTMLSourceThread::Stop() {
  if (TWorkerThread::Stop()) throw platform::EAbort();
}

void TGetHTMLSourceThread::Execute() {
  parser_.reset();
  html_.clear();
  const bool fetched = !Terminated() && !url_.empty() &&
                       DownloadWithRetry(HTTP(), url_, html_, [this] { return Terminated(); });
  if (fetched && parseHTML_ && !Terminated() && !html_.empty()) {
    parser_ = std::make_unique<THTMLParser>(html_, true);
  }
  SetReturnValue(fetched && !Terminated() ? 0 : -1);
  Terminate();
}

}  // namespace tuvaro::core
