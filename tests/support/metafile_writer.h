// Writers for hand-made metafile fixtures, shared by every metafile test: a
// little-endian byte builder, DIBs, and one writer per format that builds a
// file record by record, so tests can make valid files and then break them.
// Record sizes, header totals, record and object counts are filled in when
// the bytes are taken; raw records allow any type, size field and contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace zbrtest {

// ---- bytes and bitmaps ------------------------------------------------------------

// Little-endian bytes.
class Bytes {
 public:
  Bytes& U8(uint32_t v);
  Bytes& U16(uint32_t v);
  Bytes& U32(uint32_t v);
  Bytes& I16(int32_t v) { return U16(static_cast<uint16_t>(v)); }
  Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Bytes& F32(float v);
  Bytes& Rect(int32_t left, int32_t top, int32_t right, int32_t bottom);  // 4 x i32
  Bytes& Point(int32_t x, int32_t y);                                     // 2 x i32
  Bytes& Utf16(const std::u16string& s);                    // no terminator
  Bytes& Utf16Fixed(const std::u16string& s, size_t units);  // cut or NUL-padded to units
  Bytes& Raw(const std::string& bytes);
  Bytes& Fill(size_t n, uint8_t value = 0);
  Bytes& Align(size_t multiple);  // zero bytes up to a multiple of `multiple`
  void Set32(size_t at, uint32_t v);  // overwrite in place
  size_t size() const { return b_.size(); }
  const std::string& str() const { return b_; }

 private:
  std::string b_;
};

// A device-independent bitmap: BITMAPINFO (header, masks, colour table) and bits.
struct Dib {
  std::string bmi;
  std::string bits;
};

// Header fields of a hand-made DIB; palette entries are 0xRRGGBB, written as
// RGBTRIPLEs after a 12-byte core header, as RGBQUADs otherwise.
struct DibSpec {
  uint32_t headerSize = 40;  // 12, 40, 52, 56, 108 or 124
  int32_t width = 1;
  int32_t height = 1;        // negative: top-down
  int bitCount = 24;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  uint32_t masks[4] = {};    // BI_BITFIELDS: after a 40-byte header; always inside a longer one
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  std::vector<uint32_t> palette;
};
std::string DibHeader(const DibSpec& spec);

// A bottom-up BITMAPINFOHEADER DIB of the image at its own depth (colour
// table for 1, 4, 8 bits); imaging's rows are already in DIB order.
Dib DibFromImage(const imaging::Image& image);

struct Pt {
  int32_t x = 0;
  int32_t y = 0;
};

// LOGFONT fields; the face name is UTF-16 for EMF and its low bytes for WMF.
struct LogFont {
  int32_t height = -16;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  std::u16string faceName = u"Arial";
};

// ---- EMF ------------------------------------------------------------------------------

class EmfWriter {
 public:
  struct Header {
    int32_t bounds[4] = {0, 0, 99, 99};    // reference pixels, inclusive
    int32_t frame[4] = {0, 0, 2645, 2645};  // 0.01 mm
    int32_t device[2] = {1920, 1080};
    int32_t millimeters[2] = {508, 286};
    int handles = -1;               // -1: highest object index used + 1 (at least 1)
    bool micrometers = true;        // 108-byte header, else 88 bytes
    std::u16string description;     // placed after the header fields when set
    // Overrides for hostile headers; -1 and the defaults mean "as computed".
    uint32_t type = 1;
    uint32_t signature = 0x464D4520u;
    int64_t headerSize = -1;  // the size field of the header record
    int64_t bytes = -1;       // nBytes
    int64_t records = -1;     // nRecords
  };
  Header header;
  bool autoEof = true;  // append EMR_EOF when taking the bytes, unless Eof() was called

  // A record: type, size (8 + params rounded up to 4), params, zero padding.
  void Record(uint32_t type, const Bytes& params);
  // Exactly type, sizeField and bytes: no padding, any size.
  void RawRecord(uint32_t type, uint32_t sizeField, const std::string& bytes);
  // Bytes appended after the records as they are.
  void RawBytes(const std::string& bytes);

