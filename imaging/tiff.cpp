// TIFF through libtiff, read from memory. Bilevel, grey, palette and RGB
// pages (strips or tiles, either planar configuration) are decoded at their
// own depth; every other form goes through libtiff's RGBA interface.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/ccitt_check.h"
#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

struct TiffSource {
  const uint8_t* data;
  size_t size;
  uint64_t pos;
  char lastError[160];
};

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

toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }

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
  return 1;
}

int TiffOnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

enum class Kind { kGrey, kGreyAlpha, kPalette, kRgb };

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  bool minIsWhite = false;
  bool alpha = false;
  bool assocAlpha = false;
  Kind kind = Kind::kGrey;
  int outBpp = 8;
};

// Native row conversion: planes[p] points at the row's data of plane p
// (only planes[0] for contiguous data).
void ConvertRow(const Layout& L, const uint8_t* const* planes, uint8_t* dst, uint8_t* a) {
  const uint32_t w = L.width;
  const bool contig = L.planar == PLANARCONFIG_CONTIG || L.spp == 1;
  const uint8_t* s = planes[0];
  auto sample = [&](uint32_t x, uint32_t c) -> uint8_t {
    if (L.bps == 8) return contig ? s[static_cast<size_t>(x) * L.spp + c] : planes[c][x];
    uint16_t v;
    const uint8_t* p = contig ? s + 2 * (static_cast<size_t>(x) * L.spp + c) : planes[c] + 2 * static_cast<size_t>(x);
    memcpy(&v, p, 2);  // libtiff hands 16-bit samples over in host order
    return static_cast<uint8_t>(v >> 8);
  };
  switch (L.kind) {
    case Kind::kGrey:
    case Kind::kPalette:
      if (L.bps == 1 || L.bps == 4 || (L.bps == 8 && L.spp == 1)) {
        size_t n = (static_cast<size_t>(w) * L.bps + 7) / 8;
        memcpy(dst, s, n);
        if (L.minIsWhite && L.bps != 1) {
          for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
          if (L.bps == 4 && (w & 1)) dst[n - 1] &= 0xF0;
        }
      } else if (L.bps == 2) {
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
          if (L.minIsWhite) v = 3 - v;
          SetPacked(dst, x, 4, v);
        }
      } else {
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t v = sample(x, 0);
          dst[x] = L.minIsWhite ? static_cast<uint8_t>(255 - v) : v;
        }
      }
      break;
    case Kind::kGreyAlpha:
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t v = sample(x, 0);
        dst[x] = L.minIsWhite ? static_cast<uint8_t>(255 - v) : v;
        if (a) a[x] = sample(x, 1);
      }
      break;
    case Kind::kRgb:
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t r = sample(x, 0), g = sample(x, 1), b = sample(x, 2);
        if (a) {
          uint8_t av = sample(x, 3);
          a[x] = av;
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
  }
}

bool Fail(Image& img, const TiffSource& src, const char* what) {
  if (src.lastError[0]) SetError(img, "TIFF: %s: %s", what, src.lastError);
  else SetError(img, "TIFF: %s", what);
  return false;
}

