// PNG encoder: small images written exactly as before; large ones, whose
// rows are compressed in bands on worker threads, checked chunk by chunk,
// inflated against the calling-thread encoding and read back by libpng and
// by our decoder.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"
#include "imaging/internal.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// Checks the PNG encoder by drawing a test page in a given Form, encoding it and taking the file
// apart again. Small pages go through Encode and are held to recorded sizes and CRCs. Large ones
// go through EncodeOn, once with one thread as the reference and again with several. ReadChunks
// and Inflate open both files, and the filtered data must match. The banded file is then read by
// ReadWithLibpng and by DecodeMemory, and each result is compared with pixels taken straight from
// the source image, which must stay unchanged in between.
enum Palette { kGreyRamp, kColours, kBlackWhite };
enum Alpha { kOpaque, kPerIndex, kPerPixel };

// Ties a kind of source image to the colour type and depth expected in the file. An 8-bit palette
// with alpha per index stays a palette image, but with alpha per pixel it has to become RGBA,
// since tRNS holds one alpha for an index.
struct Form {
  const char* name;
  int bpp;
  Palette palette;
  Alpha alpha;
  int colorType, depth;  // what the encoder writes
};

const Form kForms[] = {
    {"bilevel", 1, kBlackWhite, kOpaque, PNG_COLOR_TYPE_GRAY, 1},
    {"palette1", 1, kColours, kOpaque, PNG_COLOR_TYPE_PALETTE, 1},
    {"grey4", 4, kGreyRamp, kOpaque, PNG_COLOR_TYPE_GRAY, 4},
    {"palette4", 4, kColours, kOpaque, PNG_COLOR_TYPE_PALETTE, 4},
    {"grey8", 8, kGreyRamp, kOpaque, PNG_COLOR_TYPE_GRAY, 8},
    {"palette8", 8, kColours, kOpaque, PNG_COLOR_TYPE_PALETTE, 8},
    {"palette8trns", 8, kColours, kPerIndex, PNG_COLOR_TYPE_PALETTE, 8},
    {"palette8alpha", 8, kColours, kPerPixel, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"rgb", 24, kGreyRamp, kOpaque, PNG_COLOR_TYPE_RGB, 8},
    {"rgba", 24, kGreyRamp, kPerPixel, PNG_COLOR_TYPE_RGB_ALPHA, 8},
};

// An unknown name records a failure and still returns the first form, so the reference stays valid
// and the test can run on.
const Form& FormNamed(const std::string& name) {
  for (const Form& f : kForms)
    if (name == f.name) return f;
  ADD_FAILURE() << "no form " << name;
  return kForms[0];
}

// A wave of period 64 that climbs to 32 and falls back: 31 gives 31, 32 gives 32, 40 gives 24 and
// 63 gives 1.
int Triangle(uint32_t t) { return static_cast<int>(t % 64) < 32 ? static_cast<int>(t % 64) : 64 - static_cast<int>(t % 64); }

