/*
 * Collects the data of one web site in a dialog, checks it and stores it in the partner list,
 * optionally filling some fields from a lookup on a worker thread. Setup must come first, because
 * showing the window and every button rely on the project and list it keeps. Adding runs
 * CheckInput and then AddToList, and each later step happens only if the one before succeeded. The
 * lookup waits in a polling loop that keeps handling events, so lookupRunning_ disables the
 * dialog's controls meanwhile. CheckURL writes the normalized address back to URLEdit, from where
 * both paths read it.
 */
#include "ui/dialogs/web_sites/add_web_site_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>
#include <new>
#include <tuple>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "partners/search_results.h"
#include "platform/ascii_case.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/partners/category_names.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/sample_text.h"
#include "ui/support/worker_release.h"

namespace tuvaro::ui {
namespace {

constexpr char kAddWebSiteHelpTopic[] = "TheAddWebSitewindow";
constexpr std::string_view kNewURLStart = "http://www.";
constexpr char kFullRelevanceText[] = "100";
constexpr int kRelevanceDigits = 3;
constexpr int kComboRows = 30;
// One poll a second lets the lookup loop use its counter as elapsed seconds.
constexpr int kAddWebSitePollMilliseconds = 1000;

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

TAddWebSiteForm::TAddWebSiteForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("AddWebSiteForm");
  setWindowTitle("Add Web Site");
  auto* layout = new QVBoxLayout(this);
  URLEdit = AddEdit(URLLabel, "URLEdit", "Enter &URL:");
  SelectSampleTextOnFocus(URLEdit, core::ToQString(kNewURLStart));
  CategoryLabel = new QLabel("Ca&tegory:", this);
  CategoryComboBox = new QComboBox(this);
  SubCategoryLabel = new QLabel("&Sub Category:", this);
  SubCategoryComboBox = new QComboBox(this);
  for (const auto& [label, box, name] :
       {std::tuple{CategoryLabel, CategoryComboBox, "CategoryComboBox"},
        std::tuple{SubCategoryLabel, SubCategoryComboBox, "SubCategoryComboBox"}}) {
    box->setObjectName(name);
    box->setMaxVisibleItems(kComboRows);
    KeepComboBoxWidth(box, kCategoryBoxCharacters);
    label->setBuddy(box);
    layout->addWidget(label);
    layout->addWidget(box);
  }
  RelevanceEdit = AddEdit(RelevanceLabel, "RelevanceEdit", "&Relevance (in %):");
  RelevanceEdit->setMaxLength(kRelevanceDigits);
  LinkTextEdit = AddEdit(LinkTextLabel, "LinkTextEdit", "&Link Text (in your link pages):");
  DescriptionLabel = new QLabel("&Description (in your link pages):", this);
  DescriptionMemo = new QPlainTextEdit(this);
  DescriptionMemo->setObjectName("DescriptionMemo");
  DescriptionMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab leaves the memo for the next field instead of inserting a tab character.
  DescriptionMemo->setTabChangesFocus(true);
  DescriptionLabel->setBuddy(DescriptionMemo);
  layout->addWidget(DescriptionLabel);
  layout->addWidget(DescriptionMemo);
  EmailEdit = AddEdit(EmailLabel, "EmailEdit", "&Email address (optional):");

