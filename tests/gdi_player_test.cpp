// The EMF raster player: metafiles made record by record, played into a
// white 24-bit bitmap, and probed pixel by pixel where GDI puts (or does not
// put) each element. The reference device is 1000 x 1000 pixels on
// 254 x 254 mm and the frame 2540 x 2540 hundredths of a millimetre, so one
// reference pixel is one target pixel of the 100 x 100 bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/player.h"
#include "imaging/image.h"
#include "support/metafile_writer.h"

using namespace gdi;
using zbrtest::Bytes;
using zbrtest::Dib;
using zbrtest::DibSpec;
using zbrtest::EmfWriter;
using zbrtest::Pt;

namespace {

// Colours are 0xRRGGBB throughout, the form Px returns, so probes compare directly. Ref must
// convert a colour before it goes into a record: red 0xFF0000 becomes the COLORREF 0x0000FF.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
                   kBlue = 0x0000FF, kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kCyan = 0x00FFFF;

// 0xRRGGBB as a COLORREF.
constexpr uint32_t Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16); }

// Stock object handles have the top bit set and the stock index in the low bits, so they can be
// selected without a create record and take up no slot of the metafile's object table.
constexpr uint32_t kNullPen = 0x80000008u, kBlackPen = 0x80000007u, kNullBrush = 0x80000005u;

// Prepares the header that fixes the scale for every test; a caller only appends records. Bounds
// are inclusive, hence frameSize - 1.
EmfWriter Canvas(int frameSize = 100) {
  EmfWriter w;
  w.header.device[0] = w.header.device[1] = 1000;
  w.header.millimeters[0] = w.header.millimeters[1] = 254;
  w.header.bounds[2] = w.header.bounds[3] = frameSize - 1;
  w.header.frame[0] = w.header.frame[1] = 0;
  // Multiplying before dividing keeps the default exact: 100 * 254 / 10 is 2540, while 254 / 10 on
  // its own truncates to 25 and would give 2500, about 98 reference pixels instead of 100.
  w.header.frame[2] = w.header.frame[3] = frameSize * 254 / 10;
  return w;
}

struct Played {
  imaging::Image image;
  int result = -1;
  std::string error;
};

// Takes a serialized metafile through the whole chain: parse, create a white target, play into
// rect, then hand back pixels, result and message. The result code is left to the caller to judge,
// so tests that expect trouble can use it too.
Played PlayInto(const std::string& bytes, uint32_t width, uint32_t height, RectL rect,
                PlaybackOptions options = {}) {
  Played out;
  EmfFile emf;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. After a failed
  // read the code therefore still goes on to PlayEmf with whatever emf holds.
  EXPECT_EQ(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), kEmfOk)
      << emf.lastError;
  EXPECT_TRUE(CreateWhiteBitmap(width, height, out.image));
  char error[kPlayErrorTextSize];
  out.result = PlayEmf(emf, out.image, rect, options, error, sizeof error);
  // The buffer isn't initialised here, so this copy relies on PlayEmf writing a terminated string
  // on success as well; the tests that compare the text with "" count on the same thing.
  out.error = error;
  return out;
}

// The one-to-one setup: the default frame of Canvas fills the 100 x 100 bitmap, so numbers in a
// case can be read as pixels. Only the result code is checked, so a message about skipped records
// doesn't fail a test here.
imaging::Image Play(const EmfWriter& w) {
  Played p = PlayInto(w.Build(), 100, 100, RectL{0, 0, 100, 100});
  EXPECT_EQ(p.result, kPlayOk) << p.error;
  return p.image;
}

// Pixel (x, y), y counted from the top, as 0xRRGGBB.
uint32_t Px(const imaging::Image& img, int x, int y) {
  // Image rows count from the bottom, so y is flipped: on a bitmap of height 100, y = 0 reads row
  // 99. The arithmetic is unsigned, so y must stay within 0..height - 1 or it wraps to a huge row.
  imaging::PaletteEntry e = imaging::GetPixelColor(img, static_cast<uint32_t>(x), img.height - 1 - static_cast<uint32_t>(y));
  return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
}

// Creates a BS_SOLID brush (style 0) in the given slot and leaves it selected. Slots are shared by
// brushes, pens and fonts, so a test that needs two live objects must give them different indices.
void SolidBrush(EmfWriter& w, uint32_t index, uint32_t rgb) {
  w.CreateBrushIndirect(index, 0, Ref(rgb));
  w.SelectObject(index);
}

// The style is a PS_ value: these tests use 0 solid, 1 dash and 5 null. The width is in logical
// units, and 0 asks for the one-pixel cosmetic pen. The pen stays selected afterwards.
void Pen(EmfWriter& w, uint32_t index, uint32_t style, int32_t width, uint32_t rgb) {
  w.CreatePen(index, style, width, Ref(rgb));
  w.SelectObject(index);
}

// A filled box without outline (the null pen leaves out the last row and column).
void FilledBox(EmfWriter& w, uint32_t rgb, int32_t l, int32_t t, int32_t r, int32_t b) {
  // Slot 9 is reused by every call, so tests keep their own objects in lower slots. The box's
  // brush and the null pen stay selected after the call, and a case that wants an outline later
  // has to select a pen again.
  SolidBrush(w, 9, rgb);
  w.SelectObject(kNullPen);
  // With the last row and column left out, a box of 0..101 covers the whole 100 x 100 bitmap, and
  // 10..31 covers pixels 10..29. That is why callers pass odd-looking right and bottom values.
  w.Rectangle(l, t, r, b);
}

// Writes EMR_POLYGON (type 3) by hand: a bounds rectangle, the count, then points with 32-bit
// coordinates. It exercises a different record from the 16-bit Polygon16 used elsewhere.
void Polygon32(EmfWriter& w, const std::vector<Pt>& pts) {
  Bytes b;
  b.Rect(0, 0, 0, 0).U32(static_cast<uint32_t>(pts.size()));
  for (const Pt& p : pts) b.Point(p.x, p.y);
  w.Record(3, b);
}

// The bits are passed on untouched, so the caller supplies the bottom-up row order and pads each
// row to four bytes.
Dib MakeDib(const DibSpec& spec, const std::string& bits) {
  Dib d;
  d.bmi = zbrtest::DibHeader(spec);
  d.bits = bits;
  return d;
}

