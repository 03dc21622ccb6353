// libFuzzer target: the EMF reader. Every record of a file that reads is
// asked for every view of its type, and every bitmap found is decoded.
#include <cstddef>
#include <cstdint>

#include "gdi/emf_reader.h"
#include "imaging/image.h"

namespace {

volatile uint64_t g_sink;  // keeps the reads from being optimised away
void Keep(uint64_t v) { g_sink = g_sink + v; }

// The low four bits of seed choose the decode options, so the input itself varies them. Seed 12
// leaves the first two off, asks for a partial decode (6 rows for a height of 10) and supplies a
// three-colour palette.
void Decode(const gdi::EmfDib& dib, uint32_t seed) {
  gdi::DibDecodeOptions o;
  o.keepAlphaByte = seed & 1;
  o.markRleHoles = seed & 2;
  o.rows = (seed & 4) ? dib.info.height / 2 + 1 : 0;
  const uint32_t logical[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  if (seed & 8) {
    o.logicalPalette = logical;
    o.logicalPaletteSize = 3;
  }
  imaging::Image img;
  // A failed decode is an acceptable outcome; the buffers are looked at only after success.
  if (gdi::DecodeEmfDib(dib, o, img) == gdi::kDibOk) Keep(img.pixels.size() + img.alpha.size());
}

void Points(const gdi::EmfPoints& p) {
  // The casts make the sum unsigned, so extreme coordinates wrap instead of overflowing a signed
  // integer.
  for (uint32_t i = 0; i < p.count; ++i) Keep(static_cast<uint32_t>(p.At(i).x) + static_cast<uint32_t>(p.At(i).y));
}

void Text(const gdi::EmfText& t) {
  for (uint32_t i = 0; i < t.chars; ++i) Keep(t.Unit(i));
  for (uint32_t i = 0; i < t.dxCount; ++i) Keep(static_cast<uint32_t>(t.Dx(i)));
}

void Record(const gdi::EmfRecord& r) {
  using namespace gdi;
  // The generic accessors at every aligned offset and just past the end.
  for (size_t off = 0; off <= r.size + 4 && off < 256; off += 4) {
    // Past the end the accessors are expected to give an empty optional, counted here as 0. For a
    // 20-byte record the offsets run from 0 to 24; the cap of 256 bounds the work on long records.
    Keep(r.U32(off).value_or(0) + r.U16(off + 2).value_or(0));
    if (auto x = r.Xform(off)) Keep(static_cast<uint64_t>(x->m11 != 0));
    if (auto f = r.F32(off)) Keep(static_cast<uint64_t>(*f > 0));
  }
  // Each reader is tried on every record whatever its type, and an empty result skips its block.
  if (auto v = ReadPoly(r)) Points(v->points);
  if (auto v = ReadPolyPoly(r)) {
    for (uint32_t i = 0; i < v->polyCount; ++i) Keep(v->CountAt(i));
    Points(v->points);
  }
  if (auto v = ReadPolyDraw(r)) {
    Points(v->points);
    for (uint32_t i = 0; i < v->points.count; ++i) Keep(v->types[i]);
  }
  if (auto v = ReadExtTextOut(r)) Text(v->text);
  if (auto v = ReadPolyTextOut(r)) {
    // The cap of 64 keeps a record with a huge count from taking over the run.
    for (uint32_t i = 0; i < v->count && i < 64; ++i)
      if (auto t = ReadPolyTextEntry(r, i)) Text(*t);
  }
  if (auto v = ReadSmallTextOut(r)) {
    for (uint32_t i = 0; i < v->chars; ++i) Keep(v->Unit(i));
  }
  if (auto v = ReadExtCreateFont(r)) {
    Keep(v->font.faceLength + v->designAxes);
    for (uint32_t i = 0; i < v->designAxes; ++i) Keep(v->designValues[i * 4]);
  }
  if (auto v = ReadCreatePen(r)) Keep(v->style);
  if (auto v = ReadCreateBrush(r)) Keep(v->style);
  if (auto v = ReadExtCreatePen(r)) {
    for (uint32_t i = 0; i < v->styleCount; ++i) Keep(v->StyleEntry(i));
    if (v->hasDib) Decode(v->dib, r.size);
  }
  if (auto v = ReadDibBrush(r)) Decode(v->dib, r.size);
  if (auto v = ReadPalette(r)) {
    for (uint32_t i = 0; i < v->count; ++i) Keep(v->Entry(i));
  }
  if (auto v = ReadBlit(r)) {
    if (v->hasSource) Decode(v->source, r.size);
    // The shift takes the mask's options from other bits of the size than the source's.
    if (v->hasMask) Decode(v->mask, r.size >> 2);
  }
  if (auto v = ReadDibBits(r)) {
    if (v->hasBitmap) Decode(v->dib, r.size);
  }
  if (auto v = ReadRegionRecord(r)) {
    for (uint32_t i = 0; i < v->region.count; ++i) Keep(static_cast<uint32_t>(v->region.RectAt(i).right));
  }
  if (auto v = ReadComment(r)) Keep(static_cast<uint64_t>(v->kind) + v->publicType);
  Keep(IsEmfPlusComment(r));
  if (auto v = ReadGradientFill(r)) {
    // A triangle takes 12 bytes and a rectangle 8. The product is 64-bit so that a large count
    // cannot wrap.
    uint64_t meshBytes = uint64_t{v->meshCount} * (v->mode == kGradientFillTriangle ? 12 : 8);
    // Touching the last byte is enough to test the array's extent: two 16-byte vertices end at
    // index 31. The zero test stops the index from wrapping below 0.
    if (v->vertexCount) Keep(v->vertices[uint64_t{v->vertexCount} * 16 - 1]);
    if (meshBytes) Keep(v->meshes[meshBytes - 1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser sets the budget on the first call only, as libFuzzer calls this
  // function repeatedly in one process.
  static const bool once = [] {
    imaging::SetPixelBudget(uint64_t{64} << 20);  // stay far below the fuzzer's memory limit
    return true;
  }();
  (void)once;
  gdi::EmfFile emf;
  if (gdi::ReadEmfMemory(data, size, emf) != gdi::kEmfOk) return 0;
  uint32_t chars = 0;
  // Characters are two bytes wide, so five of them end at d[9]; the index relies on a non-null
  // description having at least one.
  if (const uint8_t* d = gdi::EmfDescription(emf, &chars)) Keep(d[chars * 2 - 1]);
  for (const gdi::EmfRecord& r : gdi::EmfRecords(emf)) Record(r);
  return 0;
}
