#pragma once

#include <QList>
#include <QPixmap>

// The program's pictures, all drawn at run time from the one logo built into the program: the
// logo beside the project selector, the About box's picture and the frames of the turning logo
// that shows while the preview loads. GUI thread only.
namespace tuvaro::ui {

inline constexpr int kRotatingLogoFrameCount = 12;
inline constexpr QSize kAboutPictureSize(400, 240);

// The logo, `size` x `size` pixels on a transparent background.
QPixmap LogoPixmap(int size);

// The About box's picture (kAboutPictureSize): the logo and the product's name and title.
QPixmap AboutPicture();

// kRotatingLogoFrameCount frames of `size` x `size` pixels, the logo turned a further step
// clockwise in each; frame 0 is the logo upright.
QList<QPixmap> RotatingLogoFrames(int size);

}  // namespace tuvaro::ui
