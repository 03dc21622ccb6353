// Typing of input files through the host's extension options.
#pragma once

// True when the file counts as the type named by extension (".jpg", ...)
// through the numeric-extension, ".tmp" or extension-map options. It does
// not test the plain extension of path.
bool IsSupportedImageFile(const char* path, const char* extension);

// The TIFF header test: magic 42 in the byte order of the first two bytes.
bool IsTiffFile(const char* path);

// The placeable-metafile key at the start of the file.
bool IsPlaceableWmf(const char* path);
