/*
 * Carries one field's value between the dataset and an editor as text: FieldText reads it out, and
 * UpdateData fetches the derived class's text and stores it in the field.
 */
#include "partners/partner_field_link.h"

#include <exception>

#include "dataset/dataset.h"
#include "dataset/field.h"

namespace tuvaro::partners {

std::string TPartnerFieldLink::FieldText() const {
  dataset::TDataSet* dataSet = DataSet();
  const dataset::TField* field = Active() && dataSet != nullptr && !dataSet->IsEmpty()
                                     ? dataSet->FindField(fieldName_)
                                     : nullptr;
  if (field == nullptr) return {};
  // These spellings must match UpdateData, which stores true for exactly "True" and false for any
  // other text, "true" included.
  if (field->DataType() == dataset::TFieldType::ftBoolean)
    return field->AsBoolean() ? "True" : "False";
  return field->AsString();
}

bool TPartnerFieldLink::StartEdit(std::string& refusal) {
  refusal.clear();
  try {
    return Active() && Edit();
  } catch (const std::exception& error) {
    refusal = error.what();
    return false;
  }
}

void TPartnerFieldLink::RecordChanged(dataset::TField* field) {
  // A null `field` stands for the whole record, so it refreshes the editor too.
  if (field == nullptr || field->FieldName() == fieldName_) FieldChanged();
}

void TPartnerFieldLink::UpdateData() {
  const std::optional<std::string> text = TextToWrite();
  if (!text) return;
  dataset::TField& field = DataSet()->FieldByName(fieldName_);
  if (field.DataType() == dataset::TFieldType::ftBoolean) {
    field.SetAsBoolean(*text == "True");
  } else {
    field.SetAsString(*text);
  }
  // Not reached when a setter raises, so the editor isn't told its text was stored.
  Written();
}

}  // namespace tuvaro::partners
