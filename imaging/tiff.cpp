// TIFF through libtiff, read from memory. Bilevel, grey, palette, RGB, CMYK
// and CIE L*a*b* pages (strips or tiles, either planar configuration, any
// integer sample width up to 32 bits, signed or not, and 16-, 32- and
// 64-bit floating-point samples) are converted here: bilevel, small grey
// and palette pages at their own depth, the rest at 8 bits per channel.
// Every other form goes through libtiff's RGBA interface.
//
// A reader keeps the file open at its current directory, so that pages
// asked for in order are reached by stepping from one directory to the
// next rather than by walking the chain from its start each time.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/ccitt_check.h"
#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// The handle libtiff passes back to the callbacks below: a read position over memory that belongs
// to the caller and must stay valid while the file is open.
struct TiffSource {
  const uint8_t* data;
  size_t size;
  uint64_t pos;
  // An empty string means that no error was reported; Fail tests the first byte.
  char lastError[160];
};

// Gives a short count at the end of the data, as a file would: at position 90 of 100 bytes, a
// request for 20 returns 10. A position past the end, which TiffSeek permits, reads 0 bytes.
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  if (n <= 0 || s->pos >= s->size) return 0;
  uint64_t left = s->size - s->pos;
  uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), left);
  memcpy(buf, s->data + s->pos, static_cast<size_t>(k));
  s->pos += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }

// Offsets are unsigned, so a negative one arrives as a huge value and fails the overflow test
// unless the base is 0. Moving back is done with SEEK_SET.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}

// Nothing to release, as the memory is not ours.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }

// Offers the whole buffer as a mapping, so libtiff can take data from it directly instead of
// copying through TiffRead. The const is cast away only to fit the callback's signature; the file
// is opened for reading.
int TiffMap(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<TiffSource*>(h);
  *base = const_cast<uint8_t*>(s->data);
  *size = s->size;
  return 1;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages are not printed; the last error is kept for our text.
int TiffOnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  vsnprintf(s->lastError, sizeof s->lastError, fmt, ap);
  // A nonzero result tells libtiff that the message is handled, which keeps it from the global
  // handler.
  return 1;
}

int TiffOnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

namespace detail {

struct TiffReader {
  TiffSource src{};  // libtiff's handlers point at it: the reader stays where it was made
  // Declared after src and so destroyed before it: TIFFClose can still call the handlers, which
  // need src alive.
  std::unique_ptr<TIFF, TiffCloser> tif;
  // Kept in step with libtiff's own current directory by SeekPage; code that moves the TIFF handle
  // by other means must update it.
  tdir_t dir = 0;    // current directory
  tdir_t count = 0;  // directories in the file
  // The current directory's data has been decoded. libtiff's codecs keep
  // state between reads of damaged data, so a second read starts afresh.
  bool decoded = false;
};

void ReaderFree::operator()(TiffReader* r) const { delete r; }

}  // namespace detail

namespace {

// Picked by ChooseNative and acted on by ConvertRow. Bilevel pages count as kGrey.
enum class Kind { kGrey, kPalette, kRgb, kCmyk, kLab };

// sRGB from CIE L*a*b* relative to a white point: XYZ scaled to that white,
// Bradford-adapted to D65, then the sRGB primaries and transfer curve.
struct LabToRgb {
  // Takes XYZ relative to the white point straight to linear sRGB, so a pixel costs a single
  // matrix product.
  double m[3][3] = {};

