#include "ui/support/logo.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

class LogoTest : public ::testing::Test {
 protected:
  LogoTest() { test_support::TestApplication(); }
};

TEST_F(LogoTest, LogoIsDrawnOnATransparentSquare) {
  for (const int size : {16, 32, 64}) {
    const QImage logo = LogoPixmap(size).toImage();
    ASSERT_EQ(logo.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(logo.pixel(size / 2, size / 4)), 255) << size << ": the logo was not drawn";
  }
}

TEST_F(LogoTest, FramesTurnTheLogoStepByStep) {
  const QList<QPixmap> frames = RotatingLogoFrames(16);
  ASSERT_EQ(frames.size(), kRotatingLogoFrameCount);
  EXPECT_EQ(frames[0].toImage(), LogoPixmap(16).toImage());
  for (qsizetype frame = 1; frame < frames.size(); ++frame) {
    EXPECT_EQ(frames[frame].size(), QSize(16, 16));
    EXPECT_NE(frames[frame].toImage(), frames[frame - 1].toImage()) << "frame " << frame;
  }
}

TEST_F(LogoTest, AboutPictureIsOpaqueAndHoldsTheLogo) {
  const QImage picture = AboutPicture().toImage();
  ASSERT_EQ(picture.size(), kAboutPictureSize);
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255);
  EXPECT_NE(picture.pixel(0, 0), picture.pixel(24 + 64, picture.height() / 2 - 12));
}

}  // namespace
}  // namespace tuvaro::ui
