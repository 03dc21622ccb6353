// Text runs: one string of one text record placed from its reference point
// and the text alignment, measured with the PDF font, optionally shrunk into
// its bounding rectangle, rotated by the escapement, shifted by the leading,
// clipped and underlined.
#include <hpdf.h>

#include <ft2build.h>
#include FT_ADVANCES_H
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/text_records.h"

namespace {

constexpr float kPi = 3.141592f;  // the rotation's own constant, kept as it is

// The font's ascent and descent as fractions of the size (descent positive).
void FontAscentDescent(HPDF_Font font, float& a, float& d) {
  // libHaru gives ascent and descent in thousandths of the font size. PlaceRun uses only their
  // proportion to each other, so the fallback may work in points: at size 10 it gives a = 8 and d
  // = 2, which splits the size into four fifths above the baseline and one fifth below.
  a = static_cast<float>(HPDF_Font_GetAscent(font)) / 1000.0f;
  d = std::fabs(static_cast<float>(HPDF_Font_GetDescent(font)) / 1000.0f);
  if (a == 0 && d == 0) {
    d = MetaState.fontSize / 5;
    a = MetaState.fontSize - MetaState.fontSize / 5;
  }
}

// The spacing set on the page is part of what a shown string takes up, so MeasureWidth has to
// count it. Without a page to draw on it counts as zero.
float PageCharSpace() { return MetaState.drawPage != nullptr ? HPDF_Page_GetCharSpace(MetaState.drawPage) : 0; }
float PageWordSpace() { return MetaState.drawPage != nullptr ? HPDF_Page_GetWordSpace(MetaState.drawPage) : 0; }

// libHaru refuses a string longer than HPDF_LIMIT_MAX_STRING_LEN: long text
// goes in pieces, each shown where the one before ended.
constexpr size_t kTextPieceBytes = 16384;

bool IsLeadByte(unsigned char b, int codePage) {
  if (codePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}

// The bytes of the next piece: at most kTextPieceBytes, never splitting a
// multi-byte character.
size_t PieceLength(const char* text, size_t left, bool multiByte) {
  if (left <= kTextPieceBytes) return left;
  if (!multiByte) return kTextPieceBytes;
  size_t n = 0;
  while (n < kTextPieceBytes) {
    const size_t step = IsLeadByte(static_cast<unsigned char>(text[n]), MetaState.fontCodePage) ? 2 : 1;
    if (n + step > kTextPieceBytes) break;
    n += step;
  }
  return n;
}

// The real width of `len` bytes at `size` in points, without wrapping;
// long text measured piece by piece.
float MeasureWidth(HPDF_Font font, const char* text, size_t len, float size, bool multiByte) {
  const float room = (MetaState.drawPageWidth + MetaState.drawPageHeight) * 2;
  float total = 0;
  for (size_t at = 0; at < len && total <= room;) {
    const size_t n = PieceLength(text + at, len - at, multiByte);
    HPDF_REAL real = 0;
    HPDF_Font_MeasureText(font, reinterpret_cast<const HPDF_BYTE*>(text + at), static_cast<HPDF_UINT>(n), room, size,
                          PageCharSpace(), PageWordSpace(), HPDF_FALSE, &real);
    total += static_cast<float>(real);
    at += n;
  }
  return total;
}

// The page vector from logical (x0, y0) to (x1, y1): both ends through the
// point pipeline, so advances and boxes follow the mapping as the text
// position does (units, origins, signs, world transform).
void MappedVector(float x0, float y0, float x1, float y1, float& vx, float& vy) {
  MapPoint(x0, y0);
  MapPoint(x1, y1);
  vx = x1 - x0;
  vy = y1 - y0;
}

float MappedLength(float x0, float y0, float x1, float y1) {
  float vx, vy;
  MappedVector(x0, y0, x1, y1, vx, vy);
  return std::hypot(vx, vy);
}

// The limit of the fitted width by escapement: the rectangle's sides as
// they land on the page.
float FitLimit(const TextRunRect& rect) {
  const float left = static_cast<float>(rect.left), top = static_cast<float>(rect.top);
  const float w = MappedLength(left, top, static_cast<float>(rect.right), top);
  const float h = MappedLength(left, top, left, static_cast<float>(rect.bottom));
  const int e = MetaState.fontEscapement;
  if (e == 0 || e == 1800) return w;
  if (e == 900 || e == 2700) return h;
  const float s = static_cast<float>(std::sin(DegreesToRadians(e / 10.0)));
  if (s == 0) return w;
  const float limit = (e < 900 || (e > 1800 && e < 2700)) ? w / s : h / s;
  return std::fabs(limit);
}

// Lowers the size by 0.1 point until the text fits; the size found.
float FitSize(HPDF_Font font, const char* text, size_t len, float size0, float limit, bool multiByte, float& width) {
  float s = size0;
  width = MeasureWidth(font, text, len, s, multiByte) * MetaState.fontScaleX;
  while (width > limit && s > 0.1f) {
    s -= 0.1f;
    if (s <= 0.1f) break;
    width = MeasureWidth(font, text, len, s, multiByte) * MetaState.fontScaleX;
  }
  return s;
}

// Shrinks the text into the bounding rectangle when fitting is asked for and
// the rectangle has a width: the size found is set on the page. False when
// no fitting applies.
bool FitRun(HPDF_Font font, const char* text, size_t len, const TextRunRect& rect, float size0, bool multiByte,
            float& size, float& width) {
  if (!Settings.metaTextFitBoundingRect || static_cast<int64_t>(rect.right) - rect.left <= 0) return false;
  size = FitSize(font, text, len, size0, FitLimit(rect), multiByte, width);
  if (size != size0) PageSetFontAndSize(font, size);
  return true;
}

// Where each character of a spaced run starts, as page vectors from the
// first: pairs (x, y) for 0..count advances summed, in logical units from
// the reference point through the point pipeline.
std::vector<float> AdvanceVectors(int refX, int refY, const uint32_t* dx, size_t count) {
  std::vector<float> at(2 * (count + 1), 0.0f);
  double sum = 0;
  const float x0 = static_cast<float>(refX), y0 = static_cast<float>(refY);
  for (size_t i = 0; i < count; ++i) {
    sum += static_cast<double>(static_cast<int32_t>(dx[i]));  // GDI's advances are signed
    MappedVector(x0, y0, static_cast<float>(x0 + sum), y0, at[2 * (i + 1)], at[2 * (i + 1) + 1]);
  }
  return at;
}

// Where one run lies on the page. A and D are the parts of the font size above and below the
// baseline and add up to it; r is the share of D. The corners are named as seen along the text: b
// is the descent side and t the ascent side, so at an escapement of 1800 bl lies higher on the
// page than tl.
struct RunGeometry {
  float x = 0, y = 0;     // start of the baseline
  float A = 0, D = 0, r = 0;
  float dx = 0, dy = 0;   // start to end
  float phi = 0, theta = 0;
  float bl[2], tl[2], tr[2], br[2];
  float us[2], ue[2];  // underline, start and end
};

// Steps shared by both runs: reference point, alignment, leading, text box.
// Centred and right-aligned runs move by alignWidth when it is given (the
// extent GDI aligns by), else by the width drawn.
void PlaceRun(RunGeometry& g, HPDF_Font font, int refX, int refY, float width,
              bool generalVertical, float alignWidth = -1) {
  // Every alignment starts from the reference point, as GDI does: centred
  // text is centred on it (the record's bounds are device units).
  float x = static_cast<float>(refX), y = static_cast<float>(refY);
  MapPoint(x, y);

  float a, d;
  FontAscentDescent(font, a, d);
  const float size = MetaState.fontSize;
  g.A = a / (a + d) * size;
  g.D = d / (a + d) * size;
  if (MetaState.fontCellAscent > 0) {
    g.A = MetaState.fontCellAscent * size;
    g.D = MetaState.fontCellDescent * size;
  }
  g.r = d / (a + d);
  const int e = MetaState.fontEscapement;
  g.theta = static_cast<float>(e) / 1800.0f * kPi;
  g.phi = static_cast<float>(e - 900) / 1800.0f * kPi;
  g.dx = std::cos(g.theta) * width;
  g.dy = std::sin(g.theta) * width;
  MetaState.runAdvanceX = g.dx;
  MetaState.runAdvanceY = g.dy;
  const float cp = std::cos(g.phi), sp = std::sin(g.phi);

  const float along = alignWidth >= 0 && width > 0 ? alignWidth / width : 1.0f;
  if (MetaState.textAlignH == 1) {
    x -= g.dx * along / 2;
    y -= g.dy * along / 2;
  } else if (MetaState.textAlignH == 2) {
    x -= g.dx * along;
    y -= g.dy * along;
  }
  const int v = MetaState.textAlignV;
  if (generalVertical || (e != 900 && e != 2700)) {
    if (v == 0) {
      x += cp * g.A;
      y += sp * g.A;
    } else if (v == 2) {
      x -= cp * g.D;
      y -= sp * g.D;
    }
  } else if (e == 2700) {
    if (v == 0) {
      x += cp * 2 * g.A;
      y += sp * 2 * g.A;
    } else if (v == 2) {
      x -= cp * (g.A + g.D);
      y -= sp * (g.A + g.D);
    }
  } else {
    if (v == 0) {
      x -= cp * 2 * g.A;
      y += sp * 2 * g.A;
    } else if (v == 2) {
      x += cp * (g.A + g.D);
      y -= sp * (g.A + g.D);
    }
  }
  if (Settings.adjustTextForLeading) {
    const float shift = (g.A + g.D) * MetaState.fontLeading;
    if (!generalVertical && e == 900)
      x -= shift * cp;
    else
      x += shift * cp;
    y += shift * sp;
  }
  g.x = x;
  g.y = y;
  const float ax = cp * g.A, ay = sp * g.A, bx = cp * g.D, by = sp * g.D;
  g.bl[0] = x + bx;
  g.bl[1] = y + by;
  g.tl[0] = x - ax;
  g.tl[1] = y - ay;
  g.tr[0] = g.tl[0] + g.dx;
  g.tr[1] = g.tl[1] + g.dy;
  g.br[0] = g.bl[0] + g.dx;
  g.br[1] = g.bl[1] + g.dy;
  const float u = g.r * g.A * 0.5f;
  // The underline hangs from the baseline, as GDI draws it (not from the
  // descent line, which puts it a whole descent too low).
  g.us[0] = x + cp * u;
  g.us[1] = y + sp * u;
  g.ue[0] = g.us[0] + g.dx;
  g.ue[1] = g.us[1] + g.dy;
}

void MeasureRun(const RunGeometry& g) {
  // All four corners are needed, because in a rotated run any of them can be the outermost.
  ExtendMeasuredBounds(g.bl[0], g.bl[1]);
  ExtendMeasuredBounds(g.tl[0], g.tl[1]);
  ExtendMeasuredBounds(g.tr[0], g.tr[1]);
  ExtendMeasuredBounds(g.br[0], g.br[1]);
  if (MetaState.fontUnderline) {
    ExtendMeasuredBounds(g.us[0], g.us[1]);
    ExtendMeasuredBounds(g.ue[0], g.ue[1]);
  }
}

// libHaru takes font sizes up to HPDF_MAX_FONTSIZE (PageSetFontAndSize
// sets a larger one at that limit): the text matrix makes up the rest.
float SizeBeyondLimit(float size) {
  return size > static_cast<float>(HPDF_MAX_FONTSIZE) ? size / static_cast<float>(HPDF_MAX_FONTSIZE) : 1.0f;
}

void TextAt(float x, float y, float size) {
  HPDF_Page page = MetaState.drawPage;
  const float k = SizeBeyondLimit(size);
  if (MetaState.fontScaleX == 1 && k == 1)
    MetaPdfOk(HPDF_Page_MoveTextPos(page, PdfReal(x), PdfReal(y)));
  else
    MetaPdfOk(HPDF_Page_SetTextMatrix(page, k * MetaState.fontScaleX, 0, 0, k, PdfReal(x), PdfReal(y)));
}

void ShowText(const char* text, bool multiByte = false) {
  const size_t length = std::strlen(text);
  if (length <= kTextPieceBytes) {
    if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_ShowText(MetaState.drawPage, text));
    return;
  }
  std::string piece;
  for (size_t at = 0; at < length && !MetaState.pdfFailed;) {
    const size_t n = PieceLength(text + at, length - at, multiByte);
    piece.assign(text + at, n);
    MetaPdfOk(HPDF_Page_ShowText(MetaState.drawPage, piece.c_str()));
    at += n;
  }
}

void BeginText() {
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_BeginText(MetaState.drawPage));
}

