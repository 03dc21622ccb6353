// PNG images embedded from their files. The whole file is checked with libpng
// when the image is loaded; its data is read again only while the document is
// written: the compressed IDAT data unchanged (FlateDecode, PNG predictors)
// where the PDF can take the PNG's own form, decoded and compressed anew
// otherwise. Transparency becomes a colour-key /Mask where it is exact, else
// a soft mask (/SMask) image.
#pragma once

#include "pdfext/pdfext_error.h"

#include <hpdf.h>

#include <cstddef>
#include <cstdint>

enum class PngMaskKind {
  kNone,      // opaque
  kColorKey,  // /Mask array of sample ranges
  kSoftMask,  // /SMask image from the alpha channel or tRNS
};

struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;         // the PNG's bits per sample
  int colorType = 0;        // the PNG's colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  bool interlaced = false;
  int paletteSize = 0;      // PLTE entries (colour type 3)
  bool hasTrns = false;     // a tRNS chunk is present
  std::uint32_t ppmX = 0;   // pHYs pixels per unit, 0 when absent
  std::uint32_t ppmY = 0;
  int physUnit = 0;         // pHYs unit: 1 = metre, 0 = aspect ratio only

  bool passThrough = false;  // the image stream is the file's IDAT data
  int outBits = 0;           // BitsPerComponent of the image stream (1, 2, 4 or 8)
  int outColors = 0;         // samples per pixel of the image stream (1 or 3)
  PngMaskKind mask = PngMaskKind::kNone;
  int keyCount = 0;                 // numbers in keyRanges (2 per component)
  std::uint32_t keyRanges[6] = {};  // colour-key /Mask values
  std::uint64_t idatBytes = 0;      // compressed image data in the file
};

// Checks a whole PNG file (every row decoded) and works out how it is
// embedded; 0 or a libHaru error code (HPDF_INVALID_PNG_IMAGE, HPDF_LIBPNG_ERROR, ...).
HPDF_STATUS InspectPngFile(const char* path, PngLayout* layout, PdfExtError* err);

// The same check for PNG data in memory.
HPDF_STATUS InspectPngMemory(const std::uint8_t* data, std::size_t size, PngLayout* layout,
                             PdfExtError* err);

// Loads a PNG file as a delayed image of `pdf` (with its soft mask, when it
// needs one); NULL on failure, with nothing added to the document and its
// error record untouched. The file must still exist unchanged when the
// document is saved, or the save fails.
HPDF_Image LoadDelayedPngImage(HPDF_Doc pdf, const char* path, PdfExtError* err);
