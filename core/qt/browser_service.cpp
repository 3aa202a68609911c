#include "core/qt/browser_service.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <condition_variable>
#include <mutex>

#include "core/qt/browser_proxy.h"
#include "core/web/browser_connection_guard.h"
#include "core/web/http_client.h"
#include "core/web/url_resolution.h"

namespace tuvaro::core {

// One page load, shared by the waiting thread and the GUI thread that serves it.
struct TBrowserRequest {
  explicit TBrowserRequest(TLoadScope loadScope) : scope(std::move(loadScope)) {}

  QUrl url;
  const TLoadScope scope;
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

// Runs in every frame of a page before the page's own scripts: takes away the constructors of
// WebRTC and WebTransport, whose connections (STUN and TURN by UDP and TCP, QUIC) go straight from
// the network stack and never pass a request check. A second line only: the engine's switches
// (SetWebEngineSwitches) already take WebTransport and WebRTC's UDP from every page, and send its
// TCP through the program's connection guard, except through an HTTP proxy. A frame's
// first, empty document gets no script of the profile, yet its parent may reach into it at once:
// so every way a page adds a frame (DOM calls, markup setters, document.write, the parser, and
// whatever else inserts a node, seen by a capturing mutation-event listener that runs before any
// of the page's own) is followed by the same removal in every frame of the same origin, and in
// each such frame's own copies of those ways. The script keeps its own references to what it
// uses, and counts a window's frames by their indices, so that a page that replaces built-ins
// (RegExp.prototype.test, Function.prototype.apply, window.length) does not blind it.
constexpr char kNoPeerConnectionsScript[] = R"JS(
(function () {
  'use strict';
  var root = window;
  var apply = Reflect.apply;
  var ownNames = Object.getOwnPropertyNames;
  var describe = Object.getOwnPropertyDescriptor;
  var define = Object.defineProperty;
  var weakHas = WeakSet.prototype.has;
  var weakAdd = WeakSet.prototype.add;
  var addListener = EventTarget.prototype.addEventListener;
  var wrappers = new WeakSet();
  var watched = new WeakSet();
  function has(set, value) { return apply(weakHas, set, [value]); }
  function add(set, value) { apply(weakAdd, set, [value]); }
  function isPeerInterface(name) {
    var start = name[0] === 'w' && name[1] === 'e' && name[2] === 'b' && name[3] === 'k' &&
        name[4] === 'i' && name[5] === 't' ? 6 : 0;
    return (name[start] === 'R' && name[start + 1] === 'T' && name[start + 2] === 'C') ||
        name === 'WebTransport';
  }
  function strip(w) {
    if (!('RTCPeerConnection' in w) && !('webkitRTCPeerConnection' in w)) return;  // stripped
    var names = ownNames(w);
    for (var i = 0; i < names.length; i++) {
      if (isPeerInterface(names[i])) {
        try { delete w[names[i]]; } catch (e) {}
      }
    }
  }
  function secureFrames(w) {
    for (var i = 0; ; i++) {
      var frame = w[i];
      if (!frame) return;
      try { secure(frame); } catch (e) {}  // a frame of another origin runs this script itself
    }
  }
  function secureAll() { secureFrames(root); }
  function watch(w) {
    if (has(watched, w)) return;
    add(watched, w);
    var kinds = ['DOMNodeInserted', 'DOMNodeInsertedIntoDocument', 'load'];
    for (var i = 0; i < kinds.length; i++) apply(addListener, w, [kinds[i], secureAll, true]);
  }
  function secure(w) {
    strip(w);
    watch(w);
    wrapAll(w);
    secureFrames(w);
  }
  function wrapMethod(owner, name) {
    var original = owner && owner[name];
    if (typeof original !== 'function' || has(wrappers, original)) return;
    var wrapped = function () {
      try { return apply(original, this, arguments); } finally { secureAll(); }
    };
    add(wrappers, wrapped);
    try { owner[name] = wrapped; } catch (e) {}
  }
  function wrapAccessor(owner, name, part) {
    var descriptor = owner && describe(owner, name);
    if (!descriptor || typeof descriptor[part] !== 'function' || has(wrappers, descriptor[part]))
      return;
    var original = descriptor[part];
    descriptor[part] = part === 'set'
        ? function (value) { try { apply(original, this, [value]); } finally { secureAll(); } }
        : function () { secureAll(); return apply(original, this, []); };
    add(wrappers, descriptor[part]);
    try { define(owner, name, descriptor); } catch (e) {}
  }
  var inserting = [
    ['Node', 'appendChild', 'insertBefore', 'replaceChild'],
    ['Element', 'append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren',
     'insertAdjacentElement', 'insertAdjacentHTML'],
    ['CharacterData', 'before', 'after', 'replaceWith'],
    ['DocumentType', 'before', 'after', 'replaceWith'],
    ['Document', 'append', 'prepend', 'replaceChildren', 'write', 'writeln', 'open'],
    ['DocumentFragment', 'append', 'prepend', 'replaceChildren'],
    ['Range', 'insertNode', 'surroundContents'],
  ];
  var setters = [['Element', 'innerHTML'], ['Element', 'outerHTML'], ['ShadowRoot', 'innerHTML']];
  var framing = ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement'];
  function prototypeOf(w, type) { return w[type] && w[type].prototype; }
  function wrapAll(w) {
    for (var i = 0; i < inserting.length; i++) {
      var prototype = prototypeOf(w, inserting[i][0]);
      for (var j = 1; j < inserting[i].length; j++) wrapMethod(prototype, inserting[i][j]);
    }
    for (var k = 0; k < setters.length; k++) {
      wrapAccessor(prototypeOf(w, setters[k][0]), setters[k][1], 'set');
    }
    for (var m = 0; m < framing.length; m++) {
      wrapAccessor(prototypeOf(w, framing[m]), 'contentWindow', 'get');
      wrapAccessor(prototypeOf(w, framing[m]), 'contentDocument', 'get');
    }
  }
  secure(root);
  new MutationObserver(secureAll).observe(document, {childList: true, subtree: true});
})();
)JS";

std::string AddressOf(const QUrl& url) { return url.toEncoded().toStdString(); }

bool IsWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

// Refuses every request of its profile's pages that its scope does not allow, before anything
// is looked up or sent: navigations, redirects, frames, scripts' requests, forms, pictures alike.
// A page read in the background needs no WebSocket, the one request whose resolved address the
// engine's private-network rules do not judge: a page off the local network opens none.
class TScopeInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TScopeInterceptor(TLoadScope scope) : scope_(std::move(scope)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool socket = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeWebSocket;
    if ((socket && !scope_.LocalNetwork()) || !scope_.Allows(AddressOf(info.requestUrl()))) {
      info.block(true);
    }
  }

