/*
 * Collects changes for the selected web pages and returns them as a text of commands instead of
 * touching any partner. Each row pairs a check box with a combo box: picking a value ticks the
 * row, and only ticked rows become commands. Setup must follow construction, since it fills the
 * boxes and stores the project; GetChangeCommands gives a result only after the dialog was
 * accepted. The project's category lists are the exception: a new name goes into them immediately.
 */
#include "ui/dialogs/web_sites/change_web_sites_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "partners/change_commands.h"
#include "partners/partner_record.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/partners/category_names.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

constexpr char kChangeWebSitesHelpTopic[] = "TheChangeWebSiteswindow";

// Quotes the text currently shown in the box: field F with Travel selected gives SETSTRING F =
// "Travel".
std::string SetStringCommand(std::string_view field, const QComboBox* box) {
  return "SETSTRING " + std::string(field) + " = \"" + box->currentText().toStdString() + "\"";
}

// True only when the box shows exactly checkItem, so the caller must pass the same text the box
// was filled with; any other text gives false.
std::string SetBoolCommand(std::string_view field, const QComboBox* box, const char* checkItem) {
  return "SETBOOL " + std::string(field) + " = " +
         (box->currentText() == checkItem ? "true" : "false");
}

// Preselects the first row, so a row that is ticked without touching its box stands for the first
// choice.
void FillTwoRows(QComboBox* box, const char* first, const char* second) {
  box->addItem(first);
  box->addItem(second);
  box->setMaxVisibleItems(2);
  ui::FitComboDropDownWidth(box, -1);
  box->setCurrentIndex(0);
}

}  // namespace

// CustomizeWindowHint switches off the default title bar buttons, leaving just the title.
TChangeWebSitesForm::TChangeWebSitesForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("ChangeWebSitesForm");
  setWindowTitle("Change Selected Web Pages");
  auto* grid = new QGridLayout(this);
  ExplanationLabel = new QLabel("Change the selected web pages the following way:", this);
  ExplanationLabel->setObjectName("ExplanationLabel");
  grid->addWidget(ExplanationLabel, 0, 0, 1, 2);
  // The order of the AddRow calls is the order on screen, as each one appends below the last. The
  // label holds row 0, so the five pairs take rows 1 to 5 and the buttons row 6.
  StatusComboBox =
      AddRow(StatusCheckBox, "StatusCheckBox", "Change the status to:", "StatusComboBox");
  LinksBackComboBox = AddRow(LinksBackCheckBox, "LinksBackCheckBox",
                             "Change \"Links Back\" to:", "LinksBackComboBox");
  IncludeInLinkPagesComboBox =
      AddRow(IncludeInLinkPagesCheckBox, "IncludeInLinkPagesCheckBox",
             "Change \"Include In Link Pages\" to:", "IncludeInLinkPagesComboBox");
  CategoryComboBox =
      AddRow(CategoryCheckBox, "CategoryCheckBox", "Change the category to:", "CategoryComboBox");
  SubCategoryComboBox = AddRow(SubCategoryCheckBox, "SubCategoryCheckBox",
                               "Change the sub category to:", "SubCategoryComboBox");
  for (QComboBox* box : {CategoryComboBox, SubCategoryComboBox})
    KeepComboBoxWidth(box, kCategoryBoxCharacters);

  ChangeButton = new QPushButton("Change &Selected Web Pages", this);
  ChangeButton->setObjectName("ChangeButton");
  ChangeButton->setDefault(true);
  CancelButton = new QPushButton("&Cancel", this);
  CancelButton->setObjectName("CancelButton");
  HelpButton = new QPushButton("&Help", this);
  HelpButton->setObjectName("HelpButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {ChangeButton, CancelButton, HelpButton}) buttons->addWidget(button);
  grid->addLayout(buttons, grid->rowCount(), 0, 1, 2);

  // toggled also fires when code sets a tick, so the button follows the ticks made by the combo
  // box handlers.
  for (QCheckBox* box : {StatusCheckBox, LinksBackCheckBox, IncludeInLinkPagesCheckBox,
                         CategoryCheckBox, SubCategoryCheckBox}) {
    connect(box, &QCheckBox::toggled, this, [this] { UpdateChangeButton(); });
  }
  // activated fires only on a user's choice, not on setCurrentIndex. The status and links back
  // handlers can therefore set each other's box without calling each other in a circle, and Setup
  // can select rows without ticking anything.
  connect(StatusComboBox, &QComboBox::activated, this, [this] { StatusComboBoxChange(); });
  connect(LinksBackComboBox, &QComboBox::activated, this, [this] { LinksBackComboBoxChange(); });
  connect(IncludeInLinkPagesComboBox, &QComboBox::activated, this,
          [this] { IncludeInLinkPagesCheckBox->setChecked(true); });
  connect(CategoryComboBox, &QComboBox::activated, this, [this] { CategoryBoxChange(true); });
  connect(SubCategoryComboBox, &QComboBox::activated, this, [this] { CategoryBoxChange(false); });
  connect(ChangeButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpButton, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kChangeWebSitesHelpTopic); });
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

