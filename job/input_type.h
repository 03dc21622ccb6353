// Typing of input files through the host's extension options.
#pragma once

// IsTiffFile, the TIFF header test, comes with the TIFF OCR reader.
#include "job/ocr_text.h"

// True when the file counts as the type named by extension (".jpg", ...)
// through the numeric-extension, ".tmp" or extension-map options. It does
// not test the plain extension of path.
bool IsSupportedImageFile(const char* path, const char* extension);

// The placeable-metafile key at the start of the file.
bool IsPlaceableWmf(const char* path);

// True when the path (or pattern text) counts as one of the nine image types.
bool PassesImageTypeTest(const char* path);

// Appends every matching image file of the pattern's folder to the image
// list; always 0.
int ExpandWildcardIntoImageList(const char* pattern);