// Something like a scanned page: paper that darkens slowly down the page with
// a faint ripple, lines of "words" in ink, and a little sensor noise.
imaging::Image MakeScan(const Form& f, uint32_t w, uint32_t h, uint32_t seed) {
  imaging::Image img;
  EXPECT_TRUE(imaging::Create(img, w, h, f.bpp)) << img.lastError;
  // Grey forms keep the palette that Create set up. ExpectedRow relies on an index there being the
  // grey sample itself.
  if (f.bpp <= 8 && f.palette == kColours) {
    std::vector<uint32_t> pal = TestPalette(1 << f.bpp, seed);
    for (int i = 0; i < (1 << f.bpp); ++i)
      imaging::SetPaletteColor(img, i, imaging::PaletteEntry{B(pal[i]), G(pal[i]), R(pal[i]), 0});
  }
  if (f.palette == kBlackWhite) {
    imaging::SetPaletteColor(img, 0, imaging::PaletteEntry{0, 0, 0, 0});
    imaging::SetPaletteColor(img, 1, imaging::PaletteEntry{255, 255, 255, 0});
  }
  if (f.alpha != kOpaque) img.alpha.assign(static_cast<size_t>(w) * h, 255);
  Rng rng(seed);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are numbered from the bottom, so the pattern is worked out from the distance to the
    // upper edge. ExpectedRow turns the rows round the same way.
    const uint32_t top = h - 1 - y;
    for (uint32_t x = 0; x < w; ++x) {
      // Text lines are 9 rows high in every 27, and words are 30 pixels with a gap of 5. The last
      // test leaves out a quarter of the 5 by 9 cells: at x 0, top 9 the sum is 17, and 17 & 3 is
      // 1, so that cell has ink.
      const bool ink = (top / 9) % 3 == 1 && (x / 5) % 7 != 6 && ((x / 5 * 31 + top / 9 * 17) & 3) != 0;
      // Paper lies between 181 and 216: 200, plus 0 to 16 of ripple, less 0 to 19 for the
      // darkening.
      int v = ink ? 40 : 200 + Triangle(x / 3 + top / 5) / 2 - static_cast<int>(20 * top / h);
      // One draw for each pixel in a fixed order, whatever the form. A change in the number or
      // order of draws would alter the pictures and with them the CRCs in kSmall.
      v += static_cast<int>(rng.Next() % 7) - 3;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      uint32_t value = 0;
      // With noise, ink is 37 to 43 and paper 178 to 219. One bit turns that into 0 and 1; four
      // bits give 2 for ink and 11 to 13 for paper.
      switch (f.bpp) {
        case 1: value = v < 128 ? 0 : 1; break;
        case 4: value = static_cast<uint32_t>(v) >> 4; break;
        case 8: value = static_cast<uint32_t>(v); break;
        default: {
          int g = v - static_cast<int>(x * 16 / w), b = ink ? 120 : v - static_cast<int>(top * 24 / h);
          value = Rgb(static_cast<uint8_t>(v), static_cast<uint8_t>(g < 0 ? 0 : g), static_cast<uint8_t>(b < 0 ? 0 : b));
        }
      }
      imaging::SetPixelIndex(img, x, y, value);
      // Alpha depends on the index alone, so a tRNS table can carry it. Index 40 gives 1480, which
      // is 200 in a byte.
      if (f.alpha == kPerIndex) img.alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(value * 37);
      // Here alpha follows the position, so one index meets several alphas and no tRNS table could
      // hold them.
      if (f.alpha == kPerPixel)
        img.alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(ink ? 255 : 128 + 4 * Triangle(x + top));
    }
  }
  // Two different values, so that swapped axes would show when the file is read back.
  imaging::SetDpi(img, 300, 200);
  return img;
}

// Uses the public entry point, which is given no thread count; EncodeOn sets one. A failed encode
// is recorded here and out is returned as it stands.
std::vector<uint8_t> Encode(imaging::Image& img, int level, bool interlace) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(imaging::EncodePng(img, level, interlace, out)) << img.lastError;
  return out;
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// ---- small images: the calling thread, the same bytes as always ----

struct SmallCase {
  const char* form;
  int level;
  bool interlace;
  // Length and CRC-32 of the whole file. Both hang on the exact bytes deflate emits, so another
  // zlib implementation can change them while the picture stays right.
  size_t size;
  uint32_t crc;
};

// Recorded from the encoder before large images were compressed in bands.
const SmallCase kSmall[] = {
    {"bilevel", 9, false, 116, 0x9A5CFF48},      {"palette1", 9, false, 134, 0x097441A9},
    {"grey4", 9, false, 338, 0x872D8BB8},        {"palette4", 9, false, 398, 0x4C3E08D2},
    {"grey8", 9, false, 1160, 0x71755FC0},       {"palette8", 9, false, 2267, 0x564119B1},
    {"palette8trns", 9, false, 2492, 0x61C1E399}, {"palette8alpha", 9, false, 6749, 0x985B793C},
    {"rgb", 9, false, 2580, 0x671D67DD},         {"rgba", 9, false, 3134, 0xFE687336},
    {"rgb", -1, false, 2582, 0x0C7CB20C},        {"rgb", 9, true, 3176, 0x8AFA1C02},
    {"palette4", 9, true, 499, 0x20D3CA04},      {"rgba", 6, true, 4338, 0x78351A7B},
};

