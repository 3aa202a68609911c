#pragma once

#include <optional>
#include <string>

#include "dataset/data_link.h"

// One field of the partner table's current record as an editor of the record pages sees it: the
// field's value as text, the edit state started by a change, and the text written into the field
// when the record is posted. Main thread only, as the dataset components are.
namespace tuvaro::partners {

class TPartnerFieldLink : public dataset::TDataLink {
 public:
  explicit TPartnerFieldLink(std::string fieldName) : fieldName_(std::move(fieldName)) {}

  const std::string& FieldName() const { return fieldName_; }
  // The field of the current record as text, "True" or "False" for a flag; empty without a
  // record.
  std::string FieldText() const;
  // Puts the current record into edit state; false when it cannot be edited, with the engine's
  // reason in `refusal` when it refused (empty when the table is closed).
  bool StartEdit(std::string& refusal);

 protected:
  // The field (or the whole record) changed, or the table opened or closed: the editor shows
  // the field again.
  virtual void FieldChanged() = 0;
  // The text to write into the field as the record is posted; none when the editor is unchanged.
  // May raise to refuse the post.
  virtual std::optional<std::string> TextToWrite() = 0;
  // The text was written.
  virtual void Written() = 0;

 private:
  void ActiveChanged() override { FieldChanged(); }
  void RecordChanged(dataset::TField* field) override;
  void UpdateData() override;

  std::string fieldName_;
};

}  // namespace tuvaro::partners
