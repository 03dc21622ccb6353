// The image cache: decode a record's bitmap once per document, apply what
// the record adds (mask merge, stencil, transparent colour, blend), and hand
// it to pdfext, which deflates it into a spill file at once; the document
// copies that file at save time, so no pixels stay in memory.
#include "metafile/image_cache.h"

#include <unistd.h>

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
  if (v.mergeBits != nullptr) {
    HashBytes(&ctx, "merge", 5);
    HashWord(&ctx, static_cast<uint32_t>(v.mergeWidth));
    HashWord(&ctx, static_cast<uint32_t>(v.mergeHeight));
    HashWord(&ctx, static_cast<uint32_t>(v.mergeBitsSize));
    HashBytes(&ctx, v.mergeBits, v.mergeBitsSize);
  }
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

uint64_t PixelCount(const gdi::DibInfo& info, uint32_t rows) {
  uint64_t height = static_cast<uint64_t>(info.height);
  if (rows != 0 && rows < height) height = rows;
  return static_cast<uint64_t>(info.width) * height;
}

// Set mask bits whiten the pixels of a 24-bit image. Only when the mask has
// the image's size and holds all its rows; otherwise the image stays as it is.
void MergeMask(imaging::Image& image, const BitmapVariant& v) {
  if (image.bpp != 24 || v.mergeWidth <= 0 || v.mergeHeight <= 0 ||
      static_cast<uint32_t>(v.mergeWidth) != image.width || static_cast<uint32_t>(v.mergeHeight) != image.height) {
    return;
  }
  const uint64_t maskStride = ((uint64_t{image.width} + 31) / 32) * 4;
  if (maskStride * image.height > v.mergeBitsSize) return;
  for (uint32_t r = 0; r < image.height; ++r) {
    const uint8_t* maskRow = v.mergeBits + maskStride * r;
    uint8_t* row = imaging::Row(image, image.height - 1 - r);  // mask rows are top-down
    for (uint32_t x = 0; x < image.width; ++x) {
      if (maskRow[x / 8] & (0x80u >> (x % 8))) std::memset(row + size_t{x} * 3, 0xFF, 3);
    }
  }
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
bool ApplyStencil(imaging::Image& image, const BitmapVariant& v) {
  imaging::Image mask;
  gdi::DibDecodeOptions o;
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
  if (gdi::DecodeEmfDib(dib, o, image) != gdi::kDibOk) return false;
  // Blits paint every pixel they carry; only what the record asks for below
  // makes any transparent.
  if (!o.keepAlphaByte && !o.markRleHoles) image.alpha.clear();
  if (v.mergeBits != nullptr && dib.info.bitCount == 24) MergeMask(image, v);
  if (v.transparentKey && !ApplyTransparentColor(image, v.transparentColor)) return false;
  if (v.blend && !ApplyBlend(image, v)) return false;
  if (v.stencil != nullptr && !ApplyStencil(image, v)) image.alpha.clear();
  return true;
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
  if (dib.bmi == nullptr || dib.bits == nullptr || dib.info.width <= 0 || dib.info.height <= 0 ||
      PixelCount(dib.info, variant.rows) > kMaxMetaBitmapPixels) {
    return nullptr;
  }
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
  ReplaceExtension(entry.file, sizeof entry.file, ".pix");
  PdfExtError err;
  entry.image = LoadPixelImage(doc, picture, mask, kSpillLevel, entry.file, &err);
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
