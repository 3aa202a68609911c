#pragma once

// A check of a whole table against its own records: every index holds exactly the keys of the
// live records (the primary index unless it is the internal one, every secondary index), "Sys
// Deleted" holds one key per record slot with the slot's status, "Sys Text" holds exactly the
// words of the live records' text fields, the header counts the live records, and every BLOB of
// a live record reads back whole. The findings are returned as lines; none means clean.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cursor_test_table.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine::testing {

using TIndexEntries = std::vector<std::pair<std::vector<uint8_t>, uint32_t>>;

class TTableWalker {
 public:
  explicit TTableWalker(TDataCursor& cursor) : cursor_(cursor) {}

  std::vector<std::string> Walk() {
    findings_.clear();
    ReadSlots();
    if (cursor_.GetTableRecordCount() != live_.size()) {
      Find("the header counts " + std::to_string(cursor_.GetTableRecordCount()) +
           " records, the file holds " + std::to_string(live_.size()));
    }
    TIndexFile& index = cursor_.Table().IndexFile();
    for (uint8_t slot = index.HasInternalPrimaryIndex() ? 1 : 0; slot <= index.GetIndexCount();
         ++slot) {
      CompareIndex(slot, ExpectedKeys(slot));
    }
    CompareIndex(kSysDeletedSlot, ExpectedDeletedKeys());
    CheckTextIndex();
    CheckBlobs();
    return findings_;
  }

  // The live records' images by physical record number.
  const std::map<uint32_t, std::vector<uint8_t>>& Live() const { return live_; }

 private:
  void Find(const std::string& line) { findings_.push_back(line); }

  void ReadSlots() {
    live_.clear();
    slots_.clear();
    TDataFile& data = cursor_.Table().DataFile();
    for (uint32_t n = 1; n <= data.GetPhysicalRecordCount(); ++n) {
      std::vector<uint8_t> image = StoredRecord(cursor_, n);
      slots_.emplace(n, image);
      if (image[0] == 0) live_.emplace(n, std::move(image));
    }
  }

  TIndexEntries ExpectedKeys(uint8_t slot) {
    TIndexEntries keys;
    const uint8_t active = cursor_.GetActiveIndex();
    cursor_.SelectIndex(slot);
    for (const auto& [n, image] : live_) {
      std::vector<uint8_t> key(cursor_.KeySize());
      cursor_.BuildKey(image.data(), key.data());
      keys.emplace_back(std::move(key), n);
    }
    cursor_.SelectIndex(active);
    return keys;
  }

  TIndexEntries ExpectedDeletedKeys() {
    TIndexEntries keys;
    for (const auto& [n, image] : slots_) {
      std::vector<uint8_t> key(kSysDeletedKeySize);
      TDataCursor::BuildRecordIDKey(image[0], LoadUInt32(image.data() + 5), key.data());
      keys.emplace_back(std::move(key), n);
    }
    return keys;
  }

  void CompareIndex(uint8_t slot, TIndexEntries expected) {
    TIndexEntries stored = IndexEntries(cursor_, slot);
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    if (stored != expected) {
      Find("index " + std::to_string(slot) + " holds " + std::to_string(stored.size()) +
           " keys that differ from the " + std::to_string(expected.size()) + " of the records");
    }
  }

  // Every record's words are indexed (VerifyRecordTextWords), there are as many keys as words,
  // and each key names a live record by number and ID.
  void CheckTextIndex() {
    const TIndexDescriptor text = cursor_.Table().IndexFile().GetIndexDef(kSysTextSlot);
    if (text.FieldCount() == 0) return;
    std::size_t words = 0;
    TLanguageStringList list;
    for (auto& [n, image] : live_) {
      std::vector<uint8_t> copy = image;
      if (!cursor_.VerifyRecordTextWords(copy.data()))
        Find("record " + std::to_string(n) + " misses words in Sys Text");
      for (int i = 0; i < text.FieldCount(); ++i)
        words += WordCount(text.FieldNumber(i), copy, list);
    }
    const TIndexEntries stored = IndexEntries(cursor_, kSysTextSlot);
    if (stored.size() != words) {
      Find("Sys Text holds " + std::to_string(stored.size()) + " keys for " +
           std::to_string(words) + " words");
    }
    for (const auto& [key, n] : stored) {
      const auto record = live_.find(n);
      const uint32_t id =
          (uint32_t{key[64]} << 24 | uint32_t{key[65]} << 16 | uint32_t{key[66]} << 8 | key[67]) ^
          0x80000000u;
      if (record == live_.end() || LoadUInt32(record->second.data() + 5) != id) {
        Find("Sys Text names record " + std::to_string(n) + " that holds no such ID");
        return;
      }
    }
  }

  std::size_t WordCount(uint16_t number, std::vector<uint8_t>& image, TLanguageStringList& list) {
    const TFieldDescriptor& field = cursor_.GetTableFieldDef(number);
    std::string text;
    if (field.Type == kTypeBlob) {
      text = ReadBlob(cursor_, image.data(), number);
    } else if (image[field.Offset] != 0) {
      text = reinterpret_cast<const char*>(image.data() + field.Offset + 1);
    }
    cursor_.SplitTextWords(text, false, list);
    std::size_t count = 0;
    for (const TLanguageStringItem& word : list.Items()) {
      std::size_t at = 0;
      if (!cursor_.GetStopWords().Find(word.Text, at)) ++count;
    }
    return count;
  }

  void CheckBlobs() {
    for (auto& [n, image] : live_) {
      for (uint16_t position = 1; position <= cursor_.GetFieldCount(); ++position) {
        if (cursor_.GetFieldDef(position).Type != kTypeBlob) continue;
        std::vector<uint8_t> copy = image;
        uint32_t size = 0;
        const uint16_t code =
            cursor_.OpenBlob(position, copy.data(), kBlobOpenRead, false, false, size);
        if (code != 0) {
          Find("the BLOB of field " + std::to_string(position) + " of record " + std::to_string(n) +
               " gives " + std::to_string(code));
          continue;
        }
        cursor_.FreeBlob(position, copy.data(), false);
      }
    }
  }

  TDataCursor& cursor_;
  std::map<uint32_t, std::vector<uint8_t>> slots_;
  std::map<uint32_t, std::vector<uint8_t>> live_;
  std::vector<std::string> findings_;
};

}  // namespace tuvaro::engine::testing
