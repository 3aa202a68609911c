#pragma once

class QWebEnginePage;

// The embedded browsers (the preview and the off-screen browser's pages) reach the web through
// the proxy of the program's options, as every HTTP client does (ApplyProxySettings): the web
// engine follows Qt's application proxy, which these routines keep equal to the options, and asks
// a page for the proxy's password, which these routines answer from the options. GUI thread.
namespace tuvaro::core {

// Makes the browsers of the process go through the proxy the options name now: none unless
// UseProxy is on and ProxyServer is set (never one from the environment); "HTTP" an HTTP proxy;
// "Socks5" and "Socks4" a SOCKS 5 proxy, which resolves host names itself (the web engine speaks
// no SOCKS 4, and a browser that went round the proxy the user set would be worse than one that
// fails at a SOCKS 4-only proxy). Cheap when unchanged, so it may run before every load.
// The web engine reads the proxy once per profile, when the profile first reaches the network,
// and keeps the login the proxy accepted: a profile that did so before a change of the proxy or
// of ProxyUsername or ProxyPassword goes on the old way, so its users make a new one when
// BrowserProxyGeneration has moved.
void ApplyBrowserProxySettings();

// Counts the changes ApplyBrowserProxySettings has made; 0 before the first.
int BrowserProxyGeneration();

// Answers `page`'s proxy password prompts with ProxyUsername and ProxyPassword, once per load: a
// proxy that refuses them (or asks when the options hold none) ends the load with its 407 answer
// instead of asking without end. Connected for the page's life.
void AnswerProxyAuthentication(QWebEnginePage& page);

}  // namespace tuvaro::core
