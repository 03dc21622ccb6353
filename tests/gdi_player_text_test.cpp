// Text playback: where the ink of a run lies for each alignment, rotation,
// spacing and option, found by the bounding box of the pixels that are not
// white (never by exact glyph pixels). Arial stands for Liberation Sans
// here (ascent 0.905 em, descent 0.212 em, capitals about 0.69 em high).
// One reference pixel is one pixel of the 200 x 200 target.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "gdi/player.h"
#include "imaging/image.h"
#include "support/metafile_writer.h"

using namespace gdi;
using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::LogFont;

namespace {

constexpr int kSize = 200;
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00;
constexpr uint32_t kTaTop = 0, kTaBaseline = 24, kTaBottom = 8, kTaRight = 2, kTaCenter = 6, kTaUpdateCp = 1;
constexpr uint32_t kOpaque = 2, kClipped = 4, kGlyphIndex = 0x10, kPdy = 0x2000;

constexpr uint32_t Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16); }

EmfWriter Canvas() {
  EmfWriter w;
  w.header.device[0] = w.header.device[1] = 1000;
  w.header.millimeters[0] = w.header.millimeters[1] = 254;
  w.header.bounds[2] = w.header.bounds[3] = kSize - 1;
  w.header.frame[2] = w.header.frame[3] = kSize * 254 / 10;
  return w;
}

// Selects Arial of em height 40 (or the given LOGFONT) and transparent text.
void Font(EmfWriter& w, LogFont f = LogFont{}) {
  if (f.height == -16) f.height = -40;
  w.ExtCreateFontIndirectW(1, f);
  w.SelectObject(1);
  w.SetBkMode(1);
}

imaging::Image Play(const EmfWriter& w, PlaybackOptions options = {}) {
  std::string bytes = w.Build();
  EmfFile emf;
  EXPECT_EQ(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), kEmfOk);
  imaging::Image img;
  EXPECT_TRUE(CreateWhiteBitmap(kSize, kSize, img));
  char error[kPlayErrorTextSize];
  EXPECT_EQ(PlayEmf(emf, img, RectL{0, 0, kSize, kSize}, options, error, sizeof error), kPlayOk) << error;
  return img;
}