// Builds the string byte by byte, so zero bytes inside pixel data survive; a conversion from a C
// string literal would stop at the first one.
std::string Bits(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

struct Probe {
  int x, y;
  uint32_t rgb;
};

// One table entry: build appends records to a prepared canvas, then each probe is compared with
// the played image. Both texts are held as plain pointers, so they must outlive the table; string
// literals do.
struct Case {
  const char* name;
  const char* where;  // where GDI puts the element
  std::function<void(EmfWriter&)> build;
  std::vector<Probe> probes;
};

// A map mode drawing a box that lands on device pixels [20, 60) x [10, 30)
// with the logical origin at the bottom left (y up); pxPerUnit is one
// logical unit in pixels of the reference device.
Case MapModeCase(const char* name, int mode, double pxPerUnit) {
  // Turns a reference pixel count into logical units, rounded to the nearest. In MM_LOMETRIC a
  // unit is about 0.394 pixels, so 20 pixels become 51 units, which map back to 20.08. The probes
  // stay clear of the box edges to allow for that rounding.
  auto u = [pxPerUnit](double px) { return static_cast<int32_t>(std::lround(px / pxPerUnit)); };
  return Case{name, "fixed modes scale by the reference device's pixels per millimetre; y runs up",
              [=](EmfWriter& w) {
                w.SetMapMode(mode);
                w.SetViewportOrgEx(0, 100);
                SolidBrush(w, 1, kRed);
                w.SelectObject(kNullPen);
                // The viewport origin is at device row 100 and y runs upwards, so logical u(90)
                // lands on row 100 - 90 = 10 and u(70) on row 30. If y ran downwards, the box
                // would fall outside the bitmap.
                w.Polygon16({{u(20), u(90)}, {u(60), u(90)}, {u(60), u(70)}, {u(20), u(70)}});
              },
              {{40, 20, kRed}, {22, 12, kRed}, {57, 28, kRed}, {15, 20, kWhite}, {65, 20, kWhite},
               {40, 5, kWhite}, {40, 35, kWhite}, {40, 80, kWhite}}};
}

// 2 x 2 bitmaps: top-left, top-right, bottom-left, bottom-right colours.
constexpr uint32_t kTL = kRed, kTR = kGreen, kBL = kBlue, kBR = kBlack;

// Gives the same four colours at each depth from 4 to 32 bits, so one set of probes serves them
// all. One bit per pixel has only two colours and therefore gets its own expected values in the
// dib_1bpp case.
Dib QuadDib(int depth) {
  DibSpec s;
  s.width = 2;
  s.height = 2;
  s.bitCount = depth;
  s.clrUsed = depth == 1 ? 2 : 4;
  const std::vector<uint32_t> pal = {kTL, kTR, kBL, kBR};
  switch (depth) {
    case 1: {
      // Two colours only: index 0 red, 1 blue; top row 0 1, bottom row 1 0.
      s.palette = {kRed, kBlue};
      // The first four bytes are the bottom row: 0x40 starts with bits 0 1, red then blue. The
      // next four are the top row: 0x80 starts with 1 0, blue then red. The case in the table
      // expects exactly this layout.
      return MakeDib(s, Bits({0x40, 0, 0, 0, 0x80, 0, 0, 0}) /* rows bottom-up */);
    }
    case 4:
      s.palette = pal;
      // The high nibble is the left pixel: 0x23 gives indices 2 and 3 for the bottom row, 0x01
      // gives 0 and 1 for the top. Three bytes of padding complete each row.
      return MakeDib(s, Bits({0x23, 0, 0, 0, 0x01, 0, 0, 0}));
    case 8:
      s.palette = pal;
      return MakeDib(s, Bits({2, 3, 0, 0, 0, 1, 0, 0}));
    case 16:
      // 5-5-5: blue, black (bottom); red, green (top).
      return MakeDib(s, Bits({0x1F, 0x00, 0x00, 0x00, 0x00, 0x7C, 0xE0, 0x03}));
    case 24:
      // Pixels are stored as B, G, R. Two of them take 6 bytes, so each row ends in two padding
      // bytes to reach the required multiple of four.
      return MakeDib(s, Bits({0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));
    default:  // 32: B, G, R and an ignored byte
      // The fourth bytes differ on purpose (0x00, 0x7F, 0x10, 0xFF): a player that took them for
      // alpha would blend some of the pixels and miss the expected colours.
      return MakeDib(s, Bits({0xFF, 0, 0, 0x00, 0, 0, 0, 0x7F, 0, 0, 0xFF, 0x10, 0, 0xFF, 0, 0xFF}));
  }
}

// Each source pixel of the 2 x 2 bitmap stretched onto 10 x 10 pixels at (10, 10).
std::vector<Probe> QuadProbes(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  // Two probes near opposite corners of each 10 x 10 block catch smoothing or a shifted boundary.
  // The last two lie just right of and just below the picture, which ends at pixel 29, and must
  // still be white.
  return {{12, 12, tl}, {18, 18, tl}, {22, 12, tr}, {28, 18, tr}, {12, 22, bl},
          {18, 28, bl}, {22, 22, br}, {28, 28, br}, {32, 15, kWhite}, {15, 32, kWhite}};
}

Case DibCase(const char* name, int depth, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  return Case{name, "STRETCHDIBITS enlarges by repeating pixels; the first stored row is the bottom",
              [=](EmfWriter& w) { w.StretchDiBits(10, 10, 20, 20, QuadDib(depth)); },
              QuadProbes(tl, tr, bl, br)};
}

// The 2 x 2 bitmap blitted unscaled at (10, 10) over a background by a ROP3.
Case BlitCase(const char* name, const char* where, uint32_t background, uint32_t rop, uint32_t tl, uint32_t tr,
              uint32_t bl, uint32_t br) {
  return Case{name, where,
              [=](EmfWriter& w) {
                // Fills the whole bitmap first, so that the raster operation has a known
                // destination colour to combine with. The probe at (12, 10) checks that the blit
                // stops after two columns.
                FilledBox(w, background, 0, 0, 101, 101);
                Dib d = QuadDib(24);
                w.BitBlt(10, 10, 2, 2, &d, rop);
              },
              {{10, 10, tl}, {11, 10, tr}, {10, 11, bl}, {11, 11, br}, {12, 10, background}}};
}

// A DIB header of the quad's palette colours (or none).
DibSpec Spec(int32_t width, int32_t height, int bitCount, uint32_t compression = 0,
             std::vector<uint32_t> palette = {}) {
  DibSpec s;
  s.width = width;
  s.height = height;
  s.bitCount = bitCount;
  s.compression = compression;
  // The count has to be taken before the next line moves the palette away; the other way round
  // clrUsed could no longer be relied on to match the table.
  s.clrUsed = static_cast<uint32_t>(palette.size());
  s.palette = std::move(palette);
  return s;
}

// Each entry is played on a canvas of its own, so entries don't depend on each other and can be
// added or reordered freely. The probes are chosen so that a likely wrong reading of the record
// changes at least one of them.
std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"rectangle_edges", "box (10,10)-(30,20): outline on columns 10 and 29 and rows 10 and 19, right and bottom edge left out",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.Rectangle(10, 10, 30, 20);
               },
               {{10, 15, kBlack}, {29, 15, kBlack}, {20, 10, kBlack}, {20, 19, kBlack}, {20, 15, kRed},
                {30, 15, kWhite}, {20, 20, kWhite}, {9, 15, kWhite}}});
  c.push_back({"default_dc", "a fresh DC: black pen, white brush",
               [](EmfWriter& w) {
                 FilledBox(w, kBlue, 0, 0, 101, 101);
                 // FilledBox has left the null pen and a blue brush selected, so the stock pen and
                 // brush are selected explicitly. The blue ground is what makes the white fill
                 // visible.
                 w.SelectObject(kBlackPen);
                 w.SelectObject(0x80000000u);  // WHITE_BRUSH
                 w.Rectangle(10, 10, 30, 30);
               },
               {{10, 20, kBlack}, {20, 20, kWhite}, {40, 40, kBlue}}});
  // The last argument is reference pixels divided by the units that fit in 254 mm (10 inches):
  // 2540 tenths of a millimetre, 25400 hundredths, 1000 hundredths of an inch, or 14400 twips.
  c.push_back(MapModeCase("map_lometric", 2, 1000.0 / 2540));
  c.push_back(MapModeCase("map_himetric", 3, 1000.0 / 25400));
  c.push_back(MapModeCase("map_loenglish", 4, 1.0));
  c.push_back(MapModeCase("map_twips", 6, 1000.0 / 14400));
  c.push_back({"map_isotropic", "window 200 x 100 on a 100 x 100 viewport: the viewport shrinks to 100 x 50",
               [](EmfWriter& w) {
                 w.SetMapMode(7);
                 // In isotropic mode the window extent goes first, because setting the viewport
                 // extent is what fits it to the window's proportions. The candidate scales are
                 // 100 / 200 = 0.5 for x and 1 for y; the smaller one is used for both.
                 w.SetWindowExtEx(200, 100);
                 w.SetViewportExtEx(100, 100);
                 // At scale 0.5 the box lands on about 20..60 by 20..40. The white probe at (40,
                 // 50) separates this from the anisotropic case, where the same box reaches down
                 // to row 80.
                 FilledBox(w, kRed, 40, 40, 121, 81);
               },
               {{40, 30, kRed}, {22, 22, kRed}, {40, 50, kWhite}, {40, 15, kWhite}, {65, 30, kWhite}}});
  c.push_back({"map_anisotropic", "window 200 x 100 on a 100 x 100 viewport: x halves, y stays",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(200, 100);
                 w.SetViewportExtEx(100, 100);
                 // The same box as in the isotropic case, now on x 20..60 but y 40..80. The probe
                 // at (40, 30) would be red if y were halved as well.
                 FilledBox(w, kRed, 40, 40, 121, 81);
               },
               {{40, 60, kRed}, {22, 42, kRed}, {40, 30, kWhite}, {65, 60, kWhite}, {40, 85, kWhite}}});
  c.push_back({"extents_ignored_in_text_mode", "SETWINDOWEXTEX does nothing in MM_TEXT",
               [](EmfWriter& w) {
                 w.SetWindowExtEx(200, 200);
                 w.SetViewportExtEx(100, 100);
                 // Had the extents been used, the box would shrink to about 20..30 and the probe
                 // at (25, 25) would turn red.
                 FilledBox(w, kRed, 40, 40, 61, 61);
               },
               {{50, 50, kRed}, {25, 25, kWhite}}});
  c.push_back({"negative_extent_mirrors", "a negative viewport x extent mirrors around the viewport origin",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(100, 100);
                 w.SetViewportExtEx(-100, 100);
                 w.SetViewportOrgEx(100, 0);
                 // Device x is 100 - x, so logical 10..31 ends up at roughly 70..90. The mirrored
                 // rectangle has its left and right swapped and must still be filled.
                 FilledBox(w, kRed, 10, 10, 31, 31);
               },
               {{80, 20, kRed}, {20, 20, kWhite}}});
  c.push_back({"world_scale", "SETWORLDTRANSFORM scale 2: box (10,10)-(20,20) covers pixels 20..40",
               [](EmfWriter& w) {
                 // The six floats are M11, M12, M21, M22, Dx, Dy, applied as x' = x * M11 + y *
                 // M21 + Dx and y' = x * M12 + y * M22 + Dy.
                 const float m[6] = {2, 0, 0, 2, 0, 0};
                 w.SetWorldTransform(m);
                 SolidBrush(w, 1, kRed);
                 w.SelectObject(kNullPen);
                 // The probe at (39, 39) pins down where the null pen shortens the box: taking off
                 // a whole logical unit would end it at 19 * 2 = 38 and leave that pixel white.
                 w.Rectangle(10, 10, 20, 20);
               },
               {{30, 30, kRed}, {21, 21, kRed}, {39, 39, kRed}, {45, 30, kWhite}, {15, 15, kWhite}}});
  c.push_back({"world_rotation", "a quarter turn: (x, y) -> (50 - y, x) turns the wide box upright",
               [](EmfWriter& w) {
                 const float m[6] = {0, 1, -1, 0, 50, 0};
                 // Mode 4 is MWT_SET, which replaces the current matrix. The box x 10..40, y
                 // 10..20 turns into x 50 - 20 = 30 to 40 and y 10..40.
                 w.ModifyWorldTransform(m, 4);
                 FilledBox(w, kRed, 10, 10, 40, 20);
               },
               {{35, 25, kRed}, {32, 12, kRed}, {38, 38, kRed}, {20, 15, kWhite}, {45, 25, kWhite}}});
  c.push_back({"world_left_multiply", "MWT_LEFTMULTIPLY applies the new matrix before the current one",
               [](EmfWriter& w) {
                 const float scale[6] = {2, 0, 0, 2, 0, 0};
                 const float shift[6] = {1, 0, 0, 1, 10, 0};
                 w.SetWorldTransform(scale);
                 w.ModifyWorldTransform(shift, 2);  // (x + 10) * 2
                 // The box covers x (0 + 10) * 2 = 20 to 40. In the opposite order, x * 2 + 10, it
                 // would start at 10 and colour the white probe at (15, 30).
                 FilledBox(w, kRed, 0, 10, 10, 20);
               },
               {{30, 30, kRed}, {15, 30, kWhite}}});
  c.push_back({"pen_cosmetic_stays_one_pixel", "width 0 is one device pixel at any scale",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(25, 25);
                 w.SetViewportExtEx(100, 100);
                 Pen(w, 1, 0, 0, kRed);
                 w.MoveToEx(0, 5);
                 // Logical y 5 at scale 4 is device row 20, and the rows directly above and below
                 // must stay white.
                 w.LineTo(20, 5);
               },
               {{40, 20, kRed}, {40, 19, kWhite}, {40, 21, kWhite}}});
  c.push_back({"pen_width_scales", "width 1 at scale 4 is 4 device pixels",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(25, 25);
                 w.SetViewportExtEx(100, 100);
                 Pen(w, 1, 0, 1, kRed);
                 w.MoveToEx(0, 5);
                 // The four rows are 18..21, centred on device y 20. This differs from the
                 // cosmetic case only in the pen width, 1 instead of 0.
                 w.LineTo(20, 5);
               },
               {{40, 18, kRed}, {40, 21, kRed}, {40, 16, kWhite}, {40, 23, kWhite}}});
  c.push_back({"line_leaves_out_last_point", "LINETO paints up to, but not including, its end",
               [](EmfWriter& w) {
                 Pen(w, 1, 0, 0, kRed);
                 w.MoveToEx(10, 50);
                 w.LineTo(30, 50);
               },
               {{10, 50, kRed}, {29, 50, kRed}, {30, 50, kWhite}, {20, 51, kWhite}}});
  c.push_back({"pen_dash_gaps_opaque", "PS_DASH at 1 px: 18 on, 6 off; gaps in the bk colour when OPAQUE",
               [](EmfWriter& w) {
                 w.SetBkColor(Ref(kBlue));
                 // The background mode isn't set, so the case also checks that a new DC starts out
                 // OPAQUE. The dash period is 18 + 6 = 24 pixels, which is why column 24 is black
                 // again.
                 Pen(w, 1, 1, 0, kBlack);
                 w.MoveToEx(0, 60);
                 w.LineTo(99, 60);
               },
               {{0, 60, kBlack}, {17, 60, kBlack}, {18, 60, kBlue}, {23, 60, kBlue}, {24, 60, kBlack}}});
  c.push_back({"pen_dash_gaps_transparent", "TRANSPARENT leaves the gaps untouched",
               [](EmfWriter& w) {
                 w.SetBkColor(Ref(kBlue));
                 // Mode 1 is TRANSPARENT. The background colour is still blue, so a player that
                 // ignored the mode would paint column 20 blue instead of leaving it white.
                 w.SetBkMode(1);
                 Pen(w, 1, 1, 0, kBlack);
                 w.MoveToEx(0, 60);
                 w.LineTo(99, 60);
               },
               {{5, 60, kBlack}, {20, 60, kWhite}, {26, 60, kBlack}}});
  c.push_back({"pen_wide_geometric", "EXTCREATEPEN geometric width 6 with flat caps is 6 px across",
               [](EmfWriter& w) {
                 // The style combines PS_GEOMETRIC (0x10000) with PS_ENDCAP_FLAT (0x200). Width 6
                 // around y 50 covers rows 47..52. Round or square caps would reach 3 pixels past
                 // the start, and the probe at (18, 50) would turn red.
                 w.ExtCreatePen(1, 0x10000 | 0x200, 6, Ref(kRed));
                 w.SelectObject(1);
                 w.MoveToEx(20, 50);
                 w.LineTo(80, 50);
               },
               {{50, 47, kRed}, {50, 52, kRed}, {50, 45, kWhite}, {50, 54, kWhite}, {18, 50, kWhite}}});
  c.push_back({"pen_null_box_one_smaller", "with PS_NULL the box fill covers 10..28",
               [](EmfWriter& w) {
                 Pen(w, 1, 5, 0, kBlack);
                 SolidBrush(w, 2, kRed);
                 w.Rectangle(10, 10, 30, 30);
               },
               {{10, 10, kRed}, {28, 28, kRed}, {29, 20, kWhite}, {20, 29, kWhite}}});
  c.push_back({"brush_hatch_cross_opaque", "8x8 cross hatch from the brush origin: column 4 and row 3; gaps bk colour",
               [](EmfWriter& w) {
                 w.SetBkColor(Ref(kGreen));
                 // Style 2 is BS_HATCHED and hatch 4 is HS_CROSS. The pattern repeats every 8
                 // pixels: (12, 5) is black because 12 mod 8 is 4, and (9, 11) because 11 mod 8 is
                 // 3.
                 w.CreateBrushIndirect(1, 2, Ref(kBlack), 4);
                 w.SelectObject(1);
                 w.SelectObject(kNullPen);
                 w.Rectangle(0, 0, 41, 41);
               },
               {{4, 0, kBlack}, {12, 5, kBlack}, {0, 3, kBlack}, {9, 11, kBlack}, {1, 1, kGreen}, {5, 5, kGreen}}});
  c.push_back({"brush_hatch_transparent", "TRANSPARENT hatch gaps stay as they were",
               [](EmfWriter& w) {
                 w.SetBkMode(1);
                 // Hatch 1 is HS_VERTICAL, so only columns 4, 12, 20 and so on are painted. The
                 // bitmap is still white underneath, and this is what shows in the gaps.
                 w.CreateBrushIndirect(1, 2, Ref(kBlack), 1);
                 w.SelectObject(1);
                 w.SelectObject(kNullPen);
                 w.Rectangle(0, 0, 41, 41);
               },
               {{4, 7, kBlack}, {1, 1, kWhite}, {12, 30, kBlack}}});
  c.push_back({"brush_pattern", "a DIB pattern brush tiles its pixels from the origin, unscaled",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(50, 50);
                 w.SetViewportExtEx(100, 100);
                 w.CreateDibPatternBrushPt(1, QuadDib(24));
                 w.SelectObject(1);
                 w.SelectObject(kNullPen);
                 // The mapping doubles the box but must not touch the pattern. If the pattern were
                 // scaled too, pixel (1, 0) would still belong to the top-left colour instead of
                 // showing the top-right one.
                 w.Rectangle(0, 0, 30, 30);
               },
               {{0, 0, kTL}, {1, 0, kTR}, {0, 1, kBL}, {1, 1, kBR}, {12, 14, kTL}, {13, 15, kBR}}});
  c.push_back({"brush_mono", "a mono brush paints 0 bits in the text colour and 1 bits in the bk colour",
               [](EmfWriter& w) {
                 w.SetTextColor(Ref(kRed));
                 w.SetBkColor(Ref(kBlue));
                 // 0x40 holds the bits 0 1, so even columns come out red and odd ones blue. The
                 // bitmap is one row high, so each row of the box looks the same.
                 w.CreateMonoBrush(1, MakeDib(Spec(2, 1, 1), Bits({0x40, 0, 0, 0})));
                 w.SelectObject(1);
                 w.SelectObject(kNullPen);
                 w.Rectangle(0, 0, 11, 11);
               },
               {{0, 0, kRed}, {1, 0, kBlue}, {2, 5, kRed}, {9, 9, kBlue}}});
  c.push_back({"delete_selected_keeps_drawing", "GDI defers deleting a selected object: it keeps drawing until replaced",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.DeleteObject(1);
                 w.SelectObject(kNullPen);
                 w.Rectangle(10, 10, 31, 31);
                 w.SelectObject(0x80000004u);  // BLACK_BRUSH
                 // If this selection still worked, the second box would be drawn with the red
                 // brush; the black probe at (50, 50) shows that the stock brush stays current.
                 w.SelectObject(1);            // deleted: no effect
                 w.Rectangle(40, 40, 61, 61);
               },
               {{20, 20, kRed}, {50, 50, kBlack}}});
  c.push_back({"brush_null", "BS_NULL fills nothing; the outline is drawn",
               [](EmfWriter& w) {
                 w.CreateBrushIndirect(1, 1, 0);
                 w.SelectObject(1);
                 w.Rectangle(10, 10, 30, 30);
               },
               {{10, 20, kBlack}, {20, 20, kWhite}}});
  // Shared by both fill rule cases. It doesn't set a fill mode itself, so the first case runs
  // under the DC's default, ALTERNATE.
  auto star = [](EmfWriter& w) {
    SolidBrush(w, 1, kRed);
    w.SelectObject(kNullPen);
    std::vector<Pt> pts;
    for (int k = 0; k < 5; ++k) {
      // Steps of 144 degrees visit every second corner of a pentagon, starting at the top: k = 0
      // gives (50, 5), k = 1 gives (76, 86). The outline goes round the centre twice, and an even
      // crossing count is empty under ALTERNATE while a nonzero winding is filled.
      double a = (-90 + 144 * k) * 3.14159265358979 / 180;
      pts.push_back({static_cast<int32_t>(std::lround(50 + 45 * std::cos(a))),
                     static_cast<int32_t>(std::lround(50 + 45 * std::sin(a)))});
    }
    w.Polygon16(pts);
  };
  c.push_back({"fill_alternate_star", "ALTERNATE leaves the pentagram's centre empty",
               star, {{50, 50, kWhite}, {50, 12, kRed}, {14, 38, kRed}}});
  c.push_back({"fill_winding_star", "WINDING fills the centre",
               [star](EmfWriter& w) {
                 // Mode 2 is WINDING. It has to be set before the polygon record, because the fill
                 // mode is read when the shape is drawn.
                 w.SetPolyFillMode(2);
                 star(w);
               },
               {{50, 50, kRed}, {50, 12, kRed}}});
  c.push_back({"polygon_fill_rule", "a null-pen polygon (0,0)-(10,10) fills exactly 10 x 10 pixels",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.SelectObject(kNullPen);
                 // Unlike Rectangle with the null pen, a polygon gives up no extra row or column:
                 // pixels 0..9 are filled and only the edge at 10 is left out.
                 Polygon32(w, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
               },
               {{0, 0, kRed}, {9, 9, kRed}, {10, 5, kWhite}, {5, 10, kWhite}}});
  c.push_back({"path_fill", "FILLPATH fills the recorded rectangle with the brush and draws no outline",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.BeginPath();
                 // In a path the box also ends one short, at 49, so (48, 48) is filled and (49,
                 // 30) isn't. The default black pen is still selected, so a red (10, 30) proves
                 // that no outline was drawn.
                 w.Rectangle(10, 10, 50, 50);
                 w.EndPath();
                 w.FillPath();
               },
               {{10, 30, kRed}, {30, 30, kRed}, {48, 48, kRed}, {49, 30, kWhite}, {60, 30, kWhite}}});
  c.push_back({"path_draws_nothing_until_used", "shapes inside a bracket draw nothing by themselves",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.BeginPath();
                 w.Rectangle(10, 10, 50, 50);
                 w.EndPath();
               },
               {{10, 30, kWhite}, {30, 30, kWhite}}});
  c.push_back({"path_stroke", "STROKEPATH draws the path with the pen",
               [](EmfWriter& w) {
                 w.BeginPath();
                 w.MoveToEx(10, 70);
                 w.LineTo(90, 70);
                 w.EndPath();
                 w.StrokePath();
               },
               {{50, 70, kBlack}, {10, 70, kBlack}, {50, 71, kWhite}, {50, 69, kWhite}}});
  c.push_back({"clip_intersect", "INTERSECTCLIPRECT (20,20)-(40,40) keeps pixels 20..39",
               [](EmfWriter& w) {
                 w.IntersectClipRect(20, 20, 40, 40);
                 FilledBox(w, kRed, 0, 0, 101, 101);
               },
               {{30, 30, kRed}, {20, 20, kRed}, {39, 39, kRed}, {19, 30, kWhite}, {40, 30, kWhite}, {30, 40, kWhite}}});
  c.push_back({"clip_exclude", "EXCLUDECLIPRECT removes pixels 20..39",
               [](EmfWriter& w) {
                 w.ExcludeClipRect(20, 20, 40, 40);
                 FilledBox(w, kRed, 0, 0, 101, 101);
               },
               {{30, 30, kWhite}, {39, 39, kWhite}, {10, 10, kRed}, {40, 30, kRed}}});
  c.push_back({"clip_region", "EXTSELECTCLIPRGN rectangles are reference pixels, right and bottom exclusive",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(10, 10);
                 w.SetViewportExtEx(100, 100);  // the region ignores the metafile's mapping
                 // Mode 5 is RGN_COPY. At a scale of 10, mapping the region would move its first
                 // rectangle to 100..300, outside the bitmap, and nothing red would appear.
                 w.ExtSelectClipRgn(5, {{10, 10, 30, 30}, {60, 60, 80, 80}});
                 FilledBox(w, kRed, 0, 0, 11, 11);
               },
               {{20, 20, kRed}, {70, 70, kRed}, {29, 29, kRed}, {30, 20, kWhite}, {45, 45, kWhite}}});
  c.push_back({"clip_region_reset", "RGN_COPY without data removes the clip",
               [](EmfWriter& w) {
                 w.ExtSelectClipRgn(5, {{10, 10, 30, 30}});
                 // An empty rectangle list with RGN_COPY drops the clip set just before. If it
                 // were taken as an empty region, the box would be clipped away completely.
                 w.ExtSelectClipRgn(5, {});
                 FilledBox(w, kRed, 0, 0, 101, 101);
               },
               {{50, 50, kRed}}});
  c.push_back({"clip_path", "SELECTCLIPPATH clips to the ellipse",
               [](EmfWriter& w) {
                 w.BeginPath();
                 // The ellipse has its centre near (50, 50) and a radius of about 30. The probe at
                 // (22, 22) lies inside its bounding box but outside the curve, so clipping to the
                 // box alone would fail.
                 w.Ellipse(20, 20, 81, 81);
                 w.EndPath();
                 w.SelectClipPath(5);
                 FilledBox(w, kRed, 0, 0, 101, 101);
               },
               {{50, 50, kRed}, {50, 22, kRed}, {22, 22, kWhite}, {10, 50, kWhite}, {50, 90, kWhite}}});
  c.push_back({"savedc_restores_state", "RESTOREDC -1 brings back the brush and the clip of the save",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.SelectObject(kNullPen);
                 w.SaveDC();
                 w.IntersectClipRect(0, 0, 20, 100);
                 SolidBrush(w, 2, kBlue);
                 w.RestoreDC(-1);
                 // Drawn after the restore without selecting anything: red shows that the brush
                 // came back, and the red probe at x = 50 shows that the clip at 20 is gone.
                 w.Rectangle(0, 0, 101, 101);
               },
               {{10, 50, kRed}, {50, 50, kRed}}});
  c.push_back({"savedc_absolute_level", "RESTOREDC 1 returns to the first save and drops the later ones",
               [](EmfWriter& w) {
                 w.SelectObject(kNullPen);
                 SolidBrush(w, 1, kRed);
                 w.SaveDC();
                 SolidBrush(w, 2, kBlue);
                 w.SaveDC();
                 SolidBrush(w, 3, kGreen);
                 // A positive argument is an absolute level. Two states are saved here, and level
                 // 1 is the one with the red brush; a relative restore by one would bring back
                 // blue.
                 w.RestoreDC(1);
                 w.RestoreDC(-1);  // nothing is saved any more: no effect
                 w.Rectangle(0, 0, 101, 101);
               },
               {{50, 50, kRed}}});
  c.push_back(DibCase("dib_1bpp", 1, kBlue, kRed, kRed, kBlue));
  c.push_back(DibCase("dib_4bpp", 4, kTL, kTR, kBL, kBR));
  c.push_back(DibCase("dib_8bpp", 8, kTL, kTR, kBL, kBR));
  c.push_back(DibCase("dib_16bpp", 16, kTL, kTR, kBL, kBR));
  c.push_back(DibCase("dib_24bpp", 24, kTL, kTR, kBL, kBR));
  c.push_back(DibCase("dib_32bpp", 32, kTL, kTR, kBL, kBR));
  c.push_back({"dib_top_down", "a negative height stores the top row first",
               [](EmfWriter& w) {
                 w.StretchDiBits(10, 10, 20, 20,
                                 MakeDib(Spec(2, -2, 24), Bits({0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0})));
               },
               QuadProbes(kTL, kTR, kBL, kBR)});
  c.push_back({"dib_rle8", "RLE8 runs, bottom row first",
               [](EmfWriter& w) {
                 // Compression 1 is BI_RLE8. The stream is pairs of count and index, with 0 0
                 // ending a line and 0 1 ending the bitmap.
                 DibSpec s = Spec(2, 2, 8, 1, {kTL, kTR, kBL, kBR});
                 // bottom row: one pixel of 2, one of 3, end of line; top row: 0, 1, end of bitmap
                 w.StretchDiBits(10, 10, 20, 20, MakeDib(s, Bits({1, 2, 1, 3, 0, 0, 1, 0, 1, 1, 0, 1})));
               },
               QuadProbes(kTL, kTR, kBL, kBR)});
  c.push_back({"dib_rle4", "RLE4 runs alternate the two nibbles",
               [](EmfWriter& w) {
                 DibSpec s = Spec(2, 2, 4, 2, {kTL, kTR, kBL, kBR});
                 // Compression 2 is BI_RLE4. The pair 2, 0x23 means two pixels, index 2 then index
                 // 3; 0 0 ends the bottom row and 2, 0x01 fills the top row with indices 0 and 1.
                 w.StretchDiBits(10, 10, 20, 20, MakeDib(s, Bits({2, 0x23, 0, 0, 2, 0x01, 0, 1})));
               },
               QuadProbes(kTL, kTR, kBL, kBR)});
  c.push_back(BlitCase("bitblt_srccopy", "BITBLT copies the bitmap unscaled", kGreen, 0x00CC0020u, kTL, kTR, kBL, kBR));
  // Over yellow 0xFFFF00 the red and green channels pass and blue is cut: red and green stay, blue
  // 0x0000FF AND 0xFFFF00 gives black, and black stays black.
  c.push_back(BlitCase("bitblt_srcand", "SRCAND: source AND destination", kYellow, 0x008800C6u, kRed, kGreen, kBlack,
                       kBlack));
  // Over green each source colour gains the green channel: red becomes yellow, blue becomes cyan,
  // and green and black both give green.
  c.push_back(BlitCase("bitblt_srcpaint", "SRCPAINT: source OR destination", kGreen, 0x00EE0086u, kYellow, kGreen,
                       kCyan, kGreen));
  c.push_back({"alphablend_constant", "ALPHABLEND with SourceConstantAlpha 128: half source, half destination",
               [](EmfWriter& w) {
                 FilledBox(w, kBlue, 0, 0, 101, 101);
                 // Record type 114 is ALPHABLEND, and the blend function stands where a ROP
                 // otherwise would. Its third byte, 0x80, is the constant alpha 128: red gives 255
                 // * 128 / 255 = 0x80 and the blue beneath keeps 255 * 127 / 255 = 0x7F.
                 w.StretchBlt(10, 10, 20, 20, MakeDib(Spec(1, 1, 24), Bits({0, 0, 0xFF, 0})), 0x00800000u, 114);
               },
               {{15, 15, 0x80007F}, {35, 15, kBlue}}});
  c.push_back({"alphablend_premultiplied", "AC_SRC_ALPHA sources are premultiplied: alpha 0 keeps the destination",
               [](EmfWriter& w) {
                 FilledBox(w, kBlue, 0, 0, 101, 101);
                 // The blend function 0x01FF0000 means AC_SRC_ALPHA with a constant alpha of 255.
                 // The first pixel is all zero and adds nothing; the second is B, G, R, A = 0, 0,
                 // 255, 255, opaque red. Each covers 10 columns.
                 w.StretchBlt(10, 10, 20, 10, MakeDib(Spec(2, 1, 32), Bits({0, 0, 0, 0, 0, 0, 0xFF, 0xFF})), 0x01FF0000u, 114);
               },
               {{12, 12, kBlue}, {25, 12, kRed}}});
  c.push_back({"transparentblt", "TRANSPARENTBLT leaves the pixels of the transparent colour out",
               [](EmfWriter& w) {
                 FilledBox(w, kGreen, 0, 0, 101, 101);
                 // Record type 116 is TRANSPARENTBLT, which reads the ROP field as a COLORREF. The
                 // white right pixel matches it, so columns 20..29 keep the green ground.
                 w.StretchBlt(10, 10, 20, 10, MakeDib(Spec(2, 1, 24), Bits({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})), Ref(kWhite), 116);
               },
               {{12, 12, kRed}, {25, 12, kGreen}}});
  c.push_back({"setdibitstodevice_unscaled", "SETDIBITSTODEVICE maps only the origin and copies pixels unscaled",
               [](EmfWriter& w) {
                 w.SetMapMode(8);
                 w.SetWindowExtEx(10, 10);
                 w.SetViewportExtEx(100, 100);
                 // Logical (2, 2) maps to device (20, 20), but the bitmap still takes up 2 x 2
                 // pixels; the white probes at 22 would be covered if its size were scaled by 10
                 // too.
                 w.SetDiBitsToDevice(2, 2, QuadDib(24));
               },
               {{20, 20, kTL}, {21, 20, kTR}, {20, 21, kBL}, {21, 21, kBR}, {22, 20, kWhite}, {20, 22, kWhite}}});
  c.push_back({"rle_holes", "RLE holes stay untouched when drawn unstretched, and read as index 0 when stretched",
               [](EmfWriter& w) {
                 FilledBox(w, kGreen, 0, 0, 101, 101);
                 Dib d = MakeDib(Spec(2, 2, 8, 1, {kTL, kTR, kBL, kBR}), Bits({2, 2, 0, 0, 0, 1}));  // bottom row index 2, then the end
                 w.StretchDiBits(10, 10, 2, 2, d);
                 // The top row of the stream is never written. At a 1:1 size those pixels stayed
                 // green; here the row reads as index 0, so (35, 35) is red. Rows 40..49 come from
                 // the stored bottom row and are blue.
                 w.StretchDiBits(30, 30, 20, 20, d);
               },
               {{10, 10, kGreen}, {11, 10, kGreen}, {10, 11, kBL}, {11, 11, kBL}, {35, 35, kTL}, {35, 45, kBL}}});
  c.push_back({"stretch_shrink_modes", "shrinking ANDs merged pixels under BLACKONWHITE; COLORONCOLOR drops them",
               [](EmfWriter& w) {
                 Dib d = MakeDib(Spec(2, 1, 24), Bits({0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}));  // black, white
                 w.StretchDiBits(10, 10, 1, 1, d);
                 // Record 21 is SETSTRETCHBLTMODE and 3 is COLORONCOLOR. The first blit ran under
                 // the default mode, where black AND white is black. Both squeeze two source
                 // pixels into one.
                 w.Record(21, Bytes().U32(3));
                 w.StretchDiBits(20, 10, 1, 1, d);
               },
               {{10, 10, kBlack}, {20, 10, kWhite}}});
  c.push_back({"patblt", "BITBLT without a bitmap paints the brush (PATCOPY) or inverts (DSTINVERT)",
               [](EmfWriter& w) {
                 SolidBrush(w, 1, kRed);
                 w.BitBlt(10, 10, 20, 20, nullptr, 0x00F00021u);
                 // Overlaps the red box on 20..29, where inversion gives cyan. Beyond it, on
                 // 30..39, the white ground turns black.
                 w.BitBlt(20, 20, 20, 20, nullptr, 0x00550009u);
               },
               {{15, 15, kRed}, {25, 25, kCyan}, {35, 35, kBlack}, {29, 15, kRed}, {30, 15, kWhite}}});
  c.push_back({"rop2_xor", "R2_XORPEN: red over blue is magenta, over white cyan; twice restores",
               [](EmfWriter& w) {
                 FilledBox(w, kBlue, 0, 0, 51, 101);
                 // Mode 7 is R2_XORPEN. It is set after the blue box is painted, so only the lines
                 // are combined with what lies under them; the box covers columns 0..49.
                 w.SetRop2(7);
                 Pen(w, 1, 0, 0, kRed);
                 w.MoveToEx(0, 30);
                 w.LineTo(99, 30);
                 w.MoveToEx(0, 40);
                 w.LineTo(99, 40);
                 // LineTo has moved the current position to (99, 40), so the pen must go back to
                 // the start. Without this move the second line would have no length and wouldn't
                 // undo the first.
                 w.MoveToEx(0, 40);
                 w.LineTo(99, 40);
               },
               {{20, 30, kMagenta}, {70, 30, kCyan}, {20, 40, kBlue}, {70, 40, kWhite}}});
  c.push_back({"rop2_not", "R2_NOT inverts under a brush fill",
               [](EmfWriter& w) {
                 FilledBox(w, kBlue, 0, 0, 51, 101);
                 // Mode 6 is R2_NOT, which ignores the brush colour. The box spans the edge of the
                 // blue area at column 50, so one fill shows blue turning yellow and white turning
                 // black.
                 w.SetRop2(6);
                 w.SelectObject(kNullPen);
                 w.Rectangle(40, 40, 61, 61);
               },
               {{45, 50, kYellow}, {55, 50, kBlack}, {65, 50, kWhite}}});
  c.push_back({"unknown_and_emfplus_records", "unknown records and EMF+ comments are skipped, GDI records drawn",
               [](EmfWriter& w) {
                 w.Record(200, Bytes().U32(1).U32(2));
                 // Type 70 is GDICOMMENT. The leading 16 is the size of its data, which starts
                 // with the EMF+ identifier. The red box after both records must still be drawn.
                 w.Record(70, Bytes().U32(16).U32(0x2B464D45u).U32(0x4001).U32(28).U32(16));
                 FilledBox(w, kRed, 10, 10, 31, 31);
               },
               {{20, 20, kRed}}});
  return c;
}

