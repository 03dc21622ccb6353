// The bitmap records: each maps its destination rectangle onto the page and
// draws the whole bitmap there as one cached image (source rectangle and
// transform are not applied). A SRCAND blit of a 1-bit bitmap is held back
// as the pending mask: the SRCINVERT or SRCPAINT blit of the same box that
// follows it (how icons are drawn) becomes one image painted where the
// mask is black, so the page shows through where it is white.
#include "metafile/image_records.h"

#include <cmath>
#include <cstring>
#include <new>

#include "metafile/converter_state.h"
#include "metafile/image_cache.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"

namespace {

// A destination on the page: it covers x to x + w and y - h to y (y is the
// top edge, the page's y running up).
struct PageBox {
  float x = 0, y = 0, w = 0, h = 0;
};

// The record's logical rectangle, its corner through the point mapping and
// its size through the size mapping. The corner is the top-left one for
// every record: placing STRETCHBLT and STRETCHDIBITS one height lower, as a
// y of yDest - cyDest would, puts a bitmap at (0, 0) below its place.
// A mapping that turns the box over is laid flat again.
PageBox MapDestination(int32_t xDest, int32_t yDest, int32_t cxDest, int32_t cyDest) {
  PageBox b;
  b.x = static_cast<float>(xDest);
  b.y = static_cast<float>(yDest);
  b.w = static_cast<float>(cxDest);
  b.h = cyDest < 0 ? -static_cast<float>(cyDest) : static_cast<float>(cyDest);
  MapPoint(b.x, b.y);
  MapSize(b.w, b.h);
  if (b.w < 0) {
    b.x += b.w;
    b.w = -b.w;
  }
  if (b.h < 0) {
    b.y -= b.h;
    b.h = -b.h;
  }
  return b;
}

void Measure(const PageBox& b) {
  ExtendMeasuredBounds(b.x, b.y - b.h);
  ExtendMeasuredBounds(b.x + b.w, b.y);
}

bool Visible(uint32_t type, const gdi::EmfRecord* record, const PageBox& b) {
  return IsBoxVisible(type, record, b.x, b.y - b.h, b.w, b.h);
}

void DrawBox(HPDF_Image image, const PageBox& b) { PageDrawImage(image, b.x, b.y - b.h, b.w, b.h); }

// The rectangle in the page's current fill colour.
void FillBox(const PageBox& b) {
  if (!MetaWriting()) return;
  PathRectangle(b.x, b.y - b.h, b.w, b.h);
  PaintPath(kPaintFill);
}

// The rectangle in a colour of its own; the page's fill colour is kept.
void FillBoxInColor(const PageBox& b, float r, float g, float bl) {
  if (!MetaWriting()) return;
  const bool saved = PageSaveState(1);
  if (saved) PageSetRgbFill(r, g, bl);
  FillBox(b);
  if (saved) PageRestoreState();
}

HPDF_Image CachedImage(const gdi::EmfDib& dib, const BitmapVariant& variant) {
  const ImageCacheEntry* entry = CacheRecordBitmap(dib, variant);
  return entry != nullptr ? entry->image : nullptr;
}

// The pending mask's source rectangle, beside its bits in MetaState.
double pendingMaskSource[4] = {};

// True for a colour-table entry that an AND leaves the destination under.
bool KeepsDestination(const gdi::EmfDib& dib, uint32_t index) {
  const gdi::DibInfo& info = dib.info;
  if (index >= info.tableEntries || info.tableEntrySize < 3) return false;
  const uint8_t* q = dib.bmi + info.tableOffset + size_t{index} * info.tableEntrySize;
  return q[0] >= 0x80 && q[1] >= 0x80 && q[2] >= 0x80;
}

// The pending mask's bits, top-down, a set bit where the mask is white,
// when the bitmap holds all its rows.
bool KeepMaskBits(const gdi::EmfDib& dib) {
  const gdi::DibInfo& info = dib.info;
  const uint64_t need = info.stride * static_cast<uint64_t>(info.height);
  if (info.bitCount != 1 || info.compression != gdi::kBiRgb || need == 0 || need > dib.bitsSize) return false;
  try {
    MetaState.maskBits.resize(static_cast<size_t>(need));
  } catch (...) {
    return false;
  }
  const bool keep0 = KeepsDestination(dib, 0), keep1 = KeepsDestination(dib, 1);
  for (int32_t r = 0; r < info.height; ++r) {
    const int32_t from = info.topDown ? r : info.height - 1 - r;
    uint8_t* to = MetaState.maskBits.data() + info.stride * r;
    const uint8_t* row = dib.bits + info.stride * from;
    for (uint64_t i = 0; i < info.stride; ++i) {
      if (keep0 == keep1) to[i] = keep1 ? 0xFF : 0x00;
      else to[i] = keep1 ? row[i] : static_cast<uint8_t>(~row[i]);
    }
  }
  MetaState.maskBitsWidth = info.width;
  MetaState.maskBitsHeight = info.height;
  return true;
}

void DropPendingMask() {
  MetaState.maskImage = nullptr;
  std::vector<uint8_t>().swap(MetaState.maskBits);
  MetaState.maskBitsWidth = MetaState.maskBitsHeight = 0;
}

// A blit's source rectangle in top-down pixels (left, top, width, height),
// through xformSrc's scale and offset.
void BlitSource(const gdi::EmfBlit& blit, double out[4]) {
  double x = blit.xSrc, y = blit.ySrc, w = blit.cxSrc, h = blit.cySrc;
  if (blit.xformSrc) {
    const gdi::XForm& f = *blit.xformSrc;
    const double tx = x * f.m11 + y * f.m21 + f.dx, ty = x * f.m12 + y * f.m22 + f.dy;
    x = tx, y = ty, w *= f.m11, h *= f.m22;
  }
  out[0] = x, out[1] = y, out[2] = w, out[3] = h;
}

// STRETCHDIBITS counts ySrc from the bottom row of a bottom-up bitmap.
void DibBitsSource(const gdi::EmfDibBits& bits, double out[4]) {
  const double height = bits.dib.info.height;
  out[0] = bits.xSrc;
  out[1] = bits.dib.info.topDown ? bits.ySrc : height - bits.ySrc - static_cast<double>(bits.cySrc);
  out[2] = bits.cxSrc;
  out[3] = bits.cySrc;
}

bool SameAsMaskBox(const PageBox& b) {
  const float tolerance = std::fmax(0.5f, 0.02f * std::fmax(b.w, b.h));
  return std::fabs(b.x - MetaState.maskX) <= tolerance && std::fabs(b.y - b.h - MetaState.maskY) <= tolerance &&
         std::fabs(b.w - MetaState.maskW) <= tolerance && std::fabs(b.h - MetaState.maskH) <= tolerance;
}

// A SRCAND blit of a 1-bit bitmap becomes the pending mask (a mask pending
// before it is drawn first); true when it did. Nothing is drawn now.
bool HoldAsMask(const gdi::EmfDib& dib, uint32_t usage, uint32_t rop, const PageBox& b, const double source[4]) {
  if (rop != gdi::kRopSrcAnd || usage != gdi::kDibRgbColors || dib.info.bitCount != 1) return false;
  FlushPendingMask();
  BitmapVariant own;
  own.whiteKeeps = true;
  const ImageCacheEntry* entry = CacheRecordBitmap(dib, own);
  if (entry == nullptr) return false;
  if (!KeepMaskBits(dib)) {
    // Drawn at once, as the next record would draw it.
    if (Visible(gdi::kEmrStretchBlt, nullptr, b)) DrawBox(entry->image, b);
    return true;
  }
  MetaState.maskImage = entry->image;
  MetaState.maskX = b.x;
  MetaState.maskY = b.y - b.h;
  MetaState.maskW = b.w;
  MetaState.maskH = b.h;
  std::memcpy(pendingMaskSource, source, sizeof pendingMaskSource);
  return true;
}

// What a blit of a bitmap onto b with rop does with the pending mask: the
// second half of a mask pair (SRCINVERT or SRCPAINT over the same box) takes
// it as its AND mask; a SRCCOPY over the same box paints over it, so it is
// dropped; anything else draws it first. The caller drops it after use.
void MeetPendingMask(const PageBox& b, uint32_t rop, const double source[4], BitmapVariant& variant) {
  if (MetaState.maskImage == nullptr) return;
  if (!SameAsMaskBox(b)) return FlushPendingMask();
  if (rop == gdi::kRopSrcCopy) return DropPendingMask();
  if (rop != gdi::kRopSrcInvert && rop != gdi::kRopSrcPaint) return FlushPendingMask();
  variant.andBits = MetaState.maskBits.data();
  variant.andBitsSize = MetaState.maskBits.size();
  variant.andWidth = MetaState.maskBitsWidth;
  variant.andHeight = MetaState.maskBitsHeight;
  std::memcpy(variant.andSource, pendingMaskSource, sizeof variant.andSource);
  std::memcpy(variant.bitmapSource, source, sizeof variant.bitmapSource);
}

// A SRCPAINT that meets no mask ORs the bitmap onto the page: its black
// pixels leave the page as it is (Office thumbnails paint a black-backed
// picture this way), and on the page's white the others show as they are.
void OrOntoPage(uint32_t rop, BitmapVariant& variant) {
  if (rop != gdi::kRopSrcPaint || variant.andBits != nullptr) return;
  variant.transparentKey = true;
  variant.transparentColor = 0;
}

// |a| == |b| without negating INT32_MIN.
bool SameMagnitude(int32_t a, int32_t b) {
  const int64_t x = a, y = b;
  return x == y || x == -y;
}

// ---- BITBLT --------------------------------------------------------------------

void PatternBlit(const gdi::EmfRecord& record, const gdi::EmfBlit& blit, const PageBox& b) {
  switch (blit.rop) {
    case gdi::kRopNop:
      return;
    case gdi::kRopBlackness:
      if (Visible(gdi::kEmrBitBlt, &record, b)) FillBoxInColor(b, 0, 0, 0);
      return;
    case gdi::kRopWhiteness:
      if (Visible(gdi::kEmrBitBlt, &record, b)) FillBoxInColor(b, 1, 1, 1);
      return;
    case gdi::kRopPatCopy:
      // The brush paints the box; the background stays opaque afterwards.
      MetaState.bkMode = 2;
      if (MetaState.nullBrush || !Visible(gdi::kEmrBitBlt, &record, b)) return;
      if (MetaState.patternImage != nullptr) {
        if (MetaWriting()) {
          PathRectangle(b.x, b.y - b.h, b.w, b.h);
          FillPathWithPattern(false);
        }
      } else {
        FillBox(b);
      }
      return;
    default:
      if (MetaState.bkMode == 2 && Visible(gdi::kEmrBitBlt, &record, b)) FillBox(b);
      return;
  }
}

void HandleBitBlt(const gdi::EmfRecord& record) {
  auto blit = gdi::ReadBlit(record);
  if (!blit || !blit->hasSource) FlushPendingMask();
  if (!blit) return MetaWarnUnsupported();
  if (blit->cxDest == 0 || blit->cyDest == 0) {
    FlushPendingMask();
    if (!MetaState.measuring) MetaWarnUnsupported();
    return;
  }
  const PageBox b = MapDestination(blit->xDest, blit->yDest, blit->cxDest, blit->cyDest);
  if (MetaState.measuring) return Measure(b);
  if (!blit->hasSource) return PatternBlit(record, *blit, b);
  double source[4];
  BlitSource(*blit, source);
  if (HoldAsMask(blit->source, blit->usageSrc, blit->rop, b, source)) return;
  BitmapVariant variant;
  MeetPendingMask(b, blit->rop, source, variant);
  OrOntoPage(blit->rop, variant);
  HPDF_Image image = CachedImage(blit->source, variant);
  DropPendingMask();
  if (image != nullptr) return DrawBox(image, b);
  if (MetaState.bkMode == 2) FillBox(b);
  MetaWarnUnsupported();
}

// ---- STRETCHBLT --------------------------------------------------------------------

void HandleStretchBlt(const gdi::EmfRecord& record) {
  auto blit = gdi::ReadBlit(record);
  if (!blit || !blit->hasSource) FlushPendingMask();
  if (!blit) return MetaWarnUnsupported();
  const PageBox b = MapDestination(blit->xDest, blit->yDest, blit->cxDest, blit->cyDest);
  if (MetaState.measuring) return Measure(b);
  double source[4];
  BlitSource(*blit, source);
  if (blit->hasSource && HoldAsMask(blit->source, blit->usageSrc, blit->rop, b, source)) return;
  BitmapVariant variant;
  if (blit->hasSource) MeetPendingMask(b, blit->rop, source, variant);
  OrOntoPage(blit->rop, variant);
  HPDF_Image image = blit->hasSource ? CachedImage(blit->source, variant) : nullptr;
  DropPendingMask();
  if (image == nullptr) {
    FillBox(b);
    return MetaWarnUnsupported();
  }
  DrawBox(image, b);
}

// ---- STRETCHDIBITS and SETDIBITSTODEVICE -------------------------------------------

void HandleStretchDiBits(const gdi::EmfRecord& record) {
  auto bits = gdi::ReadDibBits(record);
  if (!bits || bits->usage > gdi::kDibPalColors || !bits->hasBitmap || bits->cxDest == 0 || bits->cyDest == 0) {
    // Nothing to draw: the mask waiting for it is drawn as it is.
    FlushPendingMask();
    return MetaWarnUnsupported();
  }
  const PageBox b = MapDestination(bits->xDest, bits->yDest, bits->cxDest, bits->cyDest);
  if (MetaState.measuring) return Measure(b);
  double source[4];
  DibBitsSource(*bits, source);
  if (HoldAsMask(bits->dib, bits->usage, bits->rop, b, source)) return;
  BitmapVariant variant;
  MeetPendingMask(b, bits->rop, source, variant);
  OrOntoPage(bits->rop, variant);
  const bool unscaled = SameMagnitude(bits->cxDest, bits->cxSrc) && SameMagnitude(bits->cyDest, bits->cySrc);
  variant.rleHoles = unscaled && bits->rop == gdi::kRopSrcCopy &&
                     (bits->dib.info.compression == gdi::kBiRle8 || bits->dib.info.compression == gdi::kBiRle4);
  HPDF_Image image = CachedImage(bits->dib, variant);
  DropPendingMask();
  if (image != nullptr) return DrawBox(image, b);
  FillBoxInColor(b, 0.25f, 0.25f, 0.25f);
  MetaWarnUnsupported();
}

// SETDIBITSTODEVICE copies cScans rows, starting at scan iStartScan from the
// bitmap's bottom, into the destination unscaled: one logical unit per
// pixel, the band at its own height within the whole bitmap.
void HandleSetDiBitsToDevice(const gdi::EmfRecord& record) {
  auto bits = gdi::ReadDibBits(record);
  if (!bits || bits->usage > gdi::kDibPalColors || !bits->hasBitmap || bits->cxSrc <= 0 || bits->cySrc <= 0) {
    return MetaWarnUnsupported();
  }
  const gdi::DibInfo& info = bits->dib.info;
  const uint64_t height = static_cast<uint64_t>(info.height);
  uint64_t scans = bits->scanCount == 0 ? height : bits->scanCount;
  if (bits->startScan >= height) return MetaWarnUnsupported();
  if (scans > height - bits->startScan) scans = height - bits->startScan;
  const bool band = scans < height;
  if (band && (info.compression != gdi::kBiRgb && info.compression != gdi::kBiBitfields)) {
    return MetaWarnUnsupported();
  }
  // The band's top row, counted from the bitmap's top.
  const uint64_t top = height - bits->startScan - scans;
  const PageBox b = MapDestination(bits->xDest, SaturateToInt(static_cast<double>(bits->yDest) + static_cast<double>(top)),
                                   info.width, static_cast<int32_t>(scans));
  if (MetaState.measuring) return Measure(b);
  BitmapVariant variant;
  variant.rows = band ? static_cast<uint32_t>(scans) : 0;
  variant.rleHoles = info.compression == gdi::kBiRle8 || info.compression == gdi::kBiRle4;
  if (HPDF_Image image = CachedImage(bits->dib, variant)) return DrawBox(image, b);
  MetaWarnUnsupported();
}

// ---- MASKBLT, ALPHABLEND, TRANSPARENTBLT -------------------------------------------

// ROP3 indices of the operations the mask may choose between.
constexpr uint32_t kIndexSrcCopy = 0xCC;
constexpr uint32_t kIndexNop = 0xAA;

void HandleMaskBlt(const gdi::EmfRecord& record) {
  auto blit = gdi::ReadBlit(record);
  if (!blit || !blit->hasSource || blit->cxDest == 0 || blit->cyDest == 0) return MetaWarnUnsupported();
  const PageBox b = MapDestination(blit->xDest, blit->yDest, blit->cxDest, blit->cyDest);
  if (MetaState.measuring) return Measure(b);
  // ROP4: the foreground operation where the mask bit is 1, the background
  // one where it is 0.
  const uint32_t fore = (blit->rop >> 16) & 0xFF, back = (blit->rop >> 24) & 0xFF;
  BitmapVariant variant;
  bool exact = true;
  if (blit->hasMask && fore == kIndexSrcCopy && back == kIndexNop) {
    variant.stencil = &blit->mask;
    variant.paintIndex = 1;
  } else if (blit->hasMask && fore == kIndexNop && back == kIndexSrcCopy) {
    variant.stencil = &blit->mask;
    variant.paintIndex = 0;
  } else {
    exact = fore == kIndexSrcCopy && (back == kIndexSrcCopy || !blit->hasMask);
  }
  HPDF_Image image = CachedImage(blit->source, variant);
  if (image != nullptr) DrawBox(image, b);
  if (image == nullptr || !exact) MetaWarnUnsupported();
}

void HandleAlphaBlend(const gdi::EmfRecord& record) {
  auto blit = gdi::ReadBlit(record);
  if (!blit || !blit->hasSource || blit->cxDest == 0 || blit->cyDest == 0) return MetaWarnUnsupported();
  const PageBox b = MapDestination(blit->xDest, blit->yDest, blit->cxDest, blit->cyDest);
  if (MetaState.measuring) return Measure(b);
  // BLENDFUNCTION: BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat.
  const uint32_t blendOp = blit->rop & 0xFF;
  BitmapVariant variant;
  variant.blend = true;
  variant.constantAlpha = static_cast<uint8_t>((blit->rop >> 16) & 0xFF);
  variant.sourceAlpha = ((blit->rop >> 24) & 0x01) != 0;
  HPDF_Image image = blendOp == 0 ? CachedImage(blit->source, variant) : nullptr;
  if (image != nullptr) return DrawBox(image, b);
  MetaWarnUnsupported();
}

void HandleTransparentBlt(const gdi::EmfRecord& record) {
  auto blit = gdi::ReadBlit(record);
  if (!blit || !blit->hasSource || blit->cxDest == 0 || blit->cyDest == 0) return MetaWarnUnsupported();
  const PageBox b = MapDestination(blit->xDest, blit->yDest, blit->cxDest, blit->cyDest);
  if (MetaState.measuring) return Measure(b);
  BitmapVariant variant;
  variant.transparentKey = true;
  variant.transparentColor = blit->rop & 0x00FFFFFFu;
  if (HPDF_Image image = CachedImage(blit->source, variant)) return DrawBox(image, b);
  MetaWarnUnsupported();
}

}  // namespace

