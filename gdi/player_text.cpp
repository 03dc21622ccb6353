// Text records: EXTTEXTOUTA/W, POLYTEXTOUTA/W and SMALLTEXTOUT, drawn with
// the font layer's faces through cairo-ft.
//
// A run is laid out in "text space": x along the baseline, y downwards,
// one unit a logical unit. Glyph origins come from the cumulative Dx sums
// (so rounding never accumulates), alignment shifts the run by its width
// and by the font's ascent or descent, and one matrix L takes text space to
// the device:
// - GM_COMPATIBLE: the escapement rotates on the device and the mapping
//   only sizes the text (glyphs keep their own aspect; neither mirror nor
//   rotation of the mapping reaches them);
// - GM_ADVANCED: the whole transform applies, with the text's y axis turned
//   over when the mapping mirrors, so that text still reads upright in the
//   y-up map modes.
// Backgrounds (ETO_OPAQUE rectangle, the OPAQUE text box) take the bk
// colour; glyphs, underline and strikeout the text colour; ROP2 does not
// apply. Inside a path bracket the glyph outlines are added to the path.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gdi/codepages.h"
#include "gdi/player_internal.h"

namespace gdi::player {

struct ResolvedFont {
  bool ok = false;
  FontMatch match;
  FontFace face;
  FontMetrics metrics;
  cairo_font_face_t* cairoFace = nullptr;
  ~ResolvedFont() {
    if (cairoFace) cairo_font_face_destroy(cairoFace);
  }
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kObliqueShear = 0.2;  // slant of a synthetic italic

// One glyph slot of a run: a character (or glyph index) and its advance.
struct TextRun {
  PointL reference;
  uint32_t options = 0;
  RectL rect;
  int graphicsMode = kGmCompatible;
  bool glyphIndices = false;
  std::vector<uint32_t> codes;
  bool haveDx = false;
  std::vector<double> dx;  // logical units, one per code
  std::vector<double> dy;  // ETO_PDY: upwards, one per code
};

std::string FontKey(const Font& f) {
  const FontRequest& r = f.request;
  std::string key(r.faceName);
  key += '|' + std::to_string(r.weight) + '|' + std::to_string(r.italic) + '|' + std::to_string(r.charset) + '|' +
         std::to_string(r.pitchAndFamily);
  return key;
}

// The face for a LOGFONT, matched once per playback.
const ResolvedFont* Resolve(Player& p, const Font& font) {
  std::string key = FontKey(font);
  auto it = p.fonts.find(key);
  if (it != p.fonts.end()) return it->second.get();
  auto rf = std::make_shared<ResolvedFont>();
  if (MatchFont(font.request, rf->match) == kFontOk && rf->face.Open(rf->match) == kFontOk &&
      ReadFontMetrics(rf->face, rf->metrics) == kFontOk) {
    FT_Face f = rf->face.get();
    if (!f->charmap && f->num_charmaps > 0) FT_Set_Charmap(f, f->charmaps[0]);
    // Synthetic bold gets load flags of its own so that cairo does not hand
    // the same font face to the upright and the emboldened use.
    int flags = rf->match.emboldenSynthetic ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
    rf->cairoFace = CreateCairoFontFace(rf->face, flags);
    if (rf->cairoFace) {
      if (rf->match.emboldenSynthetic) cairo_ft_font_face_set_synthesize(rf->cairoFace, CAIRO_FT_SYNTHESIZE_BOLD);
      rf->ok = true;
    }
  }
  const ResolvedFont* out = rf.get();
  p.fonts.emplace(std::move(key), std::move(rf));
  return out;
}

// The glyph of a character; symbol fonts are tried through their own
// encodings for the U+F0xx range that the symbol charset produces.
uint32_t GlyphFor(FT_Face face, uint32_t ch) {
  FT_UInt g = FT_Get_Char_Index(face, ch);
  if (g) return g;
  uint32_t byte = (ch >= 0xF020 && ch <= 0xF0FF) ? ch - 0xF000 : ch;
  if (byte < 0x100) {
    if (ch != byte && (g = FT_Get_Char_Index(face, byte))) return g;
    FT_CharMap saved = face->charmap;
    for (int i = 0; i < face->num_charmaps && !g; ++i) {
      FT_CharMap cm = face->charmaps[i];
      if (cm == saved) continue;
      if (cm->encoding == FT_ENCODING_MS_SYMBOL) {
        FT_Set_Charmap(face, cm);
        g = FT_Get_Char_Index(face, 0xF000 | byte);
        if (!g) g = FT_Get_Char_Index(face, byte);
      } else if (cm->encoding == FT_ENCODING_ADOBE_CUSTOM || cm->encoding == FT_ENCODING_ADOBE_STANDARD ||
                 cm->encoding == FT_ENCODING_APPLE_ROMAN) {
        FT_Set_Charmap(face, cm);
        g = FT_Get_Char_Index(face, byte);
      }
    }
    if (face->charmap != saved && saved) FT_Set_Charmap(face, saved);
  }
  return g;
}

// Appends one character with the advances of the units [at, at + len) it took.
void Push(TextRun& run, char32_t c, const std::vector<double>& dx, const std::vector<double>& dy, uint32_t at,
          uint32_t len) {
  double sx = 0, sy = 0;
  for (uint32_t k = at; k < at + len; ++k) {
    if (k < dx.size()) sx += dx[k];
    if (k < dy.size()) sy += dy[k];
  }
  run.codes.push_back(c);
  run.dx.push_back(sx);
  run.dy.push_back(sy);
}

// 8-bit text in the font's code page; double-byte characters take the Dx
// of both their bytes.
void DecodeAnsi(const uint8_t* bytes, uint32_t n, int charset, const std::vector<double>& dx,
                const std::vector<double>& dy, TextRun& run) {
  int cp = CodePageForCharset(charset);
  std::u32string text;
  if (!IsDoubleByteCodePage(cp)) {
    if (DecodeText(bytes, n, cp, text) != kCodePageOk || text.size() != n) {
      text.clear();
      for (uint32_t i = 0; i < n; ++i) text.push_back(bytes[i]);
    }
    for (uint32_t i = 0; i < n; ++i) Push(run, text[i], dx, dy, i, 1);
    return;
  }
  for (uint32_t i = 0; i < n;) {
    uint32_t len = 1;
    if (DecodeText(bytes + i, 1, cp, text) != kCodePageOk || text.size() != 1 || text[0] == 0xFFFD) {
      if (i + 1 < n && DecodeText(bytes + i, 2, cp, text) == kCodePageOk && text.size() == 1) len = 2;
      else text.assign(1, U'\uFFFD');
    }
    Push(run, text[0], dx, dy, i, len);
    i += len;
  }
}

// UTF-16 units (or glyph indices) with their Dx; a surrogate pair is one
// character with the advance of both units.
void DecodeWide(const EmfText& t, bool glyphs, const std::vector<double>& dx, const std::vector<double>& dy,
                TextRun& run) {
  for (uint32_t i = 0; i < t.chars;) {
    uint32_t c = t.Unit(i);
    uint32_t len = 1;
    if (!glyphs && c >= 0xD800 && c < 0xDC00 && i + 1 < t.chars) {
      uint32_t lo = t.Unit(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00), len = 2;
    }
    Push(run, c, dx, dy, i, len);
    i += len;
  }
}

TextRun RunFromText(Player& p, const EmfText& t, int graphicsMode) {
  TextRun run;
  run.reference = t.reference;
  run.options = t.options;
  run.rect = t.rect;
  run.graphicsMode = graphicsMode;
  run.glyphIndices = (t.options & kEtoGlyphIndex) != 0;
  std::vector<double> dx, dy;
  if (t.dx) {
    bool pdy = (t.options & kEtoPdy) != 0;
    for (uint32_t i = 0; i < t.chars; ++i) {
      dx.push_back(t.Dx(pdy ? 2 * i : i));
      dy.push_back(pdy ? t.Dx(2 * i + 1) : 0);
    }
    run.haveDx = true;
  }
  if (t.wide || run.glyphIndices) {
    DecodeWide(t, run.glyphIndices, dx, dy, run);
  } else {
    int charset = p.dc.font ? static_cast<int>(p.dc.font->logFont.charSet) : static_cast<int>(kCharsetDefault);
    DecodeAnsi(t.string, t.chars, charset, dx, dy, run);
  }
  return run;
}

struct Layout {
  cairo_matrix_t L;         // text space -> device (linear)
  DPoint origin;            // device point of the text-space origin (the reference point)
  double scaleX = 1;        // device pixels per text unit along the baseline (unrotated)
  double scaleY = 1;
  bool compatible = true;
};

Layout MakeLayout(Player& p, const TextRun& run, const EmfLogFont& lf, const PointL& reference) {
  Layout out;
  out.compatible = run.graphicsMode != kGmAdvanced;
  out.origin = ToDeviceRounded(p, reference.x, reference.y);
  double theta = lf.escapement / 10.0 * kPi / 180.0;
  cairo_matrix_t rot;
  // Counterclockwise on a y-down plane: (1, 0) -> (cos, -sin).
  cairo_matrix_init(&rot, std::cos(theta), -std::sin(theta), std::sin(theta), std::cos(theta), 0, 0);
  if (out.compatible) {
    DPoint vx = DeviceVector(p, 1, 0), vy = DeviceVector(p, 0, 1);
    out.scaleX = std::hypot(vx.x, vx.y);
    out.scaleY = std::hypot(vy.x, vy.y);
    cairo_matrix_t scale;
    cairo_matrix_init_scale(&scale, out.scaleX, out.scaleY);
    cairo_matrix_multiply(&out.L, &scale, &rot);  // scale first, then the device rotation
  } else {
    cairo_matrix_t a = p.toDevice;
    a.x0 = a.y0 = 0;
    cairo_matrix_t flip;
    cairo_matrix_init_scale(&flip, 1, (a.xx * a.yy - a.xy * a.yx) < 0 ? -1 : 1);
    cairo_matrix_t af;
    cairo_matrix_multiply(&af, &flip, &a);
    cairo_matrix_multiply(&out.L, &rot, &af);
    out.scaleX = std::hypot(a.xx, a.yx);
    out.scaleY = std::hypot(a.xy, a.yy);
  }
  return out;
}

DPoint Apply(const Layout& lay, double tx, double ty) {
  cairo_matrix_transform_distance(&lay.L, &tx, &ty);
  return DPoint{ClampCoord(lay.origin.x + tx), ClampCoord(lay.origin.y + ty)};
}

// A text-space rectangle as a device polygon.
Path TextBox(const Layout& lay, double x0, double y0, double x1, double y1) {
  Path box;
  box.MoveTo(Apply(lay, x0, y0));
  box.LineTo(Apply(lay, x1, y0));
  box.LineTo(Apply(lay, x1, y1));
  box.LineTo(Apply(lay, x0, y1));
  box.Close();
  return box;
}

// Fills a device shape in a solid colour under the clip (and clip rect).
void FillText(Player& p, const Path& shape, uint32_t colorref, const IRect* clip) {
  if (!PrepareClip(p)) return;
  cairo_t* cr = p.cr;
  cairo_save(cr);
  if (clip) {
    cairo_rectangle(cr, clip->x0, clip->y0, clip->x1 - clip->x0, clip->y1 - clip->y0);
    cairo_clip(cr);
  }
  AddCairoPath(cr, shape, 0, 0);
  SetCairoColor(cr, colorref);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
}

void AddGlyphOutlines(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, Path& out) {
  cairo_new_path(cr);
  cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  if (!path || path->status != CAIRO_STATUS_SUCCESS) {
    if (path) cairo_path_destroy(path);
    return;
  }
  Path shape;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    auto pt = [&](int k) { return DPoint{ClampCoord(d[k].point.x), ClampCoord(d[k].point.y)}; };
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO: shape.MoveTo(pt(1)); break;
      case CAIRO_PATH_LINE_TO: shape.LineTo(pt(1)); break;
      case CAIRO_PATH_CURVE_TO: shape.CurveTo(pt(1), pt(2), pt(3)); break;
      case CAIRO_PATH_CLOSE_PATH: shape.Close(); break;
    }
  }
  cairo_path_destroy(path);
  out.Append(shape);
}