TEST(GdiPlayer, RecordsLandWhereGdiPutsThem) {
  for (const Case& c : Cases()) {
    // The trace puts the case name and its rule into each failure message, since every entry runs
    // inside this one test. A failing probe doesn't stop the other cases.
    SCOPED_TRACE(std::string(c.name) + ": " + c.where);
    EmfWriter w = Canvas();
    c.build(w);
    imaging::Image img = Play(w);
    for (const Probe& p : c.probes)
      EXPECT_EQ(Px(img, p.x, p.y), p.rgb) << std::hex << "pixel (" << std::dec << p.x << ", " << p.y << ")";
  }
}

TEST(GdiPlayer, FrameIsStretchedOntoThePlaybackRectangle) {
  // A 100 x 100 frame played into a 200 x 100 rectangle: x doubles.
  EmfWriter w = Canvas();
  // The box covers 10..49 in both directions on the frame, so on the wide bitmap it takes columns
  // 20..99 and still rows 10..49.
  FilledBox(w, kRed, 10, 10, 51, 51);
  Played wide = PlayInto(w.Build(), 200, 100, RectL{0, 0, 200, 100});
  ASSERT_EQ(wide.result, kPlayOk) << wide.error;
  EXPECT_EQ(Px(wide.image, 22, 30), kRed);
  EXPECT_EQ(Px(wide.image, 95, 30), kRed);
  EXPECT_EQ(Px(wide.image, 30, 45), kRed);
  EXPECT_EQ(Px(wide.image, 105, 30), kWhite);
  EXPECT_EQ(Px(wide.image, 30, 55), kWhite);

  // The rectangle places and scales the frame (here by a half, 10 pixels
  // to the right) and clips nothing: a box beyond the frame still shows.
  EmfWriter v = Canvas();
  FilledBox(v, kBlue, 0, 0, 21, 21);
  FilledBox(v, kRed, 120, 120, 161, 161);
  // The rectangle is 50 x 50 with its left edge at 10, so x maps to 10 + x / 2 and y to y / 2. The
  // blue box lands at 10..20 by 0..10; the red one, at 120..160 on the frame, lands at 70..90 by
  // 60..80.
  Played moved = PlayInto(v.Build(), 100, 100, RectL{10, 0, 60, 50});
  ASSERT_EQ(moved.result, kPlayOk) << moved.error;
  EXPECT_EQ(Px(moved.image, 15, 5), kBlue);
  EXPECT_EQ(Px(moved.image, 5, 5), kWhite);
  EXPECT_EQ(Px(moved.image, 25, 5), kWhite);
  EXPECT_EQ(Px(moved.image, 80, 70), kRed);
  EXPECT_EQ(Px(moved.image, 65, 55), kWhite);
}