  // Turns the chromaticity of the white into XYZ with Y = 1; whiteY must not be 0. The D50 default
  // of 0.3457, 0.3585 gives X = 0.9643 and Z = 0.8251.
  void Init(double whiteX, double whiteY) {
    const double wx = whiteX / whiteY, wz = (1.0 - whiteX - whiteY) / whiteY;
    static const double kBradford[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static const double kBradfordInverse[3][3] = {
        {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
    static const double kSrgbFromD65[3][3] = {
        {3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}};
    const double source[3] = {wx, 1.0, wz}, d65[3] = {0.95047, 1.0, 1.08883};
    double coneSource[3], coneD65[3];
    for (int i = 0; i < 3; ++i) {
      coneSource[i] = coneD65[i] = 0;
      for (int j = 0; j < 3; ++j) {
        coneSource[i] += kBradford[i][j] * source[j];
        coneD65[i] += kBradford[i][j] * d65[j];
      }
    }
    // adapt = inverse * diag(d65 / source) * bradford; then sRGB * adapt * diag(white).
    double adapt[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        adapt[i][j] = 0;
        // Scales each cone response by the ratio of the two whites, so that the source white lands
        // on D65.
        for (int k = 0; k < 3; ++k) adapt[i][j] += kBradfordInverse[i][k] * (coneD65[k] / coneSource[k]) * kBradford[k][j];
      }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double v = 0;
        for (int k = 0; k < 3; ++k) v += kSrgbFromD65[i][k] * adapt[k][j];
        // Multiplying the columns by the white lets Convert pass values relative to it: L* = 100
        // with a* = b* = 0 is 1, 1, 1 and comes out as sRGB white up to rounding.
        m[i][j] = v * source[j];
      }
  }

  // The inverse of the L*a*b* curve, a cube with a straight piece near black. L* = 0 gives f =
  // 4/29 and thus 0; a smaller f gives a negative value, which Encode turns into 0.
  static double Linear(double f) {
    constexpr double kDelta = 6.0 / 29.0;
    return f > kDelta ? f * f * f : 3.0 * kDelta * kDelta * (f - 4.0 / 29.0);
  }

  static uint8_t Encode(double linear) {
    // The sRGB curve, tabulated once.
    constexpr int kSteps = 16384;
    // Built on the first call; the language makes the initialisation of a local static run once
    // even when threads race. The extra entry is needed because rounding can reach index kSteps.
    static const struct Table {
      uint8_t v[kSteps + 1];
      Table() {
        for (int i = 0; i <= kSteps; ++i) {
          double c = static_cast<double>(i) / kSteps;
          double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
          v[i] = static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
        }
      }
    } table;
    // Written as a negation so that NaN gives 0 too and is never cast to an index.
    if (!(linear > 0.0)) return 0;
    if (linear >= 1.0) return 255;
    // A linear 0.5 picks entry 8192, which holds 188.
    return table.v[static_cast<int>(linear * kSteps + 0.5)];
  }

  // Writes three bytes in the image's blue, green, red order, hence the reversed index; the matrix
  // yields red first.
  void Convert(double L, double a, double b, uint8_t* bgr) const {
    const double fy = (L + 16.0) / 116.0;
    const double xyz[3] = {Linear(fy + a / 500.0), Linear(fy), Linear(fy - b / 200.0)};
    for (int i = 0; i < 3; ++i) {
      const double c = m[i][0] * xyz[0] + m[i][1] * xyz[1] + m[i][2] * xyz[2];
      bgr[2 - i] = Encode(c);
    }
  }
};

// Describes how a page is stored and how it is to be converted. ReadPage fills in the tags,
// ChooseNative the conversion, and the row code only reads it. Tags that are absent and have no
// default leave the initial values standing.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  double low = 0.0, high = 1.0;  // floating-point samples: what shows as 0 and as 255
  bool minIsWhite = false;
  bool alpha = false;
  bool assocAlpha = false;
  uint16_t colours = 1;  // colour samples; the alpha sample follows them
  Kind kind = Kind::kGrey;
  int outBpp = 8;
  bool iccLab = false;   // the ICC encoding of L*a*b* (a* and b* offset, not signed)
  LabToRgb lab;
};

float HalfToFloat(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  float v;
  // Subnormal halves have no implicit leading bit and count in steps of 2 to the power -24.
  if (exponent == 0) v = std::ldexp(static_cast<float>(mantissa), -24);
  else if (exponent == 31) v = mantissa ? NAN : INFINITY;
  else v = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -v : v;
}

// Sample i of a row as stored (i counts samples across the row). libtiff
// hands 16-, 24- and 32-bit samples over in host order; other widths are
// packed most significant bit first.
uint32_t RawSample(const uint8_t* row, size_t i, unsigned bps) {
  switch (bps) {
    case 8: return row[i];
    case 16: {
      uint16_t v;
      memcpy(&v, row + 2 * i, 2);
      return v;
    }
    case 24: {
      const uint8_t* p = row + 3 * i;
      if constexpr (std::endian::native == std::endian::little) return p[0] | (p[1] << 8) | (p[2] << 16);
      return (p[0] << 16) | (p[1] << 8) | p[2];
    }
    case 32: {
      uint32_t v;
      memcpy(&v, row + 4 * i, 4);
      return v;
    }
    default: {
      // Gathers the bytes the sample touches and shifts it down. For 12-bit samples, i = 1 starts
      // at bit 12: byte 1, shift 4, two bytes, and a final shift of 0 with the mask 0xFFF. Up to 5
      // bytes can be touched, hence the 64-bit accumulator.
      const uint64_t bit = static_cast<uint64_t>(i) * bps;
      const uint8_t* p = row + bit / 8;
      const unsigned shift = static_cast<unsigned>(bit % 8);
      const unsigned bytes = (shift + bps + 7) / 8;
      uint64_t acc = 0;
      for (unsigned k = 0; k < bytes; ++k) acc = (acc << 8) | p[k];
      return static_cast<uint32_t>((acc >> (bytes * 8 - shift - bps)) & ((uint64_t{1} << bps) - 1));
    }
  }
}

// Sample i of a row scaled to 0..255.
uint8_t Sample8(const Layout& L, const uint8_t* row, size_t i) {
  if (L.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    double v;
    if (L.bps == 16) {
      v = HalfToFloat(static_cast<uint16_t>(RawSample(row, i, 16)));
    } else if (L.bps == 32) {
      float f;
      memcpy(&f, row + 4 * i, 4);
      v = f;
    } else {
      memcpy(&v, row + 8 * i, 8);
    }
    // The divisor is not 0: ReadPage accepts a range only when high is above low, and the default
    // is 0 to 1. With a range of 0 to 2, a sample of 0.5 gives t = 0.25 and the result 64.
    double t = (v - L.low) / (L.high - L.low);
    if (!(t > 0.0)) return 0;  // NaN included
    if (t >= 1.0) return 255;
    return static_cast<uint8_t>(t * 255.0 + 0.5);
  }
  // For signed samples the sign bit is flipped next, which keeps their order: in 8 bits, -128
  // becomes 0, 0 becomes 128 and 127 becomes 255.
  uint32_t v = RawSample(row, i, L.bps);
  // Signed samples run from the most negative to the most positive.
  if (L.sampleFormat == SAMPLEFORMAT_INT) v ^= uint32_t{1} << (L.bps - 1);
  // Wide samples keep their top eight bits, so 0xABCD gives 0xAB.
  if (L.bps >= 8) return static_cast<uint8_t>(v >> (L.bps - 8));
  // Narrow samples are stretched so that the largest reaches 255: a 4-bit 9 becomes 9 * 255 / 15 =
  // 153.
  return static_cast<uint8_t>(v * 255u / ((1u << L.bps) - 1));
}

// Row conversion: planes[p] points at the row's data of plane p (only
// planes[0] for contiguous data).
void ConvertRow(const Layout& L, const uint8_t* const* planes, uint8_t* dst, uint8_t* a) {
  const uint32_t w = L.width;
  // With one sample per pixel both planar configurations store the same bytes, so such a page is
  // read as contiguous.
  const bool contig = L.planar == PLANARCONFIG_CONTIG || L.spp == 1;
  const uint8_t* s = planes[0];
  auto sample = [&](uint32_t x, uint32_t c) -> uint8_t {
    if (L.bps == 8 && L.sampleFormat == SAMPLEFORMAT_UINT)
      return contig ? s[static_cast<size_t>(x) * L.spp + c] : planes[c][x];
    return contig ? Sample8(L, s, static_cast<size_t>(x) * L.spp + c) : Sample8(L, planes[c], x);
  };
  // Unscaled samples for L*a*b*, where a* and b* may be signed and must not pass through the
  // 0..255 scaling.
  auto raw = [&](uint32_t x, uint32_t c) -> uint32_t {
    return contig ? RawSample(s, static_cast<size_t>(x) * L.spp + c, L.bps) : RawSample(planes[c], x, L.bps);
  };
  // Rows with a single unsigned sample of these widths can be handled without going through
  // sample(). They have no alpha, so these branches leave a alone.
  const bool packed = L.spp == 1 && L.sampleFormat == SAMPLEFORMAT_UINT && (L.bps == 1 || L.bps == 2 || L.bps == 4 || L.bps == 8);
  switch (L.kind) {
    case Kind::kGrey:
    case Kind::kPalette:
      if (packed && L.bps != 2) {
        // The stored bytes already have the layout of the output row. Bilevel rows are not
        // inverted for min-is-white, because SetPalette swaps the two palette entries instead;
        // doing both would cancel out.
        size_t n = (static_cast<size_t>(w) * L.bps + 7) / 8;
        memcpy(dst, s, n);
        if (L.minIsWhite && L.bps != 1) {
          for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
          // With an odd width the last low nibble is padding, which the inversion would otherwise
          // leave set.
          if (L.bps == 4 && (w & 1)) dst[n - 1] &= 0xF0;
        }
      } else if (packed) {
        // Two-bit pixels are widened to four bits with their values 0 to 3 unchanged; SetPalette
        // supplies the matching four entries. Pixel 5 is in byte 1, shifted down by 4.
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
          if (L.minIsWhite) v = 3 - v;
          SetPacked(dst, x, 4, v);
        }
      } else {
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t v = sample(x, 0);
          dst[x] = L.minIsWhite ? static_cast<uint8_t>(255 - v) : v;
          if (a) a[x] = sample(x, L.colours);
        }
      }
      break;
    case Kind::kRgb:
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t r = sample(x, 0), g = sample(x, 1), b = sample(x, 2);
        if (a) {
          uint8_t av = sample(x, 3);
          a[x] = av;
          // Undoes premultiplied colour: 64 at alpha 128 becomes 127. Alpha 0 would divide by zero
          // and 255 changes nothing, so both are skipped. The minimum catches colours larger than
          // their alpha, which would overflow the byte.
          if (L.assocAlpha && av != 0 && av != 255) {
            r = static_cast<uint8_t>(std::min(255u, r * 255u / av));
            g = static_cast<uint8_t>(std::min(255u, g * 255u / av));
            b = static_cast<uint8_t>(std::min(255u, b * 255u / av));
          }
        }
        dst[3 * x] = b;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = r;
      }
      break;
    case Kind::kCmyk:
      for (uint32_t x = 0; x < w; ++x) {
        // Inks are subtractive: each colour is the light left by its ink times the light left by
        // black. No ink at all gives 255, and full black gives 0 whatever the others hold.
        const unsigned k = 255u - sample(x, 3);
        dst[3 * x] = static_cast<uint8_t>(k * (255u - sample(x, 2)) / 255u);
        dst[3 * x + 1] = static_cast<uint8_t>(k * (255u - sample(x, 1)) / 255u);
        dst[3 * x + 2] = static_cast<uint8_t>(k * (255u - sample(x, 0)) / 255u);
        if (a) a[x] = sample(x, 4);
      }
      break;
    case Kind::kLab: {
      const bool wide = L.bps == 16;
      // In the 16-bit ICC encoding L* = 100 is 0xFF00, or 65280; in the CIE one it is 65535.
      // Eight-bit samples use 255 in both.
      const double lScale = wide ? (L.iccLab ? 100.0 / 65280.0 : 100.0 / 65535.0) : 100.0 / 255.0;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t lv = raw(x, 0), av = raw(x, 1), bv = raw(x, 2);
        double ca, cb;
        if (L.iccLab) {
          // Neutral is 128 in eight bits and 0x8000 in sixteen, since 32768 / 256 - 128 = 0.
          ca = wide ? av / 256.0 - 128.0 : av - 128.0;
          cb = wide ? bv / 256.0 - 128.0 : bv - 128.0;
        } else {
          // The casts restore the sign of two's complement samples: 0xFF00 is -256, which gives
          // -1.0.
          ca = wide ? static_cast<int16_t>(av) / 256.0 : static_cast<int8_t>(av);
          cb = wide ? static_cast<int16_t>(bv) / 256.0 : static_cast<int8_t>(bv);
        }
        L.lab.Convert(lv * lScale, ca, cb, dst + 3 * static_cast<size_t>(x));
        if (a) a[x] = sample(x, 3);
      }
      break;
    }
  }
}

