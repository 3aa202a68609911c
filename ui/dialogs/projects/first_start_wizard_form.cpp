/*
 * Leads a new user through four pages: welcome, connection and proxy, site and competitor URLs,
 * and keywords. UpdateButtons derives which controls are enabled from what the controls hold, the
 * current page and the Exited and Finished flags, so it runs after each change. Connection and
 * proxy choices go straight into the core options, while the URL, competitors and keywords stay in
 * the controls until the getters read them. Next on the URL page fetches the site in a worker
 * thread and offers its meta keywords on the last page. Exit and the last Next only set their
 * flags and leave the window open.
 */
#include "ui/dialogs/projects/first_start_wizard_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_html_source_thread.h"
#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/html_extraction.h"
#include "core/web/url_rules.h"
#include "ui/support/logo.h"
#include "ui/support/sample_text.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

// One entry of the connection box. The position in the table is also the index in the box, so
// ConnectionsComboBoxChange can go from the selected index straight to the number of connections.
struct TConnectionChoice {
  const char* Caption;
  int ConcurrentConnections;
};
constexpr std::array<TConnectionChoice, 5> kConnectionChoices{{
    {"28 Kbps Modem", 2},
    {"56 Kbps Modem", 3},
    {"64 Kbps (single ISDN)", 3},
    {"128 Kbps (dual ISDN)", 4},
    {"DSL/cable modem or better", 6},
}};
// An index into kConnectionChoices, not a number of connections: 1 selects "56 Kbps Modem", which
// gives 3 connections. It must stay below the size of the table.
constexpr int kDefaultConnection = 1;

// One sample for each competitor edit, in the order of the edits. GetCompetitors compares by
// position, so an edit still holding its own sample counts as not filled in.
constexpr const char* kCompetitorPlaceholders[] = {"http://www.competitor-1.example",
                                                   "http://www.competitor-2.example",
                                                   "http://www.competitor-3.example"};

constexpr char kLengthyText[] =
    "Links from other web sites to yours bring visitors, and search engines rank a site higher "
    "the more relevant sites link to it.\n\nTUVARO finds web sites that suit yours, helps you "
    "ask them for a link, checks that the links stay in place and builds the link pages of your "
    "site.\n\nThree simple steps follow.";
constexpr char kWizardURLProblem[] =
    "Next becomes available once this box holds the address of your web site with its domain "
    "name, for example www.example.com. A name without a dot (such as localhost) or a short "
    "numeric address (such as 127.0.0.1) cannot be used.";
// The first pair of double quotes is more than punctuation: TestURLAndOfferKeywords replaces what
// stands between them with the user's URL. A rewording has to keep that pair ahead of other
// quotes.
constexpr char kWizardKeywordsExplanation[] =
    "Enter the keywords that web surfers use to find \"your web site\", separated by commas. Two "
    "different but very relevant keywords are recommended, for example: blue shoes, running "
    "shoes";

constexpr std::string_view kNotEnoughMemoryForWizardMessage =
    "There is not enough memory to continue.";

// The parent passed in owns the new control and deletes it, so the wizard's control pointers are
// plain references. The same holds for NewEdit and NewMemo.
QLabel* NewWrappedLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, const char* text, bool readOnly) {
  auto* memo = new QPlainTextEdit(text, parent);
  memo->setObjectName(name);
  memo->setReadOnly(readOnly);
  return memo;
}

// The page's text at once: the wizard's own loop may not return to the event loop for a while.
void RepaintNow(std::initializer_list<QWidget*> controls) {
  for (QWidget* control : controls) control->repaint();
}

}  // namespace

