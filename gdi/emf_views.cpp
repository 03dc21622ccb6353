// Typed views of EMF record contents. Each view checks every count, offset
// and size against its own record (in 64-bit arithmetic) before it forms a
// pointer, and answers absent when something does not fit.
#include <initializer_list>

#include "gdi/emf_reader.h"
#include "gdi/emf_reader_internal.h"

namespace gdi {

using namespace emfdetail;

namespace {

// Gates the readers that serve several record types. A type outside the list makes them answer
// absent before any field is read, since the same offset means different things in different
// records.
bool TypeIn(const EmfRecord& r, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types)
    if (r.type == t) return true;
  return false;
}

// Points of `count` elements at `offset`, 4 bytes each for POINTS, 8 for
// POINTL; false when they do not fit in the record.
bool PointsAt(const EmfRecord& r, uint64_t offset, uint32_t count, bool is16, EmfPoints& out) {
  // The product is formed in 64 bits. In 32 bits a count of 0x40000000 POINTS would wrap to 0
  // bytes and pass the fit test.
  uint64_t bytes = uint64_t{count} * (is16 ? 4 : 8);
  const uint8_t* p = r.At(offset, bytes);
  if (!p) return false;
  out.data = p;
  out.count = count;
  out.is16 = is16;
  return true;
}

// Relies on the 16-bit poly types being consecutive, 85 to 92. Text, bitmap and object records lie
// outside that range.
bool Is16BitPoly(uint32_t type) { return type >= kEmrPolyBezier16 && type <= kEmrPolyDraw16; }

// Copies at most maxUnits UTF-16 units, stopping at a NUL; out holds
// maxUnits + 1 units and is always NUL-terminated. Returns the length.
uint32_t CopyUtf16(const uint8_t* src, uint32_t maxUnits, char16_t* out) {
  // src must have maxUnits * 2 readable bytes, because nothing is checked here; ReadExtCreateFont
  // establishes that from the record size before it calls.
  uint32_t n = 0;
  while (n < maxUnits) {
    char16_t c = static_cast<char16_t>(Get16(src + 2 * n));
    if (c == 0) break;
    out[n++] = c;
  }
  out[n] = 0;
  return n;
}

// The EMRTEXT at `at`; string and Dx checked inside the record.
std::optional<EmfText> ParseEmrText(const EmfRecord& r, uint64_t at, bool wide) {
  // The fixed part is 40 bytes: reference point, character count, string offset, options,
  // rectangle and Dx offset. Both offsets count from the start of the record, not from `at`, so
  // they go to r.At unchanged.
  const uint8_t* p = r.At(at, 40);
  if (!p) return std::nullopt;
  EmfText t;
  t.reference = PointL{GetI32(p), GetI32(p + 4)};
  t.chars = Get32(p + 8);
  t.stringOffset = Get32(p + 12);
  t.options = Get32(p + 16);
  t.rect = RectL{GetI32(p + 20), GetI32(p + 24), GetI32(p + 28), GetI32(p + 32)};
  t.dxOffset = Get32(p + 36);
  t.wide = wide;
  // Empty text is valid. It returns before the offsets are looked at, so string and dx are left
  // unset and whatever the offsets hold cannot reject the record.
  if (t.chars == 0) return t;
  t.string = r.At(t.stringOffset, uint64_t{t.chars} * (wide ? 2 : 1));
  if (!t.string) return std::nullopt;
  // A zero offset means the record carries no spacing array, which is not an error. A nonzero one
  // must fit completely or the whole text is refused.
  if (t.dxOffset != 0) {
    // With kEtoPdy the array holds two values for each character. Five characters then need 10
    // entries, or 40 bytes, and character i has its dx at entry 2 * i and its dy at 2 * i + 1.
    uint64_t count = uint64_t{t.chars} * ((t.options & kEtoPdy) ? 2 : 1);
    t.dx = r.At(t.dxOffset, count * 4);
    if (!t.dx) return std::nullopt;
    t.dxCount = static_cast<uint32_t>(count);  // <= record size / 4
  }
  return t;
}

// A bitmap given by its four record fields; absent when either part lies
// outside the record or the header is not a valid DIB header.
bool DibAt(const EmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
           uint32_t usage, EmfDib& out) {
  // Both pointers lead into the record, so the filled EmfDib is usable only as long as the record
  // bytes are. On failure out may be partly filled and must not be used.
  out.bmi = r.At(offBmi, cbBmi);
  out.bits = r.At(offBits, cbBits);
  // Zero sizes are refused here as well as in OptionalDibFields, because ReadDibBrush calls this
  // function directly.
  if (!out.bmi || !out.bits || cbBmi == 0 || cbBits == 0) return false;
  out.bmiSize = cbBmi;
  out.bitsSize = cbBits;
  out.usage = usage;
  return ReadDibInfo(out.bmi, cbBmi, usage, out.info) == kDibOk;
}

// Reads the four DIB fields (offBmi, cbBmi, offBits, cbBits) from `at`.
// present is false when cbBmi or cbBits is 0 (no bitmap); the result is false
// when a bitmap is announced but does not fit.
bool OptionalDibFields(const EmfRecord& r, size_t at, uint32_t usage, bool& present, EmfDib& out) {
  const uint8_t* p = r.At(at, 16);
  if (!p) return false;
  uint32_t offBmi = Get32(p), cbBmi = Get32(p + 4), offBits = Get32(p + 8), cbBits = Get32(p + 12);
  // Either size being zero counts as no bitmap, and the offsets are then ignored. Callers need
  // both answers: a true result with present false is a valid record without a bitmap, while a
  // false result rejects the record.
  present = cbBmi != 0 && cbBits != 0;
  if (!present) return true;
  return DibAt(r, offBmi, cbBmi, offBits, cbBits, usage, out);
}

}  // namespace