// Returns false so that callers can report and leave in one statement. The text of libtiff is
// added when there is one, which is why ReadPage and SeekPage clear it before they start.
bool Fail(Image& img, const TiffSource& src, const char* what) {
  if (src.lastError[0]) SetError(img, "TIFF: %s: %s", what, src.lastError);
  else SetError(img, "TIFF: %s", what);
  return false;
}

// The most one byte of a codec's data decodes to; 0 where no useful bound
// is known.
uint64_t MaxExpansion(uint16_t compression, uint64_t rowBytes) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 128;
    case COMPRESSION_DEFLATE:
    // A Deflate match yields up to 258 bytes for as little as two bits, which makes 4 * 258 = 1032
    // per byte.
    case COMPRESSION_ADOBE_DEFLATE: return 1032;
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG: return 4096;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return rowBytes * 8;  // a row can be one bit
    default: return 0;
  }
}

// False when the page's strips or tiles, as far as the file holds them,
// cannot decode to the data the page needs: such a page fails before its
// buffers are made.
bool DataCanFillPage(Image& img, TIFF* t, const Layout& L, uint16_t compression, const TiffSource& src) {
  const uint64_t planes = L.planar == PLANARCONFIG_SEPARATE ? L.spp : 1;
  const uint64_t rowBytes = TIFFScanlineSize64(t);
  // The decoded size of all rows in one plane, times the number of planes stored apart.
  const uint64_t needed = TIFFVStripSize64(t, L.height) * planes;
  const uint64_t ratio = MaxExpansion(compression, rowBytes);
  if (needed == 0 || ratio == 0) return true;
  uint64_t held = 0;
  const uint32_t n = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(t, i), bytes = TIFFGetStrileByteCount(t, i);
    // Counts only bytes inside the file, so a directory that promises more than the file holds
    // gains nothing by it.
    if (offset < src.size) held += std::min<uint64_t>(bytes, src.size - offset);
    if (held >= needed) return true;
  }
  // Rounded up: 1000000 bytes at a ratio of 128 need at least 7813 stored bytes. Passing does not
  // prove that the page is complete, only that it could be.
  if (held >= (needed + ratio - 1) / ratio) return true;
  SetError(img, "TIFF: page data is truncated (%llu bytes for %u x %u pixels)", static_cast<unsigned long long>(held),
           L.width, L.height);
  return false;
}