void DrawRun(Player& p, const TextRun& run) {
  DcState& dc = p.dc;
  if (!dc.font) return;
  const EmfLogFont& lf = dc.font->logFont;
  Path* recording = RecordingPath(p);
  const bool updateCp = (dc.textAlign & kTaUpdateCp) != 0;
  Layout lay = MakeLayout(p, run, lf, updateCp ? dc.current : run.reference);
  const IRect rect = DeviceRect(p, run.rect);
  const IRect* clipRect = (run.options & kEtoClipped) ? &rect : nullptr;

  // ETO_OPAQUE fills its rectangle whatever the bk mode (never in a path).
  if (!recording && (run.options & kEtoOpaque) && !rect.Empty()) {
    Path box;
    box.MoveTo(DPoint{static_cast<double>(rect.x0), static_cast<double>(rect.y0)});
    box.LineTo(DPoint{static_cast<double>(rect.x1), static_cast<double>(rect.y0)});
    box.LineTo(DPoint{static_cast<double>(rect.x1), static_cast<double>(rect.y1)});
    box.LineTo(DPoint{static_cast<double>(rect.x0), static_cast<double>(rect.y1)});
    box.Close();
    FillText(p, box, dc.bkColor, nullptr);
  }
  if (run.codes.empty()) return;
  const ResolvedFont* rf = Resolve(p, *dc.font);
  if (!rf || !rf->ok) return;  // no font answers: nothing to draw with
  const FontMetrics& m = rf->metrics;
  const double upm = m.unitsPerEm;
  const double sx = std::max(lay.scaleX, 1e-9), sy = std::max(lay.scaleY, 1e-9);

  // The em in device pixels: the LOGFONT height through the y scale,
  // rounded as GDI rounds it, and bounded by the surface.
  double hDev = std::floor(std::fabs(static_cast<double>(lf.height)) * sy + 0.5);
  if (lf.height != 0 && hDev < 1) hDev = 1;
  int32_t hSigned = static_cast<int32_t>(std::min(hDev, 1e6)) * (lf.height < 0 ? -1 : 1);
  double emDev = EmSizeForHeight(m, hSigned);
  if (lf.height == 0 && !lay.compatible) emDev *= std::min(sy, 1e3);
  // Glyphs larger than a few surfaces show nothing useful; FreeType refuses
  // huge sizes, and cairo would then leave the context in an error state.
  const double sizeLimit = 4.0 * std::max(p.width, p.height) + 64;
  emDev = std::min(emDev, sizeLimit);
  double hscale = 1;
  if (lf.width != 0 && m.averageWidth > 0 && emDev > 0)
    hscale = std::clamp(std::fabs(static_cast<double>(lf.width)) * sx / (m.averageWidth * emDev / upm), 0.01, 100.0);
  // The glyph matrix in text units: GM_ADVANCED without a width keeps the
  // mapping's own aspect, everything else draws glyphs at their own.
  const double gx = (!lay.compatible && lf.width == 0) ? emDev / sy : emDev * hscale / sx;
  const double gy = emDev / sy;
  const double ascent = m.ascent * gy / upm, descent = m.descent * gy / upm;

  // Glyphs and advances in text units.
  FT_Face face = rf->face.get();
  const size_t n = run.codes.size();
  std::vector<uint32_t> gids(n);
  std::vector<double> adv(n), rise(n, 0);
  for (size_t i = 0; i < n; ++i) {
    gids[i] = run.glyphIndices ? run.codes[i] : GlyphFor(face, run.codes[i]);
    if (run.haveDx) {
      adv[i] = run.dx[i];
      rise[i] = -run.dy[i];
    } else {
      FT_Fixed a = 0;
      FT_Get_Advance(face, gids[i], FT_LOAD_NO_SCALE, &a);
      adv[i] = a * gx / upm;
      if (lay.compatible) adv[i] = std::floor(adv[i] * sx + 0.5) / sx;  // GDI's widths are whole pixels
    }
  }
  double width = 0, height = 0;
  for (size_t i = 0; i < n; ++i) width += adv[i], height += rise[i];
  const uint32_t horizontal = dc.textAlign & kTaHorizontalMask, vertical = dc.textAlign & kTaVerticalMask;
  const double ax = horizontal == kTaRight ? -width : horizontal == kTaCenter ? -width / 2 : 0;
  const double ay = vertical == kTaBaseline ? 0 : vertical == kTaBottom ? -descent : ascent;

  // The OPAQUE text box, unless an ETO_OPAQUE rectangle was filled.
  if (!recording && dc.bkMode == kBkOpaque && !(run.options & kEtoOpaque))
    FillText(p, TextBox(lay, ax, ay - ascent, ax + width, ay + descent), dc.bkColor, clipRect);

  cairo_matrix_t glyph, fm;
  cairo_matrix_init(&glyph, gx, 0, rf->match.obliqueSynthetic ? -kObliqueShear * gy : 0, gy, 0, 0);
  cairo_matrix_multiply(&fm, &glyph, &lay.L);
  const double det = fm.xx * fm.yy - fm.xy * fm.yx;
  const double glyphSize = std::max(std::hypot(fm.xx, fm.yx), std::hypot(fm.xy, fm.yy));
  if (emDev >= 0.5 && std::isfinite(det) && std::fabs(det) > 1e-6 && glyphSize <= sizeLimit &&
      (recording || PrepareClip(p))) {
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(n);
    double cx = 0, cy = 0;
    const double margin = 2 * emDev + 2;
    for (size_t i = 0; i < n; ++i) {
      DPoint o = Apply(lay, ax + cx, ay + cy);
      cx += adv[i];
      cy += rise[i];
      bool off = o.x < -margin || o.y < -margin || o.x > p.width + margin || o.y > p.height + margin;
      if (!recording && off) continue;
      glyphs.push_back(cairo_glyph_t{gids[i], o.x, o.y});
    }
    cairo_t* cr = p.cr;
    cairo_save(cr);
    if (!recording && clipRect) {
      cairo_rectangle(cr, rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
      cairo_clip(cr);
    }
    cairo_set_font_face(cr, rf->cairoFace);
    cairo_set_font_matrix(cr, &fm);
    cairo_font_options_t* opts = cairo_font_options_create();
    bool mono = lf.quality == kQualityNonAntialiased;
    cairo_font_options_set_antialias(opts, mono ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, opts);
    cairo_font_options_destroy(opts);
    if (!glyphs.empty()) {
      if (recording) {
        AddGlyphOutlines(cr, glyphs, *recording);
      } else {
        SetCairoColor(cr, dc.textColor);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      }
    }
    cairo_restore(cr);
  }

  // Underline and strikeout: bars in the text colour, at least a pixel thick.
  if (!recording && (lf.underline || lf.strikeOut) && width != 0) {
    const double unit = gy / upm, minBar = 1 / sy;
    auto bar = [&](double top, double thick) {
      FillText(p, TextBox(lay, ax, ay + top, ax + width, ay + top + std::max(thick, minBar)), dc.textColor, clipRect);
    };
    if (lf.underline) {
      if (m.underlineThickness > 0)
        bar(-m.underlinePosition * unit, m.underlineThickness * unit);
      else
        bar(0, ascent / 20 + minBar);
    }
    if (lf.strikeOut) {
      double pos = m.strikeoutPosition > 0 ? m.strikeoutPosition * unit : ascent / 2;
      double thick = m.strikeoutSize > 0 ? m.strikeoutSize * unit : ascent / 20 + minBar;
      bar(-pos, thick);
    }
  }

  if (updateCp && horizontal != kTaCenter) {
    // TA_LEFT moves to the end of the run, TA_RIGHT to its left end.
    double dir = horizontal == kTaRight ? -1 : 1;
    DPoint end = Apply(lay, dir * width, dir * height);
    double lx, ly;
    if (ToLogical(p, end, &lx, &ly))
      dc.current = PointL{static_cast<int32_t>(RoundCoord(ClampCoord(lx))), static_cast<int32_t>(RoundCoord(ClampCoord(ly)))};
  }
}

}  // namespace

