#pragma once

#include <string>
#include <string_view>

// What the web engine allows every page it loads (the preview and the pages read in the
// background), fixed before the engine starts, where no page's script can reach: no WebRTC by
// UDP (STUN, TURN by UDP, direct peers), no WebTransport, and no request of a page on a public
// address to an address of the user's own machine or network, judged by the address the name
// resolved to; and every connection of the engine goes to the program's connection guard
// (browser_connection_guard.h), which judges where it leads.
namespace tuvaro::core {

// `flags` (the engine's switches as QTWEBENGINE_CHROMIUM_FLAGS holds them, blank-separated) with
// the program's switches added: lists of features are joined to the ones already given, a policy
// given already is overridden, and every proxy switch given is replaced by the guard listening on
// 127.0.0.1:`guardPort` (0: none listens, and the engine is sent where it reaches nothing).
std::string WithWebEngineSwitches(std::string_view flags, int guardPort);

// Puts WithWebEngineSwitches into QTWEBENGINE_CHROMIUM_FLAGS. Called once at start, once the guard
// listens, before the application object is made and before any page is loaded.
void SetWebEngineSwitches(int guardPort);

}  // namespace tuvaro::core
