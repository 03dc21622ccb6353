// Pieces of the EMF raster player shared by its files. Not part of its
// interface.
//
// Coordinates: every shape is converted to device space when its record is
// played (GDI keeps no logical geometry) and rounded to whole pixels as GDI
// rounds them. A device point (x, y) names pixel (x, y): fills use the
// point as a cairo coordinate, so a pixel is filled when its centre lies
// inside; strokes go through pixel centres (x + 0.5, y + 0.5). Device values
// are clamped to +-kCoordLimit so that cairo never sees huge numbers.
//
// The main cairo context keeps an identity matrix, no antialiasing and the
// OVER operator; each drawing call sets what it needs beyond that. The
// surface is CAIRO_FORMAT_RGB24: pixels are 0x00RRGGBB words.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/fonts.h"
#include "gdi/mapping.h"
#include "gdi/player.h"

namespace gdi::player {

constexpr double kCoordLimit = 1e6;         // device coordinates are clamped to this
constexpr uint32_t kMaxObjects = 65536;     // object table slots (nHandles is 16 bits)
constexpr size_t kMaxSaveDepth = 4096;      // SAVEDC levels kept
constexpr int kMaxCurveDepth = 10;          // Bezier flattening: at most 1024 lines per curve
constexpr size_t kMaxPathPoints = size_t{1} << 22;  // points one path bracket may collect

// Results of the record groups.
enum : int {
  kRecordNotMine = 0,  // the group does not play this type
  kRecordDone = 1,     // played (or skipped as GDI would)
  kRecordBad = 2,      // malformed: ends the playback
};

struct DPoint {
  double x = 0, y = 0;
};

// Device pixels [x0, x1) x [y0, y1).
struct IRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};
IRect Intersect(const IRect& a, const IRect& b);

// ---- paths ----------------------------------------------------------------------

enum : uint8_t { kSegMove = 0, kSegLine = 1, kSegCurve = 2, kSegClose = 3 };

// What a widened path is the outline of: the stroke of the original figures.
struct StrokeStyle {
  double width = 1;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  double miterLimit = 10;
};

// Device-space figures: move, line, curve (three points), close.
struct Path {
  std::vector<uint8_t> ops;
  std::vector<DPoint> pts;  // one per move/line, three per curve, none per close
  bool figureOpen = false;  // a figure was started and not closed
  DPoint start;             // of the current figure
  DPoint last;              // current point
  bool widened = false;     // WIDENPATH: filling means stroking with `stroke`
  StrokeStyle stroke;

  bool Empty() const { return ops.empty(); }
  void MoveTo(DPoint p);
  void LineTo(DPoint p);  // starts a figure at the current point when none is open
  void CurveTo(DPoint a, DPoint b, DPoint c);
  void Close();
  void Append(const Path& other);  // nothing once the path holds kMaxPathPoints
};

// Lines in place of curves (de Casteljau, 0.25 px tolerance).
void FlattenPath(const Path& in, Path& out);
// The path as a cairo path on cr, offset by (dx, dy).
void AddCairoPath(cairo_t* cr, const Path& path, double dx, double dy);
// Bounds of the points (control points included); false for an empty path.
bool PathBounds(const Path& path, double* x0, double* y0, double* x1, double* y1);

// ---- regions --------------------------------------------------------------------

