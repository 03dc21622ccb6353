// The converter's document-wide image cache: every bitmap a metafile draws
// becomes one PDF image, found again by the MD5 digest of what makes its
// pixels (header, colour table, bits, and whatever the record adds: an
// AND mask, a mask bitmap, a transparent colour, blend values), so a
// bitmap drawn again, on any page or metafile of the document, is neither
// decoded nor embedded twice. Entries live until ResetImageCache.
#pragma once

#include "metafile/converter.h"

#include <hpdf.h>

#include <cstddef>
#include <cstdint>

#include "gdi/emf_reader.h"
#include "imaging/image.h"

constexpr size_t kImageFileNameSize = 264;
constexpr size_t kImageKeySize = 36;

// Bitmaps above this many pixels are decoded coarser (every n-th column and
// row) until they fit: no metafile picture needs more, and a few bytes of
// compressed bits must not cost gigabytes.
constexpr uint64_t kMaxMetaBitmapPixels = uint64_t{1} << 24;

// Colour bitmaps at least this wide and high become JPEG images when that
// is smaller than their lossless form; smaller ones, and those with
// transparent pixels, stay lossless.
constexpr uint32_t kMinJpegSide = 16;

struct ImageCacheEntry {
  char file[kImageFileNameSize];  // the image's data, copied at save time: JPEG or deflated samples
  HPDF_Image image;
  char key[kImageKeySize];        // 32 upper-case hexadecimal digits
  HPDF_Doc doc;                   // the document the image belongs to
};

// What a record asks of its bitmap beyond the plain picture.
struct BitmapVariant {
  // The blit after a SRCAND mask (SRCINVERT or SRCPAINT): where the mask is
  // white the destination stays, elsewhere the bitmap is painted. Top-down
  // rows of andWidth bits, 4-byte aligned, a set bit for a white pixel.
  // The two source rectangles (left, top, width, height in top-down pixels,
  // signed) line the mask's pixels up with the bitmap's.
  const uint8_t* andBits = nullptr;
  size_t andBitsSize = 0;
  int andWidth = 0, andHeight = 0;
  double andSource[4] = {};
  double bitmapSource[4] = {};
  // A SRCAND of a 1-bit bitmap on its own: its white pixels leave the
  // destination as it is.
  bool whiteKeeps = false;
  // TRANSPARENTBLT: pixels of this COLORREF (0x00BBGGRR) are not painted.
  bool transparentKey = false;
  uint32_t transparentColor = 0;
  // ALPHABLEND: constant alpha, and AC_SRC_ALPHA (premultiplied 32-bit source).
  bool blend = false;
  uint8_t constantAlpha = 255;
  bool sourceAlpha = false;
  // MASKBLT: a 1-bit mask of the source's size; pixels whose mask index is
  // not `paintIndex` are not painted.
  const gdi::EmfDib* stencil = nullptr;
  int paintIndex = 1;
  // RLE bitmaps drawn one to one: pixels the codes skip are not painted.
  bool rleHoles = false;
  // SETDIBITSTODEVICE bands: only this many stored rows (0 = all).
  uint32_t rows = 0;
};

// The entry for a record's bitmap, found or made; nullptr when none can be
// made (bad or oversized bitmap, temporary file or PDF failure).
const ImageCacheEntry* CacheRecordBitmap(const gdi::EmfDib& dib, const BitmapVariant& variant);

// The first entry of the current document with this key, or nullptr.
const ImageCacheEntry* FindCachedImage(const char* key);

// Number of entries (all documents since the last reset).
size_t ImageCacheCount();

// Empties the cache: deletes every entry's file and its ".TMP" twin.
void EmptyImageCache();

// SetExtractedImageSaver is declared in metafile/converter.h.
