/*
 * Builds the tabbed window that edits the program-wide options, together with the line edit that
 * records a hot key. The constructor creates the five pages and the buttons before FormCreate
 * fills them from the options in core, since that step writes to controls on every page. From then
 * on the window works on its own controls until OK is pressed: OKButtonClick copies them into the
 * options, and FormCloseQuery then lets the window close or, when every listed search engine is
 * switched off, keeps it open on that page.
 */
#include "ui/dialogs/options/options_form.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/options/password_store.h"
#include "core/project/folder_utilities.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/search_queries.h"
#include "core/text/text_utilities.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/edit_utilities.h"
#include "ui/support/hot_key.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

// Ctrl+Tab and Ctrl+PageDown turn to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to the one
// before, whichever control has the focus: a combo box would otherwise take Ctrl+PageDown as a
// change of its value, and a text box Ctrl+Tab as a tab.
void AddPageKeys(QWidget* window, QTabWidget* pages) {
  // Adding the count keeps the left side of % from going negative, so the pages turn in a ring.
  // With five pages, a step of -1 from page 0 gives (0 - 1 + 5) % 5 = 4, and a step of 1 from page
  // 4 gives 10 % 5 = 0. The count is tested first because % 0 is undefined.
  const auto turn = [pages](int step) {
    const int count = pages->count();
    if (count > 0) pages->setCurrentIndex((pages->currentIndex() + step + count) % count);
  };
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}) {
    // The window is the parent of the shortcut and frees it. The lambda keeps its own copy of the
    // tab widget's pointer, so the tab widget has to live as long as the window.
    new QShortcut(keys, window, [turn] { turn(1); });
  }
  // Qt commonly reports Shift+Tab as Key_Backtab, so the backward turn is bound to both forms of
  // the key.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                   QKeySequence(Qt::CTRL | Qt::Key_PageUp)}) {
    new QShortcut(keys, window, [turn] { turn(-1); });
  }
}

constexpr std::string_view kNoSearchEngineMessage =
    "You've selected \"Do not use this search engine\" for all search engines. However, TUVARO "
    "must be able to connect to at least one search engine.";
// An entry that opens the colour chooser instead of standing for a colour.
// ColumnColorComboBoxChange recognises it by this text, so no named colour may carry the same one.
constexpr std::string_view kOtherColor = "Other...";
// Replaces a find limit below 1 when OK is pressed.
constexpr int kDefaultFindMaximum = 100;

struct TNamedColor {
  const char* Name;
  core::TColor Value;
};
// The table order is the order in the list. FillColorList goes from value to name and
// ColumnColorComboBoxChange from name to value, so each name has to be unique and must differ from
// the custom and "Other..." entries.
constexpr std::array<TNamedColor, 13> kNamedColors{{
    {"Standard", 15461336},
    {"Gray", 12632256},
    {"Gold", 51455},
    {"Light Blue", 16763024},
    {"Light Green", 12648384},
    {"Light Orange", 38911},
    {"Light Pink", 12621823},
    {"Light Purple", 16750799},
    {"Light Turquoise", 16777152},
    {"Light Yellow", 9502719},
    {"Ocean", 13421721},
    {"Orange", 26623},
    {"Yellow-Brown", 9488639},
}};

// Kept as texts because they go into the combo box as they are; OKButtonClick reads the selected
// one back as a number. Above 6 the counts go up in twos, so 7 or 15 cannot be picked.
constexpr std::array<const char*, 11> kConnectionCounts{"1", "2",  "3",  "4",  "5", "6",
                                                        "8", "10", "12", "14", "16"};

// The shown text is also the stored value: FormCreate selects the entry by it and OKButtonClick
// saves it. Rewording an entry would therefore change the option itself, not just its display.
constexpr std::array<std::string_view, 7> kOfferedIntervals{
    core::kUpdateEveryDay,  core::kUpdateEveryTwoDays,  core::kUpdateEveryFourDays,
    core::kUpdateEveryWeek, core::kUpdateEveryTwoWeeks, core::kUpdateEveryMonth,
    core::kUpdateNever};

constexpr const char* kSearchEnginesNote =
    "Some search engines (e.g. AltaVista and Google) might ban your IP address "
    "if you use software that makes automated queries. Therefore, you can force "
    "TUVARO to use an ordinary (invisible) web browser to connect to those "
    "search engines. That way, they cannot realize that you use TUVARO.";
