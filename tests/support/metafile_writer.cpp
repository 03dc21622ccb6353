// EMF and WMF fixture writers.
#include "metafile_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zbrtest {

// ---- Bytes ----------------------------------------------------------------------

Bytes& Bytes::U8(uint32_t v) {
  // Higher bits are dropped here, which is why U16 and U32 can pass shifted values on without
  // masking them first.
  b_.push_back(static_cast<char>(v & 0xFF));
  return *this;
}

// Low byte first, whatever the host's byte order: 0x1234 comes out as 34 12. U32 builds on this by
// writing its low half before its high half.
Bytes& Bytes::U16(uint32_t v) { return U8(v).U8(v >> 8); }
Bytes& Bytes::U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }

Bytes& Bytes::F32(float v) {
  uint32_t u;
  // Copies the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000 and is
  // stored as 00 00 80 3F.
  memcpy(&u, &v, sizeof u);
  return U32(u);
}

Bytes& Bytes::Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return I32(left).I32(top).I32(right).I32(bottom);
}

Bytes& Bytes::Point(int32_t x, int32_t y) { return I32(x).I32(y); }

// Writes neither a length nor a terminator; callers store the count themselves. A character
// outside the BMP takes two units, and the counts taken from size() agree with that.
Bytes& Bytes::Utf16(const std::u16string& s) {
  for (char16_t c : s) U16(c);
  return *this;
}

// Always appends exactly 2 * units bytes. A short string is padded with zeros; one of units or
// more characters is cut and gets no terminator.
Bytes& Bytes::Utf16Fixed(const std::u16string& s, size_t units) {
  for (size_t i = 0; i < units; ++i) U16(i < s.size() ? s[i] : 0);
  return *this;
}

Bytes& Bytes::Raw(const std::string& bytes) {
  b_ += bytes;
  return *this;
}

Bytes& Bytes::Fill(size_t n, uint8_t value) {
  b_.append(n, static_cast<char>(value));
  return *this;
}

// Padding is measured from the start of this buffer, not from the start of the file. It lands on a
// file boundary only if whatever precedes the buffer is itself a multiple. The multiple must not
// be zero.
Bytes& Bytes::Align(size_t multiple) {
  while (b_.size() % multiple != 0) b_.push_back('\0');
  return *this;
}

// Patches four bytes already written, low byte first, and never grows the buffer. The last valid
// position is size() - 4; anything beyond throws before a byte is changed.
void Bytes::Set32(size_t at, uint32_t v) {
  if (at + 4 > b_.size()) throw std::out_of_range("Bytes::Set32 past the end");
  for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

namespace {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers both steps: a failed open leaves the stream in a failed state, write then does
  // nothing, and the state is still set here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Takes 0xRRGGBB and stores blue, green, red, so 0xFF8000 becomes 00 80 FF. The three-byte form
// belongs to the 12-byte core header; the other headers use a fourth, zero byte.
void PutPaletteEntry(Bytes& b, uint32_t rgb, bool triple) {
  b.U8(rgb & 0xFF).U8((rgb >> 8) & 0xFF).U8((rgb >> 16) & 0xFF);
  if (!triple) b.U8(0);
}

}  // namespace

// ---- DIBs -----------------------------------------------------------------------------

std::string DibHeader(const DibSpec& s) {
  Bytes b;
  // The core header has 16-bit dimensions and no compression, resolution or colour count, so those
  // DibSpec fields are ignored on this path.
  if (s.headerSize == 12) {
    b.U32(12).U16(static_cast<uint32_t>(s.width)).U16(static_cast<uint32_t>(s.height)).U16(1).U16(
        static_cast<uint32_t>(s.bitCount));
    for (uint32_t c : s.palette) PutPaletteEntry(b, c, true);
    return b.str();
  }
  // These two statements write the 40 bytes of a BITMAPINFOHEADER. The image size is left at 0,
  // and the planes field is fixed at 1.
  b.U32(s.headerSize).I32(s.width).I32(s.height).U16(1).U16(static_cast<uint32_t>(s.bitCount));
  b.U32(s.compression).U32(0).I32(s.xPelsPerMeter).I32(s.yPelsPerMeter).U32(s.clrUsed).U32(0);
  // Headers longer than 40 bytes hold the colour masks inside themselves, so the masks count
  // towards headerSize and the rest is zero filled.
  if (s.headerSize > 40) {
    for (uint32_t m : s.masks) b.U32(m);
    // The comparison guards the subtraction: both sides are unsigned, and a header already longer
    // than headerSize would otherwise ask for a huge fill.
    b.Fill(s.headerSize > b.size() ? s.headerSize - b.size() : 0);
  } else if (s.compression == 3) {
    // With a 40-byte header and compression 3 (BI_BITFIELDS) the three masks sit after the header,
    // where the colour table would otherwise begin.
    for (int i = 0; i < 3; ++i) b.U32(s.masks[i]);
  }
  // Cuts off masks that ran past a header size such as 52, while the 12 mask bytes behind a short
  // header are kept. A headerSize below 40 still yields the full 40 bytes, so only the size field
  // carries the small value.
  std::string out = b.str().substr(0, std::max<size_t>(s.headerSize, 40) +
                                          (s.headerSize <= 40 && s.compression == 3 ? 12 : 0));
  Bytes table;
  for (uint32_t c : s.palette) PutPaletteEntry(table, c, false);
  return out + table.str();
}

// Describes the image in a DibSpec and lets DibHeader lay it out. Fields not set here keep the
// DibSpec defaults.
Dib DibFromImage(const imaging::Image& image) {
  DibSpec s;
  s.width = static_cast<int32_t>(image.width);
  s.height = static_cast<int32_t>(image.height);
  s.bitCount = image.bpp;
  // Dots per inch to pixels per metre, rounded to nearest: 96 / 0.0254 is 3779.53, and adding 0.5
  // before the cut gives 3780.
  s.xPelsPerMeter = static_cast<int32_t>(image.xDpi / 0.0254 + 0.5);
  s.yPelsPerMeter = static_cast<int32_t>(image.yDpi / 0.0254 + 0.5);
  if (image.bpp <= 8) {
    // A palette size of 0 stands for a full table, 2 to the power of bpp: 16 entries at 4 bpp, 256
    // at 8 bpp. The count also goes into clrUsed, so header and table agree.
    int n = image.paletteSize > 0 ? image.paletteSize : 1 << image.bpp;
    s.clrUsed = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) {
      const imaging::PaletteEntry& e = image.palette[i];
      // Packed as 0xRRGGBB, the order PutPaletteEntry takes apart again.
      s.palette.push_back((uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue);
    }
  }
  Dib d;
  d.bmi = DibHeader(s);
  // The pixel bytes are copied as they are, with no row flip, no channel swap and no change of
  // stride.
  d.bits.assign(image.pixels.begin(), image.pixels.end());
  return d;
}

// ---- EMF ----------------------------------------------------------------------------------

void EmfWriter::Record(uint32_t type, const Bytes& params) {
  Bytes b;
  // EMF records are multiples of four bytes and the size field includes the padding and the 8-byte
  // prefix: 5 parameter bytes are padded to 8 and the size says 16. Align(4) below adds the same
  // padding because the prefix is itself a multiple of four.
  size_t padded = (params.size() + 3) & ~size_t{3};
  b.U32(type).U32(static_cast<uint32_t>(8 + padded)).Raw(params.str()).Align(4);
  records_ += b.str();
  ++count_;
  // Type 14 is EMR_EOF. Remembering it keeps Build from appending a second one.
  if (type == 14) eof_ = true;
}

// The size field is written as given and the bytes are not padded, so the two may disagree. The
// record still counts towards the header's total, and type 14 still marks the end as written.
void EmfWriter::RawRecord(uint32_t type, uint32_t sizeField, const std::string& bytes) {
  Bytes b;
  b.U32(type).U32(sizeField).Raw(bytes);
  records_ += b.str();
  ++count_;
  if (type == 14) eof_ = true;
}

// Bypasses the bookkeeping: the record count, the end marker and the object count stay as they
// were, even if the bytes form a whole record.
void EmfWriter::RawBytes(const std::string& bytes) { records_ += bytes; }

void EmfWriter::NoteObject(uint32_t index) {
  // Keeps objects_ one above the highest index seen, so index 3 raises it to at least 4. Build
  // puts it in a 16-bit header field; larger indexes are left out, which also stops 0xFFFFFFFF + 1
  // from wrapping to 0.
  if (index < 0x10000 && index + 1 > objects_) objects_ = index + 1;
}

// The number passed to Record here and in the methods that follow is the EMR_ record type from the
// EMF format.
void EmfWriter::SetMapMode(int mode) { Record(17, Bytes().U32(static_cast<uint32_t>(mode))); }
void EmfWriter::SetWindowExtEx(int32_t cx, int32_t cy) { Record(9, Bytes().I32(cx).I32(cy)); }
void EmfWriter::SetWindowOrgEx(int32_t x, int32_t y) { Record(10, Bytes().I32(x).I32(y)); }
void EmfWriter::SetViewportExtEx(int32_t cx, int32_t cy) { Record(11, Bytes().I32(cx).I32(cy)); }
void EmfWriter::SetViewportOrgEx(int32_t x, int32_t y) { Record(12, Bytes().I32(x).I32(y)); }
void EmfWriter::SetBkMode(int mode) { Record(18, Bytes().U32(static_cast<uint32_t>(mode))); }
// A COLORREF has red in its low byte, the reverse of the 0xRRGGBB used for palettes and gradient
// vertices. It is written unchanged, so pure red is 0x0000FF.
void EmfWriter::SetTextColor(uint32_t colorref) { Record(24, Bytes().U32(colorref)); }
void EmfWriter::SetTextAlign(uint32_t align) { Record(22, Bytes().U32(align)); }

void EmfWriter::CreatePen(uint32_t index, uint32_t style, int32_t width, uint32_t colorref) {
  NoteObject(index);
  // The pen width is stored as a point whose y part is not used, hence the zero after it.
  Record(38, Bytes().U32(index).U32(style).I32(width).I32(0).U32(colorref));
}

void EmfWriter::CreateBrushIndirect(uint32_t index, uint32_t style, uint32_t colorref, uint32_t hatch) {
  NoteObject(index);
  Record(39, Bytes().U32(index).U32(style).U32(colorref).U32(hatch));
}

void EmfWriter::SelectObject(uint32_t index) { Record(37, Bytes().U32(index)); }
void EmfWriter::DeleteObject(uint32_t index) { Record(40, Bytes().U32(index)); }
void EmfWriter::MoveToEx(int32_t x, int32_t y) { Record(27, Bytes().I32(x).I32(y)); }
void EmfWriter::LineTo(int32_t x, int32_t y) { Record(54, Bytes().I32(x).I32(y)); }

void EmfWriter::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Record(43, Bytes().Rect(left, top, right, bottom));
}