 private:
  const TLoadScope scope_;
};

// A page that shows nothing and goes nowhere but http and https (and about:blank) within its
// load's scope.
class TSilentPage : public QWebEnginePage {
 public:
  TSilentPage(QWebEngineProfile* profile, QObject* parent, const TLoadScope& scope)
      : QWebEnginePage(profile, parent), scope_(scope) {}

  // Whether `url` is an address the page may be at.
  bool MayBeAt(const QUrl& url) const { return IsWebAddress(url) && scope_.Allows(AddressOf(url)); }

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
  const TLoadScope scope_;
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

void SwitchOffPeerConnections(QWebEngineProfile& profile) {
  QWebEngineScript script;
  script.setName(QStringLiteral("no-peer-connections"));
  script.setSourceCode(QString::fromUtf8(kNoPeerConnectionsScript));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  profile.scripts()->insert(script);
}

// The profile goes before its interceptor, which it uses but does not own.
struct TBrowserService::TBoundProfile {
  std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor;
  std::unique_ptr<QWebEngineProfile> profile;
};

TBrowserService::TBrowserService(QObject* parent) : QObject(parent) { SetBrowserPageLoader(this); }

QWebEngineProfile* TBrowserService::ProfileFor(const TLoadScope& scope) {
  std::unique_ptr<TBoundProfile>& made = profiles_[scope.Key()];
  if (!made) made = MakeBoundProfile(scope);
  return made->profile.get();
}

std::unique_ptr<TBrowserService::TBoundProfile> TBrowserService::MakeBoundProfile(
    const TLoadScope& scope) {
  auto made = std::make_unique<TBoundProfile>();
  made->interceptor = std::make_unique<TScopeInterceptor>(scope);
  made->profile = std::make_unique<QWebEngineProfile>();  // off the record: nothing on disk
  UseProgramUserAgent(*made->profile);
  SwitchOffPeerConnections(*made->profile);
  made->profile->setUrlRequestInterceptor(made->interceptor.get());
  return made;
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
  for (auto& [scope, made] : profiles_) retiredProfiles_.push_back(std::move(made));
  profiles_.clear();
}

void TBrowserService::Serve(const std::shared_ptr<TBrowserRequest>& request) {
  if (request->Abandoned()) return;
  FollowProxyOfOptions();
  // Freed by Finish (deleteLater).
  auto* page = new TSilentPage(ProfileFor(request->scope), this, request->scope);
  AnswerProxyAuthentication(*page);
  // Only the document is read back: images would hold the load open until every picture on the
  // page (a directory's banners on a hundred other sites) has come or failed.
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  // A page read for one site's own entries is read as sent: no script of its runs, so none can
  // open a connection that no request check sees (WebRTC by TCP, which only the connection guard
  // judges, and through an HTTP proxy nothing).
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !request->scope.OneSite());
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

std::shared_ptr<TBrowserRequest> TBrowserService::MakeRequest(std::string_view url,
                                                              const TPageReach& reach) {
  // The page is loaded from the address as the site checks read it, and only when Qt reads the
  // same site into it; a page bound to one site only from an address on that site.
  const std::string address = FetchableURL(url);
  const std::string site = SiteOfURL(address);
  if (address.empty() || !reach.MayStartAt(address)) return nullptr;
  auto request = std::make_shared<TBrowserRequest>(TLoadScope(reach, address));
  request->url = QUrl::fromEncoded(QByteArray::fromStdString(address));
  if (!IsWebAddress(request->url) || SiteOfURL(AddressOf(request->url)) != site) return nullptr;
  // The program starts the page there: a local site's connections may pass the guard.
  AllowLocalStart(address);
  return request;
}

bool TBrowserService::LoadPage(std::string_view url, std::string& html,
                               std::chrono::milliseconds timeout,
                               const std::function<bool()>& cancelled, const TPageReach& reach) {
  html.clear();
  const std::shared_ptr<TBrowserRequest> request = MakeRequest(url, reach);
  if (!request) return false;
  request->timeout = timeout;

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
