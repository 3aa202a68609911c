/*
 * Edits a private copy of a project in a tabbed dialog and hands the copy to the caller on OK.
 * Setup makes the copy and must run before the dialog is shown, because the first show fills the
 * controls from it. While the dialog is open the lists and edit fields hold the user's changes;
 * the copy takes them over once CheckInput has passed and, for an existing project, the rename has
 * succeeded. GetProject then returns the copy, or null after Cancel, since reject discards it.
 * UpdateControls keeps the buttons in step with the selections and the URL field.
 */
#include "ui/dialogs/projects/edit_project_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "partners/my_database_utilities.h"
#include "ui/dialogs/search/add_keyword_form.h"
#include "ui/progress/status_window.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/input_box.h"
#include "ui/support/list_view_utilities.h"
#include "ui/support/logo.h"
#include "ui/support/new_window.h"
#include "ui/support/sample_text.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToAddKeyword = "There is not enough memory to add a keyword.";
constexpr std::string_view kNoMemoryToEditKeyword =
    "There is not enough memory to edit the keyword.";

constexpr char kEditProjectHelpTopic[] = "TheEditProfilewindow";
constexpr char kLogoURLPath[] = "/?tuvarologo";
constexpr std::string_view kScheme = "http://";

constexpr char kProjectKeywordsExplanation[] =
    "Enter the keywords that visitors use to find your web site. TUVARO searches for link "
    "partner sites with them. The more specific the keywords are, the better the link partners "
    "that TUVARO finds.";
constexpr char kCompetitorsExplanation[] =
    "Enter the web sites of competitors that offer similar products or services. TUVARO looks "
    "for the sites that link to them.";
constexpr char kExcludeURLsExplanation[] =
    "Web sites in this list are never added to the web site list of this project.";
constexpr char kExclusionExplanation[] =
    "Web sites on which one of these words or phrases appears are not added as link partners.";

constexpr std::string_view kKeywordExistsMessage =
    "The keyword \"%0\" already exists. Please enter another keyword.";
constexpr std::string_view kInvalidProjectURLMessage = "\"%0\" is not a valid URL.";

std::string Placed(std::string_view message, std::string_view value) {
  return core::ReplaceText(message, "%0", value, false);
}

// The keyword and frequency text of a stored entry ("keyword~2"). An entry without a frequency
// number of 1 to 3 shows no frequency text.
std::pair<std::string, std::string> SplitKeywordEntry(const std::string& entry) {
  // The first tilde divides the entry, so "garden tools~2" gives "garden tools" and the second
  // frequency text. KeywordFrequencyTexts is counted from 1 here, as in KeywordEntry.
  const size_t tilde = entry.find('~');
  if (tilde == std::string::npos) return {entry, {}};
  const double number = core::StrToNumber(std::string_view(entry).substr(tilde + 1));
  // Rounded to the nearest whole number before the range check, so 2.4 counts as 2 and 0.4 becomes
  // 0, which has no text.
  const long frequency = std::lround(number);
  std::string text;
  if (frequency >= 1 && frequency <= static_cast<long>(core::KeywordFrequencyTexts.Count())) {
    text = core::KeywordFrequencyTexts[static_cast<size_t>(frequency)];
  }
  // The tilde and what follows are cut off even when the number is out of range: "shoes~7" gives
  // "shoes" with an empty frequency, and KeywordEntry later stores it as plain "shoes".
  return {entry.substr(0, tilde), text};
}

// The stored entry of a keyword item: keyword + "~" + the number of its frequency text, or the
// keyword alone when the text is none of the three.
std::string KeywordEntry(const QTreeWidgetItem* item) {
  const std::string keyword = Text(item->text(0));
  const std::string frequency = Text(item->text(1));
  // Reverses SplitKeywordEntry by looking the shown text up again. The number is the position in
  // KeywordFrequencyTexts, so reordering those texts would change the meaning of stored entries.
  for (size_t n = 1; n <= core::KeywordFrequencyTexts.Count(); ++n) {
    if (core::KeywordFrequencyTexts[n] == frequency) return keyword + "~" + std::to_string(n);
  }
  return keyword;
}