void EmfWriter::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Record(42, Bytes().Rect(left, top, right, bottom));
}

namespace {

Bytes BoundsOf(const std::vector<Pt>& points) {
  Bytes b;
  // An empty list gives 0, 0, -1, -1. EMF bounds include their right and bottom edges, so this is
  // the rectangle that contains nothing; a zero rectangle would mean one pixel.
  if (points.empty()) return b.Rect(0, 0, -1, -1);
  // Starting from the first point rather than from zero keeps the origin out of the result: (5,2)
  // and (1,9) give 1, 2, 5, 9.
  int32_t l = points[0].x, t = points[0].y, r = l, bt = t;
  for (const Pt& p : points) {
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    r = std::max(r, p.x);
    bt = std::max(bt, p.y);
  }
  return b.Rect(l, t, r, bt);
}

// The bounds (left, top, right, bottom) of region rectangles.
std::vector<int32_t> RegionBounds(const std::vector<std::vector<int32_t>>& rects) {
  // Unlike BoundsOf, no input gives an all-zero rectangle. Each inner vector must hold at least
  // four values, as they are indexed without a check.
  if (rects.empty()) return {0, 0, 0, 0};
  std::vector<int32_t> b = rects[0];
  for (const auto& q : rects) {
    b[0] = std::min(b[0], q[0]);
    b[1] = std::min(b[1], q[1]);
    b[2] = std::max(b[2], q[2]);
    b[3] = std::max(b[3], q[3]);
  }
  return b;
}

// RGNDATA: the header with the bounds, then the rectangles.
Bytes RegionData(const std::vector<std::vector<int32_t>>& rects) {
  Bytes region;
  std::vector<int32_t> b = RegionBounds(rects);
  // Header size 32, type 1 (RDH_RECTANGLES), the rectangle count, and 16 bytes for each rectangle.
  // Two rectangles make a count of 2, a size of 32 and 64 bytes altogether.
  region.U32(32).U32(1).U32(static_cast<uint32_t>(rects.size())).U32(static_cast<uint32_t>(rects.size() * 16));
  region.Rect(b[0], b[1], b[2], b[3]);
  for (const auto& q : rects) region.Rect(q[0], q[1], q[2], q[3]);
  return region;
}

void PutPoints16(Bytes& b, const std::vector<Pt>& points) {
  // The coordinates have to fit in 16 bits to come through unchanged. The bounds that precede them
  // are stored at 32 bits.
  for (const Pt& p : points) b.I16(p.x).I16(p.y);
}

// Bounds, count and 16-bit points: the POLY...16 records.
Bytes Poly16(const std::vector<Pt>& points) {
  Bytes b = BoundsOf(points);
  b.U32(static_cast<uint32_t>(points.size()));
  PutPoints16(b, points);
  return b;
}

}  // namespace

