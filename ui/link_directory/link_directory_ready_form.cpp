/*
 * Builds the dialog for the last step of a link page run and carries out its buttons. Setup must
 * run before the dialog is used, since two of the buttons act on the index path it stores. The FTP
 * program's location lives in the edit box: typing, Setup and the file picker all change the box,
 * which fires textChanged and so copies the text to the option core::FTPApplicationLocation. The
 * path is tested when Setup loads it and again when the program is to be started.
 */
#include "ui/link_directory/link_directory_ready_form.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <filesystem>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

// Serves both as the label's fixed width and as the limit to which Setup shortens the path, so a
// long path cannot widen the dialog.
constexpr int kLocationLabelWidth = 440;
constexpr std::string_view kNoFTPApplicationMessage =
    "You must enter the location of the application with which you upload your web pages.";
constexpr std::string_view kFTPApplicationMissingMessage =
    "Sorry, the FTP application could not be found. Please check the entered location.";

// The picker's filter: description|pattern pairs as Qt's "description;;description" list (the
// descriptions name their patterns).
QString QtFilter(const std::string& filter) {
  QStringList descriptions;
  // Descriptions and patterns alternate, so the step of 2 picks the descriptions: "Application
  // (*)|*|All files (*.*)|*.*" has four fields, of which 1 and 3 give "Application (*);;All files
  // (*.*)". Qt reads the patterns from the parentheses.
  const int pieces = core::GetFieldCount(filter, "|");
  for (int piece = 1; piece <= pieces; piece += 2) {
    descriptions << core::ToQString(core::GetNthField(filter, "|", piece));
  }
  return descriptions.join(";;");
}

bool IsProgramFile(const std::string& path) {
  // With the error_code overload a path that cannot be examined counts as no file instead of
  // throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

TLinkDirectoryReadyForm::TLinkDirectoryReadyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("LinkDirectoryReadyForm");
  setWindowTitle("Link Directory Ready");
  // Programs here carry no extension: the picker offers every file.
  OpenDialog1.Filter = "Application (*)|*|All files (*.*)|*.*";
  ChooseFile = [this](const core::TOpenDialog& dialog) -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(
        this, {}, core::ToQString(dialog.InitialDir + dialog.FileName), QtFilter(dialog.Filter));
    // Qt returns an empty string when the picker is cancelled.
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  };
  auto* grid = new QGridLayout(this);
  LocalDirectoryLocationLabel = Named<QLabel>(this, "LocalDirectoryLocationLabel");
  LocalDirectoryLocationLabel->setFixedWidth(kLocationLabelWidth);
  auto* openFolder = Named<QPushButton>(this, "OpenLocalDirectoryOnDesktopButton",
                                        "&Find Local Directory On Desktop");
  auto* showInBrowser = Named<QPushButton>(this, "ShowLinkDirectoryInBrowserButton",
                                           "Sho&w Local Link Directory In Browser");
  FTPApplicationLocationEdit = Named<QLineEdit>(this, "FTPApplicationLocationEdit");
  auto* ftpLabel =
      Named<QLabel>(this, "FTPApplicationLocationLabel",
                    "&Location of your FTP application on your hard disk (to upload web pages):");
  // The label's Alt+L moves the focus to its buddy, the edit box.
  ftpLabel->setBuddy(FTPApplicationLocationEdit);
  auto* selectProgram = Named<QPushButton>(this, "SelectFTPApplicationButton", "...");
  StartFTPApplicationButton =
      Named<QPushButton>(this, "StartFTPApplicationButton", "&Start FTP Application");
  // `row++` stands at the last widget of a line, so the widgets before it that pass plain `row`
  // share that line.
  int row = 0;
  grid->addWidget(
      Named<QLabel>(this, "FirstStepLabel", "Your link directory has been saved locally to:"),
      row++, 0, 1, 3);
  grid->addWidget(LocalDirectoryLocationLabel, row++, 0, 1, 3);
  grid->addWidget(openFolder, row, 0);
  grid->addWidget(showInBrowser, row++, 1, 1, 2);
  grid->addWidget(Named<QLabel>(this, "SecondStepLabel",
                                "Upload your local link directory to your host server to make it "
                                "available to your web site visitors."),
                  row++, 0, 1, 3);
  grid->addWidget(ftpLabel, row++, 0, 1, 3);
  grid->addWidget(FTPApplicationLocationEdit, row, 0, 1, 2);
  grid->addWidget(selectProgram, row++, 2);
  grid->addWidget(StartFTPApplicationButton, row, 0);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(openFolder, &QPushButton::clicked, this,
          [this] { OpenLocalDirectoryOnDesktopButtonClick(); });
  connect(showInBrowser, &QPushButton::clicked, this,
          [this] { ShowLinkDirectoryInBrowserButtonClick(); });
  connect(FTPApplicationLocationEdit, &QLineEdit::textChanged, this,
          [this] { FTPApplicationLocationEditChange(); });
  connect(selectProgram, &QPushButton::clicked, this,
          [this] { SelectFTPApplicationButtonClick(); });
  connect(StartFTPApplicationButton, &QPushButton::clicked, this,
          [this] { StartFTPApplicationButtonClick(); });
  StartFTPApplicationButton->setFocus();
  PlaceOnFirstShow(this, owner);
}

