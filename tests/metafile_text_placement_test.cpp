// Where the converter puts text compared with where GDI's raster player puts
// it: the same EMF drawn both ways, the ink of the text measured against a
// red markers square in each rendering, so that page scale and offset drop
// out. Alignment, escapement, underline and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/settings.h"
#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "gdi/player.h"
#include "imaging/image.h"
#include "support/meta_render.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"

namespace {

using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::LogFont;

constexpr int kSize = 200;
constexpr uint32_t kTaBaseline = 24, kTaBottom = 8, kTaRight = 2, kTaCenter = 6;
constexpr uint32_t kEtoClipped = 4;

struct Box {
  double x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  void Add(int x, int y) {
    x0 = std::min<double>(x0, x), y0 = std::min<double>(y0, y);
    x1 = std::max<double>(x1, x), y1 = std::max<double>(y1, y);
  }
};

// The text's ink (dark pixels) in reference pixels: measured from the top-left
// corner of the red markers at (0, 0), with the scale from the distance to the
// one at (180, 180), so both renderings compare directly.
struct Placement {
  bool ok = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool DarkInk(int r, int g, int b) { return r < 110 && g < 110 && b < 110; }

template <typename Pixel>
Placement Measure(int width, int height, Pixel pixel, bool (*isInk)(int, int, int) = DarkInk) {
  auto red = [&](int x, int y) {
    int r, g, b;
    pixel(x, y, r, g, b);
    return r > 200 && g < 80 && b < 80;
  };
  Box markers, near, far, ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (red(x, y)) markers.Add(x, y);
  const double middle = (markers.x0 + markers.x1) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      pixel(x, y, r, g, b);
      if (red(x, y))
        (x < middle ? near : far).Add(x, y);
      else if (isInk(r, g, b))
        ink.Add(x, y);
    }
  Placement p;
  if (near.empty() || far.empty() || ink.empty()) return p;
  const double unit = (far.x0 - near.x0) / 180.0;
  p.ok = unit > 0;
  if (!p.ok) return p;
  p.x0 = (ink.x0 - near.x0) / unit;
  p.y0 = (ink.y0 - near.y0) / unit;
  p.x1 = (ink.x1 + 1 - near.x0) / unit;
  p.y1 = (ink.y1 + 1 - near.y0) / unit;
  return p;
}

// An EXTTEXTOUTW whose bounds are the given rectangle (GDI's own records
// carry them; the converter centres on them).
void TextOut(EmfWriter& w, int32_t x, int32_t y, const std::u16string& text, uint32_t options, const int32_t rc[4]) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  Bytes b;
  b.Rect(x - 80, y - 60, x + 80, y + 60).U32(1).F32(0).F32(0);
  b.Point(x, y).U32(n).U32(76).U32(options);
  b.Rect(rc[0], rc[1], rc[2], rc[3]).U32(0);
  b.Utf16(text).Align(4);
  w.Record(84, b);
}

struct Case {
  const char* name;
  uint32_t align;
  int32_t escapement;
  uint8_t underline;
  uint32_t options;
};

// The page of every drawing here: kSize reference pixels square, the red
// markers at (0, 0) and (180, 180) reference pixels, `unit` logical units to
// a pixel in the map mode given (y up for the metric modes).
EmfWriter MarkedPage(int mapMode = 0, int32_t unit = 1) {
  EmfWriter w;
  w.header.device[0] = w.header.device[1] = 1000;
  w.header.millimeters[0] = w.header.millimeters[1] = 254;
  w.header.bounds[2] = w.header.bounds[3] = kSize - 1;
  w.header.frame[2] = w.header.frame[3] = kSize * 254 / 10;
  if (mapMode != 0) w.SetMapMode(mapMode);
  const int32_t down = mapMode == 0 ? unit : -unit;
  w.CreateBrushIndirect(2, 0, 0x0000FF);  // red markers
  w.CreatePen(3, 5, 0, 0);                // no outline
  w.SelectObject(2);
  w.SelectObject(3);
  w.Rectangle(0, 0, 11 * unit, 11 * down);
  w.Rectangle(180 * unit, 180 * down, 191 * unit, 191 * down);
  return w;
}

EmfWriter Drawing(const Case& c) {
  EmfWriter w = MarkedPage();
  LogFont f;
  f.height = -40;
  f.escapement = f.orientation = c.escapement;
  f.underline = c.underline;
  w.ExtCreateFontIndirectW(1, f);
  w.SelectObject(1);
  w.SetBkMode(1);
  w.SetTextAlign(c.align);
  const int32_t clip[4] = {60, 60, 130, 140};
  TextOut(w, 100, 100, u"HH", c.options, clip);
  return w;
}

