#pragma once

#include <string>
#include <string_view>

// What the web engine allows every page it loads (the preview and the pages read in the
// background), fixed before the engine starts, where no page's script can reach: no WebRTC by
// UDP (STUN, TURN by UDP, direct peers), no WebTransport, and no request of a page on a public
// address to an address of the user's own machine or network, judged by the address the name
// resolved to.
namespace tuvaro::core {

// `flags` (the engine's switches as QTWEBENGINE_CHROMIUM_FLAGS holds them, blank-separated) with
// the program's switches added: lists of features are joined to the ones already given, and a
// policy given already is overridden.
std::string WithWebEngineSwitches(std::string_view flags);

// Puts WithWebEngineSwitches into QTWEBENGINE_CHROMIUM_FLAGS. Called once at start, before the
// application object is made and before any page is loaded.
void SetWebEngineSwitches();

}  // namespace tuvaro::core
