// Checks of PNG files made ahead of their loading, on worker threads (see
// PngChecksAhead in pdfext.h), and their hand-over to the loader.
#pragma once

#include "pdfext/pdfext.h"

#include <sys/stat.h>

#include <cstdio>

// What the check of one file gave: its result, layout, IHDR data and
// failure text, exactly as a check at load time gives them.
struct PngVerdict {
  HPDF_STATUS status = HPDF_OK;
  PngLayout layout;
  unsigned char ihdr[13] = {};
  PdfExtError err;
};

// The whole check of an open PNG file (the loader's, also run ahead).
HPDF_STATUS InspectPngStream(FILE* file, const char* name, PngLayout* layout, unsigned char ihdr[13],
                             PdfExtError* err);

// The verdict made ahead for `path`, when there is one for the file as it
// is now (`st` from the loader's open file): waits while a worker is at it.
// False when the loader must check the file itself (nothing ahead, the file
// changed since, or its check not begun, which is then left to the loader).
bool TakeVerdictMadeAhead(const char* path, const struct stat& st, PngVerdict* out);