// Pixel sets in device pixels, immutable once made and shared between saved
// states. nullptr stands for "no clip" (the whole surface).
struct RegionDeleter {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Region = std::shared_ptr<cairo_region_t>;
Region MakeRegion(cairo_region_t* owned);  // takes the reference; nullptr when r is null or in error
Region RegionFromRect(const IRect& rect);

// ---- bitmaps and brushes ----------------------------------------------------------

// Decoded pixels, top row first.
struct Bitmap {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;    // 0x00RRGGBB
  std::vector<uint8_t> alpha;   // empty, or one byte per pixel (255 opaque)
  std::vector<uint8_t> index;   // empty, or the palette index of each pixel (<= 8 bits)
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A pattern brush's tile; mono tiles are coloured at drawing time.
struct Pattern {
  Bitmap bitmap;
  bool mono = false;                // 0 bits text colour, 1 bits bk colour
  mutable SurfacePtr surface;       // cairo tile, made on first use
  mutable uint32_t surfaceText = 0, surfaceBk = 0;  // colours a mono tile was made with
};

enum : int {
  kPaintNone = 0,
  kPaintSolid = 1,
  kPaintHatch = 2,
  kPaintPattern = 3,
};

// How a brush, or the stroke of an extended pen, paints. Colours are COLORREFs.
struct Paint {
  int kind = kPaintSolid;
  uint32_t color = 0;
  uint32_t hatch = 0;
  std::shared_ptr<const Pattern> pattern;
};
Paint SolidPaint(uint32_t colorref);

struct Pen {
  uint32_t style = 0;     // PS_* word
  bool extended = false;  // from EXTCREATEPEN
  uint32_t width = 0;     // logical units
  Paint paint;
  std::vector<uint32_t> userStyle;  // PS_USERSTYLE entries
};

struct Font {
  EmfLogFont logFont;
  FontRequest request;
};

struct Palette {
  std::vector<uint32_t> entries;  // PALETTEENTRY words (red lowest)
};

enum : int { kObjNone = 0, kObjPen, kObjBrush, kObjFont, kObjPalette };

struct Object {
  int kind = kObjNone;
  std::shared_ptr<const Pen> pen;
  std::shared_ptr<const Paint> brush;
  std::shared_ptr<const Font> font;
  std::shared_ptr<Palette> palette;
};

// ---- device context -------------------------------------------------------------------

struct DcState {
  std::shared_ptr<const Pen> pen;
  std::shared_ptr<const Paint> brush;
  std::shared_ptr<const Font> font;
  std::shared_ptr<Palette> palette;
  uint32_t textColor = 0x000000;
  uint32_t bkColor = 0xFFFFFF;
  int bkMode = kBkOpaque;
  int rop2 = kR2CopyPen;
  int fillMode = kFillAlternate;
  int stretchMode = kStretchBlackOnWhite;
  int arcDirection = kAdCounterClockwise;
  uint32_t textAlign = 0;
  double miterLimit = 10.0;
  PointL brushOrg;   // device pixels
  PointL current;    // current position, logical units
  Mapping map;  // map mode, window, viewport, world transform
  // Clipping: device pixels; nullptr = none.
  Region clip;
  Region meta;
  uint64_t clipSerial = 0;  // changes with every change of clip or meta
  // Path bracket.
  std::shared_ptr<Path> path;
  bool inPath = false;      // between BEGINPATH and ENDPATH
};

struct ResolvedFont;

struct Player {
  const EmfFile* emf = nullptr;
  PlaybackOptions options;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  uint8_t* pixels = nullptr;  // surface data
  int stride = 0;
  int width = 0;
  int height = 0;

  DcState dc;
  std::vector<DcState> saved;
  std::vector<Object> objects;
  Object stock[0x14];  // stock objects by id (0x80000000 + i)

  double refMmPerPxX = 0.25, refMmPerPxY = 0.25;  // reference device, mm per pixel
  SizeL refPixels{1, 1};
  SizeL refMillimeters{1, 1};
  cairo_matrix_t playback{1, 0, 0, 1, 0, 0};  // reference pixels -> device
  cairo_matrix_t toDevice{1, 0, 0, 1, 0, 0};  // logical -> device (the whole chain)
  cairo_matrix_t toLogical{1, 0, 0, 1, 0, 0};
  bool invertible = true;
  // GM_ADVANCED: the file uses world transforms, or its last text record
  // says so (text records carry the recording DC's mode).
  bool advanced = false;

  // Zeroed byte planes that one-pixel lines mark their pixels in (on and
  // off pixels); kept between strokes, each stroke clears what it marked.
  std::vector<uint8_t> lineMarks[2];

  uint64_t nextSerial = 1;
  uint64_t appliedClip = ~uint64_t{0};  // serial of the clip on cr
  bool clipEmpty = false;               // the applied clip holds no pixel
  Region effective;                     // clip and meta region combined ...
  uint64_t effectiveSerial = ~uint64_t{0};  // ... for this serial

  std::unordered_map<std::string, std::shared_ptr<ResolvedFont>> fonts;

