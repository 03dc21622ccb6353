// WMF to EMF: the records of a Windows metafile recorded again as enhanced
// metafile records for the reference device, with GDI's object slots and
// mapping modes followed far enough to know the drawn bounds.
#include "gdi/wmf_to_emf.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "gdi/codepages.h"
#include "gdi/dib.h"
#include "gdi/emf_reader_internal.h"
#include "gdi/emf_types.h"
#include "platform/temp_names.h"

namespace gdi {

using emfdetail::FormatError;
using emfdetail::Get16;
using emfdetail::Get32;

namespace {

// The target must be an lvalue whose lastError is a char array: sizeof then gives the buffer's
// full length, which it would not do for a pointer.
#define CONVERT_ERROR(emf, ...) FormatError((emf).lastError, sizeof (emf).lastError, __VA_ARGS__)

constexpr uint32_t kWmfcIdent = 0x43464D57u;             // "WMFC": an EMF carried in a WMF
constexpr uint16_t kEscapeMfComment = 0x000F;
// Header reserves this many bytes at the start of the output and Finish patches fields into them
// up to offset 104, so the value has to match the offsets used there.
constexpr size_t kEmfHeaderBytes = 108;
constexpr size_t kMaxSavedStates = 65536;  // SAVEDC nesting kept; deeper saves are dropped
constexpr int32_t kDefaultFontHeight = 16;  // the System font's cell, for text bounds only

// ---- EMF output ---------------------------------------------------------------

// Little-endian record writer with a size limit; after the first failure
// every write is ignored and the failure stays set.
class EmfOut {
 public:
  // The cap counts output bytes over all records together, not bytes per record.
  explicit EmfOut(uint64_t cap) : cap_(cap) {}