bool ReadNative(Image& img, TIFF* tif, const Layout& L, TiffSource& src) {
  const uint32_t w = L.width, h = L.height;
  const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
  const uint32_t planeCount = separate ? L.spp : 1;
  const uint64_t budget = PixelBudget();
  uint64_t imageBytes = static_cast<uint64_t>(img.stride) * h;
  uint8_t* planes[8] = {};
  std::vector<uint8_t> band[8];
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
    uint64_t cap = std::max<uint64_t>(uint64_t{64} << 20, 4 * imageBytes);
    if (tileSize > budget || tileSize > cap || bandBytes * planeCount > budget)
      return Fail(img, src, "tiles are too large");
    std::vector<uint8_t> tile;
    if (!SafeResize(tile, static_cast<size_t>(tileSize))) return Fail(img, src, "out of memory");
    for (uint32_t p = 0; p < planeCount; ++p) {
      if (!SafeResize(band[p], static_cast<size_t>(bandBytes))) return Fail(img, src, "out of memory");
      planes[p] = band[p].data();
    }
    // Tile widths are multiples of 16, so every tile starts on a byte.
    const uint64_t bitsPerPixel = separate ? L.bps : static_cast<uint64_t>(L.bps) * L.spp;
    for (uint32_t y0 = 0; y0 < h; y0 += th) {
      const uint32_t rows = std::min<uint32_t>(th, h - y0);
      for (uint32_t x0 = 0; x0 < w; x0 += tw) {
        const uint64_t byteX = static_cast<uint64_t>(x0) * bitsPerPixel / 8;
        const uint64_t n = std::min<uint64_t>(tileRow, bandRowBytes - byteX);
        for (uint32_t p = 0; p < planeCount; ++p) {
          if (TIFFReadTile(tif, tile.data(), x0, y0, 0, static_cast<uint16_t>(p)) < 0)
            return Fail(img, src, "cannot read tile");
          for (uint32_t r = 0; r < rows; ++r)
            memcpy(band[p].data() + r * bandRowBytes + byteX, tile.data() + r * tileRow, static_cast<size_t>(n));
        }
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
  if (rps == 0 || rps > h) rps = h;
  uint64_t rowBytes = TIFFScanlineSize64(tif);
  if (rowBytes == 0) return Fail(img, src, "bad scan line size");
  uint64_t stripBytes = rowBytes * rps;
  if (stripBytes * planeCount > budget) return Fail(img, src, "strips are too large");
  for (uint32_t p = 0; p < planeCount; ++p) {
    if (!SafeResize(band[p], static_cast<size_t>(stripBytes))) return Fail(img, src, "out of memory");
    planes[p] = band[p].data();
  }
  for (uint32_t y0 = 0; y0 < h; y0 += rps) {
    const uint32_t rows = std::min<uint32_t>(rps, h - y0);
    for (uint32_t p = 0; p < planeCount; ++p) {
      uint32_t strip = TIFFComputeStrip(tif, y0, static_cast<uint16_t>(p));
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

bool ReadRgba(Image& img, TIFF* tif, uint32_t w, uint32_t h, bool alpha, TiffSource& src) {
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why)) {
    SetError(img, "TIFF: unsupported page: %s", why);
    return false;
  }
  if (static_cast<uint64_t>(w) * h * 4 > PixelBudget()) return Fail(img, src, "page is too large");
  if (!AllocatePixels(img, w, h, 24, alpha, "TIFF")) return false;
  std::vector<uint8_t> raster;
  if (!SafeResize(raster, static_cast<size_t>(w) * h * 4)) return Fail(img, src, "out of memory");
  // Orientation is applied afterwards, the same way as for native pages.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(raster.data()),
                                 ORIENTATION_BOTLEFT, 1))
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

int ResolutionToDpi(float value, uint16_t unit) {
  if (unit == RESUNIT_CENTIMETER) return DpiFromInches(value * 2.54);
  if (unit == RESUNIT_INCH) return DpiFromInches(value);
  return kDefaultDpi;
}

}  // namespace

namespace detail {

bool DecodeTiff(Image& img, const uint8_t* data, size_t size, int frame) {
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
    SetError(img, "TIFF: not a TIFF file");
    return false;
  }
  TiffSource src{data, size, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) {
    SetError(img, "TIFF: out of memory");
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffOnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffOnWarning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(std::min<uint64_t>(PixelBudget(), INT64_MAX)));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "r", &src, TiffRead, TiffWrite,
                                                          TiffSeek, TiffClose, TiffSize, TiffMap,
                                                          TiffUnmap, opts.get()));
  if (!tif) return Fail(img, src, "cannot open file");
  tdir_t count = TIFFNumberOfDirectories(tif.get());
  if (count == 0) return Fail(img, src, "file holds no page");
  if (static_cast<uint64_t>(frame) >= count) {
    SetError(img, "TIFF: frame %d does not exist (%u frames)", frame, static_cast<unsigned>(count));
    return false;
  }
  if (frame > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(frame)))
    return Fail(img, src, "cannot read page");
  TIFF* t = tif.get();

  Layout L;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &L.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &L.height))
    return Fail(img, src, "page has no size");
  if (!CheckSize(img, L.width, L.height, 1, false, "TIFF")) return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &L.bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &L.planar);
  uint16_t compression = COMPRESSION_NONE, sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &L.photometric))
    L.photometric = L.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  bool firstExtraAlpha = extraCount > 0 && extra &&
                         (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);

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

  bool native = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
  bool greyPhoto = L.photometric == PHOTOMETRIC_MINISWHITE || L.photometric == PHOTOMETRIC_MINISBLACK;
  L.minIsWhite = L.photometric == PHOTOMETRIC_MINISWHITE;
  if (native && greyPhoto && L.spp == 1 &&
      (L.bps == 1 || L.bps == 2 || L.bps == 4 || L.bps == 8 || L.bps == 16)) {
    L.kind = Kind::kGrey;
    L.outBpp = L.bps == 1 ? 1 : L.bps <= 4 ? 4 : 8;
  } else if (native && greyPhoto && L.spp == 2 && firstExtraAlpha && (L.bps == 8 || L.bps == 16)) {
    L.kind = Kind::kGreyAlpha;
    L.outBpp = 8;
    L.alpha = true;
  } else if (native && L.photometric == PHOTOMETRIC_PALETTE && L.spp == 1 &&
             (L.bps == 1 || L.bps == 2 || L.bps == 4 || L.bps == 8)) {
    L.kind = Kind::kPalette;
    L.outBpp = L.bps == 1 ? 1 : L.bps <= 4 ? 4 : 8;
  } else if (native && L.photometric == PHOTOMETRIC_RGB && L.spp >= 3 && (L.bps == 8 || L.bps == 16) &&
             L.spp <= 8) {
    L.kind = Kind::kRgb;
    L.outBpp = 24;
    L.alpha = L.spp >= 4 && firstExtraAlpha;
    L.assocAlpha = L.alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  } else {
    native = false;
  }

  bool ok;
  if (native) {
    if (!AllocatePixels(img, L.width, L.height, L.outBpp, L.alpha, "TIFF")) return false;
    if (L.kind == Kind::kPalette) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        return Fail(img, src, "palette page has no colour map");
      int n = 1 << L.bps;
      // Some writers store 8-bit values in the 16-bit colour map.
      bool eightBit = true;
      for (int i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
      for (int i = 0; i < n; ++i) {
        auto cv = [&](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : v >> 8); };
        img.palette[i] = PaletteEntry{cv(b[i]), cv(g[i]), cv(r[i]), 0};
      }
      SetPaletteEntries(img, n);
    } else if (L.kind == Kind::kGrey && L.bps == 1) {
      uint8_t zero = L.minIsWhite ? 255 : 0;
      img.palette[0] = PaletteEntry{zero, zero, zero, 0};
      uint8_t one = static_cast<uint8_t>(255 - zero);
      img.palette[1] = PaletteEntry{one, one, one, 0};
      SetPaletteEntries(img, 2);
    } else if (L.kind == Kind::kGrey && L.bps == 2) {
      for (int i = 0; i < 4; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 85);
        img.palette[i] = PaletteEntry{v, v, v, 0};
      }
      SetPaletteEntries(img, 4);
    } else if (L.outBpp <= 8) {
      SetGreyPalette(img);
    }
    ok = ReadNative(img, t, L, src);
  } else {
    bool alpha = extraCount > 0 && firstExtraAlpha;
    ok = ReadRgba(img, t, L.width, L.height, alpha, src);
  }
  if (!ok) return false;
  img.xDpi = xDpi;
  img.yDpi = yDpi;
  if (L.alpha || !native) DropUselessAlpha(img);
  if (!ApplyOrientation(img, orientation)) return false;
  img.frameCount = static_cast<int>(std::min<tdir_t>(count, 0x7FFFFFFF));
  return true;
}

}  // namespace detail
}  // namespace imaging

