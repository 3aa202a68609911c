#pragma once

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

// Where the update script is fetched from: the maker's address (https); tests point it at a
// server of their own.
extern std::string UpdateScriptURL;
// The certificate authorities https answers of the update check are checked against: a PEM
// file; empty (the default) means the system's store.
extern std::string UpdateCertificateAuthorityFile;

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
  // The messages of lines that name a file's value before any file section.
  std::vector<std::string> Errors;
};

// Reads the update script's lines (LF-separated, values trimmed); lines of other forms are
// ignored.
TUpdateScript ParseUpdateScript(std::string_view text);

// True when `fileName` names a file inside the program folder: a relative path of plain names
// ('/'-separated, none empty, "." or ".."), without backslashes or control characters. A script
// must never make the program write elsewhere.
bool IsSafeUpdateFileName(std::string_view fileName);

// GETs `url` with a client of the proxy options (redirects followed) while the window stays
// alive; the answer's body only when it arrived whole (a 2xx answer, not cut off), else empty.
std::string FetchUpdateText(std::string_view url);

// Fetches `url` and, when a whole non-empty answer arrived, replaces the program folder's file
// `fileName` with it, keeping the previous one as ".bak". The file is written under a temporary
// name and renamed only when complete, so a failed transfer or write leaves the old file whole.
// False when the name is not safe (IsSafeUpdateFileName), nothing arrived or the write failed.
bool DownloadUpdateFile(std::string_view url, const std::string& fileName);

}  // namespace tuvaro::core