// Decodes a band of rows at a time, one tile row or one strip, with a buffer for each separate
// plane, and passes each row to ConvertRow. The caller must have allocated img to fit L. Rows come
// top first and are stored bottom first.
bool ReadNative(Image& img, TIFF* tif, const Layout& L, TiffSource& src) {
  const uint32_t w = L.width, h = L.height;
  const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
  const uint32_t planeCount = separate ? L.spp : 1;
  uint64_t imageBytes = static_cast<uint64_t>(img.stride) * h;
  uint8_t* planes[8] = {};
  std::vector<uint8_t> band[8];
  BudgetCharge bandCharge[8];
  // Must precede the loops below, which index the fixed arrays by plane.
  if (planeCount > 8) return Fail(img, src, "too many sample planes");

  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    uint64_t tileSize = TIFFTileSize64(tif);
    uint64_t tileRow = TIFFTileRowSize64(tif);
    if (tw == 0 || th == 0 || tileSize == 0 || tileRow == 0)
      return Fail(img, src, "bad tile size");
    uint64_t bandRowBytes = separate ? (static_cast<uint64_t>(w) * L.bps + 7) / 8
                                     : (static_cast<uint64_t>(w) * L.bps * L.spp + 7) / 8;
    uint64_t bandBytes = bandRowBytes * std::min<uint64_t>(th, h);
    // The tile size comes from the file and is unrelated to the image size, so a small page could
    // ask for a huge buffer. The limit is 64 MiB or four times the output, whichever is larger.
    uint64_t cap = std::max<uint64_t>(uint64_t{64} << 20, 4 * imageBytes);
    if (tileSize > cap) return Fail(img, src, "tiles are too large");
    std::vector<uint8_t> tile;
    BudgetCharge tileCharge;
    if (!ChargedResize(img, tileCharge, tile, static_cast<size_t>(tileSize), "TIFF")) return false;
    for (uint32_t p = 0; p < planeCount; ++p) {
      if (!ChargedResize(img, bandCharge[p], band[p], static_cast<size_t>(bandBytes), "TIFF")) return false;
      planes[p] = band[p].data();
    }
    // Tile widths are multiples of 16, so every tile starts on a byte.
    const uint64_t bitsPerPixel = separate ? L.bps : static_cast<uint64_t>(L.bps) * L.spp;
    for (uint32_t y0 = 0; y0 < h; y0 += th) {
      const uint32_t rows = std::min<uint32_t>(th, h - y0);
      for (uint32_t x0 = 0; x0 < w; x0 += tw) {
        const uint64_t byteX = static_cast<uint64_t>(x0) * bitsPerPixel / 8;
        // The last column of tiles reaches past the right edge and is cut there: for 100 one-byte
        // pixels and tiles 64 wide, the second tile gives 36 bytes of each row.
        const uint64_t n = std::min<uint64_t>(tileRow, bandRowBytes - byteX);
        for (uint32_t p = 0; p < planeCount; ++p) {
          if (TIFFReadTile(tif, tile.data(), x0, y0, 0, static_cast<uint16_t>(p)) < 0)
            return Fail(img, src, "cannot read tile");
          for (uint32_t r = 0; r < rows; ++r)
            memcpy(band[p].data() + r * bandRowBytes + byteX, tile.data() + r * tileRow, static_cast<size_t>(n));
        }
        // Stops before x0 += tw could wrap around 32 bits and start the row again.
        if (x0 > UINT32_MAX - tw) break;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* rowPlanes[8];
        for (uint32_t p = 0; p < planeCount; ++p) rowPlanes[p] = planes[p] + r * bandRowBytes;
        uint32_t ty = h - 1 - (y0 + r);
        ConvertRow(L, rowPlanes, Row(img, ty), AlphaRow(img, ty));
      }
      if (y0 > UINT32_MAX - th) break;
    }
    return true;
  }

  uint32_t rps = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  // The default for a missing tag is the largest 32-bit value, meaning one strip for the page; the
  // limit also keeps the strip buffer no larger than the page.
  if (rps == 0 || rps > h) rps = h;
  uint64_t rowBytes = TIFFScanlineSize64(tif);
  if (rowBytes == 0) return Fail(img, src, "bad scan line size");
  uint64_t stripBytes = rowBytes * rps;
  for (uint32_t p = 0; p < planeCount; ++p) {
    if (!ChargedResize(img, bandCharge[p], band[p], static_cast<size_t>(stripBytes), "TIFF")) return false;
    planes[p] = band[p].data();
  }
  for (uint32_t y0 = 0; y0 < h; y0 += rps) {
    const uint32_t rows = std::min<uint32_t>(rps, h - y0);
    for (uint32_t p = 0; p < planeCount; ++p) {
      // Separate planes have their own strips, numbered plane after plane, so the plane takes part
      // in the strip number.
      uint32_t strip = TIFFComputeStrip(tif, y0, static_cast<uint16_t>(p));
      // Asks for no more than the rows left: 100 rows in strips of 32 end with a strip of 4.
      tmsize_t got = TIFFReadEncodedStrip(tif, strip, band[p].data(), static_cast<tmsize_t>(rowBytes * rows));
      if (got < 0) return Fail(img, src, "cannot read strip");
      // A short strip leaves the missing rows as zeros rather than stale data.
      if (static_cast<uint64_t>(got) < rowBytes * rows)
        memset(band[p].data() + got, 0, static_cast<size_t>(rowBytes * rows - static_cast<uint64_t>(got)));
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* rowPlanes[8];
      for (uint32_t p = 0; p < planeCount; ++p) rowPlanes[p] = planes[p] + r * rowBytes;
      uint32_t ty = h - 1 - (y0 + r);
      ConvertRow(L, rowPlanes, Row(img, ty), AlphaRow(img, ty));
    }
    if (y0 > UINT32_MAX - rps) break;
  }
  return true;
}

