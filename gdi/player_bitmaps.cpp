// Bitmap records: BITBLT (and its no-source PATBLT form), STRETCHBLT,
// STRETCHDIBITS, SETDIBITSTODEVICE, MASKBLT, PLGBLT, ALPHABLEND,
// TRANSPARENTBLT, and GRADIENTFILL.
//
// Every blit maps the destination parallelogram back onto the source
// rectangle pixel by pixel (nearest source pixel, so enlarging replicates
// pixels, mirroring and rotation come for free) and combines pattern,
// source and destination by the ROP3 truth table. Shrinking axis-aligned
// bitmaps merges the source pixels of each destination pixel by the stretch
// mode: AND (BLACKONWHITE), OR (WHITEONBLACK), average (HALFTONE); COLORONCOLOR
// drops them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gdi/dib.h"
#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Bit n of a ROP3 index is the result for pattern = bit 2, source = bit 1 and destination = bit 0
// of n. The source matters if the entries with source 1, shifted down by 2, differ from those with
// source 0. 0xCC compares 0x33 with 0x00 and uses it; 0xF0 compares 0x30 with 0x30 and does not.
bool UsesSource(uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }
// The same comparison for the pattern bit, which splits the table into its high and low nibbles:
// 0xF0 compares 0x0F with 0x00 and uses the pattern, 0xCC compares 0x0C with 0x0C and does not.
bool UsesPattern(uint8_t index) { return ((index >> 4) & 0x0F) != (index & 0x0F); }

// The truth table sits in bits 16 to 23 of the ROP code: SRCCOPY, 0x00CC0020, gives 0xCC.
uint8_t RopIndex(uint32_t rop) { return static_cast<uint8_t>(rop >> 16); }

// kBlitRop and kBlitMask share one branch of RunBlit, which looks at the mask pointer. The
// distinction still counts, because merging and RLE holes are allowed for kBlitRop alone.
enum BlitMode { kBlitRop, kBlitMask, kBlitAlpha, kBlitTransparent };

// One blit in the form RunBlit draws, filled by PlayBlit or PlayDibBits. The bitmaps are borrowed
// from the caller's locals and must outlive it. Source and mask fields count source pixels until
// ScaleToSteps turns them into decoded pixels. A negative sw or sh mirrors.
struct Blit {
  DPoint corner[3];          // device: origin, end of the first row, end of the first column
  const Bitmap* src = nullptr;
  double sx = 0, sy = 0, sw = 0, sh = 0;  // source rectangle, top-down pixels
  int mode = kBlitRop;
  uint8_t fore = 0xCC, back = 0xCC;       // ROP3 indices (back: mask bit 0)
  const Bitmap* mask = nullptr;
  double mx = 0, my = 0;                  // mask pixel of the source rectangle's corner
  bool holes = false;                     // RLE holes leave the destination as it is
  uint8_t constAlpha = 255;
  bool srcAlpha = false;
  uint32_t transparent = 0;               // surface word
};