constexpr const char* kUpdatesNote =
    "You can regularly check if  there are updates available to the application "
    "itself and to the search engine scripts.\n"
    "\n"
    "Select \"Never\" to turn off checking for updates. You can always check "
    "manually for updates by selecting \"Check Online For Latest Version\" from "
    "the Help menu.";

// Linux programs carry no extension, so the picker offers every file.
constexpr const char* kProgramFilter = "Web Browser (*)|*";

// The buddy gets the focus when the user presses Alt with the letter marked by & in the caption.
QLabel* UnnamedBuddyLabel(QWidget* parent, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

// The text is set as plain text, so its line breaks stay and nothing in it is read as markup.
// Wrapping at the widget's width spares the reader sideways scrolling.
QTextEdit* ReadOnlyNote(QWidget* parent, const char* name, const char* text) {
  auto* note = Named<QTextEdit>(parent, name);
  note->setReadOnly(true);
  note->setLineWrapMode(QTextEdit::WidgetWidth);
  note->setPlainText(text);
  return note;
}

// The channels are split by ColorToRGB rather than here, so this window does not depend on how a
// TColor lays them out.
QColor ToQColor(core::TColor colour) {
  const core::TRGBRec rgb = core::ColorToRGB(colour);
  return QColor(rgb.red, rgb.green, rgb.blue);
}

// The descrambled search-source file; empty when it is missing or cannot be read.
std::string SearchSourceText() {
  // The exception ends here so that a missing program folder does not stop the window from
  // opening; the search-engine list just stays empty.
  try {
    return core::LoadSearchSourceFile(core::GetAppFolder() +
                                      std::string(core::kSearchSourceFileName));
  } catch (const std::exception&) {  // no program folder
    return {};
  }
}

}  // namespace

// --- Hot-key box

// Read-only: the text only ever shows the key taken, never typed or pasted text.
THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

// Keeps the number, the modifiers and the shown text in step. A shortCut of 0 means no hot key and
// empties the box; the modifiers are stored as given, without a comparison with shortCut.
void THotKeyEdit::SetHotKey(int shortCut, int modifiers) {
  hotKey_ = shortCut;
  modifiers_ = modifiers;
  setText(
      shortCut == 0
          ? QString()
          : QKeySequence(ShortCutToKeyCombination(shortCut)).toString(QKeySequence::NativeText));
}

// Tab and Backtab are passed on and never recorded. Any other key is accepted even when it is not
// taken as a hot key, so Esc or Enter pressed in this box does not travel on to the dialog and
// close it.
void THotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const auto key = static_cast<Qt::Key>(event->key());
  // Only Shift, Ctrl and Alt count as held. Other flags, such as the one Qt sets for keypad keys,
  // are masked out and cannot get into the recorded combination.
  const Qt::KeyboardModifiers held =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool modifierAlone =
      key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return QLineEdit::keyPressEvent(event);
  event->accept();
  // Pressing Ctrl+A arrives as two events: first Ctrl alone, which is passed over here, then A
  // with Ctrl held, which is recorded. A plain A has no modifier and leaves the earlier hot key in
  // place.
  if (modifierAlone || held == Qt::NoModifier) return;
  const int shortCut = KeyCombinationToShortCut(QKeyCombination(held, key));
  // A result of 0 would empty the box through SetHotKey, so a combination that converts to 0 is
  // ignored and the earlier hot key stays.
  if (shortCut != 0) SetHotKey(shortCut, HotKeyModifiersOf(held));
}

// --- The window