// Builds the list used on the four list pages. Single selection is what lets SelectedItem treat
// the first selected row as the whole selection, and cells are not edited in place, so changes go
// through the handlers with their checks.
QTreeWidget* NewListView(QWidget* parent, const char* name, const QStringList& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setHeaderLabels(columns);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With sorting on, rows move to their sorted place when they are inserted or their text changes.
  // Code that works on a row must therefore hold the item pointer and not a row number.
  list->setSortingEnabled(true);
  list->sortByColumn(0, Qt::AscendingOrder);
  // Wide enough to show every column's header whole, beside a vertical scroll bar.
  int width = 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int column = 0; column < list->columnCount(); ++column)
    width += list->header()->sectionSizeHint(column);
  list->setMinimumWidth(width);
  return list;
}

QPlainTextEdit* NewExplanation(QWidget* parent, const char* name, const char* text) {
  auto* memo = new QPlainTextEdit(text, parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  // Keeps the explanation out of the tab order, so the Tab key goes from control to control
  // without stopping at text that cannot be edited.
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setFixedHeight(60);
  memo->viewport()->setBackgroundRole(QPalette::Button);
  return memo;
}

// The buddy gives the label's "&" letter its effect: Alt with that letter moves the focus to the
// edit field. Without a buddy the label would show the ampersand itself.
QLabel* NewBuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

// A page: its explanation, its list, and its buttons in a column beside the list.
QWidget* ListPage(QWidget* explanation, QTreeWidget* list,
                  std::initializer_list<QWidget*> buttons) {
  // The page is taken from the list's parent, so the list must have been created on the page
  // widget itself. The layout set on the page below also places the explanation and the buttons
  // there.
  auto* page = list->parentWidget();
  auto* column = new QVBoxLayout;
  for (QWidget* button : buttons) column->addWidget(button);
  column->addStretch();
  auto* layout = new QGridLayout(page);
  // The explanation spans both grid columns; the list and the button column share the row under
  // it.
  layout->addWidget(explanation, 0, 0, 1, 2);
  layout->addWidget(list, 1, 0);
  layout->addLayout(column, 1, 1);
  return page;
}

QTreeWidgetItem* SelectedItem(const QTreeWidget* list) {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

void AddListItem(QTreeWidget* list, const std::string& caption) {
  // The item is owned by the list it is constructed with, so the pointer need not be kept or
  // deleted here.
  new QTreeWidgetItem(list, QStringList{Text(caption)});
}

// Selects `item`, scrolls it into view and focuses its list.
void ShowListItem(QTreeWidget* list, QTreeWidgetItem* item) {
  // In a single-selection list, making the item current also selects it. That emits
  // itemSelectionChanged, through which UpdateControls enables the Edit and Remove buttons.
  list->setCurrentItem(item);
  list->scrollToItem(item);
  list->setFocus();
}

void FillList(QTreeWidget* list, const core::TStringList& entries) {
  list->clear();
  for (const std::string& entry : entries) AddListItem(list, entry);
}

// Replaces the stored entries with the rows in the order shown, so the sort order chosen by the
// user is also the order in the project. An empty list leaves the entries empty.
void StoreList(const QTreeWidget* list, core::TStringList& entries) {
  entries.Clear();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    entries.Add(Text(list->topLevelItem(i)->text(0)));
  }
}

}  // namespace

TEditProjectForm::TEditProjectForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("EditProjectForm");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // The pages are added in the order of TPage, because Setup and RefuseInput cast a TPage value to
  // a tab index. A page inserted or moved here needs the same change in the enumeration.
  CreateGeneralPage();
  CreateKeywordsPage();
  CreateCompetitorsPage();
  CreateExcludeURLsPage();
  CreateExclusionPage();
  CreateButtons();
  // Comes after the pages and buttons have been created, since it connects the controls through
  // their member pointers.
  ConnectControls();
  OpenDialog1.Filter = "Text documents (*.txt)|*.txt|All documents (*.*)|*.*";
  resize(560, 420);
}

TEditProjectForm::~TEditProjectForm() = default;