namespace imaging {

bool TiffCcittG4Strip(const char* path, int frame, CcittG4Strip* out) {
  *out = CcittG4Strip{};
  Image scratch;
  FileData file;
  if (frame < 0 || !file.Open(path, scratch)) return false;
  const uint8_t* data = file.data();
  const size_t size = file.size();
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return false;
  TiffSource src{data, size, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), TiffOnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), TiffOnWarning, &src);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "r", &src, TiffRead, TiffWrite, TiffSeek,
                                                          TiffClose, TiffSize, TiffMap, TiffUnmap, opts.get()));
  if (!tif) return false;
  TIFF* t = tif.get();
  if (frame > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(frame))) return false;
  uint32_t width = 0, height = 0;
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
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets == nullptr || counts == nullptr)
    return false;
  if (counts[0] == 0 || offsets[0] > size || counts[0] > size - offsets[0]) return false;
  // Every row must decode as a PDF reader decodes it; anything else is
  // left to the normal decoder (and re-encoded, or reported as it fails).
  G4StripCheck check;
  if (!CheckG4StripInFile(path, offsets[0], counts[0], width, height, &check)) return false;
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) != 0;
  bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) != 0;
  out->offset = offsets[0];
  out->length = counts[0];
  out->width = width;
  out->height = height;
  out->minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
  out->xDpi = hasX ? ResolutionToDpi(xres, unit) : kDefaultDpi;
  out->yDpi = hasY && yres > 0 ? ResolutionToDpi(yres, unit) : out->xDpi;
  if (out->xDpi < 1) out->xDpi = kDefaultDpi;
  if (out->yDpi < 1) out->yDpi = kDefaultDpi;
  out->fileSize = size;
  // Counting walks every directory: only the first page asks for it.
  out->frameCount = frame == 0 ? static_cast<int>(TIFFNumberOfDirectories(t)) : 0;
  return true;
}

}  // namespace imaging

