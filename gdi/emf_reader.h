// Enhanced metafiles (EMF): the whole file read and validated once, a walk
// over its records in file order, and typed views of record contents.
//
// The reader never interprets a record: the header scan, the split scan, the
// raster player and the native converter each switch over EmfRecord::type and
// ask for the views they need. Every view checks what it reads against its
// own record and answers "absent" (an empty std::optional, or a null pointer)
// instead of reading outside it; sizes, counts and offsets are compared in
// 64-bit arithmetic before any pointer is formed. Views point into the
// EmfFile's bytes and live as long as it.
//
// Validation when a file is read (anything else is refused with a result
// code and a short text in lastError):
// - the first record is EMR_HEADER (type 1), its size is >= 88 and <= nBytes,
//   dSignature is 0x464D4520 (" EMF"), nBytes <= the file length;
// - every record is at least 8 bytes, its size a multiple of 4, and it lies
//   inside nBytes;
// - the walk ends at EMR_EOF or exactly at nBytes (an EOF record is not
//   required). Bytes after nBytes, and records after EMR_EOF, are ignored.
// A walk that breaks (a record that fails these checks) after at least one
// record past the header is not refused: the records before the break are
// kept, as other readers draw them, and warning says where it broke.
// Only regular files are opened (non-blocking, so a FIFO or device cannot
// hang the open), and at most kEmfMaxFileSize bytes are read.
//
// Record layouts follow the published EMF format; byte offsets below count
// from the record start (type at 0, size at 4). Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gdi/dib.h"
#include "gdi/emf_types.h"

namespace gdi {

// Result codes.
enum : int {
  kEmfOk = 0,
  kEmfErrOpen = 1,      // the file could not be opened or read
  kEmfErrNotFile = 2,   // not a regular file
  kEmfErrTooLarge = 3,  // above the size cap
  kEmfErrHeader = 4,    // EMR_HEADER malformed
  kEmfErrRecord = 5,    // a record's size is impossible
  kEmfErrMemory = 6,
};

constexpr uint64_t kEmfMaxFileSize = uint64_t{768} << 20;
constexpr size_t kEmfErrorTextSize = 256;
constexpr uint32_t kEmfHeaderMinSize = 88;   // up to szlMillimeters
constexpr size_t kEmfRecordHeaderSize = 8;   // type and size

struct RectL {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct PointL {
  int32_t x = 0, y = 0;
};
struct SizeL {
  int32_t cx = 0, cy = 0;
};
// A world transform: x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
struct XForm {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// EMR_HEADER fields. The optional ones are valid when their flag is set
// (the header record is long enough to hold them).
struct EmfHeader {
  uint32_t headerSize = 0;       // size of the header record
  RectL bounds;                  // @8, reference pixels, inclusive
  RectL frame;                   // @24, 0.01 mm, inclusive
  uint32_t signature = 0;        // @40
  uint32_t version = 0;          // @44
  uint32_t bytes = 0;            // @48 nBytes: size of the metafile
  uint32_t records = 0;          // @52 nRecords as stored (not checked)
  uint16_t handles = 0;          // @56 nHandles: object table size, index 0 included
  uint32_t descriptionChars = 0; // @60 nDescription (UTF-16 units)
  uint32_t descriptionOffset = 0;// @64 offDescription
  uint32_t palEntries = 0;       // @68
  SizeL device;                  // @72 szlDevice: reference device, pixels
  SizeL millimeters;             // @80 szlMillimeters: the same in mm
  bool hasPixelFormat = false;   // header >= 100 bytes
  uint32_t pixelFormatSize = 0;  // @88 cbPixelFormat
  uint32_t pixelFormatOffset = 0;// @92 offPixelFormat
  uint32_t openGl = 0;           // @96 bOpenGL
  bool hasMicrometers = false;   // header >= 108 bytes
  SizeL micrometers;             // @100 szlMicrometers
};

struct EmfFile {
  std::vector<uint8_t> bytes;   // the metafile: nBytes bytes (or its whole records), header first
  EmfHeader header;
  size_t recordCount = 0;       // records walked, EMR_HEADER and EMR_EOF included
  bool hasEof = false;          // the walk ended at EMR_EOF rather than at nBytes
  size_t brokenAt = 0;          // > 0: the walk broke at this byte; bytes holds what came before
  char lastError[kEmfErrorTextSize] = {};
  char warning[kEmfErrorTextSize] = {};  // set when the file was read in part
};

// Reads and validates a whole EMF (see above). On failure the EmfFile holds
// no bytes and lastError says why.
int ReadEmfFile(const char* path, EmfFile& emf, uint64_t maxBytes = kEmfMaxFileSize);
int ReadEmfMemory(const uint8_t* data, size_t size, EmfFile& emf, uint64_t maxBytes = kEmfMaxFileSize);

// The header's description (nDescription UTF-16 units at offDescription from
// the file start), nullptr when there is none or it is not inside the header
// record. chars receives the length in UTF-16 units.
const uint8_t* EmfDescription(const EmfFile& emf, uint32_t* chars);

// ---- records ------------------------------------------------------------------

// One record: a view into the EmfFile's bytes. The generic accessors read a
// field at a byte offset from the record start and answer absent when it is
// not wholly inside the record.
struct EmfRecord {
  uint32_t type = 0;
  uint32_t size = 0;                // whole record, >= 8, a multiple of 4
  const uint8_t* bytes = nullptr;   // the record, type field first
  size_t offset = 0;                // of the record within the file