// ---- points ---------------------------------------------------------------------

PointL EmfPoints::At(uint32_t i) const {
  // An index past the end yields a zero point, so a caller that must tell this from a real (0, 0)
  // has to compare with count itself.
  if (i >= count || data == nullptr) return PointL{};
  if (is16) {
    const uint8_t* p = data + size_t{i} * 4;
    // The cast to int16_t restores the sign before widening: the stored value 0xFFFE becomes -2,
    // not 65534.
    return PointL{static_cast<int16_t>(Get16(p)), static_cast<int16_t>(Get16(p + 2))};
  }
  const uint8_t* p = data + size_t{i} * 8;
  return PointL{GetI32(p), GetI32(p + 4)};
}

// These ten types share one layout: bounds at 8, count at 24, points from 28. Only the point size
// differs, so three POINTS end at byte 40 and three POINTL at byte 52.
std::optional<EmfPoly> ReadPoly(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrPolyBezier, kEmrPolygon, kEmrPolyline, kEmrPolyBezierTo, kEmrPolylineTo,
                  kEmrPolyBezier16, kEmrPolygon16, kEmrPolyline16, kEmrPolyBezierTo16,
                  kEmrPolylineTo16}))
    return std::nullopt;
  auto bounds = r.Rect(8);
  auto count = r.U32(24);
  if (!bounds || !count) return std::nullopt;
  EmfPoly out;
  out.bounds = *bounds;
  if (!PointsAt(r, 28, *count, Is16BitPoly(r.type), out.points)) return std::nullopt;
  return out;
}

uint32_t EmfPolyPoly::CountAt(uint32_t i) const {
  return i < polyCount && counts ? Get32(counts + size_t{i} * 4) : 0;
}