void EmfWriter::Polygon16(const std::vector<Pt>& points) { Record(86, Poly16(points)); }

void EmfWriter::Polyline16(const std::vector<Pt>& points) { Record(87, Poly16(points)); }

void EmfWriter::PolyPolygon16(const std::vector<std::vector<Pt>>& polygons) {
  std::vector<Pt> all;
  // The polygons are flattened first because the record needs bounds and a total over all of them,
  // and stores the points as one run.
  for (const auto& p : polygons) all.insert(all.end(), p.begin(), p.end());
  Bytes b = BoundsOf(all);
  // The layout is polygon count, total point count, one count per polygon, then the points. A
  // triangle and a square give 2, 7, 3, 4 and seven points. The counts and points must keep the
  // same polygon order, since only the counts mark where one ends.
  b.U32(static_cast<uint32_t>(polygons.size())).U32(static_cast<uint32_t>(all.size()));
  for (const auto& p : polygons) b.U32(static_cast<uint32_t>(p.size()));
  PutPoints16(b, all);
  Record(91, b);
}

void EmfWriter::BeginPath() { Record(59, Bytes()); }
void EmfWriter::EndPath() { Record(60, Bytes()); }
// The path records carry bounds that are not worked out here; the empty rectangle is written in
// their place, also for the two stroke variants.
void EmfWriter::FillPath() { Record(62, Bytes().Rect(0, 0, -1, -1)); }
void EmfWriter::StrokePath() { Record(64, Bytes().Rect(0, 0, -1, -1)); }
void EmfWriter::StrokeAndFillPath() { Record(63, Bytes().Rect(0, 0, -1, -1)); }
void EmfWriter::AbortPath() { Record(68, Bytes()); }
void EmfWriter::CloseFigure() { Record(61, Bytes()); }
void EmfWriter::SaveDC() { Record(33, Bytes()); }
// In GDI a negative level is relative to the current state, so -1 restores the most recent SaveDC.
void EmfWriter::RestoreDC(int32_t level) { Record(34, Bytes().I32(level)); }
void EmfWriter::SetPolyFillMode(int mode) { Record(19, Bytes().U32(static_cast<uint32_t>(mode))); }
void EmfWriter::SetBkColor(uint32_t colorref) { Record(25, Bytes().U32(colorref)); }
void EmfWriter::SetRop2(int mode) { Record(20, Bytes().U32(static_cast<uint32_t>(mode))); }

void EmfWriter::SetWorldTransform(const float m[6]) {
  Bytes b;
  // The six floats go out in array order, which XFORM defines as eM11, eM12, eM21, eM22, eDx, eDy.
  for (int i = 0; i < 6; ++i) b.F32(m[i]);
  Record(35, b);
}

void EmfWriter::ModifyWorldTransform(const float m[6], uint32_t mode) {
  Bytes b;
  for (int i = 0; i < 6; ++i) b.F32(m[i]);
  Record(36, b.U32(mode));
}

void EmfWriter::IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Record(30, Bytes().Rect(left, top, right, bottom));
}

void EmfWriter::ExtSelectClipRgn(uint32_t mode, const std::vector<std::vector<int32_t>>& rects) {
  Bytes region;
  // No rectangles means no region data at all, with a size of 0. Calling RegionData anyway would
  // produce a 32-byte header with a count of zero, which is a different record.
  if (!rects.empty()) region = RegionData(rects);
  Record(75, Bytes().U32(static_cast<uint32_t>(region.size())).U32(mode).Raw(region.str()));
}

void EmfWriter::GdiComment(const std::string& data) {
  // The exact length is stored in front because Record pads the data. Five bytes give a length of
  // 5 in a record of 20 bytes, three of them padding.
  Record(70, Bytes().U32(static_cast<uint32_t>(data.size())).Raw(data));
}

void EmfWriter::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cx, int32_t cy) {
  Record(44, Bytes().Rect(left, top, right, bottom).I32(cx).I32(cy));
}

void EmfWriter::Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end) {
  Record(45, Bytes().Rect(left, top, right, bottom).Point(start.x, start.y).Point(end.x, end.y));
}

void EmfWriter::Chord(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end) {
  Record(46, Bytes().Rect(left, top, right, bottom).Point(start.x, start.y).Point(end.x, end.y));
}

void EmfWriter::Pie(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end) {
  Record(47, Bytes().Rect(left, top, right, bottom).Point(start.x, start.y).Point(end.x, end.y));
}

// Same layout as the 16-bit form, but each point takes eight bytes, so the full 32-bit range
// survives.
void EmfWriter::Polyline(const std::vector<Pt>& points) {
  Bytes b = BoundsOf(points);
  b.U32(static_cast<uint32_t>(points.size()));
  for (const Pt& p : points) b.Point(p.x, p.y);
  Record(4, b);
}

void EmfWriter::PolyBezier16(const std::vector<Pt>& points) { Record(85, Poly16(points)); }

void EmfWriter::PolyBezierTo16(const std::vector<Pt>& points) { Record(88, Poly16(points)); }

void EmfWriter::ExtCreateFontIndirectW(uint32_t index, const LogFont& f) {
  // The index is noted before the record is written, as in the other create methods, so that the
  // header's handle count covers it.
  NoteObject(index);
  Bytes b;
  b.U32(index).I32(f.height).I32(f.width).I32(f.escapement).I32(f.orientation).I32(f.weight);
  b.U8(f.italic).U8(f.underline).U8(f.strikeOut).U8(f.charSet);
  b.U8(f.outPrecision).U8(f.clipPrecision).U8(f.quality).U8(f.pitchAndFamily);
  // The face name fills a fixed field of 32 units. A name of 32 or more characters leaves no room
  // for a terminator.
  b.Utf16Fixed(f.faceName, 32);
  Record(82, b);
}

void EmfWriter::ExtTextOutW(int32_t x, int32_t y, const std::u16string& text, uint32_t options,
                            const std::vector<int32_t>& dx, const int32_t rect[4]) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  // Offsets count from the start of the record, including the 8 bytes that Record adds: 8 + 16
  // bounds + 12 mode and scales + 40 for the text block make 76. Adding a field before the string
  // means changing this number.
  const uint32_t offString = 76;
  // Must round exactly as Align(4) does below. Three characters take 6 bytes, padded to 8, so the
  // spacing array starts at 84.
  const uint32_t offDx = offString + ((2 * n + 3) & ~3u);
  Bytes b;
  b.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0);  // bounds, GM_COMPATIBLE, scales
  b.Point(x, y).U32(n).U32(offString).U32(options);
  if (rect) b.Rect(rect[0], rect[1], rect[2], rect[3]);
  else b.Rect(0, 0, -1, -1);
  b.U32(offDx);
  b.Utf16(text).Align(4);
  // Option 0x2000 is ETO_PDY: each character then has an x and a y advance, so twice as many
  // values are needed.
  size_t want = (options & 0x2000u) ? 2 * size_t{n} : n;
  // Missing advances become 10 and surplus ones are ignored, so the array has the length that the
  // text and options imply, even when dx is empty.
  for (size_t i = 0; i < want; ++i) b.I32(i < dx.size() ? dx[i] : 10);
  Record(84, b);
}

