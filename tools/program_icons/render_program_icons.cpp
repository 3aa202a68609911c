// render_program_icons LOGO.svg FOLDER NAME SIZE...: draws the logo at each size as
// FOLDER/SIZExSIZE/apps/NAME.png, the layout of a freedesktop icon theme.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool RenderIcon(QSvgRenderer& logo, const QString& folder, const QString& name, int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  logo.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  const QString sizeFolder = QString("%1/%2x%2/apps").arg(folder).arg(size);
  return QDir().mkpath(sizeFolder) && icon.save(sizeFolder + "/" + name + ".png", "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
  // No window is shown: the build machine may have no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 5) {
    std::fprintf(stderr, "usage: render_program_icons LOGO.svg FOLDER NAME SIZE...\n");
    return 2;
  }
  QSvgRenderer logo(arguments[1]);
  if (!logo.isValid()) {
    std::fprintf(stderr, "render_program_icons: cannot read %s\n", qPrintable(arguments[1]));
    return 1;
  }
  for (qsizetype argument = 4; argument < arguments.size(); ++argument) {
    bool isNumber = false;
    const int size = arguments[argument].toInt(&isNumber);
    if (!isNumber || size <= 0 || !RenderIcon(logo, arguments[2], arguments[3], size)) {
      std::fprintf(stderr, "render_program_icons: cannot write the %s icon\n",
                   qPrintable(arguments[argument]));
      return 1;
    }
  }
  return 0;
}
