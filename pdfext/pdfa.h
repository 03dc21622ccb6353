// PDF/A-1 pieces built in place of libHaru's: the output intent with an
// embedded Adobe RGB (1998) ICC profile, and the XMP metadata stream.
#pragma once

#include "pdfext/pdfext_error.h"

#include <hpdf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kAdobeRgbIccSize = 560;

// The Adobe RGB (1998) ICC profile (version 2.1, display class, RGB data, XYZ
// connection space, ten tags), computed from the colour space's primaries,
// D65 white point and gamma 563/256.
std::array<std::uint8_t, kAdobeRgbIccSize> BuildAdobeRgbIccProfile();

// Adds to the catalog's /OutputIntents a GTS_PDFA1 output intent whose
// /DestOutputProfile is the Adobe RGB (1998) profile; 0 or an error code.
HPDF_STATUS AddPdfaOutputIntent(HPDF_Doc pdf, PdfExtError* err);

// What the XMP metadata says. Text is UTF-8; a null field is taken from the
// document information dictionary (converted back to UTF-8), an empty one is
// left out. Dates are PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'").
struct PdfaInfo {
  int conformance = 1;  // 0 = PDF/A-1a, 1 = PDF/A-1b
  const char* title = nullptr;
  const char* author = nullptr;
  const char* subject = nullptr;
  const char* keywords = nullptr;
  const char* creator = nullptr;
  const char* producer = nullptr;
  const char* creationDate = nullptr;
  const char* modDate = nullptr;
};

// The XMP packet for info (every field used as given, null = left out): UTF-8,
// escaped, with the PDF/A identification; 0 or an error code (a bad date).
HPDF_STATUS BuildPdfaXmp(const PdfaInfo& info, std::string& out, PdfExtError* err);

// Replaces the document's XMP metadata stream, as HPDF_PDFA_SetPDFAConformance
// left it (or makes one), by BuildPdfaXmp's packet: uncompressed, with
// /Type /Metadata /Subtype /XML; 0 or an error code.
HPDF_STATUS WritePdfaMetadata(HPDF_Doc pdf, const PdfaInfo& info, PdfExtError* err);