bool IsBitmapRecord(uint32_t type) {
  switch (type) {
    case gdi::kEmrBitBlt:
    case gdi::kEmrStretchBlt:
    case gdi::kEmrMaskBlt:
    case gdi::kEmrSetDiBitsToDevice:
    case gdi::kEmrStretchDiBits:
    case gdi::kEmrAlphaBlend:
    case gdi::kEmrTransparentBlt:
      return true;
    default:
      return false;
  }
}

void HandleBitmapRecord(const gdi::EmfRecord& record) {
  switch (record.type) {
    case gdi::kEmrBitBlt: return HandleBitBlt(record);
    case gdi::kEmrStretchBlt: return HandleStretchBlt(record);
    case gdi::kEmrMaskBlt: return HandleMaskBlt(record);
    case gdi::kEmrSetDiBitsToDevice: return HandleSetDiBitsToDevice(record);
    case gdi::kEmrStretchDiBits: return HandleStretchDiBits(record);
    case gdi::kEmrAlphaBlend: return HandleAlphaBlend(record);
    case gdi::kEmrTransparentBlt: return HandleTransparentBlt(record);
    default: return;
  }
}

bool MeetsPendingMask(uint32_t type) {
  return type == gdi::kEmrBitBlt || type == gdi::kEmrStretchBlt || type == gdi::kEmrStretchDiBits;
}

void FlushPendingMask() {
  if (MetaState.maskImage == nullptr) {
    if (!MetaState.maskBits.empty()) DropPendingMask();
    return;
  }
  const PageBox b{MetaState.maskX, MetaState.maskY + MetaState.maskH, MetaState.maskW, MetaState.maskH};
  if (!MetaState.measuring && Visible(gdi::kEmrStretchDiBits, nullptr, b)) DrawBox(MetaState.maskImage, b);
  DropPendingMask();
}

HPDF_Image PatternBrushImage(const gdi::EmfDib& dib) { return CachedImage(dib, BitmapVariant{}); }

void ResetImageCache() {
  DropPendingMask();
  EmptyImageCache();
}
