// GIF decoding: palette depths, interlace, transparency, frames composited
// with their disposal methods, frame counts, and hostile files.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

struct GifFrame {
  int left = 0, top = 0, w = 0, h = 0;
  bool interlace = false;
  std::vector<uint32_t> localMap;  // empty: the global table
  std::vector<uint8_t> px;         // w*h indices, top row first
  int disposal = 0;
  int transparent = -1;
  bool gcb = false;
};

int WriteToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

ColorMapObject* MakeMap(const std::vector<uint32_t>& colours) {
  int n = 2;
  while (n < static_cast<int>(colours.size())) n *= 2;
  std::vector<GifColorType> c(static_cast<size_t>(n), GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours.size(); ++i)
    c[i] = GifColorType{R(colours[i]), G(colours[i]), B(colours[i])};
  return GifMakeMapObject(n, c.data());
}

std::string MakeGif(int sw, int sh, const std::vector<uint32_t>& global, int bg, const std::vector<GifFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteToString, &err);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  ColorMapObject* gmap = global.empty() ? nullptr : MakeMap(global);
  EXPECT_EQ(EGifPutScreenDesc(gif, sw, sh, 8, bg, gmap), GIF_OK);
  for (const GifFrame& f : frames) {
    if (f.gcb || f.transparent >= 0 || f.disposal) {
      GifByteType ext[4] = {static_cast<GifByteType>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)), 0, 0,
                            static_cast<GifByteType>(f.transparent >= 0 ? f.transparent : 0)};
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    }
    ColorMapObject* lmap = f.localMap.empty() ? nullptr : MakeMap(f.localMap);
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, lmap), GIF_OK);
    std::vector<int> order;
    if (f.interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.h; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.h; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line(f.px.begin() + y * f.w, f.px.begin() + (y + 1) * f.w);
      EXPECT_EQ(EGifPutLine(gif, line.data(), f.w), GIF_OK);
    }
    if (lmap) GifFreeMapObject(lmap);
    // giflib's encoder drops its copy of a local table without freeing it
    // when the next image descriptor comes.
    if (gif->Image.ColorMap) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }
  EGifCloseFile(gif, &err);
  if (gmap) GifFreeMapObject(gmap);
  return out;
}

GifFrame Solid(int left, int top, int w, int h, uint8_t index) {
  GifFrame f;
  f.left = left;
  f.top = top;
  f.w = w;
  f.h = h;
  f.px.assign(static_cast<size_t>(w) * h, index);
  return f;
}

struct DepthCase {
  const char* name;
  int colours;
  bool interlace;
  int wantBpp;
};

class GifSingleFrame : public ::testing::TestWithParam<DepthCase> {};

TEST_P(GifSingleFrame, DecodesIndicesAndColours) {
  const DepthCase& c = GetParam();
  std::vector<uint32_t> pal = TestPalette(c.colours, 40 + c.colours);
  GifFrame f;
  f.w = 11;
  f.h = 9;
  f.interlace = c.interlace;
  Rng rng(c.colours);
  Pic pic(11, 9);
  for (int i = 0; i < 99; ++i) {
    uint8_t v = static_cast<uint8_t>(rng.Next() % static_cast<uint32_t>(c.colours));
    f.px.push_back(v);
    pic.rgb[i] = pal[v];
  }
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakeGif(11, 9, pal, 0, {f}), imaging::kFormatGif)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(img.frameCount, 1);
  EXPECT_FALSE(imaging::HasAlpha(img));
  EXPECT_EQ(img.xDpi, 96);
  EXPECT_TRUE(SameColours(img, pic));
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 11; ++x) ASSERT_EQ(imaging::GetPixelIndex(img, x, 8 - y), f.px[y * 11 + x]);
}

