// The coordinate functions the text records build on: page points back to
// logical units and forth again, and the clip box tests.
#include <gtest/gtest.h>

#include <cmath>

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
    MetaState.mapping = gdi::Mapping{};
    UpdateMapping();
  }
  unsigned int saved_ = 72;
};

// In every map mode, with origins, the steps of the point pipeline come
// back through their inverses and agree with the whole pipeline.
TEST_F(MetaMapping, PageToLogicalUndoesLogicalToPage) {
  const gdi::ReferenceDevice ref;
  for (int mode = 1; mode <= 8; ++mode) {
    MetaState.mapping = gdi::Mapping{};
    gdi::SetMapMode(MetaState.mapping, mode, ref);
    gdi::SetWindowExt(MetaState.mapping, gdi::SizeL{400, -300}, ref);
    gdi::SetViewportExt(MetaState.mapping, gdi::SizeL{200, 600}, ref);
    MetaState.mapping.windowOrg = gdi::PointL{-40, 70};
    MetaState.mapping.viewportOrg = gdi::PointL{12, 30};
    UpdateMapping();
    for (float v : {0.0f, 1.0f, -250.5f, 4000.0f}) {
      SCOPED_TRACE(v);
      float px = v, py = v * 0.75f;
      MapPoint(px, py);
      float x = MapModeScaleX(v), y = MapModeScaleY(v * 0.75f);
      LogicalToPage(x, y);
      EXPECT_NEAR(x, px, 0.01f) << "mode " << mode;
      EXPECT_NEAR(y, py, 0.01f) << "mode " << mode;
      PageToLogical(x, y);
      EXPECT_NEAR(x, MapModeScaleX(v), 0.01f) << "mode " << mode;
      EXPECT_NEAR(y, MapModeScaleY(v * 0.75f), 0.01f) << "mode " << mode;
      float w = v, h = v;
      LogicalToPageSize(w, h);
      PageToLogicalSize(w, h);
      EXPECT_NEAR(w, v, 0.01f);
      EXPECT_NEAR(h, v, 0.01f);
    }
  }
  MetaState.mapping = gdi::Mapping{};
  UpdateMapping();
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

// A font height is logical units through the window scale: one inch of
// MM_HIMETRIC is 72 points at the page's 96 dpi, as in MM_TEXT 96 pixels.
TEST_F(MetaMapping, FontHeightsAndAngles) {
  gdi::ReferenceDevice ref;
  ref.pixels = gdi::SizeL{960, 960};
  ref.millimeters = gdi::SizeL{254, 254};
  MetaState.pageDpiX = MetaState.pageDpiY = 96;
  gdi::SetMapMode(MetaState.mapping, gdi::kMmHiMetric, ref);
  UpdateMapping();
  EXPECT_NEAR(MetaSignedHeightToPoints(-2540 * std::fabs(MetaState.windowScaleY)), -72, 0.01);
  MetaState.mapping = gdi::Mapping{};
  UpdateMapping();
  EXPECT_NEAR(MetaSignedHeightToPoints(96 * MetaState.windowScaleY), 72, 0.01);
  EXPECT_DOUBLE_EQ(DegreesToRadians(270), DegreesToRadians(90));
}

}  // namespace
