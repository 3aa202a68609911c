#include "engine/storage/index_tree.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/held_index_page.h"

namespace tuvaro::engine {
namespace {

void StartPath(TIndexContext& context) {
  context.Level = 1;
  context.ParentPage[1] = 0;
  context.Position[1] = 0;
}

// Steps the path from `page` down to its entry `pos`; returns the child's page number.
uint32_t DescendInto(TIndexContext& context, const TPage& page, uint16_t pos) {
  if (context.Level >= kMaxTreeDepth) context.Fail(VDB_INDEXCORRUPT);
  context.Position[context.Level] = pos;
  const uint32_t child = page.GetEntryLink(std::max<uint16_t>(pos, 1));
  ++context.Level;
  context.ParentPage[context.Level] = page.PageNumber();
  context.Position[context.Level] = 0;
  return child;
}

// Walks from the root to the leaf where `key` belongs (insert positions), recording the path.
// Returns the held leaf.
TPage* DescendForInsert(TIndexFile& file, TIndexContext& context, const uint8_t* key) {
  StartPath(context);
  TPage* page = file.RequirePage(context, file.GetRootPage(context.ActiveIndex));
  while (!page->IsLeaf()) {
    uint16_t pos = 0;
    page->FindInsertPosition(context, key, pos);
    const uint32_t child = DescendInto(context, *page, pos);
    file.ReleasePage(page);
    page = file.RequirePage(context, child);
  }
  uint16_t pos = 0;
  page->FindInsertPosition(context, key, pos);
  context.Position[context.Level] = pos;
  return page;
}

// Keeps the path of a lookup that ended at `leaf` without finding `key`, for an insert of the key.
void RememberPath(TIndexFile& file, const TIndexContext& context, const TPage& leaf,
                  const uint8_t* key) {
  const uint8_t level = context.Level;
  uint16_t position = context.Position[level];
  // The lookup reports the first entry for a key smaller than all; the insert goes in front.
  if (position == 1 && context.CompareKeys(leaf.GetKey(1), key, leaf.KeySize()) > 0) position = 0;
  TIndexFile::TRememberedPath& path = file.RememberedPath(context.ActiveIndex);
  path.edits = file.IndexEdits(context.ActiveIndex);
  path.level = level;
  path.leaf = leaf.PageNumber();
  path.leafPosition = position;
  std::copy_n(context.ParentPage.begin(), level + 1, path.parentPage.begin());
  std::copy_n(context.Position.begin(), level + 1, path.position.begin());
  std::memcpy(path.key.data(), key, leaf.KeySize());
}

// The leaf where `key` goes, held, with the context's path set as a descent for inserting it
// would set it, when nothing changed in the index since its path was remembered and either the
// latest lookup was of this key, or the remembered key went after the last entry of the last leaf
// and `key` sorts after it (keys inserted in order: a result table's rows, new record IDs);
// nullptr otherwise. Either way the remembered path is used up.
TPage* TakeRememberedPath(TIndexFile& file, TIndexContext& context, const uint8_t* key,
                          uint16_t keySize) {
  TIndexFile::TRememberedPath& path = file.RememberedPath(context.ActiveIndex);
  const uint8_t level = path.level;
  path.level = 0;
  if (level == 0 || path.edits != file.IndexEdits(context.ActiveIndex)) return nullptr;
  const bool sameKey = std::memcmp(path.key.data(), key, keySize) == 0;
  if (!sameKey && context.CompareKeys(path.key.data(), key, keySize) >= 0) return nullptr;
  TPage* leaf = file.RequirePage(context, path.leaf);
  // After the last entry of the last leaf, a greater key takes the same path down.
  if (!sameKey && (leaf->NextPage() != 0 || path.leafPosition != leaf->EntryCount())) {
    file.ReleasePage(leaf);
    return nullptr;
  }
  context.Level = level;
  std::copy_n(path.parentPage.begin(), level + 1, context.ParentPage.begin());
  std::copy_n(path.position.begin(), level + 1, context.Position.begin());
  context.Position[level] = path.leafPosition;
  return leaf;
}

// Adds `delta` to the key count of every branch entry on the recorded path above the leaf.
void AdjustPathCounts(TIndexFile& file, TIndexContext& context, int delta) {
  for (uint8_t level = 2; level <= context.Level; ++level) {
    THeldIndexPage parent(file, file.RequirePage(context, context.ParentPage[level]));
    const uint16_t pos = std::max<uint16_t>(context.Position[level - 1], 1);
    parent->SetEntryKeyCount(pos, parent->GetEntryKeyCount(pos) + delta);
  }
}

// Walks to the leaf where `key` is or would be, recording the path; restarts from the root
// whenever a page fetch asks for it. Returns whether the leaf holds the key; `leaf` is held
// (none for an empty index).
bool DescendToKey(TIndexFile& file, TIndexContext& context, const uint8_t* key, TPage*& leaf) {
  for (;;) {
    StartPath(context);
    leaf = nullptr;
    uint32_t number = file.GetRootPage(context.ActiveIndex);
    if (number == 0) return false;
    TPage* page = nullptr;
    while (file.GetPage(context, number, page)) {
      uint16_t pos = 0;
      if (page->IsLeaf()) {
        const bool found = page->FindKey(context, key, pos);
        context.Position[context.Level] = pos;
        leaf = page;
        return found;
      }
      page->FindEntryPosition(context, key, pos);
      number = DescendInto(context, *page, pos);
      file.ReleasePage(page);
    }
  }
}

}  // namespace

void InsertIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key, uint32_t record) {
  if (file.GetRootPage(context.ActiveIndex) == 0) {
    StartPath(context);
    THeldIndexPage root(file, file.AllocPage(context));
    root->SetPageKind(kPageRootLeaf);
    file.SetRootPage(context.ActiveIndex, root->PageNumber());
    root->InsertEntry(context, key, 0, record);
    return;
  }
  const uint16_t keySize = file.GetIndexDef(context.ActiveIndex).KeySize();
  TPage* remembered = TakeRememberedPath(file, context, key, keySize);
  file.NoteIndexEdit(context.ActiveIndex);
  THeldIndexPage leaf(file, remembered ? remembered : DescendForInsert(file, context, key));
  leaf->ReserveForInsert(context);
  AdjustPathCounts(file, context, +1);
  const uint16_t entries = leaf->EntryCount();
  leaf->InsertEntry(context, key, 0, record);
  // A key that went after the last entry of the last leaf without a split leaves its path for the
  // next key in order.
  if (leaf->EntryCount() == entries + 1 && leaf->NextPage() == 0 &&
      context.Position[context.Level] == leaf->EntryCount()) {
    RememberPath(file, context, *leaf, key);
  }
}