// Ranges are half-open and must already lie inside the bitmap, as RunBlit's span makes them. AND
// starts from all ones and OR from zero, so the first pixel passes through unchanged. The average
// rounds to nearest: channel values 10 and 13 give (23 + 1) / 2 = 12.
uint32_t Merge(int stretchMode, const Bitmap& bm, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  uint32_t acc = stretchMode == kStretchBlackOnWhite ? 0xFFFFFFu : 0;
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* row = &bm.rgb[static_cast<size_t>(y) * bm.width];
    for (int64_t x = x0; x < x1; ++x) {
      uint32_t c = row[x];
      if (stretchMode == kStretchBlackOnWhite) acc &= c;
      else if (stretchMode == kStretchWhiteOnBlack) acc |= c;
      else r += c >> 16 & 0xFF, g += c >> 8 & 0xFF, b += c & 0xFF, ++n;
    }
  }
  if (stretchMode != kStretchHalftone) return acc;
  if (n == 0) return 0;
  return static_cast<uint32_t>(((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
}

// The weights are independent, so a premultiplied source can be scaled by one alpha and the
// destination by another. With s = 200, sa = 128, d = 100, da = 127 a channel becomes (25600 +
// 12700 + 127) / 255 = 150. The cap at 255 stops a bright source with a low alpha from carrying
// into the next channel.
uint32_t Blend(uint32_t s, uint32_t d, uint32_t sa, uint32_t da) {
  // Per channel: s * sa / 255 + d * da / 255, both scaled to 0..255*255.
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t v = ((s >> shift & 0xFF) * sa + (d >> shift & 0xFF) * da + 127) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

// Converting a double outside the integer's range is undefined, so infinities, NaN and huge values
// are turned away before any cast.
bool Sane(double v) { return std::isfinite(v) && std::fabs(v) <= 1e9; }

// A bitmap above this many pixels is decoded at about the size its
// destination shows, or coarser still, so a small record cannot claim
// gigabytes (4 bytes of colour and up to 2 more per decoded pixel).
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 24;

// Declared ahead because PlayBlit and PlayDibBits call it, while its body stands in the second
// unnamed namespace block below.
bool DecodeStepped(Player& p, const EmfDib& dib, bool keepAlpha, uint32_t rows, uint32_t stepX, uint32_t stepY,
                   Bitmap& out, int* bitCount);

// Decoding steps for a blit's source: the destination's device lengths
// along the source's rows and columns give how many of the bitmap's
// columns and rows can show.
void ShownSteps(const DibInfo& info, uint32_t rows, const Blit& b, uint32_t& stepX, uint32_t& stepY) {
  // Scales the device length from the source rectangle to the whole bitmap: 1000 of 4000 columns
  // shown on 100 device pixels give 100 * 4000 / 1000 = 400. The result lies between 1 and extent;
  // 0 stands for no usable figure, as DecodeBitmap passes when it has no destination.
  auto shown = [](double deviceLength, double sourceLength, uint32_t extent) -> uint64_t {
    if (!std::isfinite(deviceLength) || !(std::fabs(sourceLength) >= 1)) return 0;
    const double n = std::ceil(deviceLength * extent / std::fabs(sourceLength));
    return n >= extent ? extent : static_cast<uint64_t>(std::max(n, 1.0));
  };
  // A nonzero rows below the DIB's height means that only so many scans are present, so the steps
  // are chosen for those.
  const uint32_t height = rows != 0 && rows < static_cast<uint32_t>(info.height) ? rows : static_cast<uint32_t>(info.height);
  // Edge lengths rather than x and y differences, so a rotated or sheared parallelogram is
  // measured along its own sides.
  const double rowLength = std::hypot(b.corner[1].x - b.corner[0].x, b.corner[1].y - b.corner[0].y);
  const double columnLength = std::hypot(b.corner[2].x - b.corner[0].x, b.corner[2].y - b.corner[0].y);
  ChooseDecodeSteps(static_cast<uint32_t>(info.width), height, shown(rowLength, b.sw, static_cast<uint32_t>(info.width)),
                    shown(columnLength, b.sh, height), kMaxDecodedPixels, stepX, stepY);
}

// Source and mask positions in the pixels of a stepped decode.
void ScaleToSteps(Blit& b, uint32_t stepX, uint32_t stepY) {
  // With stepX = 4, sx = 100 and sw = 400 become 25 and 100. Call this after LeavesHoles, which
  // compares the unscaled source size with the device size.
  if (stepX == 1 && stepY == 1) return;
  b.sx /= stepX, b.sw /= stepX, b.mx /= stepX;
  b.sy /= stepY, b.sh /= stepY, b.my /= stepY;
}

// Takes each pixel centre of the clipped bounding box to (u, v) inside the parallelogram, then to
// a source pixel, and combines by mode. It writes to the surface memory directly, between a cairo
// flush and a dirty mark. b.holes may be set only if the source has an alpha plane, which is
// indexed without a further test.
void RunBlit(Player& p, const Blit& b) {
  // Source coordinates from the record stay far inside int64 once checked.
  if (!Sane(b.sx) || !Sane(b.sy) || !Sane(b.sw) || !Sane(b.sh) || !Sane(b.mx) || !Sane(b.my)) return;
  DPoint corner[3];
  for (int i = 0; i < 3; ++i) corner[i] = DPoint{ClampCoord(b.corner[i].x), ClampCoord(b.corner[i].y)};
  const DPoint &c0 = corner[0], &c1 = corner[1], &c2 = corner[2];
  double ax = c1.x - c0.x, ay = c1.y - c0.y, bx = c2.x - c0.x, by = c2.y - c0.y;
  double det = ax * by - ay * bx;
  // An empty or collapsed parallelogram has no inverse and draws nothing. The negated comparison
  // also catches a NaN, which would pass a plain less-than test.
  if (!(std::fabs(det) > 1e-12)) return;
  // (X, Y) -> (u, v): inverse of D = c0 + u * a + v * b.
  double iux = by / det, iuy = -bx / det, ivx = -ay / det, ivy = ax / det;
  // The fourth corner is c1 + b. All four are needed for the bounding box, since a rotated shape
  // may reach furthest at any of them.
  double xs[4] = {c0.x, c1.x, c2.x, c1.x + bx}, ys[4] = {c0.y, c1.y, c2.y, c1.y + by};
  IRect box{static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4))),
            static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4))),
            static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4))),
            static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4)))};
  box = Intersect(box, SurfaceRect(p));
  if (box.Empty()) return;
  const bool needPattern = b.mode == kBlitRop || b.mode == kBlitMask
                               ? UsesPattern(b.fore) || (b.mask && UsesPattern(b.back))
                               : false;
  const Paint* brush = p.dc.brush.get();
  // Without a usable brush the whole blit is dropped, even if just the ROP for mask bit 0 reads
  // the pattern. PaintAt below relies on this when it dereferences brush.
  if (needPattern && (!brush || brush->kind == kPaintNone)) return;
  const Bitmap* src = b.src;
  const bool axisAligned = ay == 0 && bx == 0;
  const int stretch = p.dc.stretchMode;
  // The half-pixel margin keeps an unscaled blit out of the merge: 100 source pixels on 100 device
  // pixels take the plain path, 101 on 100 merge. src is already the stepped decode here, so only
  // the shrinking that is left counts.
  const bool merge = src && axisAligned && stretch != kStretchColorOnColor && b.mode == kBlitRop &&
                     (std::fabs(b.sw) > std::fabs(ax) + 0.5 || std::fabs(b.sh) > std::fabs(by) + 0.5);
  // Source pixels [lo, hi) between two destination edges at u0 and u1.
  auto span = [](double u0, double u1, double origin, double extent, uint32_t limit, int64_t* lo, int64_t* hi) {
    // Clamping keeps the span inside the source rectangle, and the swap handles mirrored blits.
    // Ten source pixels on four destination pixels give the second one 2.5 to 5, hence pixels 2, 3
    // and 4. Each span gets at least one pixel unless the bitmap's limit cuts it off.
    double s0 = origin + std::clamp(u0, 0.0, 1.0) * extent, s1 = origin + std::clamp(u1, 0.0, 1.0) * extent;
    if (s1 < s0) std::swap(s0, s1);
    *lo = std::max<int64_t>(static_cast<int64_t>(std::floor(s0)), 0);
    *hi = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(std::ceil(s1)), *lo + 1), limit);
  };
  // Drawing that cairo still holds back must land before the pixels are read and overwritten here.
  cairo_surface_flush(p.surface);
  ForEachClipRect(p, box, [&](const IRect& c) {
    for (int y = c.y0; y < c.y1; ++y) {
      uint32_t* row = PixelRow(p, y);
      double cy = y + 0.5 - c0.y;
      for (int x = c.x0; x < c.x1; ++x) {
        double cx = x + 0.5 - c0.x;
        double u = iux * cx + iuy * cy, v = ivx * cx + ivy * cy;
        // Drops box pixels whose centres lie outside a rotated shape. The upper bounds are
        // exclusive, so u = 1 does not read one pixel past the source rectangle.
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
        uint32_t s = 0;
        size_t at = 0;
        int64_t sxi = 0, syi = 0;
        if (src) {
          // floor, not truncation, so -0.5 becomes -1 and is rejected below instead of landing on
          // pixel 0. In a mirrored blit with sx = 4 and sw = -4, u = 0.125 gives 3.5 and so pixel
          // 3, the last one.
          sxi = static_cast<int64_t>(std::floor(b.sx + u * b.sw));
          syi = static_cast<int64_t>(std::floor(b.sy + v * b.sh));
          // Where the source rectangle reaches beyond the bitmap, the destination keeps its pixel.
          if (sxi < 0 || syi < 0 || sxi >= src->width || syi >= src->height) continue;
          at = static_cast<size_t>(syi) * src->width + static_cast<size_t>(sxi);
          if (b.holes && src->alpha[at] == 0) continue;
          if (merge) {
            // The source pixels under the whole destination pixel.
            int64_t sx0, sx1, sy0, sy1;
            // Merging is limited to axis-aligned blits, where iuy and ivx are zero, so each axis
            // needs only its own factor.
            span(iux * (x - c0.x), iux * (x + 1 - c0.x), b.sx, b.sw, src->width, &sx0, &sx1);
            span(ivy * (y - c0.y), ivy * (y + 1 - c0.y), b.sy, b.sh, src->height, &sy0, &sy1);
            s = sx0 < sx1 && sy0 < sy1 ? Merge(stretch, *src, sx0, sx1, sy0, sy1) : src->rgb[at];
          } else {
            s = src->rgb[at];
          }
        }
        uint32_t d = row[x];
        switch (b.mode) {
          case kBlitAlpha: {
            // With per-pixel alpha the source colours are taken as already multiplied by it, so s
            // is scaled by the constant alone, while the destination gets 255 minus the product.
            // Alpha 128 with constant 128 gives a = 64 and a destination weight of 191.
            uint32_t sca = b.constAlpha;
            if (b.srcAlpha && !src->alpha.empty()) {
              uint32_t a = src->alpha[at] * sca / 255;
              row[x] = Blend(s, d, sca, 255 - a);
            } else {
              row[x] = Blend(s, d, sca, 255 - sca);
            }
            break;
          }
          case kBlitTransparent:
            if (s != b.transparent) row[x] = s;
            break;
          default: {
            uint8_t index = b.fore;
            if (b.mask) {
              // Moves from the mask's corner by as many pixels as the source position lies from
              // its own: with mx = 5 and sx = 10, source column 12 reads mask column 7.
              int64_t mxi = static_cast<int64_t>(b.mx) + (sxi - static_cast<int64_t>(std::floor(b.sx)));
              int64_t myi = static_cast<int64_t>(b.my) + (syi - static_cast<int64_t>(std::floor(b.sy)));
              bool bit = false;
              // Positions outside the mask read as bit 0 and so take the back ROP.
              if (mxi >= 0 && myi >= 0 && mxi < b.mask->width && myi < b.mask->height) {
                size_t m = static_cast<size_t>(myi) * b.mask->width + static_cast<size_t>(mxi);
                // A 1-bit mask is judged by its stored bit, whatever colours its palette has; a
                // deeper one counts any colour but black as 1.
                bit = b.mask->index.empty() ? (b.mask->rgb[m] & 0xFFFFFFu) != 0 : b.mask->index[m] != 0;
              }
              index = bit ? b.fore : b.back;
            }
            uint32_t pat = 0;
            if (UsesPattern(index)) PaintAt(p, *brush, x, y, true, &pat);
            // The truth table may set the unused top byte, for instance by inverting, so it is
            // cleared to keep 0x00RRGGBB words.
            row[x] = ApplyRop3(index, pat, s, d) & 0xFFFFFFu;
            break;
          }
        }
      }
    }
  });
  // Tells cairo which area changed; without this it could go on using what it knew of the old
  // pixels.
  cairo_surface_mark_dirty_rectangle(p.surface, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

// RLE holes keep the destination only when the bitmap is copied (SRCCOPY)
// unstretched; otherwise they read as index 0.
bool LeavesHoles(const Blit& b, bool rle) {
  // Absolute values let a mirrored copy of equal size keep its holes. The sizes must still be in
  // unstepped source pixels.
  return rle && b.mode == kBlitRop && b.fore == 0xCC && b.src && !b.src->alpha.empty() &&
         std::fabs(b.corner[1].x - b.corner[0].x) == std::fabs(b.sw) &&
         std::fabs(b.corner[2].y - b.corner[0].y) == std::fabs(b.sh);
}

// Destination corners of a logical rectangle.
void LogicalCorners(const Player& p, double x, double y, double cx, double cy, DPoint out[3]) {
  // Corners are transformed and rounded one by one, so rotation survives and neighbouring
  // rectangles with a common logical edge meet on the same device pixels.
  out[0] = ToDeviceRounded(p, x, y);
  out[1] = ToDeviceRounded(p, x + cx, y);
  out[2] = ToDeviceRounded(p, x, y + cy);
}

// The source rectangle of BITBLT-like records: xSrc, ySrc through xformSrc.
void SourceRect(const EmfBlit& v, Blit& b) {
  // The origin goes through the full source transform, the size only through its diagonal. With
  // m11 = 2, dx = 5 and no shear, x = 10 becomes 25 and w = 30 becomes 60.
  double x = v.xSrc, y = v.ySrc, w = v.cxSrc, h = v.cySrc;
  if (v.xformSrc) {
    const XForm& f = *v.xformSrc;
    double tx = x * f.m11 + y * f.m21 + f.dx, ty = x * f.m12 + y * f.m22 + f.dy;
    x = tx, y = ty;
    w *= f.m11, h *= f.m22;
  }
  b.sx = x, b.sy = y, b.sw = w, b.sh = h;
}

// The order matters: the source rectangle and device corners come first because the decode steps
// depend on both, then the bitmaps, then the ROP tests. Only an unreadable record is kRecordBad; a
// bitmap that cannot be decoded ends as kRecordDone with nothing drawn.
int PlayBlit(Player& p, const EmfRecord& r) {
  auto v = ReadBlit(r);
  if (!v) return kRecordBad;
  Blit b;
  Bitmap src, mask;
  bool rle = false;
  SourceRect(*v, b);
  if (r.type == kEmrPlgBlt) {
    // The record's three points are the images of the source's upper left, upper right and lower
    // left corners, the order Blit::corner uses.
    for (int i = 0; i < 3; ++i) b.corner[i] = ToDeviceRounded(p, v->parallelogram[i].x, v->parallelogram[i].y);
    b.fore = 0xCC;
  } else {
    LogicalCorners(p, v->xDest, v->yDest, v->cxDest, v->cyDest, b.corner);
  }
  uint32_t stepX = 1, stepY = 1;
  if (v->hasSource) {
    bool alpha = r.type == kEmrAlphaBlend && ((v->rop >> 24) & kAcSrcAlpha);
    int bits = 0;
    ShownSteps(v->source.info, 0, b, stepX, stepY);
    if (!DecodeStepped(p, v->source, alpha, 0, stepX, stepY, src, &bits)) return kRecordDone;
    b.src = &src;
    rle = v->source.info.compression == kBiRle4 || v->source.info.compression == kBiRle8;
  }
  switch (r.type) {
    case kEmrAlphaBlend:
      // For ALPHABLEND the rop field holds a BLENDFUNCTION: operation in the low byte, constant
      // alpha in bits 16 to 23, alpha format in the top byte. 0x01FF0000 is source-over, constant
      // 255, with per-pixel alpha.
      if (!b.src || (v->rop & 0xFF) != kAcSrcOver) return kRecordDone;
      b.mode = kBlitAlpha;
      b.constAlpha = static_cast<uint8_t>(v->rop >> 16);
      b.srcAlpha = (v->rop >> 24) & kAcSrcAlpha;
      break;
    case kEmrTransparentBlt:
      if (!b.src) return kRecordDone;
      b.mode = kBlitTransparent;
      // For TRANSPARENTBLT the rop field holds the colour to leave out, turned here into a surface
      // word so that RunBlit can compare it with decoded pixels.
      b.transparent = RgbOf(v->rop);
      break;
    case kEmrMaskBlt:
    case kEmrPlgBlt:
      if (r.type == kEmrMaskBlt) {
        b.fore = RopIndex(v->rop);
        // A MASKBLT code carries two ROPs: 0xAACC0020 copies the source where the mask is 1 and
        // keeps the destination where it is 0.
        b.back = static_cast<uint8_t>(v->rop >> 24);
      } else {
        b.back = 0xAA;  // PLGBLT: mask bit 0 keeps the destination
      }
      // With no mask, or one that cannot be decoded, the mode stays kBlitRop and fore applies to
      // the whole area.
      if (v->hasMask) {
        int bits = 0;
        // The mask lines up with the source pixel for pixel, so it takes the source's steps.
        if (DecodeStepped(p, v->mask, false, 0, stepX, stepY, mask, &bits)) {
          b.mask = &mask;
          b.mode = kBlitMask;
          b.mx = v->xMask;
          b.my = v->yMask;
        }
      }
      break;
    default:
      b.fore = RopIndex(v->rop);
      break;
  }
  if (b.mode == kBlitRop || b.mode == kBlitMask) {
    // Tested only now because fore, back and mask are final after the switch. A ROP that reads a
    // source has nothing to work on without one; 0xAA returns the destination unchanged, so the
    // pixel loop can be skipped.
    if (!b.src && (UsesSource(b.fore) || (b.mask && UsesSource(b.back)))) return kRecordDone;
    if (b.fore == 0xAA && (!b.mask || b.back == 0xAA)) return kRecordDone;  // keeps the destination
  }
  b.holes = LeavesHoles(b, rle);
  ScaleToSteps(b, stepX, stepY);
  RunBlit(p, b);
  return kRecordDone;
}

// Follows PlayBlit's sequence, but the source rectangle has no transform and its y origin must be
// turned around for bottom-up DIBs once the decoded height is known.
int PlayDibBits(Player& p, const EmfRecord& r) {
  auto v = ReadDibBits(r);
  if (!v) return kRecordBad;
  uint8_t rop = r.type == kEmrStretchDiBits ? RopIndex(v->rop) : 0xCC;
  if (!v->hasBitmap) {
    // Without bits only a ROP that ignores the source can draw.
    if (UsesSource(rop)) return kRecordDone;
  }
  Blit b;
  b.fore = rop;
  Bitmap src;
  const DibInfo& info = v->dib.info;
  bool rle = info.compression == kBiRle4 || info.compression == kBiRle8;
  // SETDIBITSTODEVICE bits may hold only scans startScan .. startScan + cScans - 1.
  const uint32_t rows = r.type == kEmrSetDiBitsToDevice && !rle && v->scanCount > 0 &&
                                v->scanCount < static_cast<uint32_t>(info.height)
                            ? v->scanCount
                            : 0;
  if (r.type == kEmrSetDiBitsToDevice) {
    // Unscaled: cxSrc x cySrc device pixels from the transformed origin.
    DPoint o = ToDeviceRounded(p, v->xDest, v->yDest);
    b.corner[0] = o;
    b.corner[1] = DPoint{o.x + v->cxSrc, o.y};
    b.corner[2] = DPoint{o.x, o.y + v->cySrc};
  } else {
    LogicalCorners(p, v->xDest, v->yDest, v->cxDest, v->cyDest, b.corner);
  }
  b.sx = v->xSrc;
  b.sw = v->cxSrc;
  b.sh = v->cySrc;
  uint32_t stepX = 1, stepY = 1;
  double height = 0;
  if (v->hasBitmap) {
    ShownSteps(info, rows, b, stepX, stepY);
    if (!DecodeStepped(p, v->dib, false, rows, stepX, stepY, src, nullptr)) return kRecordDone;
    b.src = &src;
    height = rows != 0 ? rows : static_cast<double>(info.height);
  }
  // startScan restores the scans missing below the stored ones. With 30 scans stored from scan 20,
  // height is 50, so ySrc = 20 and cySrc = 30 give sy = 0, the top row of what was decoded.
  if (r.type == kEmrSetDiBitsToDevice) height += info.topDown ? 0 : v->startScan;
  // ySrc counts from the bottom row of a bottom-up DIB.
  b.sy = info.topDown || !b.src ? v->ySrc : height - v->ySrc - v->cySrc;
  if (b.fore == 0xAA) return kRecordDone;
  b.holes = LeavesHoles(b, rle);
  ScaleToSteps(b, stepX, stepY);
  RunBlit(p, b);
  return kRecordDone;
}

// GRADIENTFILL: rectangles shaded along x or y, or Gouraud triangles.
int PlayGradient(Player& p, const EmfRecord& r) {
  // Colours are worked out at pixel centres and written straight to the surface, ignoring the ROP
  // and the brush. Meshes are drawn in record order, so later ones cover earlier ones.
  auto v = ReadGradientFill(r);
  if (!v) return kRecordBad;
  struct Vertex {
    DPoint d;
    double c[3];
  };
  auto vertex = [&](uint32_t i) {
    // A vertex is 16 bytes: two 32-bit coordinates, then 16-bit red, green, blue and alpha, the
    // last left unread. Assembling values from bytes puts no alignment demand on the record data.
    const uint8_t* q = v->vertices + size_t{i} * 16;
    auto i32 = [&](int o) {
      return static_cast<int32_t>(q[o] | (q[o + 1] << 8) | (q[o + 2] << 16) | (uint32_t{q[o + 3]} << 24));
    };
    // Channels are 16-bit with the visible value in the high byte, so 0xFF00 becomes 255.
    auto u16 = [&](int o) { return static_cast<double>((q[o] | (q[o + 1] << 8)) >> 8); };
    Vertex out;
    out.d = ToDeviceRounded(p, i32(0), i32(4));
    out.c[0] = u16(8), out.c[1] = u16(10), out.c[2] = u16(12);
    return out;
  };
  // k picks one of the mesh's vertex numbers, 4 bytes each: three in a 12-byte triangle, two in an
  // 8-byte rectangle.
  auto index = [&](uint32_t mesh, int k, size_t stride) {
    const uint8_t* q = v->meshes + size_t{mesh} * stride + 4 * k;
    return static_cast<uint32_t>(q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24));
  };
  auto rgb = [](const double c[3]) {
    auto ch = [](double x) { return static_cast<uint32_t>(std::clamp(std::floor(x + 0.5), 0.0, 255.0)); };
    return ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
  };
  cairo_surface_flush(p.surface);
  bool triangles = v->mode == kGradientFillTriangle;
  if (!triangles && v->mode != kGradientFillRectH && v->mode != kGradientFillRectV) return kRecordDone;
  for (uint32_t m = 0; m < v->meshCount; ++m) {
    size_t stride = triangles ? 12 : 8;
    uint32_t i0 = index(m, 0, stride), i1 = index(m, 1, stride), i2 = triangles ? index(m, 2, stride) : 0;
    // Must come before vertex() reads the table. A mesh with a bad index is skipped and the rest
    // are still drawn; i2 is 0 for rectangles, so it cannot fail when i0 passes.
    if (i0 >= v->vertexCount || i1 >= v->vertexCount || i2 >= v->vertexCount) continue;
    Vertex a = vertex(i0), b = vertex(i1), c = triangles ? vertex(i2) : Vertex{};
    IRect box;
    if (triangles) {
      // The box excludes its right and bottom edges, so triangles add 1 to cover their extreme
      // pixels, and the weights below decide. A rectangle fills its box and leaves those edges
      // out, as GDI does.
      box = IRect{static_cast<int32_t>(std::min({a.d.x, b.d.x, c.d.x})), static_cast<int32_t>(std::min({a.d.y, b.d.y, c.d.y})),
                  static_cast<int32_t>(std::max({a.d.x, b.d.x, c.d.x})) + 1,
                  static_cast<int32_t>(std::max({a.d.y, b.d.y, c.d.y})) + 1};
    } else {
      box = IRect{static_cast<int32_t>(std::min(a.d.x, b.d.x)), static_cast<int32_t>(std::min(a.d.y, b.d.y)),
                  static_cast<int32_t>(std::max(a.d.x, b.d.x)), static_cast<int32_t>(std::max(a.d.y, b.d.y))};
    }
    // Twice the signed area of the triangle; zero means that its corners lie on a line. For
    // rectangles c is a placeholder and det goes unused.
    double det = (b.d.x - a.d.x) * (c.d.y - a.d.y) - (c.d.x - a.d.x) * (b.d.y - a.d.y);
    if (triangles && det == 0) continue;
    ForEachClipRect(p, box, [&](const IRect& clip) {
      for (int y = clip.y0; y < clip.y1; ++y) {
        uint32_t* row = PixelRow(p, y);
        for (int x = clip.x0; x < clip.x1; ++x) {
          double col[3];
          if (triangles) {
            double px = x + 0.5, py = y + 0.5;
            // Barycentric weights: each is 1 at its own vertex and 0 on the opposite side.
            // Dividing by the signed det makes them positive inside for either winding, so a
            // negative weight means outside.
            double w1 = ((px - a.d.x) * (c.d.y - a.d.y) - (c.d.x - a.d.x) * (py - a.d.y)) / det;
            double w2 = ((b.d.x - a.d.x) * (py - a.d.y) - (px - a.d.x) * (b.d.y - a.d.y)) / det;
            double w0 = 1 - w1 - w2;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            for (int k = 0; k < 3; ++k) col[k] = w0 * a.c[k] + w1 * b.c[k] + w2 * c.c[k];
          } else {
            bool horizontal = v->mode == kGradientFillRectH;
            double from = horizontal ? a.d.x : a.d.y, to = horizontal ? b.d.x : b.d.y;
            // Works for vertices in either order. From 0 to 10, column 2 gives 2.5 / 10 = 0.25;
            // from 10 to 0 it gives -7.5 / -10 = 0.75, which runs the shading the other way.
            double t = to != from ? ((horizontal ? x : y) + 0.5 - from) / (to - from) : 0;
            t = std::clamp(t, 0.0, 1.0);
            for (int k = 0; k < 3; ++k) col[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
          }
          row[x] = rgb(col);
        }
      }
    });
  }
  cairo_surface_mark_dirty(p.surface);
  return kRecordDone;
}

}  // namespace

