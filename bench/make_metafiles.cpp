// Writes benchmark metafiles: office-style chart pages (A4 landscape) as
// EMF and WMF files of about 10,000 to 50,000 records each. A page is a
// dashboard of six panels: line, bar, pie, stacked area and scatter charts
// with grids, axes, ticks, labels and legends, and a panel of pictures
// (24-bit and 8-bit DIBs). The same drawing code writes both formats.
//   make_metafiles COUNT FOLDER   COUNT EMF files and COUNT / 2 WMF files
//   make_metafiles tiny FILE      one small EMF (a warm-up input)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/metafile_writer.h"

namespace {

using zbrtest::Dib;
using zbrtest::DibSpec;
using zbrtest::LogFont;
using zbrtest::Pt;

// Logical page: A4 landscape in twips, which also fits WMF's 16-bit points.
constexpr int kPageW = 16838, kPageH = 11906;
// The same page in 0.01 mm and in reference-device pixels (1920 x 1080 on 508 x 286 mm).
constexpr int kFrameW = 29700, kFrameH = 21000;
// Integer division gives 1122 by 793 pixels.
constexpr int kDeviceW = kFrameW * 1920 / 50800, kDeviceH = kFrameH * 1080 / 28600;
constexpr double kPi = 3.14159265358979323846;

// GDI's own numbers, written out because no Windows header is included; they go into the records
// as they are.
constexpr int kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsNull = 5;
constexpr int kBsSolid = 0, kBsHatched = 2;
constexpr int kTaLeft = 0, kTaCenter = 6, kTaRight = 2, kTaBaseline = 24;

// 0xRRGGBB as a COLORREF.
constexpr uint32_t Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16); }

const uint32_t kSeriesColours[] = {0x4472C4, 0xED7D31, 0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x264478,
                                   0x9E480E, 0x636363, 0x997300, 0x255E91, 0x43682B};
constexpr int kColourCount = sizeof kSeriesColours / sizeof kSeriesColours[0];

// The output depends on the seed alone, so a page number gives the same page on every run.
class Random {
 public:
  explicit Random(unsigned seed) : state_(seed * 2654435761u + 1) {}
  unsigned Next() {
    state_ = state_ * 1103515245u + 12345u;
    // Drops the low eight bits, which repeat after short periods in this kind of generator.
    return state_ >> 8;
  }
  // Both ends can occur: 0 gives 0.0 and 65535 gives 1.0.
  double Unit() { return (Next() & 0xFFFF) / 65535.0; }
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<unsigned>(hi - lo + 1)); }

 private:
  unsigned state_;
};

// What a chart is drawn with: GDI calls that become one record each (the
// object calls three: create, select, delete of the one they replace).
// Object slots are handed out lowest free first, as WMF playback does.
class Canvas {
 public:
  virtual ~Canvas() = default;

  void Pen(int style, int width, uint32_t rgb) { Swap(pen_, [&](int s) { CreatePen(s, style, width, Ref(rgb)); }); }
  void Brush(int style, uint32_t rgb, int hatch = 0) {
    Swap(brush_, [&](int s) { CreateBrush(s, style, Ref(rgb), hatch); });
  }
  void Font(const LogFont& font) {
    Swap(font_, [&](int s) { CreateFont(s, font); });
    // Text works out its advances from this height. It starts at 0, so a font must be set before
    // the first text.
    em_ = std::abs(font.height);
  }
  // ASCII text, with advances near those of a proportional face.
  void Text(int x, int y, const std::string& text) {
    std::vector<int> dx;
    // A lower-case letter of 556 thousandths in a font 200 high advances 200 * 556 / 1000 = 111
    // units.
    for (char ch : text) dx.push_back(em_ * Width(ch) / 1000);
    DrawText(x, y, text, dx);
  }

  virtual void Setup() = 0;  // map mode, window and viewport
  virtual void TextAlign(int align) = 0;
  virtual void TextColour(uint32_t rgb) = 0;
  virtual void BkTransparent() = 0;
  virtual void StretchMode(int mode) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  virtual void Polyline(const std::vector<Pt>& points) = 0;
  virtual void Polygon(const std::vector<Pt>& points) = 0;
  virtual void Rectangle(int l, int t, int r, int b) = 0;
  virtual void Ellipse(int l, int t, int r, int b) = 0;
  virtual void Pie(int l, int t, int r, int b, Pt start, Pt end) = 0;
  virtual void Picture(int x, int y, int w, int h, const Dib& dib) = 0;
  virtual size_t Records() const = 0;
  virtual void WriteTo(const std::string& path) const = 0;

  void Line(int x0, int y0, int x1, int y1) {
    MoveTo(x0, y0);
    LineTo(x1, y1);
  }

