// Fetching a partner's description or link text from its site and offering it for the record.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <exception>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/text/text_utilities.h"
#include "platform/message_box.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/record_editor_pages.h"
#include "ui/main_window/session.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/shared_texts.h"
#include "ui/support/worker_release.h"

namespace tuvaro::ui {
namespace {

// Serves both as the last value of the wait's counter and as the range of the progress bar, so the
// two stay in step when it changes.
constexpr int kFetchSeconds = 90;
constexpr int kSiteInfoPollMilliseconds = 1000;

// The words that differ between fetching a description and a link text.
struct TFetchTexts {
  const char* Status;
  std::string_view SameMessage;
  // %0 stands for the fetched text; a wording without it would ask the user about a text that is
  // not shown.
  std::string_view ReplaceQuestion;
};

constexpr TFetchTexts kDescriptionTexts{
    "Getting description...", "The description is the same as the existing one.",
    "New description:\r\n\r\n---\r\n%0\r\n---\r\n\r\nDo you want to replace the old description "
    "with the new one?"};
constexpr TFetchTexts kLinkTextTexts{
    "Getting link text...", "The link text is the same as the existing one.",
    "New link text:\r\n\r\n---\r\n%0\r\n---\r\n\r\nDo you want to replace the old link text with "
    "the new one?"};

// Takes a QPlainTextEdit or a QLineEdit and nothing else: whatever is not a memo is read as a line
// edit.
std::string EditorText(QWidget* editor) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) return memo->toPlainText().toStdString();
  return qobject_cast<QLineEdit*>(editor)->text().toStdString();
}

// The window that shows the fetch going on and offers Cancel; the wait below keeps the program
// answering.
TClosingProgress OpenFetchProgress(QWidget* owner, const TFetchTexts& texts,
                                   const std::string& url) {
  TClosingProgress progress(new TMyProgressForm(owner));
  progress->ProgressBar1->setRange(0, kFetchSeconds);
  progress->SetStatus(texts.Status);
  progress->setWindowTitle(core::ToQString(url));
  progress->show();
  return progress;
}

}  // namespace

// Runs the fetch on a worker while this thread polls it, then compares the result with the
// editor's text and hands it to TakeFetchedText. Each early return leaves the editor and the
// record as they were.
void TRecordEditor::MGetDescriptionOrLinkText(bool description) {
  const TFetchTexts& texts = description ? kDescriptionTexts : kLinkTextTexts;
  // Copied before the wait, so typing in the URL edit meanwhile changes neither the fetch nor the
  // address named in a message.
  const std::string url = EditSite->URLEdit->text().toStdString();
  std::unique_ptr<core::GetLinkInformationThread> worker;
  TClosingProgress progress;
  // Declared after the worker and the progress window, so on each way out its destructor runs
  // before theirs.
  const TWorkerRelease<core::GetLinkInformationThread> release(worker);
  try {
    worker = std::make_unique<core::GetLinkInformationThread>();
    if (!worker->Prepare(session_.CurrentProject(), url, true, false)) {
      worker.reset();
      return;
    }
    worker->Resume();
    progress = OpenFetchProgress(EditLink, texts, url);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(EditLink, kNoMemoryForSiteInfoMessage, 'i');
    return;
  }
  bool finished = false;
  // Checks at most 91 times, for second 0 to 90. The bar shows second + 1, and at second 90 the
  // minimum holds it at 90 rather than 91. Cancel is read first, so it wins over a worker that
  // finished in the same pass.
  for (int second = 0; second <= kFetchSeconds && !finished; ++second) {
    if (progress->Canceled()) return;
    finished = worker->IsFinished();
    if (finished) break;
    core::ProcessMessagesAndSleep(kSiteInfoPollMilliseconds);
    progress->SetPosition(std::min(second + 1, kFetchSeconds));
  }
  // Running out of time ends the fetch without a message.
  if (!finished) return;
  worker->WaitFor();
  progress.reset();
  if (!worker->Succeeded()) {
    core::ShowMessageBox(EditLink, core::ReplaceText(kNotAccessedMessage, "%0", url, false), 'i');
    return;
  }
  // Kept in a string of its own, as the worker is destroyed on the next line.
  const std::string fetched = description ? worker->GetDescription() : worker->GetTitle();
  worker.reset();
  // The casts give both branches one type; the two editor classes have no implicit conversion to
  // each other.
  QWidget* editor = description ? static_cast<QWidget*>(EditLink->DescriptionMemo)
                                : static_cast<QWidget*>(EditLink->LinkTextEdit);
  // Read after the wait, so the comparison sees what the user typed during it.
  const std::string old = EditorText(editor);
  if (fetched == old) {
    core::ShowMessageBox(EditLink, texts.SameMessage, 'i');
    return;
  }
  // An empty editor is filled without asking; otherwise any answer but Yes keeps the old text.
  if (!old.empty() &&
      core::ShowMessageBox(EditLink, core::ReplaceText(texts.ReplaceQuestion, "%0", fetched, false),
                           '?') != platform::kButtonYes) {
    return;
  }
  TakeFetchedText(editor, fetched);
}

// Posts the record only when SetText returns true. An exception in any of the steps skips the rest
// of them and is reported, and the signal and the focus change below follow in both cases.
void TRecordEditor::TakeFetchedText(QWidget* editor, const std::string& text) {
  TFieldEditorLink* link = LinkOf(editor);
  try {
    if (link->SetText(text)) {
      partners_.Table().PostAndEdit();
      partners_.WriteSucceeded(kEditWrite);
      partners_.FlushListTable();
    }
  } catch (const std::exception& error) {
    // The editor keeps the text; leaving it posts the record again.
    partners_.TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
  }
  emit GridEditorCloseRequested();
  editor->setFocus();
}

}  // namespace tuvaro::ui