  // Pointer to bytes [offset, offset + n) of the record, nullptr when they
  // are not all inside it (n may be 0: then offset <= size suffices).
  const uint8_t* At(uint64_t offset, uint64_t n) const;
  bool Has(uint64_t offset, uint64_t n) const { return At(offset, n) != nullptr; }

  std::optional<uint8_t> U8(size_t offset) const;
  std::optional<uint16_t> U16(size_t offset) const;
  std::optional<int16_t> I16(size_t offset) const;
  std::optional<uint32_t> U32(size_t offset) const;
  std::optional<int32_t> I32(size_t offset) const;
  std::optional<float> F32(size_t offset) const;      // finite values only
  std::optional<RectL> Rect(size_t offset) const;     // left, top, right, bottom (i32)
  std::optional<PointL> Point(size_t offset) const;   // x, y (i32)
  std::optional<SizeL> Size(size_t offset) const;     // cx, cy (i32)
  std::optional<XForm> Xform(size_t offset) const;    // six floats, all finite
};

// Record walk: start with offset 0 (the header record comes first); each call
// gives the next record and advances offset. False after EMR_EOF or at
// nBytes. The records were checked when the file was read.
bool NextEmfRecord(const EmfFile& emf, size_t& offset, EmfRecord& record);

// The same walk for range-based for: for (const EmfRecord& r : EmfRecords(emf)).
class EmfRecordIterator {
 public:
  EmfRecordIterator() = default;
  explicit EmfRecordIterator(const EmfFile* emf) : emf_(emf) { Advance(); }
  const EmfRecord& operator*() const { return record_; }
  const EmfRecord* operator->() const { return &record_; }
  EmfRecordIterator& operator++() {
    Advance();
    return *this;
  }
  bool operator==(const EmfRecordIterator& o) const { return emf_ == o.emf_; }
  bool operator!=(const EmfRecordIterator& o) const { return emf_ != o.emf_; }