TOptionsForm::TOptionsForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("OptionsForm");
  setWindowTitle("Options");
  // QColorDialog answers a cancel with an invalid colour, which becomes nullopt so that
  // ColumnColorComboBoxChange keeps the current swatch.
  ChooseColor = [this](core::TColor start) -> std::optional<core::TColor> {
    const QColor chosen = QColorDialog::getColor(ToQColor(start), this);
    if (!chosen.isValid()) return std::nullopt;
    return core::RGBToColor(chosen.red(), chosen.green(), chosen.blue());
  };
  // The folder and the file name are joined without a separator. SelectProgram takes care of this
  // when it puts a whole path into FileName, by emptying InitialDir.
  ChooseProgram = [this](const core::TOpenDialog& dialog) -> std::optional<std::string> {
    const QString file =
        QFileDialog::getOpenFileName(this, {}, core::ToQString(dialog.InitialDir + dialog.FileName),
                                     core::ToQString(core::GetNthField(dialog.Filter, "|", 1)));
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  };
  OpenDialog1.Filter = kProgramFilter;
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named<QTabWidget>(this, "PageControl1");
  layout->addWidget(PageControl1);
  // ShowPage casts a TPage to a tab index, so the order of these calls has to match the order of
  // that enumeration.
  CreateGeneralPage();
  CreateConnectionPage();
  CreateApplicationsPage();
  CreateSearchEnginesPage();
  CreateUpdatesPage();
  CreateButtons();
  AddPageKeys(this, PageControl1);
  FormCreate();
  PlaceOnFirstShow(this, owner);
}

void TOptionsForm::CreateGeneralPage() {
  auto* page = Named<QWidget>(PageControl1, "GeneralTabSheet");
  auto* grid = new QGridLayout(page);
  CheckEmailCheckBox = Named<QCheckBox>(page, "CheckEmailCheckBox");
  CheckEmailCheckBox->setText("Check &email messages against common email filters");
  AskBeforeRemovingWebSiteCheckBox = Named<QCheckBox>(page, "AskBeforeRemovingWebSiteCheckBox");
  AskBeforeRemovingWebSiteCheckBox->setText("&Ask before removing a web site from the list");
  ColumnColorComboBox = Named<QComboBox>(page, "ColumnColorComboBox");
  ColumnColorPaintBox = Named<QLabel>(page, "ColumnColorPaintBox");
  // The label has no text or picture from which the layout could take a size, so the swatch gets a
  // fixed one.
  ColumnColorPaintBox->setFixedSize(40, 20);
  FindEdit = Named<QLineEdit>(page, "FindEdit");
  grid->addWidget(CheckEmailCheckBox, 0, 0, 1, 4);
  grid->addWidget(AskBeforeRemovingWebSiteCheckBox, 1, 0, 1, 4);
  grid->addWidget(UnnamedBuddyLabel(page, "Co&lumn color:", ColumnColorComboBox), 2, 0);
  grid->addWidget(ColumnColorComboBox, 2, 1);
  grid->addWidget(ColumnColorPaintBox, 2, 2);
  grid->addWidget(UnnamedBuddyLabel(page, "&Find", FindEdit), 3, 0);
  grid->addWidget(FindEdit, 3, 1);
  grid->addWidget(new QLabel("new link partners (when using \"Find More Link Partners\")", page), 3,
                  2, 1, 2);
  // Row 4 is empty and takes the spare height, which keeps the controls at the top of the page.
  // The other grid pages that stretch a last row do so for the same reason.
  grid->setRowStretch(4, 1);
  PageControl1->addTab(page, "General");
  // This signal also fires when the program changes the selection, not only for the user;
  // FillColorList raises fillingColors_ for that reason.
  connect(ColumnColorComboBox, &QComboBox::currentIndexChanged, this,
          [this] { ColumnColorComboBoxChange(); });
}

