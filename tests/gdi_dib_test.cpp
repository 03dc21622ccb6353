// DIB decoding as metafile records carry bitmaps: depths, compressions, row
// orders, colour usages, RLE holes and overruns, and refused headers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gdi/dib.h"
#include "gdi/emf_types.h"
#include "support/metafile_bitmaps.h"
#include "support/metafile_writer.h"

using namespace gdi;
using zbrtest::DibSpec;

namespace {

// Turns a list of byte values into a string, so zero bytes inside DIB data survive and values such
// as 0xFF need no escapes. The cast keeps just the low eight bits of a value, so callers split
// wider numbers themselves, as Header does.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Entry i is the grey 0x00iiiiii, so a probe's colour names the palette index behind it: 0x555555
// means index 5.
std::vector<uint32_t> Ramp16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x111111u);
  return p;
}

// x, y counted from the top row; rgb 0xRRGGBB; alpha -1 when the image has no plane.
struct Probe {
  // The decoder's images count rows from the bottom, so the test that reads a probe turns y round
  // before it looks up the pixel.
  uint32_t x, y;
  uint32_t rgb;
  // Besides being compared, a value of 0 or more makes the test expect HasAlpha to be true. A case
  // whose image carries an alpha plane therefore needs at least one probe that states its alpha.
  int alpha = -1;
};

struct DecodeCase {
  const char* name;
  DibSpec spec;
  std::string bits;
  DibDecodeOptions options;
  // Header appends these straight after the header bytes. Cases that fill them leave spec.palette
  // empty and set clrUsed to the number of indices, so that the indices stand where the colour
  // table begins.
  std::vector<uint16_t> palIndices;  // DIB_PAL_COLORS table instead of spec.palette
  // Size of the decoded image, not of the header: the height is positive for top-down input too,
  // and is the row count when options.rows limits the scans, as in the 1 x 3 case that yields 1 x
  // 2.
  uint32_t width, height;
  // Depth after decoding. Palette depths 1, 4 and 8 stay as they are, while 16 and 32 bit input is
  // expected as 24.
  int bpp;
  std::vector<Probe> probes;
};

// A negative h asks for a top-down DIB. With clrUsed left at 0 the header names no colour count,
// which for a palette depth stands for the full table.
DibSpec Spec(int32_t w, int32_t h, int bpp, uint32_t compression = kBiRgb, std::vector<uint32_t> palette = {},
             uint32_t clrUsed = 0) {
  DibSpec s;
  s.width = w;
  s.height = h;
  s.bitCount = bpp;
  s.compression = compression;
  s.palette = std::move(palette);
  s.clrUsed = clrUsed;
  return s;
}

// Switches a spec to bit fields. With the 40-byte header the masks follow it as extra data, while
// the 108 and 124 byte headers hold them as fields; a zero alpha mask means there is no alpha
// channel.
DibSpec Masked(DibSpec s, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0, uint32_t headerSize = 40) {
  s.compression = kBiBitfields;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  s.masks[3] = a;
  s.headerSize = headerSize;
  return s;
}

// The defaults ask for the plainest decode: an RGB colour table, the fourth byte of 32 bit pixels
// dropped, RLE holes not marked, and rows at 0 for the full height.
DibDecodeOptions Opt(uint32_t usage = kDibRgbColors, bool keepAlpha = false, bool holes = false, uint32_t rows = 0) {
  DibDecodeOptions o;
  o.usage = usage;
  o.keepAlphaByte = keepAlpha;
  o.markRleHoles = holes;
  o.rows = rows;
  return o;
}

// Puts the index into the red byte alone, so index 7 reads back as 0x070000 and 255 as 0xFF0000,
// and a mix-up of channels shows at once.
std::vector<uint32_t> Palette256() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 256; ++i) p.push_back(i << 16);
  return p;
}

// The 12-byte core header stores its colour table as 3-byte entries instead of 4-byte ones. The
// decode table and the geometry test share this spec, so a change here moves both.
DibSpec Core1Bit() {
  DibSpec s = Spec(2, 1, 1, kBiRgb, {0x123456, 0xABCDEF});
  s.headerSize = 12;
  return s;
}

