// CCITT G4 image data embedded from a range of a file (a TIFF page's strip):
// the bytes are copied unchanged into the document while it is written.
#pragma once

#include "pdfext/pdfext.h"

#include <hpdf.h>

#include <cstdint>
