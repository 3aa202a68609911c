// Execution of CREATE, ALTER and DROP TABLE, CREATE and DROP INDEX and the transaction
// statements. The definitions the parser read become the engine's field and index descriptors;
// the table operations run on a cursor on the named table, which the statement opens only while
// it needs it.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/language_string_list.h"
#include "engine/base/string_routines.h"
#include "engine/storage/data_file_format.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"
#include "platform/ascii_case.h"
#include "platform/exception_log.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

using engine::data_file_format::kFieldNameCapacity;
// Texts longer than these limits are cut to their first characters when a descriptor is built, not
// rejected. The value limit covers the default, the minimum and the maximum alike.
constexpr std::size_t kMaxDescriptionLength = 50;
constexpr std::size_t kMaxValueTextLength = 50;
constexpr std::string_view kPrimaryIndexWord = "PRIMARY";

// The primary slot yields a descriptor even when no key was declared: CreateTable puts an empty
// one there. The field count therefore decides, not the presence of a descriptor.
bool HasOwnPrimaryKey(engine::TDataCursor& cursor) {
  return cursor.GetIndexDef(engine::kPrimaryIndexSlot).FieldCount() > 0;
}

// Walks the 1-based cursor positions, so the result is in column order. A descriptor's Number is
// its identity and need not equal its position: a column added with AT 1 comes first but carries a
// new highest number.
std::vector<engine::TFieldDescriptor> TableFields(const engine::TDataCursor& cursor) {
  std::vector<engine::TFieldDescriptor> fields;
  for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
    fields.push_back(cursor.GetCursorFieldDef(position));
  }
  return fields;
}

// Runs `body` on the open table and closes it whatever happens.
template <class Body>
void WithOpenTable(engine::TDataCursor& cursor, const engine::TPasswordCallback& password,
                   Body&& body) {
  // Only the open asks for the password. The callback is cleared on the failing path as well as
  // the normal one, because the cursor outlives this call and must not keep a callback tied to the
  // caller's statement.
  cursor.SetPasswordCallback(password);
  platform::RunOrUndo([&] { cursor.Open(); }, [&] { cursor.SetPasswordCallback(nullptr); });
  cursor.SetPasswordCallback(nullptr);
  // A `return` in `body` leaves only that lambda, so early exits still reach the Close below; the
  // undo step covers exceptions.
  platform::RunOrUndo(body, [&] { cursor.Close(false); });
  cursor.Close(false);
}

// What an ALTER TABLE would lose, as its error names it.
std::string RestructureLoss(int code, std::string_view name) {
  // `name` is an index for a key violation and a column for the limit and conversion cases, so
  // each text says which. For a limit violation on Age the result is "values outside the
  // constraints of the column 'Age'", which AlterTable puts after "would lose".
  const std::string quoted = "'" + std::string(name) + "'";
  switch (code) {
    case engine::kRestructureKeyViolation:
      return "rows with duplicate keys in the index " + quoted;
    case engine::kRestructureLimitViolation:
      return "values outside the constraints of the column " + quoted;
    case engine::kRestructureConversionFailed:
      return "values that cannot be converted to the type of the column " + quoted;
    default:
      return "rows that cannot be copied (" + quoted + ")";
  }
}

}  // namespace

// Descriptors ------------------------------------------------------------------------------------

engine::TFieldDescriptor TDataQuery::BuildFieldDescriptor(const TCreateField& column,
                                                          uint16_t number) const {
  // The caller chooses the number: CreateTable counts from 1, ApplyColumnActions takes one above
  // the highest used, and RedefineColumn passes the column's present number.
  engine::TFieldDescriptor field;
  field.Number = number;
  field.Name = engine::LeftChars(column.Name, kFieldNameCapacity);
  field.Description = engine::LeftChars(column.Description, kMaxDescriptionLength);
  field.Type = column.Type;
  field.SubType = column.SubType;
  // A size is taken over only for the types listed here, and decimals only for BCD. For other
  // types the descriptor keeps its initial values, whatever the parsed column holds.
  if (column.Type == engine::kTypeString || column.Type == engine::kTypeBytes ||
      column.Type == engine::kTypeVarBytes) {
    field.DeclaredSize = column.Size;
  }
  if (column.Type == engine::kTypeBCD) field.DeclaredDecimals = column.Decimals;
  field.Required = column.Required;
  field.CharCase = column.CharacterCase;
  field.DefaultValue = engine::LeftChars(column.Default, kMaxValueTextLength);
  field.MinValue = engine::LeftChars(column.Minimum, kMaxValueTextLength);
  field.MaxValue = engine::LeftChars(column.Maximum, kMaxValueTextLength);
  return field;
}

