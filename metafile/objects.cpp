// The GDI object table: pens, brushes, palettes, pattern brushes and fonts
// made by the metafile, the stock objects, selection into the page's
// graphics state and deletion.
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "gdi/emf_types.h"
#include "metafile/clip.h"
#include "metafile/converter_state.h"
#include "metafile/image_records.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"
#include "pdfext/pdfext.h"

// Keeps the objects a metafile creates in numbered slots and applies them to the page and
// MetaState when they are selected. A create handler checks the index, empties the slot and fills
// it, and the slot's kind then tells HandleSelectObject which Select function to call; stock
// objects bypass the table. Selection copies colours and sizes, but MetaState also receives
// pointers to a slot's font and pattern image, which HandleDeleteObject takes back. Mapping is
// applied at selection, so one pen or font can give different page sizes as the mapping changes.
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
// Indexed directly by pen style, so the rows must keep the order of the gdi::kPs values; the first
// is the solid line, with no dash.
const DashRow kDashPatterns[] = {{nullptr, 0}, {kDash, 2}, {kDot, 2}, {kDashDot, 4}, {kDashDotDot, 6}};

// The built-in records of the stock fonts.
enum : int { kCourier = 0, kHelvetica = 1, kTimesRoman = 2, kBuiltinFonts = 3 };
MetaFontRecord BuiltinFonts[kBuiltinFonts];
// A PDF font handle is valid only in the document that made it, so a change of document must drop
// the cached ones.
HPDF_Doc BuiltinFontsDoc = nullptr;  // the document their PDF fonts belong to

// The name stays terminated because the record is zeroed first and the last byte is never copied
// over. The height is in points here, unlike the logical height of a font in a slot.
void InitBuiltinFont(MetaFontRecord& f, const char* name) {
  f = MetaFontRecord{};
  std::strncpy(f.faceName, name, sizeof f.faceName - 1);
  f.height = 10.0f;
  f.horizontalScale = 1.0f;
  f.codePage = 1252;
  f.leading = 0.015f;
}

// ---- hatch patterns ----------------------------------------------------------

// A cell of set pixels in the brush colour over the background colour (or
// nothing, when transparent): the hatches, and the mono brushes.
struct HatchKey {
  std::vector<uint8_t> cells;  // one byte per pixel, top row first, 1 = set
  int w = 8, h = 8;
  float r = 0, g = 0, b = 0;
  bool opaque = false;
  float bkR = 0, bkG = 0, bkB = 0;
  float cell = 0;  // points per device pixel
  float originX = 0, originY = 0;  // a cell's lower left on the page
  bool operator==(const HatchKey& o) const {
    return cells == o.cells && w == o.w && h == o.h && r == o.r && g == o.g && b == o.b && opaque == o.opaque &&
           (!opaque || (bkR == o.bkR && bkG == o.bkG && bkB == o.bkB)) && cell == o.cell && originX == o.originX &&
           originY == o.originY;
  }
};

struct HatchPattern {
  HatchKey key;
  HPDF_Dict pattern = nullptr;
};

// The patterns of one document, made once per brush look.
std::vector<HatchPattern> HatchPatterns;
HPDF_Doc HatchPatternsDoc = nullptr;
constexpr size_t kMaxHatchPatterns = 256;

std::string HatchContent(const HatchKey& k) {
  std::string out;
  char buf[96];
  if (k.opaque) {
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f rg 0 0 %d %d re f\n", k.bkR, k.bkG, k.bkB, k.w, k.h);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f rg\n", k.r, k.g, k.b);
  out += buf;
  bool any = false;
  for (int row = 0; row < k.h; ++row) {
    // Runs of set pixels; pattern space has y up.
    const uint8_t* cells = k.cells.data() + static_cast<size_t>(row) * k.w;
    for (int x = 0; x < k.w;) {
      if (!cells[x]) {
        ++x;
        continue;
      }
      int start = x;
      while (x < k.w && cells[x]) ++x;
      std::snprintf(buf, sizeof buf, "%d %d %d 1 re\n", start, k.h - 1 - row, x - start);
      out += buf;
      any = true;
    }
  }
  if (any) out += "f\n";
  return out;
}

HPDF_Dict HatchPatternFor(const HatchKey& key) {
  if (HatchPatternsDoc != MetaState.pdfDoc) {
    HatchPatterns.clear();
    HatchPatternsDoc = MetaState.pdfDoc;
  }
  for (const HatchPattern& p : HatchPatterns)
    if (p.key == key) return p.pattern;
  if (HatchPatterns.size() >= kMaxHatchPatterns) return nullptr;
  HPDF_Dict pattern = CreateTilingPattern(MetaState.pdfDoc, static_cast<float>(key.w), static_cast<float>(key.h),
                                          key.cell, HatchContent(key), key.originX, key.originY);
  if (pattern != nullptr) HatchPatterns.push_back(HatchPattern{key, pattern});
  return pattern;
}