QComboBox* TChangeWebSitesForm::AddRow(QCheckBox*& checkBox, const char* checkName,
                                       const char* caption, const char* boxName) {
  // The cast relies on the constructor installing the grid layout before its first AddRow call.
  auto* grid = static_cast<QGridLayout*>(layout());
  const int row = grid->rowCount();
  checkBox = new QCheckBox(caption, this);
  checkBox->setObjectName(checkName);
  auto* box = new QComboBox(this);
  box->setObjectName(boxName);
  grid->addWidget(checkBox, row, 0);
  grid->addWidget(box, row, 1);
  return box;
}

// Call once per dialog: the status and two-row boxes are appended to without being cleared, so a
// second call would double their items. The project is kept by pointer and must outlive the
// dialog's use.
void TChangeWebSitesForm::Setup(core::TProject* project) {
  core::Assert(project != nullptr, "TChangeWebSitesForm.Setup: no project");
  Project = project;
  for (const std::string_view status : core::PartnerStatusTexts)
    StatusComboBox->addItem(core::ToQString(status));
  StatusComboBox->setMaxVisibleItems(StatusComboBox->count());
  ui::SelectComboItem(StatusComboBox, core::kStatusUndecided);
  FillTwoRows(LinksBackComboBox, kCheckLinksBackItem, kUncheckLinksBackItem);
  FillTwoRows(IncludeInLinkPagesComboBox, kCheckIncludeItem, kUncheckIncludeItem);
  FillCategoryComboBoxes();
  // No row is ticked yet, so this leaves the button disabled.
  UpdateChangeButton();
}

// Rebuilds both boxes from the project's lists. Each box's text is remembered first, so adding a
// category does not lose the sub category already chosen, and the other way round.
void TChangeWebSitesForm::FillCategoryComboBoxes() {
  for (const bool isCategory : {true, false}) {
    QComboBox* box = isCategory ? CategoryComboBox : SubCategoryComboBox;
    // Holds back the box's signals while it is emptied and refilled; released at the end of each
    // loop pass.
    const QSignalBlocker blocker(box);
    const std::string remembered = box->currentText().toStdString();
    box->clear();
    for (const std::string& item :
         CategoryPickItems(isCategory ? Project->Cat : Project->SubCat, isCategory)) {
      box->addItem(core::ToQString(item));
    }
    box->setMaxVisibleItems(box->count());
    if (!remembered.empty()) ui::SelectComboItem(box, remembered);
    // Falls back to the first row when no item with text is selected.
    if (box->currentText().isEmpty()) box->setCurrentIndex(0);
  }
}

// Requires at least one ticked row, so confirming with this button always yields at least one
// command.
void TChangeWebSitesForm::UpdateChangeButton() {
  ChangeButton->setEnabled(StatusCheckBox->isChecked() || LinksBackCheckBox->isChecked() ||
                           IncludeInLinkPagesCheckBox->isChecked() ||
                           CategoryCheckBox->isChecked() || SubCategoryCheckBox->isChecked());
}

