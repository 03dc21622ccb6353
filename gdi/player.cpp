// The player's entry points: the white target bitmap, the drawing surface
// around the caller's image, and the record loop that hands each record to
// the group that plays it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gdi/graphics_libraries.h"
#include "gdi/player.h"
#include "gdi/player_internal.h"

namespace gdi {

using namespace player;

namespace {

// Does nothing for a null buffer or a zero size, so PlayEmf can report without testing what its
// caller passed. Longer text is cut to size - 1 characters and still ends in a zero byte.
void SetText(char* error, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void SetText(char* error, size_t size, const char* fmt, ...) {
  if (error == nullptr || size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(error, size, fmt, ap);
  va_end(ap);
}

// imaging keeps B, G, R bytes in bottom-up rows; the surface 0x00RRGGBB
// words in top-down rows.
void CopyToSurface(const imaging::Image& image, Player& p) {
  // The row flip pairs surface row y with imaging row height - 1 - y: in a 10-row image, surface
  // row 0 is read from row 9. CopyFromSurface has to use the same pairing, or the picture comes
  // back upside down.
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = imaging::Row(image, static_cast<uint32_t>(p.height - 1 - y));
    uint32_t* dst = PixelRow(p, y);
    for (int x = 0; x < p.width; ++x, src += 3)
      dst[x] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
  }
}

// Keeps the low three bytes of each word; the top byte of an RGB24 surface carries no colour and
// is dropped.
void CopyFromSurface(Player& p, imaging::Image& image) {
  for (int y = 0; y < p.height; ++y) {
    uint8_t* dst = imaging::Row(image, static_cast<uint32_t>(p.height - 1 - y));
    const uint32_t* src = PixelRow(p, y);
    for (int x = 0; x < p.width; ++x, dst += 3) {
      dst[0] = static_cast<uint8_t>(src[x]);
      dst[1] = static_cast<uint8_t>(src[x] >> 8);
      dst[2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
}

int PlayRecord(Player& p, const EmfRecord& r) {
  // Comments carry EMF+ drawing, public groups or application data; GDI
  // draws none of them.
  if (r.type == kEmrGdiComment) return kRecordDone;
  using Group = int (*)(Player&, const EmfRecord&);
  // Groups are asked in this order, and the first answer other than kRecordNotMine ends the
  // search. A group that claims a type it does not play hides it from the groups after it.
  static const Group kGroups[] = {PlayStateRecord, PlayTransformRecord, PlayObjectRecord,
                                  PlayShapeRecord, PlayPathRecord,      PlayClipRecord,
                                  PlayBitmapRecord, PlayTextRecord};
  for (Group g : kGroups) {
    int result = g(p, r);
    if (result != kRecordNotMine) return result;
  }
  return kRecordDone;  // unknown records are ignored, as GDI ignores them
}

}  // namespace

namespace player {

// PlayEmf can return after making the surface but before making the context, so each handle is
// tested on its own. The fonts go first, while the cairo objects still exist.
Player::~Player() {
  fonts.clear();
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
}

// Disjoint inputs cross their edges: x ranges 0..10 and 20..30 give x0 = 20, x1 = 10. Such a
// result becomes a default IRect, so callers do not meet inverted edges.
IRect Intersect(const IRect& a, const IRect& b) {
  IRect r{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
          a.y1 < b.y1 ? a.y1 : b.y1};
  if (r.Empty()) r = IRect{};
  return r;
}

}  // namespace player

bool CreateWhiteBitmap(uint32_t width, uint32_t height, imaging::Image& image) {
  if (!imaging::Create(image, width, height, 24)) return false;
  memset(image.pixels.data(), 0xFF, image.pixels.size());
  return true;
}

int PlayEmf(const EmfFile& emf, imaging::Image& target, const RectL& rect,
            const PlaybackOptions& options, char* error, size_t errorSize) {
  // Resets the text before the checks, so a message left by an earlier call is not taken for this
  // one's.
  SetText(error, errorSize, "%s", "");
  if (!imaging::IsValid(target) || target.bpp != 24) {
    SetText(error, errorSize, "EMF playback: the target is not a 24-bit image");
    return kPlayErrTarget;
  }
  if (emf.bytes.empty()) {
    SetText(error, errorSize, "EMF playback: no metafile was read");
    return kPlayErrInput;
  }
  // Has to come before the first cairo call, since the library is loaded at run time.
  if (!GraphicsLibrariesLoaded()) {
    SetText(error, errorSize, "EMF playback: %s", GraphicsLibrariesError());
    return kPlayErrLibrary;
  }
  if (target.width > 32767 || target.height > 32767) {  // cairo's image size limit
    SetText(error, errorSize, "EMF playback: the target of %u x %u pixels is too large to draw on",
            target.width, target.height);
    return kPlayErrTarget;
  }
  Player p;
  p.emf = &emf;
  p.options = options;
  // The size check above makes these casts lossless.
  p.width = static_cast<int>(target.width);
  p.height = static_cast<int>(target.height);
  p.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  // cairo reports failure through the status of the returned object, not by a null pointer. On the
  // early returns from here on, the destructor of p frees what was made.
  if (cairo_surface_status(p.surface) != CAIRO_STATUS_SUCCESS) {
    SetText(error, errorSize, "EMF playback: no memory for a %d x %d drawing surface", p.width,
            p.height);
    return kPlayErrMemory;
  }
  p.cr = cairo_create(p.surface);
  if (cairo_status(p.cr) != CAIRO_STATUS_SUCCESS) {
    SetText(error, errorSize, "EMF playback: no memory for a drawing context");
    return kPlayErrMemory;
  }
  cairo_set_antialias(p.cr, CAIRO_ANTIALIAS_NONE);
  p.pixels = cairo_image_surface_get_data(p.surface);
  p.stride = cairo_image_surface_get_stride(p.surface);
  // The target's pixels go in first because raster operations read the destination and undrawn
  // areas must come back unchanged. cairo has to be told about writes made behind its back.
  CopyToSurface(target, p);
  cairo_surface_mark_dirty(p.surface);

  InitObjects(p);
  InitDc(p);
  SetupPlayback(p, rect);
  UpdateTransform(p);

  int result = kPlayOk;
  size_t index = 0;
  size_t skipped = 0;
  size_t firstSkipped = 0;
  uint32_t firstSkippedType = 0;
  for (const EmfRecord& r : EmfRecords(emf)) {
    // index counts the header too, so in the loop body index - 1 is the record's position in the
    // file, with the header at 0.
    if (index++ == 0 || r.type == kEmrHeader) continue;  // the header set up the playback
    if (r.type == kEmrEof) break;
    // A record that cannot be played is skipped, as GDI plays on.
    if (PlayRecord(p, r) == kRecordBad && skipped++ == 0) {
      // Just the first failure is remembered: bad records at 5 and 9 are reported as record 5 and
      // 1 more.
      firstSkipped = index - 1;
      firstSkippedType = r.type;
    }
    // A cairo context keeps its first error and ignores later drawing, so playing on would be
    // pointless.
    if (cairo_status(p.cr) != CAIRO_STATUS_SUCCESS) {
      SetText(error, errorSize, "EMF playback: drawing failed at record %zu: %s", index - 1,
              cairo_status_to_string(cairo_status(p.cr)));
      result = kPlayErrMemory;
      break;
    }
  }
  // Written only on success, so a skip note cannot replace the text of a drawing failure.
  if (result == kPlayOk && skipped == 1)
    SetText(error, errorSize, "EMF playback: record %zu (type %u) could not be played and was skipped",
            firstSkipped, firstSkippedType);
  else if (result == kPlayOk && skipped > 1)
    SetText(error, errorSize,
            "EMF playback: record %zu (type %u) and %zu more could not be played and were skipped",
            firstSkipped, firstSkippedType, skipped - 1);
  // Pending drawing must reach the pixel memory before it is read directly. After a failure, what
  // was drawn up to then is still copied back.
  cairo_surface_flush(p.surface);
  CopyFromSurface(p, target);
  return result;
}

}  // namespace gdi