void TOptionsForm::CreateConnectionPage() {
  auto* page = Named<QWidget>(PageControl1, "InternetConnectionTabSheet");
  auto* grid = new QGridLayout(page);
  ConnectionsComboBox = Named<QComboBox>(page, "ConnectionsComboBox");
  UseProxyServerCheckBox = Named<QCheckBox>(page, "UseProxyServerCheckBox");
  UseProxyServerCheckBox->setText("&Use Proxy Server:");
  // Radio buttons under the same parent exclude one another in Qt, so the three proxy kinds need
  // no button group.
  ProxyHTTPRadioButton = Named<QRadioButton>(page, "ProxyHTTPRadioButton");
  ProxyHTTPRadioButton->setText("H&TTP");
  ProxySocks4RadioButton = Named<QRadioButton>(page, "ProxySocks4RadioButton");
  ProxySocks4RadioButton->setText("SOCKS &4");
  ProxySocks5RadioButton = Named<QRadioButton>(page, "ProxySocks5RadioButton");
  ProxySocks5RadioButton->setText("SOCKS &5");
  ProxyServerEdit = Named<QLineEdit>(page, "ProxyServerEdit");
  ProxyPortEdit = Named<QLineEdit>(page, "ProxyPortEdit");
  ProxyUsernameEdit = Named<QLineEdit>(page, "ProxyUsernameEdit");
  ProxyPasswordEdit = Named<QLineEdit>(page, "ProxyPasswordEdit");
  // Hides only the display; text() still returns the password as typed, which is what
  // OKButtonClick stores.
  ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
  // The labels are kept in two groups because UpdateProxyControls switches them separately: server
  // and port follow the check box alone, the login also depends on the proxy kind.
  proxyServerLabels_ = {UnnamedBuddyLabel(page, "&Proxy Server:", ProxyServerEdit),
                        UnnamedBuddyLabel(page, "Prox&y Port:", ProxyPortEdit)};
  proxyLoginLabels_ = {UnnamedBuddyLabel(page, "User &name (if required):", ProxyUsernameEdit),
                       UnnamedBuddyLabel(page, "Passwor&d (if required):", ProxyPasswordEdit)};
  int row = 0;
  grid->addWidget(
      UnnamedBuddyLabel(page, "&Maximum number of concurrent connections:", ConnectionsComboBox),
      row, 0, 1, 2);
  grid->addWidget(ConnectionsComboBox, row++, 2);
  grid->addWidget(UseProxyServerCheckBox, row, 0);
  grid->addWidget(ProxyHTTPRadioButton, row, 1);
  grid->addWidget(ProxySocks4RadioButton, row, 2);
  grid->addWidget(ProxySocks5RadioButton, row++, 3);
  // The two arrays run in parallel: the label at an index has to be the one made for the edit at
  // that index, or a caption would stand beside the wrong edit.
  const std::array<QLineEdit*, 4> edits{ProxyServerEdit, ProxyPortEdit, ProxyUsernameEdit,
                                        ProxyPasswordEdit};
  const std::array<QLabel*, 4> labels{proxyServerLabels_[0], proxyServerLabels_[1],
                                      proxyLoginLabels_[0], proxyLoginLabels_[1]};
  for (size_t i = 0; i < edits.size(); ++i) {
    grid->addWidget(labels[i], row, 0);
    grid->addWidget(edits[i], row++, 1, 1, 3);
  }
  grid->setRowStretch(row, 1);
  PageControl1->addTab(page, "Internet Connection");
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{UseProxyServerCheckBox, ProxyHTTPRadioButton,
                                               ProxySocks4RadioButton, ProxySocks5RadioButton}) {
    // Unlike toggled, clicked fires for the user's action and not for setChecked. Filling the
    // window therefore does not get here, and FormCreate has to call UpdateProxyControls itself.
    connect(button, &QAbstractButton::clicked, this, [this] { UseProxyServerCheckBoxClick(); });
  }
}

void TOptionsForm::CreateApplicationsPage() {
  auto* page = Named<QWidget>(PageControl1, "ApplicationsTabSheet");
  auto* grid = new QGridLayout(page);
  WebBrowserPathEdit = Named<QLineEdit>(page, "WebBrowserPathEdit");
  auto* selectBrowser = Named<QPushButton>(page, "SelectWebBrowserButton");
  selectBrowser->setText("...");
  AnotherAppEdit = Named<QLineEdit>(page, "AnotherAppEdit");
  auto* selectApp = Named<QPushButton>(page, "SelectAnotherAppButton");
  selectApp->setText("...");
  AnotherAppHotKey = new THotKeyEdit(page);
  AnotherAppHotKey->setObjectName("AnotherAppHotKey");
  auto* appLabel =
      UnnamedBuddyLabel(page,
                        "Loc&ation of an application that you can open with a hot key (for "
                        "example, if you want to quickly open your email application):",
                        AnotherAppEdit);
  // Without wrapping, this long caption would dictate the width of the whole window.
  appLabel->setWordWrap(true);
  int row = 0;
  grid->addWidget(UnnamedBuddyLabel(
                      page, "&Location of your web browser to view web pages:", WebBrowserPathEdit),
                  row++, 0, 1, 2);
  grid->addWidget(WebBrowserPathEdit, row, 0);
  grid->addWidget(selectBrowser, row++, 1);
  grid->addWidget(appLabel, row++, 0, 1, 2);
  grid->addWidget(AnotherAppEdit, row, 0);
  grid->addWidget(selectApp, row++, 1);
  grid->addWidget(UnnamedBuddyLabel(page, "&Enter a hot key combination:", AnotherAppHotKey), row++,
                  0, 1, 2);
  grid->addWidget(AnotherAppHotKey, row++, 0);
  grid->setRowStretch(row, 1);
  PageControl1->addTab(page, "Applications");
  connect(selectBrowser, &QPushButton::clicked, this, [this] { SelectWebBrowserButtonClick(); });
  connect(selectApp, &QPushButton::clicked, this, [this] { SelectAnotherAppButtonClick(); });
}

