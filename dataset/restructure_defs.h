#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataset/field_defs.h"
#include "dataset/index_defs.h"

namespace tuvaro::dataset {

class TDataSet;

// The new fields of a table being restructured, in their new order. An item's FieldNo is the
// number of the current field whose values it receives; 0 makes a new field, which starts with
// its default. A current field no item names is dropped. Owned by its table.
class TRestructureFieldDefs {
 public:
  explicit TRestructureFieldDefs(TDataSet& owner) : items_(owner) {}

  std::size_t Count() const { return items_.Count(); }
  const TFieldDef& operator[](std::size_t index) const { return items_[index]; }
  TFieldDef& operator[](std::size_t index) { return items_[index]; }
  TFieldDef& Add(std::string_view name, TFieldType dataType, std::size_t size = 0,
                 bool required = false, int fieldNo = 0);
  void Delete(std::size_t index) { items_.Delete(index); }
  void Clear() { items_.Clear(); }
  int IndexOf(std::string_view name) const { return items_.IndexOf(name); }
  // Raises "Field '%s' not found" when no item has that name (ignoring case).
  int FieldNo(std::string_view name) const { return items_.Find(name).FieldNo; }
  // The table's current fields, each receiving its own values.
  void Assign(const TFieldDefs& current);

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

 private:
  TFieldDefs items_;
  bool updated_ = false;
};

// The new indexes of a table being restructured; the one with ixPrimary becomes the primary
// index, without one the table keeps its records in record-ID order. Owned by its table.
class TRestructureIndexDefs {
 public:
  explicit TRestructureIndexDefs(TDataSet& owner) : items_(owner) {}

  std::size_t Count() const { return items_.Count(); }
  const TIndexDef& operator[](std::size_t index) const { return items_[index]; }
  TIndexDef& Add(std::string_view name, std::string_view fields, uint8_t options) {
    return items_.Add(name, fields, options);
  }
  void Delete(std::size_t index) { items_.Delete(index); }
  void Clear() { items_.Clear(); }
  int IndexOf(std::string_view name) const { return items_.IndexOf(name); }
  void Assign(const TIndexDefs& current);

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

 private:
  TIndexDefs items_;
  bool updated_ = false;
};

}  // namespace tuvaro::dataset