void EndText() {
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_EndText(MetaState.drawPage));
}

void StartTextObject() {
  HPDF_Page page = MetaState.drawPage;
  // Mode and colour are set before the text object opens. Both callers have saved the page state
  // first, so these settings end with the run.
  MetaPdfOk(HPDF_Page_SetTextRenderingMode(page, HPDF_FILL));
  PageSetRgbFill(MetaState.textRed, MetaState.textGreen, MetaState.textBlue);
  BeginText();
}

// The whole text at the start of the baseline, rotated by the escapement.
void ShowWhole(const RunGeometry& g, const char* text, bool multiByte, float size) {
  if (MetaState.pdfFailed) return;
  if (MetaState.fontEscapement == 0) {
    TextAt(g.x, g.y, size);
  } else {
    const float k = SizeBeyondLimit(size);
    const float c = std::cos(g.theta) * k, s = std::sin(g.theta) * k;
    MetaPdfOk(HPDF_Page_SetTextMatrix(MetaState.drawPage, c * MetaState.fontScaleX, s * MetaState.fontScaleX, -s, c,
                                      PdfReal(g.x), PdfReal(g.y)));
  }
  ShowText(text, multiByte);
}

void DrawUnderline(const RunGeometry& g) {
  if (MetaState.pdfFailed) return;
  HPDF_Page page = MetaState.drawPage;
  // Called after EndText, since a path may not be built inside a text object. The ends already
  // include the rotation, so one straight line serves every escapement.
  const float kept = HPDF_Page_GetLineWidth(page);
  // A fifth of the descent in points (fontSize / 25 for a font without metrics).
  PageSetLineWidth(MetaState.fontBold ? g.D / 2.5f : g.D / 5);
  PageSetRgbStroke(MetaState.textRed, MetaState.textGreen, MetaState.textBlue);
  MetaPdfOk(HPDF_Page_MoveTo(page, PdfReal(g.us[0]), PdfReal(g.us[1])));
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_LineTo(page, PdfReal(g.ue[0]), PdfReal(g.ue[1])));
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_Stroke(page));
  PageSetLineWidth(kept);
}

