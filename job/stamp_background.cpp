/*
 * Loads the optional stamp and background into a new PDF document and later draws the stamp on its
 * pages. Each loader ends with a JPEG or PNG handed to libHaru and keeps the image, with its size
 * in points, in Document, where DrawStamp and the page composition find it. Both borrow the shared
 * CurrentDpi for the size conversion and put the old value back. Loading has to come before
 * drawing, and again for each new document, because a libHaru image belongs to the document it was
 * loaded into.
 */
#include "job/stamp_background.h"

#include <cstdio>

#include "core/log.h"
#include "core/settings.h"
#include "imaging/image.h"
#include "job/document_state.h"
#include "job/metafile_step.h"
#include "job/error_handler.h"
#include "job/image_adjust.h"
#include "job/input_type.h"
#include "job/job_state.h"
#include "job/page_composition.h"
#include "job/temp_files.h"
#include "pdfext/pdfext.h"
#include "platform/ascii.h"


namespace {

// Owns a decoded image and destroys it when the scope ends, so the code using it needs no clean-up
// call.
struct DecodedImage {
  imaging::Image image;
  ~DecodedImage() { imaging::Destroy(image); }
};

// Either test is enough, so a file can count as more than one type; the order in which callers ask
// then decides.
bool CountsAs(const char* path, const char* extension) {
  return EndsWithNoCase(path, extension) || IsSupportedImageFile(path, extension);
}

struct StampType {
  const char* extension;
  int kitFormat;
  const char* name;
};

// Searched from the top, and the first matching row wins.
const StampType kConvertedStampTypes[] = {{".gif", imaging::kFormatGif, "GIF"},
                                          {".bmp", imaging::kFormatBmp, "BMP"},
                                          {".pcx", imaging::kFormatPcx, "PCX"},
                                          {".tga", imaging::kFormatTga, "TGA"},
                                          {".tif", imaging::kFormatTiff, "TIF"}};

// Loads a JPEG or PNG file with the error handler in place: a file the
// library cannot use ends the run with the library's error.
HPDF_Image LoadIntoDocument(HPDF_Doc doc, const char* path, bool png) {
  PdfExtError err;
  HPDF_Image image = png ? LoadDelayedPngImage(doc, path, &err) : LoadDelayedJpegImage(doc, path, &err);
  if (image != nullptr) return image;
  if (err.text[0]) LogLine("ERROR: %s: %s", path, err.text);
  // A failure that brought no code is raised as HPDF_INVALID_IMAGE, so the error raised is not 0.
  RaisePdfError(err.code != 0 ? err.code : HPDF_INVALID_IMAGE, 0);
}

void LoadStamp(HPDF_Doc doc) {
  // Cleared before any return, so that a document without a usable stamp does not keep the image
  // of the one before.
  Document.CurrentStamp = StampImage{};
  if (Settings.stampImagePath[0] == '\0') return;
  const char* stampPath = Settings.stampImagePath;
  LogLine("Image Stamp [%s]", stampPath);
  // Its failures end the run with a text naming it.
  ImageInProgress inProgress(stampPath);
  const char* stampFile = stampPath;
  char text[100];

  if (CountsAs(stampPath, ".jpg") || CountsAs(stampPath, ".png")) {
    // The information is read just for the log line, yet a failure to read it ends the run here,
    // before the image is loaded into the document.
    if (Settings.logImageDetails) {
      bool png = CountsAs(stampPath, ".png") && !CountsAs(stampPath, ".jpg");
      DecodedImage decoded;
      if (!imaging::LoadInfo(decoded.image, stampPath, png ? imaging::kFormatPng : imaging::kFormatJpeg)) {
        RaiseJobError(ImageFailureText(decoded.image, png ? "PNG stamp image load failed" : "JPG stamp image load failed").c_str(),
                      stampPath);
      }
      const imaging::Image& i = decoded.image;
      LogLine("%ld x %ld (%ld bpp, %ld DPI)", static_cast<long>(i.width), static_cast<long>(i.height),
              static_cast<long>(i.bpp), static_cast<long>(i.xDpi));
    }
  } else {
    // libHaru takes only JPEG and PNG here, so these types are decoded and saved as a temporary
    // image first. A file matching nothing leaves stampFile unchanged and is dropped by the type
    // test below.
    const StampType* type = nullptr;
    for (const StampType& candidate : kConvertedStampTypes)
      if (CountsAs(stampPath, candidate.extension)) {
        type = &candidate;
        break;
      }
    if (type != nullptr) {
      DecodedImage decoded;
      if (!imaging::Load(decoded.image, stampPath, type->kitFormat, 0)) {
        snprintf(text, sizeof text, "%s stamp image load failed", type->name);
        RaiseJobError(ImageFailureText(decoded.image, text).c_str(), stampPath);
      }
      if (!imaging::IsValid(decoded.image)) {
        snprintf(text, sizeof text, "%s stamp image not valid", type->name);
        RaiseJobError(text, stampPath);
      }
      if (!SaveTempImage(decoded.image)) {
        snprintf(text, sizeof text, "%s stamp image could not be converted", type->name);
        RaiseJobError(text, stampPath);
      }
      // Points into the string held by Document, which must not change until the image has been
      // loaded.
      stampFile = Document.StampTempFile.c_str();
    } else if (CountsAs(stampPath, ".wmf") || CountsAs(stampPath, ".emf")) {
      // A metafile stamp is always rasterised.
      stampFile = ConvertMetafileStamp(stampPath);
    }
  }

  // Tested again because stampFile may now be the converted file. JPEG takes precedence over PNG,
  // as in the logging branch above.
  bool jpeg = EndsWithNoCase(stampFile, ".jpg") || IsSupportedImageFile(stampFile, ".jpg");
  bool png = !jpeg && (EndsWithNoCase(stampFile, ".png") || IsSupportedImageFile(stampFile, ".png"));
  if (!jpeg && !png) return;  // a stamp of no known type is passed over
  HPDF_Image image = LoadIntoDocument(doc, stampFile, png);
  // The stamp is sized at the run's own resolution, not at whatever an
  // earlier document left behind.
  DotsPerInch saved = CurrentDpi;
  CurrentDpi = DotsPerInch{static_cast<unsigned>(Settings.defaultDpi), static_cast<unsigned>(Settings.defaultDpi)};
  Document.CurrentStamp.image = image;
  // At 300 DPI, a stamp 600 pixels wide measures 600 * 72 / 300 = 144 points.
  Document.CurrentStamp.widthPoints = PixelsToPointsX(HPDF_Image_GetWidth(image));
  Document.CurrentStamp.heightPoints = PixelsToPointsY(HPDF_Image_GetHeight(image));
  CurrentDpi = saved;
}

void LoadBackground(HPDF_Doc doc) {
  Document.CurrentBackground = BackgroundImage{};
  const char* path = Settings.backgroundImagePath;
  if (path[0] == '\0') return;
  ImageInProgress inProgress(path);
  bool jpeg = CountsAs(path, ".jpg");
  bool png = !jpeg && CountsAs(path, ".png");
  // Unlike a stamp, a background of another type is not converted but passed over.
  if (!jpeg && !png) return;
  {
    DecodedImage decoded;
    // Failure is tolerated here, since this step supplies only the resolution and the log line;
    // LoadIntoDocument decides whether the file can be used.
    if (imaging::LoadInfo(decoded.image, path, png ? imaging::kFormatPng : imaging::kFormatJpeg)) {
      const imaging::Image& i = decoded.image;
      if (Settings.logImageDetails)
        LogLine("Background image %ld x %ld (%ld bpp, %ld DPI)", static_cast<long>(i.width),
                static_cast<long>(i.height), static_cast<long>(i.bpp), static_cast<long>(i.xDpi));
      // A configured resolution takes precedence. The file's own replaces only a 0, and then stays
      // in Settings.
      if (Settings.backgroundImageDpi == 0) Settings.backgroundImageDpi = i.xDpi;
    }
  }
  HPDF_Image image = LoadIntoDocument(doc, path, png);
  // Without a resolution of its own the background is sized at the
  // default resolution, never divided by 0.
  unsigned dpi = Settings.backgroundImageDpi > 0 ? static_cast<unsigned>(Settings.backgroundImageDpi)
                                                 : static_cast<unsigned>(Settings.defaultDpi);
  DotsPerInch saved = CurrentDpi;
  CurrentDpi = DotsPerInch{dpi, dpi};
  Document.CurrentBackground.image = image;
  // 2480 pixels at 300 DPI give 595.2 points; ComposePage derives the page size from this.
  Document.CurrentBackground.widthPoints = PixelsToPointsX(HPDF_Image_GetWidth(image));
  Document.CurrentBackground.heightPoints = PixelsToPointsY(HPDF_Image_GetHeight(image));
  CurrentDpi = saved;
  JobResetState.backgroundWidthPoints = Document.CurrentBackground.widthPoints;
  JobResetState.backgroundHeightPoints = Document.CurrentBackground.heightPoints;
}

}  // namespace

