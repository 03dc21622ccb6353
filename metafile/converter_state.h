// The converter's process-wide state: the emulated device context, the GDI
// object table and the stack of saved device-context states. One conversion
// runs at a time, on the caller's thread.
#pragma once

#include <hpdf.h>

#include <cstdint>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "gdi/mapping.h"

constexpr int kFaceNameChars = 128;

// A font of the object table (or one of the three built-in stock fonts).
struct MetaFontRecord {
  char faceName[kFaceNameChars] = {};
  gdi::FontFace gdiFont;  // the face the font was matched to; none when unmatched
  float height = 0;       // logical height
  float horizontalScale = 1;
  HPDF_Font pdfFont = nullptr;
  uint32_t escapement = 0;  // tenths of a degree
  uint32_t codePage = 1252;
  uint32_t underline = 0;
  uint32_t bold = 0;
  uint32_t substituted = 0;
  float leading = 0;
  float cellAscent = 0, cellDescent = 0;  // the matched face's cell over the size; 0 when unknown
};

// ---- object table ------------------------------------------------------------

enum : uint32_t {
  kSlotFree = 0,
  kSlotPen = 1,
  kSlotFont = 2,
  kSlotBrush = 3,
  kSlotPalette = 4,
  kSlotPatternBrush = 5,
};

constexpr uint32_t kMaxObjectIndex = 200;
constexpr int kGdiObjectSlots = kMaxObjectIndex + 1;

struct GdiObjectSlot {
  uint32_t kind = kSlotFree;
  bool nullStyle = false;  // PS_NULL pen, BS_NULL brush
  // pen
  float penWidth = 1;      // logical units
  bool penDevicePixel = false;  // one device pixel wide whatever the mapping (width 0, cosmetic)
  float penRed = 0, penGreen = 0, penBlue = 0;
  uint32_t dashPhase = 0;
  uint32_t dashCount = 0;  // 0: solid
  const HPDF_UINT16* dashPattern = nullptr;
  // brush
  float brushRed = 0.25f, brushGreen = 0.25f, brushBlue = 0.25f;
  uint8_t hatched = 0;  // 0, or the HS_ style plus one
  std::vector<uint8_t> monoCells;  // a mono brush: one byte per pixel, top row first (1 = bk colour)
  int monoWidth = 0, monoHeight = 0;
  bool monoFixed = false;  // its two colours are its own (brushRed... for 0, monoRed... for 1)
  float monoRed = 1, monoGreen = 1, monoBlue = 1;
  // font
  MetaFontRecord font;
  // pattern brush: one point per bitmap pixel
  HPDF_Image patternImage = nullptr;
  float tileWidth = 0, tileHeight = 0;
};

extern GdiObjectSlot GdiObjectTable[kGdiObjectSlots];

// ---- the path under construction ----------------------------------------------

// The converter keeps the path of a bracket (and of each shape) itself and
// hands it to libHaru only together with its painting operator, so libHaru
// is never left in its path mode between records.
enum : uint8_t {
  kSegMoveTo = 0,
  kSegLineTo = 1,
  kSegCurveTo = 2,   // two control points and the end point
  kSegClosePath = 3,
  kSegRectangle = 4, // x, y (lower left), width, height
};

struct PathSegment {
  uint8_t op = kSegMoveTo;
  float v[6] = {};
};

// ---- the converter's state ----------------------------------------------------------

struct MetaConverterState {
  // Target and pass.
  HPDF_Doc pdfDoc = nullptr;
  HPDF_Page drawPage = nullptr;
  float drawPageWidth = 0, drawPageHeight = 0;
  float offsetX = 0, offsetY = 0;
  float metafileDpi = 96;
  int measuring = 0;
  int fromWmf = 0;
  int boundsFillBox = 0;  // the header's bounds, not its frame, fill the box RenderEMF is given
  int embeddedWmfSeen = 0;
  int unsupportedWarned = 0;
  const gdi::EmfFile* emfHandle = nullptr;  // the metafile RenderEMF is drawing (owned by it)
  float measuredMinX = 0, measuredMaxX = 0, measuredMinY = 0, measuredMaxY = 0;
  int dcDepth = 0;