// 61 pixels do not fill whole bytes below 8 bits: at one bit the last byte has 3 spare bits, at
// four bits it has 4. Those bits count in the CRC too.
TEST(PngEncodeSmall, BytesAsBefore) {
  for (const SmallCase& c : kSmall) {
    imaging::Image img = MakeScan(FormNamed(c.form), 61, 37, 5);
    std::vector<uint8_t> bytes = Encode(img, c.level, c.interlace);
    char got[80];
    // On a mismatch the message is a line in the form of kSmall's entries, with the size and CRC
    // just measured.
    snprintf(got, sizeof got, "{\"%s\", %d, %s, %zu, 0x%08X},", c.form, c.level, c.interlace ? "true" : "false",
             bytes.size(), Crc(bytes));
    EXPECT_TRUE(bytes.size() == c.size && Crc(bytes) == c.crc) << got;
  }
}

// ---- large images: bands on worker threads ----

uint32_t Be32(const uint8_t* p) {
  // The bytes are widened before the shift; a byte promoted to int and shifted by 24 could run
  // into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  // Lets whole vectors of chunks be compared, type and data together and in order.
  bool operator==(const Chunk&) const = default;
};

// What pngcheck checks: the signature, every chunk inside the file with its
// CRC right, IHDR first, the IDAT chunks together, IEND empty and last.
::testing::AssertionResult ReadChunks(const std::vector<uint8_t>& png, std::vector<Chunk>* chunks) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunks->clear();
  if (png.size() < 8 || memcmp(png.data(), kSig, 8) != 0) return ::testing::AssertionFailure() << "no signature";
  size_t at = 8;
  while (at < png.size()) {
    // The smallest chunk is 12 bytes: length, type and CRC of 4 each. This check also keeps the
    // subtraction below from wrapping.
    if (png.size() - at < 12) return ::testing::AssertionFailure() << "truncated chunk at " << at;
    const uint32_t length = Be32(&png[at]);
    // PNG limits a length to 31 bits. Comparing with the bytes that remain, instead of adding to
    // at, leaves no sum that could overflow.
    if (length > 0x7FFFFFFFu || png.size() - at - 12 < length)
      return ::testing::AssertionFailure() << "chunk at " << at << " runs past the end";
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    c.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    // The CRC covers type and data but not the length field, hence 4 bytes more than the data: 17
    // for IHDR.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], length + 4));
    if (crc != Be32(&png[at + 8 + length])) return ::testing::AssertionFailure() << c.type << " at " << at << ": bad CRC";
    chunks->push_back(std::move(c));
    // From 8, an IHDR of 13 data bytes leads to 33.
    at += 12 + length;
  }
  if (chunks->empty() || chunks->front().type != "IHDR" || chunks->front().data.size() != 13)
    return ::testing::AssertionFailure() << "IHDR is not first";
  if (chunks->back().type != "IEND" || !chunks->back().data.empty())
    return ::testing::AssertionFailure() << "IEND is not last and empty";
  size_t firstIdat = 0, lastIdat = 0, idats = 0;
  for (size_t i = 0; i < chunks->size(); ++i) {
    if ((*chunks)[i].type != "IDAT") continue;
    if (idats++ == 0) firstIdat = i;
    lastIdat = i;
  }
  // IDATs at 3, 4 and 5 span 3 and number 3. At 3 and 5 they still span 3 but number only 2, so
  // something lies between them.
  if (idats == 0 || lastIdat - firstIdat + 1 != idats) return ::testing::AssertionFailure() << "IDAT chunks apart";
  return ::testing::AssertionSuccess();
}

