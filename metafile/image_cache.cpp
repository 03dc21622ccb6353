// The image cache: decode a record's bitmap once per document, apply what
// the record adds (AND mask, stencil, transparent colour, blend), and write
// it at once into a file that the document copies at save time, so no
// pixels stay in memory: a JPEG at the job's quality for colour pictures
// without transparency that JPEG codes smaller, else pdfext's deflated
// spill file.
#include "metafile/image_cache.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/md5.h"
#include "metafile/page_writer.h"
#include "pdfext/pdfext.h"
#include "platform/paths.h"
#include "platform/temp_names.h"

namespace {

constexpr size_t kCacheGrowth = 100;
constexpr int kSpillLevel = 6;

std::vector<ImageCacheEntry> ImageCache;
ExtractedImageSaver extractedSaver = nullptr;

void HashBytes(Md5Context* ctx, const void* data, size_t size) {
  if (size > 0) Md5Update(ctx, static_cast<const uint8_t*>(data), size);
}

void HashWord(Md5Context* ctx, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  HashBytes(ctx, b, 4);
}

// The key covers every input of the picture: the colour usage, the whole
// BITMAPINFO (header, masks, colour table), the bits, and each addition of
// the variant behind its own tag, so equal bits in other colours, or with
// another mask, make another image.
void MakeKey(const gdi::EmfDib& dib, const BitmapVariant& v, char key[kImageKeySize]) {
  Md5Context ctx;
  Md5Init(&ctx);
  HashWord(&ctx, dib.usage);
  HashWord(&ctx, dib.bmiSize);
  HashBytes(&ctx, dib.bmi, dib.bmiSize);
  HashWord(&ctx, dib.bitsSize);
  HashBytes(&ctx, dib.bits, dib.bitsSize);
  if (v.andBits != nullptr) {
    HashBytes(&ctx, "and", 3);
    HashWord(&ctx, static_cast<uint32_t>(v.andWidth));
    HashWord(&ctx, static_cast<uint32_t>(v.andHeight));
    HashWord(&ctx, static_cast<uint32_t>(v.andBitsSize));
    HashBytes(&ctx, v.andBits, v.andBitsSize);
    HashBytes(&ctx, v.andSource, sizeof v.andSource);
    HashBytes(&ctx, v.bitmapSource, sizeof v.bitmapSource);
  }
  if (v.whiteKeeps) HashBytes(&ctx, "white", 5);
  if (v.transparentKey) {
    HashBytes(&ctx, "key", 3);
    HashWord(&ctx, v.transparentColor);
  }
  if (v.blend) {
    HashBytes(&ctx, "blend", 5);
    HashWord(&ctx, v.constantAlpha | (v.sourceAlpha ? 0x100u : 0u));
  }
  if (v.stencil != nullptr) {
    HashBytes(&ctx, "stencil", 7);
    HashWord(&ctx, static_cast<uint32_t>(v.paintIndex));
    HashWord(&ctx, v.stencil->usage);
    HashWord(&ctx, v.stencil->bmiSize);
    HashBytes(&ctx, v.stencil->bmi, v.stencil->bmiSize);
    HashWord(&ctx, v.stencil->bitsSize);
    HashBytes(&ctx, v.stencil->bits, v.stencil->bitsSize);
  }
  if (v.rleHoles) HashBytes(&ctx, "holes", 5);
  if (v.rows != 0) {
    HashBytes(&ctx, "rows", 4);
    HashWord(&ctx, v.rows);
  }
  char hex[kMd5HexSize];
  Md5HexDigest(&ctx, hex);
  std::memcpy(key, hex, kMd5HexSize);
}

uint64_t RowsOf(const gdi::DibInfo& info, uint32_t rows) {
  uint64_t height = static_cast<uint64_t>(info.height);
  if (rows != 0 && rows < height) height = rows;
  return height;
}

bool EnsureAlpha(imaging::Image& image) {
  const size_t n = size_t{image.width} * image.height;
  if (image.alpha.size() == n) return true;
  try {
    image.alpha.assign(n, 255);
  } catch (...) {
    return false;
  }
  return true;
}

// The AND mask: a pixel of the bitmap is painted where the mask pixel under
// the same destination point is black. Points outside the mask keep the
// destination. The image may be a stepped decode of a bitmap of fullWidth
// x fullHeight pixels.
bool ApplyAndMask(imaging::Image& image, const BitmapVariant& v, uint32_t fullWidth, uint32_t fullHeight) {
  const uint64_t maskStride = ((uint64_t{static_cast<uint32_t>(v.andWidth)} + 31) / 32) * 4;
  if (v.andWidth <= 0 || v.andHeight <= 0 || maskStride * static_cast<uint32_t>(v.andHeight) > v.andBitsSize) {
    return false;
  }
  if (!EnsureAlpha(image)) return false;
  const double* bs = v.bitmapSource;
  const double* ms = v.andSource;
  // A source rectangle without extent stands for the whole bitmap.
  const double bw = bs[2] != 0 ? bs[2] : fullWidth, bh = bs[3] != 0 ? bs[3] : fullHeight;
  const double mw = ms[2] != 0 ? ms[2] : v.andWidth, mh = ms[3] != 0 ? ms[3] : v.andHeight;
  const double toFullX = static_cast<double>(fullWidth) / image.width;
  const double toFullY = static_cast<double>(fullHeight) / image.height;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* alpha = imaging::AlphaRow(image, y);
    const double top = (image.height - 1 - y + 0.5) * toFullY;  // imaging rows are bottom-up
    const double fy = (top - bs[1]) / bh;
    const double my = std::floor(ms[1] + fy * mh);
    for (uint32_t x = 0; x < image.width; ++x) {
      const double fx = ((x + 0.5) * toFullX - bs[0]) / bw;
      const double mx = std::floor(ms[0] + fx * mw);
      bool keep = true;
      if (mx >= 0 && my >= 0 && mx < v.andWidth && my < v.andHeight) {
        const uint8_t* row = v.andBits + maskStride * static_cast<uint64_t>(my);
        const uint32_t bit = static_cast<uint32_t>(mx);
        keep = (row[bit / 8] & (0x80u >> (bit % 8))) != 0;
      }
      alpha[x] = keep ? 0 : 255;
    }
  }
  return true;
}

