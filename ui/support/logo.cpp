#include "ui/support/logo.h"

#include <QFont>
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

QPixmap TransparentPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawLogo(QPainter& painter, const QRectF& area) {
  QSvgRenderer renderer{QString(kLogoResource)};
  renderer.render(&painter, area);
}

QPixmap TurnedLogo(int size, qreal degrees) {
  QPixmap pixmap = TransparentPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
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
  return dash < 0 ? title : title.mid(dash + 3);
}

}  // namespace

QPixmap LogoPixmap(int size) { return TurnedLogo(size, 0); }

QPixmap AboutPicture() {
  QPixmap picture(kAboutPictureSize);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, kAboutPictureSize.height());
  background.setColorAt(0, QColor(0xf4, 0xf8, 0xfd));
  background.setColorAt(1, QColor(0xc9, 0xdb, 0xf0));
  painter.fillRect(picture.rect(), background);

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

QList<QPixmap> RotatingLogoFrames(int size) {
  QList<QPixmap> frames;
  for (int frame = 0; frame < kRotatingLogoFrameCount; ++frame) {
    frames.append(TurnedLogo(size, 360.0 * frame / kRotatingLogoFrameCount));
  }
  return frames;
}

}  // namespace tuvaro::ui
