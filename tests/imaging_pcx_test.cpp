// PCX decoding: 1-bit, planar and packed 4-bit, 8-bit palette, 24-bit
// planes, raw and run-length data, resolution, hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// Expected colours for the version 3 case, where the header palette must be ignored.
const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct PcxFixture {
  uint32_t w = 0, h = 0;
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits = 8;
  uint8_t planes = 1;
  uint16_t hdpi = 0, vdpi = 0;
  std::vector<uint32_t> headerPalette;  // up to 16
  std::vector<uint32_t> endPalette;     // 256 or none
  std::vector<uint32_t> values;         // top row first: indices, or 0xAARRGGBB for 3/4 planes
  // When set, the whole picture is packed as one stream, regardless of the encoding field.
  bool crossLines = false;              // runs may continue into the next line
};

uint32_t BytesPerLine(const PcxFixture& s) {
  // The size is for one plane, rounded up to whole bytes and then to an even count: 13 pixels take
  // 2 bytes at 1 bit, 8 at 4 bits and 14 at 8 bits.
  uint32_t n = (s.w * s.bits + 7) / 8;
  return n + (n & 1);
}

// Builds one unpacked row with its planes one after another, each BytesPerLine long; padding stays
// zero.
std::string Scanline(const PcxFixture& s, uint32_t y) {
  uint32_t bpl = BytesPerLine(s);
  std::string line(static_cast<size_t>(bpl) * s.planes, '\0');
  for (uint32_t x = 0; x < s.w; ++x) {
    uint32_t v = s.values[y * s.w + x];
    if (s.bits == 8 && s.planes >= 3) {
      line[x] = static_cast<char>(R(v));
      line[bpl + x] = static_cast<char>(G(v));
      line[2 * bpl + x] = static_cast<char>(B(v));
      if (s.planes == 4) line[3 * bpl + x] = static_cast<char>(v >> 24);
    } else if (s.bits == 1) {
      // Bit p of the value goes to plane p, leftmost pixel in the top bit. Value 5 at x = 9 sets
      // mask 0x40 in byte 1 of planes 0 and 2.
      for (uint32_t p = 0; p < s.planes; ++p)
        if ((v >> p) & 1) line[p * bpl + x / 8] = static_cast<char>(line[p * bpl + x / 8] | (0x80 >> (x % 8)));
    } else if (s.bits == 2) {
      // The leftmost of four pixels takes the top two bits: shifts of 6, 4, 2 and 0. Values must
      // be below 4 or they would spill into neighbours.
      line[x / 4] = static_cast<char>(line[x / 4] | (v << (6 - 2 * (x % 4))));
    } else if (s.bits == 4) {
      line[x / 2] = static_cast<char>(line[x / 2] | (v << ((x % 2) ? 0 : 4)));
    } else {
      line[x] = static_cast<char>(v);
    }
  }
  return line;
}


std::string MakePcx(const PcxFixture& s) {
  std::string f;
  Put8(f, 0x0A);
  Put8(f, s.version);
  Put8(f, s.encoding);
  Put8(f, s.bits);
  Put16(f, 0);
  Put16(f, 0);
  // The header stores the last column and row, not the size, so width 13 is written as 12. A
  // fixture with zero width or height would wrap here.
  Put16(f, s.w - 1);
  Put16(f, s.h - 1);
  Put16(f, s.hdpi);
  Put16(f, s.vdpi);
  // All 16 entries are written even if the palette is shorter, because the fields after it sit at
  // fixed offsets: planes at byte 65, bytes per line at 66.
  for (int i = 0; i < 16; ++i) {
    uint32_t c = i < static_cast<int>(s.headerPalette.size()) ? s.headerPalette[i] : 0;
    Put8(f, R(c));
    Put8(f, G(c));
    Put8(f, B(c));
  }
  Put8(f, 0);
  Put8(f, s.planes);
  Put16(f, BytesPerLine(s));
  Put16(f, 1);
  while (f.size() < 128) Put8(f, 0);
  std::string all;
  for (uint32_t y = 0; y < s.h; ++y) {
    std::string line = Scanline(s, y);
    // Normally each row is packed alone, so no run passes a row end. With crossLines the rows are
    // gathered first and packed together after the loop.
    if (s.crossLines) all += line;
    else f += s.encoding ? zbrimg::PcxRle(line) : line;
  }
  if (s.crossLines) f += zbrimg::PcxRle(all);
  if (!s.endPalette.empty()) {
    Put8(f, 0x0C);
    for (uint32_t c : s.endPalette) {
      Put8(f, R(c));
      Put8(f, G(c));
      Put8(f, B(c));
    }
  }
  return f;
}

struct PcxCase {
  const char* name;
  uint8_t bits, planes, version, encoding;
  bool endPalette;
  bool crossLines;
  int wantBpp;
  bool wantAlpha;
};

class PcxForms : public ::testing::TestWithParam<PcxCase> {};