 protected:
  // Slots count from 0 here; each format turns them into its own object numbers.
  virtual void CreatePen(int slot, int style, int width, uint32_t colorref) = 0;
  virtual void CreateBrush(int slot, int style, uint32_t colorref, int hatch) = 0;
  virtual void CreateFont(int slot, const LogFont& font) = 0;
  virtual void Select(int slot) = 0;
  virtual void Delete(int slot) = 0;
  virtual void DrawText(int x, int y, const std::string& text, const std::vector<int>& dx) = 0;

 private:
  // Thousandths of an em.
  static int Width(char ch) {
    static const std::string narrow = "ijl.,:;' !|", half = "ftrI()-/", wide = "mwMW%";
    if (narrow.find(ch) != std::string::npos) return 278;
    if (half.find(ch) != std::string::npos) return 333;
    if (wide.find(ch) != std::string::npos) return 833;
    if (ch >= 'A' && ch <= 'Z') return 667;
    return 556;
  }

  template <typename Create>
  void Swap(int& current, Create create) {
    // The new object is created and selected before the old one is deleted, so no object is
    // deleted while still selected. Both need a slot for a moment: with pen, brush and font in 0,
    // 1 and 2, a new pen takes 3 and frees 0, and the next change takes 0.
    int slot = 0;
    while (slot < static_cast<int>(used_.size()) && used_[slot]) ++slot;
    if (slot == static_cast<int>(used_.size())) used_.push_back(false);
    used_[slot] = true;
    create(slot);
    Select(slot);
    // The first object of a kind replaces nothing, so it costs two records instead of three.
    if (current >= 0) {
      Delete(current);
      used_[current] = false;
    }
    current = slot;
  }

  // True while the slot holds a live object. Three kinds plus the one being replaced need at most
  // four slots.
  std::vector<bool> used_;
  int pen_ = -1, brush_ = -1, font_ = -1, em_ = 0;
};

// Passes the drawing calls to the EMF writer. Object slots are moved up by one on the way, in
// creating, selecting and deleting alike, so the three must stay in step.
class EmfCanvas : public Canvas {
 public:
  EmfCanvas() {
    w_.header.bounds[0] = w_.header.bounds[1] = 0;
    // Bounds and frame include their last unit, hence size - 1. The bounds are in pixels, the
    // frame in 0.01 mm.
    w_.header.bounds[2] = kDeviceW - 1;
    w_.header.bounds[3] = kDeviceH - 1;
    w_.header.frame[0] = w_.header.frame[1] = 0;
    w_.header.frame[2] = kFrameW - 1;
    w_.header.frame[3] = kFrameH - 1;
    // The length is given because the text holds null characters, at which it would otherwise end:
    // 12 + 1 + 10 + 1 = 24.
    w_.header.description = std::u16string(u"Zembra bench\0Chart page\0", 24);
  }
  void Setup() override {
    // The mode comes first, since the extents take effect only in a mode that scales. Together
    // they map the page of 16838 by 11906 units onto 1122 by 793 pixels.
    w_.SetMapMode(8);  // MM_ANISOTROPIC
    w_.SetWindowOrgEx(0, 0);
    w_.SetWindowExtEx(kPageW, kPageH);
    w_.SetViewportOrgEx(0, 0);
    w_.SetViewportExtEx(kDeviceW, kDeviceH);
  }
  void TextAlign(int align) override { w_.SetTextAlign(static_cast<uint32_t>(align)); }
  void TextColour(uint32_t rgb) override { w_.SetTextColor(Ref(rgb)); }
  void BkTransparent() override { w_.SetBkMode(1); }
  void StretchMode(int mode) override { w_.Record(21, zbrtest::Bytes().U32(static_cast<uint32_t>(mode))); }
  void MoveTo(int x, int y) override { w_.MoveToEx(x, y); }
  void LineTo(int x, int y) override { w_.LineTo(x, y); }
  // Points are stored in 16 bits, which the page allows: its largest coordinate is 16838, below
  // 32767.
  void Polyline(const std::vector<Pt>& points) override { w_.Polyline16(points); }
  void Polygon(const std::vector<Pt>& points) override { w_.Polygon16(points); }
  void Rectangle(int l, int t, int r, int b) override { w_.Rectangle(l, t, r, b); }
  void Ellipse(int l, int t, int r, int b) override { w_.Ellipse(l, t, r, b); }
  void Pie(int l, int t, int r, int b, Pt start, Pt end) override { w_.Pie(l, t, r, b, start, end); }
  void Picture(int x, int y, int w, int h, const Dib& dib) override { w_.StretchDiBits(x, y, w, h, dib); }
  size_t Records() const override { return w_.recordCount() + 2; }  // with the header and EOF
  void WriteTo(const std::string& path) const override { w_.WriteTo(path); }