TFirstStartWizardForm::TFirstStartWizardForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("FirstStartWizardForm");
  setWindowTitle("First Start Wizard");
  setWindowIcon(QIcon(LogoPixmap(32)));
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(LogoPixmap(96));
  Image1->setAlignment(Qt::AlignTop);
  dxPageControl1 = new QStackedWidget(this);
  dxPageControl1->setObjectName("dxPageControl1");
  // The order of these four calls gives the pages the stack indexes 0 to 3, which CurrentPage and
  // ShowPage convert to and from TPage. A page added or moved here needs the same change in TPage.
  CreateWelcomePage();
  CreateConnectionPage();
  CreateURLPage();
  CreateKeywordsPage();
  CreateButtons();
  // Comes after all the pages and buttons exist, because connecting needs the controls, and
  // because the texts set below already emit textChanged and so run UpdateButtons, which reads
  // controls of several pages.
  ConnectControls();

  // FormCreate.
  ConnectionsComboBox->setCurrentIndex(kDefaultConnection);
  // Called by hand because setCurrentIndex does not emit activated, the signal connected to this
  // slot. Without the call the core option would not take the default of 3 connections until the
  // user picked an entry.
  ConnectionsComboBoxChange();
  TakeProxyOptions();
  URLEdit->setText(Text(core::kPlaceholderURL));
  SelectSampleTextOnFocus(URLEdit, Text(core::kPlaceholderURL));
  int competitor = 0;
  for (QLineEdit* edit : {Competitor1Edit, Competitor2Edit, Competitor3Edit}) {
    edit->setText(kCompetitorPlaceholders[competitor++]);
  }
  TestingURLLabel->hide();
  ProgressBar1->hide();
  KeywordsMemo->clear();
  ShowPage(TPage::kWelcome);
  // Changing the page is not connected to UpdateButtons, so the state for the welcome page is set
  // explicitly.
  UpdateButtons();
  resize(620, 420);
}

void TFirstStartWizardForm::CreateWelcomePage() {
  // The page starts without a parent; adding it to the stack at the end of the method hands over
  // its ownership. The other page methods work the same way.
  auto* page = new QWidget;
  WelcomeLabel = NewWrappedLabel(
      page, "WelcomeLabel",
      "Drive targeted visitors to your web site! Increase your search engine ranking!");
  LengthyMemo = NewMemo(page, "LengthyMemo", kLengthyText, true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WelcomeLabel);
  layout->addWidget(LengthyMemo);
  dxPageControl1->addWidget(page);
}

void TFirstStartWizardForm::CreateConnectionPage() {
  auto* page = new QWidget;
  Step1Label = NewWrappedLabel(page, "Step1Label", "Step 1 of 3: Select your Internet connection");
  ConnectionsLabel = NewWrappedLabel(page, "ConnectionsLabel", "&Select your Internet connection:");
  ConnectionsComboBox = new QComboBox(page);
  ConnectionsComboBox->setObjectName("ConnectionsComboBox");
  for (const TConnectionChoice& choice : kConnectionChoices) {
    ConnectionsComboBox->addItem(choice.Caption);
  }
  ConnectionsLabel->setBuddy(ConnectionsComboBox);
  UseProxyServerCheckBox = new QCheckBox("&Use Proxy Server:", page);
  UseProxyServerCheckBox->setObjectName("UseProxyServerCheckBox");
  // The three proxy kinds are children of the same page, so Qt makes them exclusive: checking one
  // unchecks the others. Giving them different parents would break this unless they were put in a
  // button group.
  ProxyHTTPRadioButton = new QRadioButton("H&TTP", page);
  ProxyHTTPRadioButton->setObjectName("ProxyHTTPRadioButton");
  ProxySocks4RadioButton = new QRadioButton("SOCKS &4", page);
  ProxySocks4RadioButton->setObjectName("ProxySocks4RadioButton");
  ProxySocks5RadioButton = new QRadioButton("SOCKS &5", page);
  ProxySocks5RadioButton->setObjectName("ProxySocks5RadioButton");
  ProxyServerEdit = NewEdit(page, "ProxyServerEdit");
  ProxyServerLabel = NewWrappedLabel(page, "ProxyServerLabel", "&Proxy Server:");
  ProxyServerLabel->setBuddy(ProxyServerEdit);
  ProxyPortEdit = NewEdit(page, "ProxyPortEdit");
  ProxyPortLabel = NewWrappedLabel(page, "ProxyPortLabel", "Prox&y Port:");
  ProxyPortLabel->setBuddy(ProxyPortEdit);
  ProxyUsernameEdit = NewEdit(page, "ProxyUsernameEdit");
  ProxyUsernameLabel = NewWrappedLabel(page, "ProxyUsernameLabel", "User name (if &required):");
  ProxyUsernameLabel->setBuddy(ProxyUsernameEdit);
  ProxyPasswordEdit = NewEdit(page, "ProxyPasswordEdit");
  ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
  ProxyPasswordLabel = NewWrappedLabel(page, "ProxyPasswordLabel", "Passwor&d (if required):");
  ProxyPasswordLabel->setBuddy(ProxyPasswordEdit);

  auto* kinds = new QHBoxLayout;
  for (QRadioButton* kind :
       {ProxyHTTPRadioButton, ProxySocks4RadioButton, ProxySocks5RadioButton}) {
    kinds->addWidget(kind);
  }
  auto* layout = new QGridLayout(page);
  layout->addWidget(Step1Label, 0, 0, 1, 2);
  layout->addWidget(ConnectionsLabel, 1, 0);
  layout->addWidget(ConnectionsComboBox, 1, 1);
  layout->addWidget(UseProxyServerCheckBox, 2, 0);
  layout->addLayout(kinds, 2, 1);
  // Rows 0 to 2 are taken by the title, the connection box and the proxy kinds. The four pairs
  // fill rows 3 to 6 and leave row at 7, the empty row that is then stretched to keep the controls
  // at the top.
  int row = 3;
  for (auto [label, edit] :
       {std::pair{ProxyServerLabel, ProxyServerEdit}, std::pair{ProxyPortLabel, ProxyPortEdit},
        std::pair{ProxyUsernameLabel, ProxyUsernameEdit},
        std::pair{ProxyPasswordLabel, ProxyPasswordEdit}}) {
    layout->addWidget(label, row, 0);
    layout->addWidget(edit, row++, 1);
  }
  layout->setRowStretch(row, 1);
  dxPageControl1->addWidget(page);
}