  GetInformationButton = AddButton("GetInformationButton", "&Get Information Online...");
  // Set after AddButton has switched autoDefault off, so Enter in a single-line field starts the
  // lookup.
  GetInformationButton->setDefault(true);
  AddNewButton = AddButton("AddNewButton", "Add &To List And Add Another");
  AddCloseButton = AddButton("AddCloseButton", "&Add To List And Close");
  CancelButton = AddButton("CancelButton", "&Cancel");
  HelpButton = AddButton("HelpButton", "&Help");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button :
       {GetInformationButton, AddNewButton, AddCloseButton, CancelButton, HelpButton}) {
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  // The activated signal comes only from a choice by the user, so the setCurrentIndex calls inside
  // CategoryBoxChange do not call it again.
  connect(CategoryComboBox, &QComboBox::activated, this, [this] { CategoryBoxChange(true); });
  connect(SubCategoryComboBox, &QComboBox::activated, this, [this] { CategoryBoxChange(false); });
  connect(GetInformationButton, &QPushButton::clicked, this, [this] { GetInformationOnline(); });
  connect(AddNewButton, &QPushButton::clicked, this, [this] { AddNewButtonClick(); });
  connect(AddCloseButton, &QPushButton::clicked, this, [this] { AddCloseButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kAddWebSiteHelpTopic); });
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

// Appends the label and its field to the dialog's layout, which must exist already; the order of
// the calls is the order on screen. The label is handed back through the reference.
QLineEdit* TAddWebSiteForm::AddEdit(QLabel*& label, const char* name, const char* caption) {
  label = new QLabel(caption, this);
  auto* edit = new QLineEdit(this);
  edit->setObjectName(name);
  label->setBuddy(edit);
  layout()->addWidget(label);
  layout()->addWidget(edit);
  return edit;
}

QPushButton* TAddWebSiteForm::AddButton(const char* name, const char* caption) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  // Without this a focused button would take over as default and Enter would no longer mean the
  // lookup.
  button->setAutoDefault(false);
  return button;
}

bool TAddWebSiteForm::Setup(TPartnerList& partners, core::TProject* project, std::string_view url) {
  core::Assert(project != nullptr, "TAddWebSiteForm.Setup: no project");
  Partners = &partners;
  Project = project;
  // Only remembered here; the first showEvent puts it into the field.
  StartURL = url.empty() ? std::string(kNewURLStart) : std::string(url);
  FillCategoryComboBoxes();
  return true;
}

void TAddWebSiteForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The starting texts are set on the first showing only, so showing the window again keeps what
  // was typed.
  if (shownOnce_) return;
  shownOnce_ = true;
  URLEdit->setText(core::ToQString(StartURL));
  RelevanceEdit->setText(kFullRelevanceText);
  LinkTextEdit->setText(core::ToQString(core::kEditEntry));
  DescriptionMemo->setPlainText(core::ToQString(core::kEditEntry));
  UpdateControls();
  URLEdit->setFocus();
}

void TAddWebSiteForm::FillCategoryComboBoxes() {
  for (const bool isCategory : {true, false}) {
    QComboBox* box = isCategory ? CategoryComboBox : SubCategoryComboBox;
    // Clearing and refilling would otherwise send index changes for choices the user did not make.
    const QSignalBlocker blocker(box);
    const int index = box->currentIndex();
    box->clear();
    for (const std::string& item :
         CategoryPickItems(isCategory ? Project->Cat : Project->SubCat, isCategory)) {
      box->addItem(core::ToQString(item));
    }
    // Keeps the chosen position across the rebuild. The first fill finds -1 and selects entry 0; a
    // box that shrank from 5 entries to 3 while entry 4 was chosen also falls back to 0.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0);
  }
}

void TAddWebSiteForm::CategoryBoxChange(bool isCategory) {
  QComboBox* box = isCategory ? CategoryComboBox : SubCategoryComboBox;
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  const std::string picked = box->currentText().toStdString();
  // The separator is no category, so choosing it goes back to the first entry.
  if (picked == kCategorySeparatorItem) {
    box->setCurrentIndex(0);
    return;
  }
  if (picked != texts.AddNewItem) return;
  const std::string name = InputCategoryName(this, texts.AddCaption, texts.NamePrompt, "");
  // An empty name means nothing is to be added; the box must still leave the add-new entry, which
  // is no category either.
  if (name.empty()) {
    box->setCurrentIndex(0);
    return;
  }
  core::TStringList& names = isCategory ? Project->Cat : Project->SubCat;
  names.Add(name);
  // The boxes are rebuilt before the selection below, because a position in the list is used there
  // as a position in the box.
  FillCategoryComboBoxes();
  emit CategoriesChanged();
  // A name the list held already in another letter case selects the entry the list keeps.
  box->setCurrentIndex(names.IndexOf(name));
}

