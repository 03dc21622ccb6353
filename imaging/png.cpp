// PNG decoding and encoding with libpng. libpng writes the chunks before the
// image data of every file; the data of a large image is filtered and
// compressed in bands on worker threads instead (png_bands.cpp), to the same
// filtered bytes libpng would compress.
//
// libpng reports errors by longjmp. Every function that may be jumped over
// (the read/write callbacks and the decode/encode bodies) keeps only
// trivially destructible locals; all buffers live in the job structure owned
// by the caller's frame, which the jump never leaves.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

struct PngJob {
  Image* img = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;  // decoding: the file
  size_t size = 0;
  size_t pos = 0;
  std::vector<uint8_t>* out = nullptr;  // encoding: the file being made
  std::vector<uint8_t> temp;
  BudgetCharge tempCharge;
  std::vector<png_bytep> rows;
  BudgetCharge rowsCharge;
  char error[160] = {};
  // Encoder parameters.
  uint8_t trans[256] = {};  // alpha per palette index
  PngRowForm form;          // how the rows are written, once the header is
  int level = -1;
  bool interlace = false;
  bool infoOnly = false;  // stop after the header: size, depth, resolution
};

void OnPngError(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (job && !job->error[0]) snprintf(job->error, sizeof job->error, "%s", msg ? msg : "error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->size - job->pos < n) png_error(png, "file is truncated");
  memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

bool Append(std::vector<uint8_t>& v, const uint8_t* p, size_t n) {
  try {
    v.insert(v.end(), p, p + n);
    return true;
  } catch (...) {
    return false;
  }
}

// Sizes the row pointer list, charged; raises the error on failure.
void ResizeRows(PngJob* job, size_t n) {
  if (!job->rowsCharge.Take(*job->img, n * sizeof(png_bytep), "PNG")) png_error(job->png, job->img->lastError);
  bool ok = true;
  try {
    job->rows.assign(n, nullptr);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(job->png, "out of memory");
}

// Sizes the temporary rows, charged; raises the error on failure.
void ResizeTemp(PngJob* job, size_t n) {
  if (!ChargedResize(*job->img, job->tempCharge, job->temp, n, "PNG")) png_error(job->png, job->img->lastError);
}

void WriteToMemory(png_structp png, png_bytep p, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool ok = Append(*job->out, p, n);
  if (!ok) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// ---- decoding -------------------------------------------------------------------

void ReadPngResolution(Image& img, png_structp png, png_infop info) {
  png_uint_32 xr = 0, yr = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xr, &yr, &unit) && unit == PNG_RESOLUTION_METER) {
    img.xDpi = DpiFromMeters(xr);
    img.yDpi = DpiFromMeters(yr);
  } else {
    img.xDpi = img.yDpi = kDefaultDpi;
  }
}

// Chunks libpng reads whole into memory before it checks them, and that
// no decoding here uses: skipped unread.
const png_byte kUnusedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";

bool DecodeBody(PngJob* job) {
  Image& img = *job->img;
  png_structp png = job->png;
  png_infop info = job->info;
  png_set_read_fn(png, job, ReadFromMemory);
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  // A chunk never needs more memory than the file has bytes. libpng's own
  // length check is a benign error (a warning here), so the chunks it would
  // read whole are not read at all.
  png_set_chunk_malloc_max(png, std::min<png_alloc_size_t>(job->size, png_alloc_size_t{8} << 20));
  png_set_chunk_cache_max(png, 128);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks, 8);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if (depth == 16) png_set_scale_16(png);

  int outBpp = 8;
  bool splitAlpha = false;   // 2 or 4 channels: alpha separated after reading
  bool expand2 = false;      // 2-bit samples widened to 4 bits
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
      outBpp = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
      expand2 = depth == 2;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      outBpp = 8;
      splitAlpha = true;
      break;
    case PNG_COLOR_TYPE_RGB:
      outBpp = 24;
      png_set_bgr(png);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      outBpp = 24;
      splitAlpha = true;
      png_set_bgr(png);
      break;
    default:
      png_error(png, "unsupported colour type");
  }
  png_bytep trns = nullptr;
  int numTrans = 0;
  png_color_16p transColour = nullptr;
  bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) &&
                 png_get_tRNS(png, info, &trns, &numTrans, &transColour) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE && (numTrans <= 0 || !trns)) hasTrns = false;
  if (colorType != PNG_COLOR_TYPE_PALETTE && !transColour) hasTrns = false;
  if (hasTrns && depth == 16) {
    // A 16-bit key must be compared with the 16-bit samples: after scaling
    // to 8 bits it would match every pixel of the same 8-bit value. libpng
    // makes the alpha channel before it scales.
    png_set_tRNS_to_alpha(png);
    hasTrns = false;
    splitAlpha = true;
  }
  const bool wantAlpha = splitAlpha || hasTrns;

  if (job->infoOnly) {
    img.width = w;
    img.height = h;
    img.bpp = outBpp;
    ReadPngResolution(img, png, info);
    return true;
  }

  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!AllocatePixels(img, w, h, outBpp, wantAlpha, "PNG")) png_error(png, img.lastError);

  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int num = 0;
    if (!png_get_PLTE(png, info, &pal, &num) || !pal) png_error(png, "palette is missing");
    if (num > 256) num = 256;
    for (int i = 0; i < num; ++i) img.palette[i] = PaletteEntry{pal[i].blue, pal[i].green, pal[i].red, 0};
    SetPaletteEntries(img, num);
  } else if (colorType == PNG_COLOR_TYPE_GRAY && depth == 2) {
    for (int i = 0; i < 4; ++i) {
      uint8_t v = static_cast<uint8_t>(i * 85);
      img.palette[i] = PaletteEntry{v, v, v, 0};
    }
    SetPaletteEntries(img, 4);
  } else if (outBpp <= 8) {
    SetGreyPalette(img);
  }

  const size_t rowBytes = png_get_rowbytes(png, info);
  ResizeRows(job, h);
  if (!splitAlpha && !expand2) {
    // Rows land straight in the image (PNG runs top to bottom).
    for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = Row(img, h - 1 - y);
    png_read_image(png, job->rows.data());
  } else {
    const bool whole = passes > 1;
    size_t bytes = whole ? rowBytes * h : rowBytes;
    ResizeTemp(job, bytes);
    if (whole) {
      for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = job->temp.data() + rowBytes * y;
      png_read_image(png, job->rows.data());
    }
    for (png_uint_32 y = 0; y < h; ++y) {
      png_bytep src = whole ? job->rows[y] : job->temp.data();
      if (!whole) png_read_row(png, src, nullptr);
      uint8_t* dst = Row(img, h - 1 - y);
      uint8_t* a = AlphaRow(img, h - 1 - y);
      if (expand2) {
        for (png_uint_32 x = 0; x < w; ++x) SetPacked(dst, x, 4, (src[x >> 2] >> (6 - 2 * (x & 3))) & 3u);
      } else if (outBpp == 8) {
        for (png_uint_32 x = 0; x < w; ++x) {
          dst[x] = src[2 * x];
          a[x] = src[2 * x + 1];
        }
      } else {
        for (png_uint_32 x = 0; x < w; ++x) {
          dst[3 * x] = src[4 * x];
          dst[3 * x + 1] = src[4 * x + 1];
          dst[3 * x + 2] = src[4 * x + 2];
          a[x] = src[4 * x + 3];
        }
      }
    }
  }

  if (hasTrns) {
    // tRNS: alpha per palette index, or one transparent grey or colour.
    uint8_t perIndex[256];
    memset(perIndex, 255, sizeof perIndex);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < numTrans && i < 256; ++i) perIndex[i] = trns[i];
    } else if (colorType == PNG_COLOR_TYPE_GRAY) {
      uint32_t g = transColour->gray;
      if (depth == 16) g = (g * 255u + 32895u) >> 16;
      if (g < 256) perIndex[g] = 0;
    }
    uint32_t tr = 0, tg = 0, tb = 0;
    if (colorType == PNG_COLOR_TYPE_RGB) {
      tr = transColour->red;
      tg = transColour->green;
      tb = transColour->blue;
      if (depth == 16) {
        tr = (tr * 255u + 32895u) >> 16;
        tg = (tg * 255u + 32895u) >> 16;
        tb = (tb * 255u + 32895u) >> 16;
      }
    }
    for (png_uint_32 y = 0; y < h; ++y) {
      const uint8_t* p = Row(img, y);
      uint8_t* a = AlphaRow(img, y);
      if (outBpp == 24) {
        for (png_uint_32 x = 0; x < w; ++x)
          a[x] = (p[3 * x] == tb && p[3 * x + 1] == tg && p[3 * x + 2] == tr) ? 0 : 255;
      } else {
        for (png_uint_32 x = 0; x < w; ++x) a[x] = perIndex[GetPacked(p, x, outBpp)];
      }
    }
  }

  ReadPngResolution(img, png, info);
  return true;
}

