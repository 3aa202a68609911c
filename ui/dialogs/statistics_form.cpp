/*
 * Counts a project's partners by status, category and sub-category and shows the totals as a text
 * report that can be saved or copied. Setup must run before the window is shown, since the first
 * showing starts a timer whose tick calls BuildReport. That walks the partner table through
 * callbacks, fills the tallies, turns them into text and puts it in the editor. The flag counting_
 * governs the buttons and closing: while it is set, a request to close only raises stopRequested_,
 * and the window closes after the walk has returned.
 */
#include "ui/dialogs/statistics_form.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "partners/link_check_evaluation.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/status_window.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/edit_utilities.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr int kTallyNameWidth = 49;
constexpr int kPixelsPerReportLine = 12;
// The report lines besides the tallies: headings, totals and blank lines.
constexpr int kFixedReportLines = 22;

// The tags travel as plain characters through the report text; BuildReport has them applied once
// the text is in the editor.
std::string Heading(std::string_view title) { return "<b>*** " + std::string(title) + " ***</b>"; }

std::string Count(int count) { return FormatCount(count).toStdString(); }

// " (12.5%)": the share of `count` in `total`.
std::string Share(int count, int total) {
  // The total must not be 0, which StatisticReportText checks before calling. Multiplying by 100.0
  // first makes the division a floating-point one: 1 of 8 gives 12.5, where integers would give
  // 12.
  char text[32];
  std::snprintf(text, sizeof text, " (%.1f%%)", count * 100.0 / total);
  return text;
}

// Counts UTF-8 characters rather than bytes by leaving out continuation bytes, whose top two bits
// are 10. For "é", stored as 0xC3 0xA9, the first byte masks to 0xC0 and counts, the second masks
// to 0x80 and does not, so the result is 1.
int CharacterCount(std::string_view text) {
  int characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

// Pads the name with dots so that the counts of a list start in one column. A name of 7 characters
// gets 42 dots; one of 49 or more gets none, as the max keeps a negative difference from turning
// into a huge unsigned length.
std::string TallyLine(std::string_view name, int count) {
  std::string line(name);
  line.append(static_cast<std::size_t>(std::max(0, kTallyNameWidth - CharacterCount(name))), '.');
  return line + ": " + Count(count);
}

void AppendTallies(std::string& text, std::string_view title, const TStatisticTally& tally) {
  for (const std::string& line : {std::string(), Heading(title), std::string()}) {
    text += line;
    text += kLineBreak;
  }
  // Names and Counts run in parallel, so one index serves both.
  for (std::size_t i = 0; i < tally.Names.size(); ++i) {
    if (tally.Names[i].empty()) continue;  // a separator of the status list
    text += TallyLine(tally.Names[i], tally.Counts[i]);
    text += kLineBreak;
  }
}

std::string RichTextEscaped(const QString& text) {
  std::string escaped;
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    // These three characters are RTF syntax and would open a command or a group if written bare.
    if (unit == '\\' || unit == '{' || unit == '}') {
      escaped += '\\';
      escaped += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x80) {
      escaped += static_cast<char>(unit);
    } else if (unit >= 0x80) {
      // One UTF-16 unit as a signed number, with "?" for readers that do not know \u.
      escaped += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
    }
  }
  return escaped;
}

// The file's own extension decides when it names one of the two formats ("stats.txt" chosen
// under the rich text filter is still plain text); otherwise the chosen filter does.
bool SavesAsPlainText(const std::string& fileName, int filterIndex) {
  // Lower-casing lets "STATS.TXT" count as plain text too.
  const std::string extension =
      platform::AsciiLowerCase(std::filesystem::path(fileName).extension().string());
  if (extension == ".txt") return true;
  if (extension == ".rtf") return false;
  // Filter indexes count from 1, and plain text is the first entry of the filter set in the
  // constructor; changing that order means changing this test.
  return filterIndex == 1;
}

}  // namespace

