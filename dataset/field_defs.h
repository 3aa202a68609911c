#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/field_type.h"

namespace tuvaro::dataset {

class TDataSet;

// The description of one column of a dataset's records: what a field is made from.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  // Declared length of texts and bytes, decimals of BCD.
  std::size_t Size = 0;
  int Precision = 0;
  bool Required = false;
  // The column's number in the record, from 1.
  int FieldNo = 0;
};

// The field definitions of a dataset, in record order; names are unique ignoring case. Updated
// tells whether they reflect the dataset's source; Update rebuilds them when they do not. Owned by
// its dataset.
class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet& dataSet) : dataSet_(dataSet) {}

  std::size_t Count() const { return items_.size(); }
  const TFieldDef& operator[](std::size_t index) const { return items_[index]; }
  TFieldDef& operator[](std::size_t index) { return items_[index]; }
  // Appends a definition numbered after the last.
  TFieldDef& Add(std::string_view name, TFieldType dataType, std::size_t size = 0,
                 bool required = false);
  void Delete(std::size_t index) { items_.erase(items_.begin() + static_cast<long>(index)); }
  void Clear() { items_.clear(); }
  // Position of the definition named `name` ignoring case; -1 when none.
  int IndexOf(std::string_view name) const;
  // Raises "Field '%s' not found" when none has that name.
  const TFieldDef& Find(std::string_view name) const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Asks the dataset for its definitions unless they are up to date.
  void Update();

 private:
  TDataSet& dataSet_;
  std::vector<TFieldDef> items_;
  bool updated_ = false;
};

}  // namespace tuvaro::dataset
