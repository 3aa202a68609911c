/*
 * Runs a small web browser inside a tab: an address edit and a row of buttons drive a web view,
 * and a timer turns a logo while a page loads. Addresses typed or handed in by callers pass
 * through WebAddressToOpen and end in OpenInPreview, which brings the proxy up to date before it
 * sets the view's URL. The view's signals flow back: they set previewLoading_, rewrite the edit
 * and emit ControlsChanged, and UpdateControls turns the flag into the state of the Stop button
 * and the timer. A change of proxy gives the view a new page, so connections to the page are kept
 * apart from those to the view and are made again each time.
 */
#include "ui/main_window/pages/preview_page.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "core/base/assertion.h"
#include "core/options/options.h"
#include "core/qt/browser_proxy.h"
#include "core/qt/browser_service.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/web/browser_connection_guard.h"
#include "core/web/host_identity.h"
#include "core/web/url_rules.h"
#include "ui/main_window/pages/help_page.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/partners/partner_list.h"
#include "ui/support/event_relay.h"
#include "ui/support/input_box.h"
#include "ui/support/logo.h"
#include "ui/support/shared_texts.h"
#include "ui/support/web_links.h"

namespace tuvaro::ui {
namespace {

// Side length of the logo label and of each drawn frame. The constructor asks for the frames with
// a literal 16, so a new size must be set there too.
constexpr int kPreviewLogoSize = 16;
constexpr char kBlankPage[] = "about:blank";

// The address keeps room for a short address however narrow the window gets; it takes whatever
// room the buttons leave.
constexpr int kAddressMinimumWidth = 150;

}  // namespace

TPreviewPage::TPreviewPage(TPartnerList& partners, QWidget* parent)
    : QWidget(parent), partners_(partners), rotatingLogoFrames_(RotatingLogoFrames(16)) {
  // The control pointers have no initial value, and ConnectControls dereferences them, so the
  // controls must be created first.
  CreateControls();
  ConnectControls();
}

TPreviewPage::~TPreviewPage() = default;

void TPreviewPage::CreateControls() {
  auto* grid = new QGridLayout(this);
  auto* label = MakeControl<QLabel>(this, "PreviewLabel", "&Address:");
  PreviewEdit = MakeControl<QLineEdit>(this, "PreviewEdit");
  PreviewEdit->setMinimumWidth(kAddressMinimumWidth);
  label->setBuddy(PreviewEdit);
  grid->addWidget(label, 0, 0);
  grid->addWidget(PreviewEdit, 0, 1);
  int column = 2;
  // The list both creates the buttons and assigns the members, from left to right, so its order
  // gives the columns and also Qt's default tab order. The eight buttons take columns 2 to 9 and
  // leave `column` at 10 for the logo.
  for (QPushButton* button :
       {PreviewGoBitBtn = MakeControl<QPushButton>(this, "PreviewGoBitBtn", "&Go"),
       PreviewBackBitBtn = MakeControl<QPushButton>(this, "PreviewBackBitBtn", "Back"),
       PreviewForwardBitBtn = MakeControl<QPushButton>(this, "PreviewForwardBitBtn", "Forward"),
       PreviewStopBitBtn = MakeControl<QPushButton>(this, "PreviewStopBitBtn", "Stop"),
       PreviewFindBitBtn = MakeControl<QPushButton>(this, "PreviewFindBitBtn", "Find"),
       PreviewAlexaBitBtn = MakeControl<QPushButton>(this, "PreviewAlexaBitBtn", "Info"),
       PreviewAddWebSiteToListBitBtn =
            MakeControl<QPushButton>(this, "PreviewAddWebSiteToListBitBtn", "Add To List"),
       PreviewNewWindowBitBtn =
            MakeControl<QPushButton>(this, "PreviewNewWindowBitBtn", "New Window")}) {
    LetShrinkToItsCaption(*button);
    grid->addWidget(button, 0, column++);
  }
  PreviewPaintBox = MakeControl<QLabel>(this, "PreviewPaintBox");
  PreviewPaintBox->setFixedSize(kPreviewLogoSize, kPreviewLogoSize);
  PreviewPaintBox->setCursor(Qt::PointingHandCursor);
  grid->addWidget(PreviewPaintBox, 0, column);
  PreviewBrowser = MakeControl<QWebEngineView>(this, "PreviewBrowser");
  // The browser spans the whole first row: with the logo in column 10, that is 11 columns.
  grid->addWidget(PreviewBrowser, 1, 0, 1, column + 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);
  PreviewTimer = new QTimer(this);
  PreviewTimer->setObjectName("PreviewTimer");
  // 125 ms a frame gives eight frames a second.
  PreviewTimer->setInterval(125);
}

void TPreviewPage::ConnectControls() {
  const auto clicked = [this](QPushButton* button, auto handler) {
    connect(button, &QPushButton::clicked, this, handler);
  };
  clicked(PreviewGoBitBtn, [this] { PreviewGoBitBtnClick(); });
  // The text goes out as typed; the only check is the one in UpdateControls, which enables this
  // button just for a valid address.
  clicked(PreviewAddWebSiteToListBitBtn,
          [this] { emit AddToListRequested(PreviewEdit->text().toStdString()); });
  clicked(PreviewBackBitBtn, [this] { PreviewBrowser->back(); });
  clicked(PreviewForwardBitBtn, [this] { PreviewBrowser->forward(); });
  clicked(PreviewStopBitBtn, [this] {
    PreviewBrowser->stop();
    emit ControlsChanged();
  });
  clicked(PreviewFindBitBtn, [this] {
    std::string text;
    // A cancelled or empty query must not reach findText, where an empty string clears the
    // highlighting of the last search.
    if (InputQuery(this, "Find", "Find:", text) && !text.empty()) {
      PreviewBrowser->findText(core::ToQString(text));
    }
    emit ControlsChanged();
  });
  clicked(PreviewNewWindowBitBtn, [this] {
    MOpenInNewBrowserWindow();
    emit ControlsChanged();
  });
  clicked(PreviewAlexaBitBtn, [this] { PreviewAlexaBitBtnClick(); });
  // textChanged also fires when code sets the text, so the buttons follow addresses that come from
  // the browser as well as typed ones.
  connect(PreviewEdit, &QLineEdit::textChanged, this, &TPreviewPage::ControlsChanged);
  // After the window's own look at the key (an application-wide filter comes first).
  new TEventRelay(PreviewEdit, [this](QEvent* event) {
    // The type is tested first because the cast is valid only for a key press.
    return event->type() == QEvent::KeyPress && PreviewEditKeyPress(static_cast<QKeyEvent*>(event));
  });
  connect(PreviewTimer, &QTimer::timeout, this, [this] { PreviewTimerTimer(); });
  new TEventRelay(PreviewPaintBox, [](QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
      return false;
    }
    OpenMakerWebLink("/?tuvarobrowser");
    return true;
  });

