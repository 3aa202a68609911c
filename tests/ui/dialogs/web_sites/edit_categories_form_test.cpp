/*
 * Drives the dialog that edits a project's categories and sub categories, and checks that its
 * lists, the project's own lists and the partner rows stay in step. SetUp files the one seeded
 * partner under "Links", so that name is in use while the others are free to be removed. The tests
 * set up the answers for input and message boxes first, then click a button, and compare the tree
 * widget, the project's Cat or SubCat and the stored row once the click returns.
 */
#include "ui/dialogs/web_sites/edit_categories_form.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "platform/message_box.h"
#include "ui/category_test_support.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/main_form.h"
#include "ui/support/list_view_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr char kEditCategoriesPartner[] = "http://www.partner.test/";

class EditCategoriesFormTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"My Site"});
    SeedPartners("My Site", {kEditCategoriesPartner});
    ASSERT_TRUE(Start());
    // Three names are added here, but the dialog lists four, because "General" is in the project
    // as well.
    for (const char* name : {"Art", "Links", "Zoo"}) form_->CurrentProject()->Cat.Add(name);
    SetPartnerCategory("Links");
    dialog_ = std::make_unique<TEditCategoriesForm>(form_.get());
    ASSERT_TRUE(dialog_->Setup(form_->Partners(), form_->CurrentProject()));
  }
  void TearDown() override {
    // The dialog was set up with the form's partners and project, so it is destroyed before the
    // base class takes the form down.
    dialog_.reset();
    MainFormTest::TearDown();
  }

  // Files the partner under a category by writing its row directly, without the dialog. Locate
  // puts the table on the partner's row, and the ASSERT returns if that fails; otherwise Edit and
  // Post would change whichever row happened to be current.
  void SetPartnerCategory(const char* category) {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    ASSERT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(kEditCategoriesPartner))}, 0));
    table.Edit();
    table.FieldByName("LinksPageCategory").SetAsString(category);
    table.Post();
  }
  // Locates the row afresh, because the dialog may have moved the table's cursor since. EXPECT is
  // used because ASSERT cannot return from a function that gives a value.
  std::string PartnerCategory() {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    EXPECT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(kEditCategoriesPartner))}, 0));
    return table.FieldByName("LinksPageCategory").AsString();
  }

  // Reads the first column in the order shown, so comparing the result checks the sorting as well
  // as the names.
  static std::vector<std::string> Entries(QTreeWidget* list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      entries.push_back(list->topLevelItem(i)->text(0).toStdString());
    return entries;
  }
  std::string Selected() const { return ui::GetSelectedListItemCaption(dialog_->CategoryListView); }
  void Select(const char* name) const { ui::SelectListItem(dialog_->CategoryListView, name); }

  std::unique_ptr<TEditCategoriesForm> dialog_;
};

TEST_F(EditCategoriesFormTest, SetupFillsBothListsAndTheButtonsFollowTheSelection) {
  EXPECT_EQ(dialog_->windowTitle(), "Edit Categories");
  EXPECT_EQ(Entries(dialog_->CategoryListView),
            (std::vector<std::string>{"Art", "General", "Links", "Zoo"}));
  EXPECT_EQ(Entries(dialog_->SubCategoryListView), (std::vector<std::string>{"No sub category"}));
  EXPECT_EQ(Selected(), "Art");
  EXPECT_TRUE(dialog_->CategoryRenameButton->isEnabled());
  // Remove is enabled even though this is the single sub category; the refusal comes when the
  // button is clicked.
  EXPECT_TRUE(dialog_->SubCategoryRemoveButton->isEnabled());
  // The two lists have separate selections, so clearing this one disables the category buttons and
  // leaves those for sub categories alone.
  dialog_->CategoryListView->clearSelection();
  EXPECT_FALSE(dialog_->CategoryRenameButton->isEnabled());
  EXPECT_FALSE(dialog_->CategoryRemoveButton->isEnabled());
  EXPECT_TRUE(dialog_->SubCategoryRenameButton->isEnabled());
}

TEST_F(EditCategoriesFormTest, AddTakesTheCleanedNameAndSelectsIt) {
  // The answers are used in order. The first loses its leading blanks and its quotes and becomes
  // "Shop"; the second is a Cancel, so the sub category count stays at 1.
  CategoryInputBoxAnswers answers{"  \"Shop\"", std::nullopt};
  dialog_->CategoryAddButton->click();
  EXPECT_EQ(Selected(), "Shop");
  EXPECT_GE(form_->CurrentProject()->Cat.IndexOf("Shop"), 0);
  dialog_->SubCategoryAddButton->click();
  EXPECT_EQ(form_->CurrentProject()->SubCat.Count(), 1);
  ASSERT_EQ(answers.Shown().size(), 2u);
  EXPECT_EQ(answers.Shown()[0].caption, "Add Category");
  EXPECT_EQ(answers.Shown()[1].caption, "Add Sub Category");
  EXPECT_EQ(answers.Shown()[1].prompt, "Enter the new sub category name:");
}

