// The coordinate functions the text records build on: page points back to
// logical units and forth again, and the clip box tests.
#include <gtest/gtest.h>

#include "metafile/converter_state.h"
#include "metafile/mapping.h"

namespace {

class MetaMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = MetaState.pageDpiX;
    MetaState.drawPageWidth = 612;
    MetaState.drawPageHeight = 792;
    MetaState.offsetX = 36;
    MetaState.offsetY = 18;
    MetaState.metafileDpi = 96;
    MetaState.pageDpiX = MetaState.pageDpiY = 150;
  }
  void TearDown() override {
    MetaState.pageDpiX = MetaState.pageDpiY = saved_;
    MetaState.mapMode = 7;
    MetaState.windowScaleX = MetaState.windowScaleY = 1;
    MetaState.viewportOrgX = MetaState.viewportOrgY = 0;
  }
  unsigned int saved_ = 72;
};

TEST_F(MetaMapping, PageToLogicalUndoesLogicalToPage) {
  for (int mode = 1; mode <= 8; ++mode) {
    MetaState.mapMode = mode;
    MetaState.windowScaleX = 0.5f;
    MetaState.windowScaleY = -2.0f;
    MetaState.viewportOrgX = 12;
    MetaState.viewportOrgY = 30;
    for (float v : {0.0f, 1.0f, 250.5f, 4000.0f}) {
      float x = v, y = v * 0.75f;
      LogicalToPage(x, y);
      PageToLogical(x, y);
      EXPECT_NEAR(x, v, 0.01f) << "mode " << mode;
      EXPECT_NEAR(y, v * 0.75f, 0.01f) << "mode " << mode;
      float w = v, h = v;
      LogicalToPageSize(w, h);
      PageToLogicalSize(w, h);
      EXPECT_NEAR(w, v, 0.01f);
      EXPECT_NEAR(h, v, 0.01f);
    }
  }
}

// The start-of-pass clip box spans from the drawing's corner to the page's
// right and bottom edges; a box only touching it is outside.
TEST_F(MetaMapping, ClipBoxAndItsTests) {
  MetaState.mapMode = 7;
  SetClipBox(0, 0, 32767, 32767);
  EXPECT_EQ(MetaState.clipBox[0], 36);
  EXPECT_EQ(MetaState.clipBox[1], 792 - 18);
  EXPECT_EQ(MetaState.clipBox[2], 612);
  EXPECT_EQ(MetaState.clipBox[3], 0);
  EXPECT_TRUE(IsBoxVisible(0, nullptr, 30, 100, 10, 10));
  EXPECT_FALSE(IsBoxVisible(0, nullptr, 26, 100, 10, 10));  // right edge at 36
  EXPECT_FALSE(IsRectVisible(0, nullptr, 612, 10, 700, 20));
  EXPECT_TRUE(IsBoxInsideClip(40, 10, 100, 100));
  EXPECT_FALSE(IsBoxInsideClip(30, 10, 100, 100));
  // Growing takes the region in; it never shrinks the box.
  ExtendClipBox(0, 0, 10, 10);
  EXPECT_EQ(MetaState.clipBox[0], 36);
  EXPECT_EQ(MetaState.clipBox[2], 612);
}

TEST_F(MetaMapping, FontHeightsAndAngles) {
  MetaState.mapMode = 3;  // HIMETRIC: one inch is 2540 units
  MetaState.pageDpiY = 96;
  EXPECT_NEAR(MetaSignedHeightToPoints(-2540), -72, 0.01);
  MetaState.mapMode = 1;
  EXPECT_NEAR(MetaSignedHeightToPoints(96), 72, 0.01);
  EXPECT_DOUBLE_EQ(DegreesToRadians(270), DegreesToRadians(90));
}

}  // namespace
