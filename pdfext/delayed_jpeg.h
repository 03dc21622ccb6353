// JPEG images embedded from their files: the header is read when the image is
// loaded, the file's bytes are copied unchanged into the document only while
// it is written (DCTDecode), one image at a time.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstddef>
#include <cstdint>

struct JpegHeaderInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;          // 1 grey, 3 colour, 4 CMYK/YCCK
  int bitsPerComponent = 0;    // always 8 for an accepted file
  bool adobeMarker = false;    // an Adobe APP14 marker was seen
  int densityUnit = 0;         // JFIF: 0 none (aspect only), 1 dots per inch, 2 dots per cm
  int xDensity = 0;            // JFIF density, 0 when absent
  int yDensity = 0;
  const char* colorSpace = "";  // PDF colour space name: DeviceGray, DeviceRGB, DeviceCMYK
};

// Reads and checks the header of a JPEG file; 0 or a libHaru error code.
HPDF_STATUS ReadJpegHeaderFromFile(const char* path, JpegHeaderInfo* info, PdfExtError* err);

// Reads and checks the header of JPEG data in memory; 0 or a libHaru error code.
HPDF_STATUS ReadJpegHeaderFromMemory(const std::uint8_t* data, std::size_t size, JpegHeaderInfo* info,
                                     PdfExtError* err);