// Entries are in COLORREF order, 0x00BBGGRR, the reverse of the probes' 0xRRGGBB. Entry 1,
// 0x0000FF, is red and is probed as 0xFF0000; entry 4, 0x00FFFF, is yellow and is probed as
// 0xFFFF00.
const uint32_t kLogical[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

DibDecodeOptions WithLogical() {
  DibDecodeOptions o = Opt(kDibPalColors);
  o.logicalPalette = kLogical;
  // Must stay equal to the number of entries in kLogical, since the options carry a bare array and
  // its length separately.
  o.logicalPaletteSize = 5;
  return o;
}

// Rows of pixel data are padded to 4 bytes and stored bottom row first unless the height is
// negative. In the first case 9 one-bit pixels take two bytes plus two of padding; the leading
// 0x80 0x80 sets pixels 0 and 8 of the bottom row, which is y = 1 for the probes.
std::vector<DecodeCase> DecodeCases() {
  // In the RLE8 holes case, 3,5 writes three pixels of index 5, 0,0 ends the row, 0,2,1,1 moves
  // one right and one up, and 0,3 copies 7, 8, 9 and skips a padding byte. That puts 7 at x = 1 of
  // the top row, and what was jumped over stays a hole with alpha 0. In the overrun case a run of
  // 200 fills the 4 pixels of its row and the rest is dropped.
  return {
      {"1 bit, 9 wide, bottom-up", Spec(9, 2, 1, kBiRgb, {0x000000, 0xFFFFFF}),
       B({0x80, 0x80, 0, 0, 0x7F, 0x00, 0, 0}), Opt(), {}, 9, 2, 1,
       {{0, 1, 0xFFFFFF}, {8, 1, 0xFFFFFF}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0xFFFFFF}, {8, 0, 0}}},
      {"4 bit top-down", Spec(3, -2, 4, kBiRgb, Ramp16()), B({0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0}), Opt(), {}, 3, 2,
       4, {{0, 0, 0x111111}, {2, 0, 0x333333}, {1, 1, 0xBBBBBB}, {2, 1, 0xCCCCCC}}},
      {"8 bit, clrUsed beyond 256 clamped", Spec(2, 1, 8, kBiRgb, Palette256(), 300), B({7, 255, 0, 0}), Opt(), {}, 2,
       1, 8, {{0, 0, 0x070000}, {1, 0, 0xFF0000}}},
      {"8 bit, short table reads black past it", Spec(2, 1, 8, kBiRgb, {0x00FF00, 0x0000FF}, 2), B({1, 5, 0, 0}),
       Opt(), {}, 2, 1, 8, {{0, 0, 0x0000FF}, {1, 0, 0x000000}}},
      {"16 bit 5-5-5", Spec(3, 1, 16), B({0x00, 0x7C, 0x21, 0x04, 0xE0, 0x03, 0, 0}), Opt(), {}, 3, 1, 24,
       {{0, 0, 0xFF0000}, {1, 0, 0x080808}, {2, 0, 0x00FF00}}},
      {"16 bit 5-6-5 bit fields", Masked(Spec(3, 1, 16), 0xF800, 0x07E0, 0x001F),
       B({0x00, 0xF8, 0x20, 0x00, 0x1F, 0x00, 0, 0}), Opt(), {}, 3, 1, 24,
       {{0, 0, 0xFF0000}, {1, 0, 0x000400}, {2, 0, 0x0000FF}}},
      {"24 bit bottom-up", Spec(2, 2, 24),
       B({0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}), Opt(), {}, 2, 2, 24,
       {{0, 0, 0x0000FF}, {1, 0, 0xFFFFFF}, {0, 1, 0xFF0000}, {1, 1, 0x00FF00}}},
      {"32 bit, fourth byte ignored", Spec(1, 1, 32), B({0x10, 0x20, 0x30, 0x80}), Opt(), {}, 1, 1, 24,
       {{0, 0, 0x302010}}},
      {"32 bit, fourth byte kept as alpha", Spec(1, 1, 32), B({0x10, 0x20, 0x30, 0x80}), Opt(kDibRgbColors, true), {},
       1, 1, 24, {{0, 0, 0x302010, 0x80}}},
      {"32 bit V5 with an alpha mask", Masked(Spec(1, 1, 32), 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 124),
       B({0x10, 0x20, 0x30, 0x00}), Opt(), {}, 1, 1, 24, {{0, 0, 0x302010, 0}}},
      {"core header 1 bit", Core1Bit(), B({0x40, 0, 0, 0}), Opt(), {}, 2, 1, 1, {{0, 0, 0x123456}, {1, 0, 0xABCDEF}}},
      {"RLE8 with holes marked", Spec(4, 3, 8, kBiRle8, Ramp16(), 16),
       B({3, 5, 0, 0, 0, 2, 1, 1, 0, 3, 7, 8, 9, 0, 0, 1}), Opt(kDibRgbColors, false, true), {}, 4, 3, 8,
       {{0, 2, 0x555555, 255}, {2, 2, 0x555555, 255}, {3, 2, 0, 0}, {0, 1, 0, 0}, {3, 1, 0, 0},
        {0, 0, 0, 0}, {1, 0, 0x777777, 255}, {3, 0, 0x999999, 255}}},
      {"RLE8 holes read as index 0 unmarked", Spec(2, 2, 8, kBiRle8, {0x112233, 0x445566}, 2),
       B({1, 1, 0, 1}), Opt(), {}, 2, 2, 8, {{0, 1, 0x445566}, {1, 1, 0x112233}, {0, 0, 0x112233}}},
      {"RLE4 alternates nibbles", Spec(5, 1, 4, kBiRle4, Ramp16()), B({5, 0x12, 0, 3, 0xAB, 0xC0, 0, 1}), Opt(), {},
       5, 1, 4, {{0, 0, 0x111111}, {1, 0, 0x222222}, {4, 0, 0x111111}}},
      {"RLE8 overruns are clipped", Spec(4, 2, 8, kBiRle8, Ramp16(), 16),
       B({200, 3, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 9, 0, 2, 255, 255, 1, 6}), Opt(), {}, 4, 2, 8,
       {{0, 1, 0x333333}, {3, 1, 0x333333}, {0, 0, 0x999999}, {1, 0, 0x999999}, {2, 0, 0}}},
      {"RLE stream without end of bitmap", Spec(3, 2, 8, kBiRle8, Ramp16(), 16), B({2, 4}), Opt(), {}, 3, 2, 8,
       {{1, 1, 0x444444}, {2, 1, 0}}},
      {"DIB_PAL_COLORS through the logical palette", Spec(2, 1, 8, kBiRgb, {}, 2), B({0, 1, 0, 0}), WithLogical(),
       {1, 4}, 2, 1, 8, {{0, 0, 0xFF0000}, {1, 0, 0xFFFF00}}},
      {"DIB_PAL_COLORS through the default palette", Spec(2, 1, 8, kBiRgb, {}, 2), B({0, 1, 0, 0}),
       Opt(kDibPalColors), {13, 36}, 2, 1, 8, {{0, 0, 0xFF0000}, {1, 0, 0x0000FF}}},
      {"DIB_PAL_INDICES keeps the raw values", Spec(2, 1, 1), B({0x80, 0, 0, 0}), Opt(kDibPalIndices), {}, 2, 1, 1,
       {{0, 0, 0xFFFFFF}, {1, 0, 0x000000}}},
      {"only the scans the bits hold", Spec(1, 3, 24), B({1, 1, 1, 0, 2, 2, 2, 0}), Opt(kDibRgbColors, false, false, 2),
       {}, 1, 2, 24, {{0, 1, 0x010101}, {0, 0, 0x020202}}},
  };
}