// Returns the field's Number rather than its place in `fields`, since the two differ once ALTER
// TABLE has moved or dropped columns. The lookup ignores case. No match raises an error, so a
// caller never receives a number that stands for "not found".
uint16_t TDataQuery::IndexFieldNumber(const std::vector<engine::TFieldDescriptor>& fields,
                                      std::string_view column, std::string_view indexName,
                                      bool textIndex) const {
  for (const engine::TFieldDescriptor& field : fields) {
    if (platform::EqualsNoCase(field.Name, column)) return field.Number;
  }
  SignalSqlError(
      "Invalid field name '" + std::string(column) + "' specified for " +
      (textIndex ? std::string("text index") : "index '" + std::string(indexName) + "'"));
}

engine::TIndexDescriptor TDataQuery::BuildIndexDescriptor(
    TCreateIndex& index, const std::vector<engine::TFieldDescriptor>& fields,
    bool textIndex) const {
  // ColumnNames is read further down, so the list has to be built first; this is why `index` is
  // not const.
  index.BuildColumnList();
  engine::TIndexDescriptor descriptor;
  // A text index takes a fixed system name and full compression. The name, order, uniqueness, case
  // and compression settings of the parsed index are not consulted for it.
  if (textIndex) {
    descriptor.SetName(engine::kSysTextName);
    descriptor.SetCompression(kCompressFull);
  } else {
    descriptor.SetName(engine::LeftChars(index.IndexName, engine::TIndexDescriptor::kNameCapacity));
    descriptor.SetDescending(index.Descending);
    // The direction is held for the index and again for each key field. The statement has one
    // direction for the whole index, so every field slot receives the same value.
    for (int i = 0; i < engine::kMaxKeyFields; ++i)
      descriptor.SetFieldDescending(i, index.Descending);
    descriptor.SetUnique(index.Unique);
    descriptor.SetCaseInsensitive(index.NoCase);
    descriptor.SetCompression(index.Compression);
  }
  // Key slots count from 0 and follow the order of the statement: for (City, Name) slot 0 gets
  // City's number and slot 1 Name's. The count is capped at kMaxKeyFields, the number of slots.
  const std::size_t count = std::min<std::size_t>(index.ColumnNames.size(), engine::kMaxKeyFields);
  for (std::size_t i = 0; i < count; ++i) {
    descriptor.SetFieldNumber(static_cast<int>(i), IndexFieldNumber(fields, index.ColumnNames[i],
                                                                    index.IndexName, textIndex));
  }
  descriptor.SetFieldCount(static_cast<uint8_t>(count));
  return descriptor;
}

// Creates the cursor on first use and sets it up for a change of the table itself: exclusive, and
// neither temporary nor a query result. The statements here call it first, so these settings are
// in place before WithOpenTable opens the cursor or a table operation runs on it.
engine::TDataCursor& TDataQuery::DdlTableCursor() {
  if (resultTable_ == nullptr) OpenResultTable();
  engine::TDataCursor& cursor = *resultTable_;
  cursor.SetExclusive(true);
  // Either source is enough: a cursor that is already in memory stays so even when the statement
  // did not ask for it.
  cursor.SetInMemory(TargetInMemory || cursor.InMemory());
  cursor.SetTemporary(false);
  cursor.SetQueryResult(false);
  return cursor;
}

// CREATE and DROP ---------------------------------------------------------------------------------

