// Enhanced metafile record types and the GDI constants that record fields
// carry. Numbers are those of the published EMF format; names drop the
// Windows prefixes into our k-style (EMR_POLYLINE16 -> kEmrPolyline16).
//
// LOGFONT character sets (lfCharSet) and their code pages are in
// gdi/codepages.h (kCharset*), next to the tables that decode them.
#pragma once

#include <cstdint>

namespace gdi {

// ---- record types (EMR_*) -----------------------------------------------------

enum : uint32_t {
  kEmrHeader = 1,
  kEmrPolyBezier = 2,
  kEmrPolygon = 3,
  kEmrPolyline = 4,
  kEmrPolyBezierTo = 5,
  kEmrPolylineTo = 6,
  kEmrPolyPolyline = 7,
  kEmrPolyPolygon = 8,
  kEmrSetWindowExtEx = 9,
  kEmrSetWindowOrgEx = 10,
  kEmrSetViewportExtEx = 11,
  kEmrSetViewportOrgEx = 12,
  kEmrSetBrushOrgEx = 13,
  kEmrEof = 14,
  kEmrSetPixelV = 15,
  kEmrSetMapperFlags = 16,
  kEmrSetMapMode = 17,
  kEmrSetBkMode = 18,
  kEmrSetPolyFillMode = 19,
  kEmrSetRop2 = 20,
  kEmrSetStretchBltMode = 21,
  kEmrSetTextAlign = 22,
  kEmrSetColorAdjustment = 23,
  kEmrSetTextColor = 24,
  kEmrSetBkColor = 25,
  kEmrOffsetClipRgn = 26,
  kEmrMoveToEx = 27,
  kEmrSetMetaRgn = 28,
  kEmrExcludeClipRect = 29,
  kEmrIntersectClipRect = 30,
  kEmrScaleViewportExtEx = 31,
  kEmrScaleWindowExtEx = 32,
  kEmrSaveDc = 33,
  kEmrRestoreDc = 34,
  kEmrSetWorldTransform = 35,
  kEmrModifyWorldTransform = 36,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrDeleteObject = 40,
  kEmrAngleArc = 41,
  kEmrEllipse = 42,
  kEmrRectangle = 43,
  kEmrRoundRect = 44,
  kEmrArc = 45,
  kEmrChord = 46,
  kEmrPie = 47,
  kEmrSelectPalette = 48,
  kEmrCreatePalette = 49,
  kEmrSetPaletteEntries = 50,
  kEmrResizePalette = 51,
  kEmrRealizePalette = 52,
  kEmrExtFloodFill = 53,
  kEmrLineTo = 54,
  kEmrArcTo = 55,
  kEmrPolyDraw = 56,
  kEmrSetArcDirection = 57,
  kEmrSetMiterLimit = 58,
  kEmrBeginPath = 59,
  kEmrEndPath = 60,
  kEmrCloseFigure = 61,
  kEmrFillPath = 62,
  kEmrStrokeAndFillPath = 63,
  kEmrStrokePath = 64,
  kEmrFlattenPath = 65,
  kEmrWidenPath = 66,
  kEmrSelectClipPath = 67,
  kEmrAbortPath = 68,
  // 69 is not used by the format.
  kEmrGdiComment = 70,
  kEmrFillRgn = 71,
  kEmrFrameRgn = 72,
  kEmrInvertRgn = 73,
  kEmrPaintRgn = 74,
  kEmrExtSelectClipRgn = 75,
  kEmrBitBlt = 76,
  kEmrStretchBlt = 77,
  kEmrMaskBlt = 78,
  kEmrPlgBlt = 79,
  kEmrSetDiBitsToDevice = 80,
  kEmrStretchDiBits = 81,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutA = 83,
  kEmrExtTextOutW = 84,
  kEmrPolyBezier16 = 85,
  kEmrPolygon16 = 86,
  kEmrPolyline16 = 87,
  kEmrPolyBezierTo16 = 88,
  kEmrPolylineTo16 = 89,
  kEmrPolyPolyline16 = 90,
  kEmrPolyPolygon16 = 91,
  kEmrPolyDraw16 = 92,
  kEmrCreateMonoBrush = 93,
  kEmrCreateDibPatternBrushPt = 94,
  kEmrExtCreatePen = 95,
  kEmrPolyTextOutA = 96,
  kEmrPolyTextOutW = 97,
  kEmrSetIcmMode = 98,
  kEmrCreateColorSpace = 99,
  kEmrSetColorSpace = 100,
  kEmrDeleteColorSpace = 101,
  kEmrGlsRecord = 102,
  kEmrGlsBoundedRecord = 103,
  kEmrPixelFormat = 104,
  kEmrDrawEscape = 105,
  kEmrExtEscape = 106,
  // 107 is not used by the format.
  kEmrSmallTextOut = 108,
  kEmrForceUfiMapping = 109,
  kEmrNamedEscape = 110,
  kEmrColorCorrectPalette = 111,
  kEmrSetIcmProfileA = 112,
  kEmrSetIcmProfileW = 113,
  kEmrAlphaBlend = 114,
  kEmrSetLayout = 115,
  kEmrTransparentBlt = 116,
  // 117 is not used by the format.
  kEmrGradientFill = 118,
  kEmrSetLinkedUfis = 119,
  kEmrSetTextJustification = 120,
  kEmrColorMatchToTargetW = 121,
  kEmrCreateColorSpaceW = 122,
  kEmrLastType = 122,
};

// " EMF" in the header's dSignature; 0x00010000 in nVersion.
constexpr uint32_t kEmfSignature = 0x464D4520u;
constexpr uint32_t kEmfVersion = 0x00010000u;

// ---- EMR_GDICOMMENT identifiers --------------------------------------------------

constexpr uint32_t kCommentEmfPlusIdent = 0x2B464D45u;  // "EMF+"
constexpr uint32_t kCommentPublicIdent = 0x43494447u;   // "GDIC"
constexpr uint32_t kCommentSpoolIdent = 0x00000000u;    // EMF spool data

// Public comment types (after "GDIC").
enum : uint32_t {
  kGdiCommentMetafile = 0x80000001u,  // GDICOMMENT_WINDOWS_METAFILE: a WMF inside
  kGdiCommentBeginGroup = 0x00000002u,
  kGdiCommentEndGroup = 0x00000003u,
  kGdiCommentMultiFormats = 0x40000004u,
  kGdiCommentUnicodeString = 0x00000040u,
  kGdiCommentUnicodeEnd = 0x00000080u,
};

// ---- map modes, graphics modes, transforms ------------------------------------

enum : int {
  kMmText = 1,
  kMmLoMetric = 2,
  kMmHiMetric = 3,
  kMmLoEnglish = 4,
  kMmHiEnglish = 5,
  kMmTwips = 6,
  kMmIsotropic = 7,
  kMmAnisotropic = 8,
};

enum : int {
  kGmCompatible = 1,
  kGmAdvanced = 2,
};

// EMR_MODIFYWORLDTRANSFORM modes.
enum : int {
  kMwtIdentity = 1,
  kMwtLeftMultiply = 2,
  kMwtRightMultiply = 3,
  kMwtSet = 4,
};

// ---- stock objects (EMR_SELECTOBJECT with the top bit set) ------------------------

constexpr uint32_t kStockObjectFlag = 0x80000000u;

enum : uint32_t {
  kStockWhiteBrush = 0x80000000u,
  kStockLtGrayBrush = 0x80000001u,
  kStockGrayBrush = 0x80000002u,
  kStockDkGrayBrush = 0x80000003u,
  kStockBlackBrush = 0x80000004u,
  kStockNullBrush = 0x80000005u,
  kStockWhitePen = 0x80000006u,
  kStockBlackPen = 0x80000007u,
  kStockNullPen = 0x80000008u,
  kStockOemFixedFont = 0x8000000Au,
  kStockAnsiFixedFont = 0x8000000Bu,
  kStockAnsiVarFont = 0x8000000Cu,
  kStockSystemFont = 0x8000000Du,
  kStockDeviceDefaultFont = 0x8000000Eu,
  kStockDefaultPalette = 0x8000000Fu,
  kStockSystemFixedFont = 0x80000010u,
  kStockDefaultGuiFont = 0x80000011u,
  kStockDcBrush = 0x80000012u,
  kStockDcPen = 0x80000013u,
};

// ---- pens ---------------------------------------------------------------------------

enum : uint32_t {
  kPsSolid = 0,
  kPsDash = 1,
  kPsDot = 2,
  kPsDashDot = 3,
  kPsDashDotDot = 4,
  kPsNull = 5,
  kPsInsideFrame = 6,
  kPsUserStyle = 7,
  kPsAlternate = 8,
  kPsStyleMask = 0x0000000Fu,

