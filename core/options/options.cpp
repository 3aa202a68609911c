/*
 * Moves the program's settings between global variables and one section of an INI file.
 * LoadOptionsFrom parses the file, a reader turns each text value into a typed one or its default,
 * and the environment's callbacks then fill in missing application paths and a system proxy. It
 * also remembers the path and section, without which SaveOptions returns false, so a successful
 * load has to come first. SaveOptions settles how the proxy password is kept, loads the file
 * again, writes the globals over their keys and saves. The globals are read and written here
 * without a lock.
 */
#include "core/options/options.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/hot_key_modifiers.h"
#include "core/options/proxy_password.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {

std::string AnotherAppPath;
int AnotherAppHotKey = 32880;  // Alt+F1
int AnotherAppModifiers = kHotKeyAlt;
bool AskBeforeRemovingWebSite = true;
bool CheckEmail = true;
std::string CheckForUpdatesInterval(kUpdateEveryWeek);
std::string CheckForUpdatesLastDate = "2000-01-01";
int ConcurrentConnectionCount = 3;
int FindNewLinkPartnerMaximum = 50;
std::string FTPApplicationLocation;
TColor GridColumnColor = 15461336;  // red 216, green 235, blue 235
TColor GridColumnColorLight = 15461336;
std::string LastImportURL = "http://www.";
std::string LastInfoURL = "http://www.";
std::string LastSelectedProjectName;
int MainWindowX = -1;
int MainWindowY = -1;
// Width and height are 0 only until ReadOptions runs, which takes the environment's default size
// when the file names none.
int MainWindowW = 0;
int MainWindowH = 0;
int MainWindowSplitterTop = -1;
TWindowState MainWindowState = TWindowState::Normal;
std::string ProxyKind = "HTTP";
std::string ProxyPassword;
TPasswordAtRest ProxyPasswordAtRest;
int ProxyPort = 80;
std::string ProxyServer;
std::string ProxyUsername;
// Each used entry is "engine name,connect mode". Entries are packed from the front, since loading
// and lookup both stop at the first empty one.
std::array<std::string, kSearchEngineConnectCount> SearchEngineConnectModes;
std::string SendMailFontName = "Courier New";
int SendMailFontSize = 9;
std::string UpdateScriptURL(kUpdateScriptURL);
bool UseProxy = false;
std::string WebBrowserPath;