 protected:
  // Index 0 of the handle table is the metafile itself.
  void CreatePen(int slot, int style, int width, uint32_t colorref) override {
    w_.CreatePen(static_cast<uint32_t>(slot + 1), static_cast<uint32_t>(style), width, colorref);
  }
  void CreateBrush(int slot, int style, uint32_t colorref, int hatch) override {
    w_.CreateBrushIndirect(static_cast<uint32_t>(slot + 1), static_cast<uint32_t>(style), colorref,
                           static_cast<uint32_t>(hatch));
  }
  void CreateFont(int slot, const LogFont& font) override {
    w_.ExtCreateFontIndirectW(static_cast<uint32_t>(slot + 1), font);
  }
  void Select(int slot) override { w_.SelectObject(static_cast<uint32_t>(slot + 1)); }
  void Delete(int slot) override { w_.DeleteObject(static_cast<uint32_t>(slot + 1)); }
  void DrawText(int x, int y, const std::string& text, const std::vector<int>& dx) override {
    // Each char becomes one UTF-16 unit, which is right for ASCII only.
    w_.ExtTextOutW(x, y, std::u16string(text.begin(), text.end()), 0, std::vector<int32_t>(dx.begin(), dx.end()));
  }

 private:
  zbrtest::EmfWriter w_;
};

// WMF function numbers the fixture writer has no helper for.
constexpr uint16_t kMetaSetBkMode = 0x0102, kMetaSetStretchBltMode = 0x0107, kMetaSetTextAlign = 0x012E,
                   kMetaSetTextColor = 0x0209, kMetaPolyline = 0x0325, kMetaPie = 0x081A;

// Creating an object ignores the slot, because WMF records carry no number for it: playback puts
// the object into the lowest free slot. Swap in the base class picks slots by the same rule, which
// is why Select and Delete hit the right object. Another slot order there would break WMF while
// EMF went on working.
class WmfCanvas : public Canvas {
 public:
  // 1440 units to the inch makes the logical unit a twip, the unit of the page size.
  WmfCanvas() { w_.SetPlaceable(0, 0, kPageW, kPageH, 1440); }
  void Setup() override {
    // Counts the three records that follow at once.
    Add(3);
    w_.SetMapMode(8);
    w_.SetWindowOrg(0, 0);
    w_.SetWindowExt(kPageW, kPageH);
  }
  void TextAlign(int align) override { Add().Record(kMetaSetTextAlign, {align}); }
  void TextColour(uint32_t rgb) override {
    const uint32_t c = Ref(rgb);
    // The colour is split into two words, low one first: 0x1F3864 becomes the COLORREF 0x64381F
    // and is written as 0x381F, 0x0064.
    Add().Record(kMetaSetTextColor, {static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16)});
  }
  void BkTransparent() override { Add().Record(kMetaSetBkMode, {1}); }
  void StretchMode(int mode) override { Add().Record(kMetaSetStretchBltMode, {mode}); }
  void MoveTo(int x, int y) override { Add().MoveTo(Short(x), Short(y)); }
  void LineTo(int x, int y) override { Add().LineTo(Short(x), Short(y)); }
  void Polyline(const std::vector<Pt>& points) override {
    zbrtest::Bytes b;
    b.U16(static_cast<uint32_t>(points.size()));
    for (const Pt& p : points) b.I16(p.x).I16(p.y);
    Add().RecordBytes(kMetaPolyline, b.str());
  }
  void Polygon(const std::vector<Pt>& points) override { Add().Polygon(points); }
  void Rectangle(int l, int t, int r, int b) override { Add().Rectangle(Short(l), Short(t), Short(r), Short(b)); }
  void Ellipse(int l, int t, int r, int b) override { Add().Ellipse(Short(l), Short(t), Short(r), Short(b)); }
  void Pie(int l, int t, int r, int b, Pt start, Pt end) override {
    // WMF stores the parameters in the reverse order of the GDI call, so the end point comes first
    // and y stands before x.
    Add().Record(kMetaPie, {end.y, end.x, start.y, start.x, b, r, t, l});
  }
  void Picture(int x, int y, int w, int h, const Dib& dib) override {
    Add().DibStretchBlt(Short(x), Short(y), Short(w), Short(h), dib);
  }
  size_t Records() const override { return records_ + 1; }  // with EOF
  void WriteTo(const std::string& path) const override { w_.WriteTo(path); }

 protected:
  void CreatePen(int, int style, int width, uint32_t colorref) override {
    Add().CreatePenIndirect(static_cast<uint16_t>(style), Short(width), colorref);
  }
  void CreateBrush(int, int style, uint32_t colorref, int hatch) override {
    Add().CreateBrushIndirect(static_cast<uint16_t>(style), colorref, static_cast<uint16_t>(hatch));
  }
  void CreateFont(int, const LogFont& font) override { Add().CreateFontIndirect(font); }
  void Select(int slot) override { Add().SelectObject(static_cast<uint16_t>(slot)); }
  void Delete(int slot) override { Add().DeleteObject(static_cast<uint16_t>(slot)); }
  void DrawText(int x, int y, const std::string& text, const std::vector<int>& dx) override {
    Add().ExtTextOut(Short(x), Short(y), 0, {}, text, dx);
  }

 private:
  // Holds a value at the limit instead of letting it wrap: 40000 becomes 32767, not a negative
  // number.
  static int16_t Short(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
  // Counts a record and hands back the writer, so the count is kept at the place of writing. A
  // call that bypasses Add would be missing from Records.
  zbrtest::WmfWriter& Add(size_t n = 1) {
    records_ += n;
    return w_;
  }

  zbrtest::WmfWriter w_;
  size_t records_ = 0;
};