// The DIB_PAL_COLORS indices are 16-bit and stored low byte first, so index 36 becomes the bytes
// 36, 0.
std::string Header(const DecodeCase& c) {
  std::string bmi = zbrtest::DibHeader(c.spec);
  for (uint16_t i : c.palIndices) bmi += B({i & 0xFF, i >> 8});
  return bmi;
}

TEST(DibDecode, DepthsCompressionsAndOrders) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    std::string bmi = Header(c);
    imaging::Image img;
    // A failed ASSERT leaves the whole test function, so the cases after the first one that does
    // not decode are not run. The trace set above tells which case it was.
    ASSERT_EQ(DecodeDib(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(),
                        reinterpret_cast<const uint8_t*>(c.bits.data()), c.bits.size(), c.options, img),
              kDibOk)
        << img.lastError;
    EXPECT_EQ(img.width, c.width);
    // Asserted, unlike the width, because the row flip below is worked out from the expected
    // height and would probe the wrong rows if the image had another one.
    ASSERT_EQ(img.height, c.height);
    EXPECT_EQ(img.bpp, c.bpp);
    bool wantAlpha = false;
    for (const Probe& p : c.probes) {
      // Turns a row counted from the top into one counted from the bottom: with height 3, the
      // probe's y = 0 reads image row 2.
      imaging::PaletteEntry e = imaging::GetPixelColor(img, p.x, c.height - 1 - p.y);
      uint32_t rgb = (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
      EXPECT_EQ(rgb, p.rgb) << "at " << p.x << "," << p.y;
      if (p.alpha >= 0) {
        wantAlpha = true;
        EXPECT_EQ(e.reserved, p.alpha) << "at " << p.x << "," << p.y;
      }
    }
    // Checks both directions: an alpha plane must exist when some probe named an alpha, and must
    // be missing in the other cases, such as the 32 bit one whose fourth byte is ignored.
    EXPECT_EQ(imaging::HasAlpha(img), wantAlpha);
  }
}