// The counts array starts at 32 and the points of all the polygons follow it without a gap. With
// 16-bit points and counts {3, 4}, the counts take bytes 32 to 40 and the seven points bytes 40 to
// 68.
std::optional<EmfPolyPoly> ReadPolyPoly(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrPolyPolyline, kEmrPolyPolygon, kEmrPolyPolyline16, kEmrPolyPolygon16}))
    return std::nullopt;
  auto bounds = r.Rect(8);
  auto polys = r.U32(24);
  auto total = r.U32(28);
  if (!bounds || !polys || !total) return std::nullopt;
  EmfPolyPoly out;
  out.bounds = *bounds;
  out.polyCount = *polys;
  uint64_t countBytes = uint64_t{*polys} * 4;
  // This must come before the summing loop. It proves that the counts are inside the record, which
  // also limits how often the loop can run.
  out.counts = r.At(32, countBytes);
  if (!out.counts) return std::nullopt;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < *polys; ++i) sum += Get32(out.counts + size_t{i} * 4);
  // The sum must equal the stored total, so that walking the polygons by CountAt uses exactly the
  // points that were checked. It is kept in 64 bits so that large counts cannot wrap round to a
  // matching total.
  if (sum != *total) return std::nullopt;
  if (!PointsAt(r, 32 + countBytes, *total, Is16BitPoly(r.type), out.points)) return std::nullopt;
  return out;
}

std::optional<EmfPolyDraw> ReadPolyDraw(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrPolyDraw, kEmrPolyDraw16})) return std::nullopt;
  auto bounds = r.Rect(8);
  auto count = r.U32(24);
  if (!bounds || !count) return std::nullopt;
  EmfPolyDraw out;
  out.bounds = *bounds;
  bool is16 = r.type == kEmrPolyDraw16;
  if (!PointsAt(r, 28, *count, is16, out.points)) return std::nullopt;
  // One type byte for each point follows directly after the points. With five 16-bit points, the
  // points fill bytes 28 to 48 and the types bytes 48 to 53.
  out.types = r.At(28 + uint64_t{*count} * (is16 ? 4 : 8), *count);
  if (!out.types) return std::nullopt;
  return out;
}

// ---- text -----------------------------------------------------------------------

char16_t EmfText::Unit(uint32_t i) const {
  // 8-bit characters are widened without any code page conversion: byte 0xE9 comes back as 0x00E9.
  // Decoding them by character set is left to the caller.
  if (i >= chars || string == nullptr) return 0;
  return wide ? static_cast<char16_t>(Get16(string + size_t{i} * 2)) : static_cast<char16_t>(string[i]);
}

// The index counts array entries, not characters; the two differ when kEtoPdy is set. Text without
// an array gives 0 for every index.
int32_t EmfText::Dx(uint32_t i) const {
  return i < dxCount && dx ? GetI32(dx + size_t{i} * 4) : 0;
}

namespace {

// An absent value turns into 0, so a scale that cannot be delivered does not reject the record. A
// caller that needs the bytes to exist must check that separately.
float FiniteOrZero(const EmfRecord& r, size_t at) { return r.F32(at).value_or(0.0f); }

}  // namespace

std::optional<EmfExtTextOut> ReadExtTextOut(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrExtTextOutA, kEmrExtTextOutW})) return std::nullopt;
  auto bounds = r.Rect(8);
  auto mode = r.U32(24);
  // The two scales at 28 and 32 are tested here because FiniteOrZero would hide their absence.
  if (!bounds || !mode || !r.Has(28, 8)) return std::nullopt;
  auto text = ParseEmrText(r, 36, r.type == kEmrExtTextOutW);
  if (!text) return std::nullopt;
  EmfExtTextOut out;
  out.bounds = *bounds;
  out.graphicsMode = *mode;
  out.exScale = FiniteOrZero(r, 28);
  out.eyScale = FiniteOrZero(r, 32);
  out.text = *text;
  return out;
}

