// TGA decoding: the six image types, every depth, the four origins, packets
// across rows, and hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// Widens a 5-bit channel to 8 bits, rounding to nearest because 15, about half of 31, is added
// before the division: 16 gives 4095 / 31 = 132, and 31 gives 255.
uint8_t Scale5(uint32_t v) { return static_cast<uint8_t>((v * 255u + 15u) / 31u); }

// Input to MakeTga, which indexes pixels without a check, so pixels must hold w * h values. An
// empty cmap makes the header say that there is no colour map.
struct TgaFixture {
  uint8_t type = 2;
  uint32_t w = 0, h = 0;
  uint8_t depth = 24;
  uint8_t desc = 0;                 // alpha bits, bit 4 right-to-left, bit 5 top-down
  std::vector<uint32_t> cmap;       // 0xRRGGBB
  uint8_t cmapBits = 24;
  // Pixel values count from this index, so value v shows cmap[v - cmapFirst].
  uint16_t cmapFirst = 0;
  std::vector<uint32_t> pixels;     // picture order (top row first): raw pixel values
  std::string id = "";
};

// Writes the low bytes of v, lowest first, so 0x112233 in three bytes goes out as 33 22 11: blue,
// green, red.
void PutPixel(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) Put8(s, v >> (8 * i));
}

// Pixels in stored order, then coded raw or as packets that freely cross rows.
std::string MakeTga(const TgaFixture& t) {
  std::string f;
  // The header is 18 bytes in fixed order. The bad-input cases patch it by offset: type at 2, map
  // length at 5, entry bits at 7, width at 12, height at 14, depth at 16.
  Put8(f, static_cast<uint32_t>(t.id.size()));
  Put8(f, t.cmap.empty() ? 0 : 1);
  Put8(f, t.type);
  Put16(f, t.cmapFirst);
  Put16(f, static_cast<uint32_t>(t.cmap.size()));
  Put8(f, t.cmap.empty() ? 0 : t.cmapBits);
  Put16(f, 0);
  Put16(f, 0);
  Put16(f, t.w);
  Put16(f, t.h);
  Put8(f, t.depth);
  Put8(f, t.desc);
  f += t.id;
  for (uint32_t c : t.cmap) {
    if (t.cmapBits == 24) {
      Put8(f, B(c));
      Put8(f, G(c));
      Put8(f, R(c));
    } else if (t.cmapBits == 32) {
      Put8(f, B(c));
      Put8(f, G(c));
      Put8(f, R(c));
      Put8(f, 255);
    } else {
      // Five bits per channel with red highest and the top bit clear, so pure red 0xF8 becomes
      // 0x7C00.
      Put16(f, ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3));
    }
  }
  const bool top = t.desc & 0x20, rtl = t.desc & 0x10;
  std::vector<uint32_t> stored;
  for (uint32_t r = 0; r < t.h; ++r) {
    // Without the top-down bit the bottom row is stored first: with h = 5, r = 0 takes picture row
    // 4.
    uint32_t y = top ? r : t.h - 1 - r;
    for (uint32_t c = 0; c < t.w; ++c) {
      uint32_t x = rtl ? t.w - 1 - c : c;
      stored.push_back(t.pixels[y * t.w + x]);
    }
  }
  // Rounds up, so 15-bit pixels take two bytes.
  const int bytes = (t.depth + 7) / 8;
  if (t.type < 9) {
    for (uint32_t v : stored) PutPixel(f, v, bytes);
    return f;
  }
  size_t i = 0;
  while (i < stored.size()) {
    // A packet's low seven bits hold its length less one, hence the limit of 128 pixels.
    size_t run = 1;
    while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
    if (run >= 2) {
      Put8(f, 0x80 | (run - 1));
      PutPixel(f, stored[i], bytes);
      i += run;
      continue;
    }
    // A literal packet grows while neighbours differ. For a b c c the scan stops at n = 3 and
    // steps back to 2, so both c pixels go into the run packet that follows.
    size_t n = 1;
    while (i + n < stored.size() && n < 128 && stored[i + n] != stored[i + n - 1]) ++n;
    if (i + n < stored.size() && n > 1) --n;  // leave the start of the next run
    Put8(f, static_cast<uint32_t>(n - 1));
    for (size_t k = 0; k < n; ++k) PutPixel(f, stored[i + k], bytes);
    i += n;
  }
  return f;
}

// The want fields are stated by hand rather than derived, so they check the decoder independently
// of Fill. cmapBits is 0 for forms without a map.
struct TgaCase {
  const char* name;
  uint8_t type;
  uint8_t depth;
  uint8_t desc;
  uint8_t cmapBits;
  int wantBpp;
  bool wantAlpha;
};