void TOptionsForm::CreateSearchEnginesPage() {
  auto* page = Named<QWidget>(PageControl1, "SearchEnginesTabSheet");
  auto* layout = new QVBoxLayout(page);
  SETreeList = Named<QTreeWidget>(page, "SETreeList");
  SETreeList->setColumnCount(2);
  SETreeList->setHeaderHidden(true);
  SETreeList->setRootIsDecorated(false);
  // The domain column takes the spare width, leaving the mode column beside it at the right edge.
  SETreeList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  SearchEnginesMemo = ReadOnlyNote(page, "SearchEnginesMemo", kSearchEnginesNote);
  // The mouse events of a QTextEdit arrive at its viewport, so a filter on the edit itself would
  // not see the release that eventFilter waits for.
  SearchEnginesMemo->viewport()->installEventFilter(this);
  layout->addWidget(SETreeList, 1);
  layout->addWidget(SearchEnginesMemo);
  PageControl1->addTab(page, "Search Engines");
}

void TOptionsForm::CreateUpdatesPage() {
  auto* page = Named<QWidget>(PageControl1, "UpdatesTabSheet");
  auto* grid = new QGridLayout(page);
  UpdateComboBox = Named<QComboBox>(page, "UpdateComboBox");
  UpdateMemo = ReadOnlyNote(page, "UpdateMemo", kUpdatesNote);
  UpdateMemo->viewport()->installEventFilter(this);
  grid->addWidget(UnnamedBuddyLabel(page, "Chec&k for updates:", UpdateComboBox), 0, 0);
  grid->addWidget(UpdateComboBox, 0, 1);
  grid->addWidget(UpdateMemo, 1, 0, 1, 2);
  PageControl1->addTab(page, "Updates");
}

void TOptionsForm::CreateButtons() {
  auto* ok = Named<QPushButton>(this, "OKButton");
  ok->setText("&OK");
  ok->setDefault(true);
  auto* cancel = Named<QPushButton>(this, "CancelButton");
  cancel->setText("&Cancel");
  auto* help = Named<QPushButton>(this, "HelpButton");
  help->setText("&Help");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, cancel, help}) buttons->addWidget(button);
  // The cast relies on the constructor having given the window a QVBoxLayout; another layout type
  // there would make it invalid.
  static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    OKButtonClick();
    if (FormCloseQuery()) accept();
  });
  // Goes straight to reject and does not ask FormCloseQuery, so the window can be left this way
  // whatever the search-engine list shows.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
}

// --- Filling

