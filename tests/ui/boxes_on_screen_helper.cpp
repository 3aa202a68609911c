// The program's main window on a real display with a page in its preview, and the windows a user
// reads over it, read back from the screen. It starts the window on the data folder given as its
// first argument (a project and options of its own are written there first), shows the page at
// the address given as its second argument until the page is on the screen, then opens a modal
// dialog and raises from inside it a message box owned by the dialog, one owned by the main
// window and an input box. Once each has been painted, its pixels on the screen are compared
// with what it draws: a line per window, "<window> readable" or "<window> unreadable: <why>".
// It ends with 0 when every window was readable, 1 when one was not, and with other codes when
// the set-up failed.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "partners/database_sessions.h"
#include "platform/qt/qt_message_box.h"
#include "platform/user_data_folder.h"
#include "support/patience.h"
#include "support/web_engine_sanitizer_options.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/support/application.h"
#include "ui/support/input_box.h"
#include "ui/support/plain_text_labels.h"

namespace {

// The page's background: the preview shows it once the page is on the screen.
constexpr QRgb kPageColour = qRgb(0x1e, 0x90, 0xff);

// A window's pixels on the screen agree with what it draws when at least this share of them is
// the same (a caret or focus frame drawn in between may differ).
constexpr double kSameShare = 0.95;

constexpr char kBoxText[] = "The project name already exists. Please choose another name.";
constexpr char kPromptText[] = "Enter the recipient's email address:";

// Handles events until `done` holds; false when it did not within the tests' patience.
bool HandleEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > tuvaro::test_support::kPatienceMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// What the X server holds of `widget`'s area in its window: what the user sees there.
QImage OnScreen(const QWidget& widget) {
  const QWidget* window = widget.window();
  const QPoint origin = widget.mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), origin.x(), origin.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

double SameShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  qsizetype same = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) same += a.pixel(x, y) == b.pixel(x, y);
  }
  return static_cast<double>(same) / (static_cast<double>(a.width()) * a.height());
}

// Whether `widget` on the screen shows what it draws; `why` says how not.
bool ShownAsDrawn(QWidget& widget, std::string& why) {
  const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = OnScreen(widget);
  const double share = SameShare(drawn, shown);
  if (share >= kSameShare) return true;
  why = widget.metaObject()->className() + std::string(" ") +
        std::to_string(static_cast<int>(share * 100)) + "% as drawn";
  return false;
}

// Records the windows that have been painted.
class PaintedWindows : public QObject {
 public:
  bool Painted(const QWidget* window) const { return painted_.contains(window); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      painted_.insert(static_cast<QWidget*>(watched));
    }
    return false;
  }

 private:
  QSet<const QWidget*> painted_;
};

// Whether `window` and its label holding `text` show on the screen what they draw; `why` says
// how not.
bool WindowShownAsDrawn(QWidget& window, const QString& text, std::string& why) {
  why = "no label holds its text";
  bool readable = false;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text() == text) readable = ShownAsDrawn(*label, why);
  }
  return ShownAsDrawn(window, why) && readable;
}

// Once the window raised over `dialog` has been painted (and so put on the screen), compares it
// and the label holding its text with what they draw, then closes it. A loaded machine may take
// a while to bring a painted window to the screen: the comparison is made again until they agree,
// within the tests' patience.
std::string ReadRaisedWindow(QDialog& dialog, const PaintedWindows& painted, const QString& text) {
  QWidget* raised = nullptr;
  if (!HandleEventsUntil([&] {
        raised = QApplication::activeModalWidget();
        return raised != nullptr && raised != &dialog && raised->windowHandle() != nullptr &&
               raised->windowHandle()->isExposed() && painted.Painted(raised);
      })) {
    return "unreadable: it was never painted";
  }
  std::string why;
  const bool readable = HandleEventsUntil([&] { return WindowShownAsDrawn(*raised, text, why); });
  if (auto* box = qobject_cast<QMessageBox*>(raised)) {
    box->accept();
  } else {
    qobject_cast<QDialog*>(raised)->reject();
  }
  return readable ? "readable" : "unreadable: " + why;
}