// White palette entries of a 1-bit image are not painted.
bool ApplyWhiteKeeps(imaging::Image& image) {
  if (image.bpp != 1 || !EnsureAlpha(image)) return false;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* alpha = imaging::AlphaRow(image, y);
    for (uint32_t x = 0; x < image.width; ++x) {
      const imaging::PaletteEntry& c = image.palette[imaging::GetPixelIndex(image, x, y) & 1];
      alpha[x] = c.red == 255 && c.green == 255 && c.blue == 255 ? 0 : 255;
    }
  }
  return true;
}

bool ApplyTransparentColor(imaging::Image& image, uint32_t colorref) {
  if (!EnsureAlpha(image)) return false;
  const uint8_t red = colorref & 0xFF, green = (colorref >> 8) & 0xFF, blue = (colorref >> 16) & 0xFF;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* alpha = imaging::AlphaRow(image, y);
    for (uint32_t x = 0; x < image.width; ++x) {
      imaging::PaletteEntry c = imaging::GetPixelColor(image, x, y);
      alpha[x] = (c.red == red && c.green == green && c.blue == blue) ? 0 : 255;
    }
  }
  return true;
}

// ALPHABLEND: a premultiplied source alpha (AC_SRC_ALPHA) is undone on the
// colours, and the constant alpha scales whatever alpha there is.
bool ApplyBlend(imaging::Image& image, const BitmapVariant& v) {
  const bool perPixel = v.sourceAlpha && imaging::HasAlpha(image) && image.bpp == 24;
  if (!perPixel) image.alpha.clear();
  if (!EnsureAlpha(image)) return false;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* alpha = imaging::AlphaRow(image, y);
    uint8_t* row = imaging::Row(image, y);
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t a = alpha[x];
      if (perPixel && a > 0 && a < 255) {
        for (int c = 0; c < 3; ++c) {
          uint32_t straight = (uint32_t{row[x * 3 + c]} * 255 + a / 2) / a;
          row[x * 3 + c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
        }
      }
      alpha[x] = static_cast<uint8_t>((a * v.constantAlpha + 127) / 255);
    }
  }
  return true;
}

