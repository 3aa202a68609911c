#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWebEngineView;

namespace tuvaro::ui {

class TPartnerList;
struct TControlState;

// The " 1. Preview " tab page: a web browser over the address in its edit, with its buttons and
// the rotating logo while a page loads.
class TPreviewPage : public QWidget {
  Q_OBJECT

 public:
  explicit TPreviewPage(TPartnerList& partners, QWidget* parent = nullptr);
  ~TPreviewPage() override;

  void UpdateControls(const TControlState& state);

  // Shows `url` (http and https only) and asks for the page to be shown.
  void MShowInPreviewBrowser(std::string_view url);
  void MOpenInNewBrowserWindow();
  void PreviewGoBitBtnClick();
  // The focused partner's traffic information.
  void PreviewAlexaBitBtnClick();
  void OpenInPreview(std::string_view address);
  // Applies the proxy of the options; when it changed, the browser gets a page of a new profile,
  // which follows it (see core::ApplyBrowserProxySettings), so links clicked in it do too.
  void FollowProxyOfOptions();
  // Start-up: an empty address, a blank page and the first logo frame.
  void Reset();
  // Closing: the rotating logo stops.
  void StopLogoAnimation();
  bool PreviewLoading() const { return previewLoading_; }
  int LogoFrame() const { return logoFrame_; }

 signals:
  void ControlsChanged();
  // The page should be brought to the front.
  void ShowRequested();
  // The mouse is over a link (empty: no more).
  void LinkHovered(const QString& url);
  // "Add To List": the address in the page's address box becomes a new partner.
  void AddToListRequested(const std::string& url);

 private:
  void CreateControls();
  void ConnectControls();
  // The page's own signals and actions, for each page the browser gets.
  void ConnectBrowserPage();

  bool PreviewEditKeyPress(QKeyEvent* event);
  void PreviewTimerTimer();
  void DrawLogoFrame();

  QLineEdit* PreviewEdit;
  QPushButton* PreviewGoBitBtn;
  QPushButton* PreviewBackBitBtn;
  QPushButton* PreviewForwardBitBtn;
  QPushButton* PreviewStopBitBtn;
  QPushButton* PreviewFindBitBtn;
  QPushButton* PreviewAlexaBitBtn;
  QPushButton* PreviewAddWebSiteToListBitBtn;
  QPushButton* PreviewNewWindowBitBtn;
  QLabel* PreviewPaintBox;
  QWebEngineView* PreviewBrowser;
  QTimer* PreviewTimer;

  TPartnerList& partners_;
  QList<QPixmap> rotatingLogoFrames_;
  QPixmap logoBitmap_;
  int logoFrame_ = 0;
  bool previewLoading_ = false;
  int proxyGeneration_ = -1;  // of the browser's page; none before the first load
};

}  // namespace tuvaro::ui