void TOptionsForm::FormCreate() {
  CheckEmailCheckBox->setChecked(core::CheckEmail);
  AskBeforeRemovingWebSiteCheckBox->setChecked(core::AskBeforeRemovingWebSite);
  // The stored colour also becomes the custom one, so the custom entry has a colour to return to
  // from the start. The swatch has to be set before FillColorList, which selects its entry by
  // swatchColor_.
  customColor_ = core::GridColumnColor;
  SetSwatchColor(core::GridColumnColor);
  FillColorList();
  for (const char* count : kConnectionCounts) ConnectionsComboBox->addItem(count);
  // A Qt combo box shows ten entries by default, so the eleven counts would otherwise have to be
  // scrolled.
  ConnectionsComboBox->setMaxVisibleItems(ConnectionsComboBox->count());
  ui::FitComboDropDownWidth(ColumnColorComboBox, -1);
  ui::FitComboDropDownWidth(ConnectionsComboBox, -1);
  ui::SelectComboItem(ConnectionsComboBox, std::to_string(core::ConcurrentConnectionCount));
  FindEdit->setText(QString::number(core::FindNewLinkPartnerMaximum));

  UseProxyServerCheckBox->setChecked(core::UseProxy);
  ProxyHTTPRadioButton->setChecked(core::ProxyKind == "HTTP");
  ProxySocks4RadioButton->setChecked(core::ProxyKind == "Socks4");
  ProxySocks5RadioButton->setChecked(core::ProxyKind == "Socks5");
  ProxyServerEdit->setText(core::ToQString(core::ProxyServer));
  // Ports 0 and 80 count as not chosen and are left blank while the proxy is off. With the proxy
  // off, 80 shows nothing and 8080 shows 8080; with it on, 80 is shown too.
  const bool defaultPort = core::ProxyPort == 0 || core::ProxyPort == 80;
  ProxyPortEdit->setText(!core::UseProxy && defaultPort ? QString()
                                                        : QString::number(core::ProxyPort));
  ProxyUsernameEdit->setText(core::ToQString(core::ProxyUsername));
  ProxyPasswordEdit->setText(core::ToQString(core::ProxyPassword));

  WebBrowserPathEdit->setText(core::ToQString(core::WebBrowserPath));
  AnotherAppEdit->setText(core::ToQString(core::AnotherAppPath));
  AnotherAppHotKey->SetHotKey(core::AnotherAppHotKey, core::AnotherAppModifiers);

  FillSearchEngines();

  for (std::string_view interval : kOfferedIntervals) {
    UpdateComboBox->addItem(core::ToQString(interval));
  }
  ui::SelectComboItem(UpdateComboBox, core::CheckForUpdatesInterval);

  ShowPage(TPage::kGeneral);
  UpdateProxyControls();
}

// Rebuilds the list around swatchColor_. A colour from the table selects its name, and "Other..."
// follows at index 13, after the thirteen names. A colour outside the table adds the custom entry
// at index 13, selects it, and moves "Other..." to 14.
void TOptionsForm::FillColorList() {
  // Clearing and refilling change the current index as well. Without the flag, the first added
  // entry would become current and ColumnColorComboBoxChange would set the swatch to "Standard"
  // while the list is still being matched against it.
  fillingColors_ = true;
  ColumnColorComboBox->clear();
  int selected = -1;
  for (const TNamedColor& named : kNamedColors) {
    // The count is read before the entry is added, so it is the index the entry is about to get.
    // The second test keeps the first match if two names should share a value.
    if (named.Value == swatchColor_ && selected < 0) selected = ColumnColorComboBox->count();
    ColumnColorComboBox->addItem(named.Name);
  }
  if (selected < 0) {
    selected = ColumnColorComboBox->count();
    ColumnColorComboBox->addItem(core::ToQString(core::kCustomColor));
  }
  ColumnColorComboBox->addItem(core::ToQString(kOtherColor));
  ColumnColorComboBox->setCurrentIndex(selected);
  fillingColors_ = false;
}

// Each domain becomes a row with its name in column 0 and a combo box for its connect mode in
// column 1. The tree takes ownership of the combo box through setItemWidget, and
// AnySearchEngineUsed and WriteSearchEngineModes read the choice back from there.
void TOptionsForm::FillSearchEngines() {
  for (const std::string& domain : core::SearchEngineDomains(SearchSourceText())) {
    auto* row = new QTreeWidgetItem(SETreeList, {core::ToQString(domain)});
    auto* mode = new QComboBox(SETreeList);
    for (std::string_view text : core::ConnectModeTexts) mode->addItem(core::ToQString(text));
    ui::SelectComboItem(mode, core::GetSearchEngineConnectMode(domain));
    SETreeList->setItemWidget(row, 1, mode);
  }
}

void TOptionsForm::ShowPage(TPage page) { PageControl1->setCurrentIndex(static_cast<int>(page)); }

// --- Colour

void TOptionsForm::SetSwatchColor(core::TColor colour) {
  swatchColor_ = colour;
  // The swatch: its colour in a black frame.
  ColumnColorPaintBox->setStyleSheet(
      QString("background-color: %1; border: 1px solid black;").arg(ToQColor(colour).name()));
}