// Unrotated text whose box passes the clip box is drawn under it.
void ClipRunToClipBox(const RunGeometry& g) {
  if (MetaState.fontEscapement != 0 ||
      IsBoxInsideClip(g.tl[0], g.br[1], g.br[0] - g.tl[0] + 1, g.tl[1] - g.br[1] + 1))
    return;
  HPDF_Page page = MetaState.drawPage;
  const int* c = MetaState.clipBox;
  MetaPdfOk(HPDF_Page_Rectangle(page, static_cast<float>(c[0]), static_cast<float>(c[1]),
                                static_cast<float>(c[2] - c[0] + 1), static_cast<float>(c[3] - c[1] + 1)));
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_Clip(page));
  if (!MetaState.pdfFailed) MetaPdfOk(HPDF_Page_EndPath(page));
}

// ---- glyph outlines ------------------------------------------------------------

// One glyph's outline onto the page: font units along (ux, uy) and up
// (vx, vy) from the glyph's origin (ox, oy).
struct OutlinePen {
  float ox = 0, oy = 0, ux = 0, uy = 0, vx = 0, vy = 0;
  bool open = false;  // a contour has begun
};

void PenPoint(const OutlinePen& pen, const FT_Vector* p, float& x, float& y) {
  const float u = static_cast<float>(p->x), v = static_cast<float>(p->y);
  x = PdfReal(pen.ox + u * pen.ux + v * pen.vx);
  y = PdfReal(pen.oy + u * pen.uy + v * pen.vy);
}