// MASKBLT: the mask bitmap selects the pixels that are painted. A mask of
// another size cannot be lined up and leaves the source opaque.
bool ApplyStencil(imaging::Image& image, const BitmapVariant& v, const gdi::DibDecodeOptions& steps) {
  imaging::Image mask;
  gdi::DibDecodeOptions o;
  o.stepX = steps.stepX;
  o.stepY = steps.stepY;
  if (gdi::DecodeEmfDib(*v.stencil, o, mask) != gdi::kDibOk || mask.bpp > 8 || mask.width != image.width ||
      mask.height != image.height) {
    return false;
  }
  if (!EnsureAlpha(image)) return false;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* alpha = imaging::AlphaRow(image, y);
    for (uint32_t x = 0; x < image.width; ++x) {
      alpha[x] = static_cast<int>(imaging::GetPixelIndex(mask, x, y)) == v.paintIndex ? 255 : 0;
    }
  }
  return true;
}

// The mask an alpha plane needs: none when all opaque, a stencil when every
// value is 0 or 255, else a soft mask (a stencil again under PDF/A-1, which
// allows no soft masks).
PixelMaskKind MaskFor(imaging::Image& image) {
  if (!imaging::HasAlpha(image)) return PixelMaskKind::kNone;
  bool opaque = true, binary = true;
  for (uint8_t a : image.alpha) {
    if (a != 255) opaque = false;
    if (a != 0 && a != 255) binary = false;
  }
  if (opaque) {
    image.alpha.clear();
    return PixelMaskKind::kNone;
  }
  return binary || Settings.pdfaEnabled ? PixelMaskKind::kStencil : PixelMaskKind::kSoftMask;
}

bool BuildPicture(const gdi::EmfDib& dib, const BitmapVariant& v, imaging::Image& image) {
  gdi::DibDecodeOptions o;
  o.keepAlphaByte = v.blend && v.sourceAlpha && dib.info.bitCount == 32;
  o.markRleHoles = v.rleHoles;
  o.rows = v.rows;
  const uint32_t width = static_cast<uint32_t>(dib.info.width);
  const uint32_t height = static_cast<uint32_t>(RowsOf(dib.info, v.rows));
  gdi::ChooseDecodeSteps(width, height, 0, 0, kMaxMetaBitmapPixels, o.stepX, o.stepY);
  if (gdi::DecodeEmfDib(dib, o, image) != gdi::kDibOk) return false;
  // Blits paint every pixel they carry; only what the record asks for below
  // makes any transparent.
  if (!o.keepAlphaByte && !o.markRleHoles) image.alpha.clear();
  if (v.andBits != nullptr && !ApplyAndMask(image, v, width, height)) image.alpha.clear();
  if (v.whiteKeeps && !ApplyWhiteKeeps(image)) image.alpha.clear();
  if (v.transparentKey && !ApplyTransparentColor(image, v.transparentColor)) return false;
  if (v.blend && !ApplyBlend(image, v)) return false;
  if (v.stencil != nullptr && !ApplyStencil(image, v, o)) image.alpha.clear();
  return true;
}

// How many bytes a 24-bit picture's samples deflate to, as the lossless
// form stores them; once more than `limit`, the rest is not compressed and
// a number above `limit` is returned.
uint64_t DeflatedSize(const imaging::Image& image, uint64_t limit) {
  z_stream z{};
  if (deflateInit(&z, kSpillLevel) != Z_OK) return UINT64_MAX;
  unsigned char out[16384];
  uint64_t total = 0;
  const uInt rowBytes = static_cast<uInt>(image.width) * 3;
  for (uint32_t y = 0; y <= image.height && total <= limit; ++y) {
    const bool last = y == image.height;
    z.next_in = last ? nullptr : const_cast<Bytef*>(imaging::Row(image, y));
    z.avail_in = last ? 0 : rowBytes;
    int ret = Z_OK;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      ret = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      total += sizeof out - z.avail_out;
    } while (ret == Z_OK && (z.avail_out == 0 || last));
    if (ret == Z_STREAM_ERROR) break;
  }
  deflateEnd(&z);
  return total;
}