void EmfWriter::StretchDiBits(int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest,
                              const Dib& dib, uint32_t rop, uint32_t usage) {
  // The source rectangle is the whole bitmap.
  int32_t w = 0, h = 0;
  // Fewer than 12 bytes cannot hold the dimensions in either header form; width and height then
  // stay 0 and the record is still written.
  if (dib.bmi.size() >= 12) {
    uint32_t hs = static_cast<uint8_t>(dib.bmi[0]) | (static_cast<uint8_t>(dib.bmi[1]) << 8);
    auto le32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(dib.bmi[at + i]);
      return static_cast<int32_t>(v);
    };
    // The core header stores 16-bit dimensions at offsets 4 and 6, the longer ones 32-bit values
    // at 4 and 8.
    if (hs == 12) {
      w = static_cast<uint8_t>(dib.bmi[4]) | (static_cast<uint8_t>(dib.bmi[5]) << 8);
      h = static_cast<uint8_t>(dib.bmi[6]) | (static_cast<uint8_t>(dib.bmi[7]) << 8);
    } else if (dib.bmi.size() >= 12) {
      w = le32(4);
      h = le32(8);
      // A negative height marks a top-down bitmap; the source rectangle needs the plain number of
      // rows.
      if (h < 0) h = -h;
    }
  }
  // 8 bytes of prefix, 16 of bounds, 24 of positions and source size, 16 of offsets and sizes, and
  // 16 for usage, rop and destination size make 80.
  const uint32_t offBmi = 80;
  // The header is padded before the bits, so the offset uses the rounded size while the size field
  // keeps the exact one. An 18-byte header puts the bits at 80 + 20 = 100.
  const uint32_t offBits = offBmi + static_cast<uint32_t>((dib.bmi.size() + 3) & ~size_t{3});
  Bytes b;
  // The bounds are inclusive, hence the minus one: x 10 and width 5 cover 10 to 14.
  b.Rect(xDest, yDest, xDest + cxDest - 1, yDest + cyDest - 1);
  b.I32(xDest).I32(yDest).I32(0).I32(0).I32(w).I32(h);
  b.U32(offBmi).U32(static_cast<uint32_t>(dib.bmi.size()));
  b.U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.U32(usage).U32(rop).I32(cxDest).I32(cyDest);
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  Record(81, b);
}

// The caller picks the type, which must be one with this layout of bounds, count and 32-bit
// points; it is not checked.
void EmfWriter::Poly32(uint32_t type, const std::vector<Pt>& points) {
  Bytes b = BoundsOf(points);
  b.U32(static_cast<uint32_t>(points.size()));
  for (const Pt& p : points) b.Point(p.x, p.y);
  Record(type, b);
}

// The 32-bit counterpart of PolyPolygon16: the same order of counts, with eight bytes per point
// and a type chosen by the caller.
void EmfWriter::PolyPoly32(uint32_t type, const std::vector<std::vector<Pt>>& polygons) {
  std::vector<Pt> all;
  for (const auto& p : polygons) all.insert(all.end(), p.begin(), p.end());
  Bytes b = BoundsOf(all);
  b.U32(static_cast<uint32_t>(polygons.size())).U32(static_cast<uint32_t>(all.size()));
  for (const auto& p : polygons) b.U32(static_cast<uint32_t>(p.size()));
  for (const Pt& p : all) b.Point(p.x, p.y);
  Record(type, b);
}

void EmfWriter::Poly16Record(uint32_t type, const std::vector<Pt>& points) { Record(type, Poly16(points)); }

void EmfWriter::PolyPolyline16(const std::vector<std::vector<Pt>>& polylines) {
  std::vector<Pt> all;
  for (const auto& p : polylines) all.insert(all.end(), p.begin(), p.end());
  // One bounds rectangle covers all the lines together, not one for each.
  Bytes b = BoundsOf(all);
  b.U32(static_cast<uint32_t>(polylines.size())).U32(static_cast<uint32_t>(all.size()));
  for (const auto& p : polylines) b.U32(static_cast<uint32_t>(p.size()));
  PutPoints16(b, all);
  Record(90, b);
}

void EmfWriter::PolyDraw(const std::vector<Pt>& points, const std::vector<uint8_t>& types, bool is16) {
  Bytes b = BoundsOf(points);
  b.U32(static_cast<uint32_t>(points.size()));
  for (const Pt& p : points) {
    if (is16)
      b.I16(p.x).I16(p.y);
    else
      b.Point(p.x, p.y);
  }
  // One type byte for each point, in the same order. The record stores just the number of points,
  // so both vectors should have the same length. Record pads the tail: three points need one extra
  // byte.
  for (uint8_t t : types) b.U8(t);
  Record(is16 ? 92 : 56, b);
}

void EmfWriter::ArcTo(int32_t left, int32_t top, int32_t right, int32_t bottom, Pt start, Pt end) {
  Record(55, Bytes().Rect(left, top, right, bottom).Point(start.x, start.y).Point(end.x, end.y));
}

void EmfWriter::AngleArc(int32_t x, int32_t y, uint32_t radius, float startDegrees, float sweepDegrees) {
  Record(41, Bytes().Point(x, y).U32(radius).F32(startDegrees).F32(sweepDegrees));
}

void EmfWriter::SetArcDirection(uint32_t direction) { Record(57, Bytes().U32(direction)); }

void EmfWriter::SetPixelV(int32_t x, int32_t y, uint32_t colorref) { Record(15, Bytes().Point(x, y).U32(colorref)); }