// Where the stream is cut into IDAT chunks has no meaning in PNG, so streams are compared after
// joining.
std::vector<uint8_t> JoinedIdat(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> z;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  return z;
}

// Order is kept, so comparing two results also compares the order of the chunks.
std::vector<Chunk> OtherChunks(const std::vector<Chunk>& chunks) {
  std::vector<Chunk> rest;
  for (const Chunk& c : chunks)
    if (c.type != "IDAT") rest.push_back(c);
  return rest;
}

// The whole zlib stream, its Adler-32 checked by zlib, with nothing after it.
::testing::AssertionResult Inflate(const std::vector<uint8_t>& z, std::vector<uint8_t>* out) {
  out->clear();
  // Zeroed fields select zlib's own allocator and must be set before inflateInit.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return ::testing::AssertionFailure() << "inflateInit";
  zs.next_in = const_cast<Bytef*>(z.data());
  zs.avail_in = static_cast<uInt>(z.size());
  uint8_t buf[65536];
  int ret = Z_OK;
  // A stream cut short ends the loop too: once input is used up and nothing more can be done,
  // inflate returns Z_BUF_ERROR.
  while (ret == Z_OK) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    ret = inflate(&zs, Z_NO_FLUSH);
    // Runs before the result is looked at, because the call that returns Z_STREAM_END can also
    // deliver output.
    out->insert(out->end(), buf, buf + (sizeof buf - zs.avail_out));
  }
  const uInt left = zs.avail_in;
  inflateEnd(&zs);
  if (ret != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate: " << ret;
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream";
  return ::testing::AssertionSuccess();
}

// libpng's own low-level reader, no transformations: the samples as stored.
struct RawPng {
  uint32_t w = 0, h = 0;
  int depth = 0, colorType = 0;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;
  // Borrowed from the caller, which must keep the bytes alive while libpng reads. One RawPng
  // serves as both the read and the error pointer.
  const std::vector<uint8_t>* file = nullptr;
  size_t pos = 0;
  std::string error;
};

void ReadFromRaw(png_structp png, png_bytep out, size_t n) {
  auto* raw = static_cast<RawPng*>(png_get_io_ptr(png));
  // png_error does not return: it goes through OnReadError back to the setjmp in ReadRawRows.
  if (raw->file->size() - raw->pos < n) png_error(png, "truncated");
  memcpy(out, raw->file->data() + raw->pos, n);
  raw->pos += n;
}

// libpng requires that an error handler never return. The text is copied before the jump so that
// ReadWithLibpng can report it.
void OnReadError(png_structp png, png_const_charp msg) {
  static_cast<RawPng*>(png_get_error_ptr(png))->error = msg;
  png_longjmp(png, 1);
}

// Its own locals are plain pointers and integers, so a jump back to setjmp skips no destructor.
// What has been read so far stays in raw, which the caller owns.
bool ReadRawRows(png_structp png, png_infop info, RawPng* raw) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, raw, ReadFromRaw);
  png_read_info(png, info);
  raw->w = png_get_image_width(png, info);
  raw->h = png_get_image_height(png, info);
  raw->depth = png_get_bit_depth(png, info);
  raw->colorType = png_get_color_type(png, info);
  png_colorp pal = nullptr;
  int n = 0;
  // The pointer leads into libpng's own structures, which are destroyed after the read, so the
  // entries are copied.
  if (png_get_PLTE(png, info, &pal, &n)) raw->palette.assign(pal, pal + n);
  png_bytep trans = nullptr;
  if (png_get_tRNS(png, info, &trans, &n, nullptr) && trans) raw->trns.assign(trans, trans + n);
  raw->rows.resize(raw->h);
  // One pass over the rows is enough only without interlacing; the files read here come from
  // EncodeOn, which never interlaces.
  for (uint32_t y = 0; y < raw->h; ++y) {
    raw->rows[y].resize(png_get_rowbytes(png, info));
    png_read_row(png, raw->rows[y].data(), nullptr);
  }
  // Reads on to IEND, so an error after the last row also counts as a failure.
  png_read_end(png, nullptr);
  return true;
}