void TEditProjectForm::CreateGeneralPage() {
  auto* page = new QWidget;
  NameEdit = new QLineEdit(page);
  NameEdit->setObjectName("NameEdit");
  SelectSampleTextOnFocus(NameEdit, Text(core::kNewProjectName));
  NameLabel = NewBuddyLabel(page, "NameLabel", "&Enter a name for the project:", NameEdit);
  URLEdit = new QLineEdit(page);
  URLEdit->setObjectName("URLEdit");
  URLLabel = NewBuddyLabel(page, "URLLabel", "Enter the &web site's home page URL:", URLEdit);
  TestURLBitBtn = NewDialogButton(page, "TestURLBitBtn", "Test");
  TestURLBitBtn->setToolTip("Test the URL at the left");
  CompanyEdit = new QLineEdit(page);
  CompanyEdit->setObjectName("CompanyEdit");
  CompanyLabel =
      NewBuddyLabel(page, "CompanyLabel", "Enter the company or organization &name:", CompanyEdit);

  auto* layout = new QGridLayout(page);
  layout->addWidget(NameLabel, 0, 0, 1, 2);
  layout->addWidget(NameEdit, 1, 0, 1, 2);
  layout->addWidget(URLLabel, 2, 0, 1, 2);
  layout->addWidget(URLEdit, 3, 0);
  layout->addWidget(TestURLBitBtn, 3, 1);
  layout->addWidget(CompanyLabel, 4, 0, 1, 2);
  layout->addWidget(CompanyEdit, 5, 0, 1, 2);
  layout->setRowStretch(6, 1);
  PageControl1->addTab(page, "General");
}

void TEditProjectForm::CreateKeywordsPage() {
  auto* page = new QWidget;
  KeywordsMemo = NewExplanation(page, "KeywordsMemo", kProjectKeywordsExplanation);
  KeywordListView = NewListView(page, "KeywordListView", {"Keyword", "Frequency"});
  AddKeywordButton = NewDialogButton(page, "AddKeywordButton", "&Add Keyword...");
  EditKeywordButton = NewDialogButton(page, "EditKeywordButton", "&Edit Selected Keyword...");
  RemoveKeywordButton = NewDialogButton(page, "RemoveKeywordButton", "&Remove Selected Keyword");
  PageControl1->addTab(ListPage(KeywordsMemo, KeywordListView,
                                {AddKeywordButton, EditKeywordButton, RemoveKeywordButton}),
                       "Keywords");
}

void TEditProjectForm::CreateCompetitorsPage() {
  auto* page = new QWidget;
  CompetitorsMemo = NewExplanation(page, "CompetitorsMemo", kCompetitorsExplanation);
  CompetitorListView = NewListView(page, "CompetitorListView", {"Competitor URLs"});
  AddCompetitorURLButton =
      NewDialogButton(page, "AddCompetitorURLButton", "&Add Competitor URL...");
  RemoveCompetitorURLButton =
      NewDialogButton(page, "RemoveCompetitorURLButton", "&Remove Selected  URL");
  PageControl1->addTab(ListPage(CompetitorsMemo, CompetitorListView,
                                {AddCompetitorURLButton, RemoveCompetitorURLButton}),
                       "Competitors");
}

void TEditProjectForm::CreateExcludeURLsPage() {
  auto* page = new QWidget;
  ExcludeURLsMemo = NewExplanation(page, "ExcludeURLsMemo", kExcludeURLsExplanation);
  ExcludeURLsListView = NewListView(page, "ExcludeURLsListView",
                                    {"Web sites that will not be added to the web site list"});
  AddExcludeURLButton = NewDialogButton(page, "AddExcludeURLButton", "&Add URL...");
  RemoveExcludeURLButton = NewDialogButton(page, "RemoveExcludeURLButton", "&Remove Selected  URL");
  ImportExcludeURLsButton = NewDialogButton(page, "ImportExcludeURLsButton", "&Import URLs...");
  PageControl1->addTab(
      ListPage(ExcludeURLsMemo, ExcludeURLsListView,
               {AddExcludeURLButton, RemoveExcludeURLButton, ImportExcludeURLsButton}),
      "Exclude Web Sites");
}