  connect(PreviewBrowser, &QWebEngineView::loadStarted, this, [this] {
    previewLoading_ = true;
    emit ControlsChanged();
  });
  // The signal's success flag is left out on purpose of the count: a failed load ends the loading
  // state just as a good one does.
  connect(PreviewBrowser, &QWebEngineView::loadFinished, this, [this] {
    previewLoading_ = false;
    emit ControlsChanged();
  });
  // Fires for redirects and clicked links too, so the edit shows where the browser really is and
  // loses whatever was typed meanwhile.
  connect(PreviewBrowser, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
    // Qt spells a host outside its list of trusted top-level domains in ASCII form.
    PreviewEdit->setText(core::ToQString(core::URLForDisplay(url.toString().toStdString())));
    emit ControlsChanged();
  });
  ConnectBrowserPage();
}

// Runs once at construction and again after each setPage. Everything connected here belongs to one
// page, including its Back and Forward actions, and does not carry over to the next.
void TPreviewPage::ConnectBrowserPage() {
  QWebEnginePage* page = PreviewBrowser->page();
  core::AnswerProxyAuthentication(*page);
  connect(page, &QWebEnginePage::linkHovered, this, &TPreviewPage::LinkHovered);
  for (const auto& [action, button] : {std::pair{QWebEnginePage::Back, PreviewBackBitBtn},
                                       std::pair{QWebEnginePage::Forward, PreviewForwardBitBtn}}) {
    QAction* browserAction = PreviewBrowser->pageAction(action);
    // The changed signal only reports later changes, so the present state is copied now; a page
    // without history starts with the button disabled.
    button->setEnabled(browserAction->isEnabled());
    connect(browserAction, &QAction::changed, this, [this, browserAction, button] {
      button->setEnabled(browserAction->isEnabled());
      emit ControlsChanged();
    });
  }
}

void TPreviewPage::FollowProxyOfOptions() {
  // Applied before the generation is read, so that a change made by this very call shows in the
  // comparison. With 3 remembered and 3 reported the page stays; with 4 reported it is replaced.
  core::ApplyBrowserProxySettings();
  if (proxyGeneration_ == core::BrowserProxyGeneration()) return;
  proxyGeneration_ = core::BrowserProxyGeneration();
  // A child of this page made after the browser, so that it goes after the browser's pages. The
  // profiles of earlier pages stay as long: nothing on disk, and a change of proxy is rare.
  auto* profile = new QWebEngineProfile(this);
  // A partner's site needs no peer connections in the preview.
  core::SwitchOffPeerConnections(*profile);
  // The view deletes the page it made itself when it gets another; the earlier pages of ours go
  // here.
  const QPointer<QWebEnginePage> previous = PreviewBrowser->page();
  PreviewBrowser->setPage(new QWebEnginePage(profile, PreviewBrowser));
  // The QPointer is null by now if setPage deleted the page itself, which prevents a second
  // deletion.
  if (previous) previous->deleteLater();
  // Without this, the new page would have no proxy sign-in and no hovered links, and Back and
  // Forward would still follow the old page's actions.
  ConnectBrowserPage();
}

