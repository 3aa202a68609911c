/*
 * Fills the new field and index lists of a table restructure, item by item or as a full copy of
 * the current definitions.
 */
#include "dataset/restructure_defs.h"

namespace tuvaro::dataset {

TFieldDef& TRestructureFieldDefs::Add(std::string_view name, TFieldType dataType, std::size_t size,
                                      bool required, int fieldNo) {
  TFieldDef& def = items_.Add(name, dataType, size, required);
  def.FieldNo = fieldNo;
  return def;
}

void TRestructureFieldDefs::Assign(const TFieldDefs& current) {
  items_.Clear();
  // Each placeholder is overwritten at once by the whole current definition.
  for (std::size_t i = 0; i < current.Count(); ++i)
    items_.Add("", TFieldType::ftUnknown) = current[i];
}

void TRestructureIndexDefs::Assign(const TIndexDefs& current) {
  items_.Clear();
  for (std::size_t i = 0; i < current.Count(); ++i) items_.Add("", "", 0) = current[i];
}

}  // namespace tuvaro::dataset
