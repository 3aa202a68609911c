#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/options/colour_utilities.h"
#include "core/options/password_store.h"

// The program-wide options: one variable per option, read directly by every subsystem, loaded
// from and saved to "Options.ini" in the program folder (one section named after the executable).
//
// Threads: LoadOptionsFrom and SaveOptions run on the main thread. Worker threads read the proxy
// variables and call GetSearchEngineConnectMode while the main thread leaves those unchanged; no
// lock is taken. LoadOptions itself, which measures the screen, lives in core/qt/load_options.h.
namespace tuvaro::core {

enum class TWindowState { Normal, Minimized, Maximized };

inline constexpr int kSearchEngineConnectCount = 99;

// The variables start with their defaults; LoadOptionsFrom replaces them with the stored values.
extern std::string AnotherAppPath;
extern int AnotherAppHotKey;     // a shortcut: key code + 8192 Shift, 16384 Ctrl, 32768 Alt
extern int AnotherAppModifiers;  // kHotKeyShift, kHotKeyCtrl, kHotKeyAlt, kHotKeyExt
extern bool AskBeforeRemovingWebSite;
extern bool CheckEmail;
extern std::string CheckForUpdatesInterval;
extern std::string CheckForUpdatesLastDate;  // yyyy-mm-dd
extern int ConcurrentConnectionCount;        // 1..16
extern int FindNewLinkPartnerMaximum;
extern std::string FTPApplicationLocation;
extern TColor GridColumnColor;
// A lighter shade of GridColumnColor for the grid's alternate rows; computed by the main window,
// never stored.
extern TColor GridColumnColorLight;
extern std::string LastImportURL;
extern std::string LastInfoURL;
extern std::string LastSelectedProjectName;
extern int MainWindowX;  // -1 = centred
extern int MainWindowY;  // -1 = centred
extern int MainWindowW;
extern int MainWindowH;
extern int MainWindowSplitterTop;  // -1 = not stored
extern TWindowState MainWindowState;
extern std::string ProxyKind;  // "HTTP", "Socks4" or "Socks5"
// Never logged or shown. Kept in the keyring where one runs ("ProxyPasswordKeyring" holds the
// reference); else stored scrambled (core/options/proxy_password.h) in a file only the user reads.
extern std::string ProxyPassword;
extern TPasswordAtRest ProxyPasswordAtRest;
extern int ProxyPort;
extern std::string ProxyServer;
extern std::string ProxyUsername;
// Entries "engine domain,connect mode"; the used entries come first, the rest are empty.
extern std::array<std::string, kSearchEngineConnectCount> SearchEngineConnectModes;
extern std::string SendMailFontName;
extern int SendMailFontSize;
// Where the update check fetches the update script: the maker's address unless the options file
// names another (a mirror, or a test's server). Read but never written, so a stored default
// cannot outlive a move of the maker's server.
extern std::string UpdateScriptURL;
extern bool UseProxy;
extern std::string WebBrowserPath;

// What loading the options takes from outside the options file.
struct TOptionsEnvironment {
  // Default main window size (DefaultMainWindowSize).
  int defaultWindowWidth = 0;
  int defaultWindowHeight = 0;
  // The program registered for "html" files, when no browser is stored.
  std::function<std::string()> findWebBrowser;
  // An installed FTP program, when none is stored.
  std::function<std::string()> findFtpApplication;
  // The system's proxy host and port (GetIEProxySettings), read when no proxy choice is stored.
  std::function<void(std::string& host, int& port)> readSystemProxy;
};

struct TWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const TWindowSize&) const = default;
};

// The main window's default size for a work area and the window's minimum size: height = max(work
// height - 32, minimum height); width = max(minimum width, min(minimum width + 100, work width -
// 16)).
TWindowSize DefaultMainWindowSize(int workAreaWidth, int workAreaHeight, int minimumWidth,
                                  int minimumHeight);

// The options file's section for an executable: its file name without folder and without any
// ".exe" (in any letter case).
std::string OptionsSectionName(std::string_view executablePath);

// Fills every option variable from section `section` of the INI file `path` (a missing file or
// key gives the default) and remembers both for SaveOptions. When the file exists but cannot be
// read, shows the reason (ShowMessageBox), keeps the defaults and returns false; SaveOptions then
// leaves the file alone. A proxy password kept in the keyring is read from it.
bool LoadOptionsFrom(const std::string& path, std::string_view section,
                     const TOptionsEnvironment& environment);

// Writes every option into the file LoadOptionsFrom read, keeping every other line of it, and
// replaces the file atomically with mode 0600. Returns false without writing before a successful
// load; when the file cannot be written returns false and leaves the old file whole, with the
// reason in `failure` when one is given, else shown (ShowMessageBox). The proxy password goes into
// the keyring where one runs.
bool SaveOptions(std::string* failure = nullptr);

// The connect mode stored for the search engine `engineName` (compared without regard to case);
// "Connect directly (faster)" when it has none.
std::string GetSearchEngineConnectMode(std::string_view engineName);

}  // namespace tuvaro::core
