#include "core/project/update_check.h"

#include <array>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/base/constants.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/page_retrieval.h"
#include "platform/blocking_call.h"

namespace tuvaro::core {

std::string UpdateScriptURL{kUpdateScriptURL};
std::string UpdateCertificateAuthorityFile;

namespace {

struct TIntervalDays {
  std::string_view Interval;
  int Days;
};
constexpr std::array<TIntervalDays, 6> kIntervalDays{{
    {kUpdateEveryDay, 1},
    {kUpdateEveryTwoDays, 2},
    {kUpdateEveryFourDays, 4},
    {kUpdateEveryWeek, 7},
    {kUpdateEveryTwoWeeks, 14},
    {kUpdateEveryMonth, 30},
}};

constexpr TDateTimeParts kFallbackDate{.year = 2001, .month = 1, .day = 1};

constexpr std::string_view kSectionStart = "* ";
constexpr std::string_view kVersionKey = "Version:";
constexpr std::string_view kRequiresKey = "RequiresAppVersion:";
constexpr std::string_view kLinkKey = "Link:";

// The file's read time-out: a script or data file is small, yet the maker's server may be slow.
constexpr int kUpdateReadTimeout = kSinglePageReadTimeout;

std::string OrphanValueMessage(std::string_view key) {
  return "Error in the update script! \"" + std::string(key) +
         "\" found without corresponding file!";
}

// The value after `key` when `line` starts with it.
std::optional<std::string> ValueAfter(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  return std::string(TrimBlanks(line.substr(key.size())));
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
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
      if (section != kApplicationSection) script.Files.push_back({section, {}, {}, {}});
      continue;
    }
    const bool application = section == kApplicationSection;
    for (const std::string_view key : {kVersionKey, kRequiresKey, kLinkKey}) {
      const std::optional<std::string> value = ValueAfter(line, key);
      if (!value) continue;
      if (application) {
        if (key == kVersionKey) script.ProgramVersion = *value;
        if (key == kLinkKey) script.DownloadPageURL = *value;
      } else if (script.Files.empty()) {
        script.Errors.push_back(OrphanValueMessage(key));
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
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

std::string FetchUpdateText(std::string_view url) {
  THTTPResponse response;
  platform::RunBlockingCall([&] {
    const std::unique_ptr<THTTPClient> client =
        CreateHTTPClient(kUpdateReadTimeout, kDownloadDeadline);
    client->SetCertificateAuthorityFile(UpdateCertificateAuthorityFile);
    response = client->Get(url);
  });
  if (response.failure != THTTPFailure::kNone || response.truncated) return {};
  return std::move(response.body);
}

bool DownloadUpdateFile(std::string_view url, const std::string& fileName) {
  if (!IsSafeUpdateFileName(fileName)) return false;
  const std::string data = FetchUpdateText(url);
  if (data.empty()) return false;
  try {
    SaveStringToFile(GetAppFolder() + fileName, data, true, false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tuvaro::core
