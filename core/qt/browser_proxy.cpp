#include "core/qt/browser_proxy.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <vector>

#include "core/options/options.h"

namespace tuvaro::core {
namespace {

// The number of proxy password prompts of the page's current load.
constexpr char kPromptsProperty[] = "tuvaroProxyPrompts";
// An address whose load asks the proxy rules and reaches nothing: loopback, which every browser
// reaches directly, on a port nothing listens on.
constexpr char kProxyRulesProbe[] = "http://127.0.0.1:1/";
constexpr int kProbeWaitMs = 5000;

QNetworkProxy ProxyOfOptions() {
  if (!UseProxy || ProxyServer.empty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  const QNetworkProxy::ProxyType type = ProxyKind == "HTTP" ? QNetworkProxy::HttpProxy
                                        : ProxyKind == "Socks4" || ProxyKind == "Socks5"
                                            ? QNetworkProxy::Socks5Proxy
                                            : QNetworkProxy::NoProxy;
  if (type == QNetworkProxy::NoProxy) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(type, QString::fromStdString(ProxyServer), static_cast<quint16>(ProxyPort));
}

// The profiles whose pages have loaded: the web engine reads a changed application proxy only
// when a request of the profile asks for its rules, and the first such request still goes the
// old way.
std::vector<QPointer<QWebEngineProfile>>& KnownProfiles() {
  static std::vector<QPointer<QWebEngineProfile>> profiles;
  return profiles;
}

void KnowProfile(QWebEngineProfile* profile) {
  auto& profiles = KnownProfiles();
  std::erase_if(profiles, [](const QPointer<QWebEngineProfile>& known) { return known.isNull(); });
  for (const auto& known : profiles) {
    if (known == profile) return;
  }
  profiles.emplace_back(profile);
}

// Lets each known profile ask for the proxy rules once, so that its next load follows the new
// ones; waits (serving events) until the probes have ended.
void RefreshProxyRulesOfKnownProfiles() {
  std::erase_if(KnownProfiles(),
                [](const QPointer<QWebEngineProfile>& known) { return known.isNull(); });
  for (const auto& profile : KnownProfiles()) {
    QWebEnginePage probe(profile.data());
    QEventLoop loop;
    QObject::connect(&probe, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kProbeWaitMs, &loop, &QEventLoop::quit);
    probe.load(QUrl(kProxyRulesProbe));
    loop.exec();
  }
}

}  // namespace

void ApplyBrowserProxySettings() {
  const QNetworkProxy proxy = ProxyOfOptions();
  if (QNetworkProxy::applicationProxy() == proxy) return;
  QNetworkProxy::setApplicationProxy(proxy);
  RefreshProxyRulesOfKnownProfiles();
}

void AnswerProxyAuthentication(QWebEnginePage& page) {
  QWebEnginePage* const target = &page;
  KnowProfile(target->profile());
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