void EmfWriter::GradientFill(const std::vector<GradientVertex>& vertices,
                             const std::vector<std::vector<uint32_t>>& meshes, uint32_t mode) {
  Bytes b;
  // The second count is the number of meshes, not of indexes. The mode tells a reader how many
  // indexes make up a mesh, so the inner vectors must match it: two for a rectangle, three for a
  // triangle.
  b.Rect(0, 0, -1, -1).U32(static_cast<uint32_t>(vertices.size())).U32(static_cast<uint32_t>(meshes.size())).U32(mode);
  // Vertex colours come in as 0xRRGGBB, so a red of 0x80 is stored as 0x8000. The last 16-bit
  // value, alpha, is 0.
  for (const GradientVertex& v : vertices) {
    // TRIVERTEX colours are 16-bit: the byte in the high half.
    b.I32(v.x).I32(v.y).U16(((v.rgb >> 16) & 0xFF) << 8).U16(((v.rgb >> 8) & 0xFF) << 8).U16((v.rgb & 0xFF) << 8).U16(0);
  }
  for (const auto& m : meshes)
    for (uint32_t i : m) b.U32(i);
  Record(118, b);
}

void EmfWriter::RegionRecord(uint32_t type, const std::vector<std::vector<int32_t>>& rects, uint32_t brush,
                             int32_t strokeW, int32_t strokeH) {
  Bytes region = RegionData(rects);
  std::vector<int32_t> bounds = RegionBounds(rects);
  Bytes b;
  // The size covers the RGNDATA block with its 32-byte header, not the brush and stroke fields
  // that may come between.
  b.Rect(bounds[0], bounds[1], bounds[2], bounds[3]).U32(static_cast<uint32_t>(region.size()));
  // Type 71 fills a region and 72 frames one. Both name a brush and 72 adds the stroke size; other
  // types go straight from the size to the region data.
  if (type == 71 || type == 72) b.U32(brush);
  if (type == 72) b.I32(strokeW).I32(strokeH);
  b.Raw(region.str());
  Record(type, b);
}

void EmfWriter::OffsetClipRgn(int32_t dx, int32_t dy) { Record(26, Bytes().Point(dx, dy)); }

void EmfWriter::SetMetaRgn() { Record(28, Bytes()); }

// No palette entries, the palette offset 16, and the record's own size, 20, repeated as its last
// field. Build writes the same bytes when it has to add the record itself.
void EmfWriter::Eof() { Record(14, Bytes().U32(0).U32(16).U32(20)); }


void EmfWriter::ExtCreatePen(uint32_t index, uint32_t style, uint32_t width, uint32_t colorref,
                             uint32_t brushStyle, uint32_t hatch, const std::vector<uint32_t>& styleEntries) {
  NoteObject(index);
  Bytes b;
  // After the index come the offsets and sizes of a pattern bitmap, all zero.
  b.U32(index).U32(0).U32(0).U32(0).U32(0);  // no bitmap
  b.U32(style).U32(width).U32(brushStyle).U32(colorref).U32(hatch);
  // The number of dash entries precedes them; an empty vector leaves just the count of 0.
  b.U32(static_cast<uint32_t>(styleEntries.size()));
  for (uint32_t e : styleEntries) b.U32(e);
  Record(95, b);
}

namespace {

// ihBrush, iUsage, offBmi, cbBmi, offBits, cbBits, then the DIB.
Bytes DibBrush(uint32_t index, const Dib& dib, uint32_t usage) {
  // 8 bytes of prefix and six 32-bit fields. The result holds no prefix, as Record adds it, but
  // the offsets must allow for it.
  const uint32_t offBmi = 32;
  const uint32_t offBits = offBmi + static_cast<uint32_t>((dib.bmi.size() + 3) & ~size_t{3});
  Bytes b;
  b.U32(index).U32(usage).U32(offBmi).U32(static_cast<uint32_t>(dib.bmi.size()));
  b.U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  return b;
}

}  // namespace

// Shares its layout with CreateMonoBrush; just the record type tells the two apart.
void EmfWriter::CreateDibPatternBrushPt(uint32_t index, const Dib& dib, uint32_t usage) {
  NoteObject(index);
  Record(94, DibBrush(index, dib, usage));
}

void EmfWriter::CreateMonoBrush(uint32_t index, const Dib& dib, uint32_t usage) {
  NoteObject(index);
  Record(93, DibBrush(index, dib, usage));
}

void EmfWriter::ExcludeClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Record(29, Bytes().Rect(left, top, right, bottom));
}

void EmfWriter::ExtTextOutA(int32_t x, int32_t y, const std::string& text, uint32_t options,
                            const std::vector<int32_t>& dx) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  const uint32_t offString = 76;
  // One byte per character here, so the text length is rounded without doubling: 5 characters take
  // 8 bytes and the advances start at 84.
  const uint32_t offDx = offString + ((n + 3) & ~3u);
  Bytes b;
  b.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0);
  b.Point(x, y).U32(n).U32(offString).U32(options).Rect(0, 0, -1, -1).U32(offDx);
  b.Raw(text).Align(4);
  size_t want = (options & 0x2000u) ? 2 * size_t{n} : n;
  for (size_t i = 0; i < want; ++i) b.I32(i < dx.size() ? dx[i] : 10);
  Record(83, b);
}

void EmfWriter::SmallTextOut(int32_t x, int32_t y, const std::u16string& text, uint32_t options) {
  // Forcing this flag keeps the record consistent with its layout, since no rectangle is written
  // between the scales and the text.
  options |= 0x100u;  // ETO_NO_RECT
  Bytes b;
  b.I32(x).I32(y).U32(static_cast<uint32_t>(text.size())).U32(options).U32(1).F32(0).F32(0);
  for (char16_t c : text) {
    // Option 0x200 (ETO_SMALL_CHARS) stores one byte per character and loses the high half of each
    // unit. The count above is in characters either way.
    if (options & 0x200u) b.U8(c & 0xFF);
    else b.U16(c);
  }
  Record(108, b);
}

namespace {

// Width and height (unsigned) of a DIB's header.
void DibSize(const Dib& dib, int32_t* w, int32_t* h) {
  *w = *h = 0;
  // A header too short for both dimensions leaves them at 0, so callers always get defined values.
  if (dib.bmi.size() < 12) return;
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(dib.bmi[at + i]);
    return v;
  };
  if (le(0, 4) == 12) {
    *w = static_cast<int32_t>(le(4, 2));
    *h = static_cast<int32_t>(le(6, 2));
  } else {
    *w = static_cast<int32_t>(le(4, 4));
    *h = static_cast<int32_t>(le(8, 4));
    // Top-down bitmaps have a negative height; callers want the row count.
    if (*h < 0) *h = -*h;
  }
}

}  // namespace

void EmfWriter::StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const Dib& dib, uint32_t rop,
                           uint32_t type) {
  int32_t w, h;
  DibSize(dib, &w, &h);
  // 8 more than the 100 used in BitBlt, because the source width and height stand between the
  // bitmap sizes and the bitmap.
  const uint32_t offBmi = 108;
  const uint32_t offBits = offBmi + static_cast<uint32_t>((dib.bmi.size() + 3) & ~size_t{3});
  Bytes b;
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(cx).I32(cy).U32(rop);
  b.I32(0).I32(0).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);  // xSrc, ySrc, xformSrc
  b.U32(0xFFFFFF).U32(0);                                       // crBkColorSrc, iUsageSrc
  b.U32(offBmi).U32(static_cast<uint32_t>(dib.bmi.size()));
  b.U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.I32(w).I32(h);                                              // cxSrc, cySrc
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  Record(type, b);
}