// Releases what TIFFRGBAImageBegin set up inside the structure; the structure itself is a local of
// ReadRgba and is not deleted.
struct RgbaEnd {
  void operator()(TIFFRGBAImage* r) const { TIFFRGBAImageEnd(r); }
};

// The path for pages ChooseNative declines. It needs four bytes per pixel for the raster besides
// the image, and allocates the image itself, always with 24 bits.
bool ReadRgba(Image& img, TIFF* tif, uint32_t w, uint32_t h, bool alpha, TiffSource& src) {
  char why[1024] = {};
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&rgba, tif, 1, why)) {
    SetError(img, "TIFF: unsupported page: %s", why);
    return false;
  }
  // Made only after Begin has succeeded, so End is not called on a structure that was never set
  // up.
  std::unique_ptr<TIFFRGBAImage, RgbaEnd> end(&rgba);
  if (!AllocatePixels(img, w, h, 24, alpha, "TIFF")) return false;
  std::vector<uint8_t> raster;
  BudgetCharge rasterCharge;
  if (!ChargedResize(img, rasterCharge, raster, static_cast<size_t>(w) * h * 4, "TIFF")) return false;
  // Rows as stored, bottom row first; the orientation is applied afterwards,
  // the same way as for the other pages. The directory is left as it is.
  rgba.orientation = ORIENTATION_TOPLEFT;
  // Stating top-left as stored and bottom-left as wanted makes libtiff turn the rows upside down
  // and nothing more, so raster row 0 is image row 0.
  rgba.req_orientation = ORIENTATION_BOTLEFT;
  if (!TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(raster.data()), w, h))
    return Fail(img, src, "cannot decode page");
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = raster.data() + static_cast<size_t>(y) * w * 4;
    uint8_t* d = Row(img, y);
    uint8_t* a = AlphaRow(img, y);
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t px;
      memcpy(&px, s + 4 * static_cast<size_t>(x), 4);
      d[3 * x] = static_cast<uint8_t>(TIFFGetB(px));
      d[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(px));
      d[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(px));
      if (a) a[x] = static_cast<uint8_t>(TIFFGetA(px));
    }
  }
  return true;
}

