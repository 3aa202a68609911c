/*
 * Builds the preview tab, a small web browser inside the main window, and steers what it shows. An
 * address from the edit, a partner or a caller goes through core::WebAddressToOpen and, unless
 * that returns nothing, on to OpenInPreview, which loads it. The browser's signals travel the
 * other way and refresh the edit, the loading flag, the buttons and the status text.
 * CreatePreviewPage has to run before ConnectPreviewBrowser, which uses the widgets it made. The
 * logo animation stands apart and shares only logoFrame_ between its timer step and its drawing.
 */
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "core/base/assertion.h"
#include "core/options/options.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_list.h"
#include "ui/support/shared_texts.h"
#include "ui/support/web_links.h"

namespace tuvaro::ui {
namespace {

constexpr int kPreviewLogoSize = 16;
constexpr char kBlankPage[] = "about:blank";

QPushButton* PreviewButton(QWidget* page, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), page);
  button->setObjectName(name);
  return button;
}

}  // namespace

void TMainForm::CreatePreviewPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  auto* label = new QLabel("&Address:", page);
  label->setObjectName("PreviewLabel");
  previewEdit_ = new QLineEdit(page);
  previewEdit_->setObjectName("PreviewEdit");
  previewEdit_->setMinimumWidth(240);
  label->setBuddy(previewEdit_);
  grid->addWidget(label, 0, 0);
  grid->addWidget(previewEdit_, 0, 1);
  int column = 2;
  TPreviewButtons& b = previewButtons_;
  // Each tuple carries the address of a member of previewButtons_, so the loop fills that struct
  // while it lays out the row. The order here is the order on screen.
  for (const auto& [slot, name, caption] :
       {std::tuple{&b.PreviewGoBitBtn, "PreviewGoBitBtn", "&Go"},
        std::tuple{&b.PreviewBackBitBtn, "PreviewBackBitBtn", "Back"},
        std::tuple{&b.PreviewForwardBitBtn, "PreviewForwardBitBtn", "Forward"},
        std::tuple{&b.PreviewStopBitBtn, "PreviewStopBitBtn", "Stop"},
        std::tuple{&b.PreviewFindBitBtn, "PreviewFindBitBtn", "Find"},
        std::tuple{&b.PreviewAlexaBitBtn, "PreviewAlexaBitBtn", "Info"},
        std::tuple{&b.PreviewAddWebSiteToListBitBtn, "PreviewAddWebSiteToListBitBtn",
                   "Add To List"},
        std::tuple{&b.PreviewNewWindowBitBtn, "PreviewNewWindowBitBtn", "New Window"}}) {
    *slot = PreviewButton(page, name, caption);
    grid->addWidget(*slot, 0, column++);
  }
  previewPaintBox_ = new QLabel(page);
  previewPaintBox_->setObjectName("PreviewPaintBox");
  previewPaintBox_->setFixedSize(kPreviewLogoSize, kPreviewLogoSize);
  previewPaintBox_->setCursor(Qt::PointingHandCursor);
  grid->addWidget(previewPaintBox_, 0, column);
  previewBrowser_ = new QWebEngineView(page);
  previewBrowser_->setObjectName("PreviewBrowser");
  // Eight buttons take columns 2 to 9, which leaves `column` at 10 for the logo. The browser
  // therefore spans 10 + 1 = 11 columns, the full width of the row above.
  grid->addWidget(previewBrowser_, 1, 0, 1, column + 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);
}

void TMainForm::ConnectPreviewBrowser() {
  const auto clicked = [this](QPushButton* button, auto handler) {
    connect(button, &QPushButton::clicked, this, handler);
  };
  clicked(previewButtons_.PreviewGoBitBtn, [this] { PreviewGoBitBtnClick(); });
  clicked(previewButtons_.PreviewBackBitBtn, [this] { previewBrowser_->back(); });
  clicked(previewButtons_.PreviewForwardBitBtn, [this] { previewBrowser_->forward(); });
  clicked(previewButtons_.PreviewStopBitBtn, [this] {
    previewBrowser_->stop();
    MUpdateControls();
  });
  clicked(previewButtons_.PreviewFindBitBtn, [this] {
    const QString text = QInputDialog::getText(this, "Find", "Find:");
    // Cancelling the dialog also gives an empty text, so the search is skipped in both cases.
    if (!text.isEmpty()) previewBrowser_->findText(text);
    MUpdateControls();
  });
  clicked(previewButtons_.PreviewNewWindowBitBtn, [this] {
    MOpenInNewBrowserWindow();
    MUpdateControls();
  });
  clicked(previewButtons_.PreviewAlexaBitBtn, [this] { PreviewAlexaBitBtnClick(); });
  connect(previewEdit_, &QLineEdit::textChanged, this, [this] { MUpdateControls(); });

  connect(previewBrowser_, &QWebEngineView::loadStarted, this, [this] {
    previewLoading_ = true;
    MUpdateControls();
  });
  // The signal's success flag is ignored: a failed load ends the loading state just as a good one
  // does.
  connect(previewBrowser_, &QWebEngineView::loadFinished, this, [this] {
    previewLoading_ = false;
    MUpdateControls();
  });
  // Redirects and clicked links change the address without the edit being touched, so it is copied
  // back from here.
  connect(previewBrowser_, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
    previewEdit_->setText(url.toString());
    MUpdateControls();
  });
  connect(previewBrowser_->page(), &QWebEnginePage::linkHovered, this, [this](const QString& url) {
    // The signal comes with an empty url when the mouse leaves a link. MSetStatusText asserts on
    // empty text, so kEmptyStatusText is passed to blank the panel.
    MSetStatusText(2, url.isEmpty() ? kEmptyStatusText : url.toStdString());
  });
  for (const auto& [action, button] :
       {std::pair{QWebEnginePage::Back, previewButtons_.PreviewBackBitBtn},
        std::pair{QWebEnginePage::Forward, previewButtons_.PreviewForwardBitBtn}}) {
    QAction* browserAction = previewBrowser_->pageAction(action);
    // The action's signal reports later changes only, so the state at the start has to be copied
    // once by hand.
    button->setEnabled(browserAction->isEnabled());
    connect(browserAction, &QAction::changed, this, [this, browserAction, button] {
      button->setEnabled(browserAction->isEnabled());
      MUpdateControls();
    });
  }
}