bool RunDecode(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  return DecodeBody(job);
}

// ---- encoding -------------------------------------------------------------------

bool IsGreyRamp(const Image& img) {
  int n = 1 << img.bpp;
  for (int i = 0; i < n; ++i) {
    uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
    const PaletteEntry& p = img.palette[i];
    if (p.red != v || p.green != v || p.blue != v) return false;
  }
  return true;
}

// When the alpha of a palette image depends only on the index, it can be
// written as a tRNS chunk.
bool AlphaPerIndex(const Image& img, uint8_t table[256]) {
  bool seen[256] = {};
  memset(table, 255, 256);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* p = Row(img, y);
    const uint8_t* a = AlphaRow(img, y);
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t i = GetPacked(p, x, img.bpp);
      if (!seen[i]) {
        seen[i] = true;
        table[i] = a[x];
      } else if (table[i] != a[x]) {
        return false;
      }
    }
  }
  return true;
}

// Writes the chunks before the image data and settles how rows are written.
bool EncodeHeader(PngJob* job) {
  Image& img = *job->img;
  png_structp png = job->png;
  png_infop info = job->info;
  png_set_write_fn(png, job, WriteToMemory, FlushNothing);
  if (job->level >= 0) png_set_compression_level(png, job->level > 9 ? 9 : job->level);

  const uint32_t w = img.width, h = img.height;
  const bool alpha = HasAlpha(img);
  uint8_t* trans = job->trans;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool convertRgba = false;
  bool usePalette = false;
  if (img.bpp <= 8) {
    depth = img.bpp;
    if (alpha && !AlphaPerIndex(img, trans)) {
      convertRgba = true;
      colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      depth = 8;
    } else if (!alpha && IsGreyRamp(img)) {
      colorType = PNG_COLOR_TYPE_GRAY;
    } else {
      colorType = PNG_COLOR_TYPE_PALETTE;
      usePalette = true;
    }
  } else if (alpha) {
    colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    convertRgba = true;
  }
  png_set_IHDR(png, info, w, h, depth, colorType,
               job->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (usePalette) {
    png_color pal[256];
    int n = 1 << img.bpp;
    for (int i = 0; i < n; ++i) {
      pal[i].red = img.palette[i].red;
      pal[i].green = img.palette[i].green;
      pal[i].blue = img.palette[i].blue;
    }
    png_set_PLTE(png, info, pal, n);
    if (alpha) {
      int last = 0;
      for (int i = 0; i < n; ++i)
        if (trans[i] != 255) last = i + 1;
      if (last > 0) png_set_tRNS(png, info, trans, last, nullptr);
    }
  }
  png_uint_32 xppm = static_cast<png_uint_32>(img.xDpi / 0.0254 + 0.5);
  png_uint_32 yppm = static_cast<png_uint_32>(img.yDpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, xppm, yppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);

  const int channels = convertRgba ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  PngRowForm& form = job->form;
  form.source = convertRgba ? PngRowForm::kRgba : colorType == PNG_COLOR_TYPE_RGB ? PngRowForm::kRgb
                                                                                  : PngRowForm::kAsStored;
  form.bytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
  form.pixelBytes = depth < 8 ? 1u : static_cast<unsigned>(channels * depth / 8);
  // libpng filters only 8-bit grey and colour rows by default.
  form.adaptive = colorType != PNG_COLOR_TYPE_PALETTE && depth >= 8;
  return true;
}

// The image data through libpng, on the calling thread.
bool EncodeRows(PngJob* job) {
  Image& img = *job->img;
  png_structp png = job->png;
  const int passes = png_set_interlace_handling(png);
  if (job->form.source != PngRowForm::kAsStored) ResizeTemp(job, job->form.bytes);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < img.height; ++y) png_write_row(png, PngRow(img, job->form, y, job->temp.data()));
  png_write_end(png, job->info);
  return true;
}