// Orientations that exchange rows and columns with a reflection take two steps, and the && skips
// the mirror when the turn failed. Top-left and unknown values leave the image alone.
bool ApplyOrientation(Image& img, uint16_t orientation) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT: return Mirror(img);
    case ORIENTATION_BOTRIGHT: return Rotate(img, 180);
    case ORIENTATION_BOTLEFT: return Flip(img);
    case ORIENTATION_LEFTTOP: return Rotate(img, 90) && Mirror(img);
    case ORIENTATION_RIGHTTOP: return Rotate(img, 90);
    case ORIENTATION_RIGHTBOT: return Rotate(img, 270) && Mirror(img);
    case ORIENTATION_LEFTBOT: return Rotate(img, 270);
    default: return true;
  }
}

// 100 pixels per centimetre are 254 per inch. Any other unit, including none, says nothing about
// physical size, so the default is used.
int ResolutionToDpi(float value, uint16_t unit) {
  if (unit == RESUNIT_CENTIMETER) return DpiFromInches(value * 2.54);
  if (unit == RESUNIT_INCH) return DpiFromInches(value);
  return kDefaultDpi;
}

// Sample widths the row conversion reads.
bool ReadableSamples(uint16_t format, uint16_t bps) {
  if (format == SAMPLEFORMAT_IEEEFP) return bps == 16 || bps == 32 || bps == 64;
  // RawSample returns 32 bits, which sets the upper limit for integer samples.
  return (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT) && bps >= 1 && bps <= 32;
}

// Chooses the conversion of a page; false when it goes through libtiff's
// RGBA interface instead.
bool ChooseNative(TIFF* t, Layout& L, const uint16_t* extra, uint16_t extraCount) {
  const bool samplesOk = ReadableSamples(L.sampleFormat, L.bps);
  const bool integer = L.sampleFormat != SAMPLEFORMAT_IEEEFP;
  // The first sample after the colours is the alpha when the file says so.
  auto alphaAfter = [&](uint16_t colours) {
    L.colours = colours;
    // The sample count is tested as well, so that a page whose tag promises an extra sample it
    // does not have is not read past its pixels.
    L.alpha = L.spp > colours && extraCount > 0 && extra &&
              (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    L.assocAlpha = L.alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  };
  switch (L.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (!samplesOk) return false;
      L.kind = Kind::kGrey;
      L.minIsWhite = L.photometric == PHOTOMETRIC_MINISWHITE;
      alphaAfter(1);
      // The bit test passes only widths 1, 2 and 4. A 3-bit page goes to 8 bits, like one with
      // extra samples or signed data.
      if (L.spp == 1 && L.sampleFormat == SAMPLEFORMAT_UINT && L.bps <= 4 && (L.bps & (L.bps - 1)) == 0)
        L.outBpp = L.bps == 1 ? 1 : 4;
      else
        L.outBpp = 8;
      return true;
    case PHOTOMETRIC_PALETTE:
      // Other palette forms, such as those with an extra sample, go to the RGBA interface, because
      // ConvertRow copies indices and must not scale them.
      if (L.spp != 1 || L.sampleFormat != SAMPLEFORMAT_UINT || (L.bps != 1 && L.bps != 2 && L.bps != 4 && L.bps != 8))
        return false;
      L.kind = Kind::kPalette;
      L.outBpp = L.bps == 1 ? 1 : L.bps <= 4 ? 4 : 8;
      return true;
    case PHOTOMETRIC_RGB:
      if (!samplesOk || L.spp < 3) return false;
      L.kind = Kind::kRgb;
      L.outBpp = 24;
      alphaAfter(3);
      return true;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
      // Four or more samples with another ink set are not cyan, magenta, yellow and black, so the
      // formula in ConvertRow would not apply.
      if (!samplesOk || L.spp < 4 || inkSet != INKSET_CMYK) return false;
      L.kind = Kind::kCmyk;
      L.outBpp = 24;
      alphaAfter(4);
      return true;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: {
      // The conversion knows the scales of L*, a* and b* only for 8 and 16 bits.
      if (!integer || L.spp < 3 || (L.bps != 8 && L.bps != 16)) return false;
      L.kind = Kind::kLab;
      L.outBpp = 24;
      L.iccLab = L.photometric == PHOTOMETRIC_ICCLAB;
      alphaAfter(3);
      // Without a white point the values are relative to D50.
      float* white = nullptr;
      double x = 0.3457, y = 0.3585;
      // The conditions keep y above 0, by which Init divides, and leave a positive share for Z.
      if (TIFFGetField(t, TIFFTAG_WHITEPOINT, &white) && white && std::isfinite(white[0]) &&
          std::isfinite(white[1]) && white[0] > 0 && white[1] > 0 && white[0] + white[1] < 1) {
        x = white[0];
        y = white[1];
      }
      L.lab.Init(x, y);
      return true;
    }
    default:
      return false;
  }
}

bool SetPalette(Image& img, TIFF* t, const Layout& L, const TiffSource& src) {
  if (L.kind == Kind::kPalette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
      return Fail(img, src, "palette page has no colour map");
    int n = 1 << L.bps;
    // Some writers store 8-bit values in the 16-bit colour map.
    bool eightBit = true;
    // A single value above 255 marks the map as 16-bit, where 65535 becomes 255 by the shift.
    // Shifting a map of 8-bit values would turn every entry black.
    for (int i = 0; i < n; ++i)
      if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    for (int i = 0; i < n; ++i) {
      auto cv = [&](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : v >> 8); };
      img.palette[i] = PaletteEntry{cv(b[i]), cv(g[i]), cv(r[i]), 0};
    }
    SetPaletteEntries(img, n);
  } else if (L.outBpp == 1) {
    // ConvertRow copies bilevel bits as they are, so min-is-white is expressed here: index 0
    // becomes white and index 1 black.
    uint8_t zero = L.minIsWhite ? 255 : 0;
    img.palette[0] = PaletteEntry{zero, zero, zero, 0};
    uint8_t one = static_cast<uint8_t>(255 - zero);
    img.palette[1] = PaletteEntry{one, one, one, 0};
    SetPaletteEntries(img, 2);
  } else if (L.outBpp == 4 && L.bps == 2) {
    for (int i = 0; i < 4; ++i) {
      // Gives 0, 85, 170 and 255. Min-is-white needs no case here, as ConvertRow has already
      // inverted the indices.
      uint8_t v = static_cast<uint8_t>(i * 85);
      img.palette[i] = PaletteEntry{v, v, v, 0};
    }
    SetPaletteEntries(img, 4);
  } else if (L.outBpp <= 8) {
    SetGreyPalette(img);
  }
  return true;
}