uint32_t Px(const imaging::Image& img, int x, int y) {
  imaging::PaletteEntry e = imaging::GetPixelColor(img, static_cast<uint32_t>(x), img.height - 1 - static_cast<uint32_t>(y));
  return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Bounding box of the pixels that are not `background`, inside [x0, x1) x [y0, y1).
Box Ink(const imaging::Image& img, uint32_t background = kWhite, int x0 = 0, int y0 = 0, int x1 = kSize,
        int y1 = kSize) {
  Box b;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (Px(img, x, y) != background) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

Box TextInk(uint32_t align, const std::u16string& text = u"HH", LogFont f = LogFont{}, int x = 100,
            int y = 100) {
  EmfWriter w = Canvas();
  Font(w, f);
  w.SetTextAlign(align);
  w.ExtTextOutW(x, y, text, 0, std::vector<int32_t>(text.size(), 30));
  return Ink(Play(w));
}

TEST(GdiPlayerText, AlignmentPlacesTheRunAroundTheReferencePoint) {
  // Em 40: ascent 36.2, descent 8.5, capital H about 27.5 high; run 60 wide.
  Box top = TextInk(kTaTop), base = TextInk(kTaBaseline), bottom = TextInk(kTaBottom);
  ASSERT_FALSE(top.empty());
  // TA_TOP: the baseline lies one ascent below the reference point.
  EXPECT_NEAR(top.y1, 100 + 36, 2);
  EXPECT_NEAR(top.y0, 100 + 36 - 27, 3);
  // TA_BASELINE: capitals stand on the reference point.
  EXPECT_NEAR(base.y1, 100, 1);
  EXPECT_NEAR(top.y1 - base.y1, 36, 1);
  // TA_BOTTOM: the baseline lies one descent above it.
  EXPECT_NEAR(base.y1 - bottom.y1, 8, 1);
  // TA_LEFT starts at the reference point, TA_RIGHT ends there (shifted by
  // the whole Dx width), TA_CENTER is halfway.
  Box left = TextInk(kTaBaseline), right = TextInk(kTaBaseline | kTaRight), centre = TextInk(kTaBaseline | kTaCenter);
  EXPECT_GE(left.x0, 100);
  EXPECT_LE(left.x0, 100 + 5);
  EXPECT_EQ(left.x0 - right.x0, 60);
  EXPECT_EQ(left.x0 - centre.x0, 30);
  EXPECT_LE(right.x1, 100);
  EXPECT_EQ(left.y1, right.y1);
}

TEST(GdiPlayerText, EscapementTurnsTheRunCounterclockwise) {
  LogFont up;
  up.escapement = 900;
  Box b = TextInk(kTaBaseline, u"HH", up, 100, 150);
  ASSERT_FALSE(b.empty());
  // The baseline runs up from (100, 150); capitals stand to its left.
  EXPECT_GT(b.height(), b.width());
  EXPECT_LE(b.y1, 150);
  EXPECT_GE(b.y0, 150 - 62);
  EXPECT_NEAR(b.x1, 100, 1);
  EXPECT_NEAR(b.x0, 100 - 27, 3);
  LogFont down;
  down.escapement = 2700;
  Box d = TextInk(kTaBaseline, u"HH", down, 100, 50);
  EXPECT_GE(d.y0, 50);
  EXPECT_LE(d.y1, 50 + 62);
  EXPECT_NEAR(d.x0, 100, 1);
}

TEST(GdiPlayerText, DxPlacesEachCharacter) {
  EmfWriter w = Canvas();
  Font(w);
  w.SetTextAlign(kTaBaseline);
  w.ExtTextOutW(20, 100, u"HH", 0, {100, 30});
  imaging::Image img = Play(w);
  Box first = Ink(img, kWhite, 0, 0, 70), second = Ink(img, kWhite, 70, 0);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.x0 - first.x0, 100);
  EXPECT_TRUE(Ink(img, kWhite, 60, 0, 115).empty());
  // ETO_PDY: (dx, dy) pairs, dy upwards.
  EmfWriter v = Canvas();
  Font(v);
  v.SetTextAlign(kTaBaseline);
  v.ExtTextOutW(20, 100, u"HH", kPdy, {100, 20, 30, 0});
  imaging::Image raised = Play(v);
  Box a = Ink(raised, kWhite, 0, 0, 70), b = Ink(raised, kWhite, 70, 0);
  EXPECT_EQ(b.x0 - a.x0, 100);
  EXPECT_EQ(a.y1 - b.y1, 20);
}

TEST(GdiPlayerText, BackgroundsOpaqueRectangleAndClipping) {
  // ETO_OPAQUE fills its rectangle (right and bottom exclusive) in the bk
  // colour even in TRANSPARENT mode and without text.
  {
    EmfWriter w = Canvas();
    Font(w);
    w.SetBkColor(Ref(kGreen));
    const int32_t rect[4] = {10, 10, 60, 30};
    w.ExtTextOutW(10, 10, u"", kOpaque, {}, rect);
    imaging::Image img = Play(w);
    EXPECT_EQ(Px(img, 10, 10), kGreen);
    EXPECT_EQ(Px(img, 59, 29), kGreen);
    EXPECT_EQ(Px(img, 60, 20), kWhite);
    EXPECT_EQ(Px(img, 30, 30), kWhite);
  }
  // OPAQUE mode fills the text box (advance x ascent + descent) first.
  for (int mode : {1, 2}) {
    EmfWriter w = Canvas();
    Font(w);
    w.SetBkMode(mode);
    w.SetBkColor(Ref(kGreen));
    w.ExtTextOutW(50, 50, u"H", 0, {30});
    imaging::Image img = Play(w);
    uint32_t want = mode == 2 ? kGreen : kWhite;
    EXPECT_EQ(Px(img, 51, 51), want) << "bk mode " << mode;
    EXPECT_EQ(Px(img, 78, 93), want) << "bk mode " << mode;
    EXPECT_EQ(Px(img, 85, 60), kWhite) << "bk mode " << mode;
  }
  // ETO_CLIPPED keeps the ink inside the rectangle.
  {
    EmfWriter w = Canvas();
    Font(w);
    w.SetTextAlign(kTaBaseline);
    const int32_t rect[4] = {0, 0, 115, 200};
    w.ExtTextOutW(100, 100, u"HH", kClipped, {30, 30}, rect);
    Box b = Ink(Play(w));
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.x1, 114);
  }
}