void TAddWebSiteForm::UpdateControls() {
  // Disabling the direct children is enough, as Qt disables what they contain. Child windows are
  // left out: the progress window is a child of this dialog, and its Cancel must work during the
  // lookup.
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!control->isWindow()) control->setEnabled(!lookupRunning_);
  }
}

// Returns false in every case, so that a check can show its message, move the focus and fail in
// one statement.
bool TAddWebSiteForm::Refuse(std::string_view message, QWidget* control) {
  core::ShowMessageBox(this, message, 'i');
  control->setFocus();
  return false;
}

bool TAddWebSiteForm::CheckURL() {
  const std::string typed = TextOf(URLEdit);
  if (typed.empty() || !core::IsValidURL(typed)) return Refuse(kInvalidURLMessage, URLEdit);
  // An address typed with "https://" keeps it: only one without a scheme gets "http://".
  const std::string normal = core::NormalizeURL(core::WithHTTPScheme(typed));
  // The normalized form is tested as well, since an address can pass the first test and still
  // yield no web link.
  if (core::WebLinkURL(normal).empty()) return Refuse(kInvalidURLMessage, URLEdit);
  URLEdit->setText(core::ToQString(normal));
  return true;
}

int TAddWebSiteForm::Relevance() const { return core::ReadInteger(TextOf(RelevanceEdit)); }

bool TAddWebSiteForm::CheckInput() {
  // The first failing check ends the run, so the user sees one message at a time with the focus on
  // the field it concerns.
  if (!CheckURL()) return false;
  // The index is negative when the box has no entry selected, as with an empty box.
  if (CategoryComboBox->currentIndex() < 0) return Refuse(kSelectCategoryMessage, CategoryComboBox);
  if (SubCategoryComboBox->currentIndex() < 0)
    return Refuse(kSelectSubCategoryMessage, SubCategoryComboBox);
  const int relevance = Relevance();
  // The length limit of three characters still lets 0 and 101 to 999 through.
  if (relevance < 1 || relevance > 100) return Refuse(kRelevanceRangeMessage, RelevanceEdit);
  return true;
}

bool TAddWebSiteForm::AddToList() {
  // Blank texts get the placeholder entry before they are read below, so the stored partner does
  // not have them blank.
  if (IsBlank(LinkTextEdit->text())) LinkTextEdit->setText(core::ToQString(core::kEditEntry));
  if (IsBlank(DescriptionMemo->toPlainText()))
    DescriptionMemo->setPlainText(core::ToQString(core::kEditEntry));
  const std::string url = TextOf(URLEdit);
  const std::string linkText = TextOf(LinkTextEdit);
  Partners->CloseListTableForChanges();
  // Holds the message until the table is open again.
  std::string notStored;
  try {
    // A URL the table holds already adds nothing; its row is still focused.
    Partners->AddWebSiteToList(*Project, url, linkText,
                               CategoryComboBox->currentText().toStdString(),
                               SubCategoryComboBox->currentText().toStdString(), linkText,
                               DescriptionMemo->toPlainText().toStdString(), Relevance(),
                               TextOf(EmailEdit), "", partners::kPartnerEnteredByHand);
  } catch (const partners::EPartnerNotStored& failure) {
    notStored = core::ReplaceText(core::kPartnerNotStoredMessage, "%0", failure.what(), false);
  }
  // Reached after a successful store and after EPartnerNotStored alike, so the list is not left
  // closed in either case.
  if (!Partners->Table().Active()) Partners->OpenListTable();
  // Told only now, so that the list behind the message shows its rows; the dialog keeps what was
  // typed, so that nothing is lost when the disk has room again.
  if (!notStored.empty()) {
    core::ShowMessageBox(this, notStored, '!');
    return false;
  }
  // The search uses the lower-case form of the URL, while the partner was stored with the URL as
  // it stands in the field. A negative index means there is no entry to delete.
  const int excluded = Project->UE.IndexOf(platform::AsciiLowerCase(url));
  if (excluded >= 0) Project->UE.Delete(excluded);
  emit WebSiteAdded(core::ToQString(url));
  return true;
}