bool RunEncodeHeader(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  return EncodeHeader(job);
}

bool RunEncodeRows(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  return EncodeRows(job);
}

enum class Encoded { kYes, kNo, kNotInBands };

Encoded Encode(Image& img, int level, bool interlace, unsigned threads, std::vector<uint8_t>& out) {
  PngJob job;
  job.img = &img;
  job.out = &out;
  job.level = level;
  job.interlace = interlace;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (!job.png) {
    SetError(img, "PNG: out of memory");
    return Encoded::kNo;
  }
  job.info = png_create_info_struct(job.png);
  bool ok = job.info && RunEncodeHeader(&job);
  if (ok && !interlace && PngWantsBands(img, job.form, level, threads)) {
    // libpng has written the chunks before the image data; the bands and
    // the end chunk follow without it.
    png_destroy_write_struct(&job.png, &job.info);
    if (AppendPngBands(img, job.form, level, threads, out) && AppendPngChunk(out, "IEND", nullptr, 0))
      return Encoded::kYes;
    return Encoded::kNotInBands;
  }
  ok = ok && RunEncodeRows(&job);
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  if (!ok) {
    SetError(img, "PNG: %s", job.error[0] ? job.error : "cannot encode");
    return Encoded::kNo;
  }
  return Encoded::kYes;
}

}  // namespace