void TFirstStartWizardForm::CreateURLPage() {
  auto* page = new QWidget;
  Step2Label = NewWrappedLabel(page, "Step2Label", "Step 2 of 3: Enter URLs");
  URLEdit = NewEdit(page, "URLEdit");
  URLLabel = NewWrappedLabel(page, "URLLabel", "Enter the &URL of your web site:");
  URLLabel->setBuddy(URLEdit);
  URLProblemLabel = NewWrappedLabel(page, "URLProblemLabel", kWizardURLProblem);
  // Hidden only to begin with; from then on UpdateButtons shows or hides it according to the text
  // in URLEdit.
  URLProblemLabel->hide();
  TestingURLLabel = NewWrappedLabel(page, "TestingURLLabel", "Testing URL... Please wait...");
  ProgressBar1 = new QProgressBar(page);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  CompetitorLabel =
      NewWrappedLabel(page, "CompetitorLabel",
                      "Enter up to three URLs of direct &competitors which offer similar "
                      "products or services (you can also leave these fields empty):");
  Competitor1Edit = NewEdit(page, "Competitor1Edit");
  Competitor2Edit = NewEdit(page, "Competitor2Edit");
  Competitor3Edit = NewEdit(page, "Competitor3Edit");
  CompetitorLabel->setBuddy(Competitor1Edit);
  auto* layout = new QVBoxLayout(page);
  // The element type is spelled out because labels, edits and the progress bar have different
  // pointer types, from which no common list type could be deduced.
  for (QWidget* control : std::initializer_list<QWidget*>{
           Step2Label, URLLabel, URLEdit, URLProblemLabel, TestingURLLabel, ProgressBar1,
           CompetitorLabel, Competitor1Edit, Competitor2Edit, Competitor3Edit}) {
    layout->addWidget(control);
  }
  layout->addStretch();
  dxPageControl1->addWidget(page);
}

void TFirstStartWizardForm::CreateKeywordsPage() {
  auto* page = new QWidget;
  Step3Label = NewWrappedLabel(page, "Step3Label", "Last step: Enter keywords");
  KeywordsExplanationMemo =
      NewMemo(page, "KeywordsExplanationMemo", kWizardKeywordsExplanation, true);
  KeywordsMemo = NewMemo(page, "KeywordsMemo", "", false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Step3Label);
  layout->addWidget(KeywordsExplanationMemo);
  layout->addWidget(KeywordsMemo);
  dxPageControl1->addWidget(page);
}