// Opens a modal dialog over `owner` as the program's dialogs are; from inside it `raise` shows a
// window, which is read; a line for `name`.
bool ReadWindowRaisedFromDialog(QWidget& owner, const PaintedWindows& painted, const char* name,
                                const QString& text, const std::function<void(QDialog&)>& raise) {
  QDialog dialog(&owner);
  dialog.setWindowTitle("Create New Project");
  auto* edit = new QLineEdit("My Site", &dialog);
  edit->setGeometry(20, 20, 360, 28);
  dialog.resize(400, 300);
  std::string result = "unreadable: nothing was raised";
  QTimer::singleShot(0, &dialog, [&] {
    QTimer::singleShot(0, &dialog, [&] { result = ReadRaisedWindow(dialog, painted, text); });
    raise(dialog);
    dialog.reject();
  });
  dialog.exec();
  std::cout << name << " " << result << std::endl;
  return result == "readable";
}

void SeedDataFolder(const std::string& folder) {
  tuvaro::platform::SetUserDataFolderOverride(folder);
  tuvaro::core::Projects().push_back(std::make_unique<tuvaro::core::TProject>("My Site"));
  tuvaro::core::SaveProjects();
  tuvaro::core::Projects().clear();
  const std::string section =
      tuvaro::core::OptionsSectionName(QCoreApplication::applicationFilePath().toStdString());
  std::ofstream(folder + "/Options.ini", std::ios::binary)
      << "[" << section << "]\r\nCheckForUpdatesInterval=Never\r\n";
}

// Whether most of the preview's area on the screen is the page's background.
bool PageOnScreen(const QWebEngineView& view) {
  const QImage shown = OnScreen(view);
  qsizetype page = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) page += shown.pixel(x, y) == kPageColour;
  }
  return page * 2 > static_cast<qsizetype>(shown.width()) * shown.height();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: boxes_on_screen_helper DATA_FOLDER PAGE_URL" << std::endl;
    return 2;
  }
  tuvaro::ui::TApplication application(argc, argv);
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::ui::InstallPlainTextLabels(application);
  PaintedWindows painted;
  application.installEventFilter(&painted);
  SeedDataFolder(argv[1]);
  tuvaro::partners::StartDatabaseSessions();
  int exitCode = 0;
  {
    tuvaro::ui::TMainForm mainForm;
    if (!mainForm.FormCreate()) return 3;
    mainForm.Preview().OpenInPreview(argv[2]);
    const auto* view = mainForm.findChild<QWebEngineView*>("PreviewBrowser");
    if (view == nullptr || !HandleEventsUntil([view] { return PageOnScreen(*view); })) {
      std::cerr << "the preview never showed the page" << std::endl;
      return 4;
    }
    struct RaisedWindow {
      const char* name;
      const char* text;
      std::function<void(QDialog&)> raise;
    };
    const RaisedWindow raisedWindows[] = {
        {"message box owned by the dialog", kBoxText,
         [](QDialog& dialog) { tuvaro::core::ShowMessageBox(&dialog, kBoxText, 'i'); }},
        {"message box owned by the main window", kBoxText,
         [&mainForm](QDialog&) { tuvaro::core::ShowMessageBox(&mainForm, kBoxText, '!'); }},
        {"input box owned by the dialog", kPromptText,
         [](QDialog& dialog) {
           std::string address;
           tuvaro::ui::InputQuery(&dialog, "Send Test Mail", kPromptText, address);
         }},
    };
    bool readable = true;
    for (const RaisedWindow& window : raisedWindows) {
      readable = ReadWindowRaisedFromDialog(mainForm, painted, window.name,
                                            QString::fromUtf8(window.text), window.raise) &&
                 readable;
    }
    exitCode = readable ? 0 : 1;
  }
  tuvaro::partners::EndDatabaseSessions();
  return exitCode;
}