::testing::AssertionResult ReadWithLibpng(const std::vector<uint8_t>& bytes, RawPng* raw) {
  raw->file = &bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, raw, OnReadError, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = ReadRawRows(png, info, raw);
  // Reached after success and after a jump alike, so both structures are released on either path.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return ::testing::AssertionFailure() << "libpng: " << raw->error;
  return ::testing::AssertionSuccess();
}

// Row yTop of the picture as the PNG form stores it, made from the image's
// pixels one by one.
std::vector<uint8_t> ExpectedRow(const imaging::Image& img, const Form& f, uint32_t yTop) {
  const uint32_t y = img.height - 1 - yTop;
  std::vector<uint8_t> row;
  if (f.colorType == PNG_COLOR_TYPE_GRAY || f.colorType == PNG_COLOR_TYPE_PALETTE) {
    // Rounded up to whole bytes: 2403 pixels at one bit take 301. The zero fill means unused bits
    // must be zero in the file as well.
    row.assign((static_cast<size_t>(img.width) * f.depth + 7) / 8, 0);
    for (uint32_t x = 0; x < img.width; ++x) {
      const size_t bit = static_cast<size_t>(x) * f.depth;
      // The leftmost pixel goes into the high bits. At depth 1, pixel 10 is bit 10: byte 1,
      // shifted left by 5.
      row[bit / 8] |= static_cast<uint8_t>(imaging::GetPixelIndex(img, x, y) << (8 - f.depth - bit % 8));
    }
    return row;
  }
  for (uint32_t x = 0; x < img.width; ++x) {
    imaging::PaletteEntry c = imaging::GetPixelColor(img, x, y);
    row.insert(row.end(), {c.red, c.green, c.blue});
    if (f.colorType == PNG_COLOR_TYPE_RGB_ALPHA) row.push_back(c.reserved);
  }
  return row;
}

::testing::AssertionResult SamePixels(const imaging::Image& a, const imaging::Image& b) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      // Compares resolved colours and alpha, so the two images may differ in depth or palette.
      imaging::PaletteEntry p = imaging::GetPixelColor(a, x, y), q = imaging::GetPixelColor(b, x, y);
      if (p.red != q.red || p.green != q.green || p.blue != q.blue || p.reserved != q.reserved)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> EncodeOn(imaging::Image& img, int level, unsigned threads) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(imaging::detail::EncodePngOnThreads(img, level, false, threads, out)) << img.lastError;
  return out;
}

struct LargeCase {
  // The name labels the test and must be unique, while a form can serve several cases, as rgb does
  // for widerows and defaultlevel.
  const char* name;
  const char* form;
  uint32_t w, h;
  unsigned threads;
  int level;
};

class PngEncodeBands : public ::testing::TestWithParam<LargeCase> {};

