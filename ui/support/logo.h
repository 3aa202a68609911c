#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's pictures, all drawn at run time from the one logo built into the program: the
// logo beside the project selector, the About box's picture and the frames of the turning logo
// that shows while the preview loads. GUI thread only.
namespace tuvaro::ui {

inline constexpr int kRotatingLogoFrameCount = 12;
inline constexpr QSize kAboutPictureSize(400, 240);

// The ratio of device pixels to logical ones of the program's sharpest screen: the pictures are
// drawn at it, so a scaled screen shows them sharp instead of stretched.
qreal ScreenPixelRatio();

// A pixmap of `size` logical pixels holding `size` x `ratio` device pixels, not filled.
QPixmap DevicePixmap(const QSize& size, qreal ratio = ScreenPixelRatio());

// The logo, `size` x `size` logical pixels on a transparent background.
QPixmap LogoPixmap(int size, qreal ratio = ScreenPixelRatio());

// The About box's picture (kAboutPictureSize logical pixels): the logo and the product's name
// and title.
QPixmap AboutPicture(qreal ratio = ScreenPixelRatio());

// kRotatingLogoFrameCount frames of `size` x `size` logical pixels, the logo turned a further step
// clockwise in each; frame 0 is the logo upright.
QList<QPixmap> RotatingLogoFrames(int size, qreal ratio = ScreenPixelRatio());

// The program's icon: the logo at the sizes desktops show it.
QIcon ProgramIcon();

// Names the program's desktop entry to the window system and gives every window the program's
// icon, so menus, task bars and window switchers show TUVARO with its logo.
void ShowAsTheInstalledProgram();

}  // namespace tuvaro::ui