TStatisticTally TStatisticTally::Of(const std::vector<std::string>& names) {
  return {names, std::vector<int>(names.size(), 0)};
}

// Sizing by Names keeps the two vectors equally long, which Count and AppendTallies rely on.
void TStatisticTally::Reset() { Counts.assign(Names.size(), 0); }

void TStatisticTally::Count(std::string_view name) {
  for (std::size_t i = 0; i < Names.size(); ++i) {
    // An empty name is a separator in the list and must not collect the partners whose text is
    // empty. The search ends at the first match, so a name listed twice counts on its first entry
    // only.
    if (!Names[i].empty() && platform::EqualsNoCase(Names[i], name)) {
      ++Counts[i];
      return;
    }
  }
}

std::string StatisticReportText(const TStatisticCounts& counts, const TStatisticTally& statuses,
                                const TStatisticTally& categories,
                                const TStatisticTally& subCategories) {
  std::string included = Count(counts.Included);
  std::string linksBack = Count(counts.LinksBack);
  // An empty project gets bare counts, as a share of 0 partners would divide by zero.
  if (counts.Total != 0) {
    included += Share(counts.Included, counts.Total);
    linksBack += Share(counts.LinksBack, counts.Total);
  }
  std::string text;
  for (const std::string& line : {
           Heading("Web Sites"),
           std::string(),
           "Total number of web sites...................: " + Count(counts.Total),
           "Number of web sites included in link pages..: " + included,
           "Number of web sites that link back..........: " + linksBack,
       }) {
    text += line;
    text += kLineBreak;
  }
  AppendTallies(text, "Status", statuses);
  AppendTallies(text, "Category", categories);
  AppendTallies(text, "Sub Category", subCategories);
  return text;
}

// Writes one RTF paragraph for each text block and one run for each fragment, a fragment being a
// stretch of text with a single character format.
std::string DocumentAsRichText(const QTextDocument& document) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20\r\n";
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (QTextBlock::iterator piece = block.begin(); !piece.atEnd(); ++piece) {
      const QTextFragment fragment = piece.fragment();
      const bool bold = fragment.charFormat().fontWeight() >= QFont::Bold;
      // Bold is opened inside a group, so the closing brace ends it and the next fragment starts
      // in normal weight.
      if (bold) rtf += "{\\b ";
      rtf += RichTextEscaped(fragment.text());
      if (bold) rtf += "}";
    }
    rtf += "\\par\r\n";
  }
  return rtf + "}\r\n";
}

// The status tally is built here because its names are fixed; the category tallies depend on the
// project and wait for Setup. The window flags leave out the title bar's close button, so closing
// normally goes through CloseButton or Escape.
TStatisticForm::TStatisticForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("StatisticForm");
  setWindowTitle("Project Statistics");
  std::vector<std::string> statuses;
  for (std::string_view status : core::PartnerStatusTexts) statuses.emplace_back(status);
  statuses_ = TStatisticTally::Of(statuses);

  ProjectHeaderLabel = new QLabel("Project:", this);
  ProjectHeaderLabel->setObjectName("ProjectHeaderLabel");
  ProjectLabel = new QLabel(this);
  ProjectLabel->setObjectName("ProjectLabel");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  // The tally lines line up their counts with dots: a fixed-width font keeps them aligned.
  RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  SaveTextButton = new QPushButton("&Save Text...", this);
  SaveTextButton->setObjectName("SaveTextButton");
  CopyTextToClipboardButton = new QPushButton("&Copy Text To Clipboard", this);
  CopyTextToClipboardButton->setObjectName("CopyTextToClipboardButton");
  CloseButton = new QPushButton("Cl&ose", this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setDefault(true);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // The short delay lets the window appear before the count begins.
  Timer1->setInterval(250);
  SaveDialog1.Filter = "Plain Text document (*.txt)|*.txt|Rich Text document (*.rtf)|*.rtf";
  SaveDialog1.FilterIndex = 2;

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  header->addWidget(ProjectHeaderLabel);
  header->addWidget(ProjectLabel);
  header->addSpacing(16);
  header->addWidget(ProgressBar1, 1);
  // Keeps the project's name beside its caption while the bar is hidden.
  header->addStretch(0);
  layout->addLayout(header);
  layout->addWidget(RichEdit1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SaveTextButton);
  buttons->addWidget(CopyTextToClipboardButton);
  buttons->addStretch();
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  resize(560, 360);

  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(SaveTextButton, &QPushButton::clicked, this, [this] { SaveTextButtonClick(); });
  connect(CopyTextToClipboardButton, &QPushButton::clicked, this,
          [this] { CopyTextToClipboardButtonClick(); });
  PlaceOnFirstShow(this, owner);
}