TEST(GdiPlayer, DrawsOverWhatTheTargetHolds) {
  EmfWriter w = Canvas();
  w.SetBkMode(1);
  w.CreateBrushIndirect(1, 2, Ref(kRed), 1);
  w.SelectObject(1);
  w.SelectObject(kNullPen);
  w.Rectangle(0, 0, 50, 50);
  EmfFile emf;
  std::string bytes = w.Build();
  ASSERT_EQ(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), kEmfOk);
  imaging::Image img;
  // A black target instead of the usual white one: if playback cleared the bitmap first, the hatch
  // gaps and the untouched area would come out white.
  ASSERT_TRUE(imaging::Create(img, 100, 100, 24));  // black
  char error[kPlayErrorTextSize];
  ASSERT_EQ(PlayEmf(emf, img, RectL{0, 0, 100, 100}, PlaybackOptions{}, error, sizeof error), kPlayOk) << error;
  EXPECT_EQ(Px(img, 1, 1), kBlack);  // a transparent hatch gap
  EXPECT_EQ(Px(img, 4, 1), kRed);
  EXPECT_EQ(Px(img, 60, 60), kBlack);
}

TEST(GdiPlayer, WhiteBitmapAndTargetChecks) {
  imaging::Image img;
  ASSERT_TRUE(CreateWhiteBitmap(3, 2, img));
  EXPECT_EQ(img.bpp, 24);
  // Three pixels of three bytes make 9, rounded up to a multiple of four: 12 bytes per row, two
  // rows. The padding bytes are included in the white fill checked next.
  EXPECT_EQ(img.pixels.size(), size_t{12} * 2);
  for (uint8_t b : img.pixels) EXPECT_EQ(b, 0xFF);
  EXPECT_FALSE(CreateWhiteBitmap(0, 10, img));
  EXPECT_FALSE(CreateWhiteBitmap(imaging::kMaxDimension + 1, 1, img));
  // The budget is a process-wide setting, so the old value is saved here and put back below for
  // the tests that follow. The checks in between are EXPECTs, because an ASSERT that failed would
  // return early and leave the small budget in force.
  uint64_t budget = imaging::PixelBudget();
  imaging::SetPixelBudget(1000);
  EXPECT_FALSE(CreateWhiteBitmap(100, 100, img));
  EXPECT_NE(std::string(imaging::LastError(img)), "");
  imaging::SetPixelBudget(budget);

  EmfWriter w = Canvas();
  std::string bytes = w.Build();
  EmfFile emf;
  ASSERT_EQ(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), kEmfOk);
  imaging::Image grey;
  ASSERT_TRUE(imaging::Create(grey, 10, 10, 8));
  char error[kPlayErrorTextSize];
  // An 8-bit target is refused with its own error code, and the message must be filled in. The
  // metafile itself was read successfully, so the target is the only reason to fail.
  EXPECT_EQ(PlayEmf(emf, grey, RectL{0, 0, 10, 10}, PlaybackOptions{}, error, sizeof error), kPlayErrTarget);
  EXPECT_NE(std::string(error), "");
  EmfFile empty;
  imaging::Image white;
  ASSERT_TRUE(CreateWhiteBitmap(10, 10, white));
  // The reverse of the check above: a usable 24-bit target, but an EmfFile that was never read.
  EXPECT_EQ(PlayEmf(empty, white, RectL{0, 0, 10, 10}, PlaybackOptions{}, error, sizeof error), kPlayErrInput);
}