// The cells as the page's fill, from the brush origin; cells that cannot
// be made fill in their set colour.
bool WriteCells(HatchKey key) {
  if (!MetaWriting()) return false;
  // Device pixels, whatever the mapping.
  float ox = 0, oy = 0, px = 1, py = 0;
  DeviceToPage(ox, oy);
  DeviceToPage(px, py);
  float cell = std::hypot(px - ox, py - oy);
  key.cell = std::isfinite(cell) && cell > 0.05f ? (cell < 50.0f ? cell : 50.0f) : 0.75f;
  // The cells' top left corner at the brush origin.
  float bx = static_cast<float>(MetaShapes.brushOrgX), by = static_cast<float>(MetaShapes.brushOrgY);
  DeviceToPage(bx, by);
  const float width = static_cast<float>(key.w) * key.cell, height = static_cast<float>(key.h) * key.cell;
  key.originX = std::isfinite(bx) ? std::fmod(bx, width) : 0;
  key.originY = std::isfinite(by) ? std::fmod(by - height, height) : 0;
  HPDF_Dict pattern = HatchPatternFor(key);
  if (pattern != nullptr && SetPageFillPattern(MetaState.drawPage, pattern) == HPDF_OK) return true;
  // A failure the document recorded ends the drawing; anything else fills
  // in the brush colour.
  if (HPDF_GetError(MetaState.pdfDoc) != HPDF_OK) return MetaPdfOk(HPDF_GetError(MetaState.pdfDoc));
  MetaWarnUnsupported();
  PageSetRgbFill(key.r, key.g, key.b);
  return !MetaState.pdfFailed;
}

// A hatch in the brush colour over the background when it is opaque.
bool WriteHatch(uint32_t style, float r, float g, float b) {
  HatchKey key;
  const uint8_t* rows = gdi::kHatchCells[style <= gdi::kHsDiagCross ? style : gdi::kHsDiagCross];
  key.cells.resize(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) key.cells[static_cast<size_t>(y) * 8 + x] = (rows[y] & (0x80 >> x)) != 0;
  key.r = r;
  key.g = g;
  key.b = b;
  key.opaque = MetaState.bkMode == gdi::kBkOpaque;
  key.bkR = MetaState.bkRed;
  key.bkG = MetaState.bkGreen;
  key.bkB = MetaState.bkBlue;
  return WriteCells(std::move(key));
}

// A mono brush: its 0 pixels in the text colour, its 1 pixels in the
// background colour (or in its own two colours), whatever the background mode.
bool WriteMono(const ShapeSettings& m) {
  HatchKey key;
  key.w = m.monoWidth;
  key.h = m.monoHeight;
  key.cells.resize(m.monoCells.size());
  for (size_t i = 0; i < m.monoCells.size(); ++i) key.cells[i] = m.monoCells[i] == 0;
  key.r = m.monoFixed ? m.brushRed : MetaState.textRed;
  key.g = m.monoFixed ? m.brushGreen : MetaState.textGreen;
  key.b = m.monoFixed ? m.brushBlue : MetaState.textBlue;
  key.opaque = true;
  key.bkR = m.monoFixed ? m.monoRed : MetaState.bkRed;
  key.bkG = m.monoFixed ? m.monoGreen : MetaState.bkGreen;
  key.bkB = m.monoFixed ? m.monoBlue : MetaState.bkBlue;
  return WriteCells(std::move(key));
}

// What a brush of the table puts into the shape settings.
void TakeBrushLook(const GdiObjectSlot& slot, ShapeSettings& m) {
  m.hatchStyle = slot.hatched ? slot.hatched - 1u : 0;
  m.brushRed = slot.brushRed;
  m.brushGreen = slot.brushGreen;
  m.brushBlue = slot.brushBlue;
  m.monoCells = slot.monoCells;
  m.monoWidth = slot.monoWidth;
  m.monoHeight = slot.monoHeight;
  m.monoFixed = slot.monoFixed;
  m.monoRed = slot.monoRed;
  m.monoGreen = slot.monoGreen;
  m.monoBlue = slot.monoBlue;
}

// Divides by 256: 0x80 gives 0.5 and 0xFF gives 0.99609375. A COLORREF has red at shift 0, green
// at 8 and blue at 16.
float ColorComponent(uint32_t colorref, int shift) {
  return static_cast<float>((colorref >> shift) & 0xFFu) * 0.00390625f;
}