Placement ByGdi(const EmfWriter& w, bool (*isInk)(int, int, int) = DarkInk) {
  const std::string bytes = w.Build();
  gdi::EmfFile emf;
  EXPECT_EQ(gdi::ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), gdi::kEmfOk);
  imaging::Image img;
  EXPECT_TRUE(gdi::CreateWhiteBitmap(kSize, kSize, img));
  char error[gdi::kPlayErrorTextSize];
  EXPECT_EQ(gdi::PlayEmf(emf, img, gdi::RectL{0, 0, kSize, kSize}, gdi::PlaybackOptions{}, error, sizeof error),
            gdi::kPlayOk)
      << error;
  return Measure(kSize, kSize, [&](int x, int y, int& r, int& g, int& b) {
    imaging::PaletteEntry e =
        imaging::GetPixelColor(img, static_cast<uint32_t>(x), img.height - 1 - static_cast<uint32_t>(y));
    r = e.red, g = e.green, b = e.blue;
  }, isInk);
}

Placement ByConverter(const EmfWriter& w, bool (*isInk)(int, int, int) = DarkInk) {
  zbrmeta::MetaRenderer renderer;
  zbrmeta::RenderResult r = renderer.Render(w);
  zbrmeta::ExpectConverted(r);
  zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 144);
  EXPECT_TRUE(page.ok());
  return Measure(page.width, page.height, [&](int x, int y, int& red, int& g, int& b) {
    red = page.R(x, y), g = page.G(x, y), b = page.B(x, y);
  }, isInk);
}

TEST(MetaTextPlacement, TextLandsWhereGdiPutsIt) {
  const Case cases[] = {
      {"top left", 0, 0, 0, 0},
      {"baseline", kTaBaseline, 0, 0, 0},
      {"bottom", kTaBottom, 0, 0, 0},
      {"right", kTaBaseline | kTaRight, 0, 0, 0},
      {"centre", kTaBaseline | kTaCenter, 0, 0, 0},
      {"escapement 900", kTaBaseline, 900, 0, 0},
      {"escapement 2700", kTaBaseline, 2700, 0, 0},
      {"underline", kTaBaseline, 0, 1, 0},
      {"clipped", kTaBaseline, 0, 0, kEtoClipped},
  };
  for (const Case& c : cases) {
    const EmfWriter w = Drawing(c);
    const Placement gdiInk = ByGdi(w), pdfInk = ByConverter(w);
    ASSERT_TRUE(gdiInk.ok) << c.name;
    ASSERT_TRUE(pdfInk.ok) << c.name;
    // Different rasterisers and stand-in faces: a few reference pixels.
    constexpr double kTolerance = 4;
    EXPECT_NEAR(pdfInk.x0, gdiInk.x0, kTolerance) << c.name;
    EXPECT_NEAR(pdfInk.x1, gdiInk.x1, kTolerance) << c.name;
    EXPECT_NEAR(pdfInk.y0, gdiInk.y0, kTolerance) << c.name;
    EXPECT_NEAR(pdfInk.y1, gdiInk.y1, kTolerance) << c.name;
  }
}

// The converter's ink where the raster player's is, within a few
// reference pixels (different rasterisers, the same faces).
void ExpectInkLikeGdi(const EmfWriter& w, const char* name) {
  const Placement gdiInk = ByGdi(w), pdfInk = ByConverter(w);
  ASSERT_TRUE(gdiInk.ok) << name;
  ASSERT_TRUE(pdfInk.ok) << name;
  EXPECT_NEAR(pdfInk.x0, gdiInk.x0, 4) << name;
  EXPECT_NEAR(pdfInk.x1, gdiInk.x1, 4) << name;
  EXPECT_NEAR(pdfInk.y0, gdiInk.y0, 4) << name;
  EXPECT_NEAR(pdfInk.y1, gdiInk.y1, 4) << name;
}

// Glyphs no PDF font character reaches: glyph indices of letters outside
// the font's code page, and symbol-font characters (U+F0xx). The converter
// draws the matched face's glyphs where the raster player draws them.
EmfWriter GlyphDrawing(const std::u16string& face, uint8_t charSet, const std::u16string& units, uint32_t options) {
  EmfWriter w = MarkedPage();
  LogFont f;
  f.height = -40;
  f.faceName = face;
  f.charSet = charSet;
  w.ExtCreateFontIndirectW(1, f);
  w.SelectObject(1);
  w.SetBkMode(1);
  w.SetTextAlign(kTaBaseline);
  w.ExtTextOutW(40, 100, units, options, std::vector<int32_t>(units.size(), 32));
  return w;
}

