// The cursor's full-text index parameters: stop words, space and include characters, stored as
// a stream of length-prefixed items in a chain of raw pages of the "Sys Text" slot. An item never
// spans two pages; one that does not fit in the rest of a page starts the next, so a length of 0
// (the zeros left behind) or one that overruns the page sends the reader on to the next page.
// A damaged file may link the chain into a loop or store a count no chain could hold: both are
// corrupt parameters (8965), never an endless read.

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/release_guard.h"
#include "engine/base/string_routines.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

constexpr uint32_t kItemLengthSize = 4;
constexpr uint32_t kCharSetSize = 32;
// The longest item body a page can hold after its length.
constexpr uint32_t kMaxItemSize = kPageEntryAreaSize - kItemLengthSize;
// The smallest stored item: its length and one byte.
constexpr uint32_t kMinItemSize = kItemLengthSize + 1;

void PrepareRawPage(TPage& page) {
  page.SetPageKind(kPageRawData);
  page.AllocRawBuffer();
  std::memset(page.GetBuffer(), 0, kPageEntryAreaSize);
  page.MarkChanged();
}

// Reads the items of a page chain from its first page.
class TTextParamReader {
 public:
  TTextParamReader(TIndexFile& file, TDataCursor& cursor, uint32_t first)
      : file_(file), cursor_(cursor), pageLimit_(file.GetLastPageNumber()) {
    Load(first);
  }
  ~TTextParamReader() { file_.ReleasePage(page_); }
  TTextParamReader(const TTextParamReader&) = delete;
  TTextParamReader& operator=(const TTextParamReader&) = delete;

  std::string_view Item() {
    for (int page = 0; page < 2; ++page) {
      if (offset_ + kItemLengthSize <= kPageEntryAreaSize) {
        const uint32_t length = LoadUInt32(page_->GetBuffer() + offset_);
        if (length > kPageEntryAreaSize) cursor_.Fail(VDB_INDEXCORRUPT);
        if (length != 0 && offset_ + kItemLengthSize + length <= kPageEntryAreaSize) {
          const auto* body = reinterpret_cast<const char*>(page_->GetBuffer() + offset_ + 4);
          offset_ += kItemLengthSize + length;
          return {body, length};
        }
      }
      const uint32_t next = page_->NextPage();
      if (next == 0) cursor_.Fail(VDB_INDEXCORRUPT);
      file_.ReleasePage(page_);
      page_ = nullptr;
      Load(next);
    }
    cursor_.Fail(VDB_INDEXCORRUPT);
  }

  std::string_view SizedItem(uint32_t size) {
    const std::string_view item = Item();
    if (item.size() != size) cursor_.Fail(VDB_INDEXCORRUPT);
    return item;
  }

  // No more items than the file's pages could hold.
  uint64_t MaxItemCount() const {
    return static_cast<uint64_t>(pageLimit_) * kPageEntryAreaSize / kMinItemSize;
  }

 private:
  // A chain visiting more pages than the file has loops.
  void Load(uint32_t number) {
    if (++pagesRead_ > pageLimit_) cursor_.Fail(VDB_INDEXCORRUPT);
    page_ = file_.RequirePage(cursor_, number);
    if (page_->Kind() != kPageRawData) cursor_.Fail(VDB_INDEXCORRUPT);
    offset_ = 0;
  }

  TIndexFile& file_;
  TDataCursor& cursor_;
  TPage* page_ = nullptr;
  uint32_t offset_ = 0;
  const uint32_t pageLimit_;
  uint32_t pagesRead_ = 0;
};

// Writes items into a page chain from its first page, allocating and linking pages as needed.
class TTextParamWriter {
 public:
  TTextParamWriter(TIndexFile& file, TDataCursor& cursor) : file_(file), cursor_(cursor) {
    const uint32_t root = file.GetDataRootPage(kSysTextSlot);
    if (root == 0) {
      page_ = file.AllocPage(cursor);
      file.SetDataRootPage(kSysTextSlot, page_->PageNumber());
    } else {
      page_ = file.RequirePage(cursor, root);
    }
    PrepareRawPage(*page_);
  }
  ~TTextParamWriter() { file_.ReleasePage(page_); }
  TTextParamWriter(const TTextParamWriter&) = delete;
  TTextParamWriter& operator=(const TTextParamWriter&) = delete;

  void Item(const void* body, uint32_t length) {
    if (offset_ + kItemLengthSize + length > kPageEntryAreaSize) NextPage();
    StoreUInt32(page_->GetBuffer() + offset_, length);
    std::memcpy(page_->GetBuffer() + offset_ + kItemLengthSize, body, length);
    offset_ += kItemLengthSize + length;
  }