void TPreviewPage::UpdateControls(const TControlState& state) {
  SetEnabledIfChanged(PreviewEdit, state.Ready);
  SetEnabledIfChanged(PreviewAlexaBitBtn, state.HasPartners && state.OneSelected && state.Focused);
  const bool previewURL = state.Idle && core::IsValidURL(PreviewEdit->text().toStdString());
  SetEnabledIfChanged(
      {PreviewAddWebSiteToListBitBtn, PreviewFindBitBtn, PreviewGoBitBtn, PreviewNewWindowBitBtn},
      previewURL);
  SetEnabledIfChanged(PreviewStopBitBtn, state.Idle && !state.Closing && previewLoading_);
  const bool animate = !state.Closing && previewLoading_;
  // start() on a running timer begins its interval anew, so calling it at each update could hold
  // the logo still when updates come faster than 125 ms.
  if (animate != PreviewTimer->isActive()) animate ? PreviewTimer->start() : PreviewTimer->stop();
}

void TPreviewPage::StopLogoAnimation() { PreviewTimer->stop(); }

void TPreviewPage::Reset() {
  // DrawLogoFrame paints whatever frame this index names, so it is reset first.
  logoFrame_ = 0;
  DrawLogoFrame();
  PreviewEdit->clear();
  OpenInPreview(kBlankPage);
}

bool TPreviewPage::PreviewEditKeyPress(QKeyEvent* event) {
  // Key_Return is the main key and Key_Enter the one on the keypad.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool copyKey = event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier);
  if (!enter && !copyKey) return false;
  PreviewGoBitBtnClick();
  return true;
}

void TPreviewPage::PreviewGoBitBtnClick() {
  const std::string address = core::WebAddressToOpen(PreviewEdit->text().trimmed().toStdString());
  // An empty result means the address was refused; the page shown stays.
  if (!address.empty()) OpenInPreview(address);
}

// Does not check the scheme itself: within this class it gets only the blank page or a result of
// WebAddressToOpen, and a new caller must filter in the same way.
void TPreviewPage::OpenInPreview(std::string_view address) {
  // Must come before setUrl, since it may swap the page; an address set earlier would load in the
  // page being replaced.
  FollowProxyOfOptions();
  // The user asked for this address: a local site's connections may pass the guard.
  core::AllowLocalStart(address);
  PreviewBrowser->setUrl(QUrl(core::ToQString(address)));
}

void TPreviewPage::MShowInPreviewBrowser(std::string_view url) {
  // Clears the old page first, so that a refused address leaves a blank preview and not the
  // previous site under a new address.
  OpenInPreview(kBlankPage);
  // Gives the blank page's urlChanged a chance to arrive before the edit gets its new text, which
  // it would otherwise overwrite. Other handlers can run here as well, so the text behind `url`
  // must stay alive through the call.
  QApplication::processEvents();
  PreviewEdit->setText(core::ToQString(core::URLForDisplay(url)));
  // Addresses come from the partner table and the web: only http and https ever reach the
  // preview, so a stored "javascript:" address cannot run in it.
  const std::string address = core::WebAddressToOpen(url);
  if (!address.empty()) OpenInPreview(address);
  // Emitted even when the address was refused.
  emit ShowRequested();
}

void TPreviewPage::MOpenInNewBrowserWindow() {
  // Takes the edit's text and not the page's address, so an address typed but not yet opened works
  // too.
  core::OpenWebAddress(PreviewEdit->text().toStdString(), core::WebBrowserPath);
}

void TPreviewPage::PreviewAlexaBitBtnClick() {
  if (!partners_.Table().Active()) return;
  MShowInPreviewBrowser(
      TrafficInformationAddress(partners_.Table().FocusedText(partners::kURLField)));
}

// --- Logo animation

void TPreviewPage::PreviewTimerTimer() {
  const int frames = static_cast<int>(rotatingLogoFrames_.size());
  // With 8 frames, index 7 goes to 8 and wraps to 0. With no frames the index falls back to 0 each
  // time.
  if (++logoFrame_ >= frames) logoFrame_ = 0;
  DrawLogoFrame();
}

void TPreviewPage::DrawLogoFrame() {
  QPixmap frame = DevicePixmap(QSize(kPreviewLogoSize, kPreviewLogoSize));
  // The button colour shows through wherever the logo is transparent.
  frame.fill(palette().color(QPalette::Button));
  const QList<QPixmap>& frames = rotatingLogoFrames_;
  // False when there are no frames; the label then shows the plain background.
  if (logoFrame_ < frames.size()) {
    // The painter ends with this block, before the pixmap is copied below.
    QPainter painter(&frame);
    painter.drawPixmap(0, 0, frames[logoFrame_]);
  }
  logoBitmap_ = frame;
  PreviewPaintBox->setPixmap(logoBitmap_);
}

}  // namespace tuvaro::ui