// The table test compares colours, which would still match if the decoder reordered the palette
// along with the pixels. Here the stored indices are read, so the first bit of 0x80 must come back
// as 1 and the second as 0.
TEST(DibDecode, PaletteImagesKeepTheirIndices) {
  std::string bmi = zbrtest::DibHeader(Spec(2, 1, 1));
  std::string bits = B({0x80, 0, 0, 0});
  imaging::Image img;
  ASSERT_EQ(DecodeDib(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(),
                      reinterpret_cast<const uint8_t*>(bits.data()), bits.size(), Opt(kDibPalIndices), img),
            kDibOk);
  EXPECT_EQ(imaging::GetPixelIndex(img, 0, 0), 1u);
  EXPECT_EQ(imaging::GetPixelIndex(img, 1, 0), 0u);
  EXPECT_EQ(img.paletteSize, 2);
}

TEST(DibInfoTest, GeometryWithoutDecoding) {
  // The negative height must come back as 480 with topDown set. The alpha mask is 0, so
  // hasAlphaMask stays false although a header of 108 bytes has a field for it.
  DibSpec v4 = Masked(Spec(640, -480, 32), 0xFF0000, 0xFF00, 0xFF, 0, 108);
  std::string bmi = zbrtest::DibHeader(v4);
  DibInfo info;
  ASSERT_EQ(ReadDibInfo(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(), kDibRgbColors, info), kDibOk)
      << info.lastError;
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_TRUE(info.topDown);
  EXPECT_EQ(info.bitCount, 32);
  EXPECT_FALSE(info.hasAlphaMask);
  // 640 pixels of 4 bytes make 2560 bytes, already a multiple of 4, so no padding is added.
  EXPECT_EQ(info.stride, 2560u);
  EXPECT_EQ(info.imageBytes, 2560u * 480);

  // The header claims 1000 colours at 8 bits. The usable table is held to 256 entries, while
  // colorsUsed still reports the claim, and the 3-byte rows are padded to a stride of 4.
  bmi = zbrtest::DibHeader(Spec(3, 2, 8, kBiRgb, Palette256(), 1000));
  ASSERT_EQ(ReadDibInfo(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(), kDibRgbColors, info), kDibOk);
  EXPECT_EQ(info.tableEntries, 256u);
  EXPECT_EQ(info.colorsUsed, 1000u);
  EXPECT_EQ(info.stride, 4u);

  // With DIB_PAL_COLORS the table is 2-byte indices; DIB_PAL_INDICES has none.
  ASSERT_EQ(ReadDibInfo(reinterpret_cast<const uint8_t*>(bmi.data()), 40 + 512, kDibPalColors, info), kDibOk);
  // The size passed in, 40 + 512, is the header plus 256 indices of 2 bytes; the buffer itself is
  // longer.
  EXPECT_EQ(info.tableEntrySize, 2u);
  ASSERT_EQ(ReadDibInfo(reinterpret_cast<const uint8_t*>(bmi.data()), 40, kDibPalIndices, info), kDibOk);
  EXPECT_EQ(info.tableEntries, 0u);

  bmi = zbrtest::DibHeader(Core1Bit());
  ASSERT_EQ(ReadDibInfo(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(), kDibRgbColors, info), kDibOk);
  EXPECT_EQ(info.headerSize, 12u);
  EXPECT_EQ(info.tableEntrySize, 3u);
  EXPECT_EQ(info.width, 2);
  // The result is a COLORREF, so 0x0000FF is red. The decode case that uses index 13 through the
  // default palette expects the same colour as 0xFF0000.
  EXPECT_EQ(DefaultPaletteColor(13), 0x0000FFu);
  EXPECT_EQ(DefaultPaletteColor(20), 0u);
}

