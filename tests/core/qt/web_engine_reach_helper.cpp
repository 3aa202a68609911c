// Loads pages in the web engine as the program does, in a process of its own, so that a test can
// count what the pages reach with the engine started with the program's switches, and without
// them for comparison: the engine reads its switches once per process.
//
// web_engine_reach_helper [--without-program-switches] [--public-stand-in=<port>]
//                         [--resolve=<host>:<port>:<address>]...
//                         [--socks5=<port>:<user>:<password>] <kind>:<address>...
//   unseen:  a page loaded unseen by the program's browser service (scripts run)
//   site:    the same, bound to the page's own site (as the imports load)
//   preview: a page of a profile of its own without any binding, as the preview shows it
//   plain:   the same without the program's script that takes WebRTC away
// With the program's switches the engine's connections go through the program's guard, as in the
// program; the preview and plain pages are started as the preview starts them. A public stand-in
// (SetPublicStandInPortForTests) and resolve entries (the guard's, for the test's names) hold in
// the guard; --socks5 makes a SOCKS 5 proxy on 127.0.0.1 the proxy of the options. All pages
// load at once, and are kept for kHold once every load has ended.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/options/options.h"
#include "core/qt/browser_proxy.h"
#include "core/qt/browser_service.h"
#include "core/qt/web_engine_switches.h"
#include "core/web/browser_connection_guard.h"
#include "core/web/http_client.h"
#include "core/web/url_resolution.h"
#include "support/web_engine_sanitizer_options.h"

namespace {

constexpr std::chrono::seconds kLoadTimeout{60};
// Time for a page's connections to be tried after its load has ended.
constexpr std::chrono::seconds kHold{4};

void ProcessEventsFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// Processes events until `done` holds or the load time-out has passed.
void ProcessEventsUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + kLoadTimeout;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    ProcessEventsFor(std::chrono::milliseconds(20));
  }
}

// All pages load at once: the plain ones in pages of their own, the others each from a thread of
// its own through the browser service, which the GUI thread serves while it processes events.
void LoadAll(const std::vector<std::pair<std::string, bool>>& plain,
             const std::vector<std::pair<std::string, bool>>& byService) {
  QWebEngineProfile plainProfile;
  QWebEngineProfile previewProfile;
  tuvaro::core::SwitchOffPeerConnections(previewProfile);
  std::vector<std::unique_ptr<QWebEnginePage>> pages;
  std::atomic<size_t> finished = 0;
  tuvaro::core::ApplyBrowserProxySettings();
  for (const auto& [address, preview] : plain) {
    tuvaro::core::AllowLocalStart(address);
    pages.push_back(std::make_unique<QWebEnginePage>(preview ? &previewProfile : &plainProfile));
    QObject::connect(pages.back().get(), &QWebEnginePage::loadFinished,
                     [&finished] { ++finished; });
    pages.back()->load(QUrl(QString::fromStdString(address)));
  }
  std::vector<std::thread> loads;
  for (const auto& [address, bound] : byService) {
    loads.emplace_back([&finished, address, bound] {
      const tuvaro::core::TPageReach reach =
          bound ? tuvaro::core::TPageReach::OneSite(tuvaro::core::SiteOfURL(address))
                : tuvaro::core::TPageReach{};
      std::string html;
      tuvaro::core::BrowserPageLoader()->LoadPage(address, html, kLoadTimeout, {}, reach);
      ++finished;
    });
  }
  const size_t all = plain.size() + byService.size();
  ProcessEventsUntil([&finished, all] { return finished == all; });
  for (std::thread& load : loads) load.join();
  ProcessEventsFor(kHold);
  pages.clear();
}

// Makes "<port>:<user>:<password>" the proxy of the options, a SOCKS 5 proxy on 127.0.0.1.
void UseSocks5ProxyOf(const std::string& proxy) {
  const size_t user = proxy.find(':') + 1;
  const size_t password = proxy.find(':', user) + 1;
  tuvaro::core::UseProxy = true;
  tuvaro::core::ProxyKind = "Socks5";
  tuvaro::core::ProxyServer = "127.0.0.1";
  tuvaro::core::ProxyPort = std::stoi(proxy.substr(0, user - 1));
  tuvaro::core::ProxyUsername = proxy.substr(user, password - user - 1);
  tuvaro::core::ProxyPassword = proxy.substr(password);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool programSwitches =
      !(argc > first && std::strcmp(argv[first], "--without-program-switches") == 0);
  if (!programSwitches) ++first;
  std::vector<std::string> resolveEntries;
  int publicStandIn = 0;
  for (; argc > first && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const std::string option = argv[first];
    if (option.starts_with("--public-stand-in=")) {
      publicStandIn = std::stoi(option.substr(option.find('=') + 1));
    } else if (option.starts_with("--resolve=")) {
      resolveEntries.push_back(option.substr(option.find('=') + 1));
    } else if (option.starts_with("--socks5=")) {
      UseSocks5ProxyOf(option.substr(option.find('=') + 1));
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  std::unique_ptr<tuvaro::core::TBrowserConnectionGuard> guard;
  if (programSwitches) {
    guard = std::make_unique<tuvaro::core::TBrowserConnectionGuard>();
    guard->SetResolveEntriesForTests(resolveEntries);
    tuvaro::core::SetPublicStandInPortForTests(publicStandIn);
    tuvaro::core::SetBrowserConnectionGuard(guard.get());
    tuvaro::core::SetWebEngineSwitches(guard->Port());
  }
  std::vector<std::pair<std::string, bool>> plain;
  std::vector<std::pair<std::string, bool>> byService;
  for (int i = first; i < argc; ++i) {
    const std::string load = argv[i];
    const size_t colon = load.find(':');
    const std::string kind = load.substr(0, colon);
    const std::string address = colon == std::string::npos ? "" : load.substr(colon + 1);
    if (kind == "plain" || kind == "preview") {
      plain.emplace_back(address, kind == "preview");
    } else if (kind == "unseen" || kind == "site") {
      byService.emplace_back(address, kind == "site");
    } else {
      std::cerr << "usage: web_engine_reach_helper [--without-program-switches] "
                   "<kind>:<address>...\n";
      return 2;
    }
  }
  QApplication application(argc, argv);
  const tuvaro::core::TBrowserService service;
  LoadAll(plain, byService);
  return 0;
}