void TFirstStartWizardForm::CreateButtons() {
  ExitButton = NewDialogButton(this, "ExitButton", "&Exit");
  BackButton = NewDialogButton(this, "BackButton", "< &Back");
  NextButton = NewDialogButton(this, "NextButton", "&Next >");
  NextButton->setDefault(true);
  SetCancelButton(BackButton);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ExitButton);
  buttons->addStretch();
  buttons->addWidget(BackButton);
  buttons->addWidget(NextButton);
  auto* body = new QHBoxLayout;
  body->addWidget(Image1);
  body->addWidget(dxPageControl1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
}

void TFirstStartWizardForm::ConnectControls() {
  connect(ExitButton, &QPushButton::clicked, this, &TFirstStartWizardForm::ExitButtonClick);
  connect(BackButton, &QPushButton::clicked, this, &TFirstStartWizardForm::BackButtonClick);
  connect(NextButton, &QPushButton::clicked, this, &TFirstStartWizardForm::NextButtonClick);
  // The activated signal comes only from a choice by the user, so setting the index in code does
  // not write the option.
  connect(ConnectionsComboBox, &QComboBox::activated, this,
          &TFirstStartWizardForm::ConnectionsComboBoxChange);
  // Uses clicked rather than toggled, so that setChecked in TakeProxyOptions and StoreProxyOptions
  // does not run the slot and move the focus. Code that changes the box itself has to see to
  // UpdateButtons.
  connect(UseProxyServerCheckBox, &QCheckBox::clicked, this,
          &TFirstStartWizardForm::UseProxyServerCheckBoxClick);
  // Switching kinds emits toggled for the button going off and for the one going on, so
  // UpdateButtons runs twice. It only recomputes state, so the repetition changes nothing.
  for (QRadioButton* kind :
       {ProxyHTTPRadioButton, ProxySocks4RadioButton, ProxySocks5RadioButton}) {
    connect(kind, &QRadioButton::toggled, this, &TFirstStartWizardForm::UpdateButtons);
  }
  for (QLineEdit* edit : {ProxyServerEdit, ProxyPortEdit, ProxyUsernameEdit, ProxyPasswordEdit,
                          URLEdit, Competitor1Edit, Competitor2Edit, Competitor3Edit}) {
    connect(edit, &QLineEdit::textChanged, this, &TFirstStartWizardForm::UpdateButtons);
  }
  connect(KeywordsMemo, &QPlainTextEdit::textChanged, this, &TFirstStartWizardForm::UpdateButtons);
  for (QPlainTextEdit* memo : {LengthyMemo, KeywordsExplanationMemo}) {
    connect(memo, &QPlainTextEdit::selectionChanged, this, [memo] { ExplanationMemoClick(memo); });
  }
}

// Loads the stored proxy options into the controls; StoreProxyOptions is the way back. A ProxyKind
// other than these three spellings leaves all three radio buttons unchecked.
void TFirstStartWizardForm::TakeProxyOptions() {
  UseProxyServerCheckBox->setChecked(core::UseProxy);
  ProxyHTTPRadioButton->setChecked(core::ProxyKind == "HTTP");
  ProxySocks4RadioButton->setChecked(core::ProxyKind == "Socks4");
  ProxySocks5RadioButton->setChecked(core::ProxyKind == "Socks5");
  ProxyServerEdit->setText(Text(core::ProxyServer));
  // An unused port of 0 or 80 is shown as an empty field. With the proxy off, 80 gives an empty
  // edit and 8080 gives "8080"; with the proxy on, 80 is shown as well.
  const bool showPort = core::UseProxy || (core::ProxyPort != 0 && core::ProxyPort != 80);
  ProxyPortEdit->setText(showPort ? QString::number(core::ProxyPort) : QString());
  ProxyUsernameEdit->setText(Text(core::ProxyUsername));
  ProxyPasswordEdit->setText(Text(core::ProxyPassword));
}

// Returns the edit's text as it stands. Once Next was pressed on the URL page, that is the trimmed
// address with its scheme, because TestURLAndOfferKeywords writes it back.
std::string TFirstStartWizardForm::GetURL() const { return Text(URLEdit->text()); }