LogFont MakeFont(int height, int weight, const char16_t* face, int escapement = 0) {
  LogFont f;
  // A negative height asks for the height of the characters, without the internal leading of the
  // cell.
  f.height = -height;
  f.weight = weight;
  // Both angles are in tenths of a degree and kept equal, so the letters turn with their line: 900
  // reads upwards.
  f.escapement = f.orientation = escapement;
  f.charSet = 0;
  f.outPrecision = 3;     // OUT_STROKE_PRECIS
  f.quality = 5;          // CLEARTYPE_QUALITY
  f.pitchAndFamily = 34;  // VARIABLE_PITCH | FF_SWISS
  f.faceName = face;
  return f;
}

// Edges in logical units with y growing downwards, so b is larger than t.
struct Box {
  int l, t, r, b;
  int w() const { return r - l; }
  int h() const { return b - t; }
};

// Panel frame, title and the plot area inside it.
Box Frame(Canvas& c, const Box& panel, const std::string& title) {
  // A pen of width 0 is drawn one pixel wide at any scale.
  c.Pen(kPsSolid, 0, 0xBFBFBF);
  c.Brush(kBsSolid, 0xFFFFFF);
  c.Rectangle(panel.l, panel.t, panel.r, panel.b);
  c.Font(MakeFont(200, 700, u"Arial"));
  c.TextAlign(kTaCenter);
  c.TextColour(0x404040);
  c.Text((panel.l + panel.r) / 2, panel.t + 80, title);
  // The margins hold what Axes draws outside the plot: value labels and the upright title on the
  // left, tick labels and the axis title below.
  return Box{panel.l + 700, panel.t + 420, panel.r - 200, panel.b - 520};
}

// Grid lines (dotted), axes, ticks and their labels; values 0..yMax.
void Axes(Canvas& c, const Box& plot, int xTicks, int yTicks, int yMax, const std::string& xTitle) {
  // Width 1 matters for the dots: GDI draws wider pens of this style solid.
  c.Pen(kPsDot, 1, 0xD9D9D9);
  for (int i = 1; i <= yTicks; ++i) {
    // Multiplying before dividing keeps rounding errors from adding up, and the last line falls
    // exactly on plot.t.
    int y = plot.b - plot.h() * i / yTicks;
    c.Line(plot.l, y, plot.r, y);
  }
  for (int i = 1; i <= xTicks; ++i) {
    int x = plot.l + plot.w() * i / xTicks;
    c.Line(x, plot.t, x, plot.b);
  }
  c.Pen(kPsSolid, 15, 0x595959);
  c.Line(plot.l, plot.t, plot.l, plot.b);
  c.Line(plot.l, plot.b, plot.r, plot.b);
  for (int i = 0; i <= xTicks; ++i) {
    int x = plot.l + plot.w() * i / xTicks;
    c.Line(x, plot.b, x, plot.b + 60);
  }
  for (int i = 0; i <= yTicks; ++i) {
    int y = plot.b - plot.h() * i / yTicks;
    c.Line(plot.l - 60, y, plot.l, y);
  }
  c.Font(MakeFont(130, 400, u"Arial"));
  c.TextColour(0x595959);
  c.TextAlign(kTaCenter);
  char label[32];
  // As many year labels as fit side by side.
  const int step = std::max(1, (xTicks * 400 + plot.w() - 1) / plot.w());
  // A label is given 400 units: 24 ticks need 9600, so in a plot 4479 wide each third year is
  // printed.
  for (int i = 0; i <= xTicks; i += step) {
    snprintf(label, sizeof label, "%d", 2000 + i);
    c.Text(plot.l + plot.w() * i / xTicks, plot.b + 80, label);
  }
  c.TextAlign(kTaRight | kTaBaseline);
  for (int i = 0; i <= yTicks; ++i) {
    snprintf(label, sizeof label, "%d", yMax * i / yTicks);
    // The text stands on its baseline, so 45 units down puts digits 130 high about level with the
    // tick.
    c.Text(plot.l - 90, plot.b - plot.h() * i / yTicks + 45, label);
  }
  c.Font(MakeFont(140, 400, u"Arial", 900));
  c.TextAlign(kTaCenter);
  c.Text(plot.l - 560, (plot.t + plot.b) / 2, "Value (k)");
  // Back to a level font; the one before it is turned for the title of the value axis.
  c.Font(MakeFont(140, 400, u"Arial"));
  c.Text((plot.l + plot.r) / 2, plot.b + 260, xTitle);
}