namespace {

using platform::IniFile;

// Limits in bytes for the stored text. Longer values are cut, not rejected, and a password is
// limited in its encoded form.
constexpr size_t kTextLength = 4096;
constexpr size_t kNumberLength = 255;
constexpr size_t kWindowStateLength = 32;
constexpr size_t kBooleanLength = 16;

constexpr int kDefaultConnectionCount = 3;
constexpr int kMostConnections = 16;
// A stored count above the most allowed falls back to this, not to the most.
constexpr int kConnectionsAfterTooMany = 8;
constexpr int kDefaultProxyPort = 80;
constexpr std::string_view kSearchEngineConnectKey = "SE-Connect";

// The file and section that LoadOptionsFrom read; empty before a successful load.
std::string optionsPath;
std::string optionsSection;

struct TModifierWord {
  std::string_view word;
  int member;
};
// Used for reading and writing. Words are written without a separator, so shift and alt (1 + 4 =
// 5) become "shiftalt", and are found again by substring search. A new word must therefore be
// lower case and must not turn up inside another word or across the seam of two.
constexpr TModifierWord kModifierWords[] = {
    {"shift", kHotKeyShift}, {"ctrl", kHotKeyCtrl}, {"alt", kHotKeyAlt}, {"ext", kHotKeyExt}};

// At most `maxLength` bytes, cut before a whole character.
std::string LimitLength(std::string text, size_t maxLength) {
  if (text.size() <= maxLength) return text;
  // text[cut] is the first byte to be dropped. If it continues a UTF-8 character, the cut moves
  // back to that character's first byte. With a limit of 4 and a two-byte character at offsets 3
  // and 4, the cut goes from 4 to 3 and the character is dropped whole.
  size_t cut = maxLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Keys count from 1 and table indexes from 0, so "SE-Connect1" belongs to
// SearchEngineConnectModes[0].
std::string SearchEngineConnectKey(int number) {
  return std::string(kSearchEngineConnectKey) + std::to_string(number);
}

// Reads the typed option values of one section with the options file's encodings.
class TOptionsReader {
 public:
  TOptionsReader(const IniFile& file, std::string_view section) : file_(file), section_(section) {}

  // The value limited to `maxLength`; `defaultValue` when missing or empty.
  std::string ReadOptionString(std::string_view key, size_t maxLength,
                               std::string_view defaultValue) const {
    // A missing key and an empty value look the same from here on. An option with a non-empty
    // default thus comes back as that default after being saved empty, as ProxyKind does with
    // "HTTP".
    std::string value = LimitLength(file_.ReadString(section_, key, ""), maxLength);
    return value.empty() ? std::string(defaultValue) : value;
  }

  std::string ReadOptionText(std::string_view key, std::string_view defaultValue) const {
    return ReadOptionString(key, kTextLength, defaultValue);
  }

  // Only "true" exactly is true.
  bool ReadOptionBool(std::string_view key, bool defaultValue) const {
    const std::string value = ReadOptionString(key, kBooleanLength, "");
    // Text other than "true", such as "True" or "1", counts as false and does not bring back the
    // default.
    return value.empty() ? defaultValue : value == "true";
  }

  // Read leniently and rounded; values beyond the integer range are clamped.
  int ReadOptionNumber(std::string_view key, int defaultValue) const {
    const std::string value = ReadOptionString(key, kNumberLength, "");
    if (value.empty()) return defaultValue;
    const double number = std::nearbyint(StrToNumber(value));
    // The clamp has to precede the cast, because converting a double outside the int range is
    // undefined behaviour. A stored 3000000000 becomes 2147483647.
    return static_cast<int>(std::clamp(number, double{INT_MIN}, double{INT_MAX}));
  }

  // "Normal" and "Minimized" (exact, with case); any other value means maximised.
  TWindowState ReadOptionWindowState(std::string_view key, TWindowState defaultValue) const {
    const std::string value = ReadOptionString(key, kWindowStateLength, "");
    if (value.empty()) return defaultValue;
    if (value == "Normal") return TWindowState::Normal;
    if (value == "Minimized") return TWindowState::Minimized;
    return TWindowState::Maximized;
  }

  // The default is plain text and is returned without decoding; only a stored value goes through
  // DecodeProxyPassword.
  std::string ReadOptionPassword(std::string_view key, std::string_view defaultValue) const {
    const std::string stored = ReadOptionText(key, "");
    return stored.empty() ? std::string(defaultValue) : DecodeProxyPassword(stored);
  }

  // The members whose words occur anywhere in the value, without regard to case.
  int ReadOptionModifiers(std::string_view key, int defaultValue) const {
    const std::string value = platform::AsciiLowerCase(ReadOptionText(key, ""));
    if (value.empty()) return defaultValue;
    // A non-empty value without a known word gives 0, not the default. "Ctrl+Alt" gives 2 | 4 = 6,
    // whatever stands between the words.
    int members = 0;
    for (const TModifierWord& modifier : kModifierWords) {
      if (value.find(modifier.word) != std::string::npos) members |= modifier.member;
    }
    return members;
  }

 private:
  // The file is held by reference and the section as a view, so both must outlive the reader.
  const IniFile& file_;
  std::string_view section_;
};

// Writes typed option values into one section with the options file's encodings.
class TOptionsWriter {
 public:
  TOptionsWriter(IniFile& file, std::string_view section) : file_(file), section_(section) {}

  // A line break would end the value early and turn the rest into a line of its own, so line
  // breaks are written as blanks; bytes that are not UTF-8 are taken as Windows-1252.
  void WriteOptionString(std::string_view key, std::string_view value) {
    // The CR LF pairs go first so that each becomes one blank; replacing the single characters
    // first would leave two.
    std::string oneLine = ReplaceText(ReplaceText(value, "\r\n", " ", true), "\n", " ", true);
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    if (!platform::IsValidUtf8(oneLine)) oneLine = platform::TextFromFileBytes(oneLine);
    file_.Write(section_, key, oneLine);
  }

  void WriteOptionBool(std::string_view key, bool value) {
    WriteOptionString(key, value ? "true" : "false");
  }

  void WriteOptionNumber(std::string_view key, int value) {
    WriteOptionString(key, std::to_string(value));
  }

  // The words must match those in ReadOptionWindowState exactly, case included, or a saved normal
  // or minimised window would be loaded as maximised.
  void WriteOptionWindowState(std::string_view key, TWindowState value) {
    switch (value) {
      case TWindowState::Normal:
        return WriteOptionString(key, "Normal");
      case TWindowState::Minimized:
        return WriteOptionString(key, "Minimized");
      case TWindowState::Maximized:
        return WriteOptionString(key, "Maximized");
    }
  }

  void WriteOptionPassword(std::string_view key, std::string_view password) {
    WriteOptionString(key, EncodeProxyPassword(password));
  }

  void WriteOptionModifiers(std::string_view key, int members) {
    std::string words;
    for (const TModifierWord& modifier : kModifierWords) {
      if (members & modifier.member) words += modifier.word;
    }
    WriteOptionString(key, words);
  }

  // The used entries numbered 1, 2, 3, ... in table order. Keys of higher numbers are removed:
  // left in the file, they would bring back entries the user removed.
  void WriteSearchEngineConnectModes() {
    // The number advances only for used entries, which closes gaps: entries in slots 0 and 2 are
    // written as 1 and 2, and the keys from 3 on are deleted. With a gap left in the numbering,
    // the next load would stop there and lose what follows.
    int number = 0;
    for (const std::string& entry : SearchEngineConnectModes) {
      if (!entry.empty()) WriteOptionString(SearchEngineConnectKey(++number), entry);
    }
    for (int stale = number + 1; stale <= kSearchEngineConnectCount; ++stale) {
      file_.DeleteKey(section_, SearchEngineConnectKey(stale));
    }
  }

 private:
  IniFile& file_;
  std::string_view section_;
};

// Entries up to the first missing or empty key; the text of earlier versions for the internal
// browser is brought up to date.
void ReadSearchEngineConnectModes(const TOptionsReader& reader) {
  // Clearing first keeps entries of an earlier load from surviving behind a shorter list.
  SearchEngineConnectModes.fill("");
  for (int i = 1; i <= kSearchEngineConnectCount; ++i) {
    std::string entry = reader.ReadOptionText(SearchEngineConnectKey(i), "");
    if (entry.empty()) break;
    // The entry is rebuilt from its first field and the new mode, so a third or later field is
    // dropped.
    if (GetNthField(entry, ",", 2) == kConnectViaWebBrowser) {
      entry = GetNthField(entry, ",", 1) + "," + std::string(kUseInternalWebBrowser);
    }
    SearchEngineConnectModes[static_cast<size_t>(i - 1)] = std::move(entry);
  }
  // The first slot is filled before the others, so an empty one means that no entry was read, and
  // the table gets the seeded engines. SeededSearchEngines is indexed from 1. Its count must not
  // exceed the size of the table, whose operator[] does not check the index.
  if (SearchEngineConnectModes.front().empty()) {
    for (size_t i = 0; i < SeededSearchEngines.Count(); ++i) {
      SearchEngineConnectModes[i] =
          std::string(SeededSearchEngines[i + 1]) + "," + std::string(kUseInternalWebBrowser);
    }
  }
}

// 1..16: a count above 16 falls back to 8, and one below 1 (which would start no worker at all)
// to the default.
int ConnectionCountFrom(int stored) {
  // For example, 16 stays 16, 17 becomes 8 and 0 becomes 3.
  if (stored > kMostConnections) return kConnectionsAfterTooMany;
  if (stored < 1) return kDefaultConnectionCount;
  return stored;
}

// No proxy listens on port 0 or beyond the highest port.
int ProxyPortFrom(int port) { return port >= 1 && port <= kHighestPort ? port : kDefaultProxyPort; }

// Assigns its globals whether or not the file has their keys, so nothing from an earlier load
// remains in them. Apart from the window size, the defaults repeat the initial values of the
// globals, and a changed default has to be changed in both places.
void ReadOptions(const TOptionsReader& reader, const TOptionsEnvironment& environment) {
  AnotherAppPath = reader.ReadOptionText("AnotherAppPath", "");
  AnotherAppHotKey = reader.ReadOptionNumber("AnotherAppHotKey", 32880);
  AnotherAppModifiers = reader.ReadOptionModifiers("AnotherAppModifiers", kHotKeyAlt);
  AskBeforeRemovingWebSite = reader.ReadOptionBool("AskBeforeRemovingWebSite", true);
  CheckEmail = reader.ReadOptionBool("CheckEmail", true);
  CheckForUpdatesInterval = reader.ReadOptionText("CheckForUpdatesInterval", kUpdateEveryWeek);
  CheckForUpdatesLastDate = reader.ReadOptionText("CheckForUpdatesLastDate", "2000-01-01");
  ConcurrentConnectionCount = ConnectionCountFrom(
      reader.ReadOptionNumber("ConcurrentConnectionCount", kDefaultConnectionCount));
  FindNewLinkPartnerMaximum = reader.ReadOptionNumber("FindNewLinkPartnerMaximum", 50);
  FTPApplicationLocation = reader.ReadOptionText("FTPApplicationLocation", "");
  GridColumnColor = reader.ReadOptionNumber("GridColumnColor", 15461336);
  LastImportURL = reader.ReadOptionText("LastImportURL", "http://www.");
  LastInfoURL = reader.ReadOptionText("LastInfoURL", "http://www.");
  LastSelectedProjectName = reader.ReadOptionText("LastSelectedProjectName", "");
  // Falls back to a second key, under which WriteOptions stores the same name.
  if (LastSelectedProjectName.empty()) {
    LastSelectedProjectName = reader.ReadOptionText("LastSelectedProfileName", "");
  }
  MainWindowX = reader.ReadOptionNumber("MainWindowX", -1);
  MainWindowY = reader.ReadOptionNumber("MainWindowY", -1);
  MainWindowW = reader.ReadOptionNumber("MainWindowW", environment.defaultWindowWidth);
  MainWindowH = reader.ReadOptionNumber("MainWindowH", environment.defaultWindowHeight);
  MainWindowSplitterTop = reader.ReadOptionNumber("MainWindowSplitterTop", -1);
  MainWindowState = reader.ReadOptionWindowState("MainWindowState", TWindowState::Normal);
  ProxyKind = reader.ReadOptionText("ProxyKind", "HTTP");
  ProxyPassword = reader.ReadOptionPassword("ProxyPassword", "");
  // Assigning a whole new record also resets its other members, so no state from an earlier load
  // is carried over.
  ProxyPasswordAtRest = {.reference = reader.ReadOptionText("ProxyPasswordKeyring", "")};
  // Needs both the password decoded from the file and the reference, so it comes after those two
  // reads. Its result replaces the decoded text as the password in use.
  ProxyPassword = ReadPasswordAtRest(ProxyPassword, ProxyPasswordAtRest);
  ProxyPort = ProxyPortFrom(reader.ReadOptionNumber("ProxyPort", kDefaultProxyPort));
  ProxyServer = reader.ReadOptionText("ProxyServer", "");
  ProxyUsername = reader.ReadOptionText("ProxyUsername", "");
  SendMailFontName = reader.ReadOptionText("SendMailFontName", "Courier New");
  SendMailFontSize = reader.ReadOptionNumber("SendMailFontSize", 9);
  UpdateScriptURL = reader.ReadOptionText("UpdateScriptURL", kUpdateScriptURL);
  UseProxy = reader.ReadOptionBool("UseProxy", false);
  WebBrowserPath = reader.ReadOptionText("WebBrowserPath", "");
}

// The system proxy is adopted only while the user has made no choice of his own, so switching
// the proxy off stays off in later runs.
void AdoptSystemProxy(const IniFile& file, std::string_view section,
                      const TOptionsEnvironment& environment) {
  if (UseProxy || !environment.readSystemProxy) return;
  // The global cannot tell a stored "false" from a missing key, as both load as false, so the file
  // itself is asked. Once a save has written the key, the system proxy is no longer consulted.
  if (!file.ReadString(section, "UseProxy", "").empty()) return;
  std::string host;
  int port = 0;
  environment.readSystemProxy(host, port);
  // An empty host means there is nothing to adopt, and the loaded proxy settings stay as they are.
  // A port outside the valid range, such as 0, becomes 80.
  if (host.empty()) return;
  UseProxy = true;
  ProxyServer = host;
  ProxyPort = ProxyPortFrom(port);
}

// UpdateScriptURL is read but not written. A line for it in the file outlasts a save, because
// SaveOptions works on a freshly loaded copy.
void WriteOptions(TOptionsWriter& writer) {
  writer.WriteOptionString("AnotherAppPath", AnotherAppPath);
  writer.WriteOptionNumber("AnotherAppHotKey", AnotherAppHotKey);
  writer.WriteOptionModifiers("AnotherAppModifiers", AnotherAppModifiers);
  writer.WriteOptionBool("AskBeforeRemovingWebSite", AskBeforeRemovingWebSite);
  writer.WriteOptionBool("CheckEmail", CheckEmail);
  writer.WriteOptionString("CheckForUpdatesInterval", CheckForUpdatesInterval);
  writer.WriteOptionString("CheckForUpdatesLastDate", CheckForUpdatesLastDate);
  writer.WriteOptionNumber("ConcurrentConnectionCount", ConcurrentConnectionCount);
  writer.WriteOptionNumber("FindNewLinkPartnerMaximum", FindNewLinkPartnerMaximum);
  writer.WriteOptionString("FTPApplicationLocation", FTPApplicationLocation);
  writer.WriteOptionNumber("GridColumnColor", GridColumnColor);
  writer.WriteOptionString("LastImportURL", LastImportURL);
  writer.WriteOptionString("LastInfoURL", LastInfoURL);
  writer.WriteOptionString("LastSelectedProfileName", LastSelectedProjectName);
  writer.WriteOptionString("LastSelectedProjectName", LastSelectedProjectName);
  writer.WriteOptionNumber("MainWindowX", MainWindowX);
  writer.WriteOptionNumber("MainWindowY", MainWindowY);
  writer.WriteOptionNumber("MainWindowW", MainWindowW);
  writer.WriteOptionNumber("MainWindowH", MainWindowH);
  writer.WriteOptionNumber("MainWindowSplitterTop", MainWindowSplitterTop);
  writer.WriteOptionWindowState("MainWindowState", MainWindowState);
  writer.WriteOptionString("ProxyKind", ProxyKind);
  // This line and the next store the state that KeepPasswordAtRest left in ProxyPasswordAtRest, so
  // that call has to come before WriteOptions.
  writer.WriteOptionPassword("ProxyPassword", PasswordInFile(ProxyPassword, ProxyPasswordAtRest));
  writer.WriteOptionString("ProxyPasswordKeyring", ProxyPasswordAtRest.reference);
  writer.WriteOptionNumber("ProxyPort", ProxyPort);
  writer.WriteOptionString("ProxyServer", ProxyServer);
  writer.WriteOptionString("ProxyUsername", ProxyUsername);
  writer.WriteSearchEngineConnectModes();
  writer.WriteOptionString("SendMailFontName", SendMailFontName);
  writer.WriteOptionNumber("SendMailFontSize", SendMailFontSize);
  writer.WriteOptionBool("UseProxy", UseProxy);
  writer.WriteOptionString("WebBrowserPath", WebBrowserPath);
}

}  // namespace

// The minimum wins over the work area. With a minimum of 800 x 600, a work area of 1920 x 1040
// gives 900 x 1008, while one of 640 x 480 gives 800 x 600, larger than the area itself.
TWindowSize DefaultMainWindowSize(int workAreaWidth, int workAreaHeight, int minimumWidth,
                                  int minimumHeight) {
  return {std::max(minimumWidth, std::min(minimumWidth + 100, workAreaWidth - 16)),
          std::max(workAreaHeight - 32, minimumHeight)};
}

// Only "/" separates directories here: "/opt/app/tool.exe" gives "tool", and a path without a
// slash is taken whole as the file name.
std::string OptionsSectionName(std::string_view executablePath) {
  const size_t slash = executablePath.rfind('/');
  const std::string_view fileName =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  return ReplaceText(fileName, ".exe", "", false);
}

bool LoadOptionsFrom(const std::string& path, std::string_view section,
                     const TOptionsEnvironment& environment) {
  // Forgetting the old location first means that after a failed load SaveOptions refuses to write,
  // neither to the unreadable file nor to the one loaded before. The option globals keep their
  // values in that case.
  optionsPath.clear();
  optionsSection.clear();
  IniFile file(path);
  try {
    file = IniFile::Load(path);
  } catch (const platform::FileError& error) {
    ShowMessageBox(nullptr, error.what(), 'S');
    return false;
  }
  optionsPath = path;
  optionsSection = section;
  const TOptionsReader reader(file, section);
  ReadOptions(reader, environment);
  ReadSearchEngineConnectModes(reader);
  // A path found here lands in the global, so the next save stores it and later loads do not
  // search again.
  if (WebBrowserPath.empty() && environment.findWebBrowser) {
    WebBrowserPath = environment.findWebBrowser();
  }
  if (FTPApplicationLocation.empty() && environment.findFtpApplication) {
    FTPApplicationLocation = environment.findFtpApplication();
  }
  // Has to follow ReadOptions, which would otherwise overwrite the adopted server and port with
  // the file's values.
  AdoptSystemProxy(file, section, environment);
  return true;
}

bool SaveOptions(std::string* failure) {
  // This refusal leaves `failure` untouched and shows no message, so a caller learns of it only
  // from the return value.
  if (optionsPath.empty() || optionsSection.empty()) return false;
  // May change ProxyPasswordAtRest, on which both password lines of the file depend, so it runs
  // before anything is written.
  KeepPasswordAtRest(ProxyPassword, std::string(kProductTitle) + ": proxy password",
                     ProxyPasswordAtRest);
  try {
    // The file is read anew so that lines written by others since loading are kept.
    IniFile file = IniFile::Load(optionsPath);
    TOptionsWriter writer(file, optionsSection);
    WriteOptions(writer);
    file.Save(platform::FileAccess::Private);
  } catch (const std::exception& error) {
    // FileError, or invalid_argument for a section name that an INI file cannot hold.
    if (failure != nullptr) {
      *failure = error.what();
    } else {
      ShowMessageBox(nullptr, error.what(), 'S');
    }
    return false;
  }
  return true;
}

// Names are compared without regard to ASCII case, and the first match wins. An entry without a
// comma is passed over, and an engine that is not listed is connected to directly.
std::string GetSearchEngineConnectMode(std::string_view engineName) {
  const std::string name = platform::AsciiLowerCase(engineName);
  for (const std::string& entry : SearchEngineConnectModes) {
    if (entry.empty()) break;
    const size_t comma = entry.find(',');
    if (comma != std::string::npos && platform::AsciiLowerCase(entry.substr(0, comma)) == name) {
      // Everything after the first comma is returned, including further commas.
      return entry.substr(comma + 1);
    }
  }
  return std::string(kConnectDirectly);
}

}  // namespace tuvaro::core
