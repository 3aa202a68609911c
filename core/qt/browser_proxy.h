#pragma once

class QWebEnginePage;

// The embedded browsers (the preview and the off-screen browser's pages) reach the web through
// the proxy of the program's options, as every HTTP client does (ApplyProxySettings): without a
// proxy and through a SOCKS proxy by the program's connection guard (browser_connection_guard.h),
// which the web engine's switches name and which makes the onward connection, through the SOCKS
// proxy with its login; through an HTTP proxy by Qt's application proxy, which the web engine
// speaks to itself and whose password prompts these routines answer from the options. GUI thread.
namespace tuvaro::core {

// Makes the browsers of the process go through the proxy the options name now
// (ProxySettingsOfOptions: never one from the environment). Cheap when unchanged, so it may run
// before every load. The web engine reads the proxy once per profile, when the profile first
// reaches the network, and keeps the login the proxy accepted: a profile that did so before a
// change of the proxy or of ProxyUsername or ProxyPassword goes on the old way, so its users make
// a new one when BrowserProxyGeneration has moved.
void ApplyBrowserProxySettings();

// Counts the changes ApplyBrowserProxySettings has made; 0 before the first.
int BrowserProxyGeneration();

// Answers `page`'s proxy password prompts with ProxyUsername and ProxyPassword, once per load: a
// proxy that refuses them (or asks when the options hold none) ends the load with its 407 answer
// instead of asking without end. Connected for the page's life.
void AnswerProxyAuthentication(QWebEnginePage& page);

}  // namespace tuvaro::core