void Legend(Canvas& c, const Box& plot, int series, const char* what) {
  c.Font(MakeFont(120, 400, u"Arial"));
  c.TextAlign(kTaLeft);
  c.TextColour(0x404040);
  char label[32];
  for (int s = 0; s < series; ++s) {
    int x = plot.r - 1300, y = plot.t + 40 + s * 170;
    // The null pen leaves the colour squares without an outline.
    c.Pen(kPsNull, 0, 0);
    c.Brush(kBsSolid, kSeriesColours[s % kColourCount]);
    c.Rectangle(x, y, x + 120, y + 120);
    snprintf(label, sizeof label, "%s %d", what, s + 1);
    c.Text(x + 170, y - 5, label);
  }
}

// A wandering series through the plot, `points` samples.
std::vector<Pt> Series(const Box& plot, int points, Random& rnd, int series) {
  std::vector<Pt> out;
  out.reserve(static_cast<size_t>(points));
  // Each series starts 0.15 higher than the one before, so the curves begin apart: series 0 at
  // 0.3, series 4 at 0.9.
  double level = 0.3 + 0.15 * series, phase = rnd.Unit() * 6;
  for (int i = 0; i < points; ++i) {
    // Runs from 0 to 1 inclusive, so the curve spans the plot from edge to edge; max avoids
    // dividing by zero for a single sample.
    double f = static_cast<double>(i) / std::max(1, points - 1);
    level += (rnd.Unit() - 0.5) * 0.02;
    level = std::clamp(level, 0.05, 0.95);
    // The walk stays within 0.05 to 0.95 but the ripple adds up to 0.08 either way, so a second
    // clamp keeps the point in the plot.
    double v = std::clamp(level + 0.08 * std::sin(f * 40 + phase), 0.0, 1.0);
    out.push_back(Pt{plot.l + static_cast<int>(f * plot.w()), plot.b - static_cast<int>(v * plot.h())});
  }
  return out;
}

// Two series as POLYLINE16 with markers, two as runs of LINETO.
void LineChart(Canvas& c, const Box& panel, int budget, Random& rnd) {
  Box plot = Frame(c, panel, "Monthly revenue by region");
  Axes(c, plot, 24, 10, 500, "Month");
  // The budget counts records. With 10000, points is 4000: the two LINETO series make 8000 records
  // and the markers 1000, while each polyline is one record however long.
  const int points = std::max(50, budget * 4 / 10);
  for (int s = 0; s < 4; ++s) {
    std::vector<Pt> line = Series(plot, s < 2 ? points * 2 : points, rnd, s);
    c.Pen(kPsSolid, s == 0 ? 30 : 15, kSeriesColours[s]);
    if (s < 2) {
      c.Polyline(line);
      continue;
    }
    // LINETO draws from the current position, so the first sample must be set by a move.
    c.MoveTo(line[0].x, line[0].y);
    for (size_t i = 1; i < line.size(); ++i) c.LineTo(line[i].x, line[i].y);
  }
  // Markers on a sparse series.
  std::vector<Pt> marks = Series(plot, std::max(10, budget / 10), rnd, 4);
  c.Pen(kPsSolid, 0, kSeriesColours[4]);
  c.Brush(kBsSolid, 0xFFFFFF);
  for (const Pt& p : marks) c.Rectangle(p.x - 25, p.y - 25, p.x + 25, p.y + 25);
  Legend(c, plot, 4, "Region");
}

// Clustered bars, solid and hatched, each bar with its own brush.
void BarChart(Canvas& c, const Box& panel, Random& rnd) {
  Box plot = Frame(c, panel, "Units sold per quarter");
  const int categories = 30, series = 3;
  Axes(c, plot, categories, 8, 80, "Quarter");
  // Integer widths: a plot of 4479 gives slots of 149 and bars of 39. Three bars take 117, and the
  // rest of the slot is the gap between clusters.
  const int slot = plot.w() / categories, bar = slot * 8 / 10 / series;
  c.Pen(kPsSolid, 0, 0x404040);
  for (int k = 0; k < categories; ++k)
    for (int s = 0; s < series; ++s) {
      // The remainder keeps the hatch within 0 to 5, the six GDI patterns.
      if (s == 1) c.Brush(kBsHatched, kSeriesColours[s], (k + s) % 6);
      else c.Brush(kBsSolid, kSeriesColours[(s + k / 10) % kColourCount]);
      int x = plot.l + k * slot + slot / 10 + s * bar, top = plot.b - static_cast<int>(rnd.Unit() * plot.h() * 0.9);
      c.Rectangle(x, top, x + bar, plot.b);
    }
  Legend(c, plot, series, "Product");
}