// One input that must be turned down, with the error code and a piece of the message that tells
// this refusal apart from others sharing the code.
struct RefusalCase {
  const char* name;
  DibSpec spec;
  // An empty string is passed to the decoder as a null pointer with size 0.
  std::string bits;
  uint32_t usage;
  int expected;
  const char* errorPart;
  size_t cut = 0;  // header bytes kept, when not all
};

// Overrides the size field of an otherwise ordinary spec, which lets a case claim a header length
// that no known header has, or one longer than the bytes handed over.
DibSpec WithHeaderSize(DibSpec s, uint32_t size) {
  s.headerSize = size;
  return s;
}

// A case breaks one rule and keeps the rest plausible, so the message checked comes from that
// rule. A 2 x 2 picture at 24 bits needs two rows of 8 bytes and gets 10; the width 0x7FFFFFFF at
// 1 bit needs 268,435,456 bytes a row and gets 4, so the size sum must not wrap; INT32_MIN has no
// positive counterpart in 32 bits.
std::vector<RefusalCase> RefusalCases() {
  return {
      {"bits shorter than the rows", Spec(2, 2, 24), std::string(10, '\0'), kDibRgbColors, kDibErrTruncated,
       "pixel bytes"},
      {"no bits", Spec(2, 2, 24), "", kDibRgbColors, kDibErrTruncated, "no pixel data"},
      {"colour table past the header bytes", Spec(2, 1, 8, kBiRgb, {0, 0}), std::string(4, '\0'), kDibRgbColors,
       kDibErrHeader, "colour table", 40},
      {"zero bit-field mask", Masked(Spec(1, 1, 16), 0xF800, 0, 0x1F), std::string(4, '\0'), kDibRgbColors,
       kDibErrHeader, "mask is zero"},
      {"bit-field masks missing", Spec(1, 1, 16, kBiBitfields), std::string(4, '\0'), kDibRgbColors, kDibErrHeader,
       "masks are missing", 40},
      {"top-down RLE", Spec(2, -2, 8, kBiRle8, Ramp16(), 16), B({0, 1}), kDibRgbColors, kDibErrHeader, "top-down"},
      {"RLE4 at 8 bits", Spec(2, 2, 8, kBiRle4, Ramp16()), B({0, 1}), kDibRgbColors, kDibErrHeader, "compression"},
      {"JPEG bits", Spec(2, 2, 0, kBiJpeg), B({0xFF, 0xD8}), kDibRgbColors, kDibErrUnsupported, "depth"},
      {"PNG compression", Spec(2, 2, 24, kBiPng), B({0x89, 'P'}), kDibRgbColors, kDibErrUnsupported, "compression"},
      {"depth 2", Spec(2, 2, 2), std::string(8, '\0'), kDibRgbColors, kDibErrHeader, "depth 2"},
      {"width 0", Spec(0, 2, 24), std::string(8, '\0'), kDibRgbColors, kDibErrHeader, "no pixels"},
      {"height INT32_MIN", Spec(1, INT32_MIN, 24), std::string(8, '\0'), kDibRgbColors, kDibErrHeader, "height"},
      {"header size 39", WithHeaderSize(Spec(1, 1, 24), 39), std::string(4, '\0'), kDibRgbColors, kDibErrHeader,
       "header size 39"},
      {"header larger than its bytes", WithHeaderSize(Spec(1, 1, 24), 124), std::string(4, '\0'), kDibRgbColors,
       kDibErrHeader, "exceeds", 100},
      {"huge width with few bits", Spec(0x7FFFFFFF, 1, 1, kBiRgb, {0, 0xFFFFFF}), std::string(4, '\0'), kDibRgbColors, kDibErrTruncated,
       "pixel bytes"},
      {"unknown colour usage", Spec(1, 1, 8, kBiRgb, {0}, 1), std::string(4, '\0'), 7, kDibErrHeader, "usage"},
  };
}