// A colour picture without transparency, big enough for JPEG to pay, is
// saved as a JPEG file at the job's JPEG quality and embedded from it, when
// that is smaller than the lossless form (flat drawings deflate better than
// JPEG codes them); the file lies beside the temporary name's ".TMP" twin.
// nullptr when the lossless form is kept.
HPDF_Image LoadAsJpeg(HPDF_Doc doc, imaging::Image& picture, ImageCacheEntry& entry) {
  std::vector<uint8_t> encoded;
  const int quality = Settings.jpegQuality < 1 ? 1 : (Settings.jpegQuality > 100 ? 100 : Settings.jpegQuality);
  if (!imaging::EncodeJpeg(picture, quality, 0, encoded)) return nullptr;
  if (DeflatedSize(picture, encoded.size()) <= encoded.size()) return nullptr;
  char file[kImageFileNameSize];
  std::snprintf(file, sizeof file, "%s", entry.file);
  ReplaceExtension(file, sizeof file, ".jpg");
  const int fd = CreateExclusiveFile(file);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < encoded.size()) {
    const ssize_t n = write(fd, encoded.data() + done, encoded.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || done != encoded.size()) {
    unlink(file);
    return nullptr;
  }
  PdfExtError err;
  HPDF_Image image = LoadDelayedJpegImage(doc, file, &err);
  if (image == nullptr) {
    unlink(file);
    return nullptr;
  }
  std::snprintf(entry.file, sizeof entry.file, "%s", file);
  return image;
}

void DeleteEntryFiles(const ImageCacheEntry& e) {
  unlink(e.file);
  char twin[kImageFileNameSize];
  std::snprintf(twin, sizeof twin, "%s", e.file);
  ReplaceExtension(twin, sizeof twin, ".TMP");
  unlink(twin);
}

// Room for one more entry, in steps of kCacheGrowth.
bool GrowImageCache() {
  if (ImageCache.size() < ImageCache.capacity()) return true;
  try {
    ImageCache.reserve(ImageCache.capacity() + kCacheGrowth);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

const ImageCacheEntry* FindCachedImage(const char* key) {
  for (const ImageCacheEntry& e : ImageCache) {
    if (e.doc == MetaState.pdfDoc && std::strcmp(e.key, key) == 0) return &e;
  }
  return nullptr;
}

const ImageCacheEntry* CacheRecordBitmap(const gdi::EmfDib& dib, const BitmapVariant& variant) {
  HPDF_Doc doc = MetaState.pdfDoc;
  if (doc == nullptr || MetaState.pdfFailed || HPDF_GetError(doc) != HPDF_OK) return nullptr;
  if (dib.bmi == nullptr || dib.bits == nullptr || dib.info.width <= 0 || dib.info.height <= 0) return nullptr;
  ImageCacheEntry entry{};
  MakeKey(dib, variant, entry.key);
  if (const ImageCacheEntry* found = FindCachedImage(entry.key)) return found;

  imaging::Image picture;
  if (!BuildPicture(dib, variant, picture) || !GrowImageCache()) return nullptr;
  const PixelMaskKind mask = MaskFor(picture);
  if (extractedSaver != nullptr && Settings.extractedImagesPath[0] != '\0') {
    extractedSaver(picture, picture.bpp > 8 ? imaging::kFormatJpeg : imaging::kFormatPng);
  }

  // The spill file takes the unique temporary name's place beside its
  // ".TMP" twin; both go when the cache is emptied.
  const std::string made = CreateUniqueTempFile(TempFolder(Settings.tempPath));
  if (made.empty()) return nullptr;
  if (made.size() + 8 > kImageFileNameSize) {
    unlink(made.c_str());
    return nullptr;
  }
  std::snprintf(entry.file, sizeof entry.file, "%s", made.c_str());
  if (picture.bpp == 24 && mask == PixelMaskKind::kNone && picture.width >= kMinJpegSide &&
      picture.height >= kMinJpegSide) {
    entry.image = LoadAsJpeg(doc, picture, entry);
  }
  PdfExtError err;
  if (entry.image == nullptr) {
    ReplaceExtension(entry.file, sizeof entry.file, ".pix");
    entry.image = LoadPixelImage(doc, picture, mask, kSpillLevel, entry.file, &err);
  }
  if (entry.image == nullptr) {
    unlink(made.c_str());
    if (HPDF_GetError(doc) != HPDF_OK) MetaPdfOk(HPDF_GetError(doc));
    return nullptr;
  }
  entry.doc = doc;
  ImageCache.push_back(entry);  // room was made above
  return &ImageCache.back();
}

size_t ImageCacheCount() { return ImageCache.size(); }

void EmptyImageCache() {
  for (const ImageCacheEntry& e : ImageCache) DeleteEntryFiles(e);
  std::vector<ImageCacheEntry>().swap(ImageCache);
}

void SetExtractedImageSaver(ExtractedImageSaver saver) { extractedSaver = saver; }
