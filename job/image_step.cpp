#include "job/image_step.h"

#include <hpdf_doc.h>

#include <cstdio>
#include <cstring>

#include "api/image_list.h"
#include "api/log.h"
#include "api/settings.h"
#include "job/error_handler.h"
#include "job/failure_policy.h"
#include "job/input_type.h"
#include "job/job_state.h"
#include "job/page_composition.h"
#include "pdfext/delayed_jpeg.h"
#include "pdfext/delayed_png.h"

namespace {

constexpr char kUnknownTypeText[] = "Image type not one of the following: jpg, png, gif, bmp, pcx, tga, tif, emf, wmf";

bool CountsAs(const char* path, const char* extension) {
  return EndsWithNoCase(path, extension) || IsSupportedImageFile(path, extension);
}

// The failure policy takes the image, or the run ends with the text.
void FailImage(HPDF_Doc doc, const char* path, const char* text) {
  if (!HandleFailedImage(doc, path, text)) RaiseJobError(text);
}

bool NeedsResave() {
  return Settings.rotateAngle || Settings.autoRotateMode || Settings.flip || Settings.mirror || Settings.grayscale ||
         Settings.negative || Settings.jpegRecompress;
}

int DpiFromDensity(int unit, int density) {
  if (density <= 0) return 0;
  if (unit == 1) return density;
  if (unit == 2) return static_cast<int>(density * 2.54 + 0.5);
  return 0;
}

// Resolution and details of a JPEG or PNG read from its header; the file is
// never decoded for them.
bool ReadHeaderDetails(const char* path, bool png, unsigned* width, unsigned* height, int* bpp, int* dpi,
                       char* error, size_t errorSize) {
  PdfExtError err;
  if (png) {
    PngLayout layout;
    if (InspectPngFile(path, &layout, &err) != 0) {
      snprintf(error, errorSize, "%s", err.text);
      return false;
    }
    *width = layout.width;
    *height = layout.height;
    int channels = layout.colorType == 2 ? 3 : layout.colorType == 6 ? 4 : layout.colorType == 4 ? 2 : 1;
    int bits = layout.colorType == 3 ? layout.bitDepth : layout.bitDepth * channels;
    *bpp = bits > 8 ? 24 : bits;
    *dpi = (layout.physUnit == 1 && layout.ppmX > 0) ? static_cast<int>(layout.ppmX * 0.0254 + 0.5) : 96;
    return true;
  }
  JpegHeaderInfo info;
  if (ReadJpegHeaderFromFile(path, &info, &err) != 0) {
    snprintf(error, errorSize, "%s", err.text);
    return false;
  }
  *width = info.width;
  *height = info.height;
  *bpp = info.components == 1 ? 8 : 24;
  int density = DpiFromDensity(info.densityUnit, info.xDensity);
  *dpi = density > 0 ? density : 96;
  return true;
}

// The JPEG and PNG branch: the file itself is embedded unless an
// adjustment asks for a re-save. False when the image was given to the
// failure policy.
bool PrepareJpegOrPng(HPDF_Doc doc, const char* path) {
  bool png = CountsAs(path, ".png") && !EndsWithNoCase(path, ".jpg");
  if (NeedsResave()) {
    FailImage(doc, path, png ? "PNG could not be manipulated" : "JPG could not be manipulated");
    return false;
  }
  if (!Settings.logImageDetails && !Settings.useImageDpi) return true;
  unsigned width = 0, height = 0;
  int bpp = 0, dpi = 96;
  char error[300];
  if (!ReadHeaderDetails(path, png, &width, &height, &bpp, &dpi, error, sizeof error)) {
    char text[500];
    snprintf(text, sizeof text, "%s: %s", png ? "PNG image load failed" : "JPG image load failed", error);
    FailImage(doc, path, text);
    return false;
  }
  if (Settings.logImageDetails)
    LogLine("%ld x %ld (%ld bpp, %ld DPI)", static_cast<long>(width), static_cast<long>(height),
            static_cast<long>(bpp), static_cast<long>(dpi));
  if (Settings.useImageDpi) CurrentDpi = DotsPerInch{static_cast<unsigned>(dpi), static_cast<unsigned>(dpi)};
  return true;
}

// Embeds one file; null when the failure policy took it.
HPDF_Image EmbedFile(HPDF_Doc doc, const char* inputPath, const char* embedName) {
  PdfExtError err;
  HPDF_Image image = nullptr;
  if (EndsWithNoCase(embedName, ".jpg") || IsSupportedImageFile(inputPath, ".jpg")) {
    image = LoadDelayedJpegImage(doc, embedName, &err);
  } else if (EndsWithNoCase(embedName, ".png") || IsSupportedImageFile(inputPath, ".png")) {
    if (!FileExists(embedName)) {
      FailImage(doc, embedName, "Image does not exist");
      return nullptr;
    }
    image = LoadDelayedPngImage(doc, embedName, &err);
  } else {
    FailImage(doc, embedName, kUnknownTypeText);
    return nullptr;
  }
  if (image != nullptr) return image;
  if (err.text[0] != '\0') LogLine("ERROR: %s: %s", embedName, err.text);
  HPDF_STATUS code = err.code != 0 ? err.code : HPDF_INVALID_IMAGE;
  if (HandleFailedImage(doc, embedName, PdfErrorName(static_cast<uint32_t>(code)))) return nullptr;
  RaisePdfError(code, 0);
}

bool PassesMinimumSize(unsigned width, unsigned height) {
  long w = static_cast<long>(width), h = static_cast<long>(height);
  if (w < Settings.minImageWidth) {
    LogLine("Skipping image: width %ld < min required image width %ld", w, static_cast<long>(Settings.minImageWidth));
    return false;
  }
  if (h < Settings.minImageHeight) {
    LogLine("Skipping image: height %ld < min required image height %ld", h,
            static_cast<long>(Settings.minImageHeight));
    return false;
  }
  return true;
}

}  // namespace