std::optional<EmfPolyTextOut> ReadPolyTextOut(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrPolyTextOutA, kEmrPolyTextOutW})) return std::nullopt;
  auto bounds = r.Rect(8);
  auto mode = r.U32(24);
  auto count = r.U32(36);
  if (!bounds || !mode || !count) return std::nullopt;
  // Covers only the array of 40-byte text headers that starts at 40. The strings and Dx arrays
  // they point to are checked one entry at a time in ReadPolyTextEntry, so an entry can be absent
  // although this view is present.
  if (!r.Has(40, uint64_t{*count} * 40)) return std::nullopt;
  EmfPolyTextOut out;
  out.bounds = *bounds;
  out.graphicsMode = *mode;
  out.exScale = FiniteOrZero(r, 28);
  out.eyScale = FiniteOrZero(r, 32);
  out.count = *count;
  out.wide = r.type == kEmrPolyTextOutW;
  return out;
}

// Validates the record head again on each call, so it needs no earlier ReadPolyTextOut. Entry 2,
// for instance, has its header at 40 + 2 * 40 = 120.
std::optional<EmfText> ReadPolyTextEntry(const EmfRecord& r, uint32_t i) {
  auto head = ReadPolyTextOut(r);
  if (!head || i >= head->count) return std::nullopt;
  return ParseEmrText(r, 40 + uint64_t{i} * 40, head->wide);
}

char16_t EmfSmallText::Unit(uint32_t i) const {
  if (i >= chars || string == nullptr) return 0;
  return smallChars ? static_cast<char16_t>(string[i])
                    : static_cast<char16_t>(Get16(string + size_t{i} * 2));
}

std::optional<EmfSmallText> ReadSmallTextOut(const EmfRecord& r) {
  // Bytes 8 to 36 hold the seven fixed fields, so this one test is what permits the unconditional
  // dereferences below.
  if (r.type != kEmrSmallTextOut || !r.Has(8, 28)) return std::nullopt;
  EmfSmallText out;
  out.reference = PointL{*r.I32(8), *r.I32(12)};
  out.chars = *r.U32(16);
  out.options = *r.U32(20);
  out.graphicsMode = *r.U32(24);
  out.exScale = FiniteOrZero(r, 28);
  out.eyScale = FiniteOrZero(r, 32);
  // The flag is negative: the rectangle is there unless kEtoNoRect is set. It moves the string,
  // which starts at 36 without a rectangle and at 52 after the 16 bytes of one. The record stores
  // no string offset.
  out.hasRect = (out.options & kEtoNoRect) == 0;
  out.stringOffset = 36;
  if (out.hasRect) {
    auto rect = r.Rect(36);
    if (!rect) return std::nullopt;
    out.rect = *rect;
    out.stringOffset = 52;
  }
  out.smallChars = (out.options & kEtoSmallChars) != 0;
  if (out.chars == 0) {
    if (!r.Has(out.stringOffset, 0)) return std::nullopt;
    return out;
  }
  out.string = r.At(out.stringOffset, uint64_t{out.chars} * (out.smallChars ? 1 : 2));
  if (!out.string) return std::nullopt;
  return out;
}

// ---- objects ------------------------------------------------------------------------

