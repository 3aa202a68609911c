#include "core/web/browser_page_loader.h"

namespace tuvaro::core {
namespace {

TBrowserPageLoader* installedLoader = nullptr;

}  // namespace

TBrowserPageLoader* BrowserPageLoader() { return installedLoader; }

void SetBrowserPageLoader(TBrowserPageLoader* loader) { installedLoader = loader; }

}  // namespace tuvaro::core
