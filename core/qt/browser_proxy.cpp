#include "core/qt/browser_proxy.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QWebEnginePage>
#include <string>

#include "core/options/options.h"

namespace tuvaro::core {
namespace {

// The number of proxy password prompts of the page's current load.
constexpr char kPromptsProperty[] = "tuvaroProxyPrompts";

QNetworkProxy ProxyOfOptions() {
  if (!UseProxy || ProxyServer.empty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  const QNetworkProxy::ProxyType type = ProxyKind == "HTTP" ? QNetworkProxy::HttpProxy
                                        : ProxyKind == "Socks4" || ProxyKind == "Socks5"
                                            ? QNetworkProxy::Socks5Proxy
                                            : QNetworkProxy::NoProxy;
  if (type == QNetworkProxy::NoProxy) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(type, QString::fromStdString(ProxyServer), static_cast<quint16>(ProxyPort));
}

int proxyGeneration = 0;

// The proxy login the browsers' profiles answered with since the last change. The web engine
// keeps an accepted login per profile and sends it unasked, so a changed user name or password
// needs new profiles as a changed proxy does.
struct TProxyLogin {
  std::string userName;
  std::string password;
  bool operator==(const TProxyLogin&) const = default;
};

TProxyLogin& AppliedProxyLogin() {
  static TProxyLogin login;
  return login;
}

}  // namespace

void ApplyBrowserProxySettings() {
  const QNetworkProxy proxy = ProxyOfOptions();
  const TProxyLogin login{ProxyUsername, ProxyPassword};
  if (QNetworkProxy::applicationProxy() == proxy && AppliedProxyLogin() == login) return;
  QNetworkProxy::setApplicationProxy(proxy);
  AppliedProxyLogin() = login;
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