void TOptionsForm::ColumnColorComboBoxChange() {
  if (fillingColors_) return;
  const QString name = ColumnColorComboBox->currentText();
  // Picking a named colour does not rebuild the list, so a custom entry stays in it. Going from
  // custom to "Gold" and back to custom brings the same colour back from customColor_.
  if (name == core::ToQString(core::kCustomColor)) return SetSwatchColor(customColor_);
  // The list is rebuilt after a choice and after a cancel, because the selection must not rest on
  // "Other...". Cancelling while the swatch is "Gold" selects "Gold" again, and choosing a colour
  // equal to that of "Gray" selects "Gray" instead of a custom entry.
  if (name == core::ToQString(kOtherColor)) {
    if (const std::optional<core::TColor> chosen = ChooseColor(swatchColor_)) {
      customColor_ = *chosen;
      SetSwatchColor(*chosen);
    }
    return FillColorList();
  }
  for (const TNamedColor& named : kNamedColors) {
    if (name == named.Name) return SetSwatchColor(named.Value);
  }
}

// --- Proxy

void TOptionsForm::UpdateProxyControls() {
  const bool used = UseProxyServerCheckBox->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{
           ProxyHTTPRadioButton, ProxySocks4RadioButton, ProxySocks5RadioButton, ProxyServerEdit,
           ProxyPortEdit, proxyServerLabels_[0], proxyServerLabels_[1]}) {
    control->setEnabled(used);
  }
  // SOCKS 4 is the one kind that leaves the login disabled: with the proxy ticked and SOCKS 4
  // chosen, server and port can be edited but user name and password cannot. A disabled edit keeps
  // its text, and OK stores that text all the same.
  const bool login = used && !ProxySocks4RadioButton->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{
           ProxyUsernameEdit, ProxyPasswordEdit, proxyLoginLabels_[0], proxyLoginLabels_[1]}) {
    control->setEnabled(login);
  }
}

void TOptionsForm::UseProxyServerCheckBoxClick() {
  UpdateProxyControls();
  // The three radio buttons share this method with the check box, so choosing a proxy kind moves
  // the focus to the server edit as well. The focus is left alone while the window is not shown.
  if (UseProxyServerCheckBox->isChecked() && isVisible()) ProxyServerEdit->setFocus();
}

// --- Programs

void TOptionsForm::SelectProgram(QLineEdit* edit) {
  // Both browse buttons share OpenDialog1, and a file name already held in it takes precedence
  // over the text of the edit.
  if (OpenDialog1.FileName.empty() && !edit->text().isEmpty()) {
    OpenDialog1.FileName = edit->text().toStdString();
    // The edit's text goes into FileName as a whole, so an earlier folder left here would be put
    // in front of it when ChooseProgram joins the two.
    OpenDialog1.InitialDir.clear();
  }
  core::PrepareOpenDialog(&OpenDialog1, core::GetProgramFilesFolder());
  const std::optional<std::string> chosen = ChooseProgram(OpenDialog1);
  if (!chosen) return;
  OpenDialog1.FileName = *chosen;
  edit->setText(core::ToQString(*chosen));
}

void TOptionsForm::SelectWebBrowserButtonClick() { SelectProgram(WebBrowserPathEdit); }

void TOptionsForm::SelectAnotherAppButtonClick() { SelectProgram(AnotherAppEdit); }