TEST_P(PngEncodeBands, SameDataAsOneThreadInAValidFile) {
  const LargeCase& c = GetParam();
  const Form& f = FormNamed(c.form);
  imaging::Image img = MakeScan(f, c.w, c.h, c.w ^ c.h);
  const std::vector<uint8_t> single = EncodeOn(img, c.level, 1);
  const std::vector<uint8_t> banded = EncodeOn(img, c.level, c.threads);
  // Without this, an encoder that fell back to the calling thread would pass all the comparisons
  // below for nothing.
  ASSERT_NE(banded, single) << "not written in bands";
  // The same thread count again: the order in which workers finish must not reach the file.
  EXPECT_EQ(EncodeOn(img, c.level, c.threads), banded) << "bands are not deterministic";

  std::vector<Chunk> one, many;
  ASSERT_TRUE(ReadChunks(single, &one));
  ASSERT_TRUE(ReadChunks(banded, &many));
  // The same header, palette, transparency, resolution and end as libpng writes.
  EXPECT_EQ(OtherChunks(many), OtherChunks(one));
  const std::vector<uint8_t> zOne = JoinedIdat(one), zMany = JoinedIdat(many);
  ASSERT_GE(zMany.size(), 2u);
  // The first two bytes are the zlib header, which holds the window size and a hint of the level.
  EXPECT_EQ(zMany[0], zOne[0]);
  EXPECT_EQ(zMany[1], zOne[1]);
  // The filtered rows libpng made, byte for byte.
  std::vector<uint8_t> dataOne, dataMany;
  ASSERT_TRUE(Inflate(zOne, &dataOne));
  ASSERT_TRUE(Inflate(zMany, &dataMany));
  // Each row has one filter byte in front: 601 RGB pixels make 1804 bytes, and 500 rows 902000.
  EXPECT_EQ(dataMany.size(), (ExpectedRow(img, f, 0).size() + 1) * c.h);
  EXPECT_TRUE(dataMany == dataOne) << "filtered data differs";
  // Within 1% (half a KiB where the data shrinks to almost nothing).
  const double slack = std::max(static_cast<double>(zOne.size()) / 100, 512.0);
  // The floor of 512 applies below 51200 compressed bytes. A stream smaller than the reference by
  // more than the slack fails as well.
  EXPECT_NEAR(static_cast<double>(zMany.size()), static_cast<double>(zOne.size()), slack)
      << zMany.size() << " bytes in bands against " << zOne.size();

  RawPng raw;
  ASSERT_TRUE(ReadWithLibpng(banded, &raw));
  ASSERT_EQ(raw.w, c.w);
  ASSERT_EQ(raw.h, c.h);
  EXPECT_EQ(raw.colorType, f.colorType);
  EXPECT_EQ(raw.depth, f.depth);
  // Counted, so that a broken picture gives one failure and not one for each row.
  int badRows = 0;
  for (uint32_t y = 0; y < raw.h; ++y)
    if (raw.rows[y] != ExpectedRow(img, f, y)) ++badRows;
  EXPECT_EQ(badRows, 0);
  if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
    // All entries the depth allows are expected, used or not: 256 at 8 bits.
    ASSERT_EQ(raw.palette.size(), size_t{1} << f.bpp);
    for (size_t i = 0; i < raw.palette.size(); ++i) {
      const imaging::PaletteEntry& e = img.palette[i];
      EXPECT_TRUE(raw.palette[i].red == e.red && raw.palette[i].green == e.green && raw.palette[i].blue == e.blue) << i;
    }
    EXPECT_EQ(raw.trns.empty(), f.alpha == kOpaque);
  }

  imaging::Image back;
  ASSERT_TRUE(imaging::DecodeMemory(back, banded.data(), banded.size(), imaging::kFormatPng)) << back.lastError;
  EXPECT_TRUE(SamePixels(back, img));
  EXPECT_EQ(back.xDpi, 300);
  EXPECT_EQ(back.yDpi, 200);
}