void TAddWebSiteForm::AddCloseButtonClick() {
  // When a check or the storing fails, the dialog stays open with its input.
  if (!CheckInput() || !AddToList()) return;
  accept();
}

void TAddWebSiteForm::AddNewButtonClick() {
  if (!CheckInput() || !AddToList()) return;
  // The categories and the relevance keep their values for the next site. The link text and
  // description may stay empty here, as AddToList replaces blank ones.
  URLEdit->setText(core::ToQString(kNewURLStart));
  LinkTextEdit->clear();
  EmailEdit->clear();
  DescriptionMemo->clear();
  URLEdit->setFocus();
}

void TAddWebSiteForm::GetInformationOnline() {
  if (!CheckURL()) return;
  const std::string url = TextOf(URLEdit);
  TClosingProgress progress;
  try {
    progress.reset(new TMyProgressForm(this));
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kLookupNoMemoryMessage, 'i');
    return;
  }
  progress->ProgressBar1->setRange(0, kLookupSeconds);
  progress->SetStatus(kLookupStatus);
  progress->setWindowTitle(core::ToQString(url));
  progress->show();
  // The wait below handles events, so without this the user could start a second lookup or add the
  // site in the middle of the first.
  lookupRunning_ = true;
  UpdateControls();

  std::string failure;
  std::unique_ptr<core::GetLinkInformationThread> worker;
  {
    // Declared after the worker pointer and in an inner scope, so it is destroyed while that
    // pointer still exists and before the progress window goes and the controls return.
    const TWorkerRelease<core::GetLinkInformationThread> release(worker);
    try {
      worker = std::make_unique<core::GetLinkInformationThread>();
      if (!worker->Prepare(Project, url, false, false)) {
        // A null worker makes both the start and the waiting loop fall through to the message at
        // the end.
        worker.reset();
        failure = kLookupNoMemoryMessage;
      }
    } catch (const std::bad_alloc&) {
      worker.reset();
      failure = kLookupNoMemoryMessage;
    }
    if (worker != nullptr) worker->Resume();
    // Cancel and the time cap end the wait without a word; a cancelled worker's results are not
    // taken, as it may still be writing them.
    for (int counter = 0; worker != nullptr && counter <= kLookupSeconds; ++counter) {
      // Tested before IsFinished, so a cancel wins even when the worker has finished in the same
      // second.
      if (progress->Canceled()) break;
      if (worker->IsFinished()) {
        // The thread is joined before its results are read.
        worker->WaitFor();
        // The fields are overwritten only on success; a failed lookup keeps what the user typed.
        if (worker->Succeeded()) {
          LinkTextEdit->setText(core::ToQString(worker->GetTitle()));
          EmailEdit->setText(core::ToQString(worker->GetEmailAddresses()));
          DescriptionMemo->setPlainText(core::ToQString(worker->GetDescription()));
        } else {
          failure = kLookupFailedMessage;
        }
        break;
      }
      // Handling events here is what lets a click on Cancel be noticed in the next round.
      core::ProcessMessagesAndSleep(kAddWebSitePollMilliseconds);
      progress->SetPosition(counter + 1);
    }
  }
  // The progress window goes first, so that it does not stand beside the message; the controls
  // stay disabled until the message is closed.
  progress.reset();
  if (!failure.empty()) core::ShowMessageBox(this, failure, '!');
  lookupRunning_ = false;
  UpdateControls();
}

}  // namespace tuvaro::ui
