/*
 * Checks how fields turn values into their stored form and back, using one record with a column
 * per type. Values go in through SetValue or a typed setter, are converted and range-checked, land
 * in the in-memory dataset's record buffer and are read back as text and as variants. The
 * fixture's record stays in insert state throughout, because fields can be written only while a
 * record is being edited. Memo values are tested apart, since they travel through streams and not
 * the record buffer.
 */
#include "dataset/field.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "dataset/database_error.h"
#include "dataset/native_value.h"
#include "memory_dataset.h"

namespace tuvaro::dataset {
namespace {

using enum TFieldType;
using testing::TMemoryDataSet;

// One column of each type, edited in a new record.
class FieldTest : public ::testing::Test {
 protected:
  // The appended record is never posted, so the tests may write any field in any order and leave
  // the others null.
  FieldTest()
      : data_({{"Text", ftString, 6},
               {"Small", ftSmallint},
               {"Count", ftInteger},
               {"Big", ftLargeint},
               {"Word", ftWord},
               {"Flag", ftBoolean},
               {"Ratio", ftFloat},
               {"Price", ftBCD, 2},
               {"Day", ftDate},
               {"Clock", ftTime},
               {"Moment", ftDateTime},
               {"Raw", ftBytes, 3}}) {
    data_.Open();
    data_.Append();
  }

  TField& Field(const char* name) { return data_.FieldByName(name); }