TEST(GdiPlayerText, HeightSignAndWidth) {
  // A positive height is the cell (ascent + descent = 1.117 em): smaller capitals.
  LogFont em, cell;
  em.height = -40;
  cell.height = 40;
  Box a = TextInk(kTaBaseline, u"H", em), b = TextInk(kTaBaseline, u"H", cell);
  EXPECT_NEAR(b.height() * 1.117, a.height(), 2.0);
  // lfWidth stretches the glyphs: twice the average width, twice the ink width.
  LogFont narrow, wide;
  narrow.height = wide.height = -40;
  wide.width = 44;  // about twice Liberation Sans' average width at em 40
  narrow.width = 22;
  Box n = TextInk(kTaBaseline, u"H", narrow), v = TextInk(kTaBaseline, u"H", wide);
  EXPECT_NEAR(static_cast<double>(v.width()) / n.width(), 2.0, 0.2);
  EXPECT_EQ(n.height(), v.height());
}

// The font height takes the whole chain: window to viewport, and the frame
// mapped onto the target. Each case draws a capital H of em 40 device
// pixels; the glyph keeps its own proportions under an anisotropic window.
TEST(GdiPlayerText, HeightFollowsTheWindowViewportAndPlaybackScales) {
  struct Case {
    const char* name;
    int32_t height;                 // lfHeight, logical units
    int32_t window[2], viewport[2];  // MM_ANISOTROPIC extents; {0, 0}: MM_TEXT
    int frameSize;                  // reference pixels mapped onto the 200-pixel target
  };
  const Case cases[] = {
      {"device units", -40, {0, 0}, {0, 0}, kSize},
      {"window four times smaller than the viewport", -10, {50, 50}, {200, 200}, kSize},
      {"frame half the target", -20, {0, 0}, {0, 0}, kSize / 2},
      {"anisotropic window", -20, {50, 25}, {200, 50}, kSize},
  };
  Box reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w = Canvas();
    w.header.frame[2] = w.header.frame[3] = c.frameSize * 254 / 10;
    if (c.window[0] != 0) {
      w.SetMapMode(8);
      w.SetWindowExtEx(c.window[0], c.window[1]);
      w.SetViewportExtEx(c.viewport[0], c.viewport[1]);
    }
    LogFont f;
    f.height = c.height;
    Font(w, f);
    w.SetTextAlign(kTaBaseline);
    w.ExtTextOutW(10, c.window[0] != 0 ? 100 * c.window[1] / c.viewport[1] : (c.frameSize == kSize ? 100 : 50),
                  u"H", 0, {30});
    Box ink = Ink(Play(w));
    ASSERT_FALSE(ink.empty());
    if (reference.empty()) {
      reference = ink;
      EXPECT_NEAR(ink.height(), 0.69 * 40, 2.0);
      continue;
    }
    EXPECT_NEAR(ink.height(), reference.height(), 1.0);
    EXPECT_NEAR(ink.width(), reference.width(), 1.0);
  }
}

TEST(GdiPlayerText, QualityNonAntialiasedDrawsTwoColours) {
  auto colours = [](const imaging::Image& img) {
    int between = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint32_t c = Px(img, x, y);
        if (c != kWhite && c != kRed) ++between;
      }
    return between;
  };
  auto run = [](uint8_t quality, PlaybackOptions options) {
    EmfWriter w = Canvas();
    LogFont f;
    f.quality = quality;
    Font(w, f);
    w.SetTextColor(Ref(kRed));
    w.ExtTextOutW(20, 50, u"Wave", 0, {30, 30, 30, 30});
    return Play(w, options);
  };
  EXPECT_GT(colours(run(0, PlaybackOptions{})), 0);  // antialiased edges
  EXPECT_EQ(colours(run(3, PlaybackOptions{})), 0);
  PlaybackOptions forced;
  forced.fontQuality = 3;  // every font the metafile creates
  imaging::Image img = run(0, forced);
  EXPECT_EQ(colours(img), 0);
  EXPECT_FALSE(Ink(img).empty());
}

TEST(GdiPlayerText, UnderlineAndStrikeoutSpanTheAdvance) {
  LogFont f;
  f.underline = 1;
  Box plain = TextInk(kTaBaseline, u"HH");
  Box under = TextInk(kTaBaseline, u"HH", f);
  EXPECT_GT(under.y1, plain.y1 + 1);  // below the baseline
  EXPECT_NEAR(under.width(), 60, 1);  // the whole Dx width
  LogFont s;
  s.strikeOut = 1;
  EmfWriter w = Canvas();
  Font(w, s);
  w.SetTextAlign(kTaBaseline);
  w.ExtTextOutW(100, 100, u"HH", 0, {30, 30});
  imaging::Image img = Play(w);
  // Between the two capitals only the bar has ink, near half the ascent.
  Box gap = Ink(img, kWhite, 126, 0, 133);
  ASSERT_FALSE(gap.empty());
  EXPECT_NEAR((gap.y0 + gap.y1) / 2.0, 100 - 0.5 * 0.905 * 40 * 0.7, 6);
}

