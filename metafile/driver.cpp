// RenderEMF and ResetMetaConverter: the passes over a metafile and the
// converter's state at the start of each.
#include <memory>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/emf_reader.h"
#include "gdi/graphics_libraries.h"
#include "gdi/mapping.h"
#include "metafile/converter.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/image_records.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

MetaConverterState MetaState;

namespace {

// Every field to its start-of-pass value; the fields that carry over from
// one pass and one metafile to the next are kept.
void StartPass(HPDF_Doc pdf, HPDF_Page page, const gdi::EmfHeader& header, const float box[4], float dpi,
               int measuring) {
  MetaConverterState& s = MetaState;
  MetaConverterState kept;
  kept.offsetX = s.offsetX;
  kept.fromWmf = s.fromWmf;
  kept.boundsFillBox = s.boundsFillBox;
  kept.emfHandle = s.emfHandle;
  kept.fontHeight = s.fontHeight;
  kept.fontSize = s.fontSize;
  kept.fontScaleX = s.fontScaleX;
  kept.fontLeading = s.fontLeading;
  kept.fontCellAscent = s.fontCellAscent;
  kept.fontCellDescent = s.fontCellDescent;
  kept.maskImage = s.maskImage;
  kept.maskBits.swap(s.maskBits);
  kept.maskBitsWidth = s.maskBitsWidth;
  kept.maskBitsHeight = s.maskBitsHeight;
  kept.maskX = s.maskX;
  kept.maskY = s.maskY;
  kept.maskW = s.maskW;
  kept.maskH = s.maskH;
  kept.pageDpiX = s.pageDpiX;
  kept.pageDpiY = s.pageDpiY;
  kept.rendering = s.rendering;
  kept.resetPending = s.resetPending;
  kept.pdfFailed = s.pdfFailed;
  kept.embeddedWmfSeen = 0;
  s = std::move(kept);

  s.pdfDoc = pdf;
  s.drawPage = page;
  s.drawPageWidth = HPDF_Page_GetWidth(page);
  s.drawPageHeight = HPDF_Page_GetHeight(page);
  s.offsetY = s.drawPageHeight - box[1] - box[3];  // the box's top, from the page's top
  s.metafileDpi = dpi > 0 ? dpi : 96.0f;
  s.measuring = measuring;
  s.entryGStateDepth = PageStateDepth();
  // A fresh device context: MM_TEXT, origins 0, extents 1, no world transform.
  s.mapping = gdi::Mapping{};
  SetPlacement(header, box[0], box[1], box[2], box[3]);
  ResetClipBox();
  ClearObjectTable();
  if (measuring) {
    s.measuredMinX = s.drawPageWidth;
    s.measuredMaxX = 0;
    s.measuredMinY = 0;
    s.measuredMaxY = s.drawPageHeight;
    return;
  }
  // The pass's own state: what it sets never reaches what the page draws
  // after it.
  PageSaveState(0);
  // GDI's default black pen and white brush.
  PageSetLineCap(HPDF_BUTT_END);
  PageSetRgbStroke(0, 0, 0);
  PageSetRgbFill(1, 1, 1);
  PageSetLineWidth(1.0f);
}

void EndPass() {
  FlushPendingMask();
  PathDiscard();
  RestorePageStatesToEntry();
  MetaState.dcDepth = 0;
  MetaState.dcSavedLevels = 0;
  ClearObjectTable();
  ResetGlyphMap();
}

void RunPass(const gdi::EmfFile& emf) {
  for (const gdi::EmfRecord& record : gdi::EmfRecords(emf)) {
    if (MetaState.pdfFailed) break;
    MetaRecordProc(&record);
  }
  EndPass();
}

// Drops what the converter holds for a document.
void DropDocumentState() {
  MetaConverterState& s = MetaState;
  ResetBuiltinFonts();
  ResetFontCache();
  ResetGlyphMap();
  ClearObjectTable();
  for (DcStateRecord& level : DcStateStack) level = DcStateRecord{};
  s.embeddedWmfSeen = 0;
  s.emfHandle = nullptr;
  s.patternImage = nullptr;
  s.patternActive = 0;
  s.selectedPdfFont = nullptr;
  s.fontHandle = nullptr;
  ResetImageCache();  // and the pending mask
  std::vector<PathSegment>().swap(s.path);
  s.pdfDoc = nullptr;
  s.drawPage = nullptr;
}

}  // namespace

int RenderEMF(const char* path, HPDF_Doc pdf, HPDF_Page page, float left, float bottom, float width, float height,
              int metafileDpi) {
  MetaConverterState& s = MetaState;
  if (path == nullptr || pdf == nullptr || page == nullptr || s.rendering) return 0;
  auto emf = std::make_unique<gdi::EmfFile>();
  if (gdi::ReadEmfFile(path, *emf) != gdi::kEmfOk) return 0;
  if (!gdi::GraphicsLibrariesLoaded()) {
    LogLine("ERROR: %s", gdi::GraphicsLibrariesError());
    return 0;
  }
  // Only a page outside any text or path object can take the drawing.
  if (HPDF_Page_GetGMode(page) != HPDF_GMODE_PAGE_DESCRIPTION) return 0;

  s.rendering = 1;
  s.resetPending = 0;
  s.pdfFailed = 0;
  s.emfHandle = emf.get();
  s.offsetX = 0;  // the centring shift
  const float dpi = static_cast<float>(metafileDpi);
  if (s.boundsFillBox) {
    // The frame goes where the raster route plays it: on the box widened
    // so that the bounds fill the box given (y down for the rule).
    double l = left, t = -(static_cast<double>(bottom) + height), r = static_cast<double>(left) + width, b = -bottom;
    if (gdi::BoundsOntoRect(emf->header, l, t, r, b)) {
      left = static_cast<float>(l);
      bottom = static_cast<float>(-b);
      width = static_cast<float>(r - l);
      height = static_cast<float>(b - t);
    }
  }
  const float box[4] = {left, bottom, width, height};
  if (Settings.centerMetaImageOnPage) {
    StartPass(pdf, page, emf->header, box, dpi, 1);
    RunPass(*emf);
    s.measuring = 0;
    // Across the page: the measured box is where the drawing would land.
    if (s.drawPageWidth > s.measuredMaxX + 0.5f - s.measuredMinX)
      s.offsetX = (s.drawPageWidth - s.measuredMaxX + s.measuredMinX) * 0.5f - s.measuredMinX;
  }
  StartPass(pdf, page, emf->header, box, dpi, 0);
  RunPass(*emf);

  int result = s.pdfFailed ? 0 : 1;
  s.emfHandle = nullptr;
  s.rendering = 0;
  if (s.resetPending) ResetMetaConverter();
  return result;
}

void ResetMetaConverter() {
  MetaConverterState& s = MetaState;
  if (s.rendering) {
    // From libHaru's error handler: RenderEMF stops writing and drops the
    // state when it returns.
    s.resetPending = 1;
    s.pdfFailed = 1;
    return;
  }
  s.resetPending = 0;
  DropDocumentState();
}

void SetMetaFromWmf(int fromWmf) { MetaState.fromWmf = fromWmf != 0; }

void SetMetaBoundsFillBox(int boundsFillBox) { MetaState.boundsFillBox = boundsFillBox != 0; }

void SetMetaPageDpi(unsigned int dpiX, unsigned int dpiY) {
  MetaState.pageDpiX = dpiX;
  MetaState.pageDpiY = dpiY;
}
