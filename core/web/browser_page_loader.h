#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// The off-screen browser as the link-partner core sees it: some search engines answer only a
// real browser, so a page can be loaded in one (scripts run, nothing shown) and its document
// read back as HTML. The browser itself lives on the GUI thread (core/qt/browser_service.h),
// which installs itself here; a program without one leaves the loader unset.
namespace tuvaro::core {

// How far one load may reach beyond the address asked for. Every page loaded unseen is bound:
// scripts of a page nobody looks at must not make the user's machine talk to his router, his
// printer or any other device at home, nor open WebRTC connections (which no request check sees).
struct TPageReach {
  enum class TKind {
    // A page loaded unseen (search-engine results, a competitor's page, site information): it
    // may need its own site's scripts and styles from other hosts, but reaches no address on the
    // local network unless the page itself is on it: none spelled as one (IsLocalNetworkHost),
    // and in the browser none a name resolves to (the program's connection guard, which lets a
    // page started on the local network reach its own site alone).
    kUnseenPage,
    // Nothing but `site`: every request elsewhere (navigation, redirect, frame, script, form,
    // picture) is refused before it leaves the machine, and a load that would end elsewhere
    // fails. For a browser or client that works on one site for the program, such as an import,
    // which reads the site's pages as they are sent: the browser runs no script of theirs.
    kOneSite,
    // An unseen page whose address was found on a public page (a search result, a link on a
    // competitor's page): the job started on the public Internet, so neither the page nor
    // anything it loads reaches the local network, whatever its own address. A load at an
    // address spelled as one on it (IsLocalNetworkHost) does not start.
    kFoundOnPublicPage,
  };
  TKind kind = TKind::kUnseenPage;
  // kOneSite: the site (SiteOfURL) worked out once from the address the user gave, never from
  // the address being loaded; an empty one allows nothing.
  std::string site;

  static TPageReach OneSite(std::string site) { return {TKind::kOneSite, std::move(site)}; }
  static TPageReach FoundOnPublicPage() { return {TKind::kFoundOnPublicPage, {}}; }
  bool BoundToOneSite() const { return kind == TKind::kOneSite; }
  bool FromPublicPage() const { return kind == TKind::kFoundOnPublicPage; }
  // Whether a load may start at `url`: any address for an unseen page, an address on `site`
  // (SiteOfURL) for one site, one off the local network for a page found on a public page.
  bool MayStartAt(std::string_view url) const;
};

// Where the requests of one load may go: the rule of its TPageReach for the page asked for.
class TLoadScope {
 public:
  TLoadScope(const TPageReach& reach, std::string_view pageURL);

  // Whether a request for `url` (a navigation, a frame, a script's request) may go out, and
  // whether the page may end up there. Addresses whose content is in the page (data, blob,
  // about) reach nothing and are allowed.
  bool Allows(std::string_view url) const;
  // Loads with one key obey one rule and may share a browser profile.
  const std::string& Key() const { return key_; }
  // Whether the load is bound to one site (TPageReach::kOneSite).
  bool OneSite() const { return oneSite_; }
  // Whether the load is of an unseen page that is itself on the local network (never one found
  // on a public page).
  bool LocalNetwork() const { return localNetwork_; }

 private:
  std::string key_;
  std::string site_;  // kOneSite's site
  bool oneSite_ = false;
  bool localNetwork_ = false;  // an unseen page that is itself on the local network
};

class TBrowserPageLoader {
 public:
  virtual ~TBrowserPageLoader() = default;

  // Loads `url` (http or https only) and sets `html` to the document's HTML. Waits at most
  // `timeout` for the page to finish, and ends early when `cancelled` (checked about every
  // 100 ms, may be empty) says so. Returns false when the page was not read (html is then
  // empty). Any thread; the GUI thread keeps processing its events while it waits, and a worker
  // thread's request is served by the GUI thread's polling loops. `reach` limits what the page
  // may load (TLoadScope); a page bound to one site is loaded only when `url` lies on it.
  virtual bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds timeout,
                        const std::function<bool()>& cancelled, const TPageReach& reach) = 0;
};

// The installed browser, or null; not owned. Installed and removed on the GUI thread while no
// worker runs.
TBrowserPageLoader* BrowserPageLoader();
void SetBrowserPageLoader(TBrowserPageLoader* loader);

}  // namespace tuvaro::core