// The glyph indices of the face Arial is matched to.
std::u16string ArialGlyphs(const std::u16string& text) {
  gdi::FontRequest request;
  gdi::SetFaceName(request, "Arial");
  gdi::FontMatch match;
  EXPECT_EQ(gdi::MatchFont(request, match), gdi::kFontOk);
  gdi::FontFace face;
  EXPECT_EQ(face.Open(match), gdi::kFontOk);
  std::u16string glyphs;
  for (char16_t c : text)
    glyphs.push_back(static_cast<char16_t>(FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(c))));
  return glyphs;
}

TEST(MetaTextPlacement, GlyphsNoPdfFontShowsLandWhereGdiDrawsThem) {
  constexpr uint32_t kEtoGlyphIndex = 0x10;
  struct Case {
    const char* name;
    std::u16string face;
    uint8_t charSet;
    std::u16string units;
    uint32_t options;
  };
  const Case cases[] = {
      {"Greek glyph indices in an ANSI font", u"Arial", 0, ArialGlyphs(u"\u03A9\u03A3\u0394"), kEtoGlyphIndex},
      {"Wingdings symbols", u"Wingdings", 2, u"\uF04A\uF0A7\uF0FC", 0},
      {"Symbol-area characters of an installed face", u"Arial", 2, u"\uF041\uF062\uF0C4", 0},
  };
  for (const Case& c : cases) {
    const EmfWriter w = GlyphDrawing(c.face, c.charSet, c.units, c.options);
    ExpectInkLikeGdi(w, c.name);
  }
}

// An opaque box under a world transform that turns it a quarter: the box
// is where GDI fills it. Measured on its green pixels, with the markers.
TEST(MetaTextPlacement, OpaqueBoxTurnsWithTheWorldTransform) {
  constexpr uint32_t kEtoOpaque = 2;
  EmfWriter w = MarkedPage();
  const float quarter[6] = {0, 1, -1, 0, 150, 20};
  w.SetWorldTransform(quarter);
  w.SetBkColor(0x00FF00);
  const int32_t box[4] = {10, 10, 120, 60};
  w.ExtTextOutW(20, 20, u"", kEtoOpaque, {}, box);
  auto green = [](int r, int g, int b) { return g > 200 && r < 80 && b < 80; };
  const Placement gdiBox = ByGdi(w, green), pdfBox = ByConverter(w, green);
  ASSERT_TRUE(gdiBox.ok);
  ASSERT_TRUE(pdfBox.ok);
  EXPECT_NEAR(pdfBox.x0, gdiBox.x0, 3);
  EXPECT_NEAR(pdfBox.x1, gdiBox.x1, 3);
  EXPECT_NEAR(pdfBox.y0, gdiBox.y0, 3);
  EXPECT_NEAR(pdfBox.y1, gdiBox.y1, 3);
}

// The marked page with the default face at `height` selected, transparent
// text in the alignment given.
EmfWriter TextPage(int32_t height, uint32_t align) {
  EmfWriter w = MarkedPage();
  LogFont f;
  f.height = height;
  w.ExtCreateFontIndirectW(1, f);
  w.SelectObject(1);
  w.SetBkMode(1);
  w.SetTextAlign(align);
  return w;
}

// Top and bottom aligned text puts the matched face's cell at the
// reference point, as GDI does, not the PDF font's own box: at a large
// size the difference is many pixels.
TEST(MetaTextPlacement, LargeTopAndBottomTextStandsWhereGdiPutsIt) {
  struct Case {
    const char* name;
    uint32_t align;
    int32_t y;
  };
  const Case cases[] = {{"top", 0, 30}, {"bottom", kTaBottom, 170}};
  for (const Case& c : cases) {
    EmfWriter w = TextPage(-120, c.align);
    w.ExtTextOutW(40, c.y, u"H");
    ExpectInkLikeGdi(w, c.name);
  }
}