// Adds the usable competitor addresses to the list without clearing it first. Empty edits,
// untouched samples and addresses refused by IsValidURL are left out silently.
void TFirstStartWizardForm::GetCompetitors(core::TStringList& list) const {
  int index = 0;
  for (const QLineEdit* edit : {Competitor1Edit, Competitor2Edit, Competitor3Edit}) {
    const std::string text = Text(edit->text());
    if (!text.empty() && text != kCompetitorPlaceholders[index] && core::IsValidURL(text)) {
      list.Add(core::WithHTTPScheme(text));
    }
    // Advances for skipped edits too, so that each edit is compared with its own sample.
    ++index;
  }
}

// Splits the memo at commas, trims each part and drops the blank ones. For example, "blue shoes, ,
// running shoes" adds "blue shoes~1" and "running shoes~1". Fields are counted from 1.
void TFirstStartWizardForm::GetKeywords(core::TStringList& list) const {
  const std::string text = Text(KeywordsMemo->toPlainText());
  const int count = core::GetFieldCount(text, ",");
  for (int n = 1; n <= count; ++n) {
    // The field gets a name because part is only a view; the characters must outlive it until the
    // entry is built.
    const std::string field = core::GetNthField(text, ",", n);
    const std::string_view part = core::TrimBlanks(field);
    if (!part.empty()) list.Add(std::string(part) + "~1");
  }
}

TFirstStartWizardForm::TPage TFirstStartWizardForm::CurrentPage() const {
  return static_cast<TPage>(dxPageControl1->currentIndex());
}

// Only switches the page. The caller has to run UpdateButtons afterwards, since Back and Next
// depend on the page.
void TFirstStartWizardForm::ShowPage(TPage page) {
  dxPageControl1->setCurrentIndex(static_cast<int>(page));
}

// Recomputes the enabled state from scratch and keeps nothing between calls, so it can be called
// at any time once the controls exist. A new input that affects Back, Next or the proxy fields has
// to be connected to it in ConnectControls.
void TFirstStartWizardForm::UpdateButtons() {
  const bool proxy = UseProxyServerCheckBox->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{
           ProxyHTTPRadioButton, ProxySocks4RadioButton, ProxySocks5RadioButton, ProxyServerLabel,
           ProxyServerEdit, ProxyPortLabel, ProxyPortEdit}) {
    SetControlEnabled(control, proxy);
  }
  // User name and password open only for HTTP and SOCKS 5. With SOCKS 4 or no kind checked they
  // stay disabled, though their texts are kept and still stored.
  const bool login =
      proxy && (ProxyHTTPRadioButton->isChecked() || ProxySocks5RadioButton->isChecked());
  for (QWidget* control : std::initializer_list<QWidget*>{ProxyUsernameLabel, ProxyUsernameEdit,
                                                          ProxyPasswordLabel, ProxyPasswordEdit}) {
    SetControlEnabled(control, login);
  }
  // Once either flag is set, Back, Next and Exit are all disabled, whatever the page.
  const bool open = !Exited && !Finished;
  const TPage page = CurrentPage();
  SetControlEnabled(BackButton, open && page != TPage::kWelcome);
  SetControlEnabled(ExitButton, open);
  const std::string url = Trimmed(URLEdit->text());
  const bool urlAccepted = core::IsValidURL(url);
  // An empty box disables Next without showing the explanation; that appears only when something
  // was entered and refused.
  URLProblemLabel->setVisible(!url.empty() && !urlAccepted);
  const bool pageDone = page == TPage::kWelcome || page == TPage::kConnection ||
                        (page == TPage::kURL && urlAccepted) ||
                        (page == TPage::kKeywords && !Trimmed(KeywordsMemo->toPlainText()).empty());
  SetControlEnabled(NextButton, open && pageDone);
}

// Writes the option at once, without waiting for Next. Index 4 gives 6 connections, and an index
// outside the table, such as -1 for no selection, also falls back to the last entry.
void TFirstStartWizardForm::ConnectionsComboBoxChange() {
  const int index = ConnectionsComboBox->currentIndex();
  core::ConcurrentConnectionCount =
      index >= 0 && index < static_cast<int>(kConnectionChoices.size())
          ? kConnectionChoices[static_cast<size_t>(index)].ConcurrentConnections
          : kConnectionChoices.back().ConcurrentConnections;
}

void TFirstStartWizardForm::UseProxyServerCheckBoxClick() {
  if (UseProxyServerCheckBox->isChecked() && isVisible()) {
    // A disabled widget cannot take the focus, and UpdateButtons would enable this edit only
    // afterwards, so it is enabled here first.
    ProxyServerEdit->setEnabled(true);
    ProxyServerEdit->setFocus();
  }
  UpdateButtons();
}

