#pragma once

// Seeded partner rows for the crash test and the partner benchmark: every required field set,
// unique URLs, and memos of 50 bytes to 8 KB; and a checksum of a stored row (its record ID,
// its field bytes and its memos' bytes) to tell whether a row read back is the one written, with
// the memos' share of it that the writer knows before it stores the row.

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "partner_table_definition.h"

namespace tuvaro::engine::partner {

inline constexpr uint16_t kMemoFields[] = {kContact, kEmailHistory, kKeywords,
                                           kLinksPageDescription, kNotes};
inline const char* const kStatuses[] = {"New", "Contacted", "Linked", "Declined", "Ignored"};

// Text of `bytes` bytes made of words.
inline std::string PartnerText(std::mt19937& random, std::size_t bytes) {
  static const char* const kWords[] = {"link",   "partner", "site", "page", "web",    "shop",
                                       "garden", "travel",  "news", "blog", "review", "offer"};
  std::string text;
  while (text.size() < bytes) {
    text += kWords[random() % 12];
    text += random() % 7 == 0 ? ".\r\n" : " ";
  }
  text.resize(bytes);
  return text;
}

inline std::size_t MemoBytes(std::mt19937& random) { return 50 + random() % (8 * 1024 - 50); }

// Writes a string, word or boolean field of `image`.
inline void SetText(TDataCursor& cursor, uint8_t* image, uint16_t field, const std::string& text) {
  std::vector<uint8_t> value(cursor.GetFieldDef(field).DataSize, 0);
  std::memcpy(value.data(), text.data(), std::min(text.size(), value.size()));
  cursor.SetFieldValue(field, image, value.data(), false, false);
}

inline void SetWord(TDataCursor& cursor, uint8_t* image, uint16_t field, uint16_t value) {
  cursor.SetFieldValue(field, image, reinterpret_cast<const uint8_t*>(&value), false, false);
}

// Writes `text` as the whole content of memo `field`; the BLOB stays open until the record is
// posted (and freed by the caller afterwards). 0 or the BLOB operation's code.
inline uint16_t SetMemo(TDataCursor& cursor, uint8_t* image, uint16_t field,
                        const std::string& text) {
  uint32_t size = 0;
  uint16_t code = cursor.OpenBlob(field, image, kBlobOpenReadWrite, false, false, size);
  if (code == 0) code = cursor.TruncateBlob(field, image, 0, false);
  if (code == 0) {
    code = cursor.PutBlob(field, image, 0, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()), false);
  }
  return code;
}

// The contents of a row's memos in kMemoFields order, empty for a null memo.
using TMemoTexts = std::array<std::string, std::size(kMemoFields)>;

// A new partner row for `url` with only its required fields set.
inline void FillRequiredFields(TDataCursor& cursor, std::mt19937& random, uint8_t* image,
                               const std::string& url) {
  cursor.InitRecord(image);
  for (uint16_t field : {kCrawlDate, kLastEmailDate, kLinkRequestDate, kLinksBackCheckDate}) {
    SetText(cursor, image, field, kNeverTimestamp);
  }
  SetText(cursor, image, kURL, url);
  SetText(cursor, image, kDomain, "d" + std::to_string(random() % 500) + ".example");
  SetText(cursor, image, kStatus, kStatuses[random() % 5]);
  SetText(cursor, image, kTitle, PartnerText(random, 10 + random() % 60));
  for (uint16_t field : {kIncludeInDirectory, kLinksBack, kLinksToCompetitors}) {
    SetWord(cursor, image, field, static_cast<uint16_t>(random() % 2));
  }
  SetWord(cursor, image, kLinksBackCheckHTTPCode, 200);
  SetWord(cursor, image, kRelevance, static_cast<uint16_t>(random() % 101));
}

// A new partner row for `url`: the required fields and some memos, whose texts go to `memos`
// when given.
inline void FillPartnerRow(TDataCursor& cursor, std::mt19937& random, uint8_t* image,
                           const std::string& url, TMemoTexts* memos = nullptr) {
  FillRequiredFields(cursor, random, image, url);
  for (std::size_t memo = 0; memo < std::size(kMemoFields); ++memo) {
    if (random() % 3 == 0) continue;
    const std::string text = PartnerText(random, MemoBytes(random));
    SetMemo(cursor, image, kMemoFields[memo], text);
    if (memos != nullptr) (*memos)[memo] = text;
  }
}

// Appends `count` seeded rows, the n-th at "http://<name>n.example/".
inline void AppendPartnerRows(TDataCursor& cursor, uint32_t seed, int count,
                              const std::string& name) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(cursor.GetRecordSize());
  for (int n = 0; n < count; ++n) {
    FillPartnerRow(cursor, random, image.data(),
                   "http://" + name + std::to_string(n) + ".example/");
    cursor.AppendRecord(image.data(), true);
    cursor.FreeAllBlobs(true);
  }
}

// Reads the memos of a stored row; false when one cannot be read.
inline bool ReadMemoTexts(TDataCursor& cursor, const uint8_t* stored, TMemoTexts& memos) {
  std::vector<uint8_t> image(stored, stored + cursor.GetRecordSize());
  for (std::size_t memo = 0; memo < std::size(kMemoFields); ++memo) {
    const uint16_t field = kMemoFields[memo];
    uint32_t size = 0;
    if (cursor.OpenBlob(field, image.data(), kBlobOpenRead, false, false, size) != 0) return false;
    memos[memo].assign(size, '\0');
    uint32_t read = 0;
    cursor.GetBlob(field, image.data(), 0, reinterpret_cast<uint8_t*>(memos[memo].data()), size,
                   read, false);
    cursor.FreeBlob(field, image.data(), false);
  }
  return true;
}

// FNV-1a over `count` bytes, going on from `hash`.
inline constexpr uint64_t kHashStart = 1469598103934665603ull;
inline uint64_t AddToHash(uint64_t hash, const void* bytes, std::size_t count) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// Each memo's size and bytes, going on from `hash`.
inline uint64_t AddMemosToHash(uint64_t hash, const TMemoTexts& memos) {
  for (const std::string& text : memos) {
    const auto size = static_cast<uint32_t>(text.size());
    hash = AddToHash(hash, &size, sizeof size);
    hash = AddToHash(hash, text.data(), text.size());
  }
  return hash;
}

// The memos' share of a row's identity, as the writer knows it before the row is stored.
inline uint64_t MemoDigest(const TMemoTexts& memos) { return AddMemosToHash(kHashStart, memos); }

// FNV-1a over the stored row: record ID and fields, then each memo's size and bytes; 0 when a
// memo cannot be read.
inline uint64_t PartnerRowChecksum(TDataCursor& cursor, const uint8_t* stored) {
  TMemoTexts memos;
  if (!ReadMemoTexts(cursor, stored, memos)) return 0;
  return AddMemosToHash(AddToHash(kHashStart, stored + 5, cursor.GetRecordSize() - 5u), memos);
}

}  // namespace tuvaro::engine::partner