INSTANTIATE_TEST_SUITE_P(All, GifSingleFrame,
                         ::testing::Values(DepthCase{"colours2", 2, false, 1}, DepthCase{"colours4", 4, false, 4},
                                           DepthCase{"colours16", 16, false, 4},
                                           DepthCase{"colours256", 256, false, 8},
                                           DepthCase{"interlaced", 256, true, 8},
                                           DepthCase{"interlaced2", 2, true, 1}),
                         [](const ::testing::TestParamInfo<DepthCase>& i) { return std::string(i.param.name); });

TEST(GifTransparency, TransparentIndexBecomesAlpha) {
  std::vector<uint32_t> pal = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
  GifFrame f = Solid(0, 0, 4, 2, 1);
  f.px = {1, 3, 3, 2, 3, 0, 1, 3};
  f.transparent = 3;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakeGif(4, 2, pal, 0, {f}), imaging::kFormatGif)) << img.lastError;
  ASSERT_TRUE(imaging::HasAlpha(img));
  Pic pic(4, 2);
  pic.alpha.assign(8, 255);
  for (int i = 0; i < 8; ++i) {
    pic.rgb[i] = pal[f.px[i]];
    if (f.px[i] == 3) pic.alpha[i] = 0;
  }
  EXPECT_TRUE(SameColours(img, pic));
  // Transparent pixels keep the transparent index, so a PNG can use tRNS.
  EXPECT_EQ(imaging::GetPixelIndex(img, 1, 1), 3u);
}

TEST(GifCanvas, FrameSmallerAndLargerThanTheScreen) {
  std::vector<uint32_t> pal = {0x111111, 0x222222, 0x333333, 0x444444};
  imaging::Image img;
  // A frame inside a larger screen: the rest shows the background colour.
  ASSERT_TRUE(Decode(img, MakeGif(5, 4, pal, 2, {Solid(1, 1, 2, 2, 1)}), imaging::kFormatGif)) << img.lastError;
  Pic pic(5, 4);
  for (uint32_t& c : pic.rgb) c = 0x333333;
  pic.at(1, 1) = pic.at(2, 1) = pic.at(1, 2) = pic.at(2, 2) = 0x222222;
  EXPECT_TRUE(SameColours(img, pic));
  // A frame reaching past a smaller screen: the canvas grows to hold it.
  ASSERT_TRUE(Decode(img, MakeGif(2, 2, pal, 0, {Solid(1, 0, 3, 3, 3)}), imaging::kFormatGif)) << img.lastError;
  EXPECT_EQ(img.width, 4u);
  EXPECT_EQ(img.height, 3u);
  EXPECT_EQ(ColourAt(img, 0, 0), 0x111111u);
  EXPECT_EQ(ColourAt(img, 3, 2), 0x444444u);
}

// Four frames on a 6 x 4 screen:
//   0: the whole screen in colour 1, kept;
//   1: a 3 x 2 block at (1,1) in colour 2 with transparent holes, then
//      disposed to the background;
//   2: a 2 x 2 block at (4,0) with its own colour table, then restored to
//      what was there before;
//   3: one pixel at (0,0) in colour 3.
std::string Animation() {
  std::vector<uint32_t> pal = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  GifFrame f0 = Solid(0, 0, 6, 4, 1);
  f0.gcb = true;
  f0.disposal = 1;
  GifFrame f1 = Solid(1, 1, 3, 2, 2);
  f1.px = {2, 0, 2, 0, 2, 2};
  f1.transparent = 0;
  f1.disposal = 2;
  GifFrame f2 = Solid(4, 0, 2, 2, 1);
  f2.localMap = {0xFFFFFF, 0x808080};
  f2.disposal = 3;
  GifFrame f3 = Solid(0, 0, 1, 1, 3);
  return MakeGif(6, 4, pal, 0, {f0, f1, f2, f3});
}