 private:
  void NextPage() {
    TPage* next = nullptr;
    if (page_->NextPage() != 0) {
      next = file_.RequirePage(cursor_, page_->NextPage());
    } else {
      next = file_.AllocPage(cursor_);
      page_->SetNextPage(next->PageNumber());
    }
    file_.ReleasePage(page_);
    page_ = next;
    const uint32_t following = page_->NextPage();
    PrepareRawPage(*page_);
    page_->SetNextPage(following);
    offset_ = 0;
  }

  TIndexFile& file_;
  TDataCursor& cursor_;
  TPage* page_ = nullptr;
  uint32_t offset_ = 0;
};

}  // namespace

const TLanguageStringList& TDataCursor::GetStopWords() {
  LoadTextIndexParams();
  return stopWords_;
}

const TCharSet& TDataCursor::GetSpaceChars() {
  LoadTextIndexParams();
  return spaceChars_;
}

const TCharSet& TDataCursor::GetIncludeChars() {
  LoadTextIndexParams();
  return includeChars_;
}

void TDataCursor::SetTextIndexParams(const TLanguageStringList* stopWords, const TCharSet& spaces,
                                     const TCharSet& include) {
  stopWords_.Clear();
  if (stopWords != nullptr) {
    for (const TLanguageStringItem& word : stopWords->Items()) stopWords_.Add(word.Text);
  }
  spaceChars_ = spaces;
  includeChars_ = include;
  textParamsLoaded_ = true;
  textParamsChanged_ = true;
}

void TDataCursor::LoadTextIndexParams() {
  if (textParamsLoaded_) return;
  ReadTextIndexParams();
  textParamsLoaded_ = true;
}

void TDataCursor::ReadTextIndexParams() {
  // The parameter pages are read under the check lock, so that no read must start again.
  CheckForChanges();
  stopWords_.SetLanguage(language_, sort_);
  stopWords_.Clear();
  spaceChars_ = {};
  includeChars_ = {};
  const uint8_t previous = ActiveIndex;
  SelectIndex(kSysTextSlot);
  {
    const TReleaseGuard restore([this, previous] {
      SelectIndex(previous);
      table_->CheckUnlock();
    });
    const uint32_t root = Index().GetDataRootPage(kSysTextSlot);
    if (root == 0) {
      GetDefaultTextIndexParams(stopWords_, spaceChars_, includeChars_);
    } else {
      TTextParamReader reader(Index(), *this, root);
      const auto count = static_cast<int32_t>(
          LoadUInt32(reinterpret_cast<const uint8_t*>(reader.SizedItem(4).data())));
      if (count < 0 || static_cast<uint64_t>(count) > reader.MaxItemCount()) {
        Fail(VDB_INDEXCORRUPT);
      }
      for (int32_t i = 0; i < count; ++i) stopWords_.Add(std::string(reader.Item()));
      std::memcpy(spaceChars_.Bytes().data(), reader.SizedItem(kCharSetSize).data(), kCharSetSize);
      std::memcpy(includeChars_.Bytes().data(), reader.SizedItem(kCharSetSize).data(),
                  kCharSetSize);
    }
  }
  textParamsChanged_ = false;
}

void TDataCursor::SaveTextIndexParams() {
  WithWriteLock([this] { WriteTextIndexParams(); });
  textParamsChanged_ = false;
}

void TDataCursor::WriteTextIndexParams() {
  const uint8_t previous = ActiveIndex;
  SelectIndex(kSysTextSlot);
  const TReleaseGuard restoreIndex([this, previous] { SelectIndex(previous); });
  TTextParamWriter writer(Index(), *this);
  // An empty item reads as the zeros that end a page, and an empty stop word matches no word:
  // such words are left out.
  const auto& words = stopWords_.Items();
  const auto stored = std::count_if(words.begin(), words.end(),
                                    [](const TLanguageStringItem& w) { return !w.Text.empty(); });
  uint8_t count[4];
  StoreUInt32(count, static_cast<uint32_t>(stored));
  writer.Item(count, sizeof count);
  for (const TLanguageStringItem& word : words) {
    if (word.Text.empty()) continue;
    const std::string_view kept = LeftChars(word.Text, kMaxItemSize);
    writer.Item(kept.data(), static_cast<uint32_t>(kept.size()));
  }
  writer.Item(spaceChars_.Bytes().data(), kCharSetSize);
  writer.Item(includeChars_.Bytes().data(), kCharSetSize);
}

}  // namespace tuvaro::engine