TEST_P(PcxForms, DecodesExactly) {
  const PcxCase& c = GetParam();
  PcxFixture s;
  s.w = 13;
  s.h = 6;
  s.bits = c.bits;
  s.planes = c.planes;
  s.version = c.version;
  s.encoding = c.encoding;
  s.crossLines = c.crossLines;
  s.headerPalette = TestPalette(16, 11);
  if (c.endPalette) s.endPalette = TestPalette(256, 12);
  Pic pic(s.w, s.h);
  if (c.wantAlpha) pic.alpha.assign(s.w * s.h, 0);
  Rng rng(c.bits * 10 + c.planes);
  const bool trueColour = c.bits == 8 && c.planes >= 3;
  // Zero marks true colour, where the shift would be 24 or 32 bits and the latter would overflow
  // an int. Otherwise bits times planes gives the index range, such as 8 colours for three 1-bit
  // planes.
  const int colours = trueColour ? 0 : 1 << (c.bits * c.planes);
  for (uint32_t i = 0; i < s.w * s.h; ++i) {
    uint32_t v = rng.Next();
    // Every third value repeats the one before it, which gives the packer runs to work on. The
    // first repeat comes at i = 2, so the list is never empty here.
    if (i % 3 == 2) v = s.values.back();  // runs
    if (colours) v %= static_cast<uint32_t>(colours);
    s.values.push_back(v);
    if (trueColour) {
      pic.rgb[i] = v & 0xFFFFFF;
      if (c.wantAlpha) pic.alpha[i] = static_cast<uint8_t>(v >> 24);
    } else if (colours == 2) {
      // Two-colour images are expected in plain black and white, although the header palette holds
      // other colours.
      pic.rgb[i] = v ? 0xFFFFFF : 0;
    } else if (colours <= 16) {
      pic.rgb[i] = c.version == 3 ? kVga[v] : s.headerPalette[v];
    } else {
      // Without a palette at the end of the file, an 8-bit value is taken as a grey level.
      pic.rgb[i] = c.endPalette ? s.endPalette[v] : Rgb(v, v, v);
    }
  }
  imaging::Image img;
  std::string file = MakePcx(s);
  ASSERT_TRUE(Decode(img, file, imaging::kFormatPcx)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  EXPECT_TRUE(SameColours(img, pic));
  // Detection from the first bytes is asserted for run-length files only; the raw case checks
  // decoding alone.
  if (c.encoding == 1) {
    EXPECT_EQ(imaging::DetectFormat(reinterpret_cast<const uint8_t*>(file.data()), file.size()), imaging::kFormatPcx);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, PcxForms,
    ::testing::Values(PcxCase{"mono", 1, 1, 5, 1, false, false, 1, false},
                      PcxCase{"ega4planes", 1, 4, 5, 1, false, false, 4, false},
                      PcxCase{"planes2", 1, 2, 5, 1, false, false, 4, false},
                      PcxCase{"planes3", 1, 3, 5, 1, false, false, 4, false},
                      PcxCase{"ega4planesdefault", 1, 4, 3, 1, false, false, 4, false},
                      PcxCase{"cga2bit", 2, 1, 5, 1, false, false, 4, false},
                      PcxCase{"packed4bit", 4, 1, 5, 1, false, false, 4, false},
                      PcxCase{"vga256", 8, 1, 5, 1, true, false, 8, false},
                      PcxCase{"grey256", 8, 1, 5, 1, false, false, 8, false},
                      PcxCase{"vga256raw", 8, 1, 5, 0, true, false, 8, false},
                      PcxCase{"rgb24", 8, 3, 5, 1, false, false, 24, false},
                      PcxCase{"rgb24runsacrosslines", 8, 3, 5, 1, false, true, 24, false},
                      PcxCase{"rgba32", 8, 4, 5, 1, false, false, 24, true}),
    [](const ::testing::TestParamInfo<PcxCase>& i) { return std::string(i.param.name); });

TEST(PcxResolution, HeaderDpiOrDefault) {
  PcxFixture s;
  s.w = 2;
  s.h = 2;
  s.values = {0, 1, 1, 0};
  s.bits = 1;
  s.hdpi = 300;
  s.vdpi = 200;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakePcx(s), imaging::kFormatPcx));
  EXPECT_EQ(img.xDpi, 300);
  EXPECT_EQ(img.yDpi, 200);
  // Zero in both header fields means that no resolution was given, and the decoder falls back to
  // 96.
  s.hdpi = s.vdpi = 0;
  ASSERT_TRUE(Decode(img, MakePcx(s), imaging::kFormatPcx));
  EXPECT_EQ(img.xDpi, 96);
  EXPECT_EQ(img.yDpi, 96);
}

TEST(PcxBadInput, FailsCleanlyWithText) {
  PcxFixture s;
  s.w = 40;
  s.h = 30;
  s.bits = 8;
  s.planes = 3;
  // The multiplication wraps modulo 2^32, which is defined for unsigned values, and its odd factor
  // gives every pixel a different value.
  for (uint32_t i = 0; i < s.w * s.h; ++i) s.values.push_back(i * 2654435761u);
  std::string good = MakePcx(s);
  // Most cases patch one or two fields of a good file, so each failure has one cause. In zerosize
  // the last column, 0, lies before the first, 5; shortlines declares 4 bytes for rows of 40
  // pixels.
  struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"wrongmagic", "\x0B" + good.substr(1)},
      {"headertruncated", good.substr(0, 100)},
      {"headeronly", good.substr(0, 128)},
      {"datatruncated", good.substr(0, good.size() - 10)},
      {"zerosize", [&] { std::string z = good; Set16(z, 8, 0); Set16(z, 4, 5); return z; }()},
      {"hugedims", [&] { std::string z = good; Set16(z, 8, 65535); Set16(z, 10, 65535); return z; }()},
      {"badplanes", [&] { std::string z = good; z[65] = 2; return z; }()},
      {"badbits", [&] { std::string z = good; z[3] = 3; return z; }()},
      {"shortlines", [&] { std::string z = good; Set16(z, 66, 4); return z; }()},
      {"badencoding", [&] { std::string z = good; z[2] = 7; return z; }()},
  };
  for (auto& k : cases) {
    // A fresh image for each case keeps an error text or pixels from an earlier case from
    // affecting the checks.
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatPcx)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
}

}  // namespace