// Fills a fixture with values and the picture they show.
void Fill(TgaFixture& t, const TgaCase& c, Pic& pic) {
  t.type = c.type;
  t.depth = c.depth;
  t.desc = c.desc;
  t.w = 9;
  t.h = 5;
  pic = Pic(t.w, t.h);
  // Seeding from the case's own numbers makes a failing picture repeatable.
  Rng rng(c.type * 100 + c.depth + c.desc);
  const bool mapped = c.type == 1 || c.type == 9;
  const bool grey = c.type == 3 || c.type == 11;
  if (mapped) {
    t.cmapBits = c.cmapBits;
    // A map that starts at 10 with 20 entries gives pixel values 10 to 29, so a decoder that
    // ignores the first index picks wrong entries.
    t.cmapFirst = c.cmapBits == 16 ? 10 : 0;
    t.cmap = TestPalette(c.cmapBits == 16 ? 20 : 256, 5);
    // A 16-bit entry keeps five bits per channel, so the low three are cleared here to match what
    // the file can hold.
    if (c.cmapBits == 16)
      for (uint32_t& e : t.cmap) e &= 0xF8F8F8;
  }
  if (c.wantAlpha) pic.alpha.assign(t.w * t.h, 255);
  for (uint32_t i = 0; i < t.w * t.h; ++i) {
    uint32_t v = rng.Next();
    if (i % 4 == 1) v = t.pixels.empty() ? v : t.pixels.back();  // some runs
    if (mapped) {
      uint32_t n = static_cast<uint32_t>(t.cmap.size());
      v = t.cmapFirst + v % n;
      // The repeated value has just been mapped a second time (12 would become 10 + 12 % 20 = 22),
      // so the previous pixel is copied again to keep the run.
      if (!t.pixels.empty() && i % 4 == 1) v = t.pixels.back();
      uint32_t e = t.cmap[v - t.cmapFirst];
      pic.rgb[i] = c.cmapBits == 16 ? Rgb(Scale5(R(e) >> 3), Scale5(G(e) >> 3), Scale5(B(e) >> 3)) : e;
    } else if (grey && c.depth == 8) {
      v &= 0xFF;
      pic.rgb[i] = Rgb(v, v, v);
    } else if (grey) {
      v &= 0xFFFF;
      pic.rgb[i] = Rgb(v & 0xFF, v & 0xFF, v & 0xFF);
      // Needs wantAlpha set in the case, since pic.alpha is otherwise empty. The same holds for
      // 32-bit pixels below.
      pic.alpha[i] = static_cast<uint8_t>(v >> 8);
    } else if (c.depth == 15 || c.depth == 16) {
      v &= c.depth == 16 ? 0xFFFF : 0x7FFF;
      pic.rgb[i] = Rgb(Scale5((v >> 10) & 31), Scale5((v >> 5) & 31), Scale5(v & 31));
      // The top bit counts as alpha only when the descriptor declares an alpha bit. In
      // rgb16noalpha the same random bit must be ignored.
      if (c.wantAlpha) pic.alpha[i] = (v & 0x8000) ? 255 : 0;
    } else if (c.depth == 24) {
      v &= 0xFFFFFF;
      pic.rgb[i] = v;
    } else {
      pic.rgb[i] = v & 0xFFFFFF;
      pic.alpha[i] = static_cast<uint8_t>(v >> 24);
    }
    t.pixels.push_back(v);
  }
}

