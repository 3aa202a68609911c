/*
 * Checks the logo pictures by their pixels: the single logo, the frames of its rotation and the
 * picture for the about box, at the normal and at the doubled pixel ratio. The pictures are turned
 * into a QImage first, since a QPixmap gives no access to single pixels.
 */
#include "ui/support/logo.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// QPixmap needs a running GUI application, so the constructor makes sure of one before a test
// draws.
class LogoTest : public ::testing::Test {
 protected:
  LogoTest() { test_support::TestApplication(); }
};

TEST_F(LogoTest, LogoIsDrawnOnATransparentSquare) {
  for (const int size : {16, 32, 64}) {
    const QImage logo = LogoPixmap(size).toImage();
    ASSERT_EQ(logo.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0) << size;
    // The corner must stay fully transparent and a point in the upper middle fully opaque; a blank
    // picture would pass the first check alone.
    EXPECT_EQ(qAlpha(logo.pixel(size / 2, size / 4)), 255) << size << ": the logo was not drawn";
  }
}

TEST_F(LogoTest, FramesTurnTheLogoStepByStep) {
  const QList<QPixmap> frames = RotatingLogoFrames(16);
  ASSERT_EQ(frames.size(), kRotatingLogoFrameCount);
  EXPECT_EQ(frames[0].toImage(), LogoPixmap(16).toImage());
  // Starts at 1 because each frame is compared with the one before it; frame 0 was compared with
  // the unturned logo.
  for (qsizetype frame = 1; frame < frames.size(); ++frame) {
    EXPECT_EQ(frames[frame].size(), QSize(16, 16));
    EXPECT_NE(frames[frame].toImage(), frames[frame - 1].toImage()) << "frame " << frame;
  }
}

// On a screen scaled by 2 the pictures hold twice the pixels at the same logical size, drawn as
// sharp as the logo drawn that large, not stretched.
TEST_F(LogoTest, PicturesAreDrawnAtTheScreensPixelRatio) {
  const QPixmap logo = LogoPixmap(16, 2.0);
  EXPECT_EQ(logo.size(), QSize(32, 32));
  EXPECT_EQ(logo.deviceIndependentSize(), QSizeF(16, 16));
  QImage sharp = logo.toImage();
  // Sets the ratio back to 1, so that both sides are plain pictures of 32 by 32 pixels.
  sharp.setDevicePixelRatio(1.0);
  EXPECT_EQ(sharp, LogoPixmap(32, 1.0).toImage());
  const QList<QPixmap> frames = RotatingLogoFrames(16, 2.0);
  EXPECT_EQ(frames[1].size(), QSize(32, 32));
  const QPixmap about = AboutPicture(2.0);
  EXPECT_EQ(about.size(), kAboutPictureSize * 2);
  EXPECT_EQ(about.deviceIndependentSize(), QSizeF(kAboutPictureSize));
  EXPECT_EQ(qAlpha(about.toImage().pixel(about.width() - 1, about.height() - 1)), 255)
      << "the background covers the whole picture";
}

TEST_F(LogoTest, AboutPictureIsOpaqueAndHoldsTheLogo) {
  const QImage picture = AboutPicture().toImage();
  ASSERT_EQ(picture.size(), kAboutPictureSize);
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255);
  EXPECT_NE(picture.pixel(0, 0), picture.pixel(24 + 64, picture.height() / 2 - 12));
}

}  // namespace
}  // namespace tuvaro::ui
