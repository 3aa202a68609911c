/*
 * Decides when an update check is due, reads the update script and replaces data files with
 * downloaded ones. An interval text and the last check's date give the due time, and parsing turns
 * the script into a record of the program's version and the files offered. A downloader then
 * passes each file through name and address checks, a size-limited fetch and a content check
 * before anything reaches the disk. Its HTTP client and byte count are shared by all its
 * downloads, so earlier files reduce what later ones may use. Failures come back as texts, an
 * empty one meaning success.
 */
#include "core/project/update_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "core/base/constants.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/page_retrieval.h"
#include "platform/ascii_case.h"
#include "platform/blocking_call.h"

namespace tuvaro::core {

// Read once, in the TUpdateDownloader constructor, so a change affects only downloaders made
// afterwards.
std::string UpdateCertificateAuthorityFile;

namespace {

struct TIntervalDays {
  std::string_view Interval;
  int Days;
};
// "Never" has no entry because UpdateIntervalDays answers it before searching here. A month counts
// as 30 days whatever the calendar says.
constexpr std::array<TIntervalDays, 6> kIntervalDays{{
    {kUpdateEveryDay, 1},
    {kUpdateEveryTwoDays, 2},
    {kUpdateEveryFourDays, 4},
    {kUpdateEveryWeek, 7},
    {kUpdateEveryTwoWeeks, 14},
    {kUpdateEveryMonth, 30},
}};

// Must stay a valid date, since UpdateDateOf dereferences its encoding unchecked. Lying far back,
// it makes a check due at once when the last date is unreadable.
constexpr TDateTimeParts kFallbackDate{.year = 2001, .month = 1, .day = 1};

// The blank belongs to the prefix, so a line such as "*Name" opens no section.
constexpr std::string_view kSectionStart = "* ";
constexpr std::string_view kVersionKey = "Version:";
constexpr std::string_view kRequiresKey = "RequiresAppVersion:";
constexpr std::string_view kLinkKey = "Link:";

// The file's read time-out: a script or data file is small, yet the maker's server may be slow.
constexpr int kUpdateReadTimeout = kSinglePageReadTimeout;

// Why a file was not replaced, as "Installation failed" names it.
constexpr std::string_view kNotUpdatableFault = "the program never replaces this file";
constexpr std::string_view kNotHttpsFault = "its address is not an https address";
// Serves two cases: one answer cut off at its cap, and a total already used up before the fetch.
constexpr std::string_view kTooLargeFault = "the download is larger than an update may be";
constexpr std::string_view kEmptyFault = "the server sent nothing";

// Depends on the key alone, so repeated stray lines give identical texts that ParseUpdateScript
// can recognise as duplicates.
std::string OrphanValueMessage(std::string_view key) {
  return "Error in the update script! \"" + std::string(key) +
         "\" found without corresponding file!";
}

// The value after `key` when `line` starts with it.
std::optional<std::string> ValueAfter(std::string_view line, std::string_view key) {
  // The match is case-sensitive and starts at the first character. A key with nothing after it
  // gives an empty string, which still counts as found.
  if (!line.starts_with(key)) return std::nullopt;
  return std::string(TrimBlanks(line.substr(key.size())));
}

// The folders of the user's own templates: the program may ship samples there, yet the user
// edits them, so no update replaces them.
constexpr std::array<std::string_view, 2> kTemplateFolders{kMailTemplatesFolder,
                                                           kLinkDirectoryTemplatesFolder};

bool IsInTemplateFolder(std::string_view fileName) {
  // Without a slash, find gives npos and the whole name is compared.
  const std::string_view first = fileName.substr(0, fileName.find('/'));
  for (const std::string_view folder : kTemplateFolders) {
    if (platform::EqualsNoCase(first, folder)) return true;
  }
  return false;
}

bool IsShippedFile(std::string_view fileName, const std::string& shippedFolder) {
  // An empty folder would leave a relative path, which would be looked up in the current
  // directory.
  if (shippedFolder.empty()) return false;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::path(shippedFolder) / fileName;
  // With the error argument, a missing or unreadable path gives false instead of an exception.
  return std::filesystem::is_regular_file(path, error);
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes above 127 are negative; without the cast, names with UTF-8
    // letters would count as control characters.
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

}  // namespace

std::optional<int> UpdateIntervalDays(std::string_view interval) {
  if (interval == kUpdateNever) return std::nullopt;
  for (const TIntervalDays& entry : kIntervalDays) {
    if (entry.Interval == interval) return entry.Days;
  }
  return 0;
}

TDateTime UpdateDateOf(std::string_view text) {
  // For "2024-03-15" the pieces are "2024", "03" and "15". The size tests keep short texts from
  // making substr throw, which it does when the start lies past the end.
  const TDateTimeParts parts{
      .year = ReadInteger(text.substr(0, 4)),
      .month = text.size() > 5 ? ReadInteger(text.substr(5, 2)) : 0,
      .day = ReadInteger(text.size() >= 2 ? text.substr(text.size() - 2) : text),
  };
  if (const std::optional<TDateTime> date = TryEncodeDateTime(parts)) return *date;
  return *TryEncodeDateTime(kFallbackDate);
}

std::string UpdateDateText(TDateTime value) {
  const std::optional<TDateTimeParts> parts = TryDecodeDateTime(value);
  if (!parts) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts->year, parts->month, parts->day);
  return text;
}

bool IsUpdateCheckDue(std::string_view interval, std::string_view lastDate, TDateTime now) {
  const std::optional<int> days = UpdateIntervalDays(interval);
  if (!days) return false;
  // With a weekly interval and a last check on 2024-03-01, the check is due from 2024-03-08.
  return now >= UpdateDateOf(lastDate) + *days;
}

std::string NormalizedVersion(std::string_view version) {
  std::string normalized;
  for (const char c : version) {
    if (c != '.') normalized += c;
  }
  while (normalized.size() < 4) normalized += '0';
  return normalized;
}

TUpdateScript ParseUpdateScript(std::string_view text) {
  TUpdateScript script;
  std::string section;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (const auto name = ValueAfter(line, kSectionStart)) {
      section = *name;
      // The entry is added as soon as its section opens, so Files.back() is the current file
      // whenever a value line outside the application section is read.
      if (section != kApplicationSection) script.Files.push_back({section, {}, {}, {}});
      continue;
    }
    const bool application = section == kApplicationSection;
    for (const std::string_view key : {kVersionKey, kRequiresKey, kLinkKey}) {
      const std::optional<std::string> value = ValueAfter(line, key);
      if (!value) continue;
      // A required version in this section is dropped without an error. When a key is repeated,
      // the last value wins, here and for files.
      if (application) {
        if (key == kVersionKey) script.ProgramVersion = *value;
        if (key == kLinkKey) script.DownloadPageURL = *value;
      } else if (script.Files.empty()) {
        std::string message = OrphanValueMessage(key);
        // With three keys there are at most three different messages, so this search stays short.
        if (std::find(script.Errors.begin(), script.Errors.end(), message) == script.Errors.end())
          script.Errors.push_back(std::move(message));
      } else {
        TUpdateFile& file = script.Files.back();
        if (key == kVersionKey) file.Date = *value;
        if (key == kRequiresKey) file.RequiredVersion = NormalizedVersion(*value);
        if (key == kLinkKey) file.Link = *value;
      }
      break;
    }
  }
  return script;
}