  Player() = default;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
};

// ---- colours and pixels ---------------------------------------------------------------

// COLORREF 0x00BBGGRR <-> surface word 0x00RRGGBB.
inline uint32_t RgbOf(uint32_t colorref) {
  return ((colorref & 0xFFu) << 16) | (colorref & 0xFF00u) | ((colorref >> 16) & 0xFFu);
}
inline uint32_t* PixelRow(Player& p, int y) {
  return reinterpret_cast<uint32_t*>(p.pixels + static_cast<size_t>(y) * static_cast<size_t>(p.stride));
}
inline void SetCairoColor(cairo_t* cr, uint32_t colorref) {
  cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                       ((colorref >> 16) & 0xFF) / 255.0);
}
// ROP2 (1..16) of a pen word and a destination word, per bit.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst);
// ROP3 truth table index (bits 16-23 of the code) over pattern, source, destination.
uint32_t ApplyRop3(uint8_t index, uint32_t pat, uint32_t src, uint32_t dst);

// ---- state (player_state.cpp) ---------------------------------------------------------

void InitDc(Player& p);
int PlayStateRecord(Player& p, const EmfRecord& r);

// ---- transform (player_transform.cpp) -------------------------------------------------

// The playback mapping P of rclFrame onto rect, from the header.
void SetupPlayback(Player& p, const RectL& rect);
// Recomputes toDevice from the DC's mapping and world transform.
void UpdateTransform(Player& p);
double ClampCoord(double v);
inline double RoundCoord(double v) { return __builtin_floor(v + 0.5); }
DPoint ToDevice(const Player& p, double x, double y);        // clamped, not rounded
DPoint ToDeviceRounded(const Player& p, double x, double y);  // clamped and rounded
DPoint DeviceVector(const Player& p, double dx, double dy);   // linear part only
bool ToLogical(const Player& p, DPoint device, double* x, double* y);
// A logical rectangle as device pixels: corners transformed, rounded and ordered.
IRect DeviceRect(const Player& p, const RectL& r);
// A logical length along x as device pixels, |T(n, 0) - T(0, 0)|.
double DeviceLengthX(const Player& p, double n);
// Reference-device pixels -> device (regions of EXTSELECTCLIPRGN).
DPoint PlaybackPoint(const Player& p, double x, double y);
int PlayTransformRecord(Player& p, const EmfRecord& r);

// ---- objects (player_objects.cpp) -----------------------------------------------------

void InitObjects(Player& p);
int PlayObjectRecord(Player& p, const EmfRecord& r);
// The brush an index names (table or stock), nullptr when none.
std::shared_ptr<const Paint> BrushAt(Player& p, uint32_t index);

// ---- painting (player_paint.cpp) ------------------------------------------------------

// Fills the path (device space, see above) with paint, ROP2 and clip.
void FillDevicePath(Player& p, const Path& path, int fillRule, const Paint& paint, int rop2);
// Strokes the path with the pen under the current transform, ROP2 and clip.
void StrokeDevicePath(Player& p, const Path& path, const Pen& pen);
// Fills a device region.
void FillDeviceRegion(Player& p, const cairo_region_t* region, const Paint& paint, int rop2);
// Colour of the paint at device pixel (x, y) as a surface word; false where
// it paints nothing (transparent hatch gaps, null paint).
bool PaintAt(const Player& p, const Paint& paint, int x, int y, bool opaqueGaps, uint32_t* rgb);
// A pen's width in device pixels (1 for cosmetic pens and width 0).
int PenDeviceWidth(Player& p, const Pen& pen);
// The cairo stroke parameters of a wide pen (device width above 1).
bool WidePenStyle(Player& p, const Pen& pen, StrokeStyle* style);
// Strokes the path on cr with a style: odd widths centred on pixel
// centres, even widths on pixel edges.
void StrokeWithStyle(cairo_t* cr, const Path& path, const StrokeStyle& style, const std::vector<double>& dashes);
// Sets the paint as the source of cr; false when it paints nothing.
bool SetPaintSource(Player& p, cairo_t* cr, const Paint& paint);

// ---- shapes (player_shapes.cpp) -------------------------------------------------------

int PlayShapeRecord(Player& p, const EmfRecord& r);
// Elliptic arc helpers shared with paths and text: a Bezier arc of the
// ellipse (cx, cy, rx, ry) from angle a0 sweeping `sweep` radians
// (counterclockwise on a y-down plane for positive values), each point
// passed through m.
void AppendArc(Path& path, const cairo_matrix_t& m, double cx, double cy, double rx, double ry,
               double a0, double sweep, bool connect);

// ---- paths (player_paths.cpp) ----------------------------------------------------------

int PlayPathRecord(Player& p, const EmfRecord& r);
// The open path bracket's path (made on first use), nullptr outside a bracket.
Path* RecordingPath(Player& p);

// ---- clipping and regions (player_clip.cpp) ---------------------------------------------

int PlayClipRecord(Player& p, const EmfRecord& r);
// Puts the DC's effective clip on cr when it changed; false when it is empty.
bool PrepareClip(Player& p);
// The effective clip (clip and meta region); nullptr = none.
const cairo_region_t* EffectiveClip(Player& p);
// Calls fn for each piece of the effective clip inside area (and the surface).
void ForEachClipRect(Player& p, IRect area, const std::function<void(const IRect&)>& fn);
// Combines the DC's clip with a region by a RGN_* mode (nullptr region = none).
void CombineClip(Player& p, const Region& region, int mode);
// The pixels inside a device path under a fill rule.
Region RegionFromPath(Player& p, const Path& path, cairo_fill_rule_t rule);
IRect SurfaceRect(const Player& p);

// ---- bitmaps (player_bitmaps.cpp) -------------------------------------------------------

int PlayBitmapRecord(Player& p, const EmfRecord& r);
// Decodes a record's DIB into a Bitmap (palette from the DC for
// DIB_PAL_COLORS; rows > 0: the bits hold only that many rows); false when
// the DIB cannot be decoded. bitCount (may be null) receives its depth.
bool DecodeBitmap(Player& p, const EmfDib& dib, bool keepAlpha, uint32_t rows, Bitmap& out, int* bitCount);

// ---- text (player_text.cpp) ---------------------------------------------------------------

int PlayTextRecord(Player& p, const EmfRecord& r);

}  // namespace gdi::player