TEST(GdiPlayerText, CurrentPositionAndTextInPaths) {
  // TA_UPDATECP: the reference point is the current position, which moves
  // to the end of each run.
  EmfWriter w = Canvas();
  Font(w);
  w.SetTextAlign(kTaBaseline | kTaUpdateCp);
  w.MoveToEx(20, 100);
  w.ExtTextOutW(0, 0, u"H", 0, {50});
  w.ExtTextOutW(0, 0, u"H", 0, {50});
  imaging::Image img = Play(w);
  Box a = Ink(img, kWhite, 0, 0, 65), b = Ink(img, kWhite, 65, 0);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x0 - a.x0, 50);
  EXPECT_NEAR(a.y1, 100, 1);

  // Inside a path bracket the glyph outlines join the path.
  EmfWriter v = Canvas();
  Font(v);
  v.CreateBrushIndirect(2, 0, Ref(kRed));
  v.SelectObject(2);
  v.SetTextAlign(kTaBaseline);
  v.BeginPath();
  v.ExtTextOutW(100, 100, u"HH", 0, {30, 30});
  v.EndPath();
  v.FillPath();
  imaging::Image filled = Play(v);
  Box ink = Ink(filled);
  Box text = TextInk(kTaBaseline);
  EXPECT_NEAR(ink.x0, text.x0, 1);
  EXPECT_NEAR(ink.y0, text.y0, 1);
  EXPECT_NEAR(ink.y1, text.y1, 1);
  int other = 0;
  for (int y = ink.y0; y <= ink.y1; ++y)
    for (int x = ink.x0; x <= ink.x1; ++x)
      if (uint32_t c = Px(filled, x, y); c != kWhite && c != kRed) ++other;
  EXPECT_EQ(other, 0);
}

TEST(GdiPlayerText, EightBitTextGlyphIndicesAndSmallText) {
  // EXTTEXTOUTA decodes with the font's charset: 0xC0 is Cyrillic A in
  // code page 1251, which Liberation Sans draws like a Latin A.
  LogFont cyr;
  cyr.charSet = 204;
  EmfWriter w = Canvas();
  Font(w, cyr);
  w.SetTextAlign(kTaBaseline);
  w.ExtTextOutA(100, 100, "\xC0", 0, {30});
  Box a8 = Ink(Play(w));
  Box latin = TextInk(kTaBaseline, u"A");
  ASSERT_FALSE(a8.empty());
  EXPECT_EQ(a8.x0, latin.x0);
  EXPECT_EQ(a8.x1, latin.x1);
  EXPECT_EQ(a8.y0, latin.y0);

  // ETO_GLYPH_INDEX: the string holds glyph indices of the selected face.
  FontRequest rq;
  SetFaceName(rq, "Arial");
  FontMatch match;
  ASSERT_EQ(MatchFont(rq, match), kFontOk) << match.error;
  FontFace face;
  ASSERT_EQ(face.Open(match), kFontOk);
  char16_t gid = static_cast<char16_t>(FT_Get_Char_Index(face.get(), 'H'));
  ASSERT_NE(gid, 0);
  EmfWriter g = Canvas();
  Font(g);
  g.SetTextAlign(kTaBaseline);
  g.ExtTextOutW(100, 100, std::u16string(1, gid), kGlyphIndex, {30});
  Box byIndex = Ink(Play(g)), byChar = TextInk(kTaBaseline, u"H");
  EXPECT_EQ(byIndex.x0, byChar.x0);
  EXPECT_EQ(byIndex.y0, byChar.y0);
  EXPECT_EQ(byIndex.x1, byChar.x1);

  // SMALLTEXTOUT: 8-bit characters, advances from the font.
  EmfWriter s = Canvas();
  Font(s);
  s.SetTextAlign(kTaBaseline);
  s.SmallTextOut(100, 100, u"HH", 0x200);
  Box small = Ink(Play(s));
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small.x0, byChar.x0);
  EXPECT_NEAR(small.x1 - small.x0, 2 * 0.722 * 40 - 6, 4);  // two H advances less the side bearings
}

}  // namespace