void TChangeWebSitesForm::StatusComboBoxChange() {
  const std::string status = StatusComboBox->currentText().toStdString();
  // The separator is no status: the box goes back to undecided and the tick stays as it was.
  if (status == core::kStatusSeparator) {
    ui::SelectComboItem(StatusComboBox, core::kStatusUndecided);
    return;
  }
  StatusCheckBox->setChecked(true);
  // The links back status brings the "Links Back" row along, ticked and set to its check item.
  // Other statuses leave that row alone.
  if (status != core::kStatusLinksBack) return;
  LinksBackCheckBox->setChecked(true);
  LinksBackComboBox->setCurrentIndex(LinksBackComboBox->findText(kCheckLinksBackItem));
}

// Counterpart of StatusComboBoxChange: choosing the check item also selects and ticks the links
// back status, while the uncheck item ticks only its own row.
void TChangeWebSitesForm::LinksBackComboBoxChange() {
  LinksBackCheckBox->setChecked(true);
  if (LinksBackComboBox->currentText() != kCheckLinksBackItem) return;
  ui::SelectComboItem(StatusComboBox, core::kStatusLinksBack);
  StatusCheckBox->setChecked(true);
}

// Handles three kinds of item: the separator, the entry for adding a name, and a real choice. Only
// a real choice or a newly added name ticks the row; the separator and an empty name return to the
// first row.
void TChangeWebSitesForm::CategoryBoxChange(bool isCategory) {
  QComboBox* box = isCategory ? CategoryComboBox : SubCategoryComboBox;
  QCheckBox* checkBox = isCategory ? CategoryCheckBox : SubCategoryCheckBox;
  const TCategoryTexts& texts = CategoryTexts(isCategory);
  const std::string picked = box->currentText().toStdString();
  if (picked == kCategorySeparatorItem) {
    box->setCurrentIndex(0);
    return;
  }
  if (picked == texts.AddNewItem) {
    const std::string name = InputCategoryName(this, texts.AddCaption, texts.NamePrompt, "");
    if (name.empty()) {
      box->setCurrentIndex(0);
      return;
    }
    core::TStringList& names = isCategory ? Project->Cat : Project->SubCat;
    // Changes the project itself, so the name stays even if the dialog is cancelled afterwards.
    names.Add(name);
    FillCategoryComboBoxes();
    // The refill must come first so that the new row exists. The list index serves as the row
    // number, which relies on the names standing first in the box in project order: the third
    // name, index 2, is row 2.
    box->setCurrentIndex(names.IndexOf(name));
  }
  checkBox->setChecked(true);
}

// Empty unless the dialog was accepted, so a cancelled dialog changes no partner. Commands follow
// the order of the rows: with only links back (check item) and category (Travel) ticked, the
// result is a SETBOOL command ending in true, the separator, then a SETSTRING command ending in
// "Travel".
std::string TChangeWebSitesForm::GetChangeCommands() const {
  if (result() != QDialog::Accepted) return {};
  std::string commands;
  // The command text is built for unticked rows too; the tick alone decides whether it is
  // appended.
  const auto add = [&commands](bool ticked, const std::string& command) {
    if (ticked)
      commands = core::JoinWithSeparator(commands, partners::kChangeCommandSeparator, command);
  };
  add(StatusCheckBox->isChecked(), SetStringCommand(partners::kStatusField, StatusComboBox));
  add(LinksBackCheckBox->isChecked(),
      SetBoolCommand(partners::kLinksBackField, LinksBackComboBox, kCheckLinksBackItem));
  add(IncludeInLinkPagesCheckBox->isChecked(),
      SetBoolCommand(partners::kIncludeInDirectoryField, IncludeInLinkPagesComboBox,
                     kCheckIncludeItem));
  add(CategoryCheckBox->isChecked(),
      SetStringCommand(partners::kLinksPageCategoryField, CategoryComboBox));
  add(SubCategoryCheckBox->isChecked(),
      SetStringCommand(partners::kLinksPageSubCategoryField, SubCategoryComboBox));
  return commands;
}

}  // namespace tuvaro::ui
