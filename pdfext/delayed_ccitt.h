// CCITT G4 image data embedded from a range of a file (a TIFF page's strip):
// the bytes are copied unchanged into the document while it is written.
#pragma once

#include "pdfext/pdfext_error.h"

#include <hpdf.h>

#include <cstdint>

struct CcittStripSource {
  const char* path;
  std::uint64_t offset;    // of the G4 data in the file
  std::uint64_t length;
  std::uint64_t fileSize;  // the file must still have this size when written
  std::uint32_t width;
  std::uint32_t height;
  bool minIsBlack;         // 0 bits are black in the data
};

// Loads the strip as a delayed 1-bit image of `pdf`; NULL on failure, with
// nothing added to the document and its error record untouched.
HPDF_Image LoadDelayedCcittImage(HPDF_Doc pdf, const CcittStripSource& source, PdfExtError* err);