void EmfWriter::SetDiBitsToDevice(int32_t x, int32_t y, const Dib& dib) {
  int32_t w, h;
  DibSize(dib, &w, &h);
  // 8 of prefix, 16 of bounds, 24 of positions and source size, 16 of offsets and sizes, and 12
  // for usage, start scan and scan count.
  const uint32_t offBmi = 76;
  const uint32_t offBits = offBmi + static_cast<uint32_t>((dib.bmi.size() + 3) & ~size_t{3});
  Bytes b;
  // This record does not scale, so the bitmap's own size also gives the destination bounds.
  b.Rect(x, y, x + w - 1, y + h - 1).I32(x).I32(y).I32(0).I32(0).I32(w).I32(h);
  b.U32(offBmi).U32(static_cast<uint32_t>(dib.bmi.size()));
  b.U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.U32(0).U32(0).U32(static_cast<uint32_t>(h));  // iUsageSrc, iStartScan, cScans
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  Record(80, b);
}

void EmfWriter::SelectClipPath(uint32_t mode) { Record(67, Bytes().U32(mode)); }

void EmfWriter::BitBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const Dib* dib, uint32_t rop) {
  Bytes b;
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(cx).I32(cy).U32(rop);
  b.I32(0).I32(0);                                          // xSrc, ySrc
  b.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);              // xformSrc
  b.U32(0xFFFFFF).U32(0);                                   // crBkColorSrc, iUsageSrc
  // Without a bitmap the offsets and sizes are all 0 and the record ends there. That suits raster
  // operations that use just the brush or the destination, such as PATCOPY.
  if (!dib) {
    b.U32(0).U32(0).U32(0).U32(0);
    Record(76, b);
    return;
  }
  const uint32_t offBmi = 100;
  const uint32_t offBits = offBmi + static_cast<uint32_t>((dib->bmi.size() + 3) & ~size_t{3});
  b.U32(offBmi).U32(static_cast<uint32_t>(dib->bmi.size()));
  b.U32(offBits).U32(static_cast<uint32_t>(dib->bits.size()));
  b.Raw(dib->bmi).Align(4).Raw(dib->bits);
  Record(76, b);
}

std::string EmfWriter::Build() const {
  // Works on copies, so Build changes nothing in the writer: it can be called again, and more
  // records can be added afterwards.
  std::string recs = records_;
  uint32_t count = count_;
  if (autoEof && !eof_) {
    Bytes e;
    // Written out by hand because Record would change the writer, which a const method may not do.
    // The extra record is counted in the local total.
    e.U32(14).U32(20).U32(0).U32(16).U32(20);
    recs += e.str();
    ++count;
  }
  const Header& h = header;
  // The header's fixed part is 88 bytes, or 108 with the pixel format, OpenGL and micrometre
  // fields. The description follows directly, so this is also its offset.
  const uint32_t fields = h.micrometers ? 108 : 88;
  Bytes desc;
  desc.Utf16(h.description).Align(4);
  const uint32_t headerSize =
      h.headerSize >= 0 ? static_cast<uint32_t>(h.headerSize) : fields + static_cast<uint32_t>(desc.size());
  // A negative override in the header settings means the value is computed. Here the real length
  // is kept apart from the size field, so a forced headerSize does not alter the computed file
  // size.
  const uint32_t headerBytes = fields + static_cast<uint32_t>(desc.size());
  const uint32_t total = h.bytes >= 0 ? static_cast<uint32_t>(h.bytes)
                                      : headerBytes + static_cast<uint32_t>(recs.size());
  Bytes b;
  b.U32(h.type).U32(headerSize);
  b.Rect(h.bounds[0], h.bounds[1], h.bounds[2], h.bounds[3]);
  b.Rect(h.frame[0], h.frame[1], h.frame[2], h.frame[3]);
  b.U32(h.signature).U32(0x00010000u).U32(total);
  // The header is itself a record, hence the one added to the count.
  b.U32(h.records >= 0 ? static_cast<uint32_t>(h.records) : count + 1);
  b.U16(h.handles >= 0 ? static_cast<uint32_t>(h.handles) : objects_).U16(0);
  // The length is in UTF-16 units, not bytes, and has no terminator added. An empty description
  // gets offset 0.
  b.U32(static_cast<uint32_t>(h.description.size())).U32(h.description.empty() ? 0 : fields);
  b.U32(0);  // nPalEntries
  b.I32(h.device[0]).I32(h.device[1]).I32(h.millimeters[0]).I32(h.millimeters[1]);
  if (h.micrometers) {
    b.U32(0).U32(0).U32(0);
    // Millimetres to micrometres: 320 becomes 320000.
    b.I32(h.millimeters[0] * 1000).I32(h.millimeters[1] * 1000);
  }
  b.Raw(desc.str());
  return b.str() + recs;
}

void EmfWriter::WriteTo(const std::string& path) const { WriteFileBytes(path, Build()); }

// ---- WMF ------------------------------------------------------------------------------------

void WmfWriter::SetPlaceable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch) {
  // Stores the values for Build, which writes the placeable header in front of the file. It can
  // therefore be called before or after the records are added.
  placeable_ = true;
  box_[0] = left;
  box_[1] = top;
  box_[2] = right;
  box_[3] = bottom;
  inch_ = inch;
}

// Object slots as GDI hands them out: every create record takes the lowest
// free slot, DELETEOBJECT frees one.
void WmfWriter::NoteSlots(uint16_t function, const std::string& params) {
  switch (function) {
    case 0x00F7:  // CREATEPALETTE
    case 0x0142:  // DIBCREATEPATTERNBRUSH
    case 0x01F9:  // CREATEPATTERNBRUSH
    case 0x02FA:  // CREATEPENINDIRECT
    case 0x02FB:  // CREATEFONTINDIRECT
    case 0x02FC:  // CREATEBRUSHINDIRECT
    case 0x06FF: {  // CREATEREGION
      size_t i = 0;
      while (i < slots_.size() && slots_[i]) ++i;
      // No free slot was found, so the table grows by one and the new slot is taken below.
      if (i == slots_.size()) slots_.push_back(false);
      slots_[i] = true;
      // The peak never falls when slots are freed. Create, create, delete slot 0, create: the last
      // one reuses slot 0 and the peak stays 2. Build reports it as the number of objects.
      peak_ = std::max(peak_, static_cast<int>(i) + 1);
      break;
    }
    case 0x01F0:  // DELETEOBJECT
      // A delete record too short for a slot number, or one naming a slot never handed out, leaves
      // the table unchanged.
      if (params.size() >= 2) {
        size_t slot = static_cast<uint8_t>(params[0]) | (static_cast<uint8_t>(params[1]) << 8);
        if (slot < slots_.size()) slots_[slot] = false;
      }
      break;
    default:
      break;
  }
}

