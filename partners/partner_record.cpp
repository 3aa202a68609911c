/*
 * Copies a partner between a table row and a TPartnerRecord by walking kPartnerFields, so an entry
 * added there is read and written without new code here.
 */
#include "partners/partner_record.h"

#include "dataset/dataset.h"
#include "dataset/field.h"

namespace tuvaro::partners {
namespace {

// The type of member pointer held in `member` picks the accessor. get_if returns a pointer to that
// member pointer, hence the double dereference. A fourth type in TPartnerMember needs its own
// branch here and in WriteField, or std::get<int> throws.
void ReadField(const dataset::TField& field, TPartnerRecord& partner, TPartnerMember member) {
  if (const auto* text = std::get_if<std::string TPartnerRecord::*>(&member)) {
    partner.** text = field.AsString();
  } else if (const auto* flag = std::get_if<bool TPartnerRecord::*>(&member)) {
    partner.** flag = field.AsBoolean();
  } else {
    partner.*std::get<int TPartnerRecord::*>(member) = field.AsInteger();
  }
}

void WriteField(dataset::TField& field, const TPartnerRecord& partner, TPartnerMember member) {
  if (const auto* text = std::get_if<std::string TPartnerRecord::*>(&member)) {
    field.SetAsString(partner.**text);
  } else if (const auto* flag = std::get_if<bool TPartnerRecord::*>(&member)) {
    field.SetAsBoolean(partner.**flag);
  } else {
    field.SetAsInteger(partner.*std::get<int TPartnerRecord::*>(member));
  }
}

}  // namespace

TPartnerRecord ReadPartnerRecord(const dataset::TDataSet& row) {
  TPartnerRecord partner;
  for (const TPartnerField& field : kPartnerFields) {
    ReadField(row.FieldByName(field.Name), partner, field.Member);
  }
  return partner;
}

// The AutoInc value in `partner` is ignored, so a record read from one row can fill another.
void WritePartnerRecord(dataset::TDataSet& row, const TPartnerRecord& partner) {
  for (const TPartnerField& field : kPartnerFields) {
    // The engine numbers each new partner itself.
    if (field.DataType == dataset::TFieldType::ftAutoInc) continue;
    WriteField(row.FieldByName(field.Name), partner, field.Member);
  }
}

}  // namespace tuvaro::partners
