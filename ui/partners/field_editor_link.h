#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "partners/partner_field_link.h"

class QWidget;

namespace tuvaro::dataset {
class TDataSource;
}  // namespace tuvaro::dataset

// Binds one editor of the record pages (a line edit, a memo, a spin box, a pick list or a check
// box) to one field of a data source's dataset: the editor shows the field of the current record,
// a change by the user puts the dataset into edit state, and the value is written into the field
// when the record is posted. Owned by its editor; main thread only.
namespace tuvaro::ui {

// Told when the user changes an editor while the partner's record cannot be edited (the table is
// read-only or another program holds the record); the editor shows the stored value again.
inline constexpr std::string_view kEditRefusedMessage =
    "This web site's record cannot be changed now, so your change was not kept. The field shows "
    "the stored value again.";

class TFieldEditorLink : public QObject, public partners::TPartnerFieldLink {
  Q_OBJECT

 public:
  // Turns the editor's text into the value to store; nothing refuses it (the record is then not
  // posted).
  using TAcceptText = std::function<std::optional<std::string>(const std::string& text)>;

  TFieldEditorLink(QWidget* editor, std::string fieldName, dataset::TDataSource* source);

  QWidget* Editor() const { return editor_; }
  // The user changed the editor since it last showed the field.
  bool Modified() const { return modified_; }
  void SetAcceptText(TAcceptText accept) { accept_ = std::move(accept); }

  // The editor's value as text.
  std::string Text() const;
  // Shows `text` in the editor and marks it changed, as if the user had typed it; false when the
  // record cannot be edited (the user has then been told, and the stored value is shown again).
  bool SetText(const std::string& text);

  // Shows the field of the current record (empty without one); the editor is then unchanged.
  void ShowField();

  // Raised by a post while the editor holds a value the field refuses.
  class ERefused;

 protected:
  void FieldChanged() override;
  std::optional<std::string> TextToWrite() override;
  void Written() override { modified_ = false; }

 private:
  void ShowText(const std::string& text);
  bool UserChanged();

  QWidget* editor_;
  TAcceptText accept_;
  bool modified_ = false;
  // Set while the editor is filled from the field or the edit starts: those are no user changes.
  bool showing_ = false;
};

}  // namespace tuvaro::ui