std::optional<EmfFontRecord> ReadExtCreateFont(const EmfRecord& r) {
  if (r.type != kEmrExtCreateFontIndirectW || r.size < kFontRecordMinSize) return std::nullopt;
  // The fields are read through a raw pointer without individual checks. The minimum size tested
  // above must therefore reach the end of the face name, 40 + 32 * 2 = 104.
  const uint8_t* p = r.bytes;
  EmfFontRecord out;
  out.index = Get32(p + 8);
  EmfLogFont& f = out.font;
  f.height = GetI32(p + 12);
  f.width = GetI32(p + 16);
  f.escapement = GetI32(p + 20);
  f.orientation = GetI32(p + 24);
  f.weight = GetI32(p + 28);
  f.italic = p[32];
  f.underline = p[33];
  f.strikeOut = p[34];
  f.charSet = p[35];
  f.outPrecision = p[36];
  f.clipPrecision = p[37];
  f.quality = p[38];
  f.pitchAndFamily = p[39];
  f.faceLength = CopyUtf16(p + 40, 32, f.faceName);
  // Font blocks up to the size of a LOGFONTPANOSE are read as a LOGFONTW;
  // longer ones are an ENUMLOGFONTEXDV.
  constexpr uint32_t kPanoseBlock = 320, kExBlockEnd = 360, kDesignSignature = 0x08007664u;
  // Both tests are needed. A record of 340 bytes has a font block of 328, over the limit, but it
  // ends before the script name does at 360, so it is kept as a plain LOGFONTW.
  if (r.size - 12 > kPanoseBlock && r.size >= kExBlockEnd) {
    out.form = kFontExDv;
    CopyUtf16(p + 104, 64, out.fullName);
    CopyUtf16(p + 232, 32, out.style);
    CopyUtf16(p + 296, 32, out.script);
    auto signature = r.U32(360);
    auto axes = r.U32(364);
    // The design vector is optional. A wrong signature, more than 16 axes or values that do not
    // fit leave the font accepted without its axes.
    if (signature && axes && *signature == kDesignSignature && *axes <= 16) {
      out.designValues = r.At(368, uint64_t{*axes} * 4);
      if (out.designValues) out.designAxes = *axes;
    }
  }
  return out;
}

std::optional<EmfPen> ReadCreatePen(const EmfRecord& r) {
  if (r.type != kEmrCreatePen || r.size < 28) return std::nullopt;
  // Brace initialisation follows the member order of EmfPen, so reordering that struct would
  // silently change what each field receives. The size test above covers all the dereferences.
  return EmfPen{*r.U32(8), *r.U32(12), *r.Point(16), *r.U32(24)};
}

std::optional<EmfBrush> ReadCreateBrush(const EmfRecord& r) {
  if (r.type != kEmrCreateBrushIndirect || r.size < 24) return std::nullopt;
  return EmfBrush{*r.U32(8), *r.U32(12), *r.U32(16), *r.U32(20)};
}

// The colour usage stored with the bitmap replaces the one in the caller's options, since it
// decides how the colour table is read. The options are copied, so the caller's object stays
// unchanged.
int DecodeEmfDib(const EmfDib& dib, const DibDecodeOptions& options, imaging::Image& image) {
  DibDecodeOptions o = options;
  o.usage = dib.usage;
  return DecodeDib(dib.bmi, dib.bmiSize, dib.bits, dib.bitsSize, o, image);
}

uint32_t EmfExtPen::StyleEntry(uint32_t i) const {
  return i < styleCount && styleEntries ? Get32(styleEntries + size_t{i} * 4) : 0;
}

std::optional<EmfExtPen> ReadExtCreatePen(const EmfRecord& r) {
  if (r.type != kEmrExtCreatePen || r.size < 52) return std::nullopt;
  EmfExtPen out;
  out.index = *r.U32(8);
  out.style = *r.U32(28);
  out.width = *r.U32(32);
  out.brushStyle = *r.U32(36);
  out.color = *r.U32(40);
  out.hatch = *r.U32(44);
  out.styleCount = *r.U32(48);
  // The style entries start right after the fixed 52 bytes; two of them end at byte 60. The fit
  // test runs even for a count of zero, and only then is the pointer cleared.
  out.styleEntries = r.At(52, uint64_t{out.styleCount} * 4);
  if (!out.styleEntries) return std::nullopt;
  if (out.styleCount == 0) out.styleEntries = nullptr;
  // A DIB pattern pen keeps its colour usage where a solid pen has its colour.
  bool pattern = out.brushStyle == kBsDibPattern || out.brushStyle == kBsDibPatternPt;
  // This has to be settled before the DIB fields are read, because the header is validated against
  // the usage. Any other brush style is read with an RGB colour table.
  uint32_t usage = pattern ? out.color : kDibRgbColors;
  if (!OptionalDibFields(r, 12, usage, out.hasDib, out.dib)) return std::nullopt;
  return out;
}