void WmfWriter::RecordBytes(uint16_t function, const std::string& params) {
  Bytes b;
  // WMF sizes count 16-bit words and include the 3 words of size and function. Five parameter
  // bytes are padded to 6, giving 3 + 3 = 6 words.
  size_t padded = (params.size() + 1) & ~size_t{1};
  uint32_t words = static_cast<uint32_t>(3 + padded / 2);
  b.U32(words).U16(function).Raw(params).Align(2);
  records_ += b.str();
  maxRecordWords_ = std::max(maxRecordWords_, words);
  NoteSlots(function, params);
  if (function == 0x0000) eofWritten_ = true;
}

void WmfWriter::Record(uint16_t function, std::initializer_list<int> words) {
  Bytes b;
  // Negative values keep their two's complement form, so -1 is stored as FFFF.
  for (int w : words) b.U16(static_cast<uint32_t>(w) & 0xFFFF);
  RecordBytes(function, b.str());
}

void WmfWriter::RawRecord(uint32_t sizeWords, uint16_t function, const std::string& bytes) {
  records_ += Bytes().U32(sizeWords).U16(function).Raw(bytes).str();
  // A declared size of 0x100000 words or more does not reach the header's largest-record field,
  // though it stays in the record itself. The bytes are not padded.
  if (sizeWords < 0x100000u) maxRecordWords_ = std::max(maxRecordWords_, sizeWords);
  NoteSlots(function, bytes);
  if (function == 0x0000) eofWritten_ = true;
}

// WMF stores parameters in reverse order of the GDI call, so y comes before x, and Rectangle and
// Ellipse start with bottom.
void WmfWriter::SetWindowOrg(int16_t x, int16_t y) { Record(0x020B, {y, x}); }
void WmfWriter::SetWindowExt(int16_t x, int16_t y) { Record(0x020C, {y, x}); }
void WmfWriter::SetMapMode(int mode) { Record(0x0103, {mode}); }

void WmfWriter::CreatePenIndirect(uint16_t style, int16_t width, uint32_t colorref) {
  // As in the EMF pen, the width is a point with an unused y, here of 16 bits each.
  RecordBytes(0x02FA, Bytes().U16(style).I16(width).I16(0).U32(colorref).str());
}

void WmfWriter::CreateBrushIndirect(uint16_t style, uint32_t colorref, uint16_t hatch) {
  RecordBytes(0x02FC, Bytes().U16(style).U32(colorref).U16(hatch).str());
}

void WmfWriter::CreateFontIndirect(const LogFont& f) {
  Bytes b;
  b.I16(f.height).I16(f.width).I16(f.escapement).I16(f.orientation).I16(f.weight);
  b.U8(f.italic).U8(f.underline).U8(f.strikeOut).U8(f.charSet);
  b.U8(f.outPrecision).U8(f.clipPrecision).U8(f.quality).U8(f.pitchAndFamily);
  // At most 31 characters, then a zero byte, so the name is always terminated. Unlike the EMF
  // field it has a variable length, and each character keeps just its low byte.
  for (size_t i = 0; i < f.faceName.size() && i < 31; ++i) b.U8(f.faceName[i] & 0xFF);
  b.U8(0);
  RecordBytes(0x02FB, b.str());
}

void WmfWriter::Font(int16_t height, uint8_t charset, const std::string& face) {
  LogFont f;
  f.height = height;
  f.charSet = charset;
  f.faceName.clear();
  // Reading the bytes as unsigned makes 0xE9 the unit 0x00E9 instead of a sign-extended one.
  // CreateFontIndirect takes the low byte, so the original byte reaches the record.
  for (unsigned char c : face) f.faceName.push_back(c);
  CreateFontIndirect(f);
}

void WmfWriter::SelectObject(uint16_t slot) { Record(0x012D, {slot}); }
void WmfWriter::DeleteObject(uint16_t slot) { Record(0x01F0, {slot}); }
void WmfWriter::MoveTo(int16_t x, int16_t y) { Record(0x0214, {y, x}); }
void WmfWriter::LineTo(int16_t x, int16_t y) { Record(0x0213, {y, x}); }

void WmfWriter::Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Record(0x041B, {bottom, right, top, left});
}

void WmfWriter::Ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Record(0x0418, {bottom, right, top, left});
}

void WmfWriter::Polygon(const std::vector<Pt>& points) {
  Bytes b;
  b.U16(static_cast<uint32_t>(points.size()));
  for (const Pt& p : points) b.I16(p.x).I16(p.y);
  RecordBytes(0x0324, b.str());
}

void WmfWriter::PolyPolygon(const std::vector<std::vector<Pt>>& polygons) {
  Bytes b;
  b.U16(static_cast<uint32_t>(polygons.size()));
  // All the counts come before the first point, which is why the polygons are walked twice.
  for (const auto& p : polygons) b.U16(static_cast<uint32_t>(p.size()));
  for (const auto& p : polygons)
    for (const Pt& q : p) b.I16(q.x).I16(q.y);
  RecordBytes(0x0538, b.str());
}

void WmfWriter::TextOut(int16_t x, int16_t y, const std::string& text) {
  // The position follows the text, so the text must be padded to a whole word first: "abc" gets
  // one zero byte, while the stored length stays 3.
  RecordBytes(0x0521, Bytes().U16(static_cast<uint32_t>(text.size())).Raw(text).Align(2).I16(y).I16(x).str());
}

void WmfWriter::ExtTextOut(int16_t x, int16_t y, uint16_t options, std::vector<int> rect, const std::string& text,
                           std::vector<int> dx) {
  Bytes b;
  b.I16(y).I16(x).U16(static_cast<uint32_t>(text.size())).U16(options);
  // A rectangle is present just when the opaque (0x0002) or clipped (0x0004) option is set. A list
  // of another length is brought to four values to keep the later fields in place.
  if (options & (0x0002 | 0x0004)) {
    rect.resize(4, 0);
    for (int v : rect) b.I16(v);
  }
  b.Raw(text).Align(2);
  // The advances are written as given, with no filling up to the text length; an empty list leaves
  // them out.
  for (int d : dx) b.I16(d);
  RecordBytes(0x0A32, b.str());
}

