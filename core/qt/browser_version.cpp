/*
 * Asks Qt WebEngine for its Chromium version and turns a null answer into an empty string.
 */
#include "core/qt/browser_version.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tuvaro::core {

std::string GetIEVersion() {
  const char* version = qWebEngineChromiumVersion();
  return version != nullptr ? version : "";
}

}  // namespace tuvaro::core
