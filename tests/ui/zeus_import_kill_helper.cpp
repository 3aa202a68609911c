// The program killed in the middle of a Zeus directory import, for the tests of what a restart
// finds. It opens the main window on the data folder given as its argument, imports a directory
// of two category pages ("Cars & Bikes" first, then "Gardening") from pages it serves itself, and
// once the first page's partner is stored and the second page is asked for, prints "killed" and
// ends itself with SIGKILL, as kill -9 or a crash would: nothing of the program runs after it.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <iostream>
#include <map>
#include <string>

#include "partners/database_sessions.h"
#include "platform/user_data_folder.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/main_window/main_form.h"
#include "ui/support/application.h"

namespace {

const std::map<std::string, std::string>& DirectoryPages() {
  static const std::map<std::string, std::string> pages = {
      {"http://www.zeus-dir.test/links/themeindex.html",
       "<a href=\"http://www.zeus-dir.test/links/garden.html\">Gardening</a> 1<br>\r\n"
       "<a href=\"http://www.zeus-dir.test/links/cars.html\">Cars &amp; Bikes</a> 1<br>"},
      {"http://www.zeus-dir.test/links/cars.html",
       "<DL><DT><A HREF=\"http://www.cars.test/\">Cars</A></DT><DD>Fast</DD></DL>"},
  };
  return pages;
}

bool ServeOrDie(const std::string& url, std::string& html) {
  const auto page = DirectoryPages().find(url);
  if (page == DirectoryPages().end()) {
    std::cout << "killed" << std::endl;
    kill(getpid(), SIGKILL);
  }
  html = page->second;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zeus_import_kill_helper DATA_FOLDER" << std::endl;
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tuvaro::ui::TApplication application(argc, argv);
  tuvaro::platform::SetUserDataFolderOverride(argv[1]);
  tuvaro::partners::StartDatabaseSessions();
  tuvaro::ui::TMainForm mainForm;
  if (!mainForm.FormCreate()) return 3;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<tuvaro::ui::TImportZeusForm*>(window);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      answer.stop();
      dialog->FetchPage = ServeOrDie;
      dialog->URLEdit->setText("http://www.zeus-dir.test/links/themeindex.html");
      dialog->ImportBitBtnClick();
    }
  });
  answer.start();
  mainForm.findChild<QAction*>("MenuToolsImportZeusDirectory")->trigger();
  std::cerr << "the import ended without reaching its second page" << std::endl;
  return 4;
}