namespace {

// Decodes to an imaging::Image, then expands that to top-down 0x00RRGGBB words with optional index
// and alpha planes. out is replaced only once the decode and the budget test have passed.
bool DecodeStepped(Player& p, const EmfDib& dib, bool keepAlpha, uint32_t rows, uint32_t stepX, uint32_t stepY,
                   Bitmap& out, int* bitCount) {
  DibDecodeOptions options;
  options.rows = rows;
  options.stepX = stepX;
  options.stepY = stepY;
  options.keepAlphaByte = keepAlpha;
  options.markRleHoles = true;
  // Lends the decoder the DC's palette for DIBs whose colour table holds palette indices. The
  // pointer refers to the DC's own storage and is used only for the call below.
  if (p.dc.palette && !p.dc.palette->entries.empty()) {
    options.logicalPalette = p.dc.palette->entries.data();
    options.logicalPaletteSize = static_cast<uint32_t>(p.dc.palette->entries.size());
  }
  imaging::Image img;
  if (DecodeEmfDib(dib, options, img) != kDibOk) return false;
  const uint64_t pixels = uint64_t{img.width} * img.height;
  // The expanded copy (4 bytes a pixel, alpha and index planes) stays within imaging's budget.
  if (pixels == 0 || pixels * 6 > imaging::PixelBudget()) return false;
  // Reports the depth given in the record, not that of the decoded image.
  if (bitCount) *bitCount = dib.info.bitCount;
  out = Bitmap{};
  out.width = img.width;
  out.height = img.height;
  const size_t n = static_cast<size_t>(pixels);
  out.rgb.resize(n);
  // RunBlit needs the raw bits of a 1-bit mask, which the palette lookup would lose if both
  // entries had the same colour.
  const bool keepIndex = img.bpp == 1;
  if (keepIndex) out.index.resize(n);
  if (!img.alpha.empty()) out.alpha.resize(n);
  uint32_t palette[256] = {};
  for (int i = 0; i < 256; ++i)
    palette[i] = uint32_t{img.palette[i].red} << 16 | uint32_t{img.palette[i].green} << 8 | img.palette[i].blue;
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint32_t srcRow = img.height - 1 - y;  // imaging keeps rows bottom-up
    const uint8_t* row = imaging::Row(img, srcRow);
    uint32_t* dst = &out.rgb[size_t{y} * img.width];
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t value;
      switch (img.bpp) {
        // Packed pixels start at the high end of the byte: in a 1-bit row, x = 10 is byte 1
        // shifted right by 5; in a 4-bit row, even columns take the high nibble.
        case 1: value = (row[x >> 3] >> (7 - (x & 7))) & 1u; break;
        case 4: value = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4); break;
        case 8: value = row[x]; break;
        default: value = 0; break;
      }
      if (img.bpp == 24)
        dst[x] = uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
      else
        dst[x] = palette[value];
      if (keepIndex) out.index[size_t{y} * img.width + x] = static_cast<uint8_t>(value);
    }
    // This plane serves two readers in RunBlit: ALPHABLEND takes it as per-pixel alpha, and a blit
    // with holes treats 0 as a pixel the RLE data skipped.
    if (!img.alpha.empty()) {
      const uint8_t* a = imaging::AlphaRow(img, srcRow);
      std::copy(a, a + img.width, out.alpha.begin() + static_cast<ptrdiff_t>(size_t{y} * img.width));
    }
  }
  return true;
}

}  // namespace

