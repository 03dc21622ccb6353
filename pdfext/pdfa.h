// PDF/A-1 pieces built in place of libHaru's: the output intent with an
// embedded Adobe RGB (1998) ICC profile, and the XMP metadata stream.
#pragma once

#include "pdfext/pdfext.h"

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

// The XMP packet for info (every field used as given, null = left out): UTF-8,
// escaped, with the PDF/A identification; 0 or an error code (a bad date).
HPDF_STATUS BuildPdfaXmp(const PdfaInfo& info, std::string& out, PdfExtError* err);