std::optional<EmfDibBrush> ReadDibBrush(const EmfRecord& r) {
  if (!TypeIn(r, {kEmrCreateMonoBrush, kEmrCreateDibPatternBrushPt}) || r.size < 32)
    return std::nullopt;
  EmfDibBrush out;
  out.index = *r.U32(8);
  out.usage = *r.U32(12);
  // The bitmap is mandatory here, unlike in pens and blits: DibAt refuses zero sizes, so a brush
  // without one is absent.
  if (!DibAt(r, *r.U32(16), *r.U32(20), *r.U32(24), *r.U32(28), out.usage, out.dib))
    return std::nullopt;
  return out;
}

uint32_t EmfPalette::Entry(uint32_t i) const {
  return i < count && entries ? Get32(entries + size_t{i} * 4) : 0;
}

std::optional<EmfPalette> ReadPalette(const EmfRecord& r) {
  EmfPalette out;
  uint64_t at = 0;
  if (r.type == kEmrCreatePalette && r.size >= 16) {
    out.index = *r.U32(8);
    // When a palette is created the count is a 16-bit field, preceded by the 16-bit version at 12,
    // which is skipped. EMR_SETPALETTEENTRIES has a 32-bit count and a start index instead.
    out.count = *r.U16(14);
    at = 16;
  } else if (r.type == kEmrSetPaletteEntries && r.size >= 20) {
    out.index = *r.U32(8);
    out.start = *r.U32(12);
    out.count = *r.U32(16);
    at = 20;
  } else {
    return std::nullopt;
  }
  out.entries = r.At(at, uint64_t{out.count} * 4);
  if (!out.entries) return std::nullopt;
  if (out.count == 0) out.entries = nullptr;
  return out;
}

// ---- bitmaps --------------------------------------------------------------------------