// Decodes the reader's current directory.
bool ReadPage(Image& img, TiffReader& reader) {
  TIFF* t = reader.tif.get();
  TiffSource& src = reader.src;
  src.lastError[0] = 0;
  reader.decoded = true;
  Layout L;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &L.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &L.height))
    return Fail(img, src, "page has no size");
  if (!CheckSize(img, L.width, L.height, 1, false, "TIFF")) return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &L.bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &L.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &L.sampleFormat);
  if (L.sampleFormat == SAMPLEFORMAT_VOID) L.sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &L.photometric))
    L.photometric = L.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  // RGB with a fourth sample that no tag calls alpha (libtiff itself names
  // such a sample "unspecified"): other readers take it as alpha, and its
  // colour samples are often black where it is 0.
  uint16_t impliedAlpha = EXTRASAMPLE_UNASSALPHA;
  if (L.photometric == PHOTOMETRIC_RGB && L.spp == 4 &&
      (extraCount == 0 || !extra || (extraCount == 1 && extra[0] == EXTRASAMPLE_UNSPECIFIED))) {
    extraCount = 1;
    extra = &impliedAlpha;
  }
  bool firstExtraAlpha = extraCount > 0 && extra &&
                         (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  if (L.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    double low = 0, high = 0;
    if (TIFFGetField(t, TIFFTAG_SMINSAMPLEVALUE, &low) && TIFFGetField(t, TIFFTAG_SMAXSAMPLEVALUE, &high) &&
        std::isfinite(low) && std::isfinite(high) && high > low) {
      L.low = low;
      L.high = high;
    }
  }

  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) != 0;
  bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) != 0;
  int xDpi = hasX ? ResolutionToDpi(xres, unit) : kDefaultDpi;
  // A vertical resolution of 0 means "as the horizontal one".
  int yDpi = hasY && yres > 0 ? ResolutionToDpi(yres, unit) : xDpi;

  if (compression == COMPRESSION_JPEG && L.photometric == PHOTOMETRIC_YCBCR) {
    // Let the codec convert to RGB; the page then reads like any RGB page.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    L.photometric = PHOTOMETRIC_RGB;
  }
  if (!DataCanFillPage(img, t, L, compression, src)) return false;

  const bool native = ChooseNative(t, L, extra, extraCount);
  bool ok;
  if (native) {
    if (!AllocatePixels(img, L.width, L.height, L.outBpp, L.alpha, "TIFF")) return false;
    ok = SetPalette(img, t, L, src) && ReadNative(img, t, L, src);
  } else {
    ok = ReadRgba(img, t, L.width, L.height, firstExtraAlpha, src);
  }
  if (!ok) return false;
  img.xDpi = xDpi;
  img.yDpi = yDpi;
  if (L.alpha || !native) DropUselessAlpha(img);
  if (!ApplyOrientation(img, orientation)) return false;
  img.frameCount = static_cast<int>(std::min<tdir_t>(reader.count, 0x7FFFFFFF));
  return true;
}

// Keeps pointers to data and to r.src inside the TIFF handle, so neither may move or be freed
// while the reader is in use.
bool OpenReader(Image& img, TiffReader& r, const uint8_t* data, size_t size) {
  // Accepts either byte order mark; the rest of the header is left to libtiff.
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
    SetError(img, "TIFF: not a TIFF file");
    return false;
  }
  r.src = TiffSource{data, size, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) {
    SetError(img, "TIFF: out of memory");
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffOnError, &r.src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffOnWarning, &r.src);
  // Caps each single allocation libtiff makes for sizes found in the file. The minimum keeps the
  // budget within the signed type.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(std::min<uint64_t>(PixelBudget(), INT64_MAX)));
  r.tif.reset(TIFFClientOpenExt("memory", "r", &r.src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                TiffUnmap, opts.get()));
  if (!r.tif) return Fail(img, r.src, "cannot open file");
  r.count = TIFFNumberOfDirectories(r.tif.get());
  r.dir = 0;
  if (r.count == 0) return Fail(img, r.src, "file holds no page");
  return true;
}

