/*
 * Turns partner records into the text of an export file held in memory. The constructor writes the
 * start and the captions, AddRecord looks up a cell per caption in a table of record members, and
 * Finish adds the end and hands the text over. Text formats pass their text cells through
 * SeparatedCell, while the spreadsheet passes its cells through SpreadsheetCell and
 * SpreadsheetSafeText. The order of the captions given at construction fixes the order of the
 * cells in both the caption line and the records. The XMLSpreadsheet functions build the same
 * workbook from plain texts and must be joined as start, rows, end.
 */
#include "ui/partners/partner_export.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "partners/partner_record.h"
#include "platform/ascii_case.h"
#include "ui/partners/grid_export.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

// Decides how a cell is written: an integer goes out as a bare number, a URL becomes a hyperlink
// in the spreadsheet, and in separated text a URL is treated like a string.
enum class TCellKind { kInteger, kString, kURL };
enum class TFieldValue { kText, kYesNo, kEmailDate, kNumber };

// The partner's member a column shows: a text, a yes/no flag or a number, by `Value`.
struct TExportField {
  std::string_view Caption;
  // Null for yes/no and number fields, which use Flag or Number instead. ExportCellOf follows the
  // pointer that Value selects without a null check, so the two must agree.
  std::string partners::TPartnerRecord::*Text;
  TFieldValue Value;
  TCellKind Kind;
  bool partners::TPartnerRecord::*Flag = nullptr;
  int partners::TPartnerRecord::*Number = nullptr;
};

using R = partners::TPartnerRecord;

// Captions are taken from index 1 on, and they are the lookup keys, so a field is found by its
// caption text and not by its position here. A new field needs a row with the member pointer its
// Value calls for, and the array size raised.
constexpr std::array<TExportField, 14> kExportFields{{
    {core::ExportFieldCaptions[1], &R::Domain, TFieldValue::kText, TCellKind::kString},
    {core::ExportFieldCaptions[2], nullptr, TFieldValue::kYesNo, TCellKind::kString,
     &R::IncludeInDirectory},
    {core::ExportFieldCaptions[3], &R::LastEmailDate, TFieldValue::kEmailDate, TCellKind::kString},
    {core::ExportFieldCaptions[4], nullptr, TFieldValue::kYesNo, TCellKind::kString, &R::LinksBack},
    {core::ExportFieldCaptions[5], &R::LinksBackURL, TFieldValue::kText, TCellKind::kURL},
    {core::ExportFieldCaptions[6], &R::LinksPageCategory, TFieldValue::kText, TCellKind::kString},
    {core::ExportFieldCaptions[7], &R::LinksPageDescription, TFieldValue::kText,
     TCellKind::kString},
    {core::ExportFieldCaptions[8], &R::LinksPageLink, TFieldValue::kText, TCellKind::kURL},
    {core::ExportFieldCaptions[9], &R::LinksPageLinkText, TFieldValue::kText, TCellKind::kString},
    {core::ExportFieldCaptions[10], &R::LinksPageSubCategory, TFieldValue::kText,
     TCellKind::kString},
    {core::ExportFieldCaptions[11], &R::Notes, TFieldValue::kText, TCellKind::kString},
    {core::ExportFieldCaptions[12], nullptr, TFieldValue::kNumber, TCellKind::kInteger, nullptr,
     &R::Relevance},
    {core::ExportFieldCaptions[13], &R::Status, TFieldValue::kText, TCellKind::kString},
    {core::ExportFieldCaptions[14], &R::URL, TFieldValue::kText, TCellKind::kURL},
}};

struct TExportCell {
  std::string Value;
  TCellKind Kind;
};

TExportCell ExportCellOf(const partners::TPartnerRecord& record, std::string_view caption) {
  const auto field =
      std::find_if(kExportFields.begin(), kExportFields.end(),
                   [caption](const TExportField& f) { return f.Caption == caption; });
  if (field == kExportFields.end()) return {"", TCellKind::kString};
  switch (field->Value) {
    case TFieldValue::kYesNo:
      return {record.*(field->Flag) ? "yes" : "no", TCellKind::kString};
    case TFieldValue::kNumber:
      return {std::to_string(record.*(field->Number)), TCellKind::kInteger};
    case TFieldValue::kEmailDate: {
      const std::string& stamp = record.*(field->Text);
      // The sentinel is tested before any date parsing and becomes the number 0, so a partner who
      // was not mailed gets a numeric cell where others get a date text.
      if (stamp == core::kNeverTimestamp) return {"0", TCellKind::kInteger};
      return {ShortDateOfTimestamp(stamp), TCellKind::kString};
    }
    case TFieldValue::kText:
      break;
  }
  // Plain text fields arrive here. Their Kind comes from the table, which is how a URL column
  // keeps its hyperlink.
  return {record.*(field->Text), field->Kind};
}