bool IsSafeUpdateFileName(std::string_view fileName) {
  if (fileName.empty() || fileName.front() == '/' || HasControlCharacter(fileName) ||
      fileName.find('\\') != std::string_view::npos) {
    return false;
  }
  for (std::string_view rest = fileName;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Also refuses doubled and trailing slashes: "a//b" and "a/" both yield an empty part.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

bool IsUpdatableDataFile(std::string_view fileName, const std::string& shippedFolder) {
  if (!IsSafeUpdateFileName(fileName)) return false;
  // These two names need no shipped copy, but must match exactly, including case.
  if (fileName == kSearchSourceFileName || fileName == kCompetitorSourceFileName) return true;
  return !IsInTemplateFolder(fileName) && IsShippedFile(fileName, shippedFolder);
}

bool IsHttpsURL(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  // The strict size test demands at least one character after the scheme.
  return url.size() > kHttps.size() && platform::EqualsNoCase(url.substr(0, kHttps.size()), kHttps);
}

TUpdateDownloader::TUpdateDownloader(std::string shippedFolder, TUpdateContentCheck contentCheck)
    : shippedFolder_(std::move(shippedFolder)),
      contentCheck_(std::move(contentCheck)),
      client_(CreateHTTPClient(kUpdateReadTimeout, kDownloadDeadline)) {
  client_->SetHttpsOnly();
  client_->SetCertificateAuthorityFile(UpdateCertificateAuthorityFile);
}

TUpdateDownloader::~TUpdateDownloader() = default;

// Touches only client_, which is set in the constructor and never replaced afterwards; the
// downloader must outlive the call.
void TUpdateDownloader::Abort() { client_->AbortTransfers(); }

bool TUpdateDownloader::Aborted() const { return client_->Aborted(); }

TUpdateDownloader::TFetched TUpdateDownloader::Fetch(std::string_view url, std::size_t maxBytes) {
  if (!IsHttpsURL(url)) return {{}, std::string(kNotHttpsFault)};
  // Set before each request because one client serves both the script and the data files, whose
  // caps differ.
  client_->SetMaxBodyBytes(maxBytes);
  THTTPResponse response;
  platform::RunBlockingCall([&] { response = client_->Get(url); });
  if (response.failure != THTTPFailure::kNone)
    return {{}, "the download failed: " + response.errorText};
  if (response.truncated) return {{}, std::string(kTooLargeFault)};
  if (response.body.empty()) return {{}, std::string(kEmptyFault)};
  return {std::move(response.body), {}};
}

TUpdateDownloader::TFetched TUpdateDownloader::FetchScript(std::string_view url) {
  return Fetch(url, kMaxUpdateScriptBytes);
}

std::optional<std::string> TUpdateDownloader::Refusal(std::string_view url,
                                                      const std::string& fileName) const {
  if (!IsUpdatableDataFile(fileName, shippedFolder_)) return std::string(kNotUpdatableFault);
  // Fetch tests this again because FetchScript does not pass through here.
  if (!IsHttpsURL(url)) return std::string(kNotHttpsFault);
  // Keeps the subtraction in DownloadFile above zero; it is unsigned and would otherwise wrap to a
  // huge cap.
  if (downloadedBytes_ >= kMaxUpdateBytes) return std::string(kTooLargeFault);
  return std::nullopt;
}

std::string TUpdateDownloader::DownloadFile(std::string_view url, const std::string& fileName) {
  if (std::optional<std::string> refusal = Refusal(url, fileName)) return *refusal;
  // After 7 MiB of earlier files the cap is 1 MiB, the remainder of the total, instead of 2 MiB.
  TFetched fetched = Fetch(url, std::min(kMaxUpdateFileBytes, kMaxUpdateBytes - downloadedBytes_));
  if (!fetched.Failure.empty()) return fetched.Failure;
  const std::string& data = fetched.Body;
  // Counted before the content check, so rejected downloads use up the total too. The script's own
  // bytes are not counted.
  downloadedBytes_ += data.size();
  if (std::optional<std::string> fault = contentCheck_(fileName, data)) return *fault;
  try {
    const std::string path = GetAppFolder() + fileName;
    // A shipped file's folder may be gone from the program folder; the name is safe, so the
    // folder is inside it.
    std::error_code error;
    // The error is ignored here: if the folder could not be made, the save below fails and its
    // message is returned.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    SaveStringToFile(path, data, true, false, platform::FileAccess::SameAsReplaced);
    return {};
  } catch (const std::exception& error) {
    return std::string("it could not be written: ") + error.what();
  }
}

}  // namespace tuvaro::core
