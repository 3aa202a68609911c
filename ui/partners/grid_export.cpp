#include "ui/partners/grid_export.h"

#include <locale.h>
#include <xlsxwriter.h>

#include <QAbstractItemModel>
#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/project/file_utilities.h"
#include "core/text/text_utilities.h"
#include "platform/file_io.h"
#include "platform/text_encoding.h"
#include "ui/partners/partner_export.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

// The text of a cell: a check box as "True" or "False", any other cell as shown.
std::string CellText(const QAbstractItemModel& model, const QModelIndex& index) {
  const QVariant check = model.data(index, Qt::CheckStateRole);
  if (check.isValid()) return check.value<Qt::CheckState>() == Qt::Checked ? "True" : "False";
  return model.data(index, Qt::DisplayRole).toString().toStdString();
}

// `text` with & < > " as entities and each line break (CR LF, CR or LF) as `lineBreak`. For XML a
// tab becomes "&#9;" and other control characters, which XML cannot carry, become blanks.
std::string MarkupEscaped(std::string_view text, std::string_view lineBreak, bool forXML) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        escaped += lineBreak;
        break;
      case '\n':
        escaped += lineBreak;
        break;
      case '\t':
        escaped += forXML ? "&#9;" : "\t";
        break;
      default:
        escaped += forXML && static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return escaped;
}

std::string HTMLEscaped(std::string_view text) { return MarkupEscaped(text, "<br>", false); }

// A cell of the text export: a tab or line break inside it would start a new cell or row. A
// spreadsheet may split the file at commas and semicolons too, so a cell holding one (or a quote)
// is quoted, its quotes doubled.
std::string TextCell(std::string_view text) {
  std::string oneLine;
  oneLine.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    oneLine += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
  }
  const std::string safe = FormulaSafeText(oneLine);
  if (safe.find_first_of(",;\"") == std::string::npos) return safe;
  return "\"" + core::ReplaceText(safe, "\"", "\"\"", true) + "\"";
}

std::string HTMLRow(const std::vector<std::string>& cells, std::string_view tag) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += "<" + std::string(tag) + ">" + HTMLEscaped(cell) + "</" + std::string(tag) + ">";
  }
  return row + "</tr>" + std::string(kLineBreak);
}

std::string TextLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += '\t';
    line += TextCell(cells[i]);
  }
  return line + std::string(kLineBreak);
}

void RaiseOnWorkbookError(lxw_error error) {
  if (error != LXW_NO_ERROR) {
    throw platform::FileError(std::string("The workbook could not be made: ") +
                              lxw_strerror(error));
  }
}

void WriteWorkbookRow(lxw_worksheet* sheet, int row, const std::vector<std::string>& cells,
                      lxw_format* format) {
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (cells[column].empty()) continue;
    RaiseOnWorkbookError(worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                                static_cast<lxw_col_t>(column),
                                                cells[column].c_str(), format));
  }
}

// libxlsxwriter writes the sheet's numbers (margins, widths) with printf under the thread's
// LC_NUMERIC, which the program takes from the user: "0,7" under a locale with a decimal comma is
// no number to a spreadsheet program. While it lives, the thread formats numbers as C does.
class TCNumbersOnThisThread {
 public:
  TCNumbersOnThisThread() {
    const locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    numbers_ = base != static_cast<locale_t>(0) ? newlocale(LC_NUMERIC_MASK, "C", base) : base;
    if (numbers_ == static_cast<locale_t>(0)) {
      const int error = errno;
      if (base != static_cast<locale_t>(0)) freelocale(base);
      throw platform::FileError(std::string("The workbook could not be made: ") +
                                std::strerror(error));
    }
    previous_ = uselocale(numbers_);
  }
  ~TCNumbersOnThisThread() {
    uselocale(previous_);
    freelocale(numbers_);
  }
  TCNumbersOnThisThread(const TCNumbersOnThisThread&) = delete;
  TCNumbersOnThisThread& operator=(const TCNumbersOnThisThread&) = delete;

 private:
  locale_t numbers_{};
  locale_t previous_{};
};

}  // namespace