// Acts on the release, when a selection made by dragging the mouse is complete. The watched object
// is compared with the viewports because the filter is installed on them, and the event still goes
// on to the base class.
bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (QTextEdit* note : {SearchEnginesMemo, UpdateMemo}) {
      if (watched == note->viewport()) ui::UnselectRichEditAndHideCaret(note);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TOptionsForm::HelpButtonClick() { core::ShowHelpTopic("TheOptionswindow"); }

// --- Closing

// Without a search-source file there are no rows: nothing was switched off then, and the
// refusal would keep every other option from ever being stored.
bool TOptionsForm::AnySearchEngineUsed() const {
  if (SETreeList->topLevelItemCount() == 0) return true;
  for (int i = 0; i < SETreeList->topLevelItemCount(); ++i) {
    // FillSearchEngines gives each row a combo box in column 1, so the result is used without a
    // null test. A row added without one would break both this loop and WriteSearchEngineModes.
    auto* mode = qobject_cast<QComboBox*>(SETreeList->itemWidget(SETreeList->topLevelItem(i), 1));
    if (mode->currentText() != core::ToQString(core::kDoNotUseSearchEngine)) return true;
  }
  return false;
}

bool TOptionsForm::FormCloseQuery() {
  if (AnySearchEngineUsed()) return true;
  core::ShowMessageBox(this, kNoSearchEngineMessage, '!');
  // The page is turned before the focus is set, because the list cannot take the focus while its
  // page is hidden.
  ShowPage(TPage::kSearchEngines);
  SETreeList->setFocus();
  return false;
}

void TOptionsForm::WriteSearchEngineModes() {
  // Emptied first, so that entries past the last row written below keep nothing from an earlier,
  // longer list.
  core::SearchEngineConnectModes.fill("");
  // The smaller of the two counts limits the index to the entries provided for; rows beyond
  // kSearchEngineConnectCount are not stored.
  const int rows = std::min(SETreeList->topLevelItemCount(), core::kSearchEngineConnectCount);
  for (int i = 0; i < rows; ++i) {
    QTreeWidgetItem* row = SETreeList->topLevelItem(i);
    auto* mode = qobject_cast<QComboBox*>(SETreeList->itemWidget(row, 1));
    // The entry is the domain, a comma and the mode text without blanks between them: domain
    // "example.org" with a mode text "X" gives "example.org,X".
    core::SearchEngineConnectModes[static_cast<size_t>(i)] =
        row->text(0).toStdString() + "," + mode->currentText().toStdString();
  }
}

void TOptionsForm::OKButtonClick() {
  core::CheckEmail = CheckEmailCheckBox->isChecked();
  core::AskBeforeRemovingWebSite = AskBeforeRemovingWebSiteCheckBox->isChecked();
  // Taken from the swatch, not from the combo box, because a custom colour has no value in the
  // table of names.
  core::GridColumnColor = swatchColor_;
  // With no count selected (a stored count the list does not offer) the count stays: reading the
  // empty selection would give 0, and no search worker would ever start.
  if (ConnectionsComboBox->currentIndex() >= 0) {
    core::ConcurrentConnectionCount =
        core::ReadInteger(ConnectionsComboBox->currentText().toStdString());
  }
  // Limits below 1 are replaced: an emptied edit reads as 0 and is stored as 100, as is -5, while
  // 25 stays 25.
  const int findMaximum = core::ReadInteger(FindEdit->text().toStdString());
  core::FindNewLinkPartnerMaximum = findMaximum < 1 ? kDefaultFindMaximum : findMaximum;
  core::UseProxy = UseProxyServerCheckBox->isChecked();
  // At most one of the three buttons is ticked. With none ticked, which happens when the stored
  // kind matched none of them in FormCreate, the stored kind stays as it is.
  if (ProxyHTTPRadioButton->isChecked()) core::ProxyKind = "HTTP";
  if (ProxySocks4RadioButton->isChecked()) core::ProxyKind = "Socks4";
  if (ProxySocks5RadioButton->isChecked()) core::ProxyKind = "Socks5";
  core::ProxyServer = ProxyServerEdit->text().toStdString();
  // A blank port reads as 0, which FormCreate shows as blank again while the proxy is off.
  core::ProxyPort = core::ReadInteger(ProxyPortEdit->text().toStdString());
  const std::string proxyPassword = ProxyPasswordEdit->text().toStdString();
  // Compared before the stored password is overwritten below. Moving that assignment up would make
  // the two equal, and a new password would no longer lead to the notice; an unchanged or emptied
  // password does not ask for it.
  if (!proxyPassword.empty() && proxyPassword != core::ProxyPassword) {
    core::SayOnceWhenPasswordsStayInFiles(this);
  }
  core::ProxyPassword = proxyPassword;
  core::ProxyUsername = ProxyUsernameEdit->text().toStdString();
  core::WebBrowserPath = WebBrowserPathEdit->text().toStdString();
  core::AnotherAppPath = AnotherAppEdit->text().toStdString();
  // The key and its modifiers belong together as SetHotKey recorded them, and FormCreate hands
  // both back to it the next time the window is made.
  core::AnotherAppHotKey = AnotherAppHotKey->HotKey();
  core::AnotherAppModifiers = AnotherAppHotKey->Modifiers();
  WriteSearchEngineModes();
  core::CheckForUpdatesInterval = UpdateComboBox->currentText().toStdString();
}

}  // namespace tuvaro::ui
