// Adjustments of decoded images and the temporary files they are saved in.
#pragma once

#include "imaging/image.h"

// The kit's own codes for the two encoders, and the raw 1-bit file.
constexpr int kSaveJpeg = imaging::kFormatJpeg;
constexpr int kSavePng = imaging::kFormatPng;
constexpr int kSaveCcittRaw = 99;

// Text of the current image's failure (500 characters).
extern char ImageErrorText[500];

// Rotation (or automatic rotation), flip, mirror, grey and negative, in
// that order; false when one of them fails.
bool ApplyImageAdjustments(imaging::Image& image);

// The temporary format for the image (3 JPEG or 4 PNG) by the settings and
// its depth; prepares the encoder and, with nameOut, makes a temporary name
// with the format's extension.
int ChooseTempImageFormat(imaging::Image& image, char* nameOut);

// The image stamp's save: format choice and save, no adjustments.
bool SaveTempImage(imaging::Image& image);

// ImageErrorText := context, ": " and the kit's text when it has one.
void FormatImageError(const imaging::Image& image, const char* context);

// Adjusts, chooses the format, makes a temporary name in nameOut (261
// bytes) and saves; a 1-bit PNG-bound image becomes the raw ".ccitt" file.
bool ConvertToTempImage(imaging::Image& image, char* nameOut);

// As ConvertToTempImage into a name the caller gives (its extension is
// replaced by the chosen format's).
bool ConvertImageToFile(imaging::Image& image, char* path);

// Composites the alpha plane onto white and drops it (PDF/A-1 allows no
// soft masks); 24-bit afterwards when there was an alpha plane.
bool FlattenAlphaOnWhite(imaging::Image& image);

// Saves in format 3, 4 or 99 (the raw 1-bit file); true on success.
bool SaveImageFile(imaging::Image& image, int format, const char* path);

// A numbered copy in the extracted-images folder ("%03d.png" or ".jpg").
bool SaveExtractedImage(imaging::Image& image, int format);