// Clearing first means that solid and every style outside the dashed range end with count 0, which
// PageSetDash writes as an unbroken line. The pattern points to a static array, so the slot owns
// nothing.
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
  // Must precede the pdfFont test, or a handle from another document would pass it. The reset
  // rewrites the same record that font refers to, so the reference stays good.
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
  // On failure the previous font stays selected, though pdfFailed now stops further writing.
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
      // Set after BrushSteps, which clears it. The page's fill colour is left alone.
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
  // Never thinner than one device pixel; width 0 and cosmetic pens are one.
  float ox = 0, oy = 0, px = 1, py = 0;
  DeviceToPage(ox, oy);
  DeviceToPage(px, py);
  const float pixel = std::hypot(px - ox, py - oy);
  float w = slot.penWidth, h = slot.penWidth;
  ApplyWorldScale(w, h);
  w = MapModeScaleX(w);
  h = MapModeScaleY(h);
  LogicalToPageSize(w, h);
  if (slot.penDevicePixel || std::fabs(w) < pixel) w = pixel;
  PageSetLineWidth(w);
  s.nullPen = 0;
  PageSetDash(slot.dashPattern, slot.dashCount, slot.dashPhase);
}

void SelectFont(const GdiObjectSlot& slot) {
  const MetaFontRecord& f = slot.font;
  if (f.pdfFont == nullptr) return MetaWarnUnsupported();
  // The slot holds logical units, so the size depends on the mapping in force at this selection.
  float size = LimitFontSize(MetaSignedHeightToPoints(f.height));
  PageSetFontAndSize(f.pdfFont, size);
  TakeFontFields(f, size);
  // Has to follow TakeFontFields, which overwrites the flag from the record.
  if (strcasecmp(f.faceName, "Symbol") == 0) MetaState.fontSubstituted = 1;
}

void SelectBrush(const GdiObjectSlot& slot) {
  MetaConverterState& s = MetaState;
  if (slot.nullStyle) return SelectStock(5);
  BrushSteps();
  s.hatchedBrush = slot.hatched != 0 || slot.monoWidth > 0;
  // A hatched or mono brush leaves the page's fill colour: its shapes set
  // the cells.
  if (s.hatchedBrush) {
    TakeBrushLook(slot, MetaShapes);
  } else {
    PageSetRgbFill(slot.brushRed, slot.brushGreen, slot.brushBlue);
  }
}

