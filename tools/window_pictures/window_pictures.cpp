// window_pictures FOLDER
//
// Starts the program's main window offscreen on a fresh data folder with one seeded project and a
// handful of partners, then writes one 1024 x 768 PNG per window into FOLDER: the main window once
// per lower tab page, and every dialog as the user sees it, centred over the main window, once
// per page of its tabs. A dialog that a command sets up is opened through that command. Message
// boxes are answered at once and listed on standard error. Used by hand to check layouts.

#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_session.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "platform/message_box.h"
#include "platform/user_data_folder.h"
#include "ui/dialogs/search/add_keyword_form.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"
#include "ui/link_directory/link_directory_ready_form.h"
#include "ui/main_window/main_form.h"
#include "ui/progress/checking_links_form.h"
#include "ui/progress/find_progress_form.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/dialog_placement.h"

namespace {

using namespace tuvaro;

const QSize kScreen(1024, 768);
// How long a dialog that its command opened runs before its picture is taken.
constexpr int kSettleMilliseconds = 600;

struct TSeedPartner {
  const char* URL;
  const char* LinkText;
  const char* Status;
  int Relevance;
  bool LinksBack;
  const char* Category;
};

const TSeedPartner kSeedPartners[] = {
    {"http://www.widget-garden.com/", "Widget Garden", "Undecided", 90, false, "Gardening"},
    {"http://www.rose-growers.org/links.html", "Rose Growers Association", "Web site links back",
     75, true, "Gardening"},
    {"http://www.bike-trails.net/", "Bike Trails", "Waiting for answer to link request mail", 60,
     false, "Outdoor"},
    {"http://www.tool-shed.co.uk/partners/", "The Tool Shed", "Web site wants to link back", 45,
     true, "Tools"},
    {"http://www.orchard-notes.info/", "Orchard Notes", "Undecided", 30, false, "Gardening"},
};

// "http://www.name.org/..." gives "name.org".
std::string DomainOf(std::string_view url) {
  url.remove_prefix(url.find("://") + 3);
  if (url.starts_with("www.")) url.remove_prefix(4);
  return std::string(url.substr(0, url.find('/')));
}

void SeedProject(const std::string& folder) {
  auto project = std::make_unique<core::TProject>("Garden Shop");
  project->URL = "http://www.garden-shop.test/";
  project->CompanyOrganizationName = "Garden Shop Ltd.";
  for (const char* category : {"Gardening", "Outdoor", "Tools"}) project->Cat.Add(category);
  core::Projects().push_back(std::move(project));
  core::SaveProjects();
  core::Projects().clear();
  std::ofstream(folder + "/Options.ini", std::ios::binary)
      << "[" << core::OptionsSectionName(QCoreApplication::applicationFilePath().toStdString())
      << "]\r\nCheckForUpdatesInterval=Never\r\n";

  dataset::TVDBDatabase database;
  dataset::TVDBTable table;
  dataset::TVDBQuery query;
  partners::ConnectProjectDatabase(&database, &table, &query,
                                   folder + "/" + core::DatabaseFileNameFor("Garden Shop"));
  partners::DefineProjectTable(&table);
  table.Open();
  for (const TSeedPartner& partner : kSeedPartners) {
    table.Append();
    for (const char* stamp :
         {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"})
      table.FieldByName(stamp).SetAsString("00000000000000");
    // The site's own address was found on it, so the mail page shows its longer note.
    const std::string domain = DomainOf(partner.URL);
    table.FieldByName("Domain").SetAsString(domain);
    table.FieldByName("Contact").SetAsString(" webmaster@" + domain + " ");
    table.FieldByName("IncludeInDirectory").SetAsBoolean(true);
    table.FieldByName("LinksBack").SetAsBoolean(partner.LinksBack);
    table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
    table.FieldByName("LinksToCompetitors").SetAsBoolean(false);
    table.FieldByName("Relevance").SetAsInteger(partner.Relevance);
    table.FieldByName("Status").SetAsString(partner.Status);
    table.FieldByName("URL").SetAsString(partner.URL);
    table.FieldByName("LinksPageLinkText").SetAsString(partner.LinkText);
    table.FieldByName("LinksPageCategory").SetAsString(partner.Category);
    table.Post();
  }
  table.Close();
  partners::DisconnectProjectDatabase(&database, &table, &query);
}

// A file name from a window's title: letters and digits, the rest as '-'.
QString PictureName(int index, const QString& title) {
  QString name;
  for (const QChar c : title.trimmed()) name += c.isLetterOrNumber() ? c.toLower() : QChar('-');
  return QString("%1-%2.png").arg(index, 2, 10, QChar('0')).arg(name);
}

class TPictureWriter {
 public:
  TPictureWriter(QString folder, QWidget& mainForm) : folder_(std::move(folder)), main_(mainForm) {}

  void MainWindow(const QString& title) { Save(title, main_.grab()); }

  // The dialog placed as on a 1024 x 768 screen and drawn over the main window, once per page of
  // its tab widget.
  void Dialog(QWidget& dialog) {
    // Shown off the screen, so that tab widgets place their pages.
    if (!dialog.isVisible()) {
      dialog.setAttribute(Qt::WA_DontShowOnScreen);
      dialog.show();
      QApplication::processEvents();
    }
    ui::PlaceDialog(&dialog, &main_, QRect(QPoint(0, 0), kScreen));
    auto* pages = dialog.findChild<QTabWidget*>();
    if (pages == nullptr || pages->count() < 2) {
      Save(dialog.windowTitle(), OverMainWindow(dialog));
      return;
    }
    for (int page = 0; page < pages->count(); ++page) {
      pages->setCurrentIndex(page);
      QApplication::processEvents();
      Save(dialog.windowTitle() + " " + pages->tabText(page), OverMainWindow(dialog));
    }
  }

 private:
  QPixmap OverMainWindow(QWidget& dialog) {
    QPixmap screen = main_.grab();
    QPainter painter(&screen);
    const QPixmap window = dialog.grab();
    const QPoint at = dialog.pos() - main_.pos();
    painter.fillRect(QRect(at, window.size()).adjusted(-1, -1, 1, 1), Qt::black);
    painter.drawPixmap(at, window);
    painter.end();
    return screen;
  }

  void Save(const QString& title, const QPixmap& picture) {
    const QString path = QDir(folder_).filePath(PictureName(++count_, title));
    if (!picture.save(path, "PNG")) std::cerr << "could not write " << path.toStdString() << "\n";
    std::cout << path.toStdString() << "\n";
  }

  QString folder_;
  QWidget& main_;
  int count_ = 0;
};

// `title` for the dialogs whose caller gives the caption.
template <class T>
void Picture(TPictureWriter& writer, QWidget* owner, const char* title = nullptr) {
  T dialog(owner);
  if (title != nullptr) dialog.setWindowTitle(title);
  writer.Dialog(dialog);
}

// A dialog as its command opens it, with the set-up the command gives it: the picture is taken
// once the dialog is shown, and it is closed unchanged. `command` is the name of the main window's
// action or button that runs it.
void PictureFromCommand(TPictureWriter& writer, QWidget& mainForm, const char* command) {
  bool taken = false;
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    taken = true;
    // What a dialog does once it is shown (the statistics' count) has its time first.
    QEventLoop settle;
    QTimer::singleShot(kSettleMilliseconds, &settle, &QEventLoop::quit);
    settle.exec();
    writer.Dialog(*dialog);
    dialog->reject();
  });
  answer.start(0);
  if (auto* action = mainForm.findChild<QAction*>(command)) {
    action->trigger();
  } else if (auto* button = mainForm.findChild<QPushButton*>(command)) {
    button->click();
  }
  if (!taken) std::cerr << command << " showed no dialog\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: window_pictures FOLDER\n";
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 1);
  // The web engine refuses its sandbox to root; the pictures are taken in build containers too.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::cerr << "cannot make " << argv[1] << "\n";
    return 1;
  }
  QTemporaryDir data;
  platform::SetUserDataFolderOverride(data.path().toStdString());
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest& request) {
    std::cerr << "message: " << request.text << "\n";
    // Questions are answered No: the pictures must not start an update check or anything else.
    return request.buttons == platform::MessageBoxButtons::Ok ? platform::kButtonOk
                                                              : platform::kButtonNo;
  });
  dataset::InitializeSessions();
  SeedProject(data.path().toStdString());
  int exitCode = 0;
  {
    ui::TMainForm mainForm;
    if (!mainForm.FormCreate()) {
      std::cerr << "the main window did not start\n";
      exitCode = 1;
    } else {
      mainForm.setWindowState(Qt::WindowNoState);
      mainForm.setGeometry(QRect(QPoint(0, 0), kScreen));
      mainForm.show();
      QApplication::processEvents();
      TPictureWriter writer(folder, mainForm);
      auto* pages = mainForm.findChild<QTabWidget*>("PageControl1");
      for (int page = 0; pages != nullptr && page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        writer.MainWindow("Main Window " + pages->tabText(page));
      }
      if (pages != nullptr) pages->setCurrentIndex(0);
      for (const char* command :
           {"MenuEditOptions", "SetEmailOptionsButton", "SetLinkPagesOptionsButton",
            "CheckLinksOptionsButton", "MenuToolsCheckDatabaseIntegrity", "MenuListAddNewWebSite",
            "MenuListRemoveASetOfWebPages", "MenuListChangeWebPages", "MenuToolsEditCategories",
            "MenuProjectEditCurrentProject", "MenuListSearchLinkPartners",
            "MenuToolsProjectStatistics", "MenuToolsExportManager",
            "MenuToolsImportZeusDirectory"}) {
        PictureFromCommand(writer, mainForm, command);
      }
      Picture<ui::TLinkDirectoryReadyForm>(writer, &mainForm);
      Picture<ui::TAddKeywordForm>(writer, &mainForm, "Add Keyword");
      Picture<ui::TFindLinksToCompetitorsForm>(writer, &mainForm);
      Picture<ui::TAddingWebSitesToListForm>(writer, &mainForm);
      Picture<ui::TMyProgressForm>(writer, &mainForm);
      Picture<ui::TFindProgressForm>(writer, &mainForm);
      Picture<ui::TCheckingLinksForm>(writer, &mainForm);
    }
  }
  dataset::FinalizeSessions();
  return exitCode;
}