TEST(DibDecode, RefusesBadHeadersBeforeAllocating) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    std::string bmi = zbrtest::DibHeader(c.spec);
    // Shortens the header block after it was built, which takes away the colour table or the masks
    // while the header fields still promise them.
    if (c.cut) bmi.resize(c.cut);
    imaging::Image img;
    DibDecodeOptions o = Opt(c.usage);
    int rc = DecodeDib(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(),
                       c.bits.empty() ? nullptr : reinterpret_cast<const uint8_t*>(c.bits.data()), c.bits.size(), o,
                       img);
    EXPECT_EQ(rc, c.expected) << img.lastError;
    // A refusal must leave no usable picture behind, while the message stays readable in the same
    // image object.
    EXPECT_FALSE(imaging::IsValid(img));
    EXPECT_NE(std::string(img.lastError).find(c.errorPart), std::string::npos) << img.lastError;
  }
}

// The pixel budget is shared by the whole process. The fixture saves it before a test and puts it
// back afterwards, even when an ASSERT ends the test early, so a lowered budget does not leak into
// other tests.
class DibBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = imaging::PixelBudget(); }
  void TearDown() override { imaging::SetPixelBudget(saved_); }
  uint64_t saved_ = 0;
};

TEST_F(DibBudgetTest, SizesAreCheckedAgainstThePixelBudget) {
  // The limit is 65,536. The first picture has 1000 x 1000 = 1,000,000 pixels and is over it, the
  // second has 100 x 100 = 10,000 and fits.
  imaging::SetPixelBudget(64 * 1024);
  // A tiny RLE stream can announce a large picture.
  std::string bmi = zbrtest::DibHeader(Spec(1000, 1000, 8, kBiRle8, Ramp16(), 16));
  // Just the end-of-bitmap code: two bytes that are valid for a picture of either size. For RLE
  // the data length says nothing about the area, so the size in the header has to be checked by
  // itself.
  std::string bits = B({0, 1});
  imaging::Image img;
  EXPECT_EQ(DecodeDib(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(),
                      reinterpret_cast<const uint8_t*>(bits.data()), bits.size(), Opt(), img),
            kDibErrTooLarge);
  EXPECT_NE(std::string(img.lastError).find("too large"), std::string::npos);
  // The same picture small enough decodes.
  bmi = zbrtest::DibHeader(Spec(100, 100, 8, kBiRle8, Ramp16(), 16));
  EXPECT_EQ(DecodeDib(reinterpret_cast<const uint8_t*>(bmi.data()), bmi.size(),
                      reinterpret_cast<const uint8_t*>(bits.data()), bits.size(), Opt(), img),
            kDibOk);
}