TEST(GifFrames, CountAndComposition) {
  const std::string file = Animation();
  const uint32_t blue = 0x0000FF, green = 0x00FF00, red = 0xFF0000, grey = 0x808080;
  Pic p0(6, 4);
  for (uint32_t& c : p0.rgb) c = blue;
  Pic p1 = p0;
  p1.at(1, 1) = p1.at(3, 1) = p1.at(2, 2) = p1.at(3, 2) = green;  // (2,1) and (1,2) are holes
  Pic p2 = p0;
  p2.alpha.assign(24, 255);
  for (uint32_t y = 1; y < 3; ++y)
    for (uint32_t x = 1; x < 4; ++x) p2.alpha[y * 6 + x] = 0;  // disposed to background
  p2.at(4, 0) = p2.at(5, 0) = p2.at(4, 1) = p2.at(5, 1) = grey;
  Pic p3 = p2;
  p3.at(4, 0) = p3.at(5, 0) = p3.at(4, 1) = p3.at(5, 1) = blue;  // restored
  p3.at(0, 0) = red;
  const Pic* want[4] = {&p0, &p1, &p2, &p3};
  for (int k = 0; k < 4; ++k) {
    imaging::Image img;
    ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, k)) << k << ": " << img.lastError;
    EXPECT_EQ(img.frameCount, 4) << k;
    EXPECT_EQ(img.frame, k);
    EXPECT_TRUE(SameColours(img, *want[k])) << "frame " << k;
  }
  // Frames 0 and 1 share the global table and stay palette images; frame 2
  // brings its own table and needs true colour.
  imaging::Image img;
  ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, 1));
  EXPECT_EQ(img.bpp, 4);
  EXPECT_FALSE(imaging::HasAlpha(img));  // the holes show frame 0
  ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, 2));
  EXPECT_EQ(img.bpp, 24);
  EXPECT_TRUE(imaging::HasAlpha(img));
  EXPECT_FALSE(Decode(img, file, imaging::kFormatGif, 4));
  EXPECT_NE(std::string(img.lastError).find("frame 4"), std::string::npos) << img.lastError;
}

TEST(GifFrames, FramesFromAFile) {
  zbrtest::ScratchDir dir("gif");
  std::string path = dir.File("anim.gif");
  zbrtest::WriteFile(path, Animation());
  imaging::Image img;
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatGif, 3)) << img.lastError;
  EXPECT_EQ(img.frameCount, 4);
  EXPECT_EQ(ColourAt(img, 0, 0), 0xFF0000u);
}

TEST(GifFrames, TruncatedLaterFrameIsNotCounted) {
  std::string file = Animation();
  // Cut into the last frame's data: the first frames still decode.
  std::string cut = file.substr(0, file.size() - 4);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, cut, imaging::kFormatGif, 0)) << img.lastError;
  EXPECT_EQ(img.frameCount, 3);
  EXPECT_FALSE(Decode(img, cut, imaging::kFormatGif, 3));
  EXPECT_NE(img.lastError[0], 0);
}

// The canvas is kept between the loads of a file's frames: frames asked
// for in order, again, or out of order are those decoded from memory.
TEST(GifFrames, FileFramesInAnyOrder) {
  zbrtest::ScratchDir dir("giforder");
  const std::string path = dir.File("anim.gif");
  const std::string file = Animation();
  zbrtest::WriteFile(path, file);
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, {3, 1, 2, 2, 0, 3}, {1, 1, 0, 3, 2}, {2, 3}})
    ExpectFramesAsFromMemory(path, file, imaging::kFormatGif, order);
}

// A long animation read frame by frame: every frame as from memory, the
// frame count known from the first load.
TEST(GifFrames, ManyFramesInOrder) {
  std::vector<uint32_t> pal = TestPalette(16, 7);
  std::vector<GifFrame> frames;
  for (int k = 0; k < 300; ++k) {
    GifFrame f = Solid(k % 13, k % 7, 3 + k % 5, 2 + k % 3, static_cast<uint8_t>(k % 16));
    f.disposal = 1 + k % 3;
    f.transparent = k % 4 == 0 ? 0 : -1;
    frames.push_back(f);
  }
  const std::string file = MakeGif(20, 12, pal, 1, frames);
  zbrtest::ScratchDir dir("gifmany");
  const std::string path = dir.File("many.gif");
  zbrtest::WriteFile(path, file);
  imaging::Image img;
  for (int k = 0; k < 300; ++k) {
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatGif, k)) << k << ": " << img.lastError;
    ASSERT_EQ(img.frameCount, 300);
    if (k % 37 != 0 && k != 299) continue;
    imaging::Image want;
    ASSERT_TRUE(Decode(want, file, imaging::kFormatGif, k));
    EXPECT_TRUE(SameImage(img, want)) << k;
  }
}