bool FindExactIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key,
                       uint32_t* record) {
  TPage* leaf = nullptr;
  const bool found = DescendToKey(file, context, key, leaf);
  if (found && record) *record = leaf->GetEntryLink(context.Position[context.Level]);
  if (!found && leaf != nullptr) RememberPath(file, context, *leaf, key);
  file.ReleasePage(leaf);
  return found;
}

void RemoveIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key) {
  file.NoteIndexEdit(context.ActiveIndex);
  TPage* found = nullptr;
  const bool exists = DescendToKey(file, context, key, found);
  THeldIndexPage leaf(file, found);
  if (!exists) context.Fail(VDB_INDEXCORRUPT);
  AdjustPathCounts(file, context, -1);
  leaf->DeleteEntry(context);
}

namespace {

enum class TRangeBound { kStart, kEnd };

// Ordinal of the first entry not smaller than `key` (start) or of the last entry not greater
// (end); 0 when there is none.
uint32_t BoundOrdinal(TIndexFile& file, TIndexContext& context, const uint8_t* key,
                      TRangeBound bound) {
  for (;;) {
    StartPath(context);
    uint32_t number = file.GetRootPage(context.ActiveIndex);
    if (number == 0) return 0;
    uint32_t running = 1;
    TPage* page = nullptr;
    bool restart = false;
    while (!restart) {
      if (!file.GetPage(context, number, page)) {
        restart = true;
        break;
      }
      THeldIndexPage held(file, page);
      uint16_t pos = 1;
      if (bound == TRangeBound::kStart) {
        page->FindRangeStartPosition(context, running, key, pos);
      } else {
        page->FindRangeEndPosition(context, running, key, pos);
      }
      if (!page->IsLeaf()) {
        number = DescendInto(context, *page, pos);
        continue;
      }
      if (page->EntryCount() == 0) return 0;
      const int order = context.CompareKeys(page->GetKey(pos), key, page->KeySize());
      if (bound == TRangeBound::kStart ? order >= 0 : order <= 0) return running;
      const uint32_t neighbour =
          bound == TRangeBound::kStart ? page->NextPage() : page->PriorPage();
      if (neighbour == 0) return 0;
      TPage* other = nullptr;
      if (!file.GetPage(context, neighbour, other)) {
        restart = true;
        break;
      }
      THeldIndexPage heldOther(file, other);
      const uint16_t edge = bound == TRangeBound::kStart ? 1 : other->EntryCount();
      if (other->EntryCount() == 0) return 0;
      const int edgeOrder = context.CompareKeys(other->GetKey(edge), key, other->KeySize());
      if (bound == TRangeBound::kStart) return edgeOrder >= 0 ? running + 1 : 0;
      return edgeOrder <= 0 && running > 1 ? running - 1 : 0;
    }
  }
}

// Entries of the context's active index, from the counts of its root page.
uint32_t IndexEntryCount(TIndexFile& file, TIndexContext& context) {
  for (;;) {
    const uint32_t root = file.GetRootPage(context.ActiveIndex);
    if (root == 0) return 0;
    TPage* page = nullptr;
    if (!file.GetPage(context, root, page)) continue;
    THeldIndexPage held(file, page);
    return page->GetTotalKeyCount();
  }
}

}  // namespace

TIndexOrdinalRange FindIndexKeyRange(TIndexFile& file, TIndexContext& context,
                                     const uint8_t* startKey, const uint8_t* endKey) {
  TIndexOrdinalRange range;
  const uint16_t keySize = file.GetIndexDef(context.ActiveIndex).KeySize();
  if (startKey != nullptr && endKey != nullptr &&
      context.CompareKeys(startKey, endKey, keySize) > 0) {
    return range;
  }
  const uint32_t entries = IndexEntryCount(file, context);
  if (entries == 0) return range;
  range.First = startKey ? BoundOrdinal(file, context, startKey, TRangeBound::kStart) : 1;
  range.Last = endKey ? BoundOrdinal(file, context, endKey, TRangeBound::kEnd) : entries;
  if (range.First == 0 || range.Last == 0 || range.Last < range.First) range = {};
  return range;
}

}  // namespace tuvaro::engine