TEST(DibDecode, ImageRoundTripThroughTheFixtureWriter) {
  imaging::Image src;
  ASSERT_TRUE(imaging::Create(src, 5, 3, 24));
  // x goes into red in steps of 40, y into green in steps of 80, and blue is 7. The largest values
  // are 160, so no byte overflows, and no two pixels are equal; swapped channels or flipped rows
  // would change the comparison below.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) imaging::SetPixelIndex(src, x, y, (x * 40) << 16 | (y * 80) << 8 | 7);
  zbrtest::Dib dib = zbrtest::DibFromImage(src);
  imaging::Image out;
  ASSERT_EQ(DecodeDib(reinterpret_cast<const uint8_t*>(dib.bmi.data()), dib.bmi.size(),
                      reinterpret_cast<const uint8_t*>(dib.bits.data()), dib.bits.size(), Opt(), out),
            kDibOk);
  EXPECT_EQ(out.pixels, src.pixels);
  EXPECT_EQ(out.xDpi, 96);
}

}  // namespace

namespace {

// A 7 x 5 picture with a different value at every pixel (top row first).
std::vector<uint32_t> Distinct(int bitCount) {
  std::vector<uint32_t> v;
  for (int i = 0; i < 35; ++i) {
    // The modulo keeps a value inside the palette: at 4 bits pixel 10 gives (70 + 1) % 16 = 7. At
    // 8 bits the largest value is 34 * 7 + 4 = 242, so nothing wraps. The 24 bit branch reaches 34
    // * 0x071F3B, which still fits in 24 bits.
    if (bitCount <= 8) v.push_back(static_cast<uint32_t>(i * 7 + i / 7) % (1u << bitCount));
    else v.push_back(static_cast<uint32_t>(i) * 0x071F3Bu & 0xFFFFFFu);
  }
  return v;
}

// RLE8 codes of the same picture: absolute runs, bottom row first.
zbrtest::Dib RleDistinct() {
  DibSpec s = Spec(7, 5, 8, kBiRle8, Palette256());
  const std::vector<uint32_t> v = Distinct(8);
  std::string codes;
  // The values are listed top row first but RLE data starts at the bottom, so the rows are written
  // from 4 down to 0.
  for (int row = 4; row >= 0; --row) {
    // A zero followed by a count of 3 or more announces that many literal indices, here the 7 of a
    // row.
    codes += B({0, 7});
    for (int x = 0; x < 7; ++x) codes.push_back(static_cast<char>(v[static_cast<size_t>(row) * 7 + x]));
    codes += B({0, 0, 0});  // pad to a word, end of line
  }
  codes += B({0, 1});
  return zbrtest::Dib{zbrtest::DibHeader(s), codes};
}

}  // namespace