// A run whose advances are narrower than the PDF font's own (a wider
// stand-in face), drawn without character spacing (the default), is
// narrowed to the extent its advances give: its ink spans what GDI's does.
TEST(MetaTextPlacement, TextWiderThanItsAdvancesIsNarrowedToThem) {
  struct Case {
    const char* name;
    uint32_t align;
    int32_t x;
  };
  const Case cases[] = {{"left", kTaBaseline, 40}, {"centre", kTaBaseline | kTaCenter, 100},
                        {"right", kTaBaseline | kTaRight, 160}};
  for (const Case& c : cases) {
    EmfWriter w = TextPage(-40, c.align);
    w.ExtTextOutW(c.x, 100, u"HHHH", 0, {20, 20, 20, 20});
    ExpectInkLikeGdi(w, c.name);
  }
}

// Under TA_UPDATECP each run starts at the current position, not at the
// record's point (here off the page), and moves it on by its advance: to
// the run's end, or to its start for right-aligned text. Formula editors
// write their text this way.
TEST(MetaTextPlacement, RunsUnderUpdateCpFollowTheCurrentPosition) {
  constexpr uint32_t kTaUpdateCp = 1;
  struct Case {
    const char* name;
    uint32_t align;
    int32_t startX;
    std::vector<int32_t> dx;
  };
  const Case cases[] = {
      {"left, with advances", kTaBaseline | kTaUpdateCp, 30, {30, 30}},
      {"left, the font's advances", kTaBaseline | kTaUpdateCp, 30, {}},
      {"right, with advances", kTaBaseline | kTaRight | kTaUpdateCp, 170, {30, 30}},
  };
  Settings.metaTextCharacterSpacing = 1;  // the characters at the record's advances, as GDI puts them
  for (const Case& c : cases) {
    EmfWriter w = TextPage(-40, c.align);
    w.MoveToEx(c.startX, 100);
    w.ExtTextOutW(-500, -500, u"HH", 0, c.dx);
    w.ExtTextOutW(-500, -500, u"IH", 0, c.dx);
    ExpectInkLikeGdi(w, c.name);
  }
  Settings.metaTextCharacterSpacing = 0;
}

// MM_HIMETRIC, y up: the markers and one run in hundredths of a millimetre,
// kUnit of them to a reference pixel of the device above.
constexpr int32_t kUnit = 25;
constexpr int kMmHiMetric = 3;

EmfWriter MetricDrawing(const std::u16string& text, const std::vector<int32_t>& dx, const int32_t rect[4]) {
  EmfWriter w = MarkedPage(kMmHiMetric, kUnit);
  LogFont f;
  f.height = -30 * kUnit;
  w.ExtCreateFontIndirectW(1, f);
  w.SelectObject(1);
  w.SetBkMode(1);
  w.SetTextAlign(kTaBaseline);
  w.ExtTextOutW(20 * kUnit, -100 * kUnit, text, 0, dx, rect);
  return w;
}

// Character spacing from the record's advances in a metric map mode: the
// characters stand where GDI puts them, not tens of times further apart.
TEST(MetaTextPlacement, SpacedTextInAMetricModeSpansWhatGdiSpans) {
  const int32_t none[4] = {0, 0, -1, -1};
  struct Case {
    const char* name;
    std::vector<int32_t> dx;
  };
  const Case cases[] = {
      {"narrow", {20 * kUnit, 20 * kUnit, 20 * kUnit, 20 * kUnit}},
      {"wide", {40 * kUnit, 35 * kUnit, 30 * kUnit, 10 * kUnit}},
  };
  Settings.metaTextCharacterSpacing = 1;
  for (const Case& c : cases) {
    const EmfWriter w = MetricDrawing(u"HIHI", c.dx, none);
    ExpectInkLikeGdi(w, c.name);
  }
  Settings.metaTextCharacterSpacing = 0;
}

// Text fitted into its record's rectangle in a metric map mode ends inside
// the rectangle, measured against the markers on the same page.
TEST(MetaTextPlacement, FittedTextInAMetricModeStaysInItsBox) {
  // 60 reference units wide, the text far wider at its own size.
  const int32_t box[4] = {20 * kUnit, -80 * kUnit, 80 * kUnit, -110 * kUnit};
  Settings.metaTextFitBoundingRect = 1;
  const EmfWriter w = MetricDrawing(u"Fitted words", {}, box);
  const Placement ink = ByConverter(w);
  Settings.metaTextFitBoundingRect = 0;
  ASSERT_TRUE(ink.ok);
  EXPECT_GE(ink.x0, 19);
  EXPECT_LE(ink.x1, 81);
  EXPECT_GT(ink.x1 - ink.x0, 50);  // shrunk to the box, not far below it
}

}  // namespace
