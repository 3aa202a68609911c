#include "core/qt/browser_service.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <condition_variable>
#include <mutex>

#include "core/qt/browser_proxy.h"
#include "core/web/http_client.h"

namespace tuvaro::core {

// One page load, shared by the waiting thread and the GUI thread that serves it.
struct TBrowserRequest {
  QUrl url;
  std::chrono::milliseconds timeout{0};
  TPageReach reach = TPageReach::kAnySite;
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

// "scheme://host:port" of an address as the browser reads it, with the scheme's default port.
std::string SiteOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int port = url.port(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
  return (scheme + "://" + url.host(QUrl::FullyEncoded).toLower() + ':' + QString::number(port))
      .toStdString();
}

// Addresses whose content is in the page already: they reach no site.
bool NeedsNoNetwork(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == "data" || scheme == "blob" || scheme == "about";
}

// Refuses every request of its profile's pages that would leave one site, before anything is
// looked up or sent: navigations, redirects, frames, scripts' requests, forms, pictures alike.
class TSiteInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TSiteInterceptor(std::string site) : site_(std::move(site)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!NeedsNoNetwork(url) && SiteOf(url) != site_) info.block(true);
  }

 private:
  const std::string site_;
};

// A page that shows nothing and goes nowhere but http and https (and about:blank); bound to a
// site (not empty), nowhere but that site.
class TSilentPage : public QWebEnginePage {
 public:
  TSilentPage(QWebEngineProfile* profile, QObject* parent, std::string site)
      : QWebEnginePage(profile, parent), site_(std::move(site)) {}

  // Whether `url` is an address the page may be at.
  bool MayBeAt(const QUrl& url) const {
    return IsWebAddress(url) && (site_.empty() || SiteOf(url) == site_);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return MayBeAt(url) || url == QUrl("about:blank");
  }
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  const std::string site_;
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

void UseProgramUserAgent(QWebEngineProfile& profile) {
  profile.setHttpUserAgent(QString::fromUtf8(THTTPClient::kUserAgent.data(),
                                             static_cast<int>(THTTPClient::kUserAgent.size())));
}

}  // namespace

// The profile goes before its interceptor, which it uses but does not own.
struct TBrowserService::TSiteProfile {
  std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor;
  std::unique_ptr<QWebEngineProfile> profile;
};

TBrowserService::TBrowserService(QObject* parent)
    : QObject(parent), profile_(std::make_unique<QWebEngineProfile>()) {
  UseProgramUserAgent(*profile_);
  SetBrowserPageLoader(this);
}

QWebEngineProfile* TBrowserService::SiteProfile(const std::string& site) {
  std::unique_ptr<TSiteProfile>& made = siteProfiles_[site];
  if (!made) {
    made = std::make_unique<TSiteProfile>();
    made->interceptor = std::make_unique<TSiteInterceptor>(site);
    made->profile = std::make_unique<QWebEngineProfile>();  // off the record: nothing on disk
    UseProgramUserAgent(*made->profile);
    made->profile->setUrlRequestInterceptor(made->interceptor.get());
  }
  return made->profile.get();
}

TBrowserService::~TBrowserService() {
  if (BrowserPageLoader() == this) SetBrowserPageLoader(nullptr);
  // Pages still loading (or waiting for their deferred delete) must go before the profile they
  // were made with; as children of this object they would otherwise outlive it.
  qDeleteAll(findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
}

void TBrowserService::FollowProxyOfOptions() {
  ApplyBrowserProxySettings();
  if (proxyGeneration_ == BrowserProxyGeneration()) return;
  proxyGeneration_ = BrowserProxyGeneration();
  retiredProfiles_.push_back(std::move(profile_));
  profile_ = std::make_unique<QWebEngineProfile>();
  UseProgramUserAgent(*profile_);
  for (auto& [site, made] : siteProfiles_) retiredSiteProfiles_.push_back(std::move(made));
  siteProfiles_.clear();
}

void TBrowserService::Serve(const std::shared_ptr<TBrowserRequest>& request) {
  if (request->Abandoned()) return;
  const bool siteBound = request->reach == TPageReach::kOwnSiteOnly;
  const std::string site = siteBound ? SiteOf(request->url) : std::string();
  FollowProxyOfOptions();
  // Freed by Finish (deleteLater).
  auto* page = new TSilentPage(siteBound ? SiteProfile(site) : profile_.get(), this, site);
  AnswerProxyAuthentication(*page);
  // Only the document is read back: images would hold the load open until every picture on the
  // page (a directory's banners on a hundred other sites) has come or failed.
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  connect(page, &QWebEnginePage::loadFinished, page, [page, request](bool ok) {
    // A document that ended up elsewhere is not read back, whatever let it get there.
    if (!ok || request->Abandoned() || !page->MayBeAt(page->url())) {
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
                               const std::function<bool()>& cancelled, TPageReach reach) {
  html.clear();
  auto request = std::make_shared<TBrowserRequest>();
  request->url = QUrl(QString::fromUtf8(url.data(), static_cast<int>(url.size())));
  request->timeout = timeout;
  request->reach = reach;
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