void TFirstStartWizardForm::BackButtonClick() {
  if (CurrentPage() != TPage::kWelcome) {
    ShowPage(static_cast<TPage>(static_cast<int>(CurrentPage()) - 1));
    UpdateButtons();
  }
}

// Only records the wish to leave; the window is not closed here. UpdateButtons then disables the
// three buttons, since the wizard is no longer open.
void TFirstStartWizardForm::ExitButtonClick() {
  Exited = true;
  UpdateButtons();
}

// A first request to close counts as a click on Exit and is then passed to the base class. If
// ExitButton is disabled while neither flag is set, the request is ignored and the window stays.
void TFirstStartWizardForm::reject() {
  if (!Exited && !Finished && ExitButton->isEnabled()) ExitButtonClick();
  if (Exited || Finished) TStatusWindow::reject();
}

void TFirstStartWizardForm::NextButtonClick() {
  const TPage page = CurrentPage();
  if (page == TPage::kWelcome) {
    ShowPage(TPage::kConnection);
    ConnectionsComboBox->setFocus();
  } else {
    // Runs on leaving each page after the first, so the proxy options are stored before the URL
    // page starts its fetch, and a later Next stores them again.
    StoreProxyOptions();
    if (page == TPage::kConnection) {
      ShowPage(TPage::kURL);
      URLEdit->setFocus();
    } else if (page == TPage::kURL) {
      TestURLAndOfferKeywords();
    } else {
      Finished = true;
    }
  }
  // Has to come last: it sees the new page or flag, and it replaces the blanket enabling done by
  // SetFetching with the state proper to the page.
  UpdateButtons();
}

// Copies the proxy controls into the core options. If no kind is checked, ProxyKind keeps its
// previous value.
void TFirstStartWizardForm::StoreProxyOptions() {
  core::UseProxy = UseProxyServerCheckBox->isChecked();
  if (ProxyHTTPRadioButton->isChecked()) core::ProxyKind = "HTTP";
  if (ProxySocks4RadioButton->isChecked()) core::ProxyKind = "Socks4";
  if (ProxySocks5RadioButton->isChecked()) core::ProxyKind = "Socks5";
  core::ProxyServer = Text(ProxyServerEdit->text());
  core::ProxyPassword = Text(ProxyPasswordEdit->text());
  core::ProxyUsername = Text(ProxyUsernameEdit->text());
  core::ProxyPort = static_cast<int>(std::lround(core::StrToNumber(Text(ProxyPortEdit->text()))));
  // A proxy without a server cannot be used, so the option and the box are both switched off,
  // overruling the value stored above. The box's slot does not run for this; the UpdateButtons at
  // the end of NextButtonClick disables the proxy fields.
  if (core::ProxyServer.empty()) {
    core::UseProxy = false;
    UseProxyServerCheckBox->setChecked(false);
  }
}

// Switches the buttons and the URL controls together and shows the progress controls during the
// fetch. Ending a fetch enables all five without regard to the page, so UpdateButtons must follow.
void TFirstStartWizardForm::SetFetching(bool fetching) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{ExitButton, URLLabel, URLEdit, BackButton, NextButton}) {
    control->setEnabled(!fetching);
  }
  TestingURLLabel->setVisible(fetching);
  ProgressBar1->setVisible(fetching);
  RepaintNow({ExitButton, URLLabel, URLEdit, BackButton, NextButton});
}

