// CCITT G4 images: data embedded from a range of a file (a TIFF page's
// strip), copied unchanged into the document while it is written; and
// packed 1-bit rows that libHaru codes as G4 when they are loaded.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstdint>
