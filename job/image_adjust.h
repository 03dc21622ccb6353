// Adjustments of decoded images and the temporary files they are saved in.
#pragma once

#include <string>

#include "imaging/image.h"

#include "core/settings.h"

// The imaging layer's codes for the two encoders, and the raw 1-bit file.
constexpr int kSaveJpeg = kTempFormatJpeg;
constexpr int kSavePng = kTempFormatPng;
constexpr int kSaveCcittRaw = kTempFormatCcittRaw;
static_assert(kSaveJpeg == imaging::kFormatJpeg && kSavePng == imaging::kFormatPng);

// Rotation (or automatic rotation), flip, mirror, grey and negative, in
// that order; false when one of them fails.
bool ApplyImageAdjustments(imaging::Image& image);

// The format asked of a temporary image and the JPEG quality it is saved at.
struct TempImageFormat {
  int format;       // kTempFormatAuto, kSaveJpeg or kSavePng
  int jpegQuality;  // 1 to 100
};

// What the settings ask for the temporary images of inputs other than JPEG
// and PNG (and of metafiles and stamps).
TempImageFormat TempFormatFromSettings();

// The temporary format for the image (3 JPEG or 4 PNG) by the format asked
// and its depth; prepares the encoder and, with nameOut, makes a temporary
// name with the format's extension.
int ChooseTempImageFormat(imaging::Image& image, TempImageFormat wanted, std::string* nameOut);

// The image stamp's save: format choice and save, no adjustments.
bool SaveTempImage(imaging::Image& image);

// The text of an image's failure: context, ": " and the imaging layer's
// text when it has one.
std::string ImageFailureText(const imaging::Image& image, const char* context);

// Adjusts, chooses the format, makes a temporary name in nameOut and saves;
// a black-and-white PNG-bound image without alpha becomes the raw ".ccitt"
// file. Alpha stays only in a PNG outside PDF/A. Returns the format written
// (kSaveJpeg, kSavePng or kSaveCcittRaw), 0 on failure.
int ConvertToTempImage(imaging::Image& image, std::string& nameOut, TempImageFormat wanted = TempFormatFromSettings());

// As ConvertToTempImage into a name the caller gives (its extension is
// replaced by the chosen format's).
int ConvertImageToFile(imaging::Image& image, std::string& path, TempImageFormat wanted = TempFormatFromSettings());

// Composites the alpha plane onto white and drops it (for a JPEG, and for
// PDF/A-1, which allows no soft masks). A palette image whose pixels are
// opaque or fully transparent keeps its depth (the transparent ones take a
// white entry), an 8-bit grey image stays grey; any other becomes 24-bit.
bool FlattenAlphaOnWhite(imaging::Image& image);

// Saves in format 3, 4 or 99 (the raw 1-bit file); true on success.
bool SaveImageFile(imaging::Image& image, int format, const char* path);

// A numbered copy in the extracted-images folder ("%03d.png" or ".jpg").
bool SaveExtractedImage(imaging::Image& image, int format);