bool ConvertImageSlot(HPDF_Doc doc, int slot, ImageStepOutcome* outcome) {
  const char* path = ImageList.imagePaths[slot];
  LogLine("%04d: [%s]", slot + 1, path);
  CurrentDpi = DotsPerInch{static_cast<unsigned>(Settings.defaultDpi), static_cast<unsigned>(Settings.defaultDpi)};

  if (!FileExists(path)) {
    FailImage(doc, path, "Image does not exist");
    return true;
  }

  if (CountsAs(path, ".jpg") || CountsAs(path, ".png")) {
    if (!PrepareJpegOrPng(doc, path)) return true;
  } else {
    static const char* const kLater[][2] = {{".gif", "GIF"}, {".bmp", "BMP"}, {".pcx", "PCX"}, {".tga", "TGA"},
                                            {".tif", "TIF"}, {".wmf", "WMF"}, {".emf", "EMF"}};
    for (const auto& type : kLater) {
      if (!CountsAs(path, type[0])) continue;
      char text[200];
      snprintf(text, sizeof text, "%s images are not supported in this version", type[1]);
      RaiseJobError(text);
    }
    FailImage(doc, path, kUnknownTypeText);
    return true;
  }

  HPDF_Image image = EmbedFile(doc, path, path);
  if (image == nullptr) return true;
  unsigned width = HPDF_Image_GetWidth(image);
  unsigned height = HPDF_Image_GetHeight(image);
  if (!PassesMinimumSize(width, height)) return true;

  PlacedImage placed;
  ComposePage(doc, slot, 0, path, image, width, height, &placed);
  outcome->MarkPage(slot);
  if (placed.outlineItem != nullptr && placed.destination != nullptr) {
    HPDF_Outline_SetDestination(placed.outlineItem, placed.destination);
    CheckPdf();
  }
  return true;
}
