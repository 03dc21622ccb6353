/*
 * Builds the PDF page for one embedded image or metafile frame. ComposePage first settles the page
 * size and the image size in points, then draws from back to front: border colour, hidden text,
 * background, image. Sizes in points depend on the shared CurrentDpi, so a change to it has to
 * come before the pixel conversion. The placement goes back through PlacedImage, while the page
 * counter, the list of embedded files and, with a background, the page size in Settings keep their
 * new values after the call.
 */
#include "job/page_composition.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/document_state.h"
#include "job/input_type.h"
#include "job/metafile_step.h"
#include "job/error_handler.h"
#include "job/job_state.h"
#include "job/ocr_text.h"
#include "pdfext/pdfext.h"
#include "platform/ascii.h"
#include "platform/paths.h"


namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bookmark text of the slot, when not empty, replaces the file name and is used as it stands;
// the case rule touches only the file-name title. The destination made here has no position yet,
// since the image's place on the page is not known until ComposePage has laid it out.
void MakeOutlineEntry(HPDF_Doc doc, HPDF_Page page, int slot, PlacedImage* placed) {
  const char* path = SlotSourcePath(slot);
  const char* bookmark = ImageList.bookmarkTexts[slot];
  std::string title = FileNamePart(path);
  if (Settings.outlineTitleSource == kOutlineTitleNameWithoutExtension) {
    // The last dot decides: scan.v2.tif becomes scan.v2, and a name without a dot stays whole.
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos) title.resize(dot);
  }
  ApplyOutlineCase(title.data());
  const char* text = (ImageList.hasBookmarks && bookmark[0] != '\0') ? bookmark : title.c_str();
  placed->outlineItem = CreateOutlineItem(doc, Document.OutlineRootItem, text);
  placed->destination = HPDF_Page_CreateDestination(page);
  CheckPdf();
}

// The sides PDF allows a page, in points.
constexpr float kMinPageSide = 3.0f;
constexpr float kMaxPageSide = 14400.0f;

// The factor that brings a page of (content + margin) points on each axis,
// the content scaled and the margins kept, inside PDF's page sizes: 1 when
// it is inside already. When one side would have to grow and the other
// shrink beyond the range, the long side wins: the factor keeps it inside,
// and the short side is left for the caller to widen.
float FactorIntoPageRange(float contentW, float marginW, float contentH, float marginH) {
  // low and high bound the factor f so that content * f + margin lies within 3 to 14400 on both
  // axes. Contents must be above zero, as they are divisors. A content of 20000 points without
  // margins gives high = 0.72.
  float low = 0.0f, high = 1e30f;
  const float contents[2] = {contentW, contentH}, margins[2] = {marginW, marginH};
  for (int i = 0; i < 2; ++i) {
    high = std::min(high, (kMaxPageSide - margins[i]) / contents[i]);
    // Margins of 3 points or more already fill the smallest side, so such an axis sets no lower
    // bound.
    if (margins[i] < kMinPageSide) low = std::max(low, (kMinPageSide - margins[i]) / contents[i]);
  }
  // Contents of 100000 x 1 points without margins need at least 3 for the height but at most 0.144
  // for the width. The result is 0.144, leaving a height of 0.144 points.
  if (low > high) return high;
  return std::clamp(1.0f, low, high);
}

// Also catches a side that float rounding has put just outside the limits after scaling.
float IntoPageRange(float side) { return std::clamp(side, kMinPageSide, kMaxPageSide); }

void LogRangeScale(const char* what, const char* path, float factor, const char* widened) {
  LogLine("Note: %s [%s] scaled by %.4g to keep its page within 3 to 14400 points%s", what, path,
          static_cast<double>(factor), widened);
}

}  // namespace

