#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::dataset {

class TDataSet;

// Index options, as bits of TIndexDef::Options.
enum TIndexOption : uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
};

// The description of one index: its name, its fields (names joined with ";") and options.
struct TIndexDef {
  std::string Name;
  std::string Fields;
  uint8_t Options = 0;

  bool Has(TIndexOption option) const { return (Options & option) != 0; }
};

// The index definitions of a dataset; Update asks the dataset for them when they are out of date.
// Owned by its dataset.
class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet& dataSet) : dataSet_(dataSet) {}

  std::size_t Count() const { return items_.size(); }
  const TIndexDef& operator[](std::size_t index) const { return items_[index]; }
  TIndexDef& Add(std::string_view name, std::string_view fields, uint8_t options);
  void Delete(std::size_t index) { items_.erase(items_.begin() + static_cast<long>(index)); }
  void Clear() { items_.clear(); }
  // Position of the index named `name` ignoring case; -1 when none.
  int IndexOf(std::string_view name) const;

  // The first ascending index, not an expression, whose fields are `fields` (ignoring case), else
  // the first whose fields begin with them followed by ";"; when a key field is a text field, the
  // index's case rule must be the asked one. nullptr when none.
  const TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // GetIndexForFields without the case condition; raises "No index for fields '%s'".
  const TIndexDef& FindIndexForFields(std::string_view fields) const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  void Update();

 private:
  using CaseRule = std::function<bool(const TIndexDef&)>;
  const TIndexDef* FindIndex(std::string_view fields, const CaseRule& caseFits) const;
  bool HasTextField(std::string_view fields) const;

  TDataSet& dataSet_;
  std::vector<TIndexDef> items_;
  bool updated_ = false;
};

}  // namespace tuvaro::dataset