// For callers with no destination size to offer: the zeros leave only the pixel limit to set the
// steps. A bitmap above 16777216 pixels therefore comes out smaller than its header says, so use
// out.width and out.height, not the DIB's.
bool DecodeBitmap(Player& p, const EmfDib& dib, bool keepAlpha, uint32_t rows, Bitmap& out, int* bitCount) {
  uint32_t stepX = 1, stepY = 1;
  const uint32_t height =
      rows != 0 && rows < static_cast<uint32_t>(dib.info.height) ? rows : static_cast<uint32_t>(dib.info.height);
  if (dib.info.width > 0 && height > 0) {
    ChooseDecodeSteps(static_cast<uint32_t>(dib.info.width), height, 0, 0, kMaxDecodedPixels, stepX, stepY);
  }
  return DecodeStepped(p, dib, keepAlpha, rows, stepX, stepY, out, bitCount);
}

// Types not listed must yield kRecordNotMine, which sends PlayRecord on to the next group.
int PlayBitmapRecord(Player& p, const EmfRecord& r) {
  switch (r.type) {
    case kEmrBitBlt:
    case kEmrStretchBlt:
    case kEmrMaskBlt:
    case kEmrPlgBlt:
    case kEmrAlphaBlend:
    case kEmrTransparentBlt:
      return PlayBlit(p, r);
    case kEmrStretchDiBits:
    case kEmrSetDiBitsToDevice:
      return PlayDibBits(p, r);
    case kEmrGradientFill:
      return PlayGradient(p, r);
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