// Completes the URL, adds the site's meta keywords to the memo and moves on to the keywords page.
// A failed fetch does not hold the user back: the page is shown all the same, just without
// suggestions.
void TFirstStartWizardForm::TestURLAndOfferKeywords() {
  SetFetching(true);
  const std::string url = core::WithHTTPScheme(Trimmed(URLEdit->text()));
  URLEdit->setText(Text(url));
  std::string page;
  // Both tests are needed, because FetchPage also returns true with an empty text when the time
  // runs out.
  if (FetchPage(url, page) && !page.empty()) {
    if (const auto keywords = core::GetMetaKeywordList(page); keywords.has_value()) {
      for (const std::string& keyword : *keywords) {
        // The memo is read anew for each keyword, so this drops repeats within the page's own list
        // as well as words the user typed or an earlier visit to this step added.
        if (KeywordInMemo(keyword)) continue;
        const QString memo = KeywordsMemo->toPlainText();
        KeywordsMemo->setPlainText(memo.isEmpty() ? Text(keyword) : memo + ", " + Text(keyword));
      }
    }
  }
  SetFetching(false);
  NextButton->setFocus();
  ShowPage(TPage::kKeywords);
  // Starts from the constant rather than from the memo, so that going back and entering another
  // URL finds the original wording again.
  QString explanation = kWizardKeywordsExplanation;
  const qsizetype open = explanation.indexOf('"');
  const qsizetype close = open < 0 ? -1 : explanation.indexOf('"', open + 1);
  // Replaces the text between the quotes but not the quotes. For "your web site" close is open +
  // 14, so 13 characters are replaced. With no quotes both indexes are -1, with a single one close
  // is -1, and the text stays as it is.
  if (close > open) explanation.replace(open + 1, close - open - 1, Text(Trimmed(URLEdit->text())));
  KeywordsExplanationMemo->setPlainText(explanation);
  KeywordsMemo->setFocus();
}

// Compares whole trimmed fields, not parts of them: with "blue shoes" in the memo, "shoes" is
// still missing. The comparison is case sensitive.
bool TFirstStartWizardForm::KeywordInMemo(const std::string& keyword) const {
  const std::string text = Text(KeywordsMemo->toPlainText());
  const int count = core::GetFieldCount(text, ",");
  for (int n = 1; n <= count; ++n) {
    const std::string field = core::GetNthField(text, ",", n);
    if (core::TrimBlanks(field) == keyword) return true;
  }
  return false;
}

// Fetches the page in a worker while this thread keeps handling messages. Returns false when the
// worker could not be created or prepared or the transfer failed; text is then empty. Running out
// of time is not a failure: the result is true and text stays empty.
bool TFirstStartWizardForm::FetchPage(const std::string& url, std::string& text) {
  ProgressBar1->setRange(0, kFetchSeconds);
  ProgressBar1->setValue(0);
  text.clear();
  // Declared outside the try block so that the end of the method can still stop a worker left over
  // from a timeout or an exception. A null pointer there means nothing is left to stop.
  std::unique_ptr<core::TGetHTMLSourceThread> worker;
  bool result = true;
  try {
    try {
      worker = std::make_unique<core::TGetHTMLSourceThread>();
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!worker->Prepare(url, false)) {
      // Terminate comes before Resume so that the request to stop is in place when the thread
      // runs. The worker is then waited for and released before the throw, so the final block
      // finds nothing to do.
      worker->Terminate();
      worker->Resume();
      worker->WaitFor();
      worker.reset();
      throw std::runtime_error(std::string(kNotEnoughMemoryForWizardMessage));
    }
    worker->Resume();
    int seconds = 0;
    // Each round waits about a second and moves the bar one step. The last round raises seconds to
    // kFetchSeconds + 1, and the min keeps the bar within its range.
    while (!worker->IsFinished() && seconds <= kFetchSeconds) {
      core::ProcessMessagesAndSleep(1000);
      ProgressBar1->setValue(std::min(++seconds, kFetchSeconds));
    }
    if (worker->IsFinished()) {
      // Waits for the thread to end before its result is read. Releasing the worker after taking
      // the text marks the fetch as complete for the block at the end.
      worker->WaitFor();
      if (!worker->Succeeded()) {
        throw std::runtime_error("The web site \"" + url + "\" could not be accessed.");
      }
      text = worker->GetHTML();
      worker.reset();
    }
  } catch (const std::exception& error) {
    core::ShowMessageBox(this, error.what(), 'i');
    result = false;
  }
  // A worker is still held after a timeout or a failed transfer. It is destroyed on return, so its
  // thread has to be stopped and waited for first. The qualified call below picks the base version
  // even if the derived class overrides Stop.
  if (worker != nullptr) {
    QCoreApplication::processEvents();
    // The base Stop aborts the transfer without raising in this thread.
    worker->core::TWorkerThread::Stop();
    worker->WaitFor();
  }
  return result;
}

}  // namespace tuvaro::ui