  void SetMapMode(int mode);
  void SetWindowExtEx(int32_t cx, int32_t cy);
  void SetWindowOrgEx(int32_t x, int32_t y);
  void SetViewportExtEx(int32_t cx, int32_t cy);
  void SetViewportOrgEx(int32_t x, int32_t y);
  void SetBkMode(int mode);
  void SetTextColor(uint32_t colorref);
  void SetTextAlign(uint32_t align);
  void CreatePen(uint32_t index, uint32_t style, int32_t width, uint32_t colorref);
  void CreateBrushIndirect(uint32_t index, uint32_t style, uint32_t colorref, uint32_t hatch = 0);
  void SelectObject(uint32_t index);
  void DeleteObject(uint32_t index);
  void MoveToEx(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Polygon16(const std::vector<Pt>& points);
  void Polyline16(const std::vector<Pt>& points);
  void PolyPolygon16(const std::vector<std::vector<Pt>>& polygons);
  void BeginPath();
  void EndPath();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void AbortPath();
  void CloseFigure();
  void SaveDC();
  void RestoreDC(int32_t level = -1);
  void SetPolyFillMode(int mode);
  void SetBkColor(uint32_t colorref);
  void SetRop2(int mode);
  // XFORM eM11, eM12, eM21, eM22, eDx, eDy.
  void SetWorldTransform(const float m[6]);
  void ModifyWorldTransform(const float m[6], uint32_t mode);
  void IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // RGN_* mode and the region's rectangles (left, top, right, bottom); no
  // rectangles: no region data (cbRgnData 0).
  void ExtSelectClipRgn(uint32_t mode, const std::vector<std::vector<int32_t>>& rects);
  void GdiComment(const std::string& data);
  void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cx, int32_t cy);
  // ARC 45, CHORD 46, PIE 47: box, then the start and end radial points.
  void Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end);
  void Chord(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end);
  void Pie(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end);
  void Polyline(const std::vector<Pt>& points);  // 32-bit points
  void PolyBezier16(const std::vector<Pt>& points);
  void PolyBezierTo16(const std::vector<Pt>& points);
  // CREATEDIBPATTERNBRUSHPT: the bitmap after the fixed fields.
  void CreateDibPatternBrushPt(uint32_t index, const Dib& dib, uint32_t usage = 0);
  void ExtCreateFontIndirectW(uint32_t index, const LogFont& font);
  // Text at (x, y); Dx from `dx` (one per character, two with ETO_PDY), 10
  // per character where dx runs out. rect (left, top, right, bottom) is
  // written when given, else (0, 0, -1, -1).
  void ExtTextOutW(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0,
                   const std::vector<int32_t>& dx = {}, const int32_t rect[4] = nullptr);
  // The whole bitmap onto (xDest, yDest, cxDest, cyDest).
  void StretchDiBits(int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest, const Dib& dib,
                     uint32_t rop = 0x00CC0020u, uint32_t usage = 0);
  // EXTCREATEPEN without a bitmap (solid, null or hatched brush).
  void ExtCreatePen(uint32_t index, uint32_t style, uint32_t width, uint32_t colorref, uint32_t brushStyle = 0,
                    uint32_t hatch = 0, const std::vector<uint32_t>& styleEntries = {});
  // CREATEMONOBRUSH: a 1-bit pattern painted in the text and bk colours.
  void CreateMonoBrush(uint32_t index, const Dib& dib, uint32_t usage = 2);
  void ExcludeClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SelectClipPath(uint32_t mode);
  // BITBLT of a whole DIB onto (x, y, cx, cy); without a DIB, the
  // no-source (PATBLT) form.
  void BitBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const Dib* dib, uint32_t rop = 0x00CC0020u);
  // A record of the STRETCHBLT layout (STRETCHBLT 77, ALPHABLEND 114 with
  // a BLENDFUNCTION as rop, TRANSPARENTBLT 116 with the colour as rop): the
  // whole DIB onto (x, y, cx, cy).
  void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const Dib& dib, uint32_t rop = 0x00CC0020u,
                  uint32_t type = 77);
  // SETDIBITSTODEVICE of the whole DIB with its origin at (x, y).
  void SetDiBitsToDevice(int32_t x, int32_t y, const Dib& dib);
  // EXTTEXTOUTA: 8-bit text, Dx as for ExtTextOutW.
  void ExtTextOutA(int32_t x, int32_t y, const std::string& text, uint32_t options = 0,
                   const std::vector<int32_t>& dx = {});
  // SMALLTEXTOUT without a rectangle (ETO_NO_RECT is added); 8-bit
  // characters with ETO_SMALL_CHARS in options, else UTF-16.
  void SmallTextOut(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0);
  // 32-bit point records: POLYGON 3, POLYBEZIER 2, POLYBEZIERTO 5,
  // POLYLINETO 6; PolyPoly32: POLYPOLYLINE 7, POLYPOLYGON 8.
  void Poly32(uint32_t type, const std::vector<Pt>& points);
  void PolyPoly32(uint32_t type, const std::vector<std::vector<Pt>>& polygons);
  // 16-bit: POLYLINETO16 89, POLYPOLYLINE16 90.
  void Poly16Record(uint32_t type, const std::vector<Pt>& points);
  void PolyPolyline16(const std::vector<std::vector<Pt>>& polylines);
  // POLYDRAW 56 (or POLYDRAW16 92 with is16): points and their PT_ types.
  void PolyDraw(const std::vector<Pt>& points, const std::vector<uint8_t>& types, bool is16 = false);
  void ArcTo(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end);
  void AngleArc(int32_t x, int32_t y, uint32_t radius, float startDegrees, float sweepDegrees);
  void SetArcDirection(uint32_t direction);
  void SetPixelV(int32_t x, int32_t y, uint32_t colorref);
  // GRADIENTFILL: vertices (x, y, 0xRRGGBB) and meshes of 2 (rectangle modes
  // 0, 1) or 3 (triangle mode 2) vertex indices.
  struct GradientVertex {
    int32_t x, y;
    uint32_t rgb;
  };
  void GradientFill(const std::vector<GradientVertex>& vertices, const std::vector<std::vector<uint32_t>>& meshes,
                    uint32_t mode);
  // FILLRGN 71, FRAMERGN 72 (stroke size), PAINTRGN 74, INVERTRGN 73 of
  // rectangles (left, top, right, bottom).
  void RegionRecord(uint32_t type, const std::vector<std::vector<int32_t>>& rects, uint32_t brush = 0,
                    int32_t strokeW = 1, int32_t strokeH = 1);
  void OffsetClipRgn(int32_t dx, int32_t dy);
  void SetMetaRgn();
  void Eof();

  size_t recordCount() const { return count_; }  // records added, header not counted
  // The whole metafile.
  std::string Build() const;
  void WriteTo(const std::string& path) const;

 private:
  void NoteObject(uint32_t index);
  std::string records_;
  uint32_t count_ = 0;
  uint32_t objects_ = 1;
  bool eof_ = false;
};