void TEditProjectForm::CreateExclusionPage() {
  auto* page = new QWidget;
  ExclusionMemo = NewExplanation(page, "ExclusionMemo", kExclusionExplanation);
  ExclusionListView =
      NewListView(page, "ExclusionListView",
                  {"Words and phrases that may not appear on link partner web sites"});
  AddExclusionButton = NewDialogButton(page, "AddExclusionButton", "&Add Word...");
  RemoveExclusionButton = NewDialogButton(page, "RemoveExclusionButton", "&Remove Selected Word");
  PageControl1->addTab(
      ListPage(ExclusionMemo, ExclusionListView, {AddExclusionButton, RemoveExclusionButton}),
      "Exclude Words");
}

void TEditProjectForm::CreateButtons() {
  OKButton = NewDialogButton(this, "OKButton", "&OK");
  OKButton->setDefault(true);
  CancelButton = NewDialogButton(this, "CancelButton", "&Cancel");
  HelpButton = NewDialogButton(this, "HelpButton", "&Help");
  LogoImage = new QLabel(this);
  LogoImage->setObjectName("LogoImage");
  LogoImage->setPixmap(LogoPixmap(32));
  LogoImage->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the click on the logo is picked up by eventFilter.
  LogoImage->installEventFilter(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(LogoImage);
  buttons->addStretch();
  // Stretch before these buttons pushes them to the right edge and leaves the logo at the left.
  for (QPushButton* button : {OKButton, CancelButton, HelpButton}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
}

void TEditProjectForm::ConnectControls() {
  const auto clicked = [this](QPushButton* button, void (TEditProjectForm::*handler)()) {
    connect(button, &QPushButton::clicked, this, handler);
  };
  clicked(OKButton, &TEditProjectForm::OKButtonClick);
  // Cancel runs the same reject that QDialog calls for Escape, so both ways discard the edited
  // copy.
  clicked(CancelButton, &TEditProjectForm::reject);
  clicked(HelpButton, &TEditProjectForm::HelpButtonClick);
  clicked(TestURLBitBtn, &TEditProjectForm::TestURLBitBtnClick);
  clicked(AddKeywordButton, &TEditProjectForm::AddKeywordButtonClick);
  clicked(EditKeywordButton, &TEditProjectForm::EditSelectedKeyword);
  clicked(AddCompetitorURLButton, &TEditProjectForm::AddCompetitorURLButtonClick);
  clicked(AddExcludeURLButton, &TEditProjectForm::AddExcludeURLButtonClick);
  clicked(ImportExcludeURLsButton, &TEditProjectForm::ImportExcludeURLsButtonClick);
  clicked(AddExclusionButton, &TEditProjectForm::AddExclusionButtonClick);
  // Pairs each Remove button with its list, so that one handler serves the four pages and a change
  // of selection in any of these lists refreshes the buttons.
  for (auto [button, list] : {std::pair{RemoveKeywordButton, KeywordListView},
                              std::pair{RemoveCompetitorURLButton, CompetitorListView},
                              std::pair{RemoveExcludeURLButton, ExcludeURLsListView},
                              std::pair{RemoveExclusionButton, ExclusionListView}}) {
    // The init-capture copies the list pointer, as a structured binding cannot be captured by its
    // plain name before C++20.
    connect(button, &QPushButton::clicked, this, [this, list = list] { RemoveSelectedItem(list); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, &TEditProjectForm::UpdateControls);
  }
  // The signal's item and column are dropped; the double click has already selected the row, and
  // the handler reads the selection.
  connect(KeywordListView, &QTreeWidget::itemDoubleClicked, this,
          &TEditProjectForm::EditSelectedKeyword);
  connect(URLEdit, &QLineEdit::textChanged, this, &TEditProjectForm::UpdateControls);
}

// A null project means a new one. For an existing project the dialog works on a copy, so the
// caller's object stays unchanged whatever the user does here. Returns false when the copy cannot
// be made, and the dialog should then not be shown.
bool TEditProjectForm::Setup(std::string_view caption, const core::TProject* project) {
  NewProject = project == nullptr;
  // Kept apart from the copy because CheckInput needs the name from before the edit to tell the
  // project itself from the others in the list.
  NameBeforeEdit = project != nullptr ? project->Name : std::string();
  // Both the allocation and the copying of the project's lists can throw. A half-filled copy is
  // dropped, so EditedProject is either complete or null.
  try {
    EditedProject = std::make_unique<core::TProject>(core::kNewProjectName);
    if (project != nullptr) *EditedProject = *project;
  } catch (const std::exception&) {
    EditedProject.reset();
    return false;
  }
  setWindowTitle(Text(caption));
  PageControl1->setCurrentIndex(static_cast<int>(TPage::kGeneral));
  return true;
}

// Supplies the project name when the company field was left empty, so a caller gets a company name
// without the user having to enter one. The form keeps ownership: the pointer is valid as long as
// the form lives and is not set up again or rejected.
core::TProject* TEditProjectForm::GetProject() {
  if (EditedProject != nullptr && EditedProject->CompanyOrganizationName.empty()) {
    EditedProject->CompanyOrganizationName = EditedProject->Name;
  }
  return EditedProject.get();
}

void TEditProjectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored. Filling the controls again on these or on a later show would overwrite what the user
  // has typed.
  if (event->spontaneous() || shown_) return;
  shown_ = true;
  PlaceOnFirstShow(this, parentWidget() != nullptr ? parentWidget()->window() : nullptr);
  FormShow();
}

void TEditProjectForm::FormShow() {
  if (EditedProject != nullptr) {
    NameEdit->setText(Text(EditedProject->Name));
    URLEdit->setText(Text(EditedProject->URL));
    CompanyEdit->setText(Text(EditedProject->CompanyOrganizationName));
    KeywordListView->clear();
    // Keywords are filled by hand and not by FillList, because each entry is split over two
    // columns.
    for (const std::string& entry : EditedProject->K) {
      const auto [keyword, frequency] = SplitKeywordEntry(entry);
      new QTreeWidgetItem(KeywordListView, QStringList{Text(keyword), Text(frequency)});
    }
    FillList(CompetitorListView, EditedProject->C);
    FillList(ExcludeURLsListView, EditedProject->UE);
    FillList(ExclusionListView, EditedProject->KE);
  }
  KeywordListView->viewport()->repaint();
  UpdateControls();
  // What the user types right after opening names the project.
  NameEdit->setFocus();
}

// Works out each button's state from the controls themselves and keeps no state of its own, so it
// can be called after any change and as often as needed.
void TEditProjectForm::UpdateControls() {
  const bool keywordSelected = SelectedItem(KeywordListView) != nullptr;
  EditKeywordButton->setEnabled(keywordSelected);
  RemoveKeywordButton->setEnabled(keywordSelected);
  for (auto [button, list] : {std::pair{RemoveCompetitorURLButton, CompetitorListView},
                              std::pair{RemoveExcludeURLButton, ExcludeURLsListView},
                              std::pair{RemoveExclusionButton, ExclusionListView}}) {
    button->setEnabled(SelectedItem(list) != nullptr);
  }
  // OK is not greyed out for incomplete input; CheckInput explains on the click what is missing
  // and goes to the field.
  OKButton->setEnabled(true);
  const std::string url = Text(URLEdit->text());
  // Looks at the text exactly as typed, without the scheme that CheckInput would add, because the
  // Test button opens this same text.
  TestURLBitBtn->setEnabled(!url.empty() && core::IsValidURL(url));
}

void TEditProjectForm::AddKeywordButtonClick() {
  RunKeywordDialog(nullptr);
  UpdateControls();
}

void TEditProjectForm::EditSelectedKeyword() {
  QTreeWidgetItem* item = SelectedItem(KeywordListView);
  // A double click or a direct call can arrive with no row selected, and then there is nothing to
  // edit.
  if (item == nullptr) return;
  RunKeywordDialog(item);
  UpdateControls();
}

// Adds a keyword when the item is null, otherwise edits that item. The list is changed at the end,
// after the checks, so leaving early keeps it as it was.
void TEditProjectForm::RunKeywordDialog(QTreeWidgetItem* item) {
  // Declared outside the loop so that after a refused duplicate the next dialog opens with the
  // user's last input and not with the original values.
  std::string keyword = item != nullptr ? Text(item->text(0)) : std::string();
  std::string frequency = item != nullptr ? Text(item->text(1)) : std::string();
  for (;;) {
    {
      // The dialog lives in its own block and is destroyed before the duplicate message appears,
      // so the message does not stand over a finished dialog.
      auto dialog = NewWindowOrTell<TAddKeywordForm>(
          this, item != nullptr ? kNoMemoryToEditKeyword : kNoMemoryToAddKeyword);
      if (!dialog) return;
      dialog->setWindowTitle(item != nullptr ? "Edit Keyword" : "Add Keyword");
      dialog->SetKeyword(keyword);
      dialog->SetFrequency(frequency);
      dialog->exec();
      keyword = dialog->GetKeyword();
      frequency = dialog->GetFrequency();
    }
    keyword = std::string(core::TrimBlanks(keyword));
    // The result of exec is not consulted; a keyword that is empty or all blanks ends the method
    // without a change.
    if (keyword.empty()) return;
    const QList<QTreeWidgetItem*> same =
        KeywordListView->findItems(Text(keyword), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The comparison respects case, so "Shoes" and "shoes" can stand side by side. Finding just
    // the edited item itself is no clash: changing the frequency of "shoes" passes, while renaming
    // "boots" to "shoes" is refused when "shoes" is another row.
    if (!same.isEmpty() && !(same.size() == 1 && same.front() == item)) {
      core::ShowMessageBox(this, Placed(kKeywordExistsMessage, keyword), 'i');
      continue;
    }
    if (item == nullptr) item = new QTreeWidgetItem(KeywordListView);
    item->setText(0, Text(keyword));
    item->setText(1, Text(frequency));
    // The new text may have moved the row to another sorted place, so it is scrolled into view
    // again.
    ShowListItem(KeywordListView, item);
    return;
  }
}

void TEditProjectForm::AddCompetitorURLButtonClick() {
  AddURLItem(CompetitorListView, "Add Competitor URL", "Enter the competitor URL:");
}

void TEditProjectForm::AddExcludeURLButtonClick() {
  AddURLItem(ExcludeURLsListView, "Add URL", "Enter the URL that should be excluded:");
}

void TEditProjectForm::AddURLItem(QTreeWidget* listView, std::string_view caption,
                                  std::string_view prompt) {
  std::string value;
  // Repeats until the user cancels, enters nothing or gives a valid URL. After an invalid one the
  // value, by then with its scheme, goes back into the next query.
  while (InputQuery(this, caption, prompt, value)) {
    value = std::string(core::TrimBlanks(value));
    if (value.empty()) break;
    value = core::WithHTTPScheme(value);
    if (core::IsValidURL(value)) {
      // The URL is normalized before the search, so that different spellings with the same normal
      // form meet the same row. If it is already listed, that row is selected and no second one is
      // added.
      const std::string url = core::NormalizeURL(value);
      QTreeWidgetItem* item = ui::FindListItem(listView, url, false);
      if (item == nullptr) {
        item = new QTreeWidgetItem(listView, QStringList{Text(url)});
      }
      ShowListItem(listView, item);
      break;
    }
    core::ShowMessageBox(this, Placed(kInvalidProjectURLMessage, value), 'i');
  }
  UpdateControls();
}

void TEditProjectForm::AddExclusionButtonClick() {
  std::string value;
  if (!InputQuery(this, "Add Exclusion Word/Phrase", "Enter a word or a phrase:", value)) return;
  const std::string word(core::TrimBlanks(value));
  if (word.empty()) return;
  // The page's explanation says that sites with an excluded word are not added as partners, so
  // excluding one of the project's own keywords would work against its search.
  if (ui::FindListItem(KeywordListView, word, false) != nullptr) {
    core::ShowMessageBox(
        this,
        Placed("You cannot add\"%0\" because it already exists as keyword in the keyword panel.",
               word),
        'i');
    return;
  }
  ShowListItem(ExclusionListView, new QTreeWidgetItem(ExclusionListView, QStringList{Text(word)}));
  UpdateControls();
}

void TEditProjectForm::RemoveSelectedItem(QTreeWidget* listView) {
  ui::DeleteSelectedListItem(listView);
  UpdateControls();
}

void TEditProjectForm::ImportExcludeURLsButtonClick() {
  core::Assert(EditedProject != nullptr, "ImportExcludeURLsButtonClick: no project");
  core::PrepareOpenDialog(&OpenDialog1, "");
  // Cancel in the file dialog leaves the list unchanged and shows no message.
  if (ExecuteOpenDialog(this, OpenDialog1)) ImportExcludeURLsFromFile(OpenDialog1.FileName);
}

void TEditProjectForm::ImportExcludeURLsFromFile(const std::string& fileName) {
  std::string text;
  try {
    // A file that cannot be read is reported with the error's own text, and the list has not been
    // touched at that point.
    text = core::LoadStringFromFile(fileName);
  } catch (const std::exception& error) {
    core::ShowMessageBox(this, error.what(), '!');
    return;
  }
  if (text.empty()) {
    core::ShowMessageBox(
        this, Placed("The file \"%0\" is empty. No URLs have been found.", fileName), 'i');
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int count = ImportExcludeURLs(text);
  // Override cursors form a stack, so this call must match the one above. It comes before the
  // messages, which would otherwise show the waiting cursor.
  QApplication::restoreOverrideCursor();
  UpdateControls();
  if (count == 0) {
    core::ShowMessageBox(this,
                         "No URLs have been found. The URLs must start with \"http://\" and they "
                         "must be separated by tab, comma or return.",
                         'i');
  } else if (count == 1) {
    core::ShowMessageBox(this, "One URL has been added to the list.", 'i');
  } else {
    core::ShowMessageBox(
        this, Placed("%0 URLs have been added to the list.", Text(FormatCount(count))), 'i');
  }
}

int TEditProjectForm::ImportExcludeURLs(std::string_view text) {
  int count = 0;
  size_t start = text.find(kScheme);
  while (start != std::string_view::npos) {
    const size_t end = text.find_first_of("\t,\r\n", start);
    // For the last piece no separator may follow. End is then npos, and the huge length is cut by
    // substr to what is left of the text.
    std::string url = core::ReplaceText(text.substr(start, end - start), "\"", "", true);
    url = std::string(core::TrimBlanks(url));
    if (!url.empty() && core::IsValidURL(url)) {
      ++count;
      url = core::NormalizeURL(url);
      // Rows added earlier in the same import are found here too, so a URL repeated in the file
      // gets one row.
      if (ui::FindListItem(ExcludeURLsListView, url, false) == nullptr) {
        AddListItem(ExcludeURLsListView, url);
      }
    }
    // Resumes one character on and not at the end of the piece, so a scheme inside a piece starts
    // a piece of its own.
    start = text.find(kScheme, start + 1);
  }
  return count;
}

void TEditProjectForm::TestURLBitBtnClick() {
  const std::string url = Text(URLEdit->text());
  // UpdateControls disables the button while the field is empty, so this answers calls that come
  // by another way.
  if (url.empty()) {
    core::ShowMessageBox(this, "You must enter a URL first.", 'i');
    URLEdit->setFocus();
    return;
  }
  core::OpenURL(url, core::WebBrowserPath);
}

void TEditProjectForm::HelpButtonClick() { core::ShowHelpTopic(kEditProjectHelpTopic); }

void TEditProjectForm::LogoImageClick() {
  core::OpenURL(std::string(core::kMakerSiteURL) + kLogoURLPath, core::WebBrowserPath);
}

bool TEditProjectForm::eventFilter(QObject* watched, QEvent* event) {
  // Reacts to the release of the left button; other events on the logo go on to QDialog. Returning
  // true ends the handling of the release here.
  if (watched == LogoImage && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LogoImageClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Returns false in every case, so CheckInput can report and leave in one statement. The page is
// switched before the focus is set, so that the control is visible when it receives it.
bool TEditProjectForm::RefuseInput(std::string_view message, TPage page, QWidget* control) {
  core::ShowMessageBox(this, message, 'i');
  PageControl1->setCurrentIndex(static_cast<int>(page));
  control->setFocus();
  return false;
}

// Checks the pages' required input in tab order and stops at the first problem, so the user sees
// one message at a time. It also rewrites the name and URL fields, and OKButtonClick and
// StoreEditedProject rely on reading those corrected texts.
bool TEditProjectForm::CheckInput() {
  NameEdit->setText(Text(partners::CleanProjectName(Text(NameEdit->text()))));
  const std::string name = Text(NameEdit->text());
  // The default name is refused for a new project alone; an existing project that already carries
  // it can still be edited.
  if (name.empty() || (NewProject && name == core::kNewProjectName)) {
    return RefuseInput("You must enter a project name.", TPage::kGeneral, NameEdit);
  }
  const QString upperName = NameEdit->text().toUpper();
  // The project being edited can itself be in the project list. This lets it keep its name or
  // change just the case, such as "My Site" to "MY SITE", without clashing with its own entry.
  const bool keepsOwnName = !NewProject && Text(NameBeforeEdit).toUpper() == upperName;
  const std::string fileName = core::DatabaseFileNameFor(name);
  for (const auto& project : core::Projects()) {
    const bool nameTaken = Text(project->Name).toUpper() == upperName && !keepsOwnName;
    // Two names of one table file ("My Site", "My-Site", "my site") would share one partner
    // table, at the latest once the data folder is on a file system that ignores case.
    const bool fileTaken = core::SameTableFileName(project->DatabaseFileName, fileName) &&
                           project->Name != NameBeforeEdit;
    // Either clash is enough. Names can differ while their files do not: "My Site" and "My-Site"
    // are different names but lead to one table file.
    if (nameTaken || fileTaken) {
      return RefuseInput("The project name already exists. Please choose another name.",
                         TPage::kGeneral, NameEdit);
    }
  }
  const std::string url = core::WithHTTPScheme(Trimmed(URLEdit->text()));
  // The completed URL is written back before the check, so the user sees the text that is judged
  // and, if it passes, stored.
  URLEdit->setText(Text(url));
  if (!core::IsValidURL(url))
    return RefuseInput("You must enter a valid URL.", TPage::kGeneral, URLEdit);
  if (KeywordListView->topLevelItemCount() == 0) {
    return RefuseInput(
        "It is recommended to enter 2-3 keywords but you must enter at least one keyword.",
        TPage::kKeywords, AddKeywordButton);
  }
  return true;
}

void TEditProjectForm::OKButtonClick() {
  if (EditedProject == nullptr || !CheckInput()) return;
  const std::string name = Text(NameEdit->text());
  if (NewProject) {
    EditedProject->Name = name;
    EditedProject->DatabaseFileName = core::DatabaseFileNameFor(name);
    // Name, file name and path are set together from the checked name, so the three agree for a
    // new project.
    EditedProject->DatabasePath = core::GetAppFolder() + EditedProject->DatabaseFileName;
  } else if (!EditedProject->Rename(name)) {
    return;  // the rename said why; the dialog stays open
  }
  StoreEditedProject();
  accept();
}

// Expects input that CheckInput has accepted and does no checks itself. The company name may be
// empty here; GetProject fills it in.
void TEditProjectForm::StoreEditedProject() {
  EditedProject->URL = Text(URLEdit->text());
  EditedProject->CompanyOrganizationName = Text(CompanyEdit->text());
  EditedProject->K.Clear();
  for (int i = 0; i < KeywordListView->topLevelItemCount(); ++i) {
    // Joins the two columns back into one entry, so a row with "garden tools" and the second
    // frequency text is stored as "garden tools~2".
    EditedProject->K.Add(KeywordEntry(KeywordListView->topLevelItem(i)));
  }
  StoreList(CompetitorListView, EditedProject->C);
  StoreList(ExcludeURLsListView, EditedProject->UE);
  StoreList(ExclusionListView, EditedProject->KE);
}

void TEditProjectForm::reject() {
  // Dropped before the dialog closes, so code that runs once it has closed already gets null from
  // GetProject.
  EditedProject.reset();
  QDialog::reject();
}

}  // namespace tuvaro::ui