namespace detail {

bool DecodePng(Image& img, const uint8_t* data, size_t size, bool infoOnly) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size < 8 || memcmp(data, kSig, 8) != 0) {
    SetError(img, "PNG: not a PNG file");
    return false;
  }
  PngJob job;
  job.img = &img;
  job.data = data;
  job.size = size;
  job.infoOnly = infoOnly;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (!job.png) {
    SetError(img, "PNG: out of memory");
    return false;
  }
  job.info = png_create_info_struct(job.png);
  bool ok = job.info && RunDecode(&job);
  png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  if (!ok) {
    if (strncmp(job.error, "PNG: ", 5) == 0) SetError(img, "%s", job.error);
    else SetError(img, "PNG: %s", job.error[0] ? job.error : "cannot decode");
    return false;
  }
  return true;
}

bool EncodePngOnThreads(Image& img, int level, bool interlace, unsigned threads, std::vector<uint8_t>& out) {
  out.clear();
  if (!IsValid(img)) {
    SetError(img, "PNG: image holds no pixels");
    return false;
  }
  BudgetScope scope(img);
  char error[kErrorTextSize];
  memcpy(error, img.lastError, sizeof error);
  Encoded done = Encode(img, level, interlace, threads, out);
  if (done == Encoded::kNotInBands) {
    // The bands could not be made (memory, threads): the calling thread
    // writes the whole file, and the failure leaves no trace.
    memcpy(img.lastError, error, sizeof error);
    out.clear();
    done = Encode(img, level, interlace, 1, out);
  }
  if (done != Encoded::kYes) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace detail

bool EncodePng(Image& img, int level, bool interlace, std::vector<uint8_t>& out) {
  return detail::EncodePngOnThreads(img, level, interlace, std::thread::hardware_concurrency(), out);
}

bool SavePng(Image& img, const char* path, int level, bool interlace) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(img, level, interlace, bytes)) return false;
  return WriteWholeFile(img, path, bytes);
}

}  // namespace imaging
