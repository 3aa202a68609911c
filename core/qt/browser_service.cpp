#include "core/qt/browser_service.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <condition_variable>
#include <mutex>

#include "core/web/http_client.h"

namespace tuvaro::core {

// One page load, shared by the waiting thread and the GUI thread that serves it.
struct TBrowserRequest {
  QUrl url;
  std::chrono::milliseconds timeout{0};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool succeeded = false;
  bool abandoned = false;  // the waiting side gave up; the GUI side stops the load
  std::string html;

  void Complete(bool success, std::string page) {
    {
      const std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      succeeded = success;
      html = std::move(page);
    }
    finished.notify_all();
  }

  bool Abandoned() {
    const std::lock_guard lock(mutex);
    return abandoned;
  }
};

namespace {

// Poll interval of a waiting thread for `cancelled` and, on the GUI thread, for events.
constexpr std::chrono::milliseconds kWaitStep{100};

bool IsWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

// A page that shows nothing and goes nowhere but http and https (and about:blank).
class TSilentPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return IsWebAddress(url) || url == QUrl("about:blank");
  }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}
};

// Keeps the GUI thread serving its events (the browser's among them) for `time`.
void WaitWhileProcessingEvents(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// Ends a load: stops the page, completes the request, frees the page later.
void Finish(QWebEnginePage* page, TBrowserRequest& request, bool success, std::string html) {
  request.Complete(success, std::move(html));
  page->triggerAction(QWebEnginePage::Stop);
  page->deleteLater();
}

}  // namespace

TBrowserService::TBrowserService(QObject* parent)
    : QObject(parent), profile_(std::make_unique<QWebEngineProfile>()) {
  profile_->setHttpUserAgent(QString::fromUtf8(THTTPClient::kUserAgent.data(),
                                               static_cast<int>(THTTPClient::kUserAgent.size())));
  SetBrowserPageLoader(this);
}

TBrowserService::~TBrowserService() {
  if (BrowserPageLoader() == this) SetBrowserPageLoader(nullptr);
  // Pages still loading (or waiting for their deferred delete) must go before the profile they
  // were made with; as children of this object they would otherwise outlive it.
  qDeleteAll(findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
}

void TBrowserService::Serve(const std::shared_ptr<TBrowserRequest>& request) {
  if (request->Abandoned()) return;
  auto* page = new TSilentPage(profile_.get(), this);  // freed by Finish (deleteLater)
  // Only the document is read back: images would hold the load open until every picture on the
  // page (a directory's banners on a hundred other sites) has come or failed.
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  connect(page, &QWebEnginePage::loadFinished, page, [page, request](bool ok) {
    if (!ok || request->Abandoned()) {
      Finish(page, *request, false, {});
      return;
    }
    page->toHtml(
        [page, request](const QString& html) { Finish(page, *request, true, html.toStdString()); });
  });
  auto* watch = new QTimer(page);  // gives up at the time-out or when the waiter does
  connect(
      watch, &QTimer::timeout, page, [page, request, started = std::chrono::steady_clock::now()] {
        if (request->Abandoned() || std::chrono::steady_clock::now() - started > request->timeout) {
          Finish(page, *request, false, {});
        }
      });
  watch->start(static_cast<int>(kWaitStep.count()));
  page->load(request->url);
}

bool TBrowserService::LoadPage(std::string_view url, std::string& html,
                               std::chrono::milliseconds timeout,
                               const std::function<bool()>& cancelled) {
  html.clear();
  auto request = std::make_shared<TBrowserRequest>();
  request->url = QUrl(QString::fromUtf8(url.data(), static_cast<int>(url.size())));
  request->timeout = timeout;
  if (!IsWebAddress(request->url)) return false;

  const bool onGuiThread = QThread::currentThread() == thread();
  if (onGuiThread) {
    Serve(request);
  } else {
    QMetaObject::invokeMethod(
        this, [this, request] { Serve(request); }, Qt::QueuedConnection);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout + kWaitStep * 5;
  std::unique_lock lock(request->mutex);
  while (!request->done) {
    if ((cancelled && cancelled()) || std::chrono::steady_clock::now() > deadline) {
      request->abandoned = true;
      return false;
    }
    if (onGuiThread) {
      lock.unlock();
      WaitWhileProcessingEvents(kWaitStep);
      lock.lock();
    } else {
      request->finished.wait_for(lock, kWaitStep);
    }
  }
  if (request->succeeded) html = std::move(request->html);
  return request->succeeded;
}

}  // namespace tuvaro::core