bool TMainForm::PreviewEditKeyPress(QKeyEvent* event) {
  // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool copyKey = event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier);
  if (!enter && !copyKey) return false;
  PreviewGoBitBtnClick();
  return true;
}

void TMainForm::PreviewGoBitBtnClick() {
  const std::string address = core::WebAddressToOpen(previewEdit_->text().trimmed().toStdString());
  if (!address.empty()) OpenInPreview(address);
}

void TMainForm::OpenInPreview(std::string_view address) {
  previewBrowser_->setUrl(QUrl(core::ToQString(address)));
}

void TMainForm::MShowInPreviewBrowser(std::string_view url) {
  // Blanking first removes the former page while the new one loads. The blank address may come
  // back through urlChanged into the edit, so events are processed before the wanted url is
  // written there. A url that WebAddressToOpen refuses still appears in the edit, but nothing is
  // loaded for it.
  OpenInPreview(kBlankPage);
  QApplication::processEvents();
  previewEdit_->setText(core::ToQString(url));
  // Addresses come from the partner table and the web: only http and https ever reach the
  // preview, so a stored "javascript:" address cannot run in it.
  const std::string address = core::WebAddressToOpen(url);
  if (!address.empty()) OpenInPreview(address);
  SelectTab(kPreviewPage);
}

void TMainForm::MOpenInNewBrowserWindow() {
  core::OpenWebAddress(previewEdit_->text().toStdString(), core::WebBrowserPath);
}

void TMainForm::PreviewAlexaBitBtnClick() {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  // Without an open partner table there is no URL to look up, and the preview keeps its page.
  if (dataSet == nullptr || !dataSet->Active()) return;
  MShowInPreviewBrowser(TrafficInformationAddress(dataSet->FieldByName("URL").AsString()));
}

void TMainForm::MSetStatusText(int panel, std::string_view text) {
  // Panels are counted from 1, so panel 2 is statusPanels_[1].
  core::Assert(panel >= 1 && panel <= 2, "MSetStatusText: no such panel");
  core::Assert(!text.empty(), "MSetStatusText: empty text");
  const QString shown = text == kEmptyStatusText ? QString() : core::ToQString(text);
  QLabel* label = statusPanels_[panel - 1];
  if (label->text() == shown) return;
  label->setText(shown);
  // Paints at once instead of waiting for the event loop, so that the text is seen even when long
  // work follows.
  label->repaint();
}

// --- Logo animation

void TMainForm::PreviewTimerTimer() {
  const int frames = static_cast<int>(RotatingLogoImageList().size());
  // With 3 frames the index runs 0, 1, 2, 0. With an empty list it goes to 1 and straight back to
  // 0, and DrawLogoFrame then paints the background alone.
  if (++logoFrame_ >= frames) logoFrame_ = 0;
  DrawLogoFrame();
}

void TMainForm::DrawLogoFrame() {
  QPixmap frame(kPreviewLogoSize, kPreviewLogoSize);
  // A new QPixmap has undefined content, so it needs filling before a frame with transparent parts
  // is drawn over it.
  frame.fill(palette().color(QPalette::Button));
  const QList<QPixmap>& frames = RotatingLogoImageList();
  if (logoFrame_ < frames.size()) {
    // The painter lives only in this block, so painting has ended before the pixmap is copied
    // below.
    QPainter painter(&frame);
    painter.drawPixmap(0, 0, frames[logoFrame_]);
  }
  logoBitmap_ = frame;
  previewPaintBox_->setPixmap(logoBitmap_);
}

}  // namespace tuvaro::ui
