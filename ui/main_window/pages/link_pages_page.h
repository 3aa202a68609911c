#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/link_directory/link_page_files.h"

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TLinkPageEntries;
class TLinkPagesProgress;
class TPartnerList;
struct TControlState;

// The " 6. Create Link Pages " tab page: the link-page templates (followed on disk), the checks
// before building, and the building of the current project's link directory from its included
// partners.
class TLinkPagesPage : public QWidget {
  Q_OBJECT

 public:
  // `project` is the window's current project (null without one), read at each use.
  TLinkPagesPage(TPartnerList& partners, TSession& session, QWidget* parent = nullptr);
  ~TLinkPagesPage() override;

  void UpdateControls(const TControlState& state);
  // Follows the templates folder and its sub-folders: a change refills the template list.
  void WatchTemplatesFolder();
  // The name of the selected template; empty without one.
  std::string SelectedTemplateName() const;

  void MCreateLinkPages();
  // The checks before building; false after telling the user (and opening the options window on
  // the setting concerned).
  bool MCheckLinkPagesOptions();
  // Reads the selected template: its text without the file-name variable, the index file name
  // and whether the pages are HTML.
  bool MReadLinkPageTemplate(std::string& templateName, std::string& indexFileName,
                             std::string& templateText, bool& html);
  bool MBuildLinkPages(TLinkPagesProgress& progress, std::string& text,
                       const std::string& indexFilePath, bool html, std::string_view templateName);
  // Writes the index page and the pages of the build into `folder`, once the user has agreed to
  // replace any file there that the program did not write; false when nothing was written.
  bool MWriteLinkPages(const std::string& folder, const std::string& indexFileName,
                       std::string indexText);
  // Collects the included partners while the partner table is closed, then restores its state.
  bool MCollectLinkPageEntries(TLinkPagesProgress& progress, TLinkPageEntries& entries, int& count);
  void MFillTemplateListView();
  void MShowLinkPagesOptions(std::string_view controlName);
  void TemplateListViewChange();

 signals:
  void ProjectSettingsChanged();
  void ControlsChanged();

 private:
  void CreateControls();
  void ConnectControls();

  QTreeWidget* TemplateListView;
  QLabel* TemplateDescriptionLabel;
  QPushButton* CreateLinkPagesBitBtn;
  QPushButton* LinkPagesOptionButton;
  QPushButton* OpenTemplatesDirectoryButton;
  QPushButton* HowToEditTheTemplatesBitBtn;
  QPushButton* ShowLinkDirectoryExamplesBitBtn;
  QPushButton* HowToCreateOwnLinkPageTemplatesBitBtn;

  TPartnerList& partners_;
  TSession& session_;
  QFileSystemWatcher* templatesNotifier_;
  std::vector<TLinkPageFile> linkPages_;         // the save-block pages of the last build
  std::optional<TLinkPageNames> linkPageNames_;  // the page names of the last build
};

}  // namespace tuvaro::ui