TStatisticForm::~TStatisticForm() = default;

// Without a project it returns before changing anything. The partner list and project are kept as
// bare pointers and must outlive the window's use of them.
bool TStatisticForm::Setup(TPartnerList& partners, core::TProject* project) {
  if (project == nullptr) return false;
  partners_ = &partners;
  project_ = project;
  categories_ = TStatisticTally::Of(project->Cat.Items());
  subCategories_ = TStatisticTally::Of(project->SubCat.Items());
  const int expectedLines = static_cast<int>(statuses_.Names.size()) + kFixedReportLines +
                            project->Cat.Count() + project->SubCat.Count();
  // The window's height less the editor's is what the other controls take; the report's lines are
  // added to that. With 10 statuses, 5 categories and 3 sub-categories there are 40 lines, or 480
  // pixels, so a window of 360 with an editor of 280 wants 360 + 480 - 280 = 560. The window only
  // grows, and keeps its size when the wanted height would not fit the work area, leaving the rest
  // to the scroll bar.
  const int wanted = height() + kPixelsPerReportLine * expectedLines - RichEdit1->height();
  if (wanted > height() && wanted < core::GetWorkAreaHeight()) resize(width(), wanted);
  ProjectLabel->setText(core::ToQString(project->Name));
  ProgressBar1->reset();
  ProgressBar1->hide();
  RichEdit1->clear();
  UpdateButtons();
  return true;
}

void TStatisticForm::UpdateButtons() {
  CloseButton->setEnabled(true);
  // There is no finished report to save or copy during a count, whereas Close stays usable because
  // it is the way to stop one.
  SaveTextButton->setEnabled(!counting_);
  CopyTextToClipboardButton->setEnabled(!counting_);
  ProgressBar1->setVisible(counting_);
}

void TStatisticForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Showing the window again must not start a second count.
  if (shownOnce_) return;
  shownOnce_ = true;
  Timer1->start();
}

void TStatisticForm::Timer1Timer() {
  // The timer repeats, so it is stopped first; otherwise a later tick would build the report
  // again.
  Timer1->stop();
  if (!BuildReport()) close();
}

bool TStatisticForm::BuildReport() {
  if (project_ == nullptr) return false;
  counting_ = true;
  UpdateButtons();
  stopRequested_ = false;
  TStatisticCounts counts;
  const bool counted = CollectStatistics(counts);
  // Cleared before returning on either outcome: closeEvent refuses to close while it is set, and
  // Timer1Timer closes the window right after a failed count.
  counting_ = false;
  UpdateButtons();
  if (!counted) return false;
  // The text goes in as plain text first, so the tags arrive as characters that the next call can
  // work on.
  RichEdit1->setPlainText(
      core::ToQString(StatisticReportText(counts, statuses_, categories_, subCategories_)));
  ui::ApplyBoldUnderlineTags(RichEdit1);
  ui::MoveRichEditCaretToStart(RichEdit1);
  return true;
}