  // Mapping: GDI's, then the frame placed on its box (UpdateMapping keeps
  // the derived fields and the read-only copies below in step).
  gdi::Mapping mapping;
  gdi::ReferenceDevice reference;
  float boxLeft = 0, boxBottom = 0, boxWidth = 0, boxHeight = 0;  // page points, y up
  gdi::Affine placement;  // reference pixels -> page points, with the centring shift
  uint8_t placed = 0;     // placement holds the box (else the offsets give it)
  gdi::Affine toPage;     // logical -> page points
  int mapMode = 1;
  int windowExtX = 1, windowExtY = 1;
  int viewportExtX = 1, viewportExtY = 1;
  float windowScaleX = 1, windowScaleY = 1;  // viewport extent / window extent
  float viewportOrgX = 0, viewportOrgY = 0;  // viewport origin in page points
  uint8_t worldTransformSet = 0;
  float worldTransform[6] = {1, 0, 0, 1, 0, 0};  // eM11, eM12, eM21, eM22, eDx, eDy
  int clipBox[4] = {};     // x1 left, y1 top, x2 right, y2 bottom (page units)
  int drawExtent[4] = {};  // the same before the page mapping

  // Current point and path.
  float curPageX = 0, curPageY = 0;
  float curLogX = 0, curLogY = 0;
  float runAdvanceX = 0, runAdvanceY = 0;  // page vector from the start to the end of the last text run
  int pathState = 0;  // 0 none, 1 inside BEGINPATH, 2 after ENDPATH
  float pathMinX = 999999.875f, pathMinY = 999999.875f, pathMaxX = 0, pathMaxY = 0;

  // Pen, brush and fill.
  uint8_t nullPen = 0, nullBrush = 0, hatchedBrush = 0, evenOddFill = 0;
  HPDF_Image patternImage = nullptr;
  uint8_t patternActive = 0;  // a pattern brush is selected
  float patternTileW = 0, patternTileH = 0;
  int bkMode = 1;
  float bkRed = 1, bkGreen = 1, bkBlue = 1;

  // Text and the selected font.
  float textRed = 0, textGreen = 0, textBlue = 0;
  int textAlignH = 0, textAlignV = 0;
  uint8_t updateCurrentPoint = 0;
  char fontFace[kFaceNameChars] = {};
  FT_Face fontHandle = nullptr;
  float fontHeight = 0, fontSize = 0, fontScaleX = 1, fontLeading = 0;
  float fontCellAscent = 0, fontCellDescent = 0;  // of fontSize, as GDI places text; 0: the PDF font's
  int fontEscapement = 0;
  int fontCodePage = 1252;
  int fontUnderline = 0, fontBold = 0, fontSubstituted = 0;
  HPDF_Font selectedPdfFont = nullptr;  // the PDF font selected in this pass

  // Pending mask of a SRCAND blit, drawn or merged at the next record.
  HPDF_Image maskImage = nullptr;
  std::vector<uint8_t> maskBits;
  int maskBitsWidth = 0, maskBitsHeight = 0;
  float maskX = 0, maskY = 0, maskW = 0, maskH = 0;

  // Our own bookkeeping.
  unsigned int pageDpiX = 72, pageDpiY = 72;  // the job's CurrentDpi
  int rendering = 0;      // RenderEMF is on the stack
  int resetPending = 0;   // ResetMetaConverter came while rendering
  int pdfFailed = 0;      // a libHaru call failed: nothing more is written
  int entryGStateDepth = 1;  // the page's graphics-state depth when the pass began
  int dcSavedLevels = 0;  // SAVEDC levels that wrote a q (always the lowest ones)
  uint32_t figureOpen = 0;  // LINETO in a bracket continues the last figure
  std::vector<PathSegment> path;
};

extern MetaConverterState MetaState;

// ---- saved device-context states ------------------------------------------------

struct DcStateRecord {
  float fontHeight, fontSize, fontScaleX, fontLeading, fontCellAscent, fontCellDescent;
  float curPageX, curPageY, curLogX, curLogY;
  float viewportOrgX, viewportOrgY;
  char fontFace[kFaceNameChars];
  float textRed, textGreen, textBlue;
  int fontEscapement, fontUnderline, fontBold, fontSubstituted, fontCodePage, bkMode;
  float bkRed, bkGreen, bkBlue;
  uint8_t worldTransformSet;
  float worldTransform[6];
  uint8_t evenOddFill;
  int textAlignH, textAlignV;
  uint8_t updateCurrentPoint, nullBrush, hatchedBrush, nullPen;
  HPDF_Image patternImage;
  float patternTileW, patternTileH;
  uint8_t patternActive;
  float pathMinX, pathMinY, pathMaxX, pathMaxY;
  FT_Face fontHandle;
  float windowScaleX, windowScaleY;
  int viewportExtX, viewportExtY, windowExtX, windowExtY, mapMode, pathState;
  int clipBox[4];
  int drawExtent[4];
  HPDF_Font selectedPdfFont;
  gdi::Mapping mapping;
};

constexpr int kDcStateLevels = 100;
extern DcStateRecord DcStateStack[kDcStateLevels];
