// Clipping as GDI clips: the clip and meta regions of the emulated device
// context, kept in page points as rectangle sets (the rectangle and region
// records) and paths (SELECTCLIPPATH), written as PDF clip paths inside the
// q/Q of each drawing that they cut. Also the few shape settings that
// SAVEDC keeps besides MetaState.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/emf_reader.h"
#include "metafile/converter_state.h"

// INTERSECTCLIPRECT, EXCLUDECLIPRECT, EXTSELECTCLIPRGN, OFFSETCLIPRGN,
// SELECTCLIPPATH, SETMETARGN.
void HandleClipRecord(const gdi::EmfRecord& r);

// What SAVEDC keeps of this file's state; RESTOREDC takes back `levels`.
void ClipSaveDc();
void ClipRestoreDc(int levels);
// No clip, default settings: the start of each pass.
void ClipStartPass();

// Shape settings kept with the clip.
struct ShapeSettings {
  int arcDirection = 1;  // AD_COUNTERCLOCKWISE
  float brushRed = 0, brushGreen = 0, brushBlue = 0;  // of a hatched brush
  uint32_t hatchStyle = 0;
  int32_t brushOrgX = 0, brushOrgY = 0;  // SETBRUSHORGEX, device pixels
  // A mono brush instead of a hatch when monoWidth > 0: its cells (1 = the
  // background colour), with colours of its own when monoFixed.
  std::vector<uint8_t> monoCells;
  int monoWidth = 0, monoHeight = 0;
  bool monoFixed = false;
  float monoRed = 1, monoGreen = 1, monoBlue = 1;
};
extern ShapeSettings MetaShapes;

enum : int {
  kClipNone = 0,   // the drawing lies wholly inside the clip: draw it as it is
  kClipOut = 1,    // the clip hides all of it
  kClipWrite = 2,  // write the clip first (inside a q)
};
// How the clip meets a drawing with these page bounds; kClipNone while a
// ClipHold is in force.
int ClipTest(float x1, float y1, float x2, float y2);
// Inside a q that has the clip written already (the tiles of a pattern fill).
class ClipHold {
 public:
  ClipHold();
  ~ClipHold();
  ClipHold(const ClipHold&) = delete;
  ClipHold& operator=(const ClipHold&) = delete;
};
// Writes the clip for the drawing ClipTest was last asked about: the clip
// paths, each followed by W n (or W* n). False on a failure.
bool ClipWrite();

// A point of the reference device (pixels) on the page.
void DeviceToPage(float& x, float& y);

// Writes path segments to the page (paths.cpp); false when libHaru refused one.
bool WritePathSegments(const std::vector<PathSegment>& path);
// Bounds of path segments, control points included; false for no point.
bool PathSegmentBounds(const std::vector<PathSegment>& path, float& x1, float& y1, float& x2, float& y2);
