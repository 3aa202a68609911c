#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"
#include "core/web/http_client.h"

// The rules of the update check: when a check is due, how the maker's update script reads, how
// versions compare, and fetching the script and the data files it offers. The window that runs a
// check is ui/dialogs/check_for_updates_form.h. Main thread.
namespace tuvaro::core {

// The certificate authorities https answers of the update check are checked against: a PEM
// file; empty (the default) means the system's store. The script's address is the option
// UpdateScriptURL (core/options/options.h).
extern std::string UpdateCertificateAuthorityFile;

// The caps of one check: the script, one data file, and all files of one check together. The
// files an update replaces are a few kilobytes; an answer beyond these is no update.
inline constexpr std::size_t kMaxUpdateScriptBytes = 256 * 1024;
inline constexpr std::size_t kMaxUpdateFileBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxUpdateBytes = 8 * 1024 * 1024;

// The script's name of the program's own section.
inline constexpr std::string_view kApplicationSection = "Application";

// Days between two checks for an interval text: nothing for "Never", 0 for "At Every Start" and
// for every text the table does not know.
std::optional<int> UpdateIntervalDays(std::string_view interval);

// The date of a text written yyyy-mm-dd: year from the first four characters, month from the
// sixth and seventh, day from the last two, each read leniently; 1 January 2001 when they make no
// date.
TDateTime UpdateDateOf(std::string_view text);

// `value`'s date written yyyy-mm-dd.
std::string UpdateDateText(TDateTime value);

// True when a check is due at `now`: the interval is not "Never" and `now` is not earlier than
// the last check's date plus the interval's days.
bool IsUpdateCheckDue(std::string_view interval, std::string_view lastDate, TDateTime now);

// A version text made comparable: dots removed, then "0" appended up to four characters ("2.1"
// gives "2100", "2.1.0.5" gives "2105").
std::string NormalizedVersion(std::string_view version);

// One data file the script offers.
struct TUpdateFile {
  std::string FileName;  // relative to the program folder
  std::string Link;
  std::string RequiredVersion;  // normalised
  std::string Date;             // yyyy-mm-dd as the script wrote it
};

struct TUpdateScript {
  std::string ProgramVersion;   // as the script wrote it
  std::string DownloadPageURL;  // empty unless the script names one
  std::vector<TUpdateFile> Files;
  // The messages of lines that name a file's value before any file section, each once: a script
  // may repeat such a line without end.
  std::vector<std::string> Errors;
};

// Reads the update script's lines (LF-separated, values trimmed); lines of other forms are
// ignored.
TUpdateScript ParseUpdateScript(std::string_view text);

// True when `fileName` names a file inside the program folder: a relative path of plain names
// ('/'-separated, none empty, "." or ".."), without backslashes or control characters. A script
// must never make the program write elsewhere.
bool IsSafeUpdateFileName(std::string_view fileName);

// True when an update may replace `fileName`: a safe name (IsSafeUpdateFileName) of one of the
// search-source files or of a file below `shippedFolder` (the files the program ships), outside
// the template folders. Options, projects, tables and the user's templates never qualify.
bool IsUpdatableDataFile(std::string_view fileName, const std::string& shippedFolder);

// True when `url` is an https address (the scheme in any case).
bool IsHttpsURL(std::string_view url);

// Why the downloaded `data` may not become the program folder's file `fileName`, or nothing when
// it may (core/search/update_file_content.h: what the file's own reader takes).
using TUpdateContentCheck =
    std::function<std::optional<std::string>(std::string_view fileName, std::string_view data)>;

// The transfers of one update check: one https-only client with the proxy options and the
// check's caps. Fetches run through platform::RunBlockingCall, so the window stays alive. Owned
// by the check; Abort may be called from any thread (the window's close while a fetch runs).
class TUpdateDownloader {
 public:
  // `shippedFolder`: the folder of the files the program ships (ShippedDataFolder);
  // `contentCheck`: what a download must pass before it replaces a file.
  TUpdateDownloader(std::string shippedFolder, TUpdateContentCheck contentCheck);
  ~TUpdateDownloader();
  TUpdateDownloader(const TUpdateDownloader&) = delete;
  TUpdateDownloader& operator=(const TUpdateDownloader&) = delete;

  // A fetched body, or why there is none.
  struct TFetched {
    std::string Body;
    std::string Failure;
  };

  // The body of the https address when it arrived whole (2xx, within kMaxUpdateScriptBytes, no
  // redirect to another scheme), else an empty body and why.
  TFetched FetchScript(std::string_view url);

  // Fetches the https address and, when a whole non-empty answer within kMaxUpdateFileBytes
  // arrived, the check's total stays within kMaxUpdateBytes and the content check takes it,
  // replaces the program folder's file `fileName` with it, keeping the previous one as ".bak"
  // and its mode. The file is written under a temporary name and renamed only when complete, so
  // a failed transfer or write leaves the old file whole. Returns "" when the file was
  // replaced, else why not (nothing is fetched when the file may not be replaced,
  // IsUpdatableDataFile, or the address is not https).
  std::string DownloadFile(std::string_view url, const std::string& fileName);
  // Why DownloadFile would refuse `fileName` from `url` before fetching anything (a file an
  // update may not replace, an address that is not https, the check's total used up), or nothing.
  std::optional<std::string> Refusal(std::string_view url, const std::string& fileName) const;

  // Ends the running fetch within a moment and fails every later one. Any thread.
  void Abort();
  bool Aborted() const;

 private:
  TFetched Fetch(std::string_view url, std::size_t maxBytes);

  std::string shippedFolder_;
  TUpdateContentCheck contentCheck_;
  std::unique_ptr<THTTPClient> client_;
  std::size_t downloadedBytes_ = 0;
};

}  // namespace tuvaro::core