void TDataQuery::CreateTable() {
  engine::TDataCursor& cursor = DdlTableCursor();
  // This test comes before any definition is built, so with IF NOT EXISTS an existing table ends
  // the statement without its columns or indexes being examined.
  if (IfNotExists && cursor.DataDirectory().TableExists(cursor.GetTableName(), cursor.InMemory())) {
    return;
  }
  engine::TTableDefinition definition;
  definition.LanguageId = Language;
  definition.SortId = Sort;
  definition.UserMajorVersion = UserMajorVersion;
  definition.UserMinorVersion = UserMinorVersion;
  definition.Encrypted = Encrypted;
  definition.Password = Password;
  definition.Description = Description;
  definition.BlobBlockSize = BlobBlockSize;
  uint16_t number = 0;
  // Numbers start at 1 and follow the order of the statement, so in a new table a column's number
  // equals its position.
  for (const std::unique_ptr<TCreateField>& column : ColumnDefinitions) {
    column->LoadFromColumnToken(++number);
    definition.Fields.push_back(BuildFieldDescriptor(*column, number));
  }
  // The first index is the primary one; without any the table gets the internal one.
  if (IndexDefinitions.empty()) definition.Indexes.emplace_back();
  // Indexes are built after all the columns because their column names are resolved to numbers
  // through definition.Fields.
  for (const std::unique_ptr<TCreateIndex>& index : IndexDefinitions) {
    definition.Indexes.push_back(BuildIndexDescriptor(*index, definition.Fields, false));
  }
  if (TextIndex != nullptr) {
    definition.TextIndex = BuildIndexDescriptor(*TextIndex, definition.Fields, true);
  }
  // A null pointer says that the statement gave no stop words, which differs from giving an empty
  // list. The list is a local, so it has to live until CreateTable returns.
  engine::TLanguageStringList stopWords;
  for (const std::string& word : StopWords) stopWords.Add(word);
  cursor.CreateTable(std::move(definition), true, StopWordsGiven ? &stopWords : nullptr,
                     SpaceCharacters, IncludeCharacters, false);
}

// The table is deleted through a cursor that this method does not open. Without IF EXISTS, the
// case of a missing table is left to DeleteTable.
void TDataQuery::DropTable() {
  engine::TDataCursor& cursor = DdlTableCursor();
  if (IfExists && !cursor.DataDirectory().TableExists(cursor.GetTableName(), cursor.InMemory())) {
    return;
  }
  cursor.DeleteTable();
}

void TDataQuery::CreateIndex() {
  engine::TDataCursor& cursor = DdlTableCursor();
  TCreateIndex& index = *IndexDefinitions.front();
  // The table must be open here, because the column numbers for the key come from the cursor's own
  // field definitions.
  WithOpenTable(cursor, nullptr, [&] {
    const engine::TIndexDescriptor descriptor =
        BuildIndexDescriptor(index, TableFields(cursor), false);
    // The test uses the descriptor's name, already cut to the name capacity, so a long name is
    // compared in the form in which it would be stored. As the descriptor is built first, an
    // unknown column is an error even when the index exists.
    if (IfNotExists && cursor.IndexExists(descriptor.Name())) return;
    cursor.AddIndex(descriptor);
  });
}

void TDataQuery::DropIndex() {
  engine::TDataCursor& cursor = DdlTableCursor();
  WithOpenTable(cursor, nullptr, [&] {
    // PRIMARY, in any case, selects the primary slot instead of an index of that name. DeleteIndex
    // works by name, so the slot's stored name is looked up and passed on.
    if (platform::EqualsNoCase(IndexName, kPrimaryIndexWord)) {
      // The internal record-order index is no primary key that could be dropped.
      if (IfExists && !HasOwnPrimaryKey(cursor)) return;
      cursor.DeleteIndex(cursor.GetIndexDef(engine::kPrimaryIndexSlot).Name());
      return;
    }
    if (IfExists && !cursor.IndexExists(IndexName)) return;
    cursor.DeleteIndex(IndexName);
  });
}

// ALTER TABLE ------------------------------------------------------------------------------------

void TDataQuery::RedefineColumn(std::vector<engine::TFieldDescriptor>& fields,
                                const TCreateField& column) const {
  // The search runs on the list as earlier actions of the same statement left it, so a column
  // renamed before is found only under its new name.
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
    return platform::EqualsNoCase(field.Name, column.Name);
  });
  if (found == fields.end()) SignalSqlError("Column " + column.Name + " not found");
  // Starting from a copy keeps each attribute that the statement does not mention. The Number
  // stays too, so indexes, which refer to fields by number, still fit after a rename or a move.
  engine::TFieldDescriptor field = *found;
  // Type 0 means that no type was written. Otherwise BuildFieldDescriptor applies its rules for
  // sizes and decimals, and only the type-related members are taken from its result. The data size
  // and decimals of the old type no longer apply and are reset.
  if (column.Type != 0) {
    const engine::TFieldDescriptor typed = BuildFieldDescriptor(column, field.Number);
    field.Type = typed.Type;
    field.SubType = typed.SubType;
    field.DeclaredSize = typed.DeclaredSize;
    field.DeclaredDecimals = typed.DeclaredDecimals;
    field.DataSize = 0;
    field.DataDecimals = 0;
  }
  if (!column.NewName.empty()) field.Name = engine::LeftChars(column.NewName, kFieldNameCapacity);
  // The Given flags tell an attribute that was left out from one given as empty: an empty
  // description that was written clears the old one, while a missing one leaves it alone.
  if (column.DescriptionGiven) {
    field.Description = engine::LeftChars(column.Description, kMaxDescriptionLength);
  }
  if (column.CharacterCaseGiven) field.CharCase = column.CharacterCase;
  if (column.RequiredGiven) field.Required = column.Required;
  if (column.DefaultGiven)
    field.DefaultValue = engine::LeftChars(column.Default, kMaxValueTextLength);
  if (column.MinimumGiven) field.MinValue = engine::LeftChars(column.Minimum, kMaxValueTextLength);
  if (column.MaximumGiven) field.MaxValue = engine::LeftChars(column.Maximum, kMaxValueTextLength);
  field.Calculated = false;
  // Position 0 means that no place was asked for, so the column is replaced where it stands.
  if (column.Position == 0) {
    *found = std::move(field);
    return;
  }
  // Removing the column first makes the position count in the final order. With A, B, C, D, moving
  // A to 3 leaves B, C, D, inserts at index 2 and gives B, C, A, D. A position past the end is
  // capped at the list's size and puts the column last.
  fields.erase(found);
  const std::size_t place =
      std::min<std::size_t>(static_cast<std::size_t>(column.Position) - 1, fields.size());
  fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(place), std::move(field));
}