void PieChart(Canvas& c, const Box& panel, Random& rnd) {
  Box plot = Frame(c, panel, "Market share");
  const int slices = 12;
  const int cx = (plot.l + plot.r) / 2, cy = (plot.t + plot.b) / 2, r = std::min(plot.w(), plot.h()) * 4 / 10;
  std::vector<double> share(slices);
  double total = 0;
  // Stores the weight and adds it up in one step. Weights lie between 0.2 and 1.2, so no slice
  // vanishes.
  for (double& s : share) total += (s = 0.2 + rnd.Unit());
  double angle = 0;
  c.Pen(kPsSolid, 10, 0xFFFFFF);
  for (int i = 0; i < slices; ++i) {
    double next = angle + 2 * kPi * share[static_cast<size_t>(i)] / total;
    // Counterclockwise from the start radial to the end radial.
    Pt start{cx + static_cast<int>(r * std::cos(angle)), cy - static_cast<int>(r * std::sin(angle))};
    // The sine is subtracted because y grows downwards: a quarter turn must point to cy - r, the
    // top.
    Pt end{cx + static_cast<int>(r * std::cos(next)), cy - static_cast<int>(r * std::sin(next))};
    if (i % 4 == 3) c.Brush(kBsHatched, kSeriesColours[i], i % 6);
    else c.Brush(kBsSolid, kSeriesColours[i]);
    c.Pie(cx - r, cy - r, cx + r, cy + r, start, end);
    // The next slice starts at the very angle where this one ended, so the circle closes without
    // gaps.
    angle = next;
  }
  // Leader lines and labels.
  c.Pen(kPsSolid, 0, 0x7F7F7F);
  c.Font(MakeFont(120, 400, u"Arial"));
  c.TextColour(0x404040);
  c.TextAlign(kTaCenter);
  angle = 0;
  char label[32];
  for (int i = 0; i < slices; ++i) {
    // Half the slice's angle, hence kPi and not 2 * kPi: the leader leaves from the middle of the
    // slice. It must be taken before angle moves on.
    double a = angle + kPi * share[static_cast<size_t>(i)] / total;
    angle += 2 * kPi * share[static_cast<size_t>(i)] / total;
    int x0 = cx + static_cast<int>(r * 0.9 * std::cos(a)), y0 = cy - static_cast<int>(r * 0.9 * std::sin(a));
    int x1 = cx + static_cast<int>(r * 1.15 * std::cos(a)), y1 = cy - static_cast<int>(r * 1.15 * std::sin(a));
    c.Line(x0, y0, x1, y1);
    snprintf(label, sizeof label, "%.1f%%", 100 * share[static_cast<size_t>(i)] / total);
    c.Text(x1, y1 - 60, label);
  }
}

// Stacked filled areas, one POLYGON16 each, the middle one hatched.
void AreaChart(Canvas& c, const Box& panel, int budget, Random& rnd) {
  Box plot = Frame(c, panel, "Capacity in use");
  Axes(c, plot, 20, 10, 100, "Week");
  // Here the budget sets the number of samples, not of records: each area is a single polygon of
  // twice as many points.
  const int points = std::max(50, budget);
  // The height of the stack so far at each sample. The three series share plot and sample count,
  // so index i means the same x in all of them.
  std::vector<int> base(static_cast<size_t>(points), 0);
  for (int s = 0; s < 3; ++s) {
    std::vector<Pt> top = Series(plot, points, rnd, s), area;
    area.reserve(2 * top.size());
    for (size_t i = 0; i < top.size(); ++i) {
      // A third of each series is used, so three stacked areas cannot rise above the plot.
      base[i] += (plot.b - top[i].y) / 3;
      area.push_back(Pt{top[i].x, plot.b - base[i]});
    }
    // Back along the top of the area below.
    for (size_t i = top.size(); i-- > 0;) area.push_back(Pt{top[i].x, plot.b - (base[i] - (plot.b - top[i].y) / 3)});
    c.Pen(kPsSolid, 0, kSeriesColours[s]);
    if (s == 1) c.Brush(kBsHatched, kSeriesColours[s], 4);
    else c.Brush(kBsSolid, kSeriesColours[s]);
    c.Polygon(area);
  }
  Legend(c, plot, 3, "Site");
}

