#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/web/browser_page_loader.h"

class QWebEngineProfile;

// The one off-screen browser of the program: pages load in a QWebEnginePage without a view
// (scripts run; no dialogs, downloads or navigation outside http and https), with the system's
// fixed user agent, and their document comes back as HTML. A load bound to its own site
// (TPageReach::kOwnSiteOnly) runs on a private profile of that site whose request interceptor
// refuses everything elsewhere.
namespace tuvaro::core {

struct TBrowserRequest;

// Created by the main window on the GUI thread, which owns it; installs itself as the core's
// BrowserPageLoader until destroyed. Requests from worker threads are queued to the GUI thread
// and served while its polling loops process events; a request from the GUI thread itself is
// served at once while the thread keeps processing events.
class TBrowserService : public QObject, public TBrowserPageLoader {
 public:
  explicit TBrowserService(QObject* parent = nullptr);
  ~TBrowserService() override;

  bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds timeout,
                const std::function<bool()>& cancelled, TPageReach reach) override;

 private:
  struct TSiteProfile;

  // The profile of the loads bound to `site` ("scheme://host:port"), made on first use; it holds
  // no data on disk.
  QWebEngineProfile* SiteProfile(const std::string& site);

  // GUI thread: loads the request's page and completes the request when it is read, failed or
  // abandoned.
  void Serve(const std::shared_ptr<TBrowserRequest>& request);

  // Applies the proxy of the options and, when it changed, makes new profiles (see
  // ApplyBrowserProxySettings); the old ones stay until the service goes, as pages of theirs
  // may still load.
  void FollowProxyOfOptions();

  std::unique_ptr<QWebEngineProfile> profile_;
  std::map<std::string, std::unique_ptr<TSiteProfile>> siteProfiles_;
  int proxyGeneration_ = 0;
  std::vector<std::unique_ptr<QWebEngineProfile>> retiredProfiles_;
  std::vector<std::unique_ptr<TSiteProfile>> retiredSiteProfiles_;
};

}  // namespace tuvaro::core