  TMemoryDataSet data_;
};

TEST_F(FieldTest, ValuesRoundTripThroughTheNativeForms) {
  // Each case gives the value written, the text it must read as and the variant it must return.
  // The last two differ from the input where the type narrows it: 7.6 becomes 8 in an integer,
  // 12.345 becomes 12.35 with two decimals, and 45000.75 loses its time of day in a date. The "ab"
  // written to three raw bytes is padded with a zero, so its expected text is built with an
  // explicit length.
  const struct {
    const char* field;
    TVariant in;
    std::string text;
    TVariant value;
  } cases[] = {
      {"Text", std::string("abc"), "abc", std::string("abc")},
      {"Text", std::string("abcdefgh"), "abcdef", std::string("abcdef")},  // cut to the size
      {"Small", int64_t{-300}, "-300", int64_t{-300}},
      {"Small", std::string("42"), "42", int64_t{42}},
      {"Count", 7.6, "8", int64_t{8}},
      {"Big", int64_t{1} << 40, "1099511627776", int64_t{1} << 40},
      {"Word", int64_t{65535}, "65535", int64_t{65535}},
      {"Flag", true, "True", true},
      {"Flag", std::string("false"), "False", false},
      {"Ratio", 2.5, "2.5", 2.5},
      {"Price", 12.345, "12.35", 12.35},
      {"Day", 45000.75, "2023-03-15", 45000.0},
      {"Day", std::string("2024-02-29"), "2024-02-29", 45351.0},
      {"Clock", 0.5, "12:00", 0.5},
      {"Moment", std::string("2024-02-29 06:00:00"), "2024-02-29 06:00", 45351.25},
      {"Raw", std::string("ab"), std::string("ab\0", 3), std::string("ab\0", 3)},
  };
  for (const auto& c : cases) {
    TField& field = Field(c.field);
    // Several cases share a field, so each one also overwrites the value of the case before.
    field.SetValue(c.in);
    EXPECT_FALSE(field.IsNull()) << c.field;
    EXPECT_EQ(field.AsString(), c.text) << c.field;
    EXPECT_EQ(field.Value(), c.value) << c.field;
  }
}

TEST_F(FieldTest, TypedGettersConvert) {
  Field("Text").SetAsString("123");
  EXPECT_EQ(Field("Text").AsInteger(), 123);
  EXPECT_EQ(Field("Text").AsFloat(), 123);
  Field("Count").SetAsInteger(0);
  EXPECT_FALSE(Field("Count").AsBoolean());
  Field("Moment").SetAsDateTime(45351.5);
  EXPECT_DOUBLE_EQ(Field("Moment").AsDateTime(), 45351.5);
  // A date drops the fraction and does not round it: 45351.9 stays 45351, not 45352.
  Field("Day").SetAsDateTime(45351.9);
  EXPECT_DOUBLE_EQ(Field("Day").AsDateTime(), 45351);
}

TEST_F(FieldTest, BlankValuesReadAsNullAndEmpty) {
  // None of these fields has been written since the record was appended.
  for (const char* name : {"Text", "Count", "Flag", "Ratio", "Day", "Moment"}) {
    TField& field = Field(name);
    EXPECT_TRUE(field.IsNull()) << name;
    EXPECT_EQ(field.AsString(), "") << name;
    // A null number reads as 0, so only IsNull can tell it from a stored zero.
    EXPECT_EQ(field.AsInteger(), 0) << name;
    EXPECT_TRUE(VarIsNull(field.Value())) << name;
  }
  Field("Count").SetAsInteger(5);
  Field("Count").SetAsString("");  // an empty text blanks a number
  EXPECT_TRUE(Field("Count").IsNull());
  Field("Text").SetAsString("");  // but is a value for a text
  EXPECT_FALSE(Field("Text").IsNull());
  // For a text, Clear is what makes the field null, since an empty text counts as a value.
  Field("Text").Clear();
  EXPECT_TRUE(Field("Text").IsNull());
}

TEST_F(FieldTest, ValuesThatDoNotFitAreRefused) {
  // A null message marks values whose text is awkward to spell out; the expected wording is then
  // built from VariantText.
  const struct {
    const char* field;
    TVariant in;
    const char* message;
  } cases[] = {
      {"Small", int64_t{70000}, "'70000' is not a valid value"},
      {"Word", int64_t{-1}, "'-1' is not a valid value"},
      {"Count", std::string("12x"), "'12x' is not a valid value"},
      {"Flag", std::string("maybe"), "'maybe' is not a valid value"},
      {"Day", std::string("2023-02-30"), "'2023-02-30' is not a valid value"},
      {"Ratio", std::string("abc"), "'abc' is not a valid value"},
      // Numbers no calendar day stands for, which a plain cast would wrap into some day.
      {"Day", 1e30, nullptr},
      {"Moment", -1e30, nullptr},
      {"Clock", std::numeric_limits<double>::quiet_NaN(), nullptr},
      {"Moment", std::numeric_limits<double>::infinity(), nullptr},
      {"Day", 2958466.0, nullptr},     // the day after 9999-12-31
      {"Moment", -693594.0, nullptr},  // the day before 0001-01-01
  };
  for (const auto& c : cases) {
    // Starts from null, so the check after the attempt shows that a refused value left nothing
    // behind.
    Field(c.field).Clear();
    SCOPED_TRACE(c.field);
    try {
      Field(c.field).SetValue(c.in);
      // Reached only when SetValue accepted the value without raising.
      ADD_FAILURE() << c.field;
    } catch (const EDatabaseError& error) {
      const std::string expected = c.message != nullptr
                                       ? std::string(c.message)
                                       : "'" + VariantText(c.in) + "' is not a valid value";
      EXPECT_EQ(error.what(), expected);
    }
    EXPECT_TRUE(Field(c.field).IsNull()) << c.field;  // the old value stays
  }
}

// The accepted side of the limits refused above. The last day is valid with its time of day, so
// 2958465.5 passes where 2958466 does not, and -693593 passes where -693594 does not.
TEST_F(FieldTest, TheFirstAndLastCalendarDaysAreValues) {
  Field("Moment").SetAsFloat(2958465.5);  // 9999-12-31 12:00
  EXPECT_DOUBLE_EQ(Field("Moment").AsFloat(), 2958465.5);
  Field("Day").SetAsFloat(-693593.0);  // 0001-01-01
  EXPECT_DOUBLE_EQ(Field("Day").AsFloat(), -693593.0);
}

// Takes a memo through insert, post, read and clear. Until Post the text lives in the dataset's
// edit copy; afterwards it is read from the row.
TEST(BlobFieldTest, MemoValuesGoThroughTheDatasetsBlobAccess) {
  TMemoryDataSet data({{"ID", ftInteger}, {"Notes", ftMemo}});
  data.Open();
  data.Append();
  TField& notes = data.FieldByName("Notes");
  EXPECT_TRUE(notes.IsNull());
  notes.SetAsString("First line\r\nSecond line");
  EXPECT_TRUE(data.Modified());
  data.Post();
  EXPECT_EQ(notes.AsString(), "First line\r\nSecond line");
  std::unique_ptr<TStream> stream = data.CreateBlobStream(notes, TBlobStreamMode::bmRead);
  // Six zeroed bytes for a read of five leave a terminator in place, so the result can be compared
  // as a C string.
  char head[6] = {};
  EXPECT_EQ(stream->Read(head, 5), 5u);
  EXPECT_STREQ(head, "First");
  // After Post the dataset is browsing, so a stream for writing is refused while one for reading
  // is not.
  EXPECT_THROW(data.CreateBlobStream(notes, TBlobStreamMode::bmWrite), EDatabaseError);
  data.Edit();
  notes.Clear();
  data.Post();
  EXPECT_TRUE(notes.IsNull());
}

TEST_F(FieldTest, NamesAndLabels) {
  TField& field = Field("Ratio");
  EXPECT_EQ(field.DisplayName(), "Ratio");
  field.SetDisplayLabel("Relevance ratio");
  EXPECT_EQ(field.DisplayName(), "Relevance ratio");
  EXPECT_EQ(field.DataSize(), 8u);
  // A text takes one byte more than its declared size of 6.
  EXPECT_EQ(Field("Text").DataSize(), 7u);
  EXPECT_EQ(Field("Price").DataSize(), 34u);
  field.SetReadOnly(true);
  try {
    field.SetAsFloat(1);
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    // The message carries the display label and not the field name, because the label was changed
    // above.
    EXPECT_STREQ(error.what(), "Field Relevance ratio cannot be modified.");
  }
}

}  // namespace
}  // namespace tuvaro::dataset