bool TStatisticForm::CollectStatistics(TStatisticCounts& counts) {
  // Starting from zero lets BuildReport run again without adding to an earlier count.
  counts = {};
  statuses_.Reset();
  categories_.Reset();
  subCategories_.Reset();
  // A range of 0 to 0 shows a busy bar until the visit reports the number of rows.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  // Painted at once, since the visit starts before control returns to the event loop.
  ProgressBar1->repaint();
  std::string failure;
  const TPartnerVisit visited = partners_->MVisitAllPartners(
      *project_, [this](int rowCount) { ProgressBar1->setMaximum(rowCount); },
      [&](const partners::TPartnerRecord& partner) {
        if (partner.IncludeInDirectory) ++counts.Included;
        // A link back that the last link check found broken no longer counts, whether or not
        // the check was set to clear the flag.
        if (partner.LinksBack && !partners::LinkBackFoundBroken(partner.LinksBackCheckHTTPCode)) {
          ++counts.LinksBack;
        }
        // A text that is not in its list is counted nowhere, so the counts of a tally can add up
        // to less than Total.
        statuses_.Count(partner.Status);
        categories_.Count(partner.LinksPageCategory);
        subCategories_.Count(partner.LinksPageSubCategory);
        ++counts.Total;
        ProgressBar1->setValue(ProgressBar1->value() + 1);
      },
      [this] { return stopRequested_; }, failure);
  // A table that cannot be read is told; the window closes without a report either way.
  if (visited == TPartnerVisit::kFailed && !failure.empty()) {
    // The message belongs to the parent because this window is about to close.
    core::ShowMessageBox(parentWidget(), failure, '!');
  }
  // A stopped visit counts as unfinished too, so partial figures are not shown.
  return visited == TPartnerVisit::kComplete;
}

void TStatisticForm::CloseButtonClick() {
  if (counting_) {
    stopRequested_ = true;  // the window closes once the count has returned
    return;
  }
  // Calls done directly because reject is overridden to come back here and would recurse without
  // end.
  done(QDialog::Rejected);
}

void TStatisticForm::reject() { CloseButtonClick(); }

void TStatisticForm::closeEvent(QCloseEvent* event) {
  if (counting_) {
    stopRequested_ = true;
    // Keeps the window open while CollectStatistics is still using its members; Timer1Timer closes
    // it once the stopped count returns.
    event->ignore();
    return;
  }
  // For a visible dialog the base class calls reject, which leads through CloseButtonClick to
  // done.
  QDialog::closeEvent(event);
}

void TStatisticForm::SaveTextButtonClick() {
  // A name is proposed only for the first saving; later ones start from the name used before.
  if (SaveDialog1.FileName.empty()) {
    SaveDialog1.FileName = core::ReplaceText("%0 Project Statistics", "%0", project_->Name, false);
  }
  core::PrepareOpenDialog(&SaveDialog1, "");
  if (!ExecuteSaveDialog(this, SaveDialog1, "Save Project Statistics", "txt")) return;
  std::string text;
  if (SavesAsPlainText(SaveDialog1.FileName, SaveDialog1.FilterIndex)) {
    // The editor separates lines with a bare LF, while the saved file gets CR LF.
    text = core::ReplaceText(RichEdit1->toPlainText().toStdString(), "\n", "\r\n", true);
  } else {
    text = DocumentAsRichText(*RichEdit1->document());
  }
  try {
    // A failed write is reported and leaves the window and its report as they were, so the user
    // can save elsewhere.
    core::SaveStringToFile(SaveDialog1.FileName, text, false, false);
  } catch (const platform::FileError& error) {
    core::ShowMessageBox(this, std::string(kStatisticsNotSavedMessage) + error.what(), '!');
  }
}

void TStatisticForm::CopyTextToClipboardButtonClick() {
  QGuiApplication::clipboard()->setText(RichEdit1->toPlainText());
  core::ShowMessageBox(this, kStatisticsCopiedMessage, 'i');
}

}  // namespace tuvaro::ui