std::string SpreadsheetCell(const TExportCell& cell) {
  if (cell.Kind == TCellKind::kInteger) {
    return "<Cell><Data ss:Type=\"Number\">" + cell.Value + "</Data></Cell>";
  }
  // The same escaped text serves as cell content and, for a URL, as the HRef attribute. Double
  // quotes are escaped too, so a quote in the value cannot end the attribute early.
  const std::string safe = SpreadsheetSafeText(cell.Value);
  const std::string data = "<Data ss:Type=\"String\">" + safe + "</Data></Cell>";
  if (cell.Kind == TCellKind::kString) return "<Cell>" + data;
  // The style "s21" is declared in XMLSpreadsheetStart; the two ids must stay the same.
  return "<Cell ss:StyleID=\"s21\" ss:HRef=\"" + safe + "\">" + data;
}

// The current local time as the workbook's creation time: "2026-12-14T22:05:09Z".
std::string CreatedText() {
  const std::optional<core::TDateTimeParts> now = core::TryDecodeDateTime(core::Now());
  // When the time cannot be decoded, the Created element is written empty and the export goes on.
  if (!now) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", now->year, now->month,
                now->day, now->hour, now->minute, now->second);
  return text;
}

// Any format but tab-separated gets a comma, kNone included.
char SeparatorOf(TExportFormat format) {
  return format == TExportFormat::kTabSeparated ? '\t' : ',';
}

}  // namespace

TExportFormat ExportFormatOf(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The extension comes with its dot, so "Links.CSV" yields ".CSV", then "CSV", then "csv". A name
  // without an extension stays empty and ends as kNone.
  if (!extension.empty()) extension.erase(0, 1);
  extension = platform::AsciiLowerCase(extension);
  if (extension == "csv") return TExportFormat::kCommaSeparated;
  if (extension == "tab") return TExportFormat::kTabSeparated;
  if (extension == "xls") return TExportFormat::kXMLSpreadsheet;
  return TExportFormat::kNone;
}

TPartnerExportDocument::TPartnerExportDocument(TExportFormat format,
                                               std::vector<std::string> captions,
                                               const core::TProject& project,
                                               std::string_view sheetName)
    : format_(format), captions_(std::move(captions)) {
  // The spreadsheet writes its own caption row, so the separated caption line below is skipped. By
  // now captions_ has been filled by the initializer list, which StartSpreadsheet relies on.
  if (format_ == TExportFormat::kXMLSpreadsheet) {
    StartSpreadsheet(project, sheetName);
    return;
  }
  const char separator = SeparatorOf(format_);
  for (std::size_t i = 0; i < captions_.size(); ++i) {
    if (i > 0) text_ += separator;
    text_ += captions_[i];
  }
  text_ += kLineBreak;
}

void TPartnerExportDocument::StartSpreadsheet(const core::TProject& project,
                                              std::string_view sheetName) {
  text_ = XMLSpreadsheetStart(project.CompanyOrganizationName, sheetName);
  text_ += XMLSpreadsheetCaptionRow(captions_);
}

void TPartnerExportDocument::AddRecord(const partners::TPartnerRecord& record) {
  if (format_ == TExportFormat::kXMLSpreadsheet) {
    text_ += "   <Row>";
    // Walks captions_ in the order the caption row was written, so values stand under their
    // captions.
    for (const std::string& caption : captions_)
      text_ += SpreadsheetCell(ExportCellOf(record, caption));
    text_ += "</Row>";
  } else {
    const char separator = SeparatorOf(format_);
    for (std::size_t i = 0; i < captions_.size(); ++i) {
      if (i > 0) text_ += separator;
      const TExportCell cell = ExportCellOf(record, captions_[i]);
      // Integers bypass SeparatedCell: its formula guard would put a "'" before a negative number
      // such as -1 and turn it into text.
      text_ += cell.Kind == TCellKind::kInteger ? cell.Value : SeparatedCell(cell.Value, separator);
    }
  }
  text_ += kLineBreak;
}

std::string TPartnerExportDocument::Finish() {
  // The closing lines are added here, so records must be added before this call.
  if (format_ == TExportFormat::kXMLSpreadsheet) text_ += XMLSpreadsheetEnd();
  // Moves the text out and leaves text_ empty. The start is written at construction alone, so a
  // further file needs a new document.
  return std::exchange(text_, {});
}