int PenMove(const FT_Vector* to, void* user) {
  OutlinePen& pen = *static_cast<OutlinePen*>(user);
  if (MetaState.pdfFailed) return 1;
  if (pen.open) MetaPdfOk(HPDF_Page_ClosePath(MetaState.drawPage));
  float x, y;
  PenPoint(pen, to, x, y);
  MetaPdfOk(HPDF_Page_MoveTo(MetaState.drawPage, x, y));
  pen.open = true;
  return MetaState.pdfFailed ? 1 : 0;
}

int PenLine(const FT_Vector* to, void* user) {
  OutlinePen& pen = *static_cast<OutlinePen*>(user);
  if (MetaState.pdfFailed) return 1;
  float x, y;
  PenPoint(pen, to, x, y);
  MetaPdfOk(HPDF_Page_LineTo(MetaState.drawPage, x, y));
  return MetaState.pdfFailed ? 1 : 0;
}

int PenCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  OutlinePen& pen = *static_cast<OutlinePen*>(user);
  if (MetaState.pdfFailed) return 1;
  float x1, y1, x2, y2, x3, y3;
  PenPoint(pen, c1, x1, y1);
  PenPoint(pen, c2, x2, y2);
  PenPoint(pen, to, x3, y3);
  MetaPdfOk(HPDF_Page_CurveTo(MetaState.drawPage, x1, y1, x2, y2, x3, y3));
  return MetaState.pdfFailed ? 1 : 0;
}