// Moves the reader to directory `frame`: by stepping when it is ahead,
// else (and when a step fails) by walking the chain from its start.
bool SeekPage(Image& img, TiffReader& r, int frame) {
  // A negative frame becomes a huge unsigned value and is refused here as well.
  if (static_cast<uint64_t>(frame) >= r.count) {
    SetError(img, "TIFF: frame %d does not exist (%u frames)", frame, static_cast<unsigned>(r.count));
    return false;
  }
  const tdir_t target = static_cast<tdir_t>(frame);
  r.src.lastError[0] = 0;
  // From directory 2 to 5 takes three steps. Each one moves to a directory whose data is still
  // untouched, so decoded is cleared along with it.
  while (r.dir < target && TIFFReadDirectory(r.tif.get())) {
    ++r.dir;
    r.decoded = false;
  }
  if (r.dir == target) return true;
  r.decoded = false;
  r.dir = 0;
  if (!TIFFSetDirectory(r.tif.get(), target)) return Fail(img, r.src, "cannot read page");
  r.dir = target;
  return true;
}

// The open file's reader at directory `frame`; a new one when there is
// none, it is past that page, or that page has been decoded already.
// nullptr, with the error text, on failure.
TiffReader* ReaderAt(Image& img, OpenFile& file, int frame) {
  const tdir_t target = static_cast<tdir_t>(frame);
  // Going back or decoding the same page twice starts with a fresh reader; moving forward keeps
  // the open one.
  if (file.tiff && (file.tiff->dir > target || (file.tiff->dir == target && file.tiff->decoded))) file.tiff.reset();
  if (!file.tiff && !StartReader(img, file.tiff, file.file, OpenReader)) return nullptr;
  if (!SeekPage(img, *file.tiff, frame)) {
    // After a failed seek the position is uncertain, so the reader is dropped and the next call
    // opens another.
    file.tiff.reset();
    return nullptr;
  }
  return file.tiff.get();
}

}  // namespace

namespace detail {

// Uses a reader of its own for this one page. Each step runs only if the one before succeeded, and
// the failing step has set the error text.
bool DecodeTiff(Image& img, const uint8_t* data, size_t size, int frame) {
  TiffReader r;
  return OpenReader(img, r, data, size) && SeekPage(img, r, frame) && ReadPage(img, r);
}

bool DecodeTiffFrame(Image& img, OpenFile& file, int frame) {
  // A page that fails to decode leaves the reader at its directory.
  TiffReader* r = ReaderAt(img, file, frame);
  return r && ReadPage(img, *r);
}

}  // namespace detail

// For callers that need only the yes or no; any error text is lost with the scratch image.
bool TiffCcittG4Strip(const char* path, int frame, CcittG4Strip* out) {
  Image scratch;
  return TiffCcittG4Strip(scratch, path, frame, out);
}

// Reports where the strip lies in the file without copying it. False can simply mean that the page
// has another form, in which case no error text is set here; out is then blank, as it is filled
// only after the last check.
bool TiffCcittG4Strip(Image& img, const char* path, int frame, CcittG4Strip* out) {
  *out = CcittG4Strip{};
  if (frame < 0) return false;
  OpenFile* file = OpenFileFor(img, path, kFormatTiff);
  if (!file || DetectFormat(file->file.data(), file->file.size()) != kFormatTiff) return false;
  // Only tags are read from here on, so decoded stays false and a later DecodeTiffFrame of the
  // same page can go on with this reader.
  TiffReader* reader = ReaderAt(img, *file, frame);
  if (!reader) return false;
  TIFF* t = reader->tif.get();
  const size_t size = file->file.size();
  uint32_t width = 0, height = 0;
  // The initial photometric value matches neither accepted one, so a page without the tag is
  // refused instead of guessed at as in ReadPage.
  uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE, photometric = 0xFFFF, fillOrder = FILLORDER_MSB2LSB,
           orientation = ORIENTATION_TOPLEFT;
  uint32_t t6Options = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)) return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(t, TIFFTAG_T6OPTIONS, &t6Options);
  // Only data a PDF reader decodes as it stands: one G4 strip of MSB-first
  // bits, top row first, without uncompressed mode.
  if (compression != COMPRESSION_CCITTFAX4 || bps != 1 || spp != 1 || fillOrder != FILLORDER_MSB2LSB ||
      orientation != ORIENTATION_TOPLEFT || t6Options != 0 || TIFFIsTiled(t) || TIFFNumberOfStrips(t) != 1 ||
      (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK))
    return false;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return false;
  const uint64_t offset = TIFFGetStrileOffset(t, 0), length = TIFFGetStrileByteCount(t, 0);
  // Compared by subtraction so that the sum cannot overflow: in a file of 1000 bytes, a strip at
  // 900 may be at most 100 long.
  if (length == 0 || offset > size || length > size - offset) return false;
  // The strip is not decoded here: CheckG4Strip(InFile) tells whether a PDF
  // reader decodes it as libtiff does, and the caller runs it (for many
  // pages at once, if it likes).
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) != 0;
  bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) != 0;
  out->offset = offset;
  out->length = length;
  out->width = width;
  out->height = height;
  out->minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
  out->xDpi = hasX ? ResolutionToDpi(xres, unit) : kDefaultDpi;
  out->yDpi = hasY && yres > 0 ? ResolutionToDpi(yres, unit) : out->xDpi;
  // The resolution comes from the file and may round to 0 or be negative; callers get at least 1
  // or the default.
  if (out->xDpi < 1) out->xDpi = kDefaultDpi;
  if (out->yDpi < 1) out->yDpi = kDefaultDpi;
  out->fileSize = size;
  out->frameCount = static_cast<int>(std::min<tdir_t>(reader->count, 0x7FFFFFFF));
  return true;
}

}  // namespace imaging