void TLinkDirectoryReadyForm::Setup(const std::string& indexFilePath) {
  core::Assert(!indexFilePath.empty(), "TLinkDirectoryReadyForm::Setup: no index file");
  // The full path is kept for the two buttons, because the label may show it shortened.
  indexFilePath_ = indexFilePath;
  LocalDirectoryLocationLabel->setText(core::ToQString(ui::ShortenTextToWidth(
      this, "\"" + indexFilePath + "\"", kLocationLabelWidth, ui::kShortenInTheMiddle)));
  // An option that names no existing file is overwritten here, before the box is filled.
  if (!IsProgramFile(core::FTPApplicationLocation)) {
    core::FTPApplicationLocation = core::FindFTPApplication();
  }
  FTPApplicationLocationEdit->setText(core::ToQString(core::FTPApplicationLocation));
}

void TLinkDirectoryReadyForm::OpenLocalDirectoryOnDesktopButtonClick() {
  core::OpenContainingFolder(indexFilePath_);
}

void TLinkDirectoryReadyForm::ShowLinkDirectoryInBrowserButtonClick() {
  core::OpenURL(indexFilePath_, core::WebBrowserPath);
}

// Stores the text at each change without a check, so the option may hold a half-typed path; Setup
// therefore tests it before use.
void TLinkDirectoryReadyForm::FTPApplicationLocationEditChange() {
  core::FTPApplicationLocation = FTPApplicationLocationEdit->text().toStdString();
}

void TLinkDirectoryReadyForm::SelectFTPApplicationButtonClick() {
  const std::string program = FTPApplicationLocationEdit->text().toStdString();
  if (!program.empty()) OpenDialog1.InitialDir = core::GetParentFolder(program);
  OpenDialog1.FileName = program;
  core::PrepareOpenDialog(&OpenDialog1, "");
  // A cancel leaves the box alone. A chosen file goes into it and reaches the option through
  // textChanged, so it is not stored here.
  if (const std::optional<std::string> chosen = ChooseFile(OpenDialog1)) {
    FTPApplicationLocationEdit->setText(core::ToQString(*chosen));
  }
}

// An empty box opens the picker after the message, an existing file is started, and anything else
// brings a message and puts the focus in the box for correction. A program chosen in the picker is
// not started at once; the user presses the button again. startDetached lets it run on after this
// program ends.
void TLinkDirectoryReadyForm::StartFTPApplicationButtonClick() {
  const std::string program = FTPApplicationLocationEdit->text().toStdString();
  if (program.empty()) {
    core::ShowMessageBox(this, kNoFTPApplicationMessage, 'i');
    SelectFTPApplicationButtonClick();
  } else if (IsProgramFile(program)) {
    // Started by its path with no arguments, never through a shell.
    QProcess::startDetached(core::ToQString(program), {});
  } else {
    core::ShowMessageBox(this, kFTPApplicationMissingMessage, 'i');
    FTPApplicationLocationEdit->setFocus();
  }
}

}  // namespace tuvaro::ui