void TDataQuery::ApplyColumnActions(std::vector<engine::TFieldDescriptor>& fields,
                                    uint16_t& highest) const {
  // Actions apply in statement order, each to the result of the one before, so a column can be
  // dropped and another of the same name added in one statement.
  for (const std::unique_ptr<TCreateField>& column : ColumnDefinitions) {
    column->LoadFromColumnToken(0);
    // This has to precede the casts to std::size_t, which would turn a negative position into a
    // huge one and quietly append the column.
    if (column->Position < 0)
      SignalSqlError("AT column position must be greater than or equal to 1");
    if (column->Redefine) {
      RedefineColumn(fields, *column);
      continue;
    }
    if (column->Drop) {
      const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
        return platform::EqualsNoCase(field.Name, column->Name);
      });
      if (found == fields.end()) SignalSqlError("Column " + column->Name + " not found");
      fields.erase(found);
      continue;
    }
    // The number comes from `highest`, not from the place. `highest` was taken before any drop, so
    // with fields 1 to 3, dropping 3 and adding a column gives number 4, and a new column never
    // shares the number of an old one. AT 2 in a list of three inserts at index 1.
    engine::TFieldDescriptor field = BuildFieldDescriptor(*column, ++highest);
    // AT beyond the last column appends, as no AT does.
    const std::size_t place =
        column->Position == 0
            ? fields.size()
            : std::min<std::size_t>(static_cast<std::size_t>(column->Position) - 1, fields.size());
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(place), std::move(field));
  }
}