std::optional<EmfBlit> ReadBlit(const EmfRecord& r) {
  EmfBlit out;
  size_t srcFields = 0, maskFields = 0;  // offsets of the usage field of source and mask
  // Each minimum is the end of that type's fixed fields, and the dereferences below depend on it.
  // For EMR_MASKBLT the mask's usage is at 108 and its four DIB fields end at 128; for EMR_PLGBLT
  // they end at 140.
  switch (r.type) {
    case kEmrBitBlt:
      if (r.size < 100) return std::nullopt;
      break;
    case kEmrStretchBlt:
    case kEmrAlphaBlend:
    case kEmrTransparentBlt:
      if (r.size < 108) return std::nullopt;
      break;
    case kEmrMaskBlt:
      if (r.size < 128) return std::nullopt;
      break;
    case kEmrPlgBlt:
      if (r.size < 140) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  out.bounds = *r.Rect(8);
  if (r.type == kEmrPlgBlt) {
    // The destination is given by three corner points instead of a rectangle, which shifts the
    // later fields. No raster operation is read for this type.
    for (int i = 0; i < 3; ++i) out.parallelogram[i] = *r.Point(24 + 8 * i);
    out.xSrc = *r.I32(48);
    out.ySrc = *r.I32(52);
    out.cxSrc = *r.I32(56);
    out.cySrc = *r.I32(60);
    out.xformSrc = r.Xform(64);
    out.bkColorSrc = *r.U32(88);
    srcFields = 92;
    maskFields = 120;
    out.xMask = *r.I32(112);
    out.yMask = *r.I32(116);
  } else {
    out.xDest = *r.I32(24);
    out.yDest = *r.I32(28);
    out.cxDest = *r.I32(32);
    out.cyDest = *r.I32(36);
    // EMR_ALPHABLEND keeps its BLENDFUNCTION in this field, so the value must be interpreted by
    // record type. 0x01FF0000 there means constant alpha 255 with kAcSrcAlpha, not a ROP3 code.
    out.rop = *r.U32(40);
    out.xSrc = *r.I32(44);
    out.ySrc = *r.I32(48);
    out.xformSrc = r.Xform(52);
    out.bkColorSrc = *r.U32(76);
    srcFields = 80;
    if (r.type == kEmrBitBlt || r.type == kEmrMaskBlt) {
      // These two types do not scale and store no source extent, so the destination extent serves
      // for both.
      out.cxSrc = out.cxDest;
      out.cySrc = out.cyDest;
    } else {
      out.cxSrc = *r.I32(100);
      out.cySrc = *r.I32(104);
    }
    if (r.type == kEmrMaskBlt) {
      // The same two fields hold the source extent in the stretching types, which is why the
      // record type decides how they are read.
      out.xMask = *r.I32(100);
      out.yMask = *r.I32(104);
      maskFields = 108;
    }
  }
  out.usageSrc = *r.U32(srcFields);
  // A blit without a source bitmap is valid, for example a pattern fill, and leaves hasSource
  // false. A bitmap that is announced but does not fit rejects the whole record.
  if (!OptionalDibFields(r, srcFields + 4, out.usageSrc, out.hasSource, out.source))
    return std::nullopt;
  if (maskFields != 0 &&
      !OptionalDibFields(r, maskFields + 4, *r.U32(maskFields), out.hasMask, out.mask))
    return std::nullopt;
  return out;
}

std::optional<EmfDibBits> ReadDibBits(const EmfRecord& r) {
  if (!(r.type == kEmrStretchDiBits && r.size >= 80) && !(r.type == kEmrSetDiBitsToDevice && r.size >= 76))
    return std::nullopt;
  EmfDibBits out;
  out.bounds = *r.Rect(8);
  out.xDest = *r.I32(24);
  out.yDest = *r.I32(28);
  out.xSrc = *r.I32(32);
  out.ySrc = *r.I32(36);
  out.cxSrc = *r.I32(40);
  out.cySrc = *r.I32(44);
  out.usage = *r.U32(64);
  // The two types share their layout up to byte 68. From there one has the raster operation and
  // destination extent, the other the scan line range; the latter copies unscaled, so its
  // destination extent is the source extent.
  if (r.type == kEmrStretchDiBits) {
    out.rop = *r.U32(68);
    out.cxDest = *r.I32(72);
    out.cyDest = *r.I32(76);
  } else {
    out.startScan = *r.U32(68);
    out.scanCount = *r.U32(72);
    out.cxDest = out.cxSrc;
    out.cyDest = out.cySrc;
  }
  if (!OptionalDibFields(r, 48, out.usage, out.hasBitmap, out.dib)) return std::nullopt;
  return out;
}

// ---- regions ------------------------------------------------------------------------------

RectL EmfRegion::RectAt(uint32_t i) const {
  if (i >= count || rects == nullptr) return RectL{};
  const uint8_t* p = rects + size_t{i} * 16;
  return RectL{GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)};
}

// Takes a bare RGNDATA block and not a record, so that ReadRegionRecord can pass the part it has
// cut out. The header must be exactly 32 bytes and of the rectangle type.
std::optional<EmfRegion> ReadRegionData(const uint8_t* data, size_t size) {
  constexpr uint32_t kHeader = 32;
  if (data == nullptr || size < kHeader) return std::nullopt;
  if (Get32(data) != kHeader || Get32(data + 4) != kRdhRectangles) return std::nullopt;
  EmfRegion out;
  out.count = Get32(data + 8);
  // The rectangle count alone decides the extent: three rectangles need 32 + 3 * 16 = 80 bytes.
  // Further bytes after them are tolerated.
  if (!Inside(kHeader, uint64_t{out.count} * 16, size)) return std::nullopt;
  out.bounds = RectL{GetI32(data + 16), GetI32(data + 20), GetI32(data + 24), GetI32(data + 28)};
  out.rects = out.count ? data + kHeader : nullptr;
  return out;
}