// Clusters of small round markers, thousands of ELLIPSE records.
void ScatterChart(Canvas& c, const Box& panel, int budget, Random& rnd) {
  Box plot = Frame(c, panel, "Response time against load");
  Axes(c, plot, 10, 10, 250, "Requests per second");
  // One record for each marker: a budget of 4500 gives 900 in each of the five clusters.
  const int clusters = 5, each = std::max(20, budget / clusters);
  for (int k = 0; k < clusters; ++k) {
    c.Pen(kPsSolid, 0, kSeriesColours[k]);
    c.Brush(kBsSolid, kSeriesColours[k]);
    double mx = 0.15 + 0.7 * rnd.Unit(), my = 0.15 + 0.7 * rnd.Unit();
    for (int i = 0; i < each; ++i) {
      // Sums of random numbers gather around their middle, so the markers are dense at the centre
      // and thin out to 0.3 of the width and 0.25 of the height.
      double dx = (rnd.Unit() + rnd.Unit() + rnd.Unit() - 1.5) * 0.2, dy = (rnd.Unit() + rnd.Unit() - 1.0) * 0.25;
      // Markers that would fall outside are held at the plot's edge.
      int x = plot.l + static_cast<int>(std::clamp(mx + dx, 0.0, 1.0) * plot.w());
      int y = plot.b - static_cast<int>(std::clamp(my + dy, 0.0, 1.0) * plot.h());
      c.Ellipse(x - 22, y - 22, x + 22, y + 22);
    }
  }
  c.Pen(kPsDash, 1, 0xC00000);
  c.Line(plot.l, plot.b - plot.h() / 5, plot.r, plot.t + plot.h() / 4);
  Legend(c, plot, clusters, "Server");
}

// A bottom-up DIB with a smooth photo-like picture; 8-bit ones use a
// 6 x 7 x 6 colour cube and greys.
Dib Photo(int width, int height, int bitCount, int seed) {
  DibSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = bitCount;
  spec.xPelsPerMeter = spec.yPelsPerMeter = 3780;
  if (bitCount == 8) {
    spec.clrUsed = 256;
    for (int i = 0; i < 256; ++i) {
      uint32_t r = i < 252 ? (i / 42) * 51 : (i - 252) * 85, g = i < 252 ? ((i / 6) % 7) * 42 : r,
               b = i < 252 ? (i % 6) * 51 : r;
      spec.palette.push_back((r << 16) | (g << 8) | b);
    }
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 and take 16.
  const size_t stride = (static_cast<size_t>(width) * bitCount / 8 + 3) & ~size_t{3};
  std::string bits(stride * static_cast<size_t>(height), '\0');
  unsigned noise = static_cast<unsigned>(seed) * 7919u + 1;
  // Row 0 is the bottom of the picture, as the rows are stored from the bottom up.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      double wave = std::sin((fx * 5 + seed) * 3.1) * std::cos((fy * 4 + seed * 0.3) * 2.7);
      noise = noise * 1103515245u + 12345u;
      int grain = static_cast<int>((noise >> 16) & 7) - 4, rgb[3];
      for (int k = 0; k < 3; ++k)
        rgb[k] = std::clamp(static_cast<int>(128 + 90 * wave * (k + 1) / 3.0 + 50 * fx - 40 * fy * k) + grain, 0, 255);
      char* p = &bits[static_cast<size_t>(y) * stride];
      if (bitCount == 24) {
        // DIB pixels are stored blue, green, red.
        p[3 * x] = static_cast<char>(rgb[2]);
        p[3 * x + 1] = static_cast<char>(rgb[1]);
        p[3 * x + 2] = static_cast<char>(rgb[0]);
      } else {
        // The inverse of the palette loop, so both must change together. The colour (200, 100, 50)
        // gives 4 * 42 + 2 * 6 + 1 = 181, and entry 181 is (204, 84, 51).
        p[x] = static_cast<char>((rgb[0] * 6 / 256) * 42 + (rgb[1] * 7 / 256) * 6 + rgb[2] * 6 / 256);
      }
    }
  return Dib{zbrtest::DibHeader(spec), bits};
}

void PicturePanel(Canvas& c, const Box& panel, int seed) {
  Frame(c, panel, "Site photographs");
  // The height is three quarters of the width, matching both pictures (320 x 240 and 256 x 192),
  // so neither is distorted.
  const int w = panel.w() / 2 - 300, h = w * 3 / 4, top = panel.t + 500;
  c.StretchMode(4);  // HALFTONE
  c.Picture(panel.l + 200, top, w, h, Photo(320, 240, 24, seed));
  c.StretchMode(3);  // COLORONCOLOR
  c.Picture(panel.l + panel.w() / 2 + 100, top, w, h, Photo(256, 192, 8, seed + 1));
  c.Font(MakeFont(130, 400, u"Times New Roman"));
  c.TextAlign(kTaCenter);
  c.TextColour(0x000000);
  c.Text(panel.l + 200 + w / 2, top + h + 60, "North entrance, 24-bit colour");
  c.Text(panel.l + panel.w() / 2 + 100 + w / 2, top + h + 60, "Loading bay, 256 colours");
}

