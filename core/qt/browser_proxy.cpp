#include "core/qt/browser_proxy.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QWebEnginePage>
#include <optional>

#include "core/options/options.h"
#include "core/web/browser_connection_guard.h"
#include "core/web/page_retrieval.h"

namespace tuvaro::core {
namespace {

// The number of proxy password prompts of the page's current load.
constexpr char kPromptsProperty[] = "tuvaroProxyPrompts";

int proxyGeneration = 0;

// The proxy (login included) the browsers' profiles were last given; none before the first time.
// The web engine keeps an accepted login per profile and sends it unasked, so a changed user name
// or password needs new profiles as a changed proxy does.
std::optional<TProxySettings>& AppliedProxy() {
  static std::optional<TProxySettings> applied;
  return applied;
}

// Sends the engine to `proxy` itself (an HTTP proxy), or else to the connection guard that its
// switches name: the engine follows its switches only while Qt's proxy is the "system
// configuration", which an application proxy, even "none", would replace.
void PointWebEngineAt(const TProxySettings& proxy) {
  if (proxy.kind == TProxySettings::Kind::kHttp) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                                     QString::fromStdString(proxy.server),
                                                     static_cast<quint16>(proxy.port)));
    return;
  }
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  QNetworkProxyFactory::setUseSystemConfiguration(true);
}

}  // namespace

void ApplyBrowserProxySettings() {
  const TProxySettings proxy = ProxySettingsOfOptions();
  if (AppliedProxy() == proxy) return;
  // The guard learns of a SOCKS proxy before any profile may send it a connection.
  if (TBrowserConnectionGuard* guard = BrowserConnectionGuard()) guard->SetUpstreamProxy(proxy);
  PointWebEngineAt(proxy);
  AppliedProxy() = proxy;
  ++proxyGeneration;
}

int BrowserProxyGeneration() { return proxyGeneration; }

void AnswerProxyAuthentication(QWebEnginePage& page) {
  QWebEnginePage* const target = &page;
  QObject::connect(target, &QWebEnginePage::loadStarted, target,
                   [target] { target->setProperty(kPromptsProperty, 0); });
  QObject::connect(target, &QWebEnginePage::proxyAuthenticationRequired, target,
                   [target](const QUrl&, QAuthenticator* authenticator, const QString&) {
                     const int prompts = target->property(kPromptsProperty).toInt();
                     target->setProperty(kPromptsProperty, prompts + 1);
                     if (prompts > 0 || (ProxyUsername.empty() && ProxyPassword.empty())) {
                       // A null authenticator cancels the request; one merely left unfilled
                       // would send empty credentials, and be asked again.
                       *authenticator = QAuthenticator();
                       return;
                     }
                     authenticator->setUser(QString::fromStdString(ProxyUsername));
                     authenticator->setPassword(QString::fromStdString(ProxyPassword));
                   });
}

}  // namespace tuvaro::core