// Hostile records: a record that cannot be read is skipped and named (GDI
// plays on), others are drawn as far as they make sense; never a crash.
TEST(GdiPlayer, HostileRecordsFailOrSkipCleanly) {
  struct Hostile {
    const char* name;
    std::function<void(EmfWriter&)> build;
    // True expects the message that names the record; false expects an empty message, because the
    // record is drawn as far as possible. In both cases the result is kPlayOk.
    bool skipped;  // the record cannot be played: skipped and named
  };
  // The skipped entries contradict their own sizes. The first, for instance, announces 1000 points
  // and holds two, and the second lists polygons of 1 and 100 points against a total of 2. Each of
  // them writes the bad record first, which the check on the record number needs.
  const std::vector<Hostile> cases = {
      {"point count past the record",
       [](EmfWriter& w) { w.Record(86, Bytes().Rect(0, 0, 1, 1).U32(1000).I16(1).I16(1).I16(5).I16(5)); }, true},
      {"poly-polygon counts that exceed the points",
       [](EmfWriter& w) { w.Record(91, Bytes().Rect(0, 0, 1, 1).U32(2).U32(2).U32(1).U32(100).U32(0).U32(0)); },
       true},
      {"text string offset past the record",
       [](EmfWriter& w) {
         Bytes b;
         // Says the four characters start at offset 5000, far beyond the fixed part, which is all
         // this record holds.
         b.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0).Point(0, 0).U32(4).U32(5000).U32(0).Rect(0, 0, -1, -1).U32(0);
         w.Record(84, b);
       },
       true},
      {"a font record of 20 bytes", [](EmfWriter& w) { w.RawRecord(82, 20, Bits({1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})); },
       true},
      {"bitmap offsets past the record",
       [](EmfWriter& w) {
         Bytes b;
         b.Rect(0, 0, 1, 1).I32(0).I32(0).I32(0).I32(0).I32(2).I32(2);
         // The header is said to sit at offset 80 with 40 bytes, directly behind the fixed part,
         // and the bits at offset 9000. None of that data was written.
         b.U32(80).U32(40).U32(9000).U32(16).U32(0).U32(0x00CC0020u).I32(2).I32(2);
         w.Record(81, b);
       },
       true},
      {"a region count past its data",
       [](EmfWriter& w) { w.Record(75, Bytes().U32(48).U32(5).U32(32).U32(1).U32(50).U32(800).Rect(0, 0, 9, 9).Rect(0, 0, 9, 9)); },
       true},
      {"a state record without its value", [](EmfWriter& w) { w.RawRecord(18, 8, ""); }, true},
      {"an RLE stream that runs past rows and picture",
       [](EmfWriter& w) {
         // The run of 200 overshoots a row of 4 pixels, the delta 0 2 50 50 jumps outside the 4 x
         // 2 picture, and further runs follow without an end-of-bitmap mark. Decoding has to drop
         // whatever falls outside.
         w.StretchDiBits(0, 0, 40, 20, MakeDib(Spec(4, 2, 8, 1, {kRed, kBlue}), Bits({200, 1, 0, 2, 50, 50, 255, 0, 0, 0, 0, 0, 9, 1})));
       },
       false},
      {"a bitmap far larger than its bits",
       [](EmfWriter& w) {
         // The header implies rows of 300000 bytes and 30 GB in all, against four bytes of data,
         // so sizes mustn't be worked out in 32 bits or allocated on the header's word.
         w.StretchDiBits(0, 0, 40, 20, MakeDib(Spec(100000, 100000, 24), Bits({1, 2, 3, 4})));
       },
       false},
      {"a font far wider than the surface under a squeezing world transform",
       [](EmfWriter& w) {
         zbrtest::LogFont f;
         // With the world scale of 0.0015 below, this width still comes to 2,400,000 pixels. The
         // escapement is in tenths of a degree, so the text runs at 45 degrees.
         f.width = 1600000000;
         f.escapement = 450;
         w.ExtCreateFontIndirectW(1, f);
         w.SelectObject(1);
         // The save and the matching restore keep the squeeze away from the box that the loop
         // draws afterwards; otherwise its x coordinates would shrink to almost 0 and the probe
         // would fail.
         w.SaveDC();
         const float m[6] = {0.0015f, 0, 0, 1, 0, 0};
         w.SetWorldTransform(m);
         Bytes b;  // EXTTEXTOUTW in GM_ADVANCED, one character, no Dx
         // Offset 76 is the size of the record's fixed part, so the string follows directly: one
         // UTF-16 unit and a zero unit to pad to four bytes.
         b.Rect(0, 0, -1, -1).U32(2).F32(0).F32(0).Point(10, 10).U32(1).U32(76).U32(0).Rect(0, 0, -1, -1).U32(0);
         w.Record(84, b.U16('H').U16(0));
         w.RestoreDC(-1);
       },
       false},
      {"huge coordinates and objects out of range",
       [](EmfWriter& w) {
         w.SaveDC();
         w.CreatePen(0x7FFFFFFF, 0, 5, 0);
         w.SelectObject(0x7FFFFFFF);
         w.SelectObject(0x8000FFFFu);
         w.DeleteObject(0);
         Pen(w, 1, 0, 1000000, kRed);
         w.MoveToEx(-2000000000, -2000000000);
         w.LineTo(2000000000, 2000000000);
         // The box is 4,000,000,000 units wide, more than a signed 32-bit integer can hold, so
         // right minus left overflows unless it is computed in a wider type.
         w.Ellipse(-2000000000, -2000000000, 2000000000, 2000000000);
         const float m[6] = {1e30f, 0, 0, 1e30f, 1e30f, 0};
         // Coordinates under this matrix are far outside the range of an integer, so converting
         // them without a limit would be undefined behaviour.
         w.SetWorldTransform(m);
         w.Rectangle(0, 0, 10, 10);
         w.RestoreDC(-1);
         // The restore above has used up the only saved state, so this one and the level 0 below
         // match nothing and must leave the DC as it is, including the mapping used by the loop's
         // last box.
         w.RestoreDC(-5);
         w.RestoreDC(0);
       },
       false},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.name);
    EmfWriter w = Canvas();
    h.build(w);
    // Also gives the probe a fixed colour, whatever the hostile record may have painted there
    // before.
    FilledBox(w, kRed, 90, 90, 101, 101);  // drawn only when playback goes on
    Played p = PlayInto(w.Build(), 100, 100, RectL{0, 0, 100, 100});
    EXPECT_EQ(p.result, kPlayOk) << p.error;
    EXPECT_EQ(Px(p.image, 95, 95), kRed);  // playback went on past the record
    if (h.skipped) {
      // The header is record 0, so the first record a case writes is number 1. Comparing the
      // position with 0 requires the message to begin with this text.
      EXPECT_EQ(p.error.find("EMF playback: record 1 (type "), 0u) << p.error;
      EXPECT_NE(p.error.find("could not be played and was skipped"), std::string::npos) << p.error;
    } else {
      EXPECT_EQ(p.error, "");
    }
  }
  // A file with nothing but its header before a broken walk is refused.
  EmfWriter w = Canvas();
  // Claims 4000 bytes but holds 12, and nothing drawable comes before it. The reader must refuse
  // this file, while the next test expects success when records before the break can be drawn.
  w.RawRecord(43, 4000, Bits({0, 0, 0, 0}));
  std::string bytes = w.Build();
  EmfFile emf;
  EXPECT_NE(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf), kEmfOk);
}