void WmfWriter::Region(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  // One scan of one rectangle: count, top, bottom, left, right, count.
  Bytes b;
  // The size field is 22 bytes of fixed fields plus 12 bytes for the one scan.
  b.I16(0).I16(6).I32(0).I16(22 + 12).I16(1).I16(4);
  b.I16(left).I16(top).I16(right).I16(bottom);
  b.U16(2).I16(top).I16(bottom).I16(left).I16(right).U16(2);
  RecordBytes(0x06FF, b.str());
}

void WmfWriter::DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, const Dib& dib, uint32_t rop) {
  int16_t srcW = 0, srcH = 0;
  if (dib.bmi.size() >= 12) {
    const auto* p = reinterpret_cast<const uint8_t*>(dib.bmi.data());
    bool core = p[0] == 12;
    // The low 16 bits of the width are at offset 4 in both header forms, so just the height needs
    // a case for the core header.
    srcW = static_cast<int16_t>(p[4] | (p[5] << 8));
    int32_t hh = core ? (p[6] | (p[7] << 8)) : static_cast<int32_t>(p[8] | (p[9] << 8) | (p[10] << 16) | (uint32_t{p[11]} << 24));
    srcH = static_cast<int16_t>(hh < 0 ? -hh : hh);
  }
  Bytes b;
  // Reversed order again: source height and width, source y and x, then destination height, width,
  // y and x.
  b.U32(rop).I16(srcH).I16(srcW).I16(0).I16(0).I16(h).I16(w).I16(y).I16(x);
  // The record has no offsets, so the bits must follow the header and palette directly; padding
  // between them would shift the image.
  b.Raw(dib.bmi).Raw(dib.bits);
  RecordBytes(0x0B41, b.str());
}

void WmfWriter::DibStretchBlt(int16_t x, int16_t y, int16_t w, int16_t h, int16_t srcW, int16_t srcH) {
  DibSpec s;
  s.width = srcW;
  s.height = srcH;
  s.bitCount = 1;
  s.palette = {0x000000, 0xFFFFFF};
  Dib d;
  d.bmi = DibHeader(s);
  // Rows of a 1-bit image are padded to 32 bits: a width of 33 needs two groups, or 8 bytes. The
  // zero bits select the first palette entry, black. Width and height must not be negative.
  size_t stride = ((static_cast<size_t>(srcW) + 31) / 32) * 4;
  d.bits.assign(stride * static_cast<size_t>(srcH), '\0');
  DibStretchBlt(x, y, w, h, d);
}

void WmfWriter::EmbedEmf(const std::vector<uint8_t>& emf, size_t chunk) {
  // A chunk size of 0 would divide by zero below and keep the loop from advancing.
  if (chunk == 0) chunk = 1;
  const size_t total = emf.size();
  // Rounded up: 10 bytes in chunks of 4 make 3 records of 4, 4 and 2 bytes, with 6, 2 and 0 bytes
  // still to come.
  const uint32_t chunks = static_cast<uint32_t>((total + chunk - 1) / chunk);
  // The extra condition lets empty input through once, producing a single comment record without
  // data; the break at the end then stops the loop.
  for (size_t done = 0; done < total || (total == 0 && done == 0); done += chunk) {
    size_t n = std::min(chunk, total - done);
    Bytes b;
    // The 34 counts the fields from the "WMFC" identifier up to the data.
    b.U16(0x000F).U16(static_cast<uint32_t>(34 + n));  // MFCOMMENT, byte count
    b.U32(0x43464D57u).U32(1).U32(0x00010000u);        // "WMFC", type, version
    // Must run before RecordBytes extends records_. It is the checksum's offset within the
    // records, with 6 for the record prefix, plus one so that 0 can mean that no EMF was embedded.
    if (done == 0) firstChunkChecksum_ = records_.size() + 6 + b.size() + 1;
    b.U16(0).U32(0).U32(chunks).U32(static_cast<uint32_t>(n));
    b.U32(static_cast<uint32_t>(total - done - n)).U32(static_cast<uint32_t>(total));
    b.Raw(std::string(emf.begin() + static_cast<std::ptrdiff_t>(done),
                      emf.begin() + static_cast<std::ptrdiff_t>(done + n)));
    RecordBytes(0x0626, b.str());
    if (total == 0) break;
  }
}

void WmfWriter::Eof() { Record(0x0000, {}); }

std::string WmfWriter::Build() const {
  std::string recs = records_;
  // The end record is 3 words long with function 0. It is added to the local copy, and just when
  // none has been written through Eof, Record or RawRecord.
  if (eof_ && !eofWritten_) recs += Bytes().U32(3).U16(0).str();
  Bytes out;
  if (placeable_) {
    Bytes p;
    p.U32(0x9AC6CDD7u).U16(0).I16(box_[0]).I16(box_[1]).I16(box_[2]).I16(box_[3]).U16(inch_).U32(0);
    uint16_t sum = 0;
    const std::string& s = p.str();
    // The placeable checksum is the XOR of the ten words before it, so it can be computed only
    // after all 20 bytes are in place.
    for (size_t i = 0; i < 20; i += 2)
      sum ^= static_cast<uint16_t>(static_cast<uint8_t>(s[i]) | (static_cast<uint8_t>(s[i + 1]) << 8));
    out.Raw(p.U16(sum).str());
  }
  // Counts the 18-byte header and the records in words; the 22-byte placeable header is not part
  // of it.
  const uint32_t sizeWords = static_cast<uint32_t>((18 + recs.size()) / 2);
  out.U16(1).U16(9).U16(0x0300).U32(sizeWords);
  // A non-negative objects_ overrides the peak found by NoteSlots.
  out.U16(static_cast<uint32_t>(objects_ >= 0 ? objects_ : peak_)).U32(maxRecordWords_).U16(0);
  return out.str() + recs;
}

std::string WmfWriter::BuildWithZeroSum() const {
  std::string file = Build();
  if (firstChunkChecksum_ == 0) return file;
  // The sum starts at the standard header, so the 22 placeable bytes are skipped. The minus one
  // below undoes the offset added in EmbedEmf.
  const size_t data = placeable_ ? 22 : 0;
  const size_t at = data + 18 + firstChunkChecksum_ - 1;
  uint16_t sum = 0;
  for (size_t i = data; i + 1 < file.size(); i += 2)
    sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(file[i]) | (static_cast<uint8_t>(file[i + 1]) << 8)));
  // The checksum field was 0 while summing, so storing the two's complement brings the total to 0
  // modulo 0x10000: a sum of 0x1234 gives 0xEDCC. This needs the field to start at an even
  // distance from the summed data.
  uint16_t fix = static_cast<uint16_t>(0x10000 - sum);
  file[at] = static_cast<char>(fix & 0xFF);
  file[at + 1] = static_cast<char>(fix >> 8);
  return file;
}

void WmfWriter::WriteTo(const std::string& path) const { WriteFileBytes(path, Build()); }

}  // namespace zbrtest