  bool failed() const { return tooLarge_ || noMemory_; }
  bool tooLarge() const { return tooLarge_; }
  size_t size() const { return bytes_.size(); }
  uint32_t records() const { return records_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

  // Opens a record by remembering where it starts and writing a size of 0, which End replaces.
  // There is one start_, so records cannot be nested: each Begin needs its End before the next
  // Begin.
  void Begin(uint32_t type) {
    start_ = bytes_.size();
    U32(type);
    U32(0);
  }
  // Pads the record to a multiple of 4 and writes its size.
  void End() {
    while (!failed() && (bytes_.size() - start_) % 4 != 0) U8(0);
    // A record cut off by a failure is neither patched nor counted. The padding loop above tests
    // failed() too, because a U8 on a failed writer adds nothing and the size would never reach a
    // multiple of 4.
    if (failed()) return;
    PatchU32(start_ + 4, static_cast<uint32_t>(bytes_.size() - start_));
    ++records_;
  }
  size_t RecordOffset() const { return bytes_.size() - start_; }

  void U8(uint8_t v) { Raw(&v, 1); }
  void U16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Raw(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Raw(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Writes the bit pattern of the float; memcpy gives it without breaking the aliasing rules.
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // Writes four values in array order, so it serves both left, top, right, bottom boxes and the x,
  // y, cx, cy destination of a blit.
  void Rect(const int32_t r[4]) {
    for (int i = 0; i < 4; ++i) I32(r[i]);
  }
  void Zero(size_t n) {
    if (!Grow(n)) return;
    std::memset(bytes_.data() + bytes_.size() - n, 0, n);
  }
  // An empty write returns before the pointer is looked at, so a caller may pass any pointer with
  // a length of 0.
  void Raw(const uint8_t* p, size_t n) {
    if (n == 0 || !Grow(n)) return;
    std::memcpy(bytes_.data() + bytes_.size() - n, p, n);
  }
  // Overwrites four bytes already written, low byte first, and does not extend the buffer; a
  // position beyond the end is ignored.
  void PatchU32(size_t at, uint32_t v) {
    if (failed() || at + 4 > bytes_.size()) return;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PatchI32(size_t at, int32_t v) { PatchU32(at, static_cast<uint32_t>(v)); }

 private:
  // Each byte that is appended passes through here, which is what makes a failure stick. The test
  // is done in 64 bits and the cap itself may be reached: with a cap of 100 and 96 bytes held, 4
  // more fit and 5 more set tooLarge_.
  bool Grow(size_t n) {
    if (failed()) return false;
    if (static_cast<uint64_t>(bytes_.size()) + n > cap_) {
      tooLarge_ = true;
      return false;
    }
    try {
      // When the allocation fails, resize leaves the bytes as they were, so size() still describes
      // what was written.
      bytes_.resize(bytes_.size() + n);
    } catch (const std::bad_alloc&) {
      noMemory_ = true;
      return false;
    }
    return true;
  }

  std::vector<uint8_t> bytes_;
  uint64_t cap_;
  // Offset of the record opened by the last Begin; End measures padding and size from it.
  size_t start_ = 0;
  uint32_t records_ = 0;
  bool tooLarge_ = false;
  bool noMemory_ = false;
};

// ---- mapping ------------------------------------------------------------------

// The window/viewport mapping of a GDI device context on the reference
// device, kept to place what is drawn in reference pixels.
struct Mapping {
  // The starting values make X and Y the identity: one logical unit is one pixel, with both
  // origins at 0.
  int mode = 1;  // MM_TEXT
  int32_t wox = 0, woy = 0, wex = 1, wey = 1;
  int32_t vox = 0, voy = 0, vex = 1, vey = 1;

  // The extents are only used as a ratio. With wox 100, wex 1000, vox 10 and vex 500, x = 300
  // gives 200 * 500 / 1000 + 10 = 110. wex and wey must not be 0, which is why extent records
  // refuse a zero and scaling replaces it by 1.
  double X(double x) const { return (x - wox) * vex / wex + vox; }
  double Y(double y) const { return (y - woy) * vey / wey + voy; }
  // Modes 7 (isotropic) and 8 (anisotropic) are the ones in which extent records take effect; in
  // the others the mode itself fixes the extents.
  bool ExtentsFree() const { return mode == 7 || mode == 8; }
};

// MulDiv: rounds half away from zero.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // Half the divisor is added on the side of the sign because integer division truncates toward
  // zero: -5 * 1 / 2 becomes (-5 - 1) / 2 = -3. The divisor c must be positive, as the 254 passed
  // by SetMapMode is.
  int64_t p = a * b;
  int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int32_t>(q);
}

// After an extent change in MM_ISOTROPIC only the viewport extent gives way,
// so that one unit has the same physical size along both axes.
void FixIsotropic(Mapping& m) {
  if (m.mode != 7) return;
  // sx and sy are the physical lengths of one logical unit along each axis, taken without sign so
  // that flipped axes compare correctly.
  double sx = std::fabs(static_cast<double>(m.vex) * kRefDeviceMillimetersX / (static_cast<double>(kRefDevicePixelsX) * m.wex));
  double sy = std::fabs(static_cast<double>(m.vey) * kRefDeviceMillimetersY / (static_cast<double>(kRefDevicePixelsY) * m.wey));
  // A scale of 0 has no usable ratio and would flatten the other axis, so the extents are left
  // alone then, as they are when they already agree.
  if (sx == sy || sx == 0 || sy == 0) return;
  // The axis with the larger unit is shrunk to match the other. On a device with square pixels,
  // window 100 by 100 and viewport 1000 by -500 give scales in the ratio 10 to 5, so vex becomes
  // round(1000 * 5 / 10) = 500 and vey stays -500.
  if (sx > sy) {
    double v = std::round(m.vex * sy / sx);
    int32_t r = static_cast<int32_t>(v);
    // Rounding may reach 0, which would collapse the axis; one pixel with the old sign is kept so
    // that the direction survives as well.
    m.vex = r != 0 ? r : (m.vex < 0 ? -1 : 1);
  } else {
    double v = std::round(m.vey * sx / sy);
    int32_t r = static_cast<int32_t>(v);
    m.vey = r != 0 ? r : (m.vey < 0 ? -1 : 1);
  }
}

// Sets the extents a mode implies and leaves both origins as they are. In the fixed modes the
// window extent is the device's size in that mode's units and the viewport extent its size in
// pixels, so their ratio is pixels per unit.
void SetMapMode(Mapping& m, int mode) {
  if (mode < 1 || mode > 8) return;  // GDI refuses other values
  // Choosing mode 7 or 8 again keeps the extents that records have set since; going on would reset
  // those of mode 7.
  if (mode == m.mode && m.ExtentsFree()) return;
  const int32_t mmX = kRefDeviceMillimetersX, mmY = kRefDeviceMillimetersY;
  const int32_t pxX = kRefDevicePixelsX, pxY = kRefDevicePixelsY;
  m.mode = mode;
  switch (mode) {
    // Returns before the viewport is set below, because y grows downward in MM_TEXT and must not
    // be negated.
    case 1: m.wex = m.wey = m.vex = m.vey = 1; return;
    // Both modes start with 10 units per millimetre; mode 7 may then have its extents changed,
    // mode 2 may not.
    case 2: case 7: m.wex = 10 * mmX; m.wey = 10 * mmY; break;
    case 3: m.wex = 100 * mmX; m.wey = 100 * mmY; break;
    // Hundredths of an inch: an inch is 25.4 mm, so a width of 254 mm gives 1000 units. The next
    // two cases do the same for thousandths of an inch and for twips, where 254 mm gives 14400
    // units, 1440 to the inch.
    case 4: m.wex = MulDiv(1000, mmX, 254); m.wey = MulDiv(1000, mmY, 254); break;
    case 5: m.wex = MulDiv(10000, mmX, 254); m.wey = MulDiv(10000, mmY, 254); break;
    case 6: m.wex = MulDiv(14400, mmX, 254); m.wey = MulDiv(14400, mmY, 254); break;
    case 8: return;  // keeps the extents in force
  }
  m.vex = pxX;
  // The sign makes y grow upward, as the metric, English and twips modes and the initial isotropic
  // state require.
  m.vey = -pxY;
}

// ---- DIBs ---------------------------------------------------------------------

// A packed DIB split into its header with colour table and its bits.
struct DibParts {
  // The pointers refer into the buffer that was split and own nothing, so that buffer must live
  // until AppendDib has copied both parts.
  const uint8_t* bmi = nullptr;
  size_t bmiSize = 0;
  const uint8_t* bits = nullptr;
  size_t bitsSize = 0;
};

// Splits a packed DIB of `size` bytes (header, masks, colour table, bits)
// for a record's colour usage. False when the header or its table do not
// fit or there are no bits; uncompressed bits may hold fewer rows than the
// header (SETDIBTODEV sends a band of scans), never more.
bool SplitDib(const uint8_t* p, size_t size, uint32_t usage, DibParts& out) {
  DibInfo info;
  if (ReadDibInfo(p, size, usage, info) != kDibOk) return false;
  // Computed in 64 bits, so that an entry count from the file cannot wrap around and pass the size
  // test below.
  uint64_t bmi = uint64_t{info.tableOffset} + uint64_t{info.tableEntries} * info.tableEntrySize;
  // Equality is refused too, since a table that ends exactly at the end leaves no byte of bits.
  if (bmi >= size) return false;
  uint64_t left = size - bmi;
  // The size computed from the dimensions counts first, then the header's own size field, then
  // everything that is left, each limited to what is there. With 1000 bytes and a 40-byte header,
  // 960 remain: an image of 800 bytes takes 800, one of 1200 takes 960.
  uint64_t bits = info.imageBytes != 0 ? std::min(left, info.imageBytes)
                                       : (info.sizeImage != 0 ? std::min<uint64_t>(left, info.sizeImage) : left);
  out.bmi = p;
  out.bmiSize = static_cast<size_t>(bmi);
  out.bits = p + out.bmiSize;
  out.bitsSize = static_cast<size_t>(bits);
  return true;
}

// A WMF Bitmap16 (device-dependent bitmap, top row first, rows padded to 16
// bits) as a bottom-up DIB: 1 bit with a black and white table, 24 or 32 bits.
bool Bitmap16ToDib(const uint8_t* p, size_t size, size_t bitsOffset, std::vector<uint8_t>& dib) {
  // The ten header bytes must be present before they are read, and bitsOffset must lie within the
  // data so that the later subtraction cannot wrap. The offset is where the first row begins: 32
  // in a pattern brush record, 10 in a blit.
  if (size < 10 || bitsOffset > size) return false;
  int16_t w = static_cast<int16_t>(Get16(p + 2));
  int16_t h = static_cast<int16_t>(Get16(p + 4));
  int16_t widthBytes = static_cast<int16_t>(Get16(p + 6));
  uint8_t planes = p[8];
  uint8_t bpp = p[9];
  if (w <= 0 || h <= 0 || planes != 1 || (bpp != 1 && bpp != 24 && bpp != 32)) return false;
  // Three row lengths are in play: the bytes that hold pixels, the source row padded to 16 bits,
  // and the DIB row padded to 32 bits. A row of 3 pixels at 24 bits has 9, 10 and 12 bytes.
  uint64_t minRow = (static_cast<uint64_t>(w) * bpp + 7) / 8;
  // The stored row length is used when it is positive; otherwise the length is worked out from the
  // width.
  uint64_t rowBytes = widthBytes > 0 ? static_cast<uint64_t>(widthBytes) : ((static_cast<uint64_t>(w) * bpp + 15) / 16) * 2;
  // A row must hold all its pixels and all rows must lie within the data, which makes the copy
  // loop below free of further checks.
  if (rowBytes < minRow || rowBytes * static_cast<uint64_t>(h) > size - bitsOffset) return false;
  uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
  uint32_t colours = bpp == 1 ? 2 : 0;
  size_t header = 40 + colours * 4;
  try {
    // Filling with zeros sets the row padding and the header fields not written below, among them
    // the compression field, where 0 means uncompressed.
    dib.assign(header + static_cast<size_t>(stride * static_cast<uint64_t>(h)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* d = dib.data();
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Writes the 40-byte Windows bitmap header: size, width, height, planes, bits per pixel, image
  // size and number of colours used. A positive height marks the rows as bottom-up.
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  d[12] = 1;
  d[14] = bpp;
  put32(20, static_cast<uint32_t>(stride * static_cast<uint64_t>(h)));
  put32(32, colours);
  if (bpp == 1) put32(44, 0x00FFFFFF);  // entry 0 black, entry 1 white
  const uint8_t* src = p + bitsOffset;
  for (int y = 0; y < h; ++y) {
    // The source starts with the top row and the DIB with the bottom one, so row y goes to h - 1 -
    // y: of three rows, row 0 lands in position 2. Just the pixel bytes are copied, and the
    // padding keeps its zeros.
    uint8_t* row = d + header + static_cast<size_t>(stride) * static_cast<size_t>(h - 1 - y);
    std::memcpy(row, src + static_cast<size_t>(rowBytes) * static_cast<size_t>(y), static_cast<size_t>(minRow));
  }
  return true;
}

// ---- translator state ---------------------------------------------------------

enum SlotKind : uint8_t { kSlotFree, kSlotPen, kSlotBrush, kSlotFont, kSlotPalette, kSlotRegion, kSlotInert };

// The part of a font that text handling here needs: the height for estimated bounds and the
// charset for decoding bytes.
struct FontInfo {
  int32_t height = 0;
  uint8_t charset = kCharsetDefault;
};

// The index of a slot in the table is the object number that WMF records use. A kind other than
// free keeps the index occupied even where no EMF object exists, as with regions and inert slots;
// otherwise later creations would land on the wrong number.
struct Slot {
  SlotKind kind = kSlotFree;
  FontInfo font;
  std::vector<int32_t> rects;  // region: left, top, right, bottom per rectangle
  // The box stored in the region record itself, not computed from the rectangles.
  int32_t bounds[4] = {0, 0, 0, 0};
};

// Everything that SaveDc pushes and RestoreDc brings back, copied as a whole. State that a restore
// has to undo belongs in here and not in the Translator.
struct DcState {
  Mapping map;
  // Current position in logical units, moved by MOVETO and LINETO and used as the text position
  // when the alignment asks for it.
  int32_t curX = 0, curY = 0;
  FontInfo font;
  uint32_t textAlign = 0;
  int32_t charExtra = 0;
  // Kept because each blit record carries the background colour in force.
  uint32_t bkColor = 0x00FFFFFF;
  int palette = -1;  // WMF slot of the selected palette
};

// Device-space box of what one record draws.
struct DevBox {
  bool any = false;
  // Edges are inclusive, so a right edge left of the left edge means empty. These are also the
  // values written into a record that draws nothing.
  int32_t r[4] = {0, 0, -1, -1};
};

// The two flags are separate because a metafile may set an origin without an extent, or the
// reverse, and the caller fills in each part differently.
struct WindowChoice {
  bool haveOrg = false, haveExt = false;
  int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;
};

// Where mode A puts the WMF's window on the reference device: a viewport
// of the window's size in reference pixels, and the frame that is exactly
// that window, so a page made from the frame keeps the WMF's proportions
// and shows all of its window.
struct WindowPlacement {
  bool framed = false;  // false: the whole device, the frame from the bounds
  int32_t vex = kRefDevicePixelsX, vey = kRefDevicePixelsY;
  int32_t frame[4] = {0, 0, -1, -1};  // 0.01 mm
};

class Translator {
 public:
  Translator(const Wmf& wmf, const WmfToEmfOptions& options, EmfFromWmf& result)
      : wmf_(wmf), options_(options), result_(result), out_(options.maxOutputBytes) {}

  // One pass over the records. The window is what mode A maps onto the
  // reference device, as placement says.
  int Run(int32_t wox, int32_t woy, int32_t wex, int32_t wey, const WindowPlacement& placement = {});

  // Logical box of everything drawn (for a window taken from the drawing).
  bool drewSomething() const { return logical_.any; }
  // Index 0 to 3 is left, top, right, bottom in logical units; the values mean something once
  // drewSomething() is true.
  double logical(int i) const { return logical_.v[i]; }

 private:
  void Record(const WmfRecord& r);
  void Header();
  void Finish(const WindowPlacement& placement);

  // Bounds: a logical box (half-open on the device grid), returns the device box.
  DevBox Box(double x0, double y0, double x1, double y1);
  void Logical(double x0, double y0, double x1, double y1);  // the logical extent alone
  DevBox PointsBox(const uint8_t* pts, size_t n);
  void Grow(const DevBox& b);

  int CreateSlot();
  Slot* SlotAt(uint16_t index, SlotKind kind);
  // EMF handle 0 stands for the metafile itself, so slot 0 becomes handle 1. The highest handle
  // given out is noted here because Finish needs it for the size of the handle table; records must
  // therefore take their handles from this method.
  uint32_t Handle(int slot) {
    if (slot + 1 > maxHandle_) maxHandle_ = slot + 1;
    return static_cast<uint32_t>(slot + 1);
  }
  // Returns void so that handlers can write "return Skip();". It belongs before Begin, because a
  // record once begun cannot be taken back.
  void Skip() { ++result_.skippedRecords; }

  void Simple(uint32_t type, std::initializer_list<int32_t> values);
  void Points16(uint32_t type, const uint8_t* pts, size_t n);
  void PolyPolygon(const WmfRecord& r);
  void BoxRecord(uint32_t type, const WmfRecord& r, size_t firstWord, bool arcPoints, bool corner);
  void CreatePen(const WmfRecord& r);
  void CreateBrush(const WmfRecord& r);
  void CreateFont(const WmfRecord& r);
  void CreatePalette(const WmfRecord& r);
  void CreateRegion(const WmfRecord& r);
  void DibPatternBrush(const WmfRecord& r);
  void PatternBrush(const WmfRecord& r);
  void BrushFromDib(uint32_t type, int slot, uint32_t usage, const DibParts& dib);
  void DibFields(size_t fixed, const DibParts& dib);
  void AppendDib(const DibParts& dib);
  void DibBits(uint32_t type, size_t fixed, const int32_t place[6], int32_t cx, int32_t cy, uint32_t usage,
               std::initializer_list<int32_t> tail, const DibParts& dib);
  void SelectObject(const WmfRecord& r);
  void DeleteObject(const WmfRecord& r);
  void RegionRecord(uint32_t type, const WmfRecord& r);
  void SelectClipRegion(const Slot* region);
  void RegionData(const Slot& region);
  void SaveDc();
  void RestoreDc(const WmfRecord& r);
  void Blt(const WmfRecord& r, bool stretch, bool dib);
  void EmitBlt(bool stretch, const int32_t dst[4], int32_t xSrc, int32_t ySrc, int32_t cxSrc, int32_t cySrc,
               uint32_t rop, uint32_t usage, const DibParts* dib);
  void StretchDib(const WmfRecord& r);
  void SetDibToDev(const WmfRecord& r);
  void Text(const WmfRecord& r, bool ext);
  void PatBlt(const WmfRecord& r);
  void MappingRecord(const WmfRecord& r);

  const Wmf& wmf_;
  const WmfToEmfOptions& options_;
  EmfFromWmf& result_;
  EmfOut out_;
  // Sized once per run from the WMF header and not resized during it, so pointers and references
  // to slots stay valid while a record is handled.
  std::vector<Slot> slots_;
  DcState dc_;
  // One entry for each kEmrSaveDc written and not yet restored; the two must stay in step for
  // relative restore levels to be right.
  std::vector<DcState> saved_;
  int maxHandle_ = 0;
  DevBox bounds_;
  struct {
    bool any = false;
    double v[4] = {0, 0, 0, 0};
  } logical_;
};

// Widens the logical extent by two corners given in any order. The first call sets all four values
// from one corner, since starting from 0 would pull the origin into every box.
void Translator::Logical(double x0, double y0, double x1, double y1) {
  if (!logical_.any) {
    logical_.any = true;
    logical_.v[0] = logical_.v[2] = x0;
    logical_.v[1] = logical_.v[3] = y0;
  }
  logical_.v[0] = std::min({logical_.v[0], x0, x1});
  logical_.v[1] = std::min({logical_.v[1], y0, y1});
  logical_.v[2] = std::max({logical_.v[2], x0, x1});
  logical_.v[3] = std::max({logical_.v[3], y0, y1});
}

// Both the logical and the device bounds grow here, so handlers call it just for records that
// draw. Corners may come in any order, and they are sorted after mapping because a negative extent
// swaps the sides. In MM_TEXT a box from 10 to 20 becomes 10 to 19, while one from 10 to 10 stays
// 10 to 10 and so still covers a pixel.
DevBox Translator::Box(double x0, double y0, double x1, double y1) {
  Logical(x0, y0, x1, y1);
  const Mapping& m = dc_.map;
  double dx0 = m.X(x0), dx1 = m.X(x1), dy0 = m.Y(y0), dy1 = m.Y(y1);
  auto clamp = [](double v) {
    // Rounds halves upward, so 2.5 becomes 3 and -2.5 becomes -2; the limits below keep the
    // conversion to int32_t defined.
    v = std::floor(v + 0.5);
    if (!(v > -2147483647.0)) return -2147483647;  // NaN lands here too
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(v);
  };
  DevBox b;
  b.any = true;
  b.r[0] = clamp(std::min(dx0, dx1));
  b.r[1] = clamp(std::min(dy0, dy1));
  b.r[2] = clamp(std::max(dx0, dx1));
  b.r[3] = clamp(std::max(dy0, dy1));
  // The right and bottom edges are not drawn: a box spans [left, right).
  if (b.r[2] > b.r[0]) --b.r[2];
  if (b.r[3] > b.r[1]) --b.r[3];
  Grow(b);
  return b;
}

void Translator::Grow(const DevBox& b) {
  if (!b.any) return;
  if (!bounds_.any) {
    // The first box replaces the empty one as it stands, because a union with 0, 0, -1, -1 would
    // stretch the bounds to the origin.
    bounds_ = b;
    return;
  }
  bounds_.r[0] = std::min(bounds_.r[0], b.r[0]);
  bounds_.r[1] = std::min(bounds_.r[1], b.r[1]);
  bounds_.r[2] = std::max(bounds_.r[2], b.r[2]);
  bounds_.r[3] = std::max(bounds_.r[3], b.r[3]);
}

// Expects n points of 4 bytes each, x before y, both signed 16-bit; the caller has checked that
// they are all there. Without points it returns the empty box and leaves the bounds untouched.
DevBox Translator::PointsBox(const uint8_t* pts, size_t n) {
  if (n == 0) return DevBox{};
  double x0 = static_cast<int16_t>(Get16(pts)), y0 = static_cast<int16_t>(Get16(pts + 2));
  double x1 = x0, y1 = y0;
  for (size_t i = 1; i < n; ++i) {
    double x = static_cast<int16_t>(Get16(pts + 4 * i)), y = static_cast<int16_t>(Get16(pts + 4 * i + 2));
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return Box(x0, y0, x1, y1);
}

// Writes a record made of 32-bit values alone. Two values give 16 bytes with the type and size,
// and an empty list gives the bare 8 bytes that kEmrSaveDc uses.
void Translator::Simple(uint32_t type, std::initializer_list<int32_t> values) {
  out_.Begin(type);
  for (int32_t v : values) out_.I32(v);
  out_.End();
}

// Finds the lowest free index, the rule by which WMF playback numbers objects: after slots 0 and 1
// are filled and 0 is deleted, the next object becomes 0 again. The slot is not marked here; the
// caller sets its kind once the record has proved usable.
int Translator::CreateSlot() {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].kind == kSlotFree) return static_cast<int>(i);
  return -1;  // the table is full: GDI creates nothing
}

// Gives null for an index beyond the table and for a slot of another kind alike, so callers need a
// single test.
Slot* Translator::SlotAt(uint16_t index, SlotKind kind) {
  if (index >= slots_.size()) return nullptr;
  Slot& s = slots_[index];
  return s.kind == kind ? &s : nullptr;
}

// ---- records --------------------------------------------------------------------

void Translator::Header() {
  out_.Begin(kEmrHeader);
  out_.Zero(kEmfHeaderBytes - 8);  // filled in by Finish
  out_.End();
}

void Translator::Finish(const WindowPlacement& placement) {
  out_.Begin(kEmrEof);
  out_.U32(0);   // no palette entries
  out_.U32(16);  // offPalEntries
  out_.U32(20);  // nSizeLast
  out_.End();
  if (out_.failed()) return;
  const int32_t* b = bounds_.r;
  int32_t frame[4];
  if (placement.framed) {
    std::memcpy(frame, placement.frame, sizeof frame);
  } else if (bounds_.any) {
    // Bounds in 0.01 mm of the reference device, as GDI closes a metafile
    // whose picture gave no frame.
    frame[0] = static_cast<int32_t>(int64_t{b[0]} * 100 * kRefDeviceMillimetersX / kRefDevicePixelsX);
    frame[1] = static_cast<int32_t>(int64_t{b[1]} * 100 * kRefDeviceMillimetersY / kRefDevicePixelsY);
    frame[2] = static_cast<int32_t>(int64_t{b[2]} * 100 * kRefDeviceMillimetersX / kRefDevicePixelsX);
    frame[3] = static_cast<int32_t>(int64_t{b[3]} * 100 * kRefDeviceMillimetersY / kRefDevicePixelsY);
  } else {
    frame[0] = frame[1] = 0;
    frame[2] = frame[3] = -1;
  }
  uint16_t handles = static_cast<uint16_t>(maxHandle_ + 1);
  size_t h = 0;
  out_.PatchU32(h + 0, kEmrHeader);
  out_.PatchU32(h + 4, kEmfHeaderBytes);
  for (int i = 0; i < 4; ++i) out_.PatchI32(h + 8 + 4 * i, b[i]);
  for (int i = 0; i < 4; ++i) out_.PatchI32(h + 24 + 4 * i, frame[i]);
  out_.PatchU32(h + 40, kEmfSignature);
  out_.PatchU32(h + 44, kEmfVersion);
  out_.PatchU32(h + 48, static_cast<uint32_t>(out_.size()));
  out_.PatchU32(h + 52, out_.records());
  out_.PatchU32(h + 56, handles);  // nHandles, sReserved 0
  // nDescription, offDescription, nPalEntries stay 0
  out_.PatchI32(h + 72, kRefDevicePixelsX);
  out_.PatchI32(h + 76, kRefDevicePixelsY);
  out_.PatchI32(h + 80, kRefDeviceMillimetersX);
  out_.PatchI32(h + 84, kRefDeviceMillimetersY);
  // cbPixelFormat, offPixelFormat, bOpenGL stay 0
  out_.PatchI32(h + 100, kRefDeviceMillimetersX * 1000);
  out_.PatchI32(h + 104, kRefDeviceMillimetersY * 1000);
  std::memcpy(result_.bounds, b, sizeof result_.bounds);
  std::memcpy(result_.frame, frame, sizeof result_.frame);
  result_.recordCount = out_.records();
  result_.handleCount = handles;
}

int Translator::Run(int32_t wox, int32_t woy, int32_t wex, int32_t wey, const WindowPlacement& placement) {
  slots_.assign(wmf_.header.numObjects, Slot{});
  dc_ = DcState{};
  saved_.clear();
  result_.skippedRecords = 0;
  Header();
  if (options_.mode == kWmfFitReferenceDevice) {
    // The GDI comment that carries the WMF (its data as GetMetaFileBitsEx
    // gives it: no placeable header), then the window over the whole device.
    out_.Begin(kEmrGdiComment);
    out_.U32(static_cast<uint32_t>(24 + wmf_.dataSize));
    out_.U32(kCommentPublicIdent);
    out_.U32(kGdiCommentMetafile);
    out_.U32(wmf_.header.version);
    out_.U32(0);  // checksum
    out_.U32(0);  // flags
    out_.U32(static_cast<uint32_t>(wmf_.dataSize));
    out_.Raw(WmfData(wmf_), wmf_.dataSize);
    out_.End();
    Simple(kEmrSetMapMode, {kMmAnisotropic});
    Simple(kEmrSetViewportExtEx, {placement.vex, placement.vey});
    Simple(kEmrSetWindowExtEx, {wex, wey});
    Simple(kEmrSetWindowOrgEx, {wox, woy});
    dc_.map.mode = 8;
    dc_.map.vex = placement.vex;
    dc_.map.vey = placement.vey;
    dc_.map.wex = wex;
    dc_.map.wey = wey;
    dc_.map.wox = wox;
    dc_.map.woy = woy;
  }
  size_t offset = 0;
  WmfRecord r;
  bool noMemory = false;
  while (!out_.failed() && NextWmfRecord(wmf_, offset, r)) {
    if (r.function == kMetaEof) break;
    try {
      Record(r);
    } catch (const std::bad_alloc&) {
      noMemory = true;
      break;
    }
  }
  Finish(placement);
  if (out_.tooLarge()) {
    CONVERT_ERROR(result_, "the WMF could not be converted: the EMF would exceed %llu bytes",
                  static_cast<unsigned long long>(options_.maxOutputBytes));
    return kWmfConvertErrTooLarge;
  }
  if (out_.failed() || noMemory) {
    CONVERT_ERROR(result_, "the WMF could not be converted: out of memory");
    return kWmfConvertErrMemory;
  }
  result_.bytes = std::move(out_.bytes());
  return kWmfConvertOk;
}

void Translator::MappingRecord(const WmfRecord& r) {
  // The third and fourth words exist in the scale records alone, so their absence matters only
  // there.
  std::optional<int16_t> a = r.Short(0), b = r.Short(1), c = r.Short(2), d = r.Short(3);
  if (!a || !b) return Skip();
  Mapping& m = dc_.map;
  int32_t y = *a, x = *b;  // parameters come in reverse order of the call
  switch (r.function) {
    case kMetaSetWindowOrg:
      m.wox = x, m.woy = y;
      return Simple(kEmrSetWindowOrgEx, {x, y});
    case kMetaSetViewportOrg:
      m.vox = x, m.voy = y;
      return Simple(kEmrSetViewportOrgEx, {x, y});
    case kMetaOffsetWindowOrg:
      // The shift is added to the tracked origin and written as an absolute origin: from (10, 20),
      // an offset of x 5 and y -3 writes (15, 17).
      m.wox += x, m.woy += y;
      return Simple(kEmrSetWindowOrgEx, {m.wox, m.woy});
    case kMetaOffsetViewportOrg:
      m.vox += x, m.voy += y;
      return Simple(kEmrSetViewportOrgEx, {m.vox, m.voy});
    case kMetaSetWindowExt:
    case kMetaSetViewportExt: {
      if (x == 0 || y == 0) return Skip();  // GDI refuses a zero extent
      bool window = r.function == kMetaSetWindowExt;
      // In a fixed mode the tracked extents stay as they are, while the record is still written.
      if (m.ExtentsFree()) {
        if (window) m.wex = x, m.wey = y;
        else m.vex = x, m.vey = y;
        FixIsotropic(m);
      }
      return Simple(window ? kEmrSetWindowExtEx : kEmrSetViewportExtEx, {x, y});
    }
    case kMetaScaleWindowExt:
    case kMetaScaleViewportExt: {
      if (!c || !d) return Skip();
      // Here the names follow the order of the words: y divisor, y factor, x divisor, x factor. A
      // zero in any of them is refused, which also keeps the divisions below defined.
      int32_t yDen = *a, yNum = *b, xDen = *c, xNum = *d;
      if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return Skip();
      bool window = r.function == kMetaScaleWindowExt;
      if (m.ExtentsFree()) {
        // References to the pair being scaled, so that the window and the viewport share the
        // arithmetic.
        int32_t& ex = window ? m.wex : m.vex;
        int32_t& ey = window ? m.wey : m.vey;
        // Multiplies before dividing and cuts off the fraction: 300 scaled by 2/3 becomes 200, and
        // 1 scaled by 1/3 becomes 0, which is then raised to 1 so that X and Y do not divide by
        // zero.
        ex = static_cast<int32_t>(std::clamp<int64_t>(int64_t{ex} * xNum / xDen, -0x7FFFFFFF, 0x7FFFFFFF));
        ey = static_cast<int32_t>(std::clamp<int64_t>(int64_t{ey} * yNum / yDen, -0x7FFFFFFF, 0x7FFFFFFF));
        if (ex == 0) ex = 1;
        if (ey == 0) ey = 1;
        FixIsotropic(m);
      }
      return Simple(window ? kEmrScaleWindowExtEx : kEmrScaleViewportExtEx, {xNum, xDen, yNum, yDen});
    }
    default:
      return Skip();
  }
}

// Points have the same 16-bit layout in both formats and are copied as bytes. The box is computed
// first because it precedes the points in the record.
void Translator::Points16(uint32_t type, const uint8_t* pts, size_t n) {
  DevBox b = PointsBox(pts, n);
  out_.Begin(type);
  out_.Rect(b.r);
  out_.U32(static_cast<uint32_t>(n));
  out_.Raw(pts, n * 4);
  out_.End();
}

void Translator::PolyPolygon(const WmfRecord& r) {
  std::optional<uint16_t> polys = r.Word(0);
  if (!polys || *polys == 0) return Skip();
  // The counts start at byte 2 and the points follow directly. Two polygons of 3 and 4 points have
  // their points at byte 6, 28 bytes long.
  const uint8_t* counts = r.Bytes(2, size_t{*polys} * 2);
  if (!counts) return Skip();
  // The counts are summed in 64 bits, so that the sum of up to 65535 of them cannot wrap.
  uint64_t total = 0;
  for (size_t i = 0; i < *polys; ++i) total += Get16(counts + 2 * i);
  const uint8_t* pts = r.Bytes(2 + size_t{*polys} * 2, static_cast<size_t>(total) * 4);
  if (!pts) return Skip();
  DevBox b = PointsBox(pts, static_cast<size_t>(total));
  out_.Begin(kEmrPolyPolygon16);
  out_.Rect(b.r);
  out_.U32(*polys);
  out_.U32(static_cast<uint32_t>(total));
  // Each count grows from 16 to 32 bits here, while the points keep their 16-bit form.
  for (size_t i = 0; i < *polys; ++i) out_.U32(Get16(counts + 2 * i));
  out_.Raw(pts, static_cast<size_t>(total) * 4);
  out_.End();
}

// RECTANGLE, ELLIPSE, ROUNDRECT, ARC, CHORD, PIE, INTERSECT/EXCLUDECLIPRECT:
// a box (bottom, right, top, left) from word firstWord, with the corner
// size or the two arc points (y, x each) in the words before it.
void Translator::BoxRecord(uint32_t type, const WmfRecord& r, size_t firstWord, bool arcPoints, bool corner) {
  // Room for the longest layout, two arc points and a box: firstWord may be at most 4.
  int16_t v[8];
  for (size_t i = 0; i < firstWord + 4; ++i) {
    std::optional<int16_t> w = r.Short(i);
    if (!w) return Skip();
    v[i] = *w;
  }
  const int16_t* box = v + firstWord;
  // The stored order is reversed: words 50, 80, 10, 20 after the prefix become left 20, top 10,
  // right 80, bottom 50.
  int32_t rect[4] = {box[3], box[2], box[1], box[0]};
  // The clip records draw nothing and must not widen the bounds.
  bool clip = type == kEmrIntersectClipRect || type == kEmrExcludeClipRect;
  if (!clip) Box(rect[0], rect[1], rect[2], rect[3]);
  out_.Begin(type);
  out_.Rect(rect);
  if (corner) {
    out_.I32(v[1]);  // width
    out_.I32(v[0]);  // height
  }
  if (arcPoints) {
    // Going backwards through the words gives the order wanted here, start point before end point
    // and x before y.
    out_.I32(v[3]);  // start x, y
    out_.I32(v[2]);
    out_.I32(v[1]);  // end x, y
    out_.I32(v[0]);
  }
  out_.End();
}

void Translator::CreatePen(const WmfRecord& r) {
  std::optional<uint16_t> style = r.Word(0);
  std::optional<int16_t> width = r.Short(1);
  // Word 2 is the y part of the width, which has no meaning for a pen; the colour takes words 3
  // and 4. A 0 is written in place of that y part below.
  std::optional<uint32_t> colour = r.Dword(3);
  int slot = CreateSlot();
  if (!style || !width || !colour || slot < 0) return Skip();
  // The slot is taken only after all checks have passed, so a damaged record leaves it free.
  slots_[slot].kind = kSlotPen;
  out_.Begin(kEmrCreatePen);
  out_.U32(Handle(slot));
  out_.U32(*style);
  out_.I32(*width);
  out_.I32(0);
  out_.U32(*colour);
  out_.End();
}

void Translator::CreateBrush(const WmfRecord& r) {
  std::optional<uint16_t> style = r.Word(0);
  std::optional<uint32_t> colour = r.Dword(1);
  std::optional<uint16_t> hatch = r.Word(3);
  int slot = CreateSlot();
  if (!style || !colour || slot < 0) return Skip();
  if (*style > 2) {
    // Pattern styles need a bitmap this record cannot carry: GDI makes no
    // brush, and selecting the slot changes nothing.
    slots_[slot].kind = kSlotInert;
    return Skip();
  }
  slots_[slot].kind = kSlotBrush;
  out_.Begin(kEmrCreateBrushIndirect);
  out_.U32(Handle(slot));
  out_.U32(*style);
  out_.U32(*colour);
  // The hatch word alone may be absent; it then counts as 0.
  out_.U32(hatch ? *hatch : 0);
  out_.End();
}

// UTF-16 of 8-bit text in a charset, with the byte count of each unit's
// character (0 for the second unit of a pair), so that per-byte advances can
// be summed per character.
void DecodeBytes(const uint8_t* s, size_t n, uint8_t charset, std::u16string& units, std::vector<uint8_t>& byteCounts) {
  // The two outputs have one entry per UTF-16 unit and stay equally long; Text relies on that when
  // it sums advances.
  units.clear();
  byteCounts.clear();
  int cp = CodePageForCharset(charset);
  if (!IsKnownCodePage(cp)) cp = kCodePageAnsi;
  std::u32string one;
  auto push = [&](char32_t c, uint8_t bytes) {
    // Values that cannot stand in UTF-16, lone surrogates among them, become the replacement
    // character U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // A character beyond 16 bits is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // which gives 0xD83D and 0xDE00. The second unit counts 0 bytes, so that the character's bytes
    // are counted once.
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      byteCounts.push_back(bytes);
      byteCounts.push_back(0);
    } else {
      units.push_back(static_cast<char16_t>(c));
      byteCounts.push_back(bytes);
    }
  };
  if (!IsDoubleByteCodePage(cp)) {
    // A single-byte page must give one character per byte. If it does not, the text is decoded
    // again as ANSI, so that byte positions and characters still match.
    if (DecodeText(s, n, cp, one) != kCodePageOk || one.size() != n) {
      one.clear();
      DecodeText(s, n, kCodePageAnsi, one);
    }
    for (char32_t c : one) push(c, 1);
    return;
  }
  // Double-byte pages: decode the whole text, then learn how many bytes each
  // character took by encoding it again; when that does not add up (a
  // malformed sequence), every character counts as one byte.
  if (DecodeText(s, n, cp, one) != kCodePageOk) {
    one.clear();
    DecodeText(s, n, kCodePageAnsi, one);
    for (char32_t c : one) push(c, 1);
    return;
  }
  CodePageEncoder encoder(cp);
  std::vector<uint8_t> lengths;
  size_t total = 0;
  uint8_t buffer[4];
  for (char32_t c : one) {
    // The replacement character is not encoded, as it does not show which bytes it came from; it
    // counts as one byte, like a character the encoder refuses.
    int k = encoder.ok() && c != 0xFFFD ? encoder.Encode(c, buffer) : -1;
    lengths.push_back(static_cast<uint8_t>(k > 0 ? k : 1));
    total += lengths.back();
  }
  // For a two-byte character followed by an ASCII letter the lengths are 2 and 1, and their sum of
  // 3 equals the byte count, so they are used.
  bool exact = total == n;
  for (size_t i = 0; i < one.size(); ++i) push(one[i], exact ? lengths[i] : 1);
}

void Translator::CreateFont(const WmfRecord& r) {
  // The fixed part of the font record is 18 bytes: five 16-bit numbers, then eight single bytes
  // with the charset at byte 13.
  const uint8_t* f = r.Bytes(0, 18);
  int slot = CreateSlot();
  if (!f || slot < 0) return Skip();
  Slot& s = slots_[slot];
  s.kind = kSlotFont;
  s.font.height = static_cast<int16_t>(Get16(f));
  s.font.charset = f[13];
  // The face name: up to 32 bytes, ended by NUL or by the record.
  size_t faceBytes = std::min<size_t>(32, r.ParamBytes() - 18);
  const uint8_t* face = f + 18;
  size_t len = 0;
  while (len < faceBytes && face[len] != 0) ++len;
  std::u16string name;
  std::vector<uint8_t> counts;
  // The name of a symbol font is ordinary text; decoding it with the symbol charset would spoil
  // the letters.
  DecodeBytes(face, len, s.font.charset == kCharsetSymbol ? uint8_t{kCharsetAnsi} : s.font.charset, name, counts);
  // Leaves a terminating zero in the 32-unit field.
  if (name.size() > 31) name.resize(31);
  out_.Begin(kEmrExtCreateFontIndirectW);
  out_.U32(Handle(slot));
  for (int i = 0; i < 5; ++i) out_.I32(static_cast<int16_t>(Get16(f + 2 * i)));  // height .. weight
  out_.Raw(f + 10, 8);  // italic .. pitch and family
  for (size_t i = 0; i < 32; ++i) out_.U16(i < name.size() ? name[i] : 0);
  // The fields written so far take 92 bytes: 20 for the numbers, 8 single bytes and 64 for the
  // name. The zeros bring the font data to 320 bytes.
  out_.Zero(320 - 92);  // the rest of the extended font record stays empty
  out_.End();
}

void Translator::CreatePalette(const WmfRecord& r) {
  std::optional<uint16_t> version = r.Word(0), count = r.Word(1);
  const uint8_t* entries = count ? r.Bytes(4, size_t{*count} * 4) : nullptr;
  int slot = CreateSlot();
  if (!version || !entries || slot < 0) return Skip();
  slots_[slot].kind = kSlotPalette;
  out_.Begin(kEmrCreatePalette);
  out_.U32(Handle(slot));
  // The version word of the record has to be present, but its value is not carried over; the
  // standard palette version is written.
  out_.U16(0x0300);
  out_.U16(*count);
  out_.Raw(entries, size_t{*count} * 4);
  out_.End();
}

// A WMF region: header (nextInChain, type, count, size, scan count, max
// scan), bounding box, then scans of (count, top, bottom, count/2 pairs of
// left and right, count again). Kept as rectangles; EMF has no region objects.
void Translator::CreateRegion(const WmfRecord& r) {
  // Nothing is written to the EMF here. The rectangles wait in the slot until a record fills,
  // frames or selects the region.
  int slot = CreateSlot();
  std::optional<uint16_t> scans = r.Word(5);
  const uint8_t* box = r.Bytes(14, 8);
  if (slot < 0 || !scans || !box) return Skip();
  Slot& s = slots_[slot];
  s.kind = kSlotRegion;
  s.rects.clear();
  for (int i = 0; i < 4; ++i) s.bounds[i] = static_cast<int16_t>(Get16(box + 2 * i));
  // The scans begin after the 14-byte header and the 8-byte bounding box.
  size_t at = 22;
  for (uint16_t i = 0; i < *scans; ++i) {
    std::optional<uint16_t> count = r.Word(at / 2), top = r.Word(at / 2 + 1), bottom = r.Word(at / 2 + 2);
    // A scan cut short ends the list; the rectangles read before it are kept and the slot remains
    // a region.
    if (!count || !top || !bottom) break;
    const uint8_t* pairs = r.Bytes(at + 6, size_t{*count} * 2);
    if (!pairs) break;
    try {
      // The count is of coordinates, not pairs; an odd one at the end has no partner and is left
      // out.
      for (size_t k = 0; k + 1 < *count; k += 2) {
        int32_t left = static_cast<int16_t>(Get16(pairs + 2 * k));
        int32_t right = static_cast<int16_t>(Get16(pairs + 2 * k + 2));
        s.rects.insert(s.rects.end(), {left, static_cast<int16_t>(*top), right, static_cast<int16_t>(*bottom)});
      }
    } catch (const std::bad_alloc&) {
      // Without memory the region keeps its slot and its bounding box but has no rectangles, so
      // object numbering stays right.
      s.rects.clear();
      break;
    }
    // Skips the three leading words, the coordinates and the repeated count. With a count of 4
    // that is 6 + 8 + 2 = 16 bytes, and the scan gave two rectangles.
    at += 6 + size_t{*count} * 2 + 2;
  }
}

// Writes a 32-byte header and 16 bytes per rectangle, so two rectangles take 64 bytes. Callers
// write the same total ahead of it from rects.size() * 4, where each element is one coordinate,
// and the two must agree.
void Translator::RegionData(const Slot& region) {
  uint32_t n = static_cast<uint32_t>(region.rects.size() / 4);
  out_.U32(32);
  out_.U32(kRdhRectangles);
  out_.U32(n);
  out_.U32(n * 16);
  out_.Rect(region.bounds);
  for (int32_t v : region.rects) out_.I32(v);
}

// Null means no clipping: the record then has a data size of 0 and, with the copy mode, puts the
// default clip region back.
void Translator::SelectClipRegion(const Slot* region) {
  out_.Begin(kEmrExtSelectClipRgn);
  out_.U32(region ? 32 + static_cast<uint32_t>(region->rects.size()) * 4 : 0);
  out_.U32(kRgnCopy);
  if (region) RegionData(*region);
  out_.End();
}

// FILLREGION, FRAMEREGION, INVERTREGION, PAINTREGION.
void Translator::RegionRecord(uint32_t type, const WmfRecord& r) {
  std::optional<uint16_t> regionIndex = r.Word(0);
  if (!regionIndex) return Skip();
  const Slot* region = SlotAt(*regionIndex, kSlotRegion);
  if (!region) return Skip();
  // Stays -1 for inverting and painting, whose records have no brush field.
  int brush = -1;
  std::optional<int16_t> height, width;
  if (type == kEmrFillRgn || type == kEmrFrameRgn) {
    std::optional<uint16_t> b = r.Word(1);
    if (!b || !SlotAt(*b, kSlotBrush)) return Skip();
    brush = *b;
    if (type == kEmrFrameRgn) {
      height = r.Short(2);
      width = r.Short(3);
      if (!height || !width) return Skip();
    }
  }
  // The region's stored bounding box stands for its rectangles when the bounds are widened.
  DevBox box = Box(region->bounds[0], region->bounds[1], region->bounds[2], region->bounds[3]);
  out_.Begin(type);
  out_.Rect(box.r);
  out_.U32(32 + static_cast<uint32_t>(region->rects.size()) * 4);
  if (brush >= 0) out_.U32(Handle(brush));
  if (type == kEmrFrameRgn) {
    // The WMF gives the height first, the EMF the width.
    out_.I32(*width);
    out_.I32(*height);
  }
  RegionData(*region);
  out_.End();
}

// offBmi, cbBmi, offBits, cbBits of a bitmap placed right after the fixed
// part of its record (bits 4-byte aligned).
void Translator::DibFields(size_t fixed, const DibParts& dib) {
  // Offsets count from the start of the record. With a fixed part of 32 bytes and a header of 42,
  // the header lies at 32 and the bits at 32 + 44 = 76. AppendDib must start exactly at the fixed
  // length and pad by the same rule.
  out_.U32(static_cast<uint32_t>(fixed));
  out_.U32(static_cast<uint32_t>(dib.bmiSize));
  out_.U32(static_cast<uint32_t>(fixed + ((dib.bmiSize + 3) & ~size_t{3})));
  out_.U32(static_cast<uint32_t>(dib.bitsSize));
}

void Translator::AppendDib(const DibParts& dib) {
  out_.Raw(dib.bmi, dib.bmiSize);
  out_.Zero(((dib.bmiSize + 3) & ~size_t{3}) - dib.bmiSize);
  out_.Raw(dib.bits, dib.bitsSize);
}

void Translator::BrushFromDib(uint32_t type, int slot, uint32_t usage, const DibParts& dib) {
  // From here on the slot can be selected like a brush made from a colour, since both have an EMF
  // object behind them.
  slots_[slot].kind = kSlotBrush;
  out_.Begin(type);
  out_.U32(Handle(slot));
  out_.U32(usage);
  // The 32 bytes are type and size, handle, usage and the four fields written by DibFields.
  DibFields(32, dib);
  AppendDib(dib);
  out_.End();
}

void Translator::DibPatternBrush(const WmfRecord& r) {
  std::optional<uint16_t> style = r.Word(0), usage = r.Word(1);
  int slot = CreateSlot();
  DibParts dib;
  if (!style || !usage || slot < 0) return Skip();
  // BS_PATTERN always takes RGB colours.
  uint32_t use = *style == kBsPattern ? uint32_t{kDibRgbColors} : uint32_t{*usage};
  if (!SplitDib(r.Params() + 4, r.ParamBytes() - 4, use, dib)) {
    // The slot is used up even though no brush results, so that the objects created next keep
    // their numbers.
    slots_[slot].kind = kSlotInert;
    return Skip();
  }
  BrushFromDib(kEmrCreateDibPatternBrushPt, slot, use, dib);
}

void Translator::PatternBrush(const WmfRecord& r) {
  int slot = CreateSlot();
  if (slot < 0) return Skip();
  // Owns the converted bitmap that dib points into, and must therefore live until BrushFromDib has
  // copied it.
  std::vector<uint8_t> bytes;
  DibParts dib;
  // Bitmap16 with its unused bits pointer (14 bytes), 18 reserved bytes, bits.
  if (!Bitmap16ToDib(r.Params(), r.ParamBytes(), 32, bytes) ||
      !SplitDib(bytes.data(), bytes.size(), 0, dib)) {
    slots_[slot].kind = kSlotInert;
    return Skip();
  }
  // Byte 14 of the converted header holds the bits per pixel; one bit selects the monochrome brush
  // record.
  bool mono = Get16(bytes.data() + 14) == 1;
  BrushFromDib(mono ? kEmrCreateMonoBrush : kEmrCreateDibPatternBrushPt, slot, 0, dib);
}

void Translator::SelectObject(const WmfRecord& r) {
  std::optional<uint16_t> index = r.Word(0);
  if (!index || *index >= slots_.size()) return Skip();
  Slot& s = slots_[*index];
  switch (s.kind) {
    case kSlotPen:
    case kSlotBrush:
    case kSlotFont:
      // The font is copied into the device state, so later text still has its height and charset
      // after the slot is deleted or reused.
      if (s.kind == kSlotFont) dc_.font = s.font;
      return Simple(kEmrSelectObject, {static_cast<int32_t>(Handle(*index))});
    case kSlotRegion:
      return SelectClipRegion(&s);  // selecting a region sets the clip region
    default:
      return Skip();
  }
}

void Translator::DeleteObject(const WmfRecord& r) {
  std::optional<uint16_t> index = r.Word(0);
  if (!index || *index >= slots_.size() || slots_[*index].kind == kSlotFree) return Skip();
  Slot& s = slots_[*index];
  // Regions and inert slots have no EMF object, so freeing them writes nothing. The kind has to be
  // read before the slot is cleared.
  bool emfObject = s.kind == kSlotPen || s.kind == kSlotBrush || s.kind == kSlotFont || s.kind == kSlotPalette;
  // Palette records that follow would otherwise name a deleted object.
  if (dc_.palette == *index) dc_.palette = -1;
  s = Slot{};
  if (emfObject) Simple(kEmrDeleteObject, {static_cast<int32_t>(Handle(*index))});
}

void Translator::SaveDc() {
  // A save that is not kept writes no record either, which keeps the stack and the EMF at the same
  // depth.
  if (saved_.size() >= kMaxSavedStates) return Skip();
  try {
    saved_.push_back(dc_);
  } catch (const std::bad_alloc&) {
    return Skip();
  }
  Simple(kEmrSaveDc, {});
}

// EMF takes only relative levels; an absolute level becomes the matching
// relative one, and a level that does not exist changes nothing.
void Translator::RestoreDc(const WmfRecord& r) {
  std::optional<int16_t> n = r.Short(0);
  if (!n || *n == 0) return Skip();
  size_t depth = saved_.size();
  // With three saved states, -1 gives one level, 1 gives 3 - 1 + 1 = 3, 3 gives 1, and 4 gives 0
  // and is skipped. The value is widened before its sign is changed, so that -32768 has a positive
  // counterpart.
  size_t levels = *n < 0 ? static_cast<size_t>(-int32_t{*n}) : (static_cast<size_t>(*n) <= depth ? depth - *n + 1 : 0);
  if (levels == 0 || levels > depth) return Skip();
  // The state wanted is restored and dropped together with all saved after it: from depth 3, two
  // levels restore entry 1 and leave one entry.
  dc_ = saved_[depth - levels];
  saved_.resize(depth - levels);
  Simple(kEmrRestoreDc, {-static_cast<int32_t>(levels)});
}

void Translator::EmitBlt(bool stretch, const int32_t dst[4], int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                         int32_t cySrc, uint32_t rop, uint32_t usage, const DibParts* dib) {
  // The far corner is added up as double and so cannot overflow; a negative width or height is put
  // in order by Box.
  DevBox b = Box(dst[0], dst[1], static_cast<double>(dst[0]) + dst[2], static_cast<double>(dst[1]) + dst[3]);
  // Length of the record before the bitmap. The stretching form has two more fields, the source
  // width and height, which follow the bitmap fields.
  size_t fixed = stretch ? 108 : 100;
  out_.Begin(stretch ? kEmrStretchBlt : kEmrBitBlt);
  out_.Rect(b.r);
  out_.Rect(dst);  // x, y, cx, cy
  out_.U32(rop);
  out_.I32(xSrc);
  out_.I32(ySrc);
  out_.F32(1), out_.F32(0), out_.F32(0), out_.F32(1), out_.F32(0), out_.F32(0);  // xformSrc
  out_.U32(dc_.bkColor);
  out_.U32(usage);
  if (dib) DibFields(fixed, *dib);
  else out_.Zero(16);  // no source bitmap
  if (stretch) {
    out_.I32(cxSrc);
    out_.I32(cySrc);
  }
  if (dib) AppendDib(*dib);
  out_.End();
}

// BITBLT, STRETCHBLT (Bitmap16 source), DIBBITBLT, DIBSTRETCHBLT (DIB source).
// A record no longer than its parameters has no source bitmap; that form
// carries one reserved word after the source position.
void Translator::Blt(const WmfRecord& r, bool stretch, bool dib) {
  size_t words = stretch ? 10 : 8;  // parameter words of the form with a bitmap
  // The 3 is the record's own header in words: two for the size and one for the function. Without
  // stretching, a record of up to 12 words therefore counts as having no bitmap.
  bool noBitmap = r.sizeWords <= 3 + words + 1;
  int16_t v[11];
  for (size_t i = 0; i < words + (noBitmap ? 1 : 0); ++i) {
    std::optional<int16_t> w = r.Short(i);
    if (!w) return Skip();
    v[i] = *w;
  }
  // Cannot be empty, because the loop above has read the first two words.
  uint32_t rop = *r.Dword(0);
  int16_t cySrc = 0, cxSrc = 0;
  // k walks through the words after the raster operation. Without stretching and bitmap they are
  // ySrc, xSrc, the reserved word, cy, cx, y and x, in positions 2 to 8.
  size_t k = 2;
  if (stretch) {
    cySrc = v[k++];
    cxSrc = v[k++];
  }
  int16_t ySrc = v[k++], xSrc = v[k++];
  if (noBitmap) ++k;
  int16_t cy = v[k++], cx = v[k++], y = v[k++], x = v[k++];
  // An unstretched copy has no source size of its own; it is that of the destination.
  if (!stretch) cxSrc = cx, cySrc = cy;
  int32_t dst[4] = {x, y, cx, cy};
  if (noBitmap) return EmitBlt(stretch, dst, xSrc, ySrc, cxSrc, cySrc, rop, 0, nullptr);
  size_t at = words * 2;
  DibParts parts;
  // Holds the converted bitmap until EmitBlt has copied it; parts points into it.
  std::vector<uint8_t> converted;
  if (dib) {
    if (!SplitDib(r.Params() + at, r.ParamBytes() - at, 0, parts)) return Skip();
  } else {
    // The bits follow directly after the 10-byte bitmap header here, unlike in a pattern brush.
    if (!Bitmap16ToDib(r.Params() + at, r.ParamBytes() - at, 10, converted) ||
        !SplitDib(converted.data(), converted.size(), 0, parts))
      return Skip();
  }
  EmitBlt(stretch, dst, xSrc, ySrc, cxSrc, cySrc, rop, 0, &parts);
}

void Translator::PatBlt(const WmfRecord& r) {
  std::optional<uint32_t> rop = r.Dword(0);
  std::optional<int16_t> cy = r.Short(2), cx = r.Short(3), y = r.Short(4), x = r.Short(5);
  if (!rop || !cy || !cx || !y || !x) return Skip();
  int32_t dst[4] = {*x, *y, *cx, *cy};
  // A pattern fill is written as a blit without a source, so source position and size are 0.
  EmitBlt(false, dst, 0, 0, 0, 0, *rop, 0, nullptr);
}

// STRETCHDIBITS and SETDIBITSTODEVICE share their layout up to the colour
// usage; `tail` are the fields after it.
void Translator::DibBits(uint32_t type, size_t fixed, const int32_t place[6], int32_t cx, int32_t cy,
                         uint32_t usage, std::initializer_list<int32_t> tail, const DibParts& dib) {
  // `fixed` must equal the bytes written before the bitmap: 68 plus 4 for each tail value, which
  // makes 80 for the three of a stretch and 76 for the two of a copy to the device.
  int32_t x = place[0], y = place[1];
  DevBox b = Box(x, y, static_cast<double>(x) + cx, static_cast<double>(y) + cy);
  out_.Begin(type);
  out_.Rect(b.r);
  for (int i = 0; i < 6; ++i) out_.I32(place[i]);
  DibFields(fixed, dib);
  out_.U32(usage);
  for (int32_t v : tail) out_.I32(v);
  AppendDib(dib);
  out_.End();
}

void Translator::StretchDib(const WmfRecord& r) {
  // The words run backwards from the call: raster operation in 0 and 1, usage in 2, source height,
  // width, y and x in 3 to 6, destination height, width, y and x in 7 to 10. The DIB follows at
  // byte 22.
  int16_t v[11];
  for (size_t i = 0; i < 11; ++i) {
    std::optional<int16_t> w = r.Short(i);
    if (!w) return Skip();
    v[i] = *w;
  }
  uint32_t rop = *r.Dword(0);
  uint16_t usage = static_cast<uint16_t>(v[2]);
  DibParts dib;
  if (!SplitDib(r.Params() + 22, r.ParamBytes() - 22, usage, dib)) return Skip();
  // x, y, xSrc, ySrc, cxSrc, cySrc; then cxDest, cyDest.
  int32_t place[6] = {v[10], v[9], v[6], v[5], v[4], v[3]};
  DibBits(kEmrStretchDiBits, 80, place, v[8], v[7], usage, {static_cast<int32_t>(rop), v[8], v[7]}, dib);
}

void Translator::SetDibToDev(const WmfRecord& r) {
  // Read as unsigned for the usage and the scan numbers; s16 below turns the coordinates back into
  // signed values.
  uint16_t v[9];
  for (size_t i = 0; i < 9; ++i) {
    std::optional<uint16_t> w = r.Word(i);
    if (!w) return Skip();
    v[i] = *w;
  }
  uint16_t usage = v[0], scans = v[1], start = v[2];
  DibParts dib;
  if (!SplitDib(r.Params() + 18, r.ParamBytes() - 18, usage, dib)) return Skip();
  auto s16 = [&](int i) { return int32_t{static_cast<int16_t>(v[i])}; };
  // Words 5 and 6 hold one size, used both as the source size and for the bounds.
  int32_t place[6] = {s16(8), s16(7), s16(4), s16(3), s16(6), s16(5)};
  DibBits(kEmrSetDiBitsToDevice, 76, place, s16(6), s16(5), usage, {start, scans}, dib);
}

// TEXTOUT (count, string, y, x) and EXTTEXTOUT (y, x, count, options,
// rectangle when clipped or opaque, string, optional advances) become
// kEmrExtTextOutW: the bytes decoded with the selected font's charset, the
// advances summed per character and widened by the character extra.
void Translator::Text(const WmfRecord& r, bool ext) {
  int32_t x, y;
  uint16_t count, options = 0;
  int32_t rect[4] = {0, 0, 0, 0};
  // Byte offset of the string within the parameters, which depends on the kind of record and on
  // whether a rectangle comes first.
  size_t stringAt;
  bool haveRect = false;
  if (ext) {
    std::optional<int16_t> ry = r.Short(0), rx = r.Short(1);
    std::optional<uint16_t> rc = r.Word(2), ro = r.Word(3);
    if (!ry || !rx || !rc || !ro) return Skip();
    y = *ry, x = *rx, count = *rc, options = *ro;
    stringAt = 8;
    // The rectangle is in the record only when one of these options is set; otherwise the string
    // takes its place at byte 8.
    if (options & (kEtoOpaque | kEtoClipped)) {
      const uint8_t* p = r.Bytes(8, 8);
      if (!p) return Skip();
      for (int i = 0; i < 4; ++i) rect[i] = static_cast<int16_t>(Get16(p + 2 * i));
      haveRect = true;
      stringAt = 16;
    }
  } else {
    std::optional<uint16_t> rc = r.Word(0);
    if (!rc) return Skip();
    count = *rc;
    stringAt = 2;
    // The string is padded to an even length. Five characters take 6 bytes after the count, so y
    // is at byte 8, which is word 4.
    size_t after = stringAt + ((size_t{count} + 1) & ~size_t{1});
    std::optional<int16_t> ry = r.Short(after / 2), rx = r.Short(after / 2 + 1);
    if (!ry || !rx) return Skip();
    y = *ry, x = *rx;
  }
  if (count > 0x7FFF) return Skip();  // a negative length
  const uint8_t* s = r.Bytes(stringAt, count);
  if (!s) return Skip();
  size_t dxAt = stringAt + ((size_t{count} + 1) & ~size_t{1});
  // Null when the record ends before the last advance; the text is then placed without advances
  // and its width is estimated.
  const uint8_t* dx = ext ? r.Bytes(dxAt, size_t{count} * 2) : nullptr;

  std::u16string units;
  std::vector<uint8_t> bytesPer;
  DecodeBytes(s, count, dc_.font.charset, units, bytesPer);
  size_t n = units.size();
  std::vector<int32_t> advances;
  double width = 0;
  if (dx) {
    advances.assign(n, 0);
    size_t b = 0;
    for (size_t i = 0; i < n; ++i) {
      int32_t a = 0;
      // The WMF has one advance per byte, the EMF one per UTF-16 unit. A two-byte character with
      // advances 8 and 8 and an extra of 1 gets 17, and the second unit of a surrogate pair gets
      // 0.
      for (uint8_t k = 0; k < bytesPer[i] && b < count; ++k, ++b) a += static_cast<int16_t>(Get16(dx + 2 * b));
      if (bytesPer[i] != 0) a += dc_.charExtra;
      advances[i] = a;
      width += a;
    }
  }

  // Bounds: the text box estimated from the font height, placed by the
  // alignment on the device grid (text stays upright whatever the mapping).
  const Mapping& m = dc_.map;
  // With this flag text starts at the current position, so the bounds use that instead of the
  // record's own coordinates.
  bool updateCp = (dc_.textAlign & kTaUpdateCp) != 0;
  double refX = updateCp ? dc_.curX : x, refY = updateCp ? dc_.curY : y;
  // The sign of the height only tells cell height from character height, so its size alone counts;
  // 0 means the default font height.
  double h = dc_.font.height != 0 ? std::fabs(static_cast<double>(dc_.font.height)) : kDefaultFontHeight;
  // Half the height serves as the average character width: five units at height 20 are taken as 50
  // wide.
  if (!dx) width = (h * 0.5 + dc_.charExtra) * static_cast<double>(n);
  // Pixels per logical unit on each axis, used for the box and for the scale fields of the record.
  double sx = std::fabs(static_cast<double>(m.vex) / m.wex), sy = std::fabs(static_cast<double>(m.vey) / m.wey);
  double dW = std::fabs(width) * sx, dH = h * sy;
  double px = m.X(refX), py = m.Y(refY);
  uint32_t hAlign = dc_.textAlign & kTaHorizontalMask, vAlign = dc_.textAlign & kTaVerticalMask;
  double left = hAlign == kTaCenter ? px - dW / 2 : (hAlign == kTaRight ? px - dW : px);
  // The baseline is taken to lie at 80 percent of the height below the top of the box.
  double top = vAlign == kTaBottom ? py - dH : (vAlign == kTaBaseline ? py - dH * 0.8 : py);
  DevBox box;
  if (n > 0) {
    auto round = [](double v) { return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -2147483647.0, 2147483647.0)); };
    box.any = true;
    box.r[0] = round(left);
    box.r[1] = round(top);
    // Edges are inclusive, and a box narrower than one pixel still keeps that pixel.
    box.r[2] = std::max(box.r[0], round(left + dW) - 1);
    box.r[3] = std::max(box.r[1], round(top + dH) - 1);
    Grow(box);
    // Just the reference point enters the logical extent; the estimated text size stays out of it.
    Logical(refX, refY, refX, refY);
  }
  if (haveRect && (options & kEtoOpaque)) {
    DevBox o = Box(rect[0], rect[1], rect[2], rect[3]);
    // Box has already widened the picture's bounds by the filled rectangle; the record's own box
    // shows the rectangle only if there is no text.
    if (!box.any) box = o;
  }

  // Two bytes per unit, rounded up to 4 so that the advances are aligned: three units take 6 bytes
  // and are padded to 8.
  size_t stringBytes = (n * 2 + 3) & ~size_t{3};
  // The fixed part is 76 bytes and the string begins there. An offset of 0 says that the record
  // has no advances.
  size_t offDx = advances.empty() ? 0 : 76 + stringBytes;
  out_.Begin(kEmrExtTextOutW);
  out_.Rect(box.r);
  out_.U32(kGmCompatible);
  // Hundredths of a millimetre per logical unit, which goes with the compatible graphics mode
  // written before it.
  out_.F32(static_cast<float>(100.0 * kRefDeviceMillimetersX / kRefDevicePixelsX * sx));
  out_.F32(static_cast<float>(100.0 * kRefDeviceMillimetersY / kRefDevicePixelsY * sy));
  out_.I32(x);
  out_.I32(y);
  out_.U32(static_cast<uint32_t>(n));
  out_.U32(76);
  out_.U32(options);
  out_.Rect(rect);
  out_.U32(static_cast<uint32_t>(offDx));
  for (char16_t u : units) out_.U16(u);
  out_.Zero(stringBytes - n * 2);
  for (int32_t a : advances) out_.I32(a);
  out_.End();
}

// Handles one record. The first word and the first double word are read ahead since many records
// start with one of them; a value is empty when the record is too short. Cases that track state
// change it only when the value is present, so dc_ and the written records stay in step.
void Translator::Record(const WmfRecord& r) {
  std::optional<uint16_t> w0 = r.Word(0);
  std::optional<uint32_t> d0 = r.Dword(0);
  // Writes the first word without a sign, widened to 32 bits.
  auto word = [&](uint32_t type) {
    if (!w0) return Skip();
    Simple(type, {*w0});
  };
  auto colour = [&](uint32_t type) {
    if (!d0) return Skip();
    Simple(type, {static_cast<int32_t>(*d0)});
  };
  switch (r.function) {
    // State.
    case kMetaSetBkColor:
      if (d0) dc_.bkColor = *d0;
      return colour(kEmrSetBkColor);
    case kMetaSetTextColor: return colour(kEmrSetTextColor);
    case kMetaSetBkMode: return word(kEmrSetBkMode);
    case kMetaSetRop2: return word(kEmrSetRop2);
    case kMetaSetPolyFillMode: return word(kEmrSetPolyFillMode);
    case kMetaSetStretchBltMode: return word(kEmrSetStretchBltMode);
    case kMetaSetTextAlign:
      if (w0) dc_.textAlign = *w0;
      return word(kEmrSetTextAlign);
    case kMetaSetMapperFlags: return colour(kEmrSetMapperFlags);
    case kMetaSetLayout: return word(kEmrSetLayout);
    case kMetaSetMapMode:
      if (w0) SetMapMode(dc_.map, *w0);
      return word(kEmrSetMapMode);
    case kMetaSetTextCharExtra:
      // No EMF record: the extra widens the advances of the text that follows.
      if (!w0) return Skip();
      dc_.charExtra = static_cast<int16_t>(*w0);
      return;
    case kMetaSetTextJustification: {
      std::optional<int16_t> breakCount = r.Short(0), breakExtra = r.Short(1);
      if (!breakCount || !breakExtra) return Skip();
      // The two values change places between the formats.
      return Simple(kEmrSetTextJustification, {*breakExtra, *breakCount});
    }
    case kMetaSetWindowOrg:
    case kMetaSetWindowExt:
    case kMetaSetViewportOrg:
    case kMetaSetViewportExt:
    case kMetaOffsetWindowOrg:
    case kMetaOffsetViewportOrg:
    case kMetaScaleWindowExt:
    case kMetaScaleViewportExt:
      return MappingRecord(r);
    case kMetaSaveDc: return SaveDc();
    case kMetaRestoreDc: return RestoreDc(r);

    // Objects.
    case kMetaCreatePenIndirect: return CreatePen(r);
    case kMetaCreateBrushIndirect: return CreateBrush(r);
    case kMetaCreateFontIndirect: return CreateFont(r);
    case kMetaCreatePalette: return CreatePalette(r);
    case kMetaCreateRegion: return CreateRegion(r);
    case kMetaDibCreatePatternBrush: return DibPatternBrush(r);
    case kMetaCreatePatternBrush: return PatternBrush(r);
    case kMetaSelectObject: return SelectObject(r);
    case kMetaDeleteObject: return DeleteObject(r);
    case kMetaSelectPalette:
      if (!w0 || !SlotAt(*w0, kSlotPalette)) return Skip();
      // Remembered because the records that change or resize a palette name none and mean the
      // selected one.
      dc_.palette = *w0;
      return Simple(kEmrSelectPalette, {static_cast<int32_t>(Handle(*w0))});
    case kMetaRealizePalette: return Simple(kEmrRealizePalette, {});
    case kMetaSetPalEntries: {
      std::optional<uint16_t> start = r.Word(0), count = r.Word(1);
      const uint8_t* entries = count ? r.Bytes(4, size_t{*count} * 4) : nullptr;
      if (!start || !entries || dc_.palette < 0) return Skip();
      out_.Begin(kEmrSetPaletteEntries);
      out_.U32(Handle(dc_.palette));
      out_.U32(*start);
      out_.U32(*count);
      out_.Raw(entries, size_t{*count} * 4);
      return out_.End();
    }
    case kMetaResizePalette:
      if (!w0 || dc_.palette < 0) return Skip();
      return Simple(kEmrResizePalette, {static_cast<int32_t>(Handle(dc_.palette)), *w0});

    // Drawing.
    case kMetaMoveTo:
    case kMetaLineTo: {
      std::optional<int16_t> y = r.Short(0), x = r.Short(1);
      if (!y || !x) return Skip();
      // Must come before the position is updated, as the line runs from the old position to the
      // new one. A move draws nothing.
      if (r.function == kMetaLineTo) Box(dc_.curX, dc_.curY, *x, *y);
      dc_.curX = *x, dc_.curY = *y;
      return Simple(r.function == kMetaLineTo ? kEmrLineTo : kEmrMoveToEx, {*x, *y});
    }
    case kMetaPolyline:
    case kMetaPolygon: {
      const uint8_t* pts = w0 ? r.Bytes(2, size_t{*w0} * 4) : nullptr;
      if (!pts || *w0 == 0) return Skip();
      return Points16(r.function == kMetaPolygon ? kEmrPolygon16 : kEmrPolyline16, pts, *w0);
    }
    case kMetaPolyPolygon: return PolyPolygon(r);
    case kMetaRectangle: return BoxRecord(kEmrRectangle, r, 0, false, false);
    case kMetaEllipse: return BoxRecord(kEmrEllipse, r, 0, false, false);
    // The 2 is the number of words before the box, here the corner size; the arcs below have 4 for
    // their two points.
    case kMetaRoundRect: return BoxRecord(kEmrRoundRect, r, 2, false, true);
    case kMetaArc: return BoxRecord(kEmrArc, r, 4, true, false);
    case kMetaChord: return BoxRecord(kEmrChord, r, 4, true, false);
    case kMetaPie: return BoxRecord(kEmrPie, r, 4, true, false);
    case kMetaSetPixel:
    case kMetaFloodFill: {
      std::optional<int16_t> y = r.Short(2), x = r.Short(3);
      if (!d0 || !y || !x) return Skip();
      if (r.function == kMetaSetPixel) {
        // One logical unit square, which in MM_TEXT comes to exactly one pixel.
        Box(*x, *y, *x + 1, *y + 1);
        return Simple(kEmrSetPixelV, {*x, *y, static_cast<int32_t>(*d0)});
      }
      // A flood fill leaves the bounds alone: how far it reaches depends on what is already
      // painted, not on the record.
      return Simple(kEmrExtFloodFill, {*x, *y, static_cast<int32_t>(*d0), kFloodFillBorder});
    }
    case kMetaExtFloodFill: {
      // The fill type comes first here, which moves the colour to words 1 and 2 and the position
      // to words 3 and 4.
      std::optional<uint32_t> c = r.Dword(1);
      std::optional<int16_t> y = r.Short(3), x = r.Short(4);
      if (!w0 || !c || !y || !x) return Skip();
      return Simple(kEmrExtFloodFill, {*x, *y, static_cast<int32_t>(*c), *w0});
    }
    case kMetaPatBlt: return PatBlt(r);
    case kMetaFillRegion: return RegionRecord(kEmrFillRgn, r);
    case kMetaFrameRegion: return RegionRecord(kEmrFrameRgn, r);
    case kMetaInvertRegion: return RegionRecord(kEmrInvertRgn, r);
    case kMetaPaintRegion: return RegionRecord(kEmrPaintRgn, r);

    // Clipping.
    case kMetaIntersectClipRect: return BoxRecord(kEmrIntersectClipRect, r, 0, false, false);
    case kMetaExcludeClipRect: return BoxRecord(kEmrExcludeClipRect, r, 0, false, false);
    case kMetaOffsetClipRgn: {
      std::optional<int16_t> y = r.Short(0), x = r.Short(1);
      if (!y || !x) return Skip();
      return Simple(kEmrOffsetClipRgn, {*x, *y});
    }
    case kMetaSelectClipRegion:
      // A slot without a region means no clip region at all.
      if (!w0) return Skip();
      return SelectClipRegion(SlotAt(*w0, kSlotRegion));

    // Bitmaps.
    case kMetaBitBlt: return Blt(r, false, false);
    case kMetaStretchBlt: return Blt(r, true, false);
    case kMetaDibBitBlt: return Blt(r, false, true);
    case kMetaDibStretchBlt: return Blt(r, true, true);
    case kMetaStretchDib: return StretchDib(r);
    case kMetaSetDibToDev: return SetDibToDev(r);

    // Text.
    case kMetaTextOut: return Text(r, false);
    case kMetaExtTextOut: return Text(r, true);

    // No EMF form: device escapes, SETRELABS (no effect), palette
    // animation, and the rest of the obsolete records.
    default:
      return Skip();
  }
}

// ---- window and embedded EMF --------------------------------------------------

// The first SETWINDOWORG and SETWINDOWEXT of the WMF.
WindowChoice FirstWindow(const Wmf& wmf) {
  WindowChoice w;
  size_t offset = 0;
  WmfRecord r;
  while (NextWmfRecord(wmf, offset, r) && !(w.haveOrg && w.haveExt)) {
    std::optional<int16_t> y = r.Short(0), x = r.Short(1);
    if (!y || !x) continue;
    if (r.function == kMetaSetWindowOrg && !w.haveOrg) {
      w.haveOrg = true;
      w.orgX = *x, w.orgY = *y;
    } else if (r.function == kMetaSetWindowExt && !w.haveExt && *x != 0 && *y != 0) {
      // An extent with a zero in it is passed over as playback would refuse it, and a later one
      // may still be taken.
      w.haveExt = true;
      w.extX = *x, w.extY = *y;
    }
  }
  return w;
}

// The window's place on the reference device: a placeable file's box at
// its own units per inch (the size the picture is meant to have), else one
// window unit per reference pixel. The frame holds that size in 0.01 mm and
// the viewport the same in pixels, as SetWinMetaFileBits records a picture
// of a given size.
WindowPlacement PlaceWindow(const WmfPlaceable& p, int32_t wex, int32_t wey) {
  constexpr double kPxPerMmX = static_cast<double>(kRefDevicePixelsX) / kRefDeviceMillimetersX;
  constexpr double kPxPerMmY = static_cast<double>(kRefDevicePixelsY) / kRefDeviceMillimetersY;
  double mmX, mmY;  // the window's size in millimetres
  if (p.present && p.right != p.left && p.bottom != p.top) {
    const double inch = p.inch != 0 ? p.inch : 96.0;
    mmX = std::fabs(static_cast<double>(p.right) - p.left) * 25.4 / inch;
    mmY = std::fabs(static_cast<double>(p.bottom) - p.top) * 25.4 / inch;
  } else {
    mmX = std::fabs(static_cast<double>(wex)) / kPxPerMmX;
    mmY = std::fabs(static_cast<double>(wey)) / kPxPerMmY;
  }
  auto whole = [](double v) { return static_cast<int32_t>(std::min(std::max(std::llround(v), 1LL), 0x3FFFFFFFLL)); };
  WindowPlacement w;
  w.framed = true;
  w.vex = whole(mmX * kPxPerMmX);
  w.vey = whole(mmY * kPxPerMmY);
  w.frame[0] = w.frame[1] = 0;
  w.frame[2] = whole(mmX * 100);
  w.frame[3] = whole(mmY * 100);
  return w;
}

// A WMF that GetWinMetaFileBits made from an EMF begins with MFCOMMENT
// escapes carrying that EMF in chunks; when every word of the metafile sums
// to 0, the EMF is given back as it was.
bool EmbeddedEmf(const Wmf& wmf, std::vector<uint8_t>& emf) {
  size_t offset = 0;
  WmfRecord r;
  uint64_t total = 0;
  bool first = true;
  emf.clear();
  while (NextWmfRecord(wmf, offset, r)) {
    std::optional<uint16_t> fn = r.Word(0), count = r.Word(1);
    const uint8_t* c = count ? r.Bytes(4, *count) : nullptr;
    // The 34 bytes are the fixed part of a chunk: identifier, type, version, checksum, flags,
    // chunk count and the three sizes read below. The first record that is not such a chunk ends
    // the search.
    if (r.function != kMetaEscape || !fn || *fn != kEscapeMfComment || !c || *count < 34 ||
        Get32(c) != kWmfcIdent || Get32(c + 4) != 1)
      break;
    uint32_t chunk = Get32(c + 22), remaining = Get32(c + 26), size = Get32(c + 30);
    if (first) {
      total = size;
      // An EMF header has at least 88 bytes, and the whole EMF cannot be larger than the metafile
      // that carries it.
      if (total < 88 || total > wmf.dataSize) return false;
      first = false;
    }
    // Every chunk must name the same total, lie within its own record and not push the sum past
    // the total. An EMF of 10000 bytes may come as 8192 bytes with 1808 remaining and then 1808
    // with 0 remaining.
    if (size != total || chunk > size_t{*count} - 34 || emf.size() + chunk > total) return false;
    emf.insert(emf.end(), c + 34, c + 34 + chunk);
    if (remaining == 0 || emf.size() == total) break;
  }
  if (first || emf.size() != total) return false;
  // Sixteen-bit sum that wraps on purpose: words 0x0001 and 0xFFFF add up to 0.
  uint16_t sum = 0;
  const uint8_t* d = WmfData(wmf);
  for (size_t i = 0; i + 1 < wmf.dataSize; i += 2) sum = static_cast<uint16_t>(sum + Get16(d + i));
  if (sum != 0) return false;
  // The carried EMF must at least be one.
  if (Get32(emf.data()) != kEmrHeader || Get32(emf.data() + 40) != kEmfSignature) return false;
  // The size in the EMF's own header must fit in what was collected.
  uint32_t nBytes = Get32(emf.data() + 48);
  return nBytes >= 88 && nBytes <= emf.size();
}

}  // namespace

int ConvertWmfToEmf(const Wmf& wmf, const WmfToEmfOptions& options, EmfFromWmf& emf) {
  emf.bytes.clear();
  emf.recordCount = 0;
  emf.handleCount = 0;
  emf.embedded = false;
  emf.skippedRecords = 0;
  emf.lastError[0] = '\0';
  int32_t none[4] = {0, 0, -1, -1};
  std::memcpy(emf.bounds, none, sizeof none);
  std::memcpy(emf.frame, none, sizeof none);
  if (wmf.dataSize < kWmfHeaderSize || wmf.bytes.size() < wmf.dataOffset + wmf.dataSize) {
    CONVERT_ERROR(emf, "the WMF could not be converted: no metafile was read");
    return kWmfConvertErrInput;
  }
  if (options.mode != kWmfFitReferenceDevice && options.mode != kWmfKeepLogicalUnits) {
    CONVERT_ERROR(emf, "the WMF could not be converted: unknown picture mode %d", options.mode);
    return kWmfConvertErrInput;
  }
  try {
    std::vector<uint8_t> carried;
    if (EmbeddedEmf(wmf, carried)) {
      if (carried.size() > options.maxOutputBytes) {
        CONVERT_ERROR(emf, "the WMF could not be converted: the EMF would exceed %llu bytes",
                      static_cast<unsigned long long>(options.maxOutputBytes));
        return kWmfConvertErrTooLarge;
      }
      emf.bytes = std::move(carried);
      emf.embedded = true;
      const uint8_t* h = emf.bytes.data();
      for (int i = 0; i < 4; ++i) {
        emf.bounds[i] = static_cast<int32_t>(Get32(h + 8 + 4 * i));
        emf.frame[i] = static_cast<int32_t>(Get32(h + 24 + 4 * i));
      }
      emf.recordCount = Get32(h + 52);
      emf.handleCount = Get16(h + 56);
      return kWmfConvertOk;
    }
  } catch (const std::bad_alloc&) {
    CONVERT_ERROR(emf, "the WMF could not be converted: out of memory");
    return kWmfConvertErrMemory;
  }

  // The window mode A stretches over the reference device: the WMF's own,
  // else the placeable box, else what the records draw.
  int32_t wox = 0, woy = 0, wex = kRefDevicePixelsX, wey = kRefDevicePixelsY;
  if (options.mode == kWmfFitReferenceDevice) {
    WindowChoice w = FirstWindow(wmf);
    const WmfPlaceable& p = wmf.placeable;
    if (w.haveExt) {
      wex = w.extX, wey = w.extY;
      if (w.haveOrg) wox = w.orgX, woy = w.orgY;
    } else if (p.present && p.right != p.left && p.bottom != p.top) {
      wox = w.haveOrg ? w.orgX : p.left;
      woy = w.haveOrg ? w.orgY : p.top;
      wex = int32_t{p.right} - p.left;
      wey = int32_t{p.bottom} - p.top;
    } else {
      EmfFromWmf scratch;
      Translator measure(wmf, options, scratch);
      int rc = measure.Run(0, 0, kRefDevicePixelsX, kRefDevicePixelsY);
      if (rc != kWmfConvertOk) {
        std::memcpy(emf.lastError, scratch.lastError, sizeof emf.lastError);
        return rc;
      }
      if (measure.drewSomething()) {
        double x0 = measure.logical(0), y0 = measure.logical(1), x1 = measure.logical(2), y1 = measure.logical(3);
        wox = w.haveOrg ? w.orgX : static_cast<int32_t>(x0);
        woy = w.haveOrg ? w.orgY : static_cast<int32_t>(y0);
        wex = std::max<int32_t>(1, static_cast<int32_t>(x1 - wox));
        wey = std::max<int32_t>(1, static_cast<int32_t>(y1 - woy));
      }
    }
  }
  WindowPlacement placement;
  if (options.mode == kWmfFitReferenceDevice) placement = PlaceWindow(wmf.placeable, wex, wey);
  Translator t(wmf, options, emf);
  return t.Run(wox, woy, wex, wey, placement);
}

// Writes the finished bytes to a new file. The result is taken by non-const reference because
// errors are reported in its lastError; its bytes are not changed.
int WriteEmfFile(EmfFromWmf& emf, const char* path) {
  if (path == nullptr || *path == '\0') {
    CONVERT_ERROR(emf, "no file name");
    return kWmfConvertErrWrite;
  }
  if (emf.bytes.empty()) {
    CONVERT_ERROR(emf, "no EMF to write");
    return kWmfConvertErrWrite;
  }
  int fd = CreateExclusiveFile(path);
  if (fd < 0) {
    char buf[128];
    // Relies on the strerror_r that returns a pointer to the text, which need not be buf.
    CONVERT_ERROR(emf, "cannot create file: %s", strerror_r(errno, buf, sizeof buf));
    return kWmfConvertErrWrite;
  }
  size_t done = 0;
  // write may accept fewer bytes than asked for; each round goes on at `done`, so if 10 of 100 are
  // taken the next call starts at byte 10.
  while (done < emf.bytes.size()) {
    ssize_t n = ::write(fd, emf.bytes.data() + done, emf.bytes.size() - done);
    // A signal that interrupts the call before any byte is written is no error, and the same piece
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 is treated as a failure too, since the loop would otherwise repeat without
    // progress.
    if (n <= 0) {
      char buf[128];
      CONVERT_ERROR(emf, "cannot write file: %s", strerror_r(errno, buf, sizeof buf));
      ::close(fd);
      ::unlink(path);  // never leave half a metafile behind
      return kWmfConvertErrWrite;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on closing, so the file counts as written after
  // close succeeds and is removed otherwise.
  if (::close(fd) != 0) {
    CONVERT_ERROR(emf, "cannot write file");
    ::unlink(path);
    return kWmfConvertErrWrite;
  }
  return kWmfConvertOk;
}

}  // namespace gdi