// The cases share one dialog and build on each other: the third turns "Links" into "links", and
// the fourth starts from that spelling. Reordering them would break the expected lists.
TEST_F(EditCategoriesFormTest, RenameCarriesTheNameIntoTheRows) {
  struct {
    const char* name;
    const char* from;
    // What the user types into the box; nullopt stands for Cancel.
    std::optional<std::string> typed;
    std::vector<std::string> entries;
    // The category expected in the partner's row afterwards, which shows whether the rename
    // reached the stored data.
    const char* rows;
  } const cases[] = {
      {"Cancel changes nothing",
       "Links",
       std::nullopt,
       {"Art", "General", "Links", "Zoo"},
       "Links"},
      {"the same name changes nothing",
       "Links",
       "Links",
       {"Art", "General", "Links", "Zoo"},
       "Links"},
      {"letter case alone is a rename",
       "Links",
       "links",
       {"Art", "General", "links", "Zoo"},
       "links"},
      {"onto an existing name merges the two", "links", "Zoo", {"Art", "General", "Zoo"}, "Zoo"},
  };
  for (const auto& c : cases) {
    // Created anew for each case, so the count of one shown box below covers this click alone.
    CategoryInputBoxAnswers answers{c.typed};
    Select(c.from);
    dialog_->CategoryRenameButton->click();
    ASSERT_EQ(answers.Shown().size(), 1u) << c.name;
    EXPECT_EQ(answers.Shown()[0].caption, "Rename Category");
    EXPECT_EQ(answers.Shown()[0].initial, c.from);
    EXPECT_EQ(Entries(dialog_->CategoryListView), c.entries) << c.name;
    EXPECT_EQ(form_->CurrentProject()->Cat.Items(), c.entries) << c.name;
    EXPECT_EQ(PartnerCategory(), c.rows) << c.name;
  }
  // After the merge the selection is on the surviving name, as "links" is gone from the list.
  EXPECT_EQ(Selected(), "Zoo");
}

TEST_F(EditCategoriesFormTest, RemoveAsksAndRefusesTheLastOrAUsedName) {
  // Starts by answering No, so the first removal shows its question and changes nothing: the
  // project keeps its four categories.
  test_support::MessageBoxRecorder boxes(platform::kButtonNo);
  Select("Art");
  dialog_->CategoryRemoveButton->click();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text,
            "Do you really want to remove the category \"Art\"?\r\n\r\nYou cannot undo this "
            "operation.");
  EXPECT_EQ(boxes.Boxes()[0].icon, platform::MessageBoxIcon::Question);
  EXPECT_EQ(form_->CurrentProject()->Cat.Count(), 4);

  boxes.SetAnswer(platform::kButtonYes);
  Select("Links");
  dialog_->CategoryRemoveButton->click();
  // One box from "Art" plus two for "Links": the question, answered Yes, and then the refusal at
  // index 2. A name in use is thus refused after the question, unlike the last remaining name.
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[2].text,
            "You cannot remove the category \"Links\" because it is used in the web site "
            "list.\r\n\r\nTo remove this category, rename it as an existing category name. Then "
            "all web sites\r\nwith the category name \"Links\" will have the other category name.");
  EXPECT_EQ(boxes.Boxes()[2].icon, platform::MessageBoxIcon::Information);
  EXPECT_EQ(form_->CurrentProject()->Cat.Count(), 4);
  // The search for web sites using the name must leave the list's table open, since the form goes
  // on using it.
  EXPECT_TRUE(form_->Partners().ListTable()->Active());

  // A removed entry is followed by its successor, the last one by the new last one.
  Select("General");
  // From Art, General, Links, Zoo this takes out the second entry and "Links" moves into its
  // place. Removing "Zoo" next leaves no successor, so the selection falls back to "Links".
  dialog_->CategoryRemoveButton->click();
  EXPECT_EQ(Selected(), "Links");
  Select("Zoo");
  dialog_->CategoryRemoveButton->click();
  EXPECT_EQ(Selected(), "Links");
  EXPECT_EQ(form_->CurrentProject()->Cat.Items(), (std::vector<std::string>{"Art", "Links"}));

  // The only sub-category is refused before any question.
  const size_t before = boxes.Boxes().size();
  dialog_->SubCategoryRemoveButton->click();
  ASSERT_EQ(boxes.Boxes().size(), before + 1);
  EXPECT_EQ(boxes.Boxes().back().text,
            "You cannot remove the last sub category because there must always be at least one "
            "sub category.");
  EXPECT_EQ(form_->CurrentProject()->SubCat.Count(), 1);
}

}  // namespace
}  // namespace tuvaro::ui
