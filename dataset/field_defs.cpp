/*
 * Keeps a dataset's column definitions in record order, finds them by a linear, case-blind search
 * and has the dataset fill them on demand.
 */
#include "dataset/field_defs.h"

#include "dataset/database_error.h"
#include "dataset/dataset.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType dataType, std::size_t size,
                           bool required) {
  TFieldDef& def = items_.emplace_back();
  def.Name = name;
  def.DataType = dataType;
  def.Size = size;
  def.Required = required;
  def.FieldNo = static_cast<int>(items_.size());
  // The reference points into a vector, so a later Add may invalidate it.
  return def;
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (platform::EqualsNoCase(items_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

const TFieldDef& TFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(messages::kFieldNotFound, name);
  return items_[index];
}

void TFieldDefs::Update() {
  if (updated_) return;
  dataSet_.InitFieldDefs();
  // Set only after InitFieldDefs returns, so if that throws, the next Update tries again.
  updated_ = true;
}

}  // namespace tuvaro::dataset
