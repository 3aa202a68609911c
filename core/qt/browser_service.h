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
// fixed user agent, and their document comes back as HTML. Every load is bound (TPageReach): it
// runs on a private profile of its scope (TLoadScope) whose request interceptor refuses what the
// scope does not allow. Of what no request check sees, the engine's switches
// (web_engine_switches.h) keep WebTransport and WebRTC's UDP from every page; a load bound to one
// site runs no scripts, and the other loads' pages lose WebRTC to a script of the profile.
namespace tuvaro::core {

struct TBrowserRequest;

// Gives the pages of `profile` a script that takes WebRTC and WebTransport away from every frame
// before the page's own scripts run: a second line behind the engine's switches, which leave
// WebRTC by TCP; a hostile page can get around it.
void SwitchOffPeerConnections(QWebEngineProfile& profile);

// Created by the main window on the GUI thread, which owns it; installs itself as the core's
// BrowserPageLoader until destroyed. Requests from worker threads are queued to the GUI thread
// and served while its polling loops process events; a request from the GUI thread itself is
// served at once while the thread keeps processing events.
class TBrowserService : public QObject, public TBrowserPageLoader {
 public:
  explicit TBrowserService(QObject* parent = nullptr);
  ~TBrowserService() override;

  bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds timeout,
                const std::function<bool()>& cancelled, const TPageReach& reach) override;

 private:
  struct TBoundProfile;

  // The request of one load; null when the address may not be loaded under `reach`.
  static std::shared_ptr<TBrowserRequest> MakeRequest(std::string_view url,
                                                      const TPageReach& reach);

  // The profile of the loads of one scope (TLoadScope::Key), made on first use.
  QWebEngineProfile* ProfileFor(const TLoadScope& scope);
  // A profile that holds no data on disk, with the program's user agent, no peer connections and
  // an interceptor that enforces `scope`.
  static std::unique_ptr<TBoundProfile> MakeBoundProfile(const TLoadScope& scope);

  // GUI thread: loads the request's page and completes the request when it is read, failed or
  // abandoned.
  void Serve(const std::shared_ptr<TBrowserRequest>& request);

  // Applies the proxy of the options and, when it changed, retires every profile, so that the
  // next loads go through the new proxy; the old ones stay until the service goes, as pages of
  // theirs may still load.
  void FollowProxyOfOptions();

  std::map<std::string, std::unique_ptr<TBoundProfile>> profiles_;
  int proxyGeneration_ = 0;
  std::vector<std::unique_ptr<TBoundProfile>> retiredProfiles_;
};

}  // namespace tuvaro::core