// A quadratic segment as the cubic that traces it.
int PenConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  HPDF_Point from = HPDF_Page_GetCurrentPos(MetaState.drawPage);
  OutlinePen& pen = *static_cast<OutlinePen*>(user);
  if (MetaState.pdfFailed) return 1;
  float cx, cy, x, y;
  PenPoint(pen, control, cx, cy);
  PenPoint(pen, to, x, y);
  const float fx = static_cast<float>(from.x), fy = static_cast<float>(from.y);
  MetaPdfOk(HPDF_Page_CurveTo(MetaState.drawPage, fx + (cx - fx) * 2 / 3, fy + (cy - fy) * 2 / 3,
                              x + (cx - x) * 2 / 3, y + (cy - y) * 2 / 3, x, y));
  return MetaState.pdfFailed ? 1 : 0;
}

// The glyph's outline at its origin; true when it added to the path.
bool AddGlyphOutline(FT_Face face, uint32_t glyph, OutlinePen& pen) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0) return false;
  static const FT_Outline_Funcs kPen = {PenMove, PenLine, PenConic, PenCubic, 0, 0};
  pen.open = false;
  FT_Outline_Decompose(&face->glyph->outline, &kPen, &pen);
  if (pen.open && !MetaState.pdfFailed) MetaPdfOk(HPDF_Page_ClosePath(MetaState.drawPage));
  return pen.open;
}

// A glyph's advance in font units (0 when it cannot be read).
float GlyphAdvance(FT_Face face, uint32_t glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<float>(advance);
}

}  // namespace

