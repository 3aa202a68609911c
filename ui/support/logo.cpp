/*
 * Renders the program's pictures from one SVG resource into pixmaps made for a given pixel ratio.
 * DevicePixmap sets that ratio on the pixmap, so the painting code works in logical pixels.
 * TurnedLogo serves the still logo, the turning frames and the icon, while the About picture draws
 * the logo straight onto its own background. Nothing is cached: each call renders afresh.
 */
#include "ui/support/logo.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include "core/base/constants.h"
#include "core/qt/qt_text.h"

namespace tuvaro::ui {
namespace {

constexpr char kLogoResource[] = ":/tuvaro/images/tuvaro_logo.svg";
constexpr int kAboutLogoSize = 128;
constexpr int kAboutMargin = 24;

// The sizes of a desktop's menus, task bars, title bars and window switchers.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QPixmap TransparentPixmap(int size, qreal ratio) {
  QPixmap pixmap = DevicePixmap(QSize(size, size), ratio);
  // A new pixmap starts with undefined contents, which would show wherever the logo leaves pixels
  // undrawn.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawLogo(QPainter& painter, const QRectF& area) {
  QSvgRenderer renderer{QString(kLogoResource)};
  renderer.render(&painter, area);
}

QPixmap TurnedLogo(int size, qreal degrees, qreal ratio) {
  QPixmap pixmap = TransparentPixmap(size, ratio);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Painter transformations reach the drawing in reverse order: the logo's centre goes to the
  // origin, is turned there and moves back. Rotating alone would swing the logo about the top left
  // corner.
  painter.translate(size / 2.0, size / 2.0);
  painter.rotate(degrees);
  painter.translate(-size / 2.0, -size / 2.0);
  DrawLogo(painter, QRectF(0, 0, size, size));
  return pixmap;
}

// The product title without the name in front: "TUVARO - Link Partner Manager" gives
// "Link Partner Manager".
QString DescriptiveTitle() {
  const QString title = core::ToQString(core::kProductTitle);
  const qsizetype dash = title.indexOf(" - ");
  // The 3 skips " - " itself: with the dash found at 6, the text from 9 on is kept.
  return dash < 0 ? title : title.mid(dash + 3);
}

}  // namespace

qreal ScreenPixelRatio() {
  const auto* application = qobject_cast<const QGuiApplication*>(QCoreApplication::instance());
  return application != nullptr ? application->devicePixelRatio() : 1.0;
}

QPixmap DevicePixmap(const QSize& size, qreal ratio) {
  // At ratio 1.5, 400 x 240 logical pixels need 600 x 360 device pixels.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QPixmap LogoPixmap(int size, qreal ratio) { return TurnedLogo(size, 0, ratio); }

QPixmap AboutPicture(qreal ratio) {
  QPixmap picture = DevicePixmap(kAboutPictureSize, ratio);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, kAboutPictureSize.height());
  background.setColorAt(0, QColor(0xf4, 0xf8, 0xfd));
  background.setColorAt(1, QColor(0xc9, 0xdb, 0xf0));
  painter.fillRect(QRect(QPoint(), kAboutPictureSize), background);

  // (240 - 128) / 2 - 12 = 44: the logo sits half a margin above the vertical centre and spans 44
  // to 172. The text starts at 176, is 200 wide and divides at 108.
  const int logoTop = (kAboutPictureSize.height() - kAboutLogoSize) / 2 - kAboutMargin / 2;
  DrawLogo(painter, QRectF(kAboutMargin, logoTop, kAboutLogoSize, kAboutLogoSize));

  // The name above the middle of the logo, the title below it.
  const int textLeft = kAboutMargin * 2 + kAboutLogoSize;
  const int textWidth = kAboutPictureSize.width() - textLeft - kAboutMargin;
  const int middle = logoTop + kAboutLogoSize / 2;
  painter.setPen(QColor(0x1f, 0x5f, 0xa8));
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(textLeft, logoTop, textWidth, middle - logoTop),
                   Qt::AlignLeft | Qt::AlignBottom, core::ToQString(core::kProductName));
  font.setPixelSize(15);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(textLeft, middle + 8, textWidth, kAboutLogoSize / 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, DescriptiveTitle());
  return picture;
}

QList<QPixmap> RotatingLogoFrames(int size, qreal ratio) {
  QList<QPixmap> frames;
  for (int frame = 0; frame < kRotatingLogoFrameCount; ++frame) {
    // With 12 frames a step is 30 degrees and the last frame stands at 330, so going back to frame
    // 0 is one more equal step.
    frames.append(TurnedLogo(size, 360.0 * frame / kRotatingLogoFrameCount, ratio));
  }
  return frames;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Ratio 1.0 keeps each pixmap at exactly the listed number of pixels, whatever the screen's
  // scale.
  for (const int size : kIconSizes) icon.addPixmap(LogoPixmap(size, 1.0));
  return icon;
}

void ShowAsTheInstalledProgram() {
  // The entry installed as share/applications/tuvaro.desktop.
  QGuiApplication::setDesktopFileName("tuvaro");
  // This creates pixmaps, so the QGuiApplication must exist before the call.
  QGuiApplication::setWindowIcon(ProgramIcon());
}

}  // namespace tuvaro::ui
