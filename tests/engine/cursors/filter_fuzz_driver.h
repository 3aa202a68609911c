/*
 * Fills two tables in the caller's directory with the same 80 rows and keeps one open cursor on
 * each. Check gives a text to both cursors in turn; Apply turns what happens on a cursor, be it an
 * engine error, a list of ids or something unforeseen, into a TOutcome, and Check compares the
 * two. Rows are written only at construction and Apply drops the filter before it returns, so one
 * fuzzer can take text after text.
 */
#pragma once

// One filter text through a cursor's whole filter road (parse, type check, prepare, optimise,
// activate) on two copies of the same table, one with indexes that answer conditions (by name in
// either case, by quantity and price, a text index on the notes) and one with the primary index
// alone. The promise: both copies refuse the text with the same error, or let through the same
// records. Used by the seeded fuzz test of the suite and the libFuzzer entry
// (tools/fuzz_filters.sh). A crash, a sanitizer report or a broken promise is a fault.

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine::testing {

class TFilterFuzzer {
 public:
  static constexpr uint16_t kId = 1, kName = 2, kQty = 3, kPrice = 4, kNotes = 5;

  explicit TFilterFuzzer(TDataDirectory& directory)
      : indexed_(Create(directory, "FuzzIndexed", true)),
        plain_(Create(directory, "FuzzPlain", false)) {
    // A fixed seed, so that a failing text meets the same rows when the program runs again.
    std::mt19937 random(162);
    const char* const words[] = {"ab", "Ab", "AB", "abc", "x", "zz", "the"};
    for (int i = 0; i < 80; ++i) {
      const std::string name = random() % 7 == 0 ? "" : words[random() % 7];
      // Draws 0 to 11 become quantities -1 to 10; the cast comes before the subtraction so that
      // draw 0 gives -1 in signed arithmetic.
      const int qty = static_cast<int>(random() % 12) - 1;
      // Quarters from 0 to 9.75, which a double holds exactly: draw 10 gives 2.5, so an equality
      // with 2.5 can match.
      const double price = static_cast<double>(random() % 40) / 4;
      const std::string notes =
          random() % 3 == 0 ? "" : std::string(words[random() % 7]) + " " + words[random() % 7];
      const bool noQty = random() % 6 == 0;
      // The values are drawn once, outside this loop, and both tables get them in the same order.
      // Append never sets the auto-increment ID, so equal ids stand for equal rows only while the
      // two append sequences stay in step.
      for (TDataCursor* cursor : {indexed_.get(), plain_.get()}) {
        Append(*cursor, name, noQty ? nullptr : &qty, price, notes);
      }
    }
  }

  // Empty when the promise holds, else what broke.
  std::string Check(std::string_view text) {
    // The case option comes from the lowest bit of the first byte, so the text alone reproduces a
    // failure. 'Q' is 81, odd, so "Qty = 3" runs case-insensitively; 'N' is 78, even, so "Name =
    // 'ab'" does not.
    const bool caseInsensitive = !text.empty() && (text.front() & 1) != 0;
    const TOutcome indexed = Apply(*indexed_, text, caseInsensitive);
    const TOutcome plain = Apply(*plain_, text, caseInsensitive);
    // Tested before the comparison: if both copies failed in the same unforeseen way, their codes,
    // messages and ids could still be equal and the fault would pass as agreement.
    if (!indexed.Unexpected.empty()) return indexed.Unexpected;
    if (!plain.Unexpected.empty()) return plain.Unexpected;
    if (indexed.Code != plain.Code || indexed.Message != plain.Message) {
      return "the copies refuse differently: '" + indexed.Message + "' and '" + plain.Message +
             "' for " + std::string(text);
    }
    // Vector equality covers order too, so the same records walked in another order also fail. Ids
    // gathered before an error in mid-walk are compared as well.
    if (indexed.Ids != plain.Ids)
      return "the copies pass different records for " + std::string(text);
    return {};
  }

 private:
  // Code 0 with an empty Message means no engine error was caught. Unexpected is kept apart
  // because it is a fault even when both copies report it.
  struct TOutcome {
    uint16_t Code = 0;
    std::string Message;
    std::vector<int32_t> Ids;
    std::string Unexpected;
  };

  static std::unique_ptr<TDataCursor> Create(TDataDirectory& directory, const std::string& name,
                                             bool indexed) {
    const auto field = [](uint16_t number, const char* fieldName, uint8_t type, uint8_t size,
                          uint8_t subType) {
      TFieldDescriptor descriptor;
      descriptor.Number = number;
      descriptor.Name = fieldName;
      descriptor.Type = type;
      descriptor.DeclaredSize = size;
      descriptor.SubType = subType;
      return descriptor;
    };
    const auto index = [](const char* indexName, uint16_t first, bool noCase) {
      TIndexDescriptor descriptor;
      descriptor.SetName(indexName);
      descriptor.SetCaseInsensitive(noCase);
      descriptor.SetFieldNumber(0, first);
      return descriptor;
    };
    TTableDefinition definition;
    definition.Fields = {field(kId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                         field(kName, "Name", kTypeString, 20, 0),
                         field(kQty, "Qty", kTypeInteger, 0, 0),
                         field(kPrice, "Price", kTypeFloat, 0, 0),
                         field(kNotes, "Notes", kTypeBlob, 0, kSubTypeMemo)};
    // The one index descriptor both copies have; everything that sets the tables apart is added in
    // the branch below.
    definition.Indexes = {TIndexDescriptor{}};
    if (indexed) {
      definition.Indexes.push_back(index("ByName", kName, false));
      definition.Indexes.push_back(index("ByNameNoCase", kName, true));
      definition.Indexes.push_back(index("ByQty", kQty, false));
      definition.Indexes.push_back(index("ByPrice", kPrice, false));
      definition.TextIndex = index("", kNotes, false);
    }
    {
      // The block ends the exclusive cursor's life before the working cursor opens the same table.
      TDataCursor creator(directory);
      creator.SetTableName(name);
      creator.SetExclusive(true);
      creator.CreateTable(definition, true, nullptr, {}, {}, true);
    }
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(name);
    cursor->Open();
    return cursor;
  }

  static void Append(TDataCursor& cursor, const std::string& name, const int* qty, double price,
                     const std::string& notes) {
    std::vector<uint8_t> image(cursor.GetRecordSize());
    cursor.InitRecord(image.data());
    // Zero-filled to the field's full data size, so a short name is followed by zeros. The copy
    // below has no length check: names must fit the field, as the words of at most three letters
    // do.
    std::vector<uint8_t> text(cursor.GetFieldDef(kName).DataSize, 0);
    std::memcpy(text.data(), name.data(), name.size());
    cursor.SetFieldValue(kName, image.data(), text.data(), false, false);
    cursor.SetFieldValue(kQty, image.data(), reinterpret_cast<const uint8_t*>(qty), false, false);
    cursor.SetFieldValue(kPrice, image.data(), reinterpret_cast<const uint8_t*>(&price), false,
                         false);
    // Empty notes open no blob at all. Others are written into the image's blob before the append,
    // and the blobs are freed only after it.
    if (!notes.empty()) {
      uint32_t size = 0;
      cursor.OpenBlob(kNotes, image.data(), kBlobOpenReadWrite, false, false, size);
      cursor.PutBlob(kNotes, image.data(), 0, reinterpret_cast<const uint8_t*>(notes.data()),
                     static_cast<uint32_t>(notes.size()), false);
    }
    cursor.AppendRecord(image.data(), false);
    cursor.FreeAllBlobs(true);
  }

  static TOutcome Apply(TDataCursor& cursor, std::string_view text, bool caseInsensitive) {
    TOutcome outcome;
    try {
      TFilter* filter = cursor.AddFilter(
          text, nullptr, nullptr, {.EstimateCounts = true, .CaseInsensitive = caseInsensitive});
      cursor.ActivateFilter(filter);
      std::vector<uint8_t> record(cursor.GetRecordSize());
      cursor.First();
      while (cursor.GetNextRecord(record.data()) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetFieldValue(kId, record.data(), isNull, reinterpret_cast<uint8_t*>(&id));
        outcome.Ids.push_back(id);
      }
      // Asks the cursor for its own count under the filter, which must equal the number of records
      // just walked; this can fail on one copy without any difference between the two.
      if (cursor.GetRecordCount() != outcome.Ids.size()) {
        outcome.Unexpected = "the count differs from the walk for " + std::string(text);
      }
    } catch (const EVDBEngineError& error) {
      // An engine error is a legitimate answer to a bad text, so it is recorded for comparison and
      // not reported as a fault.
      outcome.Code = error.ErrorCode();
      outcome.Message = error.ErrorMessage();
    } catch (const std::exception& error) {
      outcome.Unexpected = std::string("unexpected exception ") + error.what();
    }
    // Reached after success and after either catch, since the same cursor serves the next text.
    // The filter pointer is local to the try block and is not set if AddFilter throws.
    cursor.DropFilter(nullptr);
    return outcome;
  }

  std::unique_ptr<TDataCursor> indexed_;
  std::unique_ptr<TDataCursor> plain_;
};

}  // namespace tuvaro::engine::testing