TGridTexts GridTextsOf(const QAbstractItemModel& model) {
  TGridTexts grid;
  const int columns = model.columnCount();
  for (int column = 0; column < columns; ++column) {
    grid.Captions.push_back(
        model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  for (int row = 0; row < model.rowCount(); ++row) {
    std::vector<std::string>& cells = grid.Rows.emplace_back();
    for (int column = 0; column < columns; ++column) {
      cells.push_back(CellText(model, model.index(row, column)));
    }
  }
  return grid;
}

std::string GridAsHTML(const TGridTexts& grid) {
  std::string page =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<title>" +
      HTMLEscaped(grid.Title) + "</title>\r\n</head>\r\n<body>\r\n<table border=\"1\">\r\n";
  page += HTMLRow(grid.Captions, "th");
  for (const std::vector<std::string>& row : grid.Rows) page += HTMLRow(row, "td");
  return page + "</table>\r\n</body>\r\n</html>\r\n";
}

std::string GridAsText(const TGridTexts& grid) {
  std::string text = TextLine(grid.Captions);
  for (const std::vector<std::string>& row : grid.Rows) text += TextLine(row);
  return text;
}

std::string GridAsXML(const TGridTexts& grid) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ListGrid>\r\n";
  for (const std::vector<std::string>& row : grid.Rows) {
    xml += "  <Row>";
    for (std::size_t column = 0; column < row.size() && column < grid.Captions.size(); ++column) {
      xml += "<Cell Column=\"" + XMLEscaped(grid.Captions[column]) + "\">" +
             XMLEscaped(row[column]) + "</Cell>";
    }
    xml += "</Row>\r\n";
  }
  return xml + "</ListGrid>\r\n";
}

std::string GridAsExcelWorkbook(const TGridTexts& grid) {
  const TCNumbersOnThisThread numbers;
  // The library writes a named file; a private temporary one is read back, so that the target is
  // replaced whole by SaveStringToFile.
  const std::string temporary = core::GetUniqueTempFileName("GridExport") + ".xlsx";
  const std::string temporaryFolder = core::GetTempFolder();
  lxw_workbook_options options{};
  options.tmpdir = const_cast<char*>(temporaryFolder.c_str());
  lxw_workbook* workbook = workbook_new_opt(temporary.c_str(), &options);
  if (workbook == nullptr) RaiseOnWorkbookError(LXW_ERROR_MEMORY_MALLOC_FAILED);
  try {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "ListGrid");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    WriteWorkbookRow(sheet, 0, grid.Captions, bold);
    for (std::size_t row = 0; row < grid.Rows.size(); ++row) {
      WriteWorkbookRow(sheet, static_cast<int>(row) + 1, grid.Rows[row], nullptr);
    }
  } catch (...) {
    workbook_close(workbook);
    core::DeleteFileForced(temporary);
    throw;
  }
  const lxw_error closed = workbook_close(workbook);
  std::string bytes;
  if (closed == LXW_NO_ERROR) bytes = core::LoadStringFromFile(temporary);
  core::DeleteFileForced(temporary);
  RaiseOnWorkbookError(closed);
  return bytes;
}

std::string GridAsXMLSpreadsheet(const TGridTexts& grid, std::string_view sheetName) {
  std::string sheet = XMLSpreadsheetStart("", sheetName);
  sheet += XMLSpreadsheetCaptionRow(grid.Captions);
  for (const std::vector<std::string>& row : grid.Rows) sheet += XMLSpreadsheetTextRow(row);
  return sheet + XMLSpreadsheetEnd();
}

void SaveGridExport(const TGridTexts& grid, TGridExportKind kind, const std::string& path) {
  std::string bytes;
  switch (kind) {
    case TGridExportKind::kHTML:
      bytes = GridAsHTML(grid);
      break;
    case TGridExportKind::kExcel:
      // The name the user chose says which workbook he expects: the old ".xls" name gets the XML
      // spreadsheet the export manager writes under it, any other the current workbook format.
      bytes = ExportFormatOf(path) == TExportFormat::kXMLSpreadsheet
                  ? GridAsXMLSpreadsheet(grid, std::filesystem::path(path).stem().string())
                  : GridAsExcelWorkbook(grid);
      break;
    case TGridExportKind::kText:
      bytes = GridAsText(grid);
      break;
    case TGridExportKind::kXML:
      bytes = GridAsXML(grid);
      break;
  }
  core::SaveStringToFile(path, bytes, false, false);
}

namespace {

// Where a spreadsheet may start a new cell: the separators it offers by default for a text file
// (comma, semicolon, tab) and the line breaks. A blank is none: no reader splits at blanks unless
// asked, and ordinary text ("Gardening - tools", "Phone: +49 30 ...") must come out as stored.
bool BeginsCellAfter(char c) {
  return c == ',' || c == ';' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// What a reader may drop before a cell's first character: blanks and control characters it
// trims (a NUL or an escape before "=" still leaves a formula) and double quotes it takes as
// quoting.
bool MayLeadACell(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F || c == '"';
}

bool IsFormulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

}  // namespace

std::string FormulaSafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size() + 2);
  bool cellStart = true;  // only blanks and double quotes since the start or a separator
  for (const char c : text) {
    if (cellStart && IsFormulaStart(c)) safe += '\'';
    safe += c;
    cellStart = BeginsCellAfter(c) || (cellStart && MayLeadACell(c));
  }
  return safe;
}

std::string XMLEscaped(std::string_view text) {
  // Stored texts may predate clean text from the web: bytes that are not UTF-8 would make the
  // whole document unreadable.
  return MarkupEscaped(platform::CleanUtf8Text(text), "&#10;", true);
}

}  // namespace tuvaro::ui