// Works in two phases: the whole new definition is assembled while the table is open, then the
// table is closed and restructured. An error in the names, positions or keys is therefore raised
// before the restructure starts.
void TDataQuery::AlterTable() {
  engine::TDataCursor& cursor = DdlTableCursor();
  const engine::TPasswordCallback askStatement = [this](engine::TDataCursor&) {
    return statement_.RequestPassword();
  };
  engine::TTableDefinition definition;
  std::optional<engine::TLanguageStringList> stopWords;
  WithOpenTable(cursor, askStatement, [&] {
    // Each table attribute comes from the statement if it was written there and otherwise from the
    // existing table. The password follows the flag of the encryption, so the two are replaced or
    // kept together.
    definition.Encrypted = EncryptedGiven ? Encrypted : cursor.IsEncrypted();
    definition.Password = EncryptedGiven ? Password : cursor.GetTablePassword();
    definition.LanguageId = LanguageGiven ? Language : cursor.GetLanguageId();
    definition.SortId = SortGiven ? Sort : cursor.GetSortId();
    definition.BlobBlockSize = BlobBlockSizeGiven ? BlobBlockSize : cursor.GetBlobBlockSize();
    definition.Description = DescriptionGiven ? Description : cursor.GetTableDescription();
    definition.UserMajorVersion =
        UserMajorVersionGiven ? UserMajorVersion : cursor.GetUserMajorVersion();
    definition.UserMinorVersion =
        UserMinorVersionGiven ? UserMinorVersion : cursor.GetUserMinorVersion();
    definition.Fields = TableFields(cursor);
    // Positions say nothing about the numbers in use once columns have been moved or dropped, so
    // the highest is found by looking at every field.
    uint16_t highest = 0;
    for (const engine::TFieldDescriptor& field : definition.Fields) {
      highest = std::max(highest, field.Number);
    }
    // Columns change before any index is built, so that a key can name a column that this
    // statement adds, or a renamed one by its new name.
    ApplyColumnActions(definition.Fields, highest);

    // The primary index goes first even when it is empty, since the code below replaces front() as
    // the primary key. Secondary indexes occupy the slots from 1 up to and including
    // GetIndexCount.
    definition.Indexes.push_back(cursor.GetIndexDef(engine::kPrimaryIndexSlot));
    for (uint8_t slot = 1; slot <= cursor.GetIndexCount(); ++slot) {
      definition.Indexes.push_back(cursor.GetIndexDef(slot));
    }
    // Tracks the key as the actions change it. On a table with a key, ADD alone is an error, but
    // DROP followed by ADD passes, because the drop clears the flag. A definition without ADD
    // replaces an existing key.
    bool ownPrimaryKey = HasOwnPrimaryKey(cursor);
    for (const std::unique_ptr<TCreateIndex>& index : IndexDefinitions) {
      if (index->Drop) {
        definition.Indexes.front() = engine::TIndexDescriptor();
        ownPrimaryKey = false;
        continue;
      }
      if (index->Add && ownPrimaryKey) {
        SignalSqlError("Cannot REDEFINE the primary key using the ADD keyword");
      }
      definition.Indexes.front() = BuildIndexDescriptor(*index, definition.Fields, false);
      ownPrimaryKey = true;
    }
    // Without a new text index, the present one is carried over from its own slot.
    definition.TextIndex = TextIndex != nullptr
                               ? BuildIndexDescriptor(*TextIndex, definition.Fields, true)
                               : cursor.GetIndexDef(engine::kSysTextSlot);
    if (StopWordsGiven) {
      stopWords.emplace();
      for (const std::string& word : StopWords) stopWords->Add(word);
    }
  });

  // Dropped columns are what the statement asks for; any other loss stops the restructure with
  // the table as it was.
  int lossCode = -1;
  std::string lossName;
  // The callback refers to the locals above, so it must be removed before this method ends, by
  // either path. It copies the name because a string_view need not outlive the call.
  cursor.SetRestructureErrorCallback(
      [&](engine::TDataCursor&, int code, std::string_view name, bool&, bool& continueWork) {
        if (code == engine::kRestructureFieldDropped) return;
        lossCode = code;
        lossName = name;
        continueWork = false;
      });
  platform::RunOrUndo(
      [&] {
        // `stopWords` stays empty unless the statement gave a list, and then a null pointer is
        // passed, as in CreateTable.
        cursor.RestructureTable(std::move(definition), true, LastAutoInc,
                                stopWords ? &*stopWords : nullptr, SpaceCharacters,
                                IncludeCharacters, NoBackup);
      },
      [&] { cursor.SetRestructureErrorCallback(nullptr); });
  cursor.SetRestructureErrorCallback(nullptr);
  // The callback only records the loss and asks for a stop. The error is raised here, once
  // RestructureTable has returned and the callback is gone; -1 means that no loss was reported.
  if (lossCode >= 0) {
    SignalSqlError("ALTER TABLE would lose " + RestructureLoss(lossCode, lossName) +
                   "; the table is unchanged");
  }
}

// Transactions -----------------------------------------------------------------------------------

void TDataQuery::ExecuteTransactionStatement() {
  engine::TDataDirectory& directory = statement_.Directory();
  const std::string& name = directory.Directory();
  // Raises the engine's own error with the database named in its texts, and does not return, so
  // the checks below need no else branch.
  const auto fail = [&name](std::string_view state) {
    engine::TEngineErrorTexts texts;
    texts.Database = name;
    texts.Message = "Transaction " + std::string(state) + " for database '" + name + "'";
    engine::SignalEngineError(engine::VDB_SQLPARSE, std::move(texts));
  };
  // START needs a database without a running transaction; the other kinds need one with it.
  // Whatever is neither START nor ROLLBACK commits, with the statement's Flush setting passed on.
  if (Kind == kStatementStartTransaction) {
    if (directory.InTransaction()) fail("already in progress");
    directory.StartTransaction();
    return;
  }
  if (!directory.InTransaction()) fail("not in progress");
  if (Kind == kStatementRollback) {
    directory.Rollback();
  } else {
    directory.Commit(true, Flush);
  }
}

}  // namespace tuvaro::sql
