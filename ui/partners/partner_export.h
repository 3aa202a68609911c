#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::partners {
struct TPartnerRecord;
}

// The export manager's file formats: the partners of a project as comma-separated or
// tab-separated text or as an XML spreadsheet, with the fields the user ticked, in his order.
namespace tuvaro::ui {

// The file name an export starts from when the project has none yet.
inline constexpr std::string_view kDefaultExportFileName = "Export";

enum class TExportFormat { kNone, kCommaSeparated, kTabSeparated, kXMLSpreadsheet };

// The format the file's extension names ("csv", "tab", "xls", compared in lower case); kNone for
// any other.
TExportFormat ExportFormatOf(std::string_view path);

// One export file being built in memory: the start at construction, a line per AddRecord and the
// end from Finish. `captions` are the ticked fields in their order; a caption that names no field
// gives an empty text cell.
class TPartnerExportDocument {
 public:
  // `sheetName` names the worksheet of an XML spreadsheet; the project gives its author.
  TPartnerExportDocument(TExportFormat format, std::vector<std::string> captions,
                         const core::TProject& project, std::string_view sheetName);

  // Appends the partner.
  void AddRecord(const partners::TPartnerRecord& record);
  // The whole file; the document is empty afterwards.
  std::string Finish();

 private:
  void StartSpreadsheet(const core::TProject& project, std::string_view sheetName);

  TExportFormat format_;
  std::vector<std::string> captions_;
  std::string text_;
};

// The pieces of an XML spreadsheet (the workbook format older spreadsheet programs save as ".xls"):
// the start up to the table, with `author` as author and company and one worksheet named
// `sheetName`; the caption row; a row of text cells; the end.
std::string XMLSpreadsheetStart(std::string_view author, std::string_view sheetName);
std::string XMLSpreadsheetCaptionRow(const std::vector<std::string>& captions);
std::string XMLSpreadsheetTextRow(const std::vector<std::string>& texts);
std::string XMLSpreadsheetEnd();

// A value as a separated-text cell: made FormulaSafeText, and quoted when it holds a blank, a line
// break, a double quote, the separator or any other a spreadsheet may split at (comma, semicolon,
// tab), its double quotes doubled (RFC 4180), so that every record reads as its fields with the
// file's separator, and no cell begins a formula at any separator a spreadsheet offers for it.
std::string SeparatedCell(std::string_view value, char separator);

// A value as the text of an XML spreadsheet cell: "{" and "}" become "(" and ")", "|" a blank,
// markup characters their XML entities and line breaks "&#10;", as clean UTF-8 (XMLEscaped).
std::string SpreadsheetSafeText(std::string_view value);

// The date of a 14-digit time stamp in the user's short date format; empty for an impossible
// date.
std::string ShortDateOfTimestamp(std::string_view timestamp);

}  // namespace tuvaro::ui
