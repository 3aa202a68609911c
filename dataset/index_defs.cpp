#include "dataset/index_defs.h"

#include "dataset/database_error.h"
#include "dataset/dataset.h"
#include "sql/same_text.h"

namespace tuvaro::dataset {

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, uint8_t options) {
  TIndexDef& def = items_.emplace_back();
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  return def;
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (sql::SameText(items_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields,
                                               bool caseInsensitive) const {
  const auto usable = [caseInsensitive](const TIndexDef& def) {
    return !def.Has(ixDescending) && !def.Has(ixExpression) &&
           (!caseInsensitive || def.Has(ixCaseInsensitive));
  };
  for (const TIndexDef& def : items_) {
    if (usable(def) && sql::SameText(def.Fields, fields)) return &def;
  }
  for (const TIndexDef& def : items_) {
    if (usable(def) && def.Fields.size() > fields.size() && def.Fields[fields.size()] == ';' &&
        sql::SameText(std::string_view(def.Fields).substr(0, fields.size()), fields)) {
      return &def;
    }
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  const TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(messages::kNoIndexForFields, fields);
  return *def;
}

void TIndexDefs::Update() {
  if (updated_) return;
  dataSet_.UpdateIndexDefs();
  updated_ = true;
}

}  // namespace tuvaro::dataset