// Each entry of kForms appears at least once; the entries after rgba vary the shape, the size or
// the level.
INSTANTIATE_TEST_SUITE_P(
    All, PngEncodeBands,
    ::testing::Values(LargeCase{"bilevel", "bilevel", 2403, 2100, 3, 9},
                      LargeCase{"palette1", "palette1", 1601, 1500, 8, 9},
                      LargeCase{"grey4", "grey4", 1201, 1100, 4, 9},
                      LargeCase{"palette4", "palette4", 999, 700, 8, 9},
                      // More bands than can wait to be written at once.
                      LargeCase{"grey8", "grey8", 811, 700, 2, 9},
                      // An animation frame: two small bands for each thread.
                      LargeCase{"palette8", "palette8", 500, 400, 8, 9},
                      LargeCase{"palette8trns", "palette8trns", 640, 480, 5, 9},
                      LargeCase{"palette8alpha", "palette8alpha", 400, 300, 3, 9},
                      LargeCase{"rgb", "rgb", 601, 500, 8, 9},
                      LargeCase{"rgba", "rgba", 500, 400, 6, 9},
                      // Rows longer than a band: a band a row, the dictionary the end of the last.
                      LargeCase{"widerows", "rgb", 50000, 4, 4, 9},
                      // Bands shorter than the dictionary, which reaches back over several.
                      LargeCase{"narrowrows", "grey8", 3, 60000, 8, 9},
                      // Just large enough for bands.
                      LargeCase{"threshold", "palette8", 400, 330, 8, 9},
                      LargeCase{"defaultlevel", "rgb", 601, 500, 3, -1},
                      LargeCase{"fastlevel", "grey8", 811, 700, 3, 1}),
    [](const ::testing::TestParamInfo<LargeCase>& i) { return std::string(i.param.name); });

TEST(PngEncodeBands, EncodePngUsesTheMachinesThreads) {
  // hardware_concurrency may return 0 when the count is unknown, which skips the test too.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  imaging::Image img = MakeScan(FormNamed("rgb"), 601, 500, 3);
  std::vector<uint8_t> bytes = Encode(img, 9, false);
  // The thread count depends on the machine, so the bytes are only required to differ from the
  // one-thread file; the decoded pixels must match exactly.
  EXPECT_NE(bytes, EncodeOn(img, 9, 1));
  std::vector<Chunk> chunks;
  ASSERT_TRUE(ReadChunks(bytes, &chunks));
  imaging::Image back;
  ASSERT_TRUE(imaging::DecodeMemory(back, bytes.data(), bytes.size(), imaging::kFormatPng)) << back.lastError;
  EXPECT_TRUE(SamePixels(back, img));
}

// Interlaced images and zlib level 0 gain nothing from bands.
TEST(PngEncodeBands, InterlacedAndStoredOnTheCallingThread) {
  imaging::Image img = MakeScan(FormNamed("rgb"), 601, 500, 4);
  std::vector<uint8_t> one, many;
  // Called directly, because EncodeOn always passes false for interlace.
  ASSERT_TRUE(imaging::detail::EncodePngOnThreads(img, 9, true, 1, one));
  ASSERT_TRUE(imaging::detail::EncodePngOnThreads(img, 9, true, 8, many));
  EXPECT_EQ(many, one);
  EXPECT_EQ(EncodeOn(img, 0, 8), EncodeOn(img, 0, 1));
}

// When the bands' buffers do not fit the pixel budget, the calling thread
// writes the file as it would anyway, and no failure text is left.
TEST(PngEncodeBands, WithoutRoomForBandsTheCallingThreadWritesAll) {
  imaging::Image img = MakeScan(FormNamed("rgb"), 601, 500, 6);
  const std::vector<uint8_t> single = EncodeOn(img, 9, 1);
  // The budget is a setting outside the image, so it is kept here and put back before the first
  // ASSERT, which could leave the test early.
  const uint64_t budget = imaging::PixelBudget();
  // Leaves 64 KiB beyond the image's own pixels. The image and the reference file are made before
  // the limit drops.
  imaging::SetPixelBudget(img.pixels.size() + (64u << 10));
  // Planted so that the last check can tell an untouched text from one that was overwritten or
  // cleared.
  snprintf(img.lastError, sizeof img.lastError, "an earlier failure");
  std::vector<uint8_t> out;
  const bool ok = imaging::detail::EncodePngOnThreads(img, 9, false, 8, out);
  imaging::SetPixelBudget(budget);
  ASSERT_TRUE(ok) << img.lastError;
  EXPECT_EQ(out, single);
  EXPECT_STREQ(img.lastError, "an earlier failure");
}

}  // namespace