// Liberal reading: what other readers draw of a damaged file is drawn here.
TEST(GdiPlayer, DamagedFilesDrawWhatTheyHold) {
  // Several unplayable records: one text names the first and counts the rest.
  EmfWriter w = Canvas();
  w.RawRecord(18, 8, "");
  FilledBox(w, kBlue, 0, 0, 11, 11);
  w.RawRecord(82, 20, Bits({1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  w.RawRecord(18, 8, "");
  Played p = PlayInto(w.Build(), 100, 100, RectL{0, 0, 100, 100});
  EXPECT_EQ(p.result, kPlayOk);
  // The three bad records have types 18, 82 and 18. The first is named with its number and type,
  // and the other two are only counted; the blue box written between them must still appear.
  EXPECT_EQ(p.error, "EMF playback: record 1 (type 18) and 2 more could not be played and were skipped");
  EXPECT_EQ(Px(p.image, 5, 5), kBlue);

  // A record whose size runs past the end: the records before it are drawn.
  EmfWriter broken = Canvas();
  FilledBox(broken, kGreen, 20, 20, 41, 41);
  // The size is far larger than the file, so the walk can't find the next record. The green box
  // before it is kept, and the red one written after it must not show up.
  broken.RawRecord(kEmrPolyline16, 0xFFFF0027u, Bits({0, 0, 0, 0}));
  FilledBox(broken, kRed, 60, 60, 81, 81);
  broken.autoEof = false;
  p = PlayInto(broken.Build(), 100, 100, RectL{0, 0, 100, 100});
  EXPECT_EQ(p.result, kPlayOk) << p.error;
  EXPECT_EQ(Px(p.image, 30, 30), kGreen);
  EXPECT_EQ(Px(p.image, 70, 70), kWhite);

  // An 8-bit bitmap that says 256 colours but carries 100 (cbBmi 440): the
  // entries present colour their pixels, the missing ones are black.
  DibSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.bitCount = 8;
  spec.palette.assign(100, kRed);
  spec.palette[5] = kGreen;
  Dib dib = MakeDib(spec, Bits({5, 200, 0, 0}));
  // 40 bytes of header and 100 entries of 4 bytes make 440. This guards the test itself: if the
  // table had been padded to 256 entries, index 200 would no longer be missing.
  ASSERT_EQ(dib.bmi.size(), 440u);
  EmfWriter table = Canvas();
  // Two pixels stretched to 40 columns: index 5 fills 0..19 with green, and index 200, beyond the
  // 100 entries, fills 20..39 with black. Neither counts as a problem, so the message must stay
  // empty.
  table.StretchDiBits(0, 0, 40, 20, dib);
  p = PlayInto(table.Build(), 100, 100, RectL{0, 0, 100, 100});
  EXPECT_EQ(p.result, kPlayOk) << p.error;
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(Px(p.image, 10, 10), kGreen);
  EXPECT_EQ(Px(p.image, 30, 10), kBlack);
}

}  // namespace