void SelectPatternBrush(const GdiObjectSlot& slot) {
  MetaConverterState& s = MetaState;
  BrushSteps();
  s.patternImage = slot.patternImage;
  // An empty box: the minimum starts above any page coordinate and the maximum at the page origin,
  // so the first point added narrows it. PathBounds starts from the same values.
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
  // Both ways to fail have warned by the time this returns, so callers just return.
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

// Callers check the index first; the fallback to slot 0 only keeps the reference inside the table.
// The slot comes back with its default kind, so the caller must set one before it can be selected.
GdiObjectSlot& RefillObjectSlot(uint32_t index) {
  GdiObjectSlot& slot = GdiObjectTable[index <= kMaxObjectIndex ? index : 0];
  slot = GdiObjectSlot{};
  return slot;
}

// Empties the slots only; the selection fields in MetaState are not touched.
void ClearObjectTable() {
  for (GdiObjectSlot& slot : GdiObjectTable) slot = GdiObjectSlot{};
}

void ResetBuiltinFonts() {
  // The hatch patterns belong to the same document.
  HatchPatterns.clear();
  HatchPatternsDoc = nullptr;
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
  slot.penDevicePixel = pen->width.x <= 0;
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
  uint32_t line = pen->style & gdi::kPsStyleMask;
  // A cosmetic pen is one device pixel wide.
  bool inexact = false;
  bool geometric = (pen->style & gdi::kPsTypeMask) == gdi::kPsGeometric;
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
  slot.penDevicePixel = !geometric || pen->width == 0;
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
      slot.hatched = static_cast<uint8_t>(brush->hatch + 1);  // the style, plus one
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
  // Built before the slot is emptied, so that a failure can leave the old object intact.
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
  // The kind is still recorded, so that selecting the palette later does nothing instead of
  // warning about an empty slot.
  RefillObjectSlot(index).kind = kSlotPalette;
  MetaWarnUnsupported();  // palettes are not converted
}

void HandleSelectObject(const gdi::EmfRecord& r) {
  auto v = r.U32(8);
  if (!v) return MetaWarnUnsupported();
  // Tested before the index check, which would refuse the high bit of a stock number. For example,
  // 0x80000005 becomes 5, the null brush.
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
  // The selected pattern is recognised by its image pointer, and dropping it here keeps later
  // fills from using a deleted brush's image.
  if (slot.kind == kSlotPatternBrush && slot.patternImage == s.patternImage) {
    s.patternImage = nullptr;
    s.patternActive = 0;
  }
  // Must come before the slot is emptied, while its font pointer can still be compared.
  // selectedPdfFont is kept, since that font belongs to the PDF document.
  if (slot.kind == kSlotFont && slot.font.gdiFont && s.fontHandle == slot.font.gdiFont.get()) s.fontHandle = nullptr;
  // A deleted pen or brush leaves the page's colours, width and dash.
  slot = GdiObjectSlot{};
}

bool WriteHatchFill() {
  if (MetaShapes.monoWidth > 0) return WriteMono(MetaShapes);
  return WriteHatch(MetaShapes.hatchStyle, MetaShapes.brushRed, MetaShapes.brushGreen, MetaShapes.brushBlue);
}

void PaintPathWithBrush(uint32_t index) {
  if (!MetaWriting()) return PathDiscard();
  static const float kBrushGrey[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
  float r = 0, g = 0, b = 0;
  const GdiObjectSlot* slot = nullptr;
  if (index & gdi::kStockObjectFlag) {
    uint32_t n = index - gdi::kStockObjectFlag;
    if (n > 4) return PathDiscard();  // the null brush, or no brush
    r = g = b = kBrushGrey[n];
  } else if (index <= kMaxObjectIndex && GdiObjectTable[index].kind == kSlotBrush) {
    slot = &GdiObjectTable[index];
    if (slot->nullStyle) return PathDiscard();
    r = slot->brushRed;
    g = slot->brushGreen;
    b = slot->brushBlue;
  } else {
    MetaWarnUnsupported();
    return PathDiscard();
  }
  if (!PageSaveState(0)) {
    MetaWarnUnsupported();
    return PathDiscard();
  }
  if (slot != nullptr && (slot->hatched || slot->monoWidth > 0)) {
    ShapeSettings kept = MetaShapes;
    TakeBrushLook(*slot, MetaShapes);
    PaintPathHatched(kPaintFill);
    MetaShapes = kept;
  } else {
    PageSetRgbFill(r, g, b);
    PaintPath(kPaintFill);
  }
  PageRestoreState();
}

void HandleSetBrushOrg(const gdi::EmfRecord& r) {
  auto p = r.Point(8);
  if (!p) return MetaWarnUnsupported();
  MetaShapes.brushOrgX = p->x;
  MetaShapes.brushOrgY = p->y;
}

void HandleCreateMonoBrush(const gdi::EmfRecord& r) {
  uint32_t index = 0;
  if (!RecordIndex(r, index)) return;
  auto brush = gdi::ReadDibBrush(r);
  if (!brush) return MetaWarnUnsupported();
  const gdi::DibInfo& info = brush->dib.info;
  constexpr int kMaxCell = 64;
  const uint64_t need = info.stride * static_cast<uint64_t>(info.height);
  if (info.bitCount != 1 || info.compression != gdi::kBiRgb || info.width > kMaxCell || info.height > kMaxCell ||
      need > brush->dib.bitsSize)
    return MetaWarnUnsupported();  // the slot keeps what it held
  GdiObjectSlot& slot = RefillObjectSlot(index);
  slot.kind = kSlotBrush;
  slot.monoWidth = info.width;
  slot.monoHeight = info.height;
  slot.monoCells.resize(static_cast<size_t>(info.width) * info.height);
  for (int32_t y = 0; y < info.height; ++y) {
    const uint8_t* row = brush->dib.bits + info.stride * static_cast<uint64_t>(info.topDown ? y : info.height - 1 - y);
    for (int32_t x = 0; x < info.width; ++x)
      slot.monoCells[static_cast<size_t>(y) * info.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
  }
  // A table other than black then white gives the brush its own colours.
  if (info.usage == gdi::kDibRgbColors && info.tableEntries >= 2 && info.tableEntrySize >= 3) {
    const uint8_t* t = brush->dib.bmi + info.tableOffset;
    const size_t e = info.tableEntrySize;
    auto colour = [&](size_t i, int c) { return static_cast<float>(t[i * e + 2 - c]) * 0.00390625f; };
    bool blackWhite = (t[0] | t[1] | t[2]) == 0 && (t[e] & t[e + 1] & t[e + 2]) == 0xFF;
    if (!blackWhite) {
      slot.monoFixed = true;
      slot.brushRed = colour(0, 0);
      slot.brushGreen = colour(0, 1);
      slot.brushBlue = colour(0, 2);
      slot.monoRed = colour(1, 0);
      slot.monoGreen = colour(1, 1);
      slot.monoBlue = colour(1, 2);
    }
  }
}