bool DrawGlyphOutlines(const std::vector<uint32_t>& glyphs, int refX, int refY, const uint32_t* dx, size_t dxCount,
                       uint32_t recordType, const gdi::EmfRecord* record) {
  FT_Face face = MetaState.fontHandle;
  HPDF_Font font = MetaState.selectedPdfFont;
  if (face == nullptr || font == nullptr || glyphs.empty() || !FT_IS_SCALABLE(face) || face->units_per_EM == 0)
    return false;
  // The em is the font size, as for the PDF font's text.
  const float unit = MetaState.fontSize / static_cast<float>(face->units_per_EM);
  const float theta = static_cast<float>(MetaState.fontEscapement) / 1800.0f * kPi;
  const float c = std::cos(theta), s = std::sin(theta);

  // Where each glyph starts along the baseline: the record's advances when
  // it has them (as page vectors, turned with the text), else the face's.
  const size_t count = glyphs.size();
  const size_t advances = dx != nullptr ? std::min(dxCount, count - 1) : 0;
  std::vector<float> along(count + 1, 0.0f);
  std::vector<float> at = dx != nullptr ? AdvanceVectors(refX, refY, dx, advances) : std::vector<float>{};
  for (size_t i = 0; i < count; ++i) {
    if (i < advances)
      along[i + 1] = std::hypot(at[2 * (i + 1)], at[2 * (i + 1) + 1]);
    else
      along[i + 1] = along[i] + GlyphAdvance(face, glyphs[i]) * unit * MetaState.fontScaleX;
  }
  RunGeometry g;
  PlaceRun(g, font, refX, refY, along[count], false);
  if (MetaState.measuring) {
    MeasureRun(g);
    return true;
  }
  if (!MetaWriting() || !(IsRectVisible(recordType, record, g.tl[0], g.tl[1], g.br[0], g.br[1]) ||
                          IsRectVisible(recordType, record, g.tr[0], g.tr[1], g.bl[0], g.bl[1])))
    return true;
  if (!PageSaveState(1)) return true;
  ClipRunToClipBox(g);
  if (!MetaState.pdfFailed) PageSetRgbFill(MetaState.textRed, MetaState.textGreen, MetaState.textBlue);
  bool drawn = false;
  OutlinePen pen;
  pen.ux = unit * MetaState.fontScaleX * c;
  pen.uy = unit * MetaState.fontScaleX * s;
  pen.vx = -unit * s;
  pen.vy = unit * c;
  for (size_t i = 0; i < count && !MetaState.pdfFailed; ++i) {
    // Unrotated text with advances steps as the mapping does; the rest
    // along its baseline.
    const bool vector = advances > 0 && MetaState.fontEscapement == 0 && i <= advances;
    pen.ox = vector ? g.x + at[2 * i] : g.x + c * along[i];
    pen.oy = vector ? g.y + at[2 * i + 1] : g.y + s * along[i];
    if (AddGlyphOutline(face, glyphs[i], pen)) drawn = true;
  }
  if (drawn && !MetaState.pdfFailed) MetaPdfOk(HPDF_Page_Fill(MetaState.drawPage));
  if (MetaState.fontUnderline && IsRectVisible(recordType, record, g.us[0], g.us[1], g.ue[0], g.ue[1]))
    DrawUnderline(g);
  PageRestoreState();
  return true;
}

std::string ReverseRtlText(const char* text) {
  // The string is handled byte by byte, which suits only single-byte code pages. With A and B
  // standing for bytes from 0x80 up, "AB 12" is first reversed to "21 BA"; the run "21 " then
  // keeps its blank and becomes "12", giving "12 BA". Null gives an empty string.
  std::string out(text != nullptr ? text : "");
  std::reverse(out.begin(), out.end());
  size_t i = 0;
  while (i < out.size()) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < out.size() && static_cast<unsigned char>(out[end]) < 0x80) ++end;
    size_t from = i, to = end;  // the blanks that bound the run stay where they are
    // At most one blank is kept at each end. The from < to tests cover a run that is a single
    // blank, which leaves nothing to reverse.
    if (from < to && out[from] == ' ') ++from;
    if (to > from && out[to - 1] == ' ') --to;
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to));
    i = end;
  }
  return out;
}