// What is kept never outlives the file as it was: a file replaced, or
// written over with a new modification time, is read again; closing or
// copying the image leaves nothing shared.
TEST(GifFrames, ChangedFileIsReadAgain) {
  zbrtest::ScratchDir dir("gifchange");
  const std::string path = dir.File("anim.gif");
  const std::string first = Animation();
  std::string second = first;
  // The same frames in other colours: the global table's entry 1 changes.
  size_t entry1 = 13 + 3;
  second[entry1] = static_cast<char>(0x12);
  second[entry1 + 1] = static_cast<char>(0x34);
  second[entry1 + 2] = static_cast<char>(0x56);
  ASSERT_EQ(second.size(), first.size());
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "written over" : "replaced");
    zbrtest::WriteFile(path, first);
    imaging::Image img;
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatGif, 1)) << img.lastError;
    ReplaceFile(path, second, inPlace);
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatGif, 3)) << img.lastError;
    imaging::Image want;
    ASSERT_TRUE(Decode(want, second, imaging::kFormatGif, 3));
    EXPECT_TRUE(SameImage(img, want));
    EXPECT_NE(img.openFile.get(), nullptr);
    imaging::Image copy = img;
    EXPECT_EQ(copy.openFile.get(), nullptr);
    EXPECT_NE(img.openFile.get(), nullptr);
    imaging::CloseFile(img);
    EXPECT_EQ(img.openFile.get(), nullptr);
    EXPECT_TRUE(imaging::IsValid(img));  // the pixels stay
  }
}

// The canvas, its true-colour copy and the image made from it count
// against one budget: each fits alone in 64 MB, together they do not.
TEST(GifBudget, CanvasAndImageCountTogether) {
  std::vector<uint32_t> pal = {0x000000, 0xFF0000};
  GifFrame a = Solid(0, 0, 3000, 3000, 1);
  a.transparent = 0;
  GifFrame b = Solid(1, 1, 1, 1, 1);
  b.localMap = {0x00FF00, 0x0000FF};  // another table: the canvas turns true colour
  const std::string file = MakeGif(3000, 3000, pal, 0, {a, b});
  ASSERT_LT(file.size(), 64000u);
  {
    ScopedPixelBudget budget(uint64_t{64} << 20);
    imaging::Image img;
    EXPECT_TRUE(Decode(img, file, imaging::kFormatGif, 0)) << img.lastError;
    EXPECT_FALSE(Decode(img, file, imaging::kFormatGif, 1));
    EXPECT_TRUE(ErrorHas(img, "needs more memory than allowed")) << img.lastError;
  }
  ScopedPixelBudget budget(uint64_t{100} << 20);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, 1)) << img.lastError;
  EXPECT_EQ(ColourAt(img, 1, 1), 0x0000FFu);
}

