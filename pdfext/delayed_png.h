// PNG images embedded from their files. The whole file is checked with libpng
// when the image is loaded; its data is read again only while the document is
// written: the compressed IDAT data unchanged (FlateDecode, PNG predictors)
// where the PDF can take the PNG's own form, decoded and compressed anew
// otherwise. Transparency becomes a colour-key /Mask where it is exact, else
// a soft mask (/SMask) image.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstddef>
#include <cstdint>

// The same check for PNG data in memory.
HPDF_STATUS InspectPngMemory(const std::uint8_t* data, std::size_t size, PngLayout* layout,
                             PdfExtError* err);