// One dashboard page of about `records` records; the panels' places turn
// with the seed.
void DrawPage(Canvas& c, int records, int seed) {
  // One generator runs through the panels in drawing order, so an extra draw in one chart changes
  // all the random charts after it.
  Random rnd(static_cast<unsigned>(seed));
  c.Setup();
  c.BkTransparent();
  // The background covers the whole page and must come first, or it would hide the panels.
  c.Pen(kPsNull, 0, 0);
  c.Brush(kBsSolid, 0xF2F2F2);
  c.Rectangle(0, 0, kPageW, kPageH);
  c.Font(MakeFont(320, 700, u"Times New Roman"));
  c.TextAlign(kTaLeft);
  c.TextColour(0x1F3864);
  char title[64];
  snprintf(title, sizeof title, "Quarterly operations report %d", seed + 1);
  c.Text(300, 150, title);
  // What the fixed parts take (frames, axes, labels, bars, pies, pictures);
  // the rest goes to the line, area and scatter data.
  const int data = std::max(0, records - 1500);
  // Three panels across and two down, in cells of 5479 by 5553 units; 100 units of each cell are
  // left as a gap.
  const int pw = (kPageW - 400) / 3, ph = (kPageH - 800) / 2;
  for (int k = 0; k < 6; ++k) {
    // Six successive remainders are all different, so no two panels share a place. The drawing
    // order stays the same; only the positions turn.
    int place = (k + seed) % 6;
    Box panel{200 + (place % 3) * pw, 650 + (place / 3) * ph, 200 + (place % 3) * pw + pw - 100,
              650 + (place / 3) * ph + ph - 100};
    switch (k) {
      // Line and scatter split the data evenly, as the line chart uses nine tenths of its budget.
      // With data 9000 it gets 5000 and makes 4500 records, and the scatter chart makes the other
      // 4500.
      case 0: LineChart(c, panel, data * 5 / 9, rnd); break;
      case 1: BarChart(c, panel, rnd); break;
      case 2: PieChart(c, panel, rnd); break;
      case 3: AreaChart(c, panel, data / 10, rnd); break;
      case 4: ScatterChart(c, panel, data / 2, rnd); break;
      default: PicturePanel(c, panel, seed); break;
    }
  }
  c.Font(MakeFont(110, 400, u"Arial"));
  c.TextAlign(kTaRight);
  c.TextColour(0x7F7F7F);
  c.Text(kPageW - 300, kPageH - 140, "Confidential - for internal use only");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_metafiles COUNT FOLDER | make_metafiles tiny FILE\n");
    return 2;
  }
  try {
    if (std::string(argv[1]) == "tiny") {
      EmfCanvas c;
      c.Setup();
      c.Pen(kPsSolid, 30, 0x4472C4);
      c.Line(1000, 1000, 8000, 6000);
      c.WriteTo(argv[2]);
      return 0;
    }
    const int count = atoi(argv[1]);
    const std::string folder = argv[2];
    // fewest starts at the largest value, so that the first file replaces it.
    size_t emfRecords = 0, wmfRecords = 0, fewest = SIZE_MAX, most = 0;
    // The EMF files come first, then half as many WMF files, rounded down: a count of 5 gives 5
    // and 2.
    for (int i = 0; i < count + count / 2; ++i) {
      const bool wmf = i >= count;
      // 10,000 to 50,000 records, spread over the set.
      const int records = 10000 + static_cast<int>((static_cast<unsigned>(i) * 7919u) % 41u) * 1000;
      // Fresh canvases for each file, so no records or object slots carry over from the last one.
      // Both are built, but only the one c refers to is drawn on and saved.
      EmfCanvas emf;
      WmfCanvas wmfCanvas;
      Canvas& c = wmf ? static_cast<Canvas&>(wmfCanvas) : emf;
      DrawPage(c, records, i);
      char name[64];
      // Names differ in more than the extension: soffice names its outputs by the rest.
      snprintf(name, sizeof name, "/chart%03d.%s", i + 1, wmf ? "wmf" : "emf");
      c.WriteTo(folder + name);
      (wmf ? wmfRecords : emfRecords) += c.Records();
      fewest = std::min(fewest, c.Records());
      most = std::max(most, c.Records());
    }
    printf("%d EMF files, %zu records; %d WMF files, %zu records; %zu to %zu records a file\n", count, emfRecords,
           count / 2, wmfRecords, fewest, most);
  } catch (const std::exception& e) {
    fprintf(stderr, "make_metafiles: %s\n", e.what());
    return 1;
  }
  return 0;
}
