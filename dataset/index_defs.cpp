/*
 * Holds a dataset's index descriptions and picks the one that can serve a given list of key
 * fields. Both public searches run through FindIndex and differ in the case rule they pass and in
 * what they do when nothing fits. The searches read the list as it stands, so Update has to run
 * first when the dataset's indexes may have changed.
 */
#include "dataset/index_defs.h"

#include <algorithm>

#include "dataset/database_error.h"
#include "dataset/dataset.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {

// The reference points into the vector, so it is good until the next Add, Delete or Clear.
TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, uint8_t options) {
  TIndexDef& def = items_.emplace_back();
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  return def;
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (platform::EqualsNoCase(items_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool TIndexDefs::HasTextField(std::string_view fields) const {
  TFieldDefs& defs = dataSet_.FieldDefs();
  std::size_t start = 0;
  while (start <= fields.size()) {
    // The last name has no ";" after it, and min turns npos into the text's end. "A;B" gives 0..1
    // and 2..3, then start becomes 4 and the loop ends.
    const std::size_t end = std::min(fields.find(';', start), fields.size());
    const int position = defs.IndexOf(fields.substr(start, end - start));
    // Names that are not among the field definitions are passed over.
    if (position >= 0) {
      const TFieldType type = defs[static_cast<std::size_t>(position)].DataType;
      if (type == TFieldType::ftString || type == TFieldType::ftFixedChar) return true;
    }
    start = end + 1;
  }
  return false;
}

const TIndexDef* TIndexDefs::FindIndex(std::string_view fields, const CaseRule& caseFits) const {
  const auto usable = [&caseFits](const TIndexDef& def) {
    return !def.Has(ixDescending) && !def.Has(ixExpression) && caseFits(def);
  };
  // Exact matches get a pass of their own, so a longer index earlier in the list does not win over
  // them.
  for (const TIndexDef& def : items_) {
    if (usable(def) && platform::EqualsNoCase(def.Fields, fields)) return &def;
  }
  for (const TIndexDef& def : items_) {
    // The size test keeps the subscript in range, and the ";" test makes the match end at a whole
    // name: "City" fits "City;Street" but not "CityCode".
    if (usable(def) && def.Fields.size() > fields.size() && def.Fields[fields.size()] == ';' &&
        platform::EqualsNoCase(std::string_view(def.Fields).substr(0, fields.size()), fields)) {
      return &def;
    }
  }
  return nullptr;
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields,
                                               bool caseInsensitive) const {
  // Text keys need exactly the asked case rule: a case-insensitive index would let a
  // case-sensitive search stop on a differently cased value.
  const bool textKey = HasTextField(fields);
  return FindIndex(fields, [textKey, caseInsensitive](const TIndexDef& def) {
    return !textKey || def.Has(ixCaseInsensitive) == caseInsensitive;
  });
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  const TIndexDef* def = FindIndex(fields, [](const TIndexDef&) { return true; });
  if (def == nullptr) DatabaseErrorFmt(messages::kNoIndexForFields, fields);
  return *def;
}

void TIndexDefs::Update() {
  if (updated_) return;
  dataSet_.UpdateIndexDefs();
  // Set after the call, so an exception from the dataset skips this line.
  updated_ = true;
}

}  // namespace tuvaro::dataset