// Changes bytes one for one, so the length stays the same and the title can be rewritten in its
// own buffer.
void ApplyOutlineCase(char* title) {
  switch (Settings.outlineCase) {
    case kOutlineCaseLower:
      for (char* p = title; *p; ++p) *p = AsciiLower(*p);
      break;
    case kOutlineCaseUpper:
      for (char* p = title; *p; ++p) *p = AsciiUpper(*p);
      break;
    case kOutlineCaseTitle: {
      // A byte that is neither an ASCII letter nor part of a multi-byte character makes the next
      // one a capital: "my-SCAN" becomes "My-Scan".
      bool capitalNext = true;
      for (char* p = title; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (capitalNext) {
          *p = AsciiUpper(*p);
          capitalNext = false;
        } else if (IsAsciiLetter(c) || c >= 0x80) {
          // Bytes of multi-byte UTF-8 letters count as letters.
          *p = AsciiLower(*p);
        } else {
          capitalNext = true;
        }
      }
      break;
    }
    default:
      break;
  }
}

// With an image, its own pixel size replaces the one passed in; without one, pixelWidth and
// pixelHeight size the page and embedName is drawn only if it counts as an EMF.
void ComposePage(HPDF_Doc doc, int slot, int frame, const char* embedName, HPDF_Image image,
                 unsigned pixelWidth, unsigned pixelHeight, int metafileDpi, PlacedImage* placed) {
  *placed = PlacedImage{};
  HPDF_Page page = HPDF_AddPage(doc);
  CheckPdf();
  // Has to precede ReadPageOcrText, which uses the counter when text is kept per page.
  ++Document.PageCounter;
  placed->page = page;

  // 0 means no transition, so the stored values are one above libHaru's enumeration: 1 selects its
  // first style, whose value is 0.
  if (Settings.slideTransition != 0) {
    HPDF_Page_SetSlideShow(page, static_cast<HPDF_TransitionStyle>(Settings.slideTransition - 1),
                           Settings.displaySeconds, Settings.transitionSeconds);
    CheckPdf();
  }

  // Only the first frame of a file gets an entry. A bookmark text brings one even when outlines
  // are switched off.
  bool outline = frame == 0 && (Settings.outlineEnabled ||
                                (ImageList.hasBookmarks && ImageList.bookmarkTexts[slot][0] != '\0'));
  if (outline) MakeOutlineEntry(doc, page, slot, placed);

  // Each axis is filled in separately, as an unknown resolution of 0 could not serve as a divisor
  // in the conversion to points.
  if (CurrentDpi.x == 0) CurrentDpi.x = static_cast<unsigned>(Settings.defaultDpi);
  if (CurrentDpi.y == 0) CurrentDpi.y = static_cast<unsigned>(Settings.defaultDpi);

  // The page's OCR text, appended to the text file now and laid under the
  // image below; it lives only for this page.
  std::string ocrText;
  bool hasOcrText = (Settings.includeOcrText || Settings.saveOcrText) && ReadPageOcrText(embedName, &ocrText);

  if (image != nullptr) {
    pixelWidth = HPDF_Image_GetWidth(image);
    pixelHeight = HPDF_Image_GetHeight(image);
  }

  // The background dictates the page size, cut to whole points: 595.2 becomes 595. The size stays
  // in Settings after this page.
  if (Document.CurrentBackground.image != nullptr) {
    Settings.pageWidth = static_cast<int>(Document.CurrentBackground.widthPoints);
    Settings.pageHeight = static_cast<int>(Document.CurrentBackground.heightPoints);
  }
  // Both sides must be set; otherwise the page takes its size from the image and its borders.
  bool fixed = Settings.pageWidth > 0 && Settings.pageHeight > 0;
  float pageWidth = static_cast<float>(Settings.pageWidth);
  float pageHeight = static_cast<float>(Settings.pageHeight);
  // A fixed page outside PDF's sizes (one a background image sets) is
  // scaled into them with its background.
  float backgroundScale = 1.0f;
  if (fixed) {
    // No margins are passed because the borders lie inside a fixed page and do not add to it.
    backgroundScale = FactorIntoPageRange(pageWidth, 0.0f, pageHeight, 0.0f);
    if (backgroundScale != 1.0f) {
      pageWidth = IntoPageRange(pageWidth * backgroundScale);
      pageHeight = IntoPageRange(pageHeight * backgroundScale);
      LogRangeScale("Background image", Settings.backgroundImagePath, backgroundScale, "");
    }
  }
  // Meaningful only for a fixed page; the code below uses both values in that case alone.
  const float freeW = pageWidth - Settings.borderLeft - Settings.borderRight;
  const float freeH = pageHeight - Settings.borderTop - Settings.borderBottom;
  if (fixed && (freeW <= 0.0f || freeH <= 0.0f))
    RaiseJobError("Page borders leave no room for the image", SlotSourcePath(slot));

  if (Settings.fitImageToPage && fixed) {
    // Finds the resolution at which the image just fills the free area. 2480 x 3508 pixels on 595
    // x 842 points give 300 and 299 after truncation; the larger wins, because a higher resolution
    // means a smaller image. The width is then 595.2 points, and the shrink below trims the
    // excess.
    double fitX = static_cast<double>(pixelWidth) * 72.0 / freeW;
    double fitY = static_cast<double>(pixelHeight) * 72.0 / freeH;
    // The cap keeps the conversion in range, since a floating-point value too large for the
    // integer type has no defined result.
    unsigned fx = fitX >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned>(static_cast<long long>(fitX));
    unsigned fy = fitY >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned>(static_cast<long long>(fitY));
    unsigned dpi = fx > fy ? fx : fy;
    // A fit of 0 (a tiny image on a large page) would divide by zero: the
    // smallest resolution gives the largest image, which the shrink below
    // cuts back to the free area.
    if (dpi == 0) dpi = 1;
    CurrentDpi = DotsPerInch{dpi, dpi};
  }

  float w = PixelsToPointsX(pixelWidth);
  float h = PixelsToPointsY(pixelHeight);
  float x = 0, y = 0;

  if (fixed) {
    // Both factors come from the unshrunk size, as w and h may be overwritten in between. A factor
    // of 0 means that the axis already fits.
    const float w0 = w, h0 = h;
    float factorW = 0, factorH = 0, factor = 0;
    if (w0 + Settings.borderLeft + Settings.borderRight > pageWidth) {
      factorW = freeW / w0;
      w = freeW;
    }
    if (h0 + Settings.borderTop + Settings.borderBottom > pageHeight) {
      factorH = freeH / h0;
      h = freeH;
    }
    // The smaller factor wins and the other side is recomputed from it, keeping the proportions.
    // An image of 1000 x 1000 points in a free area of 500 x 700 has factors 0.5 and 0.7, so it
    // ends as 500 x 500.
    if (factorW > 0 && (factorH == 0 || factorH > factorW)) {
      h = h0 * factorW;
      factor = factorW;
    } else if (factorH > 0 && (factorW == 0 || factorW > factorH)) {
      w = w0 * factorH;
      factor = factorH;
    } else if (factorW > 0) {
      // Reached when both factors are equal; w and h already hold their final values.
      factor = factorW;
    }
    if (factor > 0 && Settings.logImageDetails) {
      int whole = static_cast<int>(factor);
      int hundredths = static_cast<int>((factor - static_cast<float>(whole)) * 100.0f);
      LogLine("Note: Image scaled by %d.%02d to fit within page", whole, hundredths);
    }
    switch (Settings.alignHorizontal) {
      case kAlignCentre: x = (freeW - w) * 0.5f; break;
      case kAlignEnd: x = freeW - w; break;
      default: break;
    }
    // PDF measures y upwards: 0 rests on the bottom border and kAlignEnd moves the image to the
    // top. x and y are offsets inside the borders, which are added when drawing.
    switch (Settings.alignVertical) {
      case kAlignCentre: y = (freeH - h) * 0.5f; break;
      case kAlignEnd: y = freeH - h; break;
      default: break;
    }
    HPDF_Page_SetWidth(page, pageWidth);
    HPDF_Page_SetHeight(page, pageHeight);
  } else {
    const float marginW = Settings.borderLeft + Settings.borderRight;
    const float marginH = Settings.borderTop + Settings.borderBottom;
    float sideW = w + marginW, sideH = h + marginH;
    // An empty or infinite size yields no usable factor, so it bypasses the scaling.
    if (w > 0.0f && h > 0.0f && std::isfinite(w) && std::isfinite(h)) {
      // A page PDF cannot hold is scaled into its sizes, the image filling
      // it as before; an image too thin for that is centred across a page
      // of the smallest side.
      const float factor = FactorIntoPageRange(w, marginW, h, marginH);
      if (factor != 1.0f) {
        w *= factor;
        h *= factor;
        sideW = IntoPageRange(w + marginW);
        sideH = IntoPageRange(h + marginH);
        const char* widened = "";
        // Only one side can fall far below the minimum, because the factor then holds the other at
        // the maximum. 100000 x 1 points become 14400 x 0.144, and y = (3 - 0.144) / 2 = 1.428
        // centres the strip.
        if (w + marginW < kMinPageSide) {
          x = (kMinPageSide - marginW - w) * 0.5f;
          widened = ", centred across a page 3 points wide";
        } else if (h + marginH < kMinPageSide) {
          y = (kMinPageSide - marginH - h) * 0.5f;
          widened = ", centred across a page 3 points high";
        }
        LogRangeScale("Image", SlotSourcePath(slot), factor, widened);
      }
    }
    HPDF_Page_SetWidth(page, sideW);
    HPDF_Page_SetHeight(page, sideH);
  }
  CheckPdf();

  // The fill covers the whole page and would hide whatever was drawn before it, so it comes first.
  if (Settings.borderLeft > 0 || Settings.borderRight > 0 || Settings.borderTop > 0 || Settings.borderBottom > 0 ||
      x > 0 || y > 0) {
    const RgbColor& c = Settings.borderColor;
    HPDF_Page_SetRGBFill(page, c.red, c.green, c.blue);
    HPDF_Page_Rectangle(page, 0, 0, HPDF_Page_GetWidth(page), HPDF_Page_GetHeight(page));
    HPDF_Page_Fill(page);
    CheckPdf();
  }

  if (hasOcrText && Document.OcrFont != nullptr) {
    if (DrawPageText(page, Document.OcrFont, ocrText.c_str()) != HPDF_OK) CheckPdf();
    CheckPdf();
  }

  if (Document.CurrentBackground.image != nullptr) {
    HPDF_Page_DrawImage(page, Document.CurrentBackground.image, Settings.borderLeft, Settings.borderBottom,
                        Document.CurrentBackground.widthPoints * backgroundScale,
                        Document.CurrentBackground.heightPoints * backgroundScale);
    CheckPdf();
    // Applied after fitting and alignment, so the offsets move the image without resizing it; the
    // outline destination and the returned position include them.
    x += Settings.backgroundOffsetX;
    y += Settings.backgroundOffsetY;
  }

  if (image != nullptr) {
    HPDF_Page_DrawImage(page, image, x + Settings.borderLeft, y + Settings.borderBottom, w, h);
    CheckPdf();
    Document.embeddedFiles.emplace_back(embedName, SlotSourcePath(slot));
  } else if (EndsWithNoCase(embedName, ".emf") || IsSupportedImageFile(embedName, ".emf")) {
    placed->nativeDrawn =
        RenderNativeMetafile(embedName, doc, page, x + Settings.borderLeft, y + Settings.borderTop, metafileDpi) != 0;
  }

  // The target is the top edge of the image, known only now that size and offsets are final. A
  // zoom of 0 leaves the reader's current zoom unchanged.
  if (outline && SetXyzDestination(placed->destination, 0, y + Settings.borderBottom + h, 0) != HPDF_OK)
    RaisePdfError(HPDF_INVALID_DESTINATION, 0);
  placed->x = x;
  placed->y = y;
  placed->w = w;
  placed->h = h;
}
