// The strict G4 check: strips that libtiff writes pass and decode to the
// pictures coded; hand-coded strips with each fault a PDF reader
// would repair its own way are refused with the fault named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/ccitt_check.h"
#include "support/image_fixtures.h"
#include "support/picture.h"
#include "support/test_util.h"

namespace {

using zbrimg::PackBits;

// Rows of packed bits, top first, 1 = black.
struct Bilevel {
  uint32_t w = 0, h = 0;
  // A row starts on a new byte. With 37 pixels it takes 5 bytes, and the 3 spare bits stay 0,
  // which matters because pictures are compared by whole bytes.
  std::vector<uint8_t> bits;
  size_t RowBytes() const { return (w + 7) / 8; }
  // The leftmost pixel is the highest bit: x = 10 is byte 1 with 0x80 >> 2 = 0x20. Setting a pixel
  // twice changes nothing. x must be below w, or the bit lands in the padding or in the next row.
  void Set(uint32_t x, uint32_t y) { bits[y * RowBytes() + x / 8] = static_cast<uint8_t>(bits[y * RowBytes() + x / 8] | (0x80 >> (x % 8))); }
};

Bilevel Blank(uint32_t w, uint32_t h) { return Bilevel{w, h, std::vector<uint8_t>(((w + 7) / 8) * h, 0)}; }

// About one pixel in three is black, so runs are short and the strip needs many codes for its
// size.
Bilevel Noise(uint32_t w, uint32_t h, uint32_t seed) {
  Bilevel b = Blank(w, h);
  zbrimg::Rng rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (rng.Next() % 3 == 0) b.Set(x, y);
  return b;
}

// Black rectangles on white, like letters on a page.
Bilevel Rectangles(uint32_t w, uint32_t h, uint32_t seed) {
  Bilevel b = Blank(w, h);
  zbrimg::Rng rng(seed);
  for (int n = 0; n < 60; ++n) {
    // Sizes are 1 to 40 by 1 to 12 pixels. The loops below stop at the picture's edges, so a
    // rectangle that starts near the right or bottom is cut, and rectangles may overlap.
    uint32_t x0 = rng.Next() % w, y0 = rng.Next() % h, rw = 1 + rng.Next() % 40, rh = 1 + rng.Next() % 12;
    for (uint32_t y = y0; y < h && y < y0 + rh; ++y)
      for (uint32_t x = x0; x < w && x < x0 + rw; ++x) b.Set(x, y);
  }
  return b;
}

// Whole rows of one colour, half rows, a black first pixel: runs longer
// than 2560 need the extended make-up codes.
Bilevel LongRuns(uint32_t w) {
  // Row 0 stays white, so the black row 1 cannot follow changes above it and is coded as a run of
  // the full width. For 6000 pixels that is 2560 twice, then 832 and 48.
  Bilevel b = Blank(w, 5);
  for (uint32_t x = 0; x < w; ++x) b.Set(x, 1);
  for (uint32_t x = 0; x < w / 2; ++x) b.Set(x, 2);
  for (uint32_t x = w / 2; x < w; ++x) b.Set(x, 3);
  b.Set(0, 4);
  return b;
}

bool Check(const std::string& strip, uint32_t w, uint32_t h, imaging::G4StripCheck* check) {
  return imaging::CheckG4Strip(reinterpret_cast<const uint8_t*>(strip.data()), strip.size(), w, h, check);
}

// Codes a known picture with libtiff, then compares both the row count and the decoded bits with
// it.
TEST(CcittCheck, LibtiffStripsPassAndDecodeToThePicture) {
  struct Case {
    const char* label;
    Bilevel picture;
  };
  Bilevel dot = Blank(1, 1);
  dot.Set(0, 0);
  const Case cases[] = {
      {"one black pixel", dot},
      {"white page", Blank(64, 3)},
      {"noise, width not a multiple of 8", Noise(37, 21, 1)},
      {"noise, first pixels black", Noise(9, 40, 2)},
      {"rectangles on a fax-wide page", Rectangles(1728, 80, 3)},
      {"runs beyond 2560", LongRuns(2700)},
      {"runs beyond two extended make-up codes", LongRuns(6000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bilevel& b = c.picture;
    const std::string strip = zbrimg::G4Coded(b.w, b.h, std::string(b.bits.begin(), b.bits.end()));
    std::vector<uint8_t> pixels;
    imaging::G4StripCheck check;
    // Asks for the decoded picture as well; the tests with hand-coded strips leave this unset and
    // look at the verdict alone.
    check.pixels = &pixels;
    EXPECT_TRUE(Check(strip, b.w, b.h, &check)) << check.error;
    EXPECT_EQ(check.rows, b.h);
    EXPECT_EQ(pixels, b.bits);  // G4 coding is lossless
  }
}

// Hand-coded strips, 16 pixels wide. Modes: V0 1, VR1 011, VL1 010, VR3
// 0000011, VL3 0000010, horizontal 001, pass 0001. Runs: white 0 00110101,
// 4 1011, 12 001000; black 2 11, 3 10, 12 0000111. End of line
// 000000000001.
constexpr char kEol[] = " 000000000001";
// Row 0: white 4, black 3 (horizontal), then V0 onto the white row above:
// the rest white. Row 1 repeats it with three V0.
constexpr char kRow0[] = "001 1011 10 1";
// Fits only below a row that changes at pixels 4 and 7: the three codes land on 4, on 7 and on the
// row's end at 16.
constexpr char kCopyRow[] = " 1 1 1";

TEST(CcittCheck, RefusesWhatReadersRepairTheirOwnWay) {
  struct Case {
    const char* label;
    uint32_t height;
    std::string bits;
    // The text is compared in full, so the row and pixel numbers in it are part of what is tested.
    const char* error;  // nullptr: accepted
  };
  const std::string two = std::string(kRow0) + kCopyRow;
  // The numbers in the errors follow from the codes. Two horizontal runs of 12 end at 24, past the
  // width of 16. After white 4 and black 3 the position is 7, and VR3 from the white row's end
  // gives 16 + 3 = 19. In the row below kRow0, V0 sets a change at 4, and VL3 from the next change
  // at 7 gives 4 again, which is not to the right.
  const Case cases[] = {
      {"two rows and the end of block", 2, two + kEol + kEol, nullptr},
      {"two rows and fill bits", 2, two + " 0000", nullptr},
      {"an empty run inside a row", 2, "001 1011 10 001 00110101 11 1" + std::string(kCopyRow),
       "row 0: empty run at pixel 7"},
      {"runs beyond the row's end", 1, "001 001000 0000111", "row 0 is wrong length (24)"},
      {"a vertical mode beyond the row's end", 1, "001 1011 10 0000011", "row 0 is wrong length (19)"},
      {"a changing element left of the one before", 2, std::string(kRow0) + " 1 0000010",
       "row 1: changing element 4 not right of 4"},
      {"pass mode beyond the row's end", 1, "0001", "row 0: pass mode beyond the row's end"},
      {"an end of line before the last row", 2, std::string(kRow0) + kEol + kCopyRow, "row 1: no coding mode at pixel 0"},
      {"fewer rows than the page has", 3, two + kEol + kEol, "row 2: no coding mode at pixel 0"},
      {"an uncompressed-mode extension", 1, "0000001111", "row 0: no coding mode at pixel 0"},
      {"no white run code", 1, "001 000000000000", "row 0: bad run-length code"},
      {"data after the last row", 2, two + " 101", "data after the last row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    imaging::G4StripCheck check;
    const bool ok = Check(PackBits(c.bits), 16, c.height, &check);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << check.error;
      EXPECT_EQ(check.rows, c.height);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(check.error, c.error);
    }
  }
}

TEST(CcittCheck, StripsInFilesAreReadBlockByBlock) {
  // Noise codes to more than one block of the file reader.
  const Bilevel page = Noise(1728, 400, 4);
  const std::string strip = zbrimg::G4Coded(page.w, page.h, std::string(page.bits.begin(), page.bits.end()));
  // Packed, the page is 216 * 400 = 86,400 bytes; noise makes the coded strip longer than that.
  // The minimum keeps the strip large enough to need several reads.
  ASSERT_GT(strip.size(), 100000u);
  zbrtest::ScratchDir dir("ccittfile");
  const std::string path = dir.File("strip.bin");
  // Puts the strip at offset 13, so a reader that ignores the offset would start on these bytes.
  const std::string before = "leading bytes";
  zbrtest::WriteFile(path, before + strip);
  struct Case {
    const char* label;
    uint64_t offset, length;
    bool ok;
  };
  // The strip ends where the file ends, so one byte more already reaches beyond it. Half the
  // length loses the lower rows, and offset 0 puts other bytes before the first code.
  const Case cases[] = {
      {"the whole strip", before.size(), strip.size(), true},
      {"a strip cut short", before.size(), strip.size() / 2, false},
      {"data before the strip", 0, strip.size(), false},
      {"a length beyond the file", before.size(), strip.size() + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> pixels;
    imaging::G4StripCheck check;
    check.pixels = &pixels;
    EXPECT_EQ(imaging::CheckG4StripInFile(path.c_str(), c.offset, c.length, page.w, page.h, &check), c.ok)
        << check.error;
    // Pixels are compared for the accepted strip alone; nothing is expected of them after a
    // refusal.
    if (c.ok) {
      EXPECT_EQ(pixels, page.bits);
    }
  }
  // A file that cannot be opened must come back as false, just like a bad strip.
  imaging::G4StripCheck check;
  EXPECT_FALSE(imaging::CheckG4StripInFile(dir.File("missing").c_str(), 0, 10, page.w, page.h, &check));
}

// Empty data, a zero width or height and a width one above the limit must be refused. The last
// call passes the same strip with its true size, which shows that the sizes caused the refusals
// and that the result object can be used again after them.
TEST(CcittCheck, RefusesSizesAndEmptyData) {
  imaging::G4StripCheck check;
  const std::string strip = PackBits(std::string(kRow0) + kCopyRow);
  EXPECT_FALSE(Check(std::string(), 16, 2, &check));
  EXPECT_FALSE(Check(strip, 0, 2, &check));
  EXPECT_FALSE(Check(strip, 16, 0, &check));
  EXPECT_FALSE(Check(strip, imaging::kMaxDimension + 1, 2, &check));
  EXPECT_TRUE(Check(strip, 16, 2, &check)) << check.error;
}

}  // namespace