  kPsEndcapRound = 0x00000000u,
  kPsEndcapSquare = 0x00000100u,
  kPsEndcapFlat = 0x00000200u,
  kPsEndcapMask = 0x00000F00u,

  kPsJoinRound = 0x00000000u,
  kPsJoinBevel = 0x00001000u,
  kPsJoinMiter = 0x00002000u,
  kPsJoinMask = 0x0000F000u,

  kPsCosmetic = 0x00000000u,
  kPsGeometric = 0x00010000u,
  kPsTypeMask = 0x000F0000u,
};

// ---- brushes and hatches ----------------------------------------------------------

enum : uint32_t {
  kBsSolid = 0,
  kBsNull = 1,
  kBsHatched = 2,
  kBsPattern = 3,
  kBsIndexed = 4,
  kBsDibPattern = 5,
  kBsDibPatternPt = 6,
  kBsPattern8x8 = 7,
  kBsDibPattern8x8 = 8,
  kBsMonoPattern = 9,
};

enum : uint32_t {
  kHsHorizontal = 0,
  kHsVertical = 1,
  kHsFDiagonal = 2,
  kHsBDiagonal = 3,
  kHsCross = 4,
  kHsDiagCross = 5,
};

// The cells of the hatches: 8 x 8 device pixels, rows from the top, bit
// 0x80 the left column; by HS_ value.
inline constexpr uint8_t kHatchCells[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// ---- raster operations ---------------------------------------------------------------

// ROP2 (EMR_SETROP2).
enum : int {
  kR2Black = 1,
  kR2NotMergePen = 2,
  kR2MaskNotPen = 3,
  kR2NotCopyPen = 4,
  kR2MaskPenNot = 5,
  kR2Not = 6,
  kR2XorPen = 7,
  kR2NotMaskPen = 8,
  kR2MaskPen = 9,
  kR2NotXorPen = 10,
  kR2Nop = 11,
  kR2MergeNotPen = 12,
  kR2CopyPen = 13,
  kR2MergePenNot = 14,
  kR2MergePen = 15,
  kR2White = 16,
};

// Common ROP3 codes (bits 16-23 are the truth table index).
enum : uint32_t {
  kRopSrcCopy = 0x00CC0020u,
  kRopSrcPaint = 0x00EE0086u,
  kRopSrcAnd = 0x008800C6u,
  kRopSrcInvert = 0x00660046u,
  kRopSrcErase = 0x00440328u,
  kRopNotSrcCopy = 0x00330008u,
  kRopNotSrcErase = 0x001100A6u,
  kRopMergeCopy = 0x00C000CAu,
  kRopMergePaint = 0x00BB0226u,
  kRopPatCopy = 0x00F00021u,
  kRopPatPaint = 0x00FB0A09u,
  kRopPatInvert = 0x005A0049u,
  kRopDstInvert = 0x00550009u,
  kRopBlackness = 0x00000042u,
  kRopWhiteness = 0x00FF0062u,
  kRopNop = 0x00AA0029u,       // keeps the destination
  kRopPsdPxax = 0x00B8074Au,   // S ? D : P
  kRopDspDxax = 0x00E20746u,   // S ? P : D
};

// True when the ROP3 reads the source (the test recorders use).
constexpr bool RopUsesSource(uint32_t rop) {
  return ((rop >> 2) & 0x330000u) != (rop & 0x330000u);
}

// ---- device context modes -----------------------------------------------------------

enum : int {
  kBkTransparent = 1,
  kBkOpaque = 2,
};

enum : int {
  kFillAlternate = 1,
  kFillWinding = 2,
};

enum : int {
  kStretchBlackOnWhite = 1,
  kStretchWhiteOnBlack = 2,
  kStretchColorOnColor = 3,
  kStretchHalftone = 4,
};

enum : int {
  kAdCounterClockwise = 1,
  kAdClockwise = 2,
};

// Region combination (EMR_EXTSELECTCLIPRGN, EMR_SELECTCLIPPATH).
enum : int {
  kRgnAnd = 1,
  kRgnOr = 2,
  kRgnXor = 3,
  kRgnDiff = 4,
  kRgnCopy = 5,
};

// RGNDATAHEADER iType.
constexpr uint32_t kRdhRectangles = 1;

// EMR_EXTFLOODFILL modes.
enum : int {
  kFloodFillBorder = 0,
  kFloodFillSurface = 1,
};

// ---- text -----------------------------------------------------------------------------

// SETTEXTALIGN flags.
enum : uint32_t {
  kTaNoUpdateCp = 0,
  kTaUpdateCp = 1,
  kTaLeft = 0,
  kTaRight = 2,
  kTaCenter = 6,
  kTaHorizontalMask = 6,
  kTaTop = 0,
  kTaBottom = 8,
  kTaBaseline = 24,
  kTaVerticalMask = 24,
  kTaRtlReading = 256,
};

// ExtTextOut options (EMRTEXT fOptions, SMALLTEXTOUT fuOptions).
enum : uint32_t {
  kEtoGrayed = 0x0001u,
  kEtoOpaque = 0x0002u,
  kEtoClipped = 0x0004u,
  kEtoGlyphIndex = 0x0010u,
  kEtoRtlReading = 0x0080u,
  kEtoNoRect = 0x0100u,      // SMALLTEXTOUT: no bounds rectangle in the record
  kEtoSmallChars = 0x0200u,  // SMALLTEXTOUT: 8-bit characters
  kEtoNumericsLocal = 0x0400u,
  kEtoNumericsLatin = 0x0800u,
  kEtoIgnoreLanguage = 0x1000u,
  kEtoPdy = 0x2000u,         // Dx holds (dx, dy) pairs
  kEtoReverseIndexMap = 0x10000u,
};

// LOGFONT lfQuality.
enum : int {
  kQualityDefault = 0,
  kQualityDraft = 1,
  kQualityProof = 2,
  kQualityNonAntialiased = 3,
  kQualityAntialiased = 4,
  kQualityClearType = 5,
  kQualityClearTypeNatural = 6,
};

// ---- bitmaps ------------------------------------------------------------------------------

// Colour usage of a DIB (iUsage fields).
enum : uint32_t {
  kDibRgbColors = 0,   // RGBQUAD colour table
  kDibPalColors = 1,   // u16 indices into the selected logical palette
  kDibPalIndices = 2,  // no table; pixel values index the device palette
};

// biCompression.
enum : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiJpeg = 4,
  kBiPng = 5,
};

// BLENDFUNCTION (EMR_ALPHABLEND dwRop field): BlendOp, BlendFlags,
// SourceConstantAlpha, AlphaFormat from the lowest byte up.
constexpr uint8_t kAcSrcOver = 0;
constexpr uint8_t kAcSrcAlpha = 1;

// EMR_POLYDRAW point types.
enum : uint8_t {
  kPtCloseFigure = 0x01,
  kPtLineTo = 0x02,
  kPtBezierTo = 0x04,
  kPtMoveTo = 0x06,
};

// EMR_GRADIENTFILL modes.
enum : uint32_t {
  kGradientFillRectH = 0,
  kGradientFillRectV = 1,
  kGradientFillTriangle = 2,
};

}  // namespace gdi
