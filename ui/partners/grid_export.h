#pragma once

#include <string>
#include <string_view>
#include <vector>

class QAbstractItemModel;

// The partner grid's exporters: what the grid shows (its column captions and the texts of all its
// rows, check boxes as "True" or "False") as an HTML table, an Excel workbook, tab-separated text
// or XML.
namespace tuvaro::ui {

enum class TGridExportKind { kHTML = 0, kExcel = 1, kText = 2, kXML = 3 };

// The texts of a grid: its captions and one list of cell texts per row, in the grid's order.
struct TGridTexts {
  std::string Title;  // what the list is: the project's name
  std::vector<std::string> Captions;
  std::vector<std::vector<std::string>> Rows;
};

TGridTexts GridTextsOf(const QAbstractItemModel& model);

// An HTML page titled with the grid's title, holding the grid as a table; markup characters
// escaped, line breaks as "<br>".
std::string GridAsHTML(const TGridTexts& grid);
// A line per row (captions first), cells separated by a tab; tabs and line breaks inside a cell
// become blanks, so that every row stays one line; cells are made FormulaSafeText, and a cell
// holding a comma, a semicolon or a double quote is quoted, its double quotes doubled.
std::string GridAsText(const TGridTexts& grid);
// An XML document: a Row element per row, a Cell element per column naming its caption.
std::string GridAsXML(const TGridTexts& grid);
// The bytes of an Excel workbook (.xlsx) with the captions in bold above the rows. Raises
// platform::FileError when the workbook cannot be made.
std::string GridAsExcelWorkbook(const TGridTexts& grid);
// An XML spreadsheet, the workbook the export manager writes under ".xls": the captions row above
// the rows, every cell a text cell, on one worksheet named `sheetName`.
std::string GridAsXMLSpreadsheet(const TGridTexts& grid, std::string_view sheetName);

// Saves the grid in the kind's format to `path`, whole or not at all; an Excel export to a ".xls"
// name is an XML spreadsheet, to any other name an .xlsx workbook, so that name and content agree.
// Raises platform::FileError.
void SaveGridExport(const TGridTexts& grid, TGridExportKind kind, const std::string& path);

// `text` as no spreadsheet reads a formula in it, however it splits the file into cells: at the
// separators it offers by default (commas, semicolons, tabs) or at line breaks, whatever separator
// the file was written with. A "'" goes before every "=", "+", "-" and "@" that begins the text or
// follows one of those characters (blanks, control characters and double quotes between them,
// which a reader may trim or take as quoting, count as nothing), so that no cell a reader makes of
// it can begin a formula; after a blank inside ordinary text ("Gardening - tools") nothing changes.
// Titles, keywords and descriptions come from strangers' sites. The one guard of every text export.
std::string FormulaSafeText(std::string_view text);

// `text` with & < > " as XML entities and line breaks as "&#10;", as clean UTF-8
// (platform::CleanUtf8Text): bytes that are not UTF-8 become U+FFFD and other control
// characters, which XML cannot carry, are dropped.
std::string XMLEscaped(std::string_view text);

}  // namespace tuvaro::ui