// ---- WMF ------------------------------------------------------------------------------

// A Windows metafile: optional placeable header, the 18-byte header (type 1,
// version 0x0300, size, object count and largest record filled in), the
// records, META_EOF.
class WmfWriter {
 public:
  // Placeable header with its checksum; without a call there is none.
  void SetPlaceable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch);
  // Header's object table size; unless set, the most slots the create and
  // delete records of the file keep in use at once.
  void SetObjects(uint16_t count) { objects_ = count; }
  void SetEof(bool eof) { eof_ = eof; }  // the closing META_EOF (on unless cleared)

  // A record of 16-bit parameter words (values are cut to 16 bits, so
  // negative numbers may be given as they are), in the record's own order.
  void Record(uint16_t function, std::initializer_list<int> words);
  // A record with raw parameter bytes (padded to an even length).
  void RecordBytes(uint16_t function, const std::string& params);
  // Exactly sizeWords, function and bytes (hostile records).
  void RawRecord(uint32_t sizeWords, uint16_t function, const std::string& bytes);

  void SetWindowOrg(int16_t x, int16_t y);
  void SetWindowExt(int16_t x, int16_t y);
  void SetMapMode(int mode);
  void CreatePenIndirect(uint16_t style, int16_t width, uint32_t colorref);
  void CreateBrushIndirect(uint16_t style, uint32_t colorref, uint16_t hatch = 0);
  void CreateFontIndirect(const LogFont& font);
  // CREATEFONTINDIRECT: height, charset, face name (other fields 0, weight 400).
  void Font(int16_t height, uint8_t charset, const std::string& face);
  void SelectObject(uint16_t slot);
  void DeleteObject(uint16_t slot);
  void MoveTo(int16_t x, int16_t y);
  void LineTo(int16_t x, int16_t y);
  void Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
  void Ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom);
  void Polygon(const std::vector<Pt>& points);
  void PolyPolygon(const std::vector<std::vector<Pt>>& polygons);
  // TEXTOUT at (x, y) with 8-bit text.
  void TextOut(int16_t x, int16_t y, const std::string& text);
  // EXTTEXTOUT; rect (left, top, right, bottom) is written when the options
  // have ETO_OPAQUE or ETO_CLIPPED, dx when not empty.
  void ExtTextOut(int16_t x, int16_t y, uint16_t options, std::vector<int> rect, const std::string& text,
                  std::vector<int> dx);
  // CREATEREGION of one rectangle.
  void Region(int16_t left, int16_t top, int16_t right, int16_t bottom);
  // DIBSTRETCHBLT (SRCCOPY) of a srcW x srcH 1-bit DIB (black, white) onto (x, y, w, h).
  void DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, int16_t srcW, int16_t srcH);
  // DIBSTRETCHBLT of a whole DIB onto (x, y, w, h).
  void DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, const Dib& dib, uint32_t rop = 0x00CC0020u);
  // MFCOMMENT escapes carrying an EMF in "WMFC" chunks of at most chunk bytes.
  void EmbedEmf(const std::vector<uint8_t>& emf, size_t chunk);
  void Eof();

  // The whole file.
  std::string Build() const;
  // The same with the first WMFC chunk's checksum set so that all words of
  // the metafile sum to 0 (as GetWinMetaFileBits writes it).
  std::string BuildWithZeroSum() const;
  void WriteTo(const std::string& path) const;

 private:
  void NoteSlots(uint16_t function, const std::string& params);
  std::string records_;
  uint32_t maxRecordWords_ = 3;
  int objects_ = -1;
  bool eof_ = true;
  bool eofWritten_ = false;
  bool placeable_ = false;
  int16_t box_[4] = {0, 0, 0, 0};
  uint16_t inch_ = 0;
  std::vector<bool> slots_;
  int peak_ = 0;
  size_t firstChunkChecksum_ = 0;  // offset in records_ + 1; 0 when no WMFC chunk
};

}  // namespace zbrtest