void DrawAnsiText(const char* text, int refX, int refY, const TextRunRect& rect, const uint32_t* dx, size_t dxCount,
                  bool glyphIndexed, uint32_t recordType, const gdi::EmfRecord* record) {
  if (text == nullptr || text[0] == 0) return;
  HPDF_Font font = MetaState.selectedPdfFont;
  if (font == nullptr) return;
  const float size0 = MetaState.fontSize;

  std::string reordered;
  if (!glyphIndexed && (MetaState.fontCodePage == 1255 || MetaState.fontCodePage == 1256)) {
    reordered = ReverseRtlText(text);
    text = reordered.c_str();
  }
  const size_t len = std::strlen(text);
  // Per-character spacing uses at most len - 1 advances.
  const bool spacing = Settings.metaTextCharacterSpacing && dx != nullptr;
  const size_t advances = std::min(dxCount, len - 1);

  float width = 0;
  float size = size0;
  if (FitRun(font, text, len, rect, size0, false, size, width)) {
  } else if (spacing) {
    const std::vector<float> at = AdvanceVectors(refX, refY, dx, advances);
    width = std::hypot(at[2 * advances], at[2 * advances + 1]) +
            MeasureWidth(font, text + len - 1, 1, size0, false) * MetaState.fontScaleX;
  } else {
    width = MeasureWidth(font, text, len, size0, false) * MetaState.fontScaleX;
  }
  // Drawn at the PDF font's advances, a run wider than the record's
  // advances lay it out (a wider stand-in face) is narrowed to their
  // extent, so it stays inside its box and on the page, as GDI drew it.
  // It is then aligned, as GDI aligns it, by the sum of all its advances
  // when the record has one for each character.
  const float scaleX = MetaState.fontScaleX;
  float alignWidth = -1;
  if (size == size0 && !spacing && dx != nullptr && advances > 0) {
    const std::vector<float> at = AdvanceVectors(refX, refY, dx, advances);
    const float extent = std::hypot(at[2 * advances], at[2 * advances + 1]) +
                         MeasureWidth(font, text + len - 1, 1, size0, false) * scaleX;
    if (extent > 0 && width > extent * 1.02f) {
      MetaState.fontScaleX = scaleX * extent / width;
      width = extent;
      if (dxCount >= len) {
        const std::vector<float> all = AdvanceVectors(refX, refY, dx, len);
        alignWidth = std::hypot(all[2 * len], all[2 * len + 1]);
      }
    }
  }

  RunGeometry g;
  PlaceRun(g, font, refX, refY, width, false, alignWidth);

  if (MetaState.measuring) {
    MeasureRun(g);
  } else if (MetaWriting() && (IsRectVisible(recordType, record, g.tl[0], g.tl[1], g.br[0], g.br[1]) ||
                               IsRectVisible(recordType, record, g.tr[0], g.tr[1], g.bl[0], g.bl[1]))) {
    if (PageSaveState(1)) {
      ClipRunToClipBox(g);
      if (!MetaState.pdfFailed) StartTextObject();
      if (MetaState.pdfFailed) {
      } else if (MetaState.fontEscapement == 0 && spacing) {
        const std::vector<float> at = AdvanceVectors(refX, refY, dx, advances);
        for (size_t i = 0; i < len && !MetaState.pdfFailed; ++i) {
          if (i > 0) BeginText();
          const size_t k = std::min(i, advances);
          TextAt(g.x + at[2 * k], g.y + at[2 * k + 1], size);
          const char one[2] = {text[i], 0};
          ShowText(one);
          if (i + 1 < len) EndText();
        }
      } else {
        ShowWhole(g, text, false, size);
      }
      EndText();
      if (MetaState.fontUnderline && IsRectVisible(recordType, record, g.us[0], g.us[1], g.ue[0], g.ue[1]))
        DrawUnderline(g);
      PageRestoreState();
    }
  }
  MetaState.fontScaleX = scaleX;
  if (size != size0) PageSetFontAndSize(font, size0);
}

void DrawMultiByteText(const char* text, int refX, int refY, const TextRunRect& rect) {
  if (text == nullptr || text[0] == 0) return;
  HPDF_Font font = MetaState.selectedPdfFont;
  if (font == nullptr) return;
  const float size0 = MetaState.fontSize;
  const size_t len = std::strlen(text);
  float width = 0;
  float size = size0;
  if (!FitRun(font, text, len, rect, size0, true, size, width)) {
    width = MeasureWidth(font, text, len, size0, true) * MetaState.fontScaleX;
  }
  RunGeometry g;
  PlaceRun(g, font, refX, refY, width, true);
  if (MetaState.measuring) {
    MeasureRun(g);
  } else if (MetaWriting() && PageSaveState(1)) {
    StartTextObject();
    ShowWhole(g, text, true, size);
    EndText();
    if (MetaState.fontUnderline) DrawUnderline(g);
    PageRestoreState();
  }
  if (size != size0) PageSetFontAndSize(font, size0);
}
