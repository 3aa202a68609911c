// Get Web Site Information: the analysis of one site, shown in a message.

#include "ui/main_window/commands/web_site_information_command.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>
#include <exception>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "ui/main_window/commands/closing_window.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/input_box.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

// 600 polls of 1000 ms give the analysis about ten minutes before it is abandoned. The progress
// bar has the same range, so one step is one poll.
constexpr int kInfoPolls = 600;
constexpr int kInfoPollMs = 1000;

// "<label> <text>", or "<label> <missing>" for an empty text.
std::string InformationBlock(std::string_view label, const std::string& text,
                             std::string_view missing) {
  return std::string(label) + " " + (text.empty() ? std::string(missing) : text);
}

// The message of a finished analysis: five blocks apart by an empty line.
std::string SiteInformationText(core::GetLinkInformationThread& worker) {
  // Only the URL block passes an empty replacement text; the other four name what was not found.
  return InformationBlock("URL:", worker.GetURL(), "") + "\r\n\r\n" +
         InformationBlock("Title:", worker.GetTitle(), "<no title found>") + "\r\n\r\n" +
         InformationBlock("Keywords:", worker.GetKeywords(), "<no keywords found>") + "\r\n\r\n" +
         InformationBlock("Description:", worker.GetDescription(), "<no description found>") +
         "\r\n\r\n" +
         InformationBlock("Email:", worker.GetEmailAddresses(), "<no email address found>");
}

// Stops a worker that still runs when the information command ends, and lets it finish while the
// window is served (it may wait for the browser service on this thread).
void ReleaseInformationWorker(std::unique_ptr<core::GetLinkInformationThread>& worker) {
  // Having no worker is normal here, as when its allocation failed.
  if (worker == nullptr) return;
  // The stop request is repeated every 10 ms until the thread reports its end. Blocking in WaitFor
  // at once could deadlock, since the worker may need this thread to serve it.
  while (!worker->IsFinished()) {
    worker->Stop();
    core::ProcessMessagesAndSleep(10);
  }
  worker->WaitFor();
  worker.reset();
}

}  // namespace

TWebSiteInformationCommand::TWebSiteInformationCommand(TSession& session, QWidget* window)
    : QObject(window),
      MenuToolsGetWebSiteInformation(MakeCommandAction(this, "MenuToolsGetWebSiteInformation",
                                                       "&Get Web Site Information...", "Ctrl+W")),
      session_(session),
      window_(window) {
  connect(MenuToolsGetWebSiteInformation, &QAction::triggered, this,
          [this] { MenuToolsGetWebSiteInformationClick(); });
}

// Offers the last URL, refuses a cancelled, empty or invalid entry, completes the scheme and
// starts the analysis.
void TWebSiteInformationCommand::MenuToolsGetWebSiteInformationClick() {
  std::string url = core::LastInfoURL;
  if (!InputQuery(window_, "Get Web Site Information", "Enter a web site URL:", url) ||
      url.empty()) {
    return;
  }
  // The unchanged starting text kFirstURL is refused as well, even if it would pass as a valid
  // URL.
  if (url == kFirstURL || !core::IsValidURL(url)) {
    core::ShowMessageBox(window_, kEnterValidURLMessage, 'i');
    return;
  }
  if (!platform::StartsWithNoCase(url, "http://") && url.find("://") == std::string::npos) {
    url = "http://" + url;
  }
  // Stored only after the checks, so a cancelled or refused entry leaves the earlier suggestion in
  // place.
  core::LastInfoURL = url;
  ShowSiteInformation(url);
}

// Runs the analysis on a worker thread and polls it from the main thread, so that the progress
// window stays responsive and can cancel. The worker is released on this thread whether it
// finished, was cancelled or ran out of time.
void TWebSiteInformationCommand::ShowSiteInformation(const std::string& url) {
  std::unique_ptr<core::GetLinkInformationThread> worker;
  TClosingWindow<TMyProgressForm> progress;
  try {
    worker = std::make_unique<core::GetLinkInformationThread>();
    // A refused preparation ends the command without a message; the thread has not been resumed
    // yet, so there is nothing to stop.
    if (!worker->Prepare(session_.CurrentProject(), url, false, false)) return;
    worker->Resume();
    progress.reset(new TMyProgressForm(window_));
    progress->ProgressBar1->setRange(0, kInfoPolls);
    progress->SetStatus("Getting information...");
    progress->setWindowTitle(core::ToQString(url));
    progress->show();
    for (int polls = 0; !worker->IsFinished(); ++polls) {
      // Cancel and the time limit are treated alike: the worker is stopped and no result is shown.
      // Both are tested once per poll, so a cancel can take about a second to be noticed.
      if (progress->Canceled() || polls >= kInfoPolls) return ReleaseInformationWorker(worker);
      core::ProcessMessagesAndSleep(kInfoPollMs);
      progress->StepBy(1, true);
    }
    worker->WaitFor();
    // The progress window goes away before the result appears, so the message does not stand
    // beside a finished progress bar.
    progress.reset();
    if (worker->Succeeded()) {
      core::ShowMessageBox(window_, SiteInformationText(*worker), 'i');
    } else {
      core::ShowMessageBox(window_, core::ReplaceText(kNotAccessedMessage, "%0", url, false), 'i');
    }
  } catch (const std::bad_alloc&) {
    // The memory message is shown when the worker or the progress window does not exist, as when
    // creating either one failed. With both present the command ends silently.
    if (worker == nullptr || progress == nullptr)
      core::ShowMessageBox(window_, kNoMemoryForSiteInfoMessage, 'i');
  } catch (const std::exception&) {
    // Nothing more to say than the messages above.
  }
  // After a normal end the worker is already finished and is simply freed; after an exception
  // during polling it is stopped here first.
  ReleaseInformationWorker(worker);
}

}  // namespace tuvaro::ui