void LoadStampAndBackground(HPDF_Doc doc) {
  LoadStamp(doc);
  LoadBackground(doc);
}

// Shrinks the stamp if needed but never enlarges it, keeping its proportions, and does nothing
// when no stamp was loaded or its size is not positive.
void DrawStamp(HPDF_Doc doc, HPDF_Page page) {
  (void)doc;
  const float stampW = Document.CurrentStamp.widthPoints, stampH = Document.CurrentStamp.heightPoints;
  if (Document.CurrentStamp.image == nullptr || !(stampW > 0) || !(stampH > 0)) return;
  const float W = HPDF_Page_GetWidth(page), H = HPDF_Page_GetHeight(page);
  const float margin = Settings.stampMargin;
  // A centred axis ignores the margin. On the others it is reserved at both edges, so a shrunk
  // stamp does not touch the far side.
  const float marginW = Settings.stampHorizontal == kAlignCentre ? 0.0f : 2 * margin;
  const float marginH = Settings.stampVertical == kAlignCentre ? 0.0f : 2 * margin;
  float w = stampW, h = stampH;
  // On a page 595 points wide with a margin of 20, a stamp of 800 x 400 becomes 555 x 277.5.
  if (marginW + stampW > W) {
    // A page narrower than its margins never mirrors the stamp.
    w = W - marginW > 0 ? W - marginW : 0;
    h = w * stampH / stampW;
  }
  // Works on the height left by the first step and can only reduce the width further, so the width
  // still fits. With a page height of 200 the example goes on to 320 x 160.
  if (marginH + h > H) {
    h = H - marginH > 0 ? H - marginH : 0;
    w = h * stampW / stampH;
  }
  // Margins that use up the page leave nothing to draw, and the link is omitted too.
  if (!(w > 0) || !(h > 0)) return;
  float x = 0, y = 0;
  // y counts from the bottom of the page, so kAlignStart is the top edge.
  switch (Settings.stampVertical) {
    case kAlignStart: y = H - h - margin; break;
    case kAlignCentre: y = H * 0.5f - h * 0.5f; break;
    default: y = margin; break;
  }
  switch (Settings.stampHorizontal) {
    case kAlignStart: x = margin; break;
    case kAlignCentre: x = W * 0.5f - w * 0.5f; break;
    default: x = W - w - margin; break;
  }
  HPDF_Page_DrawImage(page, Document.CurrentStamp.image, x, y, w, h);
  CheckPdf();
  if (Settings.stampUrl[0] != '\0') {
    // The clickable area extends one point beyond the stamp on each side.
    HPDF_Rect rect = {x - 1, y - 1, x + w + 1, y + h + 1};
    HPDF_Page_CreateURILinkAnnot(page, rect, Settings.stampUrl);
    CheckPdf();
  }
}