 private:
  void Advance() {
    if (emf_ && !NextEmfRecord(*emf_, next_, record_)) emf_ = nullptr;
  }
  const EmfFile* emf_ = nullptr;
  size_t next_ = 0;
  EmfRecord record_;
};

struct EmfRecords {
  const EmfFile& emf;
  explicit EmfRecords(const EmfFile& file) : emf(file) {}
  EmfRecordIterator begin() const { return EmfRecordIterator(&emf); }
  EmfRecordIterator end() const { return EmfRecordIterator(); }
};

// ---- points -----------------------------------------------------------------------

// A run of points stored as i32 pairs (POINTL) or, for the ...16 records,
// i16 pairs (POINTS). Every point is inside the record.
struct EmfPoints {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  bool is16 = false;
  PointL At(uint32_t i) const;  // i < count
};

// POLYBEZIER 2, POLYGON 3, POLYLINE 4, POLYBEZIERTO 5, POLYLINETO 6 and
// their 16-bit forms 85-89: Bounds @8, count @24, points @28.
struct EmfPoly {
  RectL bounds;
  EmfPoints points;
};
std::optional<EmfPoly> ReadPoly(const EmfRecord& record);

// POLYPOLYLINE 7, POLYPOLYGON 8, POLYPOLYLINE16 90, POLYPOLYGON16 91: Bounds
// @8, nPolys @24, total count @28, nPolys u32 counts @32, then the points.
// The counts add up to the total, all inside the record.
struct EmfPolyPoly {
  RectL bounds;
  uint32_t polyCount = 0;
  const uint8_t* counts = nullptr;  // polyCount u32
  EmfPoints points;                 // all polygons' points, one after another
  uint32_t CountAt(uint32_t i) const;  // i < polyCount
};
std::optional<EmfPolyPoly> ReadPolyPoly(const EmfRecord& record);

// POLYDRAW 56, POLYDRAW16 92: Bounds @8, count @24, points @28, then one type
// byte per point (kPtMoveTo, kPtLineTo, kPtBezierTo, | kPtCloseFigure).
struct EmfPolyDraw {
  RectL bounds;
  EmfPoints points;
  const uint8_t* types = nullptr;  // points.count bytes
};
std::optional<EmfPolyDraw> ReadPolyDraw(const EmfRecord& record);

// ---- text ---------------------------------------------------------------------------

// EMRTEXT: reference point, nChars, offString, fOptions, rcl, offDx (offsets
// from the record start). The string and the Dx array are inside the record.
struct EmfText {
  PointL reference;
  uint32_t chars = 0;
  uint32_t stringOffset = 0;
  uint32_t options = 0;           // kEto* flags
  RectL rect;                     // used with kEtoOpaque / kEtoClipped
  uint32_t dxOffset = 0;
  bool wide = false;              // UTF-16 units (W records), else bytes (A records)
  const uint8_t* string = nullptr;  // chars units; nullptr when chars is 0
  const uint8_t* dx = nullptr;    // dxCount i32; nullptr when offDx is 0 or chars is 0
  uint32_t dxCount = 0;           // chars, or 2 * chars with kEtoPdy (dx, dy pairs)
  char16_t Unit(uint32_t i) const;  // i < chars: UTF-16 unit, or the byte of an A string
  int32_t Dx(uint32_t i) const;     // i < dxCount
};

// EXTTEXTOUTA 83, EXTTEXTOUTW 84: Bounds @8, iGraphicsMode @24, exScale @28,
// eyScale @32, EMRTEXT @36.
struct EmfExtTextOut {
  RectL bounds;
  uint32_t graphicsMode = 0;
  float exScale = 0, eyScale = 0;  // 0 when not finite; players ignore them
  EmfText text;
};
std::optional<EmfExtTextOut> ReadExtTextOut(const EmfRecord& record);

// POLYTEXTOUTA 96, POLYTEXTOUTW 97: Bounds @8, iGraphicsMode @24, exScale
// @28, eyScale @32, cStrings @36, cStrings EMRTEXTs (40 bytes each) @40.
struct EmfPolyTextOut {
  RectL bounds;
  uint32_t graphicsMode = 0;
  float exScale = 0, eyScale = 0;
  uint32_t count = 0;  // the EMRTEXT array is inside the record
  bool wide = false;
};
std::optional<EmfPolyTextOut> ReadPolyTextOut(const EmfRecord& record);
// Entry i < count, checked like ReadExtTextOut's.
std::optional<EmfText> ReadPolyTextEntry(const EmfRecord& record, uint32_t i);

// SMALLTEXTOUT 108: x @8, y @12, cChars @16, fuOptions @20, iGraphicsMode
// @24, exScale @28, eyScale @32, Bounds @36 unless kEtoNoRect, then the text:
// bytes (U+0000-U+00FF) with kEtoSmallChars, else UTF-16. No Dx.
struct EmfSmallText {
  PointL reference;
  uint32_t chars = 0;
  uint32_t options = 0;
  uint32_t graphicsMode = 0;
  float exScale = 0, eyScale = 0;
  bool hasRect = false;
  RectL rect;
  bool smallChars = false;
  uint32_t stringOffset = 0;        // 36 or 52
  const uint8_t* string = nullptr;  // nullptr when chars is 0
  char16_t Unit(uint32_t i) const;  // i < chars
};
std::optional<EmfSmallText> ReadSmallTextOut(const EmfRecord& record);

// ---- objects ------------------------------------------------------------------------

// LOGFONTW (92 bytes).
struct EmfLogFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char16_t faceName[33] = {};  // up to the first NUL or 32 units, NUL-terminated
  uint32_t faceLength = 0;
};

// EXTCREATEFONTINDIRECTW 82: ihFont @8, then LOGFONTW @12 (lfHeight 12,
// lfWidth 16, lfEscapement 20, lfOrientation 24, lfWeight 28, lfItalic 32,
// lfUnderline 33, lfStrikeOut 34, lfCharSet 35, lfOutPrecision 36,
// lfClipPrecision 37, lfQuality 38, lfPitchAndFamily 39, lfFaceName 40).
// The record must hold the whole LOGFONTW (104 bytes). A font block longer
// than a LOGFONTPANOSE (320 bytes) is an ENUMLOGFONTEXDV: full name @104,
// style @232, script @296 (UTF-16, NUL-terminated here), then a design vector
// @360 (signature 0x08007664, axis count <= 16, values).
enum : int {
  kFontLogFont = 0,     // LOGFONTW, possibly followed by a LOGFONTPANOSE tail (ignored)
  kFontExDv = 1,        // ENUMLOGFONTEXDV
};
constexpr uint32_t kFontRecordMinSize = 104;
struct EmfFontRecord {
  uint32_t index = 0;
  EmfLogFont font;
  int form = kFontLogFont;
  char16_t fullName[65] = {};  // kFontExDv only
  char16_t style[33] = {};
  char16_t script[33] = {};
  uint32_t designAxes = 0;     // kFontExDv with a valid design vector
  const uint8_t* designValues = nullptr;  // designAxes i32
};
std::optional<EmfFontRecord> ReadExtCreateFont(const EmfRecord& record);

// CREATEPEN 38: ihPen @8, LOGPEN @12: style @12, width POINTL @16 (x used),
// COLORREF @24.
struct EmfPen {
  uint32_t index = 0;
  uint32_t style = 0;
  PointL width;
  uint32_t color = 0;  // COLORREF 0x00BBGGRR
};
std::optional<EmfPen> ReadCreatePen(const EmfRecord& record);

// CREATEBRUSHINDIRECT 39: ihBrush @8, LOGBRUSH @12: style @12, COLORREF
// @16, hatch @20.
struct EmfBrush {
  uint32_t index = 0;
  uint32_t style = 0;
  uint32_t color = 0;
  uint32_t hatch = 0;
};
std::optional<EmfBrush> ReadCreateBrush(const EmfRecord& record);

// A bitmap inside a record: BITMAPINFO and bits, both inside the record, the
// header and colour table checked by ReadDibInfo against cbBmi.
struct EmfDib {
  const uint8_t* bmi = nullptr;
  uint32_t bmiSize = 0;
  const uint8_t* bits = nullptr;
  uint32_t bitsSize = 0;
  uint32_t usage = 0;
  DibInfo info;
};
// Decodes such a bitmap; options.usage is taken from the EmfDib.
int DecodeEmfDib(const EmfDib& dib, const DibDecodeOptions& options, imaging::Image& image);

// EXTCREATEPEN 95: ihPen @8, offBmi @12, cbBmi @16, offBits @20, cbBits @24,
// EXTLOGPEN @28: style @28, width @32, brush style @36, COLORREF @40, hatch
// @44, style entry count @48, entries (u32) @52.
struct EmfExtPen {
  uint32_t index = 0;
  uint32_t style = 0;
  uint32_t width = 0;
  uint32_t brushStyle = 0;
  uint32_t color = 0;
  uint32_t hatch = 0;
  uint32_t styleCount = 0;
  const uint8_t* styleEntries = nullptr;  // styleCount u32
  bool hasDib = false;  // BS_DIBPATTERN(PT) pens carry a bitmap
  EmfDib dib;
  uint32_t StyleEntry(uint32_t i) const;  // i < styleCount
};
std::optional<EmfExtPen> ReadExtCreatePen(const EmfRecord& record);

// CREATEMONOBRUSH 93, CREATEDIBPATTERNBRUSHPT 94: ihBrush @8, iUsage @12,
// offBmi @16, cbBmi @20, offBits @24, cbBits @28.
struct EmfDibBrush {
  uint32_t index = 0;
  uint32_t usage = 0;
  EmfDib dib;
};
std::optional<EmfDibBrush> ReadDibBrush(const EmfRecord& record);

// CREATEPALETTE 49: ihPal @8, LOGPALETTE @12 (version u16, count u16, entries
// @16). SETPALETTEENTRIES 50: ihPal @8, iStart @12, count @16, entries @20.
// Entries are PALETTEENTRY (red, green, blue, flags), read as u32 COLORREF-style.
struct EmfPalette {
  uint32_t index = 0;
  uint32_t start = 0;  // SETPALETTEENTRIES only
  uint32_t count = 0;
  const uint8_t* entries = nullptr;  // count * 4 bytes
  uint32_t Entry(uint32_t i) const;  // i < count
};
std::optional<EmfPalette> ReadPalette(const EmfRecord& record);

// ---- bitmaps ---------------------------------------------------------------------------

// BITBLT 76, STRETCHBLT 77, MASKBLT 78, PLGBLT 79, ALPHABLEND 114,
// TRANSPARENTBLT 116. Layout (BITBLT): Bounds @8, xDest 24, yDest 28, cxDest
// 32, cyDest 36, dwRop 40, xSrc 44, ySrc 48, xformSrc 52, crBkColorSrc 76,
// iUsageSrc 80, offBmiSrc 84, cbBmiSrc 88, offBitsSrc 92, cbBitsSrc 96;
// STRETCHBLT, ALPHABLEND, TRANSPARENTBLT add cxSrc 100, cySrc 104 (dwRop is
// the BLENDFUNCTION, resp. the transparent colour); MASKBLT (ROP4 at 40)
// adds xMask 100, yMask 104, iUsageMask 108, offBmiMask 112, cbBmiMask 116,
// offBitsMask 120, cbBitsMask 124. PLGBLT: Bounds @8, aptlDest 3 POINTL
// @24, xSrc 48, ySrc 52, cxSrc 56, cySrc 60, xformSrc 64, crBkColorSrc 88,
// iUsageSrc 92, offBmiSrc 96, cbBmiSrc 100, offBitsSrc 104, cbBitsSrc 108,
// xMask 112, yMask 116, iUsageMask 120, offBmiMask 124, cbBmiMask 128,
// offBitsMask 132, cbBitsMask 136.
struct EmfBlit {
  RectL bounds;
  int32_t xDest = 0, yDest = 0, cxDest = 0, cyDest = 0;  // not PLGBLT
  PointL parallelogram[3];          // PLGBLT only
  uint32_t rop = 0;                 // ROP3, ROP4, BLENDFUNCTION or transparent colour
  int32_t xSrc = 0, ySrc = 0;
  int32_t cxSrc = 0, cySrc = 0;     // BITBLT, MASKBLT: cxDest, cyDest
  std::optional<XForm> xformSrc;    // absent when a value is not finite
  uint32_t bkColorSrc = 0;
  uint32_t usageSrc = 0;
  bool hasSource = false;           // false: no bitmap (cbBmiSrc or cbBitsSrc 0): a pattern blit
  EmfDib source;
  int32_t xMask = 0, yMask = 0;     // MASKBLT, PLGBLT
  bool hasMask = false;
  EmfDib mask;
};
std::optional<EmfBlit> ReadBlit(const EmfRecord& record);

// STRETCHDIBITS 81 and SETDIBITSTODEVICE 80: Bounds @8, xDest 24, yDest 28,
// xSrc 32, ySrc 36, cxSrc 40, cySrc 44, offBmiSrc 48, cbBmiSrc 52,
// offBitsSrc 56, cbBitsSrc 60, iUsageSrc 64, then STRETCHDIBITS: dwRop 68,
// cxDest 72, cyDest 76; SETDIBITSTODEVICE: iStartScan 68, cScans 72.
struct EmfDibBits {
  RectL bounds;
  int32_t xDest = 0, yDest = 0;
  int32_t xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
  uint32_t usage = 0;
  uint32_t rop = kRopSrcCopy;        // STRETCHDIBITS
  int32_t cxDest = 0, cyDest = 0;    // STRETCHDIBITS; SETDIBITSTODEVICE: cxSrc, cySrc
  uint32_t startScan = 0, scanCount = 0;  // SETDIBITSTODEVICE
  bool hasBitmap = false;            // false when cbBmiSrc or cbBitsSrc is 0
  EmfDib dib;
};
std::optional<EmfDibBits> ReadDibBits(const EmfRecord& record);

// ---- regions -----------------------------------------------------------------------------

// RGNDATA: a 32-byte RGNDATAHEADER (dwSize 32, iType RDH_RECTANGLES, nCount,
// nRgnSize, rcBound) and nCount RECTLs (right and bottom exclusive).
struct EmfRegion {
  RectL bounds;
  uint32_t count = 0;
  const uint8_t* rects = nullptr;  // count * 16 bytes
  RectL RectAt(uint32_t i) const;  // i < count
};
std::optional<EmfRegion> ReadRegionData(const uint8_t* data, size_t size);

// FILLRGN 71 (Bounds @8, cbRgnData @24, ihBrush @28, RGNDATA @32), FRAMERGN
// 72 (cbRgnData @24, ihBrush @28, szlStroke @32, RGNDATA @40), INVERTRGN 73
// and PAINTRGN 74 (cbRgnData @24, RGNDATA @28), EXTSELECTCLIPRGN 75
// (cbRgnData @8, iMode @12, RGNDATA @16; cbRgnData 0 = no region, only
// meaningful with RGN_COPY).
struct EmfRegionRecord {
  RectL bounds;               // not EXTSELECTCLIPRGN
  uint32_t brushIndex = 0;    // FILLRGN, FRAMERGN
  SizeL stroke;               // FRAMERGN
  uint32_t mode = 0;          // EXTSELECTCLIPRGN
  bool hasRegion = false;     // false only for EXTSELECTCLIPRGN without data
  EmfRegion region;
};
std::optional<EmfRegionRecord> ReadRegionRecord(const EmfRecord& record);

// ---- comments ---------------------------------------------------------------------------

// GDICOMMENT 70: cbData @8, data @12. The first data word identifies it:
// "EMF+" (EMF+ records: GDI players skip them), "GDIC" public comments with
// their type @16, 0 for EMF spool data.
enum : int {
  kCommentEmpty = 0,    // fewer than 4 data bytes
  kCommentEmfPlus = 1,
  kCommentPublic = 2,
  kCommentSpool = 3,
  kCommentOther = 4,
};
struct EmfComment {
  int kind = kCommentEmpty;
  uint32_t dataSize = 0;
  const uint8_t* data = nullptr;  // dataSize bytes, inside the record
  uint32_t ident = 0;             // first data word (when dataSize >= 4)
  uint32_t publicType = 0;        // kCommentPublic with dataSize >= 8: kGdiComment*
};
std::optional<EmfComment> ReadComment(const EmfRecord& record);
// True for a GDICOMMENT that carries EMF+ records.
bool IsEmfPlusComment(const EmfRecord& record);

// ---- gradients ----------------------------------------------------------------------------

// GRADIENTFILL 118: Bounds @8, nVer @24, nTri @28, ulMode @32, nVer TRIVERTEX
// (x, y i32, red, green, blue, alpha u16: 16 bytes) @36, then nTri
// GRADIENT_RECT (2 u32) or, for kGradientFillTriangle, GRADIENT_TRIANGLE (3 u32).
struct EmfGradient {
  RectL bounds;
  uint32_t vertexCount = 0;
  uint32_t meshCount = 0;
  uint32_t mode = 0;
  const uint8_t* vertices = nullptr;  // vertexCount * 16 bytes
  const uint8_t* meshes = nullptr;    // meshCount * (8 or 12) bytes
};
std::optional<EmfGradient> ReadGradientFill(const EmfRecord& record);

}  // namespace gdi