// What a header claims makes no memory: a screen far larger than all its
// frames shrinks to the box they cover, and a frame whose data cannot fill
// it fails before any canvas is made. A screen of ordinary size is kept.
TEST(GifBudget, MemoryFollowsTheFramesNotTheHeader) {
  std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  ScopedPixelBudget budget(uint64_t{1} << 20);
  {
    imaging::Image img;
    ASSERT_TRUE(Decode(img, MakeGif(65535, 65535, pal, 0, {Solid(100, 200, 30, 20, 2)}), imaging::kFormatGif))
        << img.lastError;
    EXPECT_EQ(img.width, 30u);
    EXPECT_EQ(img.height, 20u);
    EXPECT_EQ(ColourAt(img, 0, 0), 0x00FF00u);
  }
  {
    // Two frames far apart on a huge screen: the box from the one to the other.
    imaging::Image img;
    const std::string file = MakeGif(60000, 60000, pal, 0, {Solid(10, 10, 20, 20, 1), Solid(40, 50, 10, 10, 3)});
    ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, 1)) << img.lastError;
    EXPECT_EQ(img.width, 40u);
    EXPECT_EQ(img.height, 50u);
    EXPECT_EQ(ColourAt(img, 0, 0), 0xFF0000u);
    EXPECT_EQ(ColourAt(img, 39, 49), 0x0000FFu);
  }
  {
    imaging::Image img;
    ASSERT_TRUE(Decode(img, MakeGif(400, 300, pal, 0, {Solid(0, 0, 1, 1, 1)}), imaging::kFormatGif)) << img.lastError;
    EXPECT_EQ(img.width, 400u);
    EXPECT_EQ(img.height, 300u);
  }
  {
    std::string file = MakeGif(30, 20, pal, 0, {Solid(0, 0, 30, 20, 1)});
    const size_t descAt = file.find(',');
    Set16(file, descAt + 5, 60000);
    Set16(file, descAt + 7, 60000);
    imaging::Image img;
    EXPECT_FALSE(Decode(img, file, imaging::kFormatGif));
    EXPECT_TRUE(ErrorHas(img, "frame 0 holds too little data for its 60000 x 60000 pixels")) << img.lastError;
  }
}

// Bytes that start no record between two images (here the start of another
// file) are stepped over, as other readers do, and the second image, which
// reaches past the screen, is kept, clipped to it.
TEST(GifFrames, StrayBytesBetweenFramesAreSteppedOver) {
  std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const std::string one = MakeGif(100, 100, pal, 0, {Solid(0, 0, 100, 100, 1)});
  const std::string two = MakeGif(100, 100, pal, 0, {Solid(0, 0, 100, 100, 1), Solid(50, 50, 100, 100, 3)});
  // The second frame's records start where the first file's trailer stands.
  const std::string secondFrame = two.substr(one.size() - 1);
  const std::string file = one.substr(0, one.size() - 1) + std::string("GIF89a\x07\x00", 8) + secondFrame;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, file, imaging::kFormatGif, 1)) << img.lastError;
  EXPECT_EQ(img.frameCount, 2);
  EXPECT_EQ(img.width, 100u);
  EXPECT_EQ(ColourAt(img, 10, 10), 0xFF0000u);
  EXPECT_EQ(ColourAt(img, 99, 99), 0x0000FFu);
}

TEST(GifBadInput, FailsCleanlyWithText) {
  std::vector<uint32_t> pal = TestPalette(16, 3);
  GifFrame f = Solid(0, 0, 30, 20, 5);
  for (size_t i = 0; i < f.px.size(); ++i) f.px[i] = static_cast<uint8_t>(i % 16);
  std::string good = MakeGif(30, 20, pal, 0, {f});
  size_t descAt = good.find(',');  // the image separator
  ASSERT_NE(descAt, std::string::npos);
  struct { const char* name; std::string bytes; int frame; } cases[] = {
      {"empty", "", 0},
      {"wrongmagic", "GIX89a" + good.substr(6), 0},
      {"notgif", "PIG89a" + good.substr(6), 0},
      {"headertruncated", good.substr(0, 9), 0},
      {"noimage", good.substr(0, descAt) + ";", 0},
      {"lzwtruncated", good.substr(0, descAt + 16), 0},
      {"lzwgarbage", [&] { std::string s = good; for (size_t i = descAt + 12; i < s.size() - 2; ++i) s[i] = static_cast<char>(0xFF); return s; }(), 0},
      {"hugeframe", [&] { std::string s = good; Set16(s, descAt + 5, 65535); Set16(s, descAt + 7, 65535); return s; }(), 0},
      {"framebeyondcount", good, 1},
      {"negativeframe", good, -1},
  };
  for (auto& k : cases) {
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatGif, k.frame)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
}

}  // namespace
