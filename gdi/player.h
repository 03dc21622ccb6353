// The EMF raster player: GDI's drawing model for enhanced metafiles on a
// cairo image surface, the way PlayEnhMetaFile draws into a 24-bit DIB.
//
// The records are played in file order into a device context that starts
// as a fresh GDI DC does (MM_TEXT, BLACK_PEN, WHITE_BRUSH, SYSTEM_FONT,
// opaque white background, black text, R2_COPYPEN, ALTERNATE fill,
// counterclockwise arcs, miter limit 10). rclFrame is mapped onto the
// playback rectangle; the rectangle clips nothing. Unknown records and EMF+
// comments are skipped (the GDI records of a dual file are drawn); a record
// the player must play but cannot read (a view answers absent) is skipped
// too, as GDI plays on, and named in the text PlayEmf gives back.
//
// Every function reports failure by its result code and leaves a short
// text in the caller's error buffer; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gdi/emf_reader.h"
#include "imaging/image.h"

namespace gdi {

// Result codes of PlayEmf.
enum : int {
  kPlayOk = 0,
  kPlayErrTarget = 1,  // the target is not a 24-bit image
  kPlayErrInput = 2,   // the EmfFile holds no metafile
  kPlayErrRecord = 3,  // no longer given: records that cannot be played are skipped
  kPlayErrMemory = 4,  // the drawing surface could not be made
  kPlayErrLibrary = 5,  // cairo, fontconfig or FreeType could not be loaded
};

constexpr size_t kPlayErrorTextSize = 256;

// A 24-bit image whose every byte is 0xFF (a white DIB). False, with the
// image's lastError set, for a zero size or one above imaging's limits or
// pixel budget.
bool CreateWhiteBitmap(uint32_t width, uint32_t height, imaging::Image& image);

struct PlaybackOptions {
  int fontQuality = -1;  // >= 0: lfQuality forced for every font the metafile creates
};

// Plays the metafile into the 24-bit target, drawing over what is there.
// rect (pixels of the target: left, top, right, bottom) receives rclFrame
// as PlayEnhMetaFile maps it. Returns kPlayOk or an error code with its
// text in error (errorSize bytes, may be 0). With kPlayOk the text is empty,
// or names the first record that could not be played (index and type) and
// how many more were skipped.
int PlayEmf(const EmfFile& emf, imaging::Image& target, const RectL& rect,
            const PlaybackOptions& options, char* error, size_t errorSize);

}  // namespace gdi
