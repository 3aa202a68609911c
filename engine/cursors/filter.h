#pragma once

// TFilter: one condition that hides the records of a cursor that do not satisfy it. A filter is
// either a prepared expression tree over the cursor's table or a callback of the caller asked
// record by record. Its bitmap holds the records that pass (bit = physical record number); the
// cursor that owns it (data_cursor_filters.cpp) builds the bitmap, keeps it current while records
// change and combines the bitmaps of its active filters into the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/records_bitmap.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

class TDataCursor;

// Asked about one record: true keeps it. The record image is valid for the call only.
using TFilterCallback =
    std::function<bool(TDataCursor& cursor, const uint8_t* record, uint32_t recordNumber)>;
// Asked about one record by the texts of the fields a callback filter reads, in the order of
// TFilterOptions::ReadFields: each as an expression reads it (up to its first zero), a NULL as
// the empty text. The views are valid for the call only.
using TFilterTextsCallback = std::function<bool(std::span<const std::string_view> texts)>;

// How a filter is added. The dataset components pass their filter options in the last two.
struct TFilterOptions {
  // Stands behind every filter without the flag and sees only the records they let through.
  bool AfterOthers = false;
  // The optimiser may count index entries to estimate costs.
  bool EstimateCounts = false;
  // The optimiser may refuse an index answer that matches most of the table.
  bool CheckSelectivity = false;
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
  // A callback filter whose callback only reads the image it is asked about (its fields, and its
  // BLOBs through TDataCursor::ReadFilterBlobText) and never writes it nor opens a BLOB in it: the
  // scan may hand it the stored images where the data file's mapping holds them, as it does to
  // an expression.
  bool ReadsStoredImage = false;
  // With ReadsStoredImage: the numbers of the only fields the callback reads. The scan fetches
  // their bytes ahead, and the cursor may keep them among its short fields and ask the callback
  // about an image in which only the fields it keeps are true, as it answers an expression.
  std::vector<uint16_t> ReadFields = {};
  // With ReadFields naming text fields and memos only: the callback's own answer from those
  // fields' texts. The cursor asks it in place of the callback about the records whose texts it
  // keeps, with no image to place them in.
  TFilterTextsCallback AnswerFromTexts = {};
};

// Optimisation levels: how much of an expression indexes can answer.
enum TFilterLevel : uint8_t { kLevelNone = 0, kLevelPartial = 1, kLevelFull = 2 };

class TFilter {
 public:
  // An expression filter when `tree` is given, else a callback filter. Created inactive.
  TFilter(TFilterCallback callback, TExpTokenPtr tree, const TFilterOptions& options);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  bool IsActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  bool IsCallback() const { return !tree_; }
  bool AfterOthers() const { return options_.AfterOthers; }
  const TFilterOptions& Options() const { return options_; }
  uint8_t OptimizationLevel() const { return level_; }
  void SetOptimizationLevel(uint8_t level) { level_ = level; }
  // The server's handle of the filter of a remote cursor.
  uint32_t RemoteHandle() const { return remoteHandle_; }
  void SetRemoteHandle(uint32_t handle) { remoteHandle_ = handle; }

  // The prepared tree; nullptr for a callback filter.
  const TExpToken* Tree() const { return tree_.get(); }
  // What the filter reads, as a tree whose column nodes are the fields read: the prepared tree,
  // the columns a callback names (TFilterOptions::ReadFields), or nullptr for a callback that
  // names none.
  const TExpToken* Reads() const { return tree_ ? tree_.get() : readColumns_.get(); }
  TExpToken* Tree() { return tree_.get(); }
  // Frees the old tree and takes `tree`.
  void SetExpression(TExpTokenPtr tree);
  const TFilterCallback& Callback() const { return callback_; }
  TRecordsBitmap& Bitmap() { return *bitmap_; }
  const TRecordsBitmap& Bitmap() const { return *bitmap_; }

 private:
  TFilterCallback callback_;
  TExpTokenPtr tree_;
  TFilterOptions options_;
  // A callback's named fields as column nodes under a root of no class.
  TExpTokenPtr readColumns_;
  std::unique_ptr<TRecordsBitmap> bitmap_;
  uint8_t level_ = kLevelNone;
  uint32_t remoteHandle_ = 0;
  bool active_ = false;
};

}  // namespace tuvaro::engine