// With steps, every stepX-th column and stepY-th row, from the bottom-left
// pixel, is what a full decode has there; nothing else is kept.
TEST(DibDecode, SteppedDecodesKeepEveryNthPixelFromTheBottomLeft) {
  const std::vector<uint32_t> grey = Palette256();
  struct Case {
    const char* name;
    zbrtest::Dib dib;
  };
  // The depths and row orders are stored differently, so skipping pixels takes other arithmetic in
  // the data for each; RLE8 also has to be followed through the codes that are not kept.
  const std::vector<Case> cases = {
      {"1 bit", zbrtest::MakeDib(1, 7, 5, Distinct(1), {0x000000, 0xFFFFFF})},
      {"4 bits top-down", zbrtest::MakeDib(4, 7, 5, Distinct(4), Ramp16(), true)},
      {"8 bits", zbrtest::MakeDib(8, 7, 5, Distinct(8), grey)},
      {"16 bits", zbrtest::MakeDib16(7, 5, Distinct(24))},
      {"24 bits", zbrtest::MakeDib(24, 7, 5, Distinct(24))},
      {"24 bits top-down", zbrtest::MakeDib(24, 7, 5, Distinct(24), {}, true)},
      {"32 bits", zbrtest::MakeDib(32, 7, 5, Distinct(24))},
      {"RLE8", RleDistinct()},
  };
  for (const Case& c : cases) {
    for (uint32_t stepX : {1u, 2u, 3u}) {
      for (uint32_t stepY : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::string(c.name) + " steps " + std::to_string(stepX) + "," + std::to_string(stepY));
        // Starts from fresh options each time, so nothing but the two steps differs between the
        // full and the stepped decode.
        auto decode = [&](uint32_t sx, uint32_t sy, imaging::Image& img) {
          DibDecodeOptions o;
          o.stepX = sx;
          o.stepY = sy;
          return DecodeDib(reinterpret_cast<const uint8_t*>(c.dib.bmi.data()), c.dib.bmi.size(),
                           reinterpret_cast<const uint8_t*>(c.dib.bits.data()), c.dib.bits.size(), o, img);
        };
        imaging::Image full, stepped;
        ASSERT_EQ(decode(1, 1, full), kDibOk) << full.lastError;
        ASSERT_EQ(decode(stepX, stepY, stepped), kDibOk) << stepped.lastError;
        // The first pixel is kept and then one for each whole step that fits: 7 columns at step 3
        // keep 0, 3 and 6, and 5 rows at step 4 keep 0 and 4. A plain 7 / 3 would lose the last
        // column.
        ASSERT_EQ(stepped.width, (7 - 1) / stepX + 1);
        ASSERT_EQ(stepped.height, (5 - 1) / stepY + 1);
        EXPECT_EQ(stepped.bpp, full.bpp);
        for (uint32_t y = 0; y < stepped.height; ++y) {  // imaging rows count from the bottom
          for (uint32_t x = 0; x < stepped.width; ++x) {
            imaging::PaletteEntry a = imaging::GetPixelColor(stepped, x, y);
            // The full decode is the reference, not the source values, because 16 bit pixels have
            // already lost low bits. Row 0 is the bottom one in both images, so multiplying by the
            // steps needs no flip, for top-down data either.
            imaging::PaletteEntry b = imaging::GetPixelColor(full, x * stepX, y * stepY);
            EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(DibDecode, StepsFollowWhatShowsAndThePixelCap) {
  struct Case {
    uint32_t width, height;
    // Shown sizes of 0 mean that it is not known how large the picture appears.
    uint64_t shownWidth, shownHeight, cap;
    uint32_t stepX, stepY;  // 0: any that fits
  };
  // 32000 pixels shown on 100 give a step of 320. With nothing known the cap of 16,777,216
  // decides: step 8 leaves 4000 x 4000 = 16,000,000, while step 7 would leave 4572 x 4572, which
  // is over. In the last row the height alone must shrink, by a step of at least 100,000.
  const Case cases[] = {
      {4000, 3000, 100, 100, uint64_t{1} << 24, 1, 1},        // under the cap: every pixel
      {32000, 32000, 100, 100, uint64_t{1} << 24, 320, 320},  // as many as show
      {32000, 32000, 0, 0, uint64_t{1} << 24, 8, 8},          // nothing known: the cap
      {32000, 32000, 32000, 32000, uint64_t{1} << 24, 8, 8},  // all would show: still the cap
      {1, 100000000, 1, 0, 1000, 1, 0},                       // one axis gives all
  };
  for (const Case& c : cases) {
    uint32_t sx = 0, sy = 0;
    ChooseDecodeSteps(c.width, c.height, c.shownWidth, c.shownHeight, c.cap, sx, sy);
    if (c.stepX != 0) {
      EXPECT_EQ(sx, c.stepX) << c.width << " x " << c.height;
    }
    if (c.stepY != 0) {
      EXPECT_EQ(sy, c.stepY) << c.width << " x " << c.height;
    }
    // Uses the same size rule as a stepped decode. The first factor is widened to 64 bits so the
    // product cannot wrap, and the divisions need both steps to be at least 1.
    EXPECT_LE(uint64_t{(c.width - 1) / sx + 1} * ((c.height - 1) / sy + 1), c.cap) << c.width << " x " << c.height;
  }
}