// Leaves the Workbook, Worksheet and Table elements open for the rows that follow;
// XMLSpreadsheetEnd closes them.
std::string XMLSpreadsheetStart(std::string_view author, std::string_view sheetName) {
  // The company name and the sheet name are the user's texts: escaped like cell texts, so that
  // an "&" in them cannot spoil the file.
  const std::string company = SpreadsheetSafeText(author);
  std::string text;
  // The opening Workbook tag runs over the first five lines after the XML declaration, and the
  // line break added after each is the white space XML requires between attributes.
  for (const std::string& line : {
           std::string("<?xml version=\"1.0\"?>"),
           std::string("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""),
           std::string("xmlns:o=\"urn:schemas-microsoft-com:office:office\""),
           std::string("xmlns:x=\"urn:schemas-microsoft-com:office:excel\""),
           std::string("xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\""),
           std::string("xmlns:html=\"http://www.w3.org/TR/REC-html40\">"),
           std::string("<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">"),
           "  <Author>" + company + "</Author>",
           "  <Created>" + CreatedText() + "</Created>",
           "  <Company>" + company + "</Company>",
           "  <Version>" + core::DateTimeToTimestamp(core::Now(), false) + "</Version>",
           std::string("</DocumentProperties>"),
           std::string("<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">"),
           std::string("  <ProtectStructure>False</ProtectStructure>"),
           std::string("  <ProtectWindows>False</ProtectWindows>"),
           std::string("</ExcelWorkbook>"),
           std::string("<Styles>"),
           std::string("  <Style ss:ID=\"s21\" ss:Name=\"Hyperlink\"><Font ss:Color=\"#0000FF\" "
                       "ss:Underline=\"Single\"/></Style>"),
           std::string("</Styles>"),
           "<Worksheet ss:Name=\"" + SpreadsheetSafeText(sheetName) + "\">",
           std::string("  <Table>"),
       }) {
    text += line;
    text += kLineBreak;
  }
  return text;
}

std::string XMLSpreadsheetCaptionRow(const std::vector<std::string>& captions) {
  std::string row = "    <Row>" + std::string(kLineBreak);
  // Captions pass through SpreadsheetCell as strings, so markup characters in them are escaped
  // like those of any cell.
  for (const std::string& caption : captions) row += SpreadsheetCell({caption, TCellKind::kString});
  return row + std::string(kLineBreak) + "    </Row>" + std::string(kLineBreak);
}

// Makes string cells of all texts, so "12" is stored as text here, whereas AddRecord writes an
// integer field as a number.
std::string XMLSpreadsheetTextRow(const std::vector<std::string>& texts) {
  std::string row = "   <Row>";
  for (const std::string& text : texts) row += SpreadsheetCell({text, TCellKind::kString});
  return row + "</Row>" + std::string(kLineBreak);
}

std::string XMLSpreadsheetEnd() {
  std::string text;
  // Closes the elements in the reverse of the order XMLSpreadsheetStart opened them.
  for (std::string_view line : {"  </Table>", "</Worksheet>", "</Workbook>"}) {
    text += line;
    text += kLineBreak;
  }
  return text;
}

std::string SeparatedCell(std::string_view value, char separator) {
  // The formula guard runs first, so that the quoting test and the doubling see the final text:
  // "=1,2" becomes "'=1,2" and is then quoted because of its comma.
  const std::string safe = FormulaSafeText(value);
  const bool quoted = std::any_of(safe.begin(), safe.end(), [separator](char c) {
    return c == separator || std::string_view(" ,;\t\r\n\"").find(c) != std::string_view::npos;
  });
  if (!quoted) return safe;
  // Inner quotes are doubled before the outer pair is added; the other way round would double the
  // outer pair as well.
  return "\"" + core::ReplaceText(safe, "\"", "\"\"", true) + "\"";
}

std::string SpreadsheetSafeText(std::string_view value) {
  std::string safe(value);
  // Working byte by byte is sound in UTF-8, where these ASCII values do not occur inside a longer
  // character. "{a|b}" becomes "(a b)" before the escaping.
  for (char& c : safe) {
    if (c == '{') c = '(';
    if (c == '}') c = ')';
    if (c == '|') c = ' ';
  }
  return XMLEscaped(safe);
}

std::string ShortDateOfTimestamp(std::string_view timestamp) {
  // Reads the first eight characters and ignores the time: "20261214220509" gives 14 December
  // 2026. A shorter text does not match the pattern and yields an empty result.
  const QDate date =
      QDate::fromString(QString::fromUtf8(timestamp.substr(0, 8).data(),
                                          static_cast<qsizetype>(timestamp.substr(0, 8).size())),
                        "yyyyMMdd");
  if (!date.isValid()) return {};
  return QLocale().toString(date, QLocale::ShortFormat).toStdString();
}

}  // namespace tuvaro::ui
