#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The off-screen browser as the link-partner core sees it: some search engines answer only a
// real browser, so a page can be loaded in one (scripts run, nothing shown) and its document
// read back as HTML. The browser itself lives on the GUI thread (core/qt/browser_service.h),
// which installs itself here; a program without one leaves the loader unset.
namespace tuvaro::core {

// How far one load may reach beyond the address asked for.
enum class TPageReach {
  kAnySite,  // wherever the page leads, as a browser goes
  // Nothing but the site of the address asked for (scheme, host and port): every request
  // elsewhere (navigation, redirect, frame, script, form, picture) is refused before it leaves
  // the machine, and a load that would end elsewhere fails. For a browser or client that works
  // on one site for the program, such as an import: a page there must not make the user's
  // machine talk to his router, his printer or any other site.
  kOwnSiteOnly,
};

class TBrowserPageLoader {
 public:
  virtual ~TBrowserPageLoader() = default;

  // Loads `url` (http or https only) and sets `html` to the document's HTML. Waits at most
  // `timeout` for the page to finish, and ends early when `cancelled` (checked about every
  // 100 ms, may be empty) says so. Returns false when the page was not read (html is then
  // empty). Any thread; the GUI thread keeps processing its events while it waits, and a worker
  // thread's request is served by the GUI thread's polling loops. `reach` limits what the page
  // may load.
  virtual bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds timeout,
                        const std::function<bool()>& cancelled, TPageReach reach) = 0;
};

// The installed browser, or null; not owned. Installed and removed on the GUI thread while no
// worker runs.
TBrowserPageLoader* BrowserPageLoader();
void SetBrowserPageLoader(TBrowserPageLoader* loader);

}  // namespace tuvaro::core