class TgaForms : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaForms, DecodesExactly) {
  const TgaCase& c = GetParam();
  TgaFixture t;
  Pic pic;
  Fill(t, c, pic);
  // A non-empty id moves everything after the header by two bytes, so the decoder has to skip it.
  t.id = "id";
  imaging::Image img;
  std::string file = MakeTga(t);
  ASSERT_TRUE(Decode(img, file, imaging::kFormatTga)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  EXPECT_EQ(img.xDpi, 96);
  EXPECT_EQ(img.yDpi, 96);
  EXPECT_TRUE(SameColours(img, pic));
  if (c.type == 3 || c.type == 11) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
  // MakeTga writes no signature or footer, so the format has to be recognised from the header
  // fields.
  EXPECT_EQ(imaging::DetectFormat(reinterpret_cast<const uint8_t*>(file.data()), file.size()), imaging::kFormatTga);
}

INSTANTIATE_TEST_SUITE_P(
    All, TgaForms,
    ::testing::Values(TgaCase{"mapped24", 1, 8, 0, 24, 8, false}, TgaCase{"mapped16first10", 1, 8, 0, 16, 8, false},
                      TgaCase{"mapped32", 1, 8, 0x20, 32, 8, false}, TgaCase{"rgb15", 2, 15, 0, 0, 24, false},
                      TgaCase{"rgb16alpha", 2, 16, 1, 0, 24, true}, TgaCase{"rgb16noalpha", 2, 16, 0, 0, 24, false},
                      TgaCase{"rgb24", 2, 24, 0, 0, 24, false}, TgaCase{"rgb32", 2, 32, 8, 0, 24, true},
                      TgaCase{"grey8", 3, 8, 0, 0, 8, false}, TgaCase{"grey16", 3, 16, 8, 0, 8, true},
                      TgaCase{"rlemapped", 9, 8, 0, 24, 8, false}, TgaCase{"rlergb24", 10, 24, 0, 0, 24, false},
                      TgaCase{"rlergb32", 10, 32, 8, 0, 24, true}, TgaCase{"rlergb16", 10, 16, 0, 0, 24, false},
                      TgaCase{"rlegrey", 11, 8, 0, 0, 8, false}, TgaCase{"topleft", 2, 24, 0x20, 0, 24, false},
                      TgaCase{"bottomright", 2, 24, 0x10, 0, 24, false},
                      TgaCase{"topright", 10, 24, 0x30, 0, 24, false},
                      TgaCase{"rlegreytopright", 11, 8, 0x30, 0, 8, false}),
    [](const ::testing::TestParamInfo<TgaCase>& i) { return std::string(i.param.name); });

TEST(TgaRle, PacketsRunAcrossRowEnds) {
  // One run packet of 6 pixels covering two rows of 3.
  std::string f;
  for (uint8_t b : {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0}) f.push_back(static_cast<char>(b));
  // 0x85 is the run flag plus 5, meaning six pixels, twice the row width. The bytes 1, 2, 3 are
  // blue, green, red, hence Rgb(3, 2, 1) below.
  for (uint8_t b : {0x85, 1, 2, 3}) f.push_back(static_cast<char>(b));
  imaging::Image img;
  ASSERT_TRUE(Decode(img, f, imaging::kFormatTga)) << img.lastError;
  Pic pic(3, 2);
  for (uint32_t& c : pic.rgb) c = Rgb(3, 2, 1);
  EXPECT_TRUE(SameColours(img, pic));
}

TEST(TgaBadInput, FailsCleanlyWithText) {
  TgaFixture t;
  TgaCase c{"rgb24", 2, 24, 0, 0, 24, false};
  Pic pic;
  Fill(t, c, pic);
  std::string good = MakeTga(t);
  TgaFixture r;
  TgaCase rc{"rle", 10, 24, 0, 0, 24, false};
  Fill(r, rc, pic);
  std::string rle = MakeTga(r);
  // Each case takes a prefix of a working file or patches a few header bytes. For instance,
  // idpastend keeps 40 bytes but claims an id of 255.
  struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"headertruncated", good.substr(0, 10)},
      {"datatruncated", good.substr(0, good.size() - 1)},
      {"rletruncated", rle.substr(0, rle.size() - 2)},
      {"zerowidth", [&] { std::string s = good; Set16(s, 12, 0); return s; }()},
      {"zeroheight", [&] { std::string s = good; Set16(s, 14, 0); return s; }()},
      {"hugedims", [&] { std::string s = good; Set16(s, 12, 65535); Set16(s, 14, 65535); return s; }()},
      {"hugedimsrle", [&] { std::string s = rle; Set16(s, 12, 65535); Set16(s, 14, 65535); return s; }()},
      {"huffmantype", [&] { std::string s = good; s[2] = 32; return s; }()},
      {"unknowntype", [&] { std::string s = good; s[2] = 5; return s; }()},
      {"baddepth", [&] { std::string s = good; s[16] = 12; return s; }()},
      {"mappedwithoutmap", [&] { std::string s = good; s[2] = 1; s[16] = 8; return s; }()},
      {"badcmapentry", [&] { std::string s = good; s[1] = 1; s[5] = 4; s[7] = 7; return s; }()},
      {"cmappastend", [&] { std::string s = good; s[1] = 1; s[2] = 1; s[16] = 8; s[5] = 0xFF; s[6] = 0xFF; s[7] = 24; return s; }()},
      {"idpastend", [&] { std::string s = good.substr(0, 40); s[0] = static_cast<char>(255); return s; }()},
  };
  for (auto& k : cases) {
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatTga)) << k.name;
    // Failure has to leave a message and an image that does not count as valid, not just return
    // false.
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
}

}  // namespace