namespace {

// Text records carry the recording DC's graphics mode: the best evidence of
// the mode the box shapes around them were recorded in.
void NoteGraphicsMode(Player& p, uint32_t mode) {
  if (mode == kGmCompatible || mode == kGmAdvanced) p.advanced = mode == kGmAdvanced;
}

}  // namespace

int PlayTextRecord(Player& p, const EmfRecord& r) {
  switch (r.type) {
    case kEmrExtTextOutA:
    case kEmrExtTextOutW: {
      auto v = ReadExtTextOut(r);
      if (!v) return kRecordBad;
      NoteGraphicsMode(p, v->graphicsMode);
      DrawRun(p, RunFromText(p, v->text, static_cast<int>(v->graphicsMode)));
      return kRecordDone;
    }
    case kEmrPolyTextOutA:
    case kEmrPolyTextOutW: {
      auto v = ReadPolyTextOut(r);
      if (!v) return kRecordBad;
      NoteGraphicsMode(p, v->graphicsMode);
      for (uint32_t i = 0; i < v->count; ++i) {
        auto t = ReadPolyTextEntry(r, i);
        if (!t) return kRecordBad;
        DrawRun(p, RunFromText(p, *t, static_cast<int>(v->graphicsMode)));
      }
      return kRecordDone;
    }
    case kEmrSmallTextOut: {
      auto v = ReadSmallTextOut(r);
      if (!v) return kRecordBad;
      NoteGraphicsMode(p, v->graphicsMode);
      TextRun run;
      run.reference = v->reference;
      run.options = v->options;
      if (v->hasRect) run.rect = v->rect;
      run.graphicsMode = static_cast<int>(v->graphicsMode);
      run.glyphIndices = (v->options & kEtoGlyphIndex) != 0;
      for (uint32_t i = 0; i < v->chars; ++i) run.codes.push_back(v->Unit(i));
      run.dx.assign(run.codes.size(), 0);
      run.dy.assign(run.codes.size(), 0);
      if (!v->hasRect) run.options &= ~(kEtoOpaque | kEtoClipped);
      DrawRun(p, run);
      return kRecordDone;
    }
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
