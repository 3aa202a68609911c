#pragma once

#include <QObject>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TCategoriesCommand;
class TSession;
class TEditLinkPage;
class TEditReciprocalLinkPage;
class TEditSitePage;
class TFieldEditorLink;
class TPartnerList;
struct TControlState;

// The record editor: the Edit Site, Edit Link and Edit Reciprocal Link pages bound to the focused
// partner's record, the rules that go with a chosen status or a ticked Links Back, how an edited
// record is written, and fetching a description or link text from the partner's site. The pages
// are made here and placed in the window's tabs by the window.
class TRecordEditor : public QObject {
  Q_OBJECT

 public:
  // `project` is the window's current project (null without one), read at each use.
  TRecordEditor(TPartnerList& partners, TSession& session, QObject* parent = nullptr);
  ~TRecordEditor() override;

  // Binds one more editor (of another page) to field `field` of the focused partner; leaving it
  // writes a changed record like the editors of the record pages.
  void BindEditor(QWidget* editor, std::string_view field);
  // The category commands fill and answer the Edit Link page's category pick lists.
  void AttachCategories(TCategoriesCommand& categories);
  // The record pages' text editors pop up `menu` at a right click.
  void AttachCopyPasteMenu(QMenu* menu);
  // Puts the focus into the editor of `field`, when it is enabled; the window shows its page.
  void FocusFieldEditor(std::string_view field);
  // Refills the status editor's items.
  void FillStatusPickList(const QStringList& statuses);
  // The editors show the focused partner's record again.
  void ShowFields();
  // Another partner (or none) has the focus: the link-back check text follows it.
  void FollowFocusedPartner();
  void UpdateControls(const TControlState& state);

  // Leaving an editor of the record pages: writes a changed record.
  void URLEditExit(QWidget* editor);
  void StatusPickEditChange();
  // Writes `status` into the focused partner with the rules that go with it.
  void WriteStatus(std::string_view status);
  // Fetches the partner site's description (or title for the link text) and offers it.
  void MGetDescriptionOrLinkText(bool description);

  // The record pages, for the window to place in its tabs.
  QWidget* EditSitePage() const;
  QWidget* EditLinkPage() const;
  QWidget* ReciprocalLinkPage() const;

 signals:
  void ControlsChanged();
  void PreviewRequested(const std::string& url);
  // An in-place editor of the grid shows the record as it was before the write and must close.
  void GridEditorCloseRequested();

 private:
  void SetUpEditors();
  void ConnectControls();
  bool URLEditValidate();
  void ShowLinkBackCheck();
  void TakeFetchedText(QWidget* editor, const std::string& text);
  TFieldEditorLink* LinkOf(QWidget* editor) const;
  TFieldEditorLink* LinkOfField(std::string_view field) const;

  TEditSitePage* const EditSite;
  TEditLinkPage* const EditLink;
  TEditReciprocalLinkPage* const ReciprocalLink;
  TPartnerList& partners_;
  TSession& session_;
  // Owned by their editors.
  std::vector<TFieldEditorLink*> fieldEditorLinks_;
};

}  // namespace tuvaro::ui
