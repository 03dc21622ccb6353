// The GDI object table: pens, brushes, palettes, pattern brushes and fonts
// made by the metafile, the stock objects, selection into the page's
// graphics state and deletion.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"
#include "metafile/image_records.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

GdiObjectSlot GdiObjectTable[kGdiObjectSlots];

namespace {

// Dash lengths in points, by pen style.
const HPDF_UINT16 kDash[] = {6, 2};
const HPDF_UINT16 kDot[] = {1, 1};
const HPDF_UINT16 kDashDot[] = {3, 2, 1, 2};
const HPDF_UINT16 kDashDotDot[] = {3, 2, 1, 2, 1, 2};
struct DashRow {
  const HPDF_UINT16* pattern;
  uint32_t count;
};
const DashRow kDashPatterns[] = {{nullptr, 0}, {kDash, 2}, {kDot, 2}, {kDashDot, 4}, {kDashDotDot, 6}};

// The built-in records of the stock fonts.
enum : int { kCourier = 0, kHelvetica = 1, kTimesRoman = 2, kBuiltinFonts = 3 };
MetaFontRecord BuiltinFonts[kBuiltinFonts];
HPDF_Doc BuiltinFontsDoc = nullptr;  // the document their PDF fonts belong to

void InitBuiltinFont(MetaFontRecord& f, const char* name) {
  f = MetaFontRecord{};
  std::strncpy(f.faceName, name, sizeof f.faceName - 1);
  f.height = 10.0f;
  f.horizontalScale = 1.0f;
  f.codePage = 1252;
  f.leading = 0.015f;
}

float ColorComponent(uint32_t colorref, int shift) {
  return static_cast<float>((colorref >> shift) & 0xFFu) * 0.00390625f;
}

void SetDashStyle(GdiObjectSlot& slot, uint32_t style) {
  slot.dashPhase = 0;
  slot.dashCount = 0;
  slot.dashPattern = nullptr;
  if (style >= gdi::kPsDash && style <= gdi::kPsDashDotDot) {
    slot.dashPattern = kDashPatterns[style].pattern;
    slot.dashCount = kDashPatterns[style].count;
  }
}

// The brush flags every brush selection starts from.
void BrushSteps() {
  MetaConverterState& s = MetaState;
  s.nullBrush = 0;
  s.hatchedBrush = 0;
  s.patternImage = nullptr;
  s.patternActive = 0;
}

// Loads the PDF font of a built-in record (WinAnsiEncoding, its code page).
bool EnsureFontLoaded(MetaFontRecord& font) {
  if (BuiltinFontsDoc != MetaState.pdfDoc) ResetBuiltinFonts();
  if (font.pdfFont != nullptr) return true;
  BuiltinFontsDoc = MetaState.pdfDoc;
  font.pdfFont = HPDF_GetFont(MetaState.pdfDoc, font.faceName, "WinAnsiEncoding");
  if (font.pdfFont == nullptr) MetaState.pdfFailed = 1;
  return font.pdfFont != nullptr;
}

void TakeFontFields(const MetaFontRecord& f, float size) {
  MetaConverterState& s = MetaState;
  std::memcpy(s.fontFace, f.faceName, sizeof s.fontFace);
  s.fontFace[sizeof s.fontFace - 1] = '\0';
  s.fontHandle = f.gdiFont.get();
  s.fontHeight = f.height;
  s.fontSize = size;
  s.fontScaleX = f.horizontalScale;
  s.fontLeading = f.leading;
  s.fontCellAscent = f.cellAscent, s.fontCellDescent = f.cellDescent;
  s.fontEscapement = static_cast<int>(f.escapement);
  s.fontCodePage = static_cast<int>(f.codePage);
  s.fontUnderline = static_cast<int>(f.underline);
  s.fontBold = static_cast<int>(f.bold);
  s.fontSubstituted = static_cast<int>(f.substituted);
  s.selectedPdfFont = f.pdfFont;
}

void SelectStockFont(MetaFontRecord& f) {
  if (!EnsureFontLoaded(f)) return;
  PageSetFontAndSize(f.pdfFont, f.height);  // 10 points, as it is
  TakeFontFields(f, f.height);
}

void SelectStock(uint32_t n) {
  MetaConverterState& s = MetaState;
  static const float kBrushGrey[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
  switch (n) {
    case 0: case 1: case 2: case 3: case 4:
      PageSetRgbFill(kBrushGrey[n], kBrushGrey[n], kBrushGrey[n]);
      BrushSteps();
      return;
    case 5:
      BrushSteps();
      s.nullBrush = 1;
      return;
    case 6:
    case 7: {
      float v = n == 6 ? 1.0f : 0.0f;
      PageSetRgbStroke(v, v, v);
      s.nullPen = 0;
      return;
    }
    case 8: s.nullPen = 1; return;
    case 10: case 11: case 16: return SelectStockFont(BuiltinFonts[kCourier]);
    case 12: case 14: return SelectStockFont(BuiltinFonts[kHelvetica]);
    case 13: case 17: return SelectStockFont(BuiltinFonts[kTimesRoman]);
    default: return MetaWarnUnsupported();  // 9, DEFAULT_PALETTE, DC objects and beyond
  }
}

void SelectPen(const GdiObjectSlot& slot) {
  MetaConverterState& s = MetaState;
  if (slot.nullStyle) {
    s.nullPen = 1;
    return;
  }
  PageSetRgbStroke(slot.penRed, slot.penGreen, slot.penBlue);
  float w = slot.penWidth, h = slot.penWidth;
  ApplyWorldScale(w, h);
  w = MapModeScaleX(w);
  h = MapModeScaleY(h);
  LogicalToPageSize(w, h);
  PageSetLineWidth(w);
  s.nullPen = 0;
  PageSetDash(slot.dashPattern, slot.dashCount, slot.dashPhase);
}

void SelectFont(const GdiObjectSlot& slot) {
  const MetaFontRecord& f = slot.font;
  if (f.pdfFont == nullptr) return MetaWarnUnsupported();
  float size = LimitFontSize(MetaSignedHeightToPoints(f.height));
  PageSetFontAndSize(f.pdfFont, size);
  TakeFontFields(f, size);
  if (strcasecmp(f.faceName, "Symbol") == 0) MetaState.fontSubstituted = 1;
}

void SelectBrush(const GdiObjectSlot& slot) {
  MetaConverterState& s = MetaState;
  if (slot.nullStyle) return SelectStock(5);
  BrushSteps();
  s.hatchedBrush = slot.hatched;
  // A hatched brush leaves the fill colour to the shapes (background fill).
  if (!slot.hatched) PageSetRgbFill(slot.brushRed, slot.brushGreen, slot.brushBlue);
}

void SelectPatternBrush(const GdiObjectSlot& slot) {
  MetaConverterState& s = MetaState;
  BrushSteps();
  s.patternImage = slot.patternImage;
  s.pathMinX = s.pathMinY = 999999.875f;
  s.pathMaxX = s.pathMaxY = 0;
  s.patternTileW = slot.tileWidth;
  s.patternTileH = slot.tileHeight;
  s.patternActive = 1;
}

// The object index at offset 8, checked; false when the record is too short
// or the index is refused.
bool RecordIndex(const gdi::EmfRecord& r, uint32_t& index) {
  auto v = r.U32(8);
  if (!v) {
    MetaWarnUnsupported();
    return false;
  }
  index = *v;
  return MetaObjectIndexOk(index);
}

}  // namespace

bool MetaObjectIndexOk(uint32_t index) {
  if (index <= kMaxObjectIndex) return true;
  LogLine("ERROR: Object index %d outside limit (%d)", static_cast<int>(index), static_cast<int>(kMaxObjectIndex));
  MetaWarnUnsupported();
  return false;
}

GdiObjectSlot& RefillObjectSlot(uint32_t index) {
  GdiObjectSlot& slot = GdiObjectTable[index <= kMaxObjectIndex ? index : 0];
  slot = GdiObjectSlot{};
  return slot;
}

void ClearObjectTable() {
  for (GdiObjectSlot& slot : GdiObjectTable) slot = GdiObjectSlot{};
}

void ResetBuiltinFonts() {
  InitBuiltinFont(BuiltinFonts[kCourier], "Courier");
  InitBuiltinFont(BuiltinFonts[kHelvetica], "Helvetica");
  InitBuiltinFont(BuiltinFonts[kTimesRoman], "Times-Roman");
  BuiltinFontsDoc = nullptr;
}

void HandleCreatePen(const gdi::EmfRecord& r) {
  auto pen = gdi::ReadCreatePen(r);
  if (!pen) return MetaWarnUnsupported();
  if (!MetaObjectIndexOk(pen->index)) return;
  GdiObjectSlot& slot = RefillObjectSlot(pen->index);
  SetDashStyle(slot, pen->style);
  slot.nullStyle = pen->style == gdi::kPsNull;
  slot.penRed = ColorComponent(pen->color, 0);
  slot.penGreen = ColorComponent(pen->color, 8);
  slot.penBlue = ColorComponent(pen->color, 16);
  slot.penWidth = pen->width.x > 0 ? static_cast<float>(pen->width.x) : 1.0f;
  slot.kind = kSlotPen;
}

void HandleExtCreatePen(const gdi::EmfRecord& r) {
  uint32_t index = 0;
  if (!RecordIndex(r, index)) return;
  auto pen = gdi::ReadExtCreatePen(r);
  if (!pen) return MetaWarnUnsupported();
  if (r.U32(16).value_or(0) != 0 || r.U32(24).value_or(0) != 0) {
    // A pen with a bitmap brush is not made; the slot keeps its kind.
    GdiObjectSlot& kept = GdiObjectTable[index];
    SetDashStyle(kept, gdi::kPsSolid);
    LogAppendLine("%s", "");
    return MetaWarnUnsupported();
  }
  bool inexact = (pen->style & gdi::kPsTypeMask) == gdi::kPsCosmetic;
  bool geometric = (pen->style & gdi::kPsTypeMask) == gdi::kPsGeometric;
  uint32_t line = pen->style & gdi::kPsStyleMask;
  if (line == gdi::kPsInsideFrame || line == gdi::kPsUserStyle) inexact = true;
  switch (pen->brushStyle) {
    case gdi::kBsNull: case gdi::kBsHatched: case gdi::kBsPattern: case gdi::kBsDibPattern: case gdi::kBsDibPatternPt:
      inexact = true;
      break;
    default: break;
  }
  GdiObjectSlot& slot = RefillObjectSlot(index);
  SetDashStyle(slot, line);
  slot.nullStyle = line == gdi::kPsNull;
  slot.penRed = ColorComponent(pen->color, 0);
  slot.penGreen = ColorComponent(pen->color, 8);
  slot.penBlue = ColorComponent(pen->color, 16);
  slot.penWidth = geometric && pen->width != 0 ? static_cast<float>(pen->width) : 1.0f;
  slot.kind = kSlotPen;
  LogAppendLine("%s", "");
  if (inexact) MetaWarnUnsupported();
}

void HandleCreateBrushIndirect(const gdi::EmfRecord& r) {
  auto brush = gdi::ReadCreateBrush(r);
  if (!brush) return MetaWarnUnsupported();
  if (!MetaObjectIndexOk(brush->index)) return;
  GdiObjectSlot& slot = RefillObjectSlot(brush->index);
  slot.kind = kSlotBrush;
  bool takeColour = false;
  if (brush->style == gdi::kBsSolid) {
    takeColour = true;
  } else if (brush->style == gdi::kBsNull) {
    slot.nullStyle = true;
  } else if (brush->style == gdi::kBsHatched) {
    if (brush->hatch <= gdi::kHsDiagCross) {
      takeColour = true;
      slot.hatched = 1;
      MetaWarnUnsupported();
    }
  } else if (brush->style <= gdi::kBsMonoPattern) {
    MetaWarnUnsupported();  // pattern, indexed and DIB styles: the grey brush
  }
  if (takeColour) {
    slot.brushRed = ColorComponent(brush->color, 0);
    slot.brushGreen = ColorComponent(brush->color, 8);
    slot.brushBlue = ColorComponent(brush->color, 16);
  }
}

void HandleCreateDibPatternBrush(const gdi::EmfRecord& r) {
  uint32_t index = 0;
  if (!RecordIndex(r, index)) return;
  auto brush = gdi::ReadDibBrush(r);
  if (!brush) return MetaWarnUnsupported();
  HPDF_Image image = PatternBrushImage(brush->dib);
  if (image == nullptr) return MetaWarnUnsupported();  // the slot keeps what it held
  GdiObjectSlot& slot = RefillObjectSlot(index);
  // One point per bitmap pixel, whatever the mapping.
  slot.patternImage = image;
  slot.tileWidth = static_cast<float>(HPDF_Image_GetWidth(image));
  slot.tileHeight = static_cast<float>(HPDF_Image_GetHeight(image));
  slot.kind = kSlotPatternBrush;
}

void HandleCreatePalette(const gdi::EmfRecord& r) {
  uint32_t index = 0;
  if (!RecordIndex(r, index)) return;
  RefillObjectSlot(index).kind = kSlotPalette;
  MetaWarnUnsupported();  // palettes are not converted
}

void HandleSelectObject(const gdi::EmfRecord& r) {
  auto v = r.U32(8);
  if (!v) return MetaWarnUnsupported();
  if (*v & gdi::kStockObjectFlag) return SelectStock(*v - gdi::kStockObjectFlag);
  if (!MetaObjectIndexOk(*v)) return;
  const GdiObjectSlot& slot = GdiObjectTable[*v];
  switch (slot.kind) {
    case kSlotPen: return SelectPen(slot);
    case kSlotFont: return SelectFont(slot);
    case kSlotBrush: return SelectBrush(slot);
    case kSlotPalette: return;
    case kSlotPatternBrush: return SelectPatternBrush(slot);
    default: return MetaWarnUnsupported();
  }
}

void HandleDeleteObject(const gdi::EmfRecord& r) {
  uint32_t index = 0;
  if (!RecordIndex(r, index)) return;
  GdiObjectSlot& slot = GdiObjectTable[index];
  MetaConverterState& s = MetaState;
  if (slot.kind == kSlotPatternBrush && slot.patternImage == s.patternImage) {
    s.patternImage = nullptr;
    s.patternActive = 0;
  }
  if (slot.kind == kSlotFont && slot.font.gdiFont && s.fontHandle == slot.font.gdiFont.get()) s.fontHandle = nullptr;
  // A deleted pen or brush leaves the page's colours, width and dash.
  slot = GdiObjectSlot{};
}