std::optional<EmfRegionRecord> ReadRegionRecord(const EmfRecord& r) {
  EmfRegionRecord out;
  size_t sizeField = 24, dataAt = 0;
  switch (r.type) {
    case kEmrFillRgn: dataAt = 32; break;
    case kEmrFrameRgn: dataAt = 40; break;
    case kEmrInvertRgn:
    case kEmrPaintRgn: dataAt = 28; break;
    case kEmrExtSelectClipRgn:
      sizeField = 8;
      dataAt = 16;
      break;
    default: return std::nullopt;
  }
  // dataAt is also the end of the fixed fields for each type, so this single test covers the size,
  // mode, bounds, brush and stroke reads below.
  if (r.size < dataAt) return std::nullopt;
  uint32_t cbData = *r.U32(sizeField);
  if (r.type == kEmrExtSelectClipRgn) {
    out.mode = *r.U32(12);
  } else {
    out.bounds = *r.Rect(8);
    if (r.type == kEmrFillRgn || r.type == kEmrFrameRgn) out.brushIndex = *r.U32(28);
    if (r.type == kEmrFrameRgn) out.stroke = *r.Size(32);
  }
  // Only the clip record may come without region data; it then returns its mode with hasRegion
  // unset. For the other types a zero size goes on and fails the header test in ReadRegionData.
  if (cbData == 0 && r.type == kEmrExtSelectClipRgn) return out;
  const uint8_t* data = r.At(dataAt, cbData);
  if (!data) return std::nullopt;
  auto region = ReadRegionData(data, cbData);
  if (!region) return std::nullopt;
  out.hasRegion = true;
  out.region = *region;
  return out;
}

// ---- comments -------------------------------------------------------------------------------

std::optional<EmfComment> ReadComment(const EmfRecord& r) {
  if (r.type != kEmrGdiComment || r.size < 12) return std::nullopt;
  EmfComment out;
  out.dataSize = *r.U32(8);
  out.data = r.At(12, out.dataSize);
  if (!out.data) return std::nullopt;
  // Data too short for an identifier is still a valid comment. It is returned with its bytes but
  // without being classified.
  if (out.dataSize < 4) return out;
  out.ident = Get32(out.data);
  switch (out.ident) {
    case kCommentEmfPlusIdent: out.kind = kCommentEmfPlus; break;
    case kCommentPublicIdent:
      out.kind = kCommentPublic;
      // A public comment of 4 to 7 bytes keeps its kind but gets no type, so users must allow for
      // publicType being unset.
      if (out.dataSize >= 8) out.publicType = Get32(out.data + 4);
      break;
    case kCommentSpoolIdent: out.kind = kCommentSpool; break;
    default: out.kind = kCommentOther; break;
  }
  return out;
}

// Also false when the comment's data does not fit in its record, because ReadComment is then
// absent.
bool IsEmfPlusComment(const EmfRecord& r) {
  auto c = ReadComment(r);
  return c && c->kind == kCommentEmfPlus;
}

// ---- gradients --------------------------------------------------------------------------------

std::optional<EmfGradient> ReadGradientFill(const EmfRecord& r) {
  if (r.type != kEmrGradientFill || r.size < 36) return std::nullopt;
  EmfGradient out;
  out.bounds = *r.Rect(8);
  out.vertexCount = *r.U32(24);
  out.meshCount = *r.U32(28);
  out.mode = *r.U32(32);
  uint64_t vertexBytes = uint64_t{out.vertexCount} * 16;
  // A triangle has three 32-bit vertex indices, a rectangle two. Four vertices and two triangles
  // put the vertices at bytes 36 to 100 and the meshes at 100 to 124.
  uint64_t meshBytes = uint64_t{out.meshCount} * (out.mode == kGradientFillTriangle ? 12 : 8);
  out.vertices = r.At(36, vertexBytes);
  out.meshes = r.At(36 + vertexBytes, meshBytes);
  if (!out.vertices || !out.meshes) return std::nullopt;
  if (out.vertexCount == 0) out.vertices = nullptr;
  if (out.meshCount == 0) out.meshes = nullptr;
  return out;
}

}  // namespace gdi
