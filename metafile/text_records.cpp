// The text records EXTTEXTOUTA, EXTTEXTOUTW and SMALLTEXTOUT: the string
// turned into the bytes of the selected PDF font's encoding (or multi-byte
// text for the CJK fonts), the opaque box and the clip of the record, then
// one text run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "gdi/codepages.h"
#include "gdi/emf_types.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"
#include "metafile/mapping.h"
#include "metafile/page_writer.h"
#include "metafile/record_handlers.h"
#include "metafile/text_codepages.h"
#include "metafile/text_records.h"

namespace {

bool IsMultiByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

TextRunRect RunRect(const gdi::RectL& r) { return TextRunRect{r.left, r.top, r.right, r.bottom}; }

// The record's rectangle as the clip box, in both passes.
void ClipToRect(const gdi::RectL& rc) {
  float x = static_cast<float>(rc.left), y = static_cast<float>(rc.top);
  ApplyWorldTransform(x, y);
  x = MapModeScaleX(x);
  y = MapModeScaleY(y);
  LogicalToPage(x, y);
  PageToLogical(x, y);
  float w = static_cast<float>(static_cast<int64_t>(rc.right) - rc.left);
  float h = static_cast<float>(static_cast<int64_t>(rc.bottom) - rc.top);
  ApplyWorldScale(w, h);
  w = MapModeScaleX(w);
  h = MapModeScaleY(h);
  LogicalToPageSize(w, h);
  PageToLogicalSize(w, h);
  SetClipBox(x, y, w, h);
}

// ETO_OPAQUE: the rectangle in the background colour, its four corners
// mapped (a rotated or sheared mapping turns it). The colour is set inside
// its own saved state, so the next shape keeps its brush colour.
void FillOpaqueRect(const gdi::RectL& rc, uint32_t recordType, const gdi::EmfRecord& r) {
  float x[4] = {static_cast<float>(rc.left), static_cast<float>(rc.right), static_cast<float>(rc.right),
                static_cast<float>(rc.left)};
  float y[4] = {static_cast<float>(rc.top), static_cast<float>(rc.top), static_cast<float>(rc.bottom),
                static_cast<float>(rc.bottom)};
  for (int i = 0; i < 4; ++i) MapPoint(x[i], y[i]);
  const float minX = std::min({x[0], x[1], x[2], x[3]}), maxX = std::max({x[0], x[1], x[2], x[3]});
  const float minY = std::min({y[0], y[1], y[2], y[3]}), maxY = std::max({y[0], y[1], y[2], y[3]});
  if (MetaState.measuring) {
    for (int i = 0; i < 4; ++i) ExtendMeasuredBounds(x[i], y[i]);
    return;
  }
  if (!MetaWriting() || !IsBoxVisible(recordType, &r, minX, minY, maxX - minX, maxY - minY)) return;
  if (!PageSaveState(1)) return;
  PageSetRgbFill(MetaState.bkRed, MetaState.bkGreen, MetaState.bkBlue);
  const bool upright = x[0] == x[3] && x[1] == x[2] && y[0] == y[1] && y[2] == y[3];
  if (upright) {
    PathRectangle(minX, minY, maxX - minX, maxY - minY);
  } else {
    PathMoveTo(x[0], y[0]);
    for (int i = 1; i < 4; ++i) PathLineTo(x[i], y[i]);
    PathClosePath();
  }
  PaintPath(kPaintFill);
  PageRestoreState();
}

// The default byte of a character the code page cannot show.
char DefaultByte(int u) {
  if (!MetaState.fontSubstituted) return '*';
  return static_cast<char>(RemapWideChar(static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)));
}

// The nearest letter of `text` before / after position i, combining marks
// skipped; 0 when there is none.
int PreviousLetter(const std::vector<int>& text, size_t i) {
  while (i > 0) {
    --i;
    if (!IsArabicMark(text[i])) return text[i];
  }
  return 0;
}

int NextLetter(const std::vector<int>& text, size_t i) {
  for (++i; i < text.size(); ++i)
    if (!IsArabicMark(text[i])) return text[i];
  return 0;
}

// One byte per unit in the selected font's code page; Arabic shaped first
// when the contextual forms are in use.
std::string UnitsToBytes(const std::vector<int>& units) {
  std::string out;
  out.reserve(units.size() + 1);
  const bool shape = MetaState.fontCodePage == 1256 && !Settings.arabicStandardForms;
  for (size_t i = 0; i < units.size(); ++i) {
    int u = units[i];
    if (shape) u = ShapeArabicChar(u, PreviousLetter(units, i), NextLetter(units, i));
    out.push_back(UnicodeToCodepageByte(u, MetaState.fontCodePage, DefaultByte(u)));
  }
  return out;
}

// The code page that decides the route: a forced code page counts as 1252.
int RouteCodePage() {
  const int cp = MetaState.fontCodePage;
  return Settings.forceCodepage == cp ? 1252 : cp;
}

// Multi-byte text of a CJK code page; units that do not convert are left out.
std::string UnitsToMultiByte(const gdi::EmfText& t) {
  std::string out;
  out.reserve(size_t{t.chars} * 2 + 1);
  gdi::CodePageEncoder encoder(MetaState.fontCodePage);
  for (uint32_t i = 0; i < t.chars; ++i) {
    const char16_t u = t.Unit(i);
    if (u <= 0x7F) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    uint8_t bytes[4];
    const int n = encoder.ok() ? encoder.Encode(u, bytes) : -1;
    for (int k = 0; k < n; ++k) out.push_back(static_cast<char>(bytes[k]));
  }
  return out;
}

bool HasNonAscii(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Multi-byte text under a font that is not one of libHaru's CJK fonts (an
// installed Latin face asked for in a CJK charset): libHaru's CJK font of
// the code page draws the run, so the characters stay the words. Text that
// is all ASCII keeps the selected face.
void DrawMultiByte(const std::string& bytes, int x, int y, const TextRunRect& bounds) {
  const HPDF_Font selected = MetaState.selectedPdfFont;
  HPDF_Font cjk = nullptr;
  MetaFontRecord stand;
  const char* family = CharsetCjkFamily(static_cast<uint32_t>(MetaState.fontCodePage), false);
  if (family != nullptr && !SelectedFontIsCjk() && HasNonAscii(bytes)) {
    std::snprintf(stand.faceName, sizeof stand.faceName, "%s%s", family, MetaState.fontBold ? ",Bold" : "");
    stand.codePage = static_cast<uint32_t>(MetaState.fontCodePage);
    cjk = GetFontForCodePage(&stand);
  }
  if (cjk == nullptr) return DrawMultiByteText(bytes.c_str(), x, y, bounds);
  MetaState.selectedPdfFont = cjk;
  PageSetFontAndSize(cjk, MetaState.fontSize);
  DrawMultiByteText(bytes.c_str(), x, y, bounds);
  MetaState.selectedPdfFont = selected;
  PageSetFontAndSize(selected, MetaState.fontSize);
}

void DumpUnit(bool glyphs, int g, int u) {
  if (glyphs) {
    if (u >= 0x20 && u <= 0xFF)
      LogAppend(" %d (U+%04x %c)", g, u, u);
    else
      LogAppend(" %d (U+%04x)", g, u);
  } else if (u >= 0x20 && u <= 0xFF) {
    LogAppend(" U+%04x %c", u, u);
  } else {
    LogAppend(" U+%04x", u);
  }
}

// The units of a W record as characters: glyph indices through the glyph map.
std::vector<int> WideCharacters(const gdi::EmfText& t, bool glyphs, bool dump) {
  std::vector<int> units(t.chars);
  if (dump) LogCallStart(glyphs ? "  Glyph Index (Unicode):" : "  Unicode:");
  for (uint32_t i = 0; i < t.chars; ++i) {
    const uint16_t g = t.Unit(i);
    units[i] = glyphs ? GlyphToUnicode(MetaState.fontHandle, g, '*') : g;
    if (dump) DumpUnit(glyphs, g, units[i]);
  }
  if (dump) LogAppendLine("%s", "");
  return units;
}

std::string AnsiBytes(const uint8_t* bytes, uint32_t count) {
  std::string out(reinterpret_cast<const char*>(bytes), count);
  if (MetaState.fontSubstituted)
    for (char& c : out) c = static_cast<char>(RemapAnsiChar(static_cast<unsigned char>(c)));
  return out;
}

// ---- glyphs that no PDF font character shows --------------------------------------

template <typename Text>
std::vector<uint32_t> Units(const Text& t) {
  std::vector<uint32_t> units(t.chars);
  for (uint32_t i = 0; i < t.chars; ++i) units[i] = t.Unit(i);
  return units;
}

// Glyph-index text whose every glyph is a character the selected PDF font
// shows: it is drawn as those characters.
bool GlyphsAreCharacters(const std::vector<uint32_t>& glyphs) {
  for (uint32_t g : glyphs) {
    const int u = GlyphToUnicode(MetaState.fontHandle, static_cast<uint16_t>(g), 0);
    if (u == 0) return false;
    if (u >= 0x100 && UnicodeToCodepageByte(u, MetaState.fontCodePage, 0) == 0) return false;
  }
  return true;
}

// Characters of the symbol area (U+F020-U+F0FF: the bytes of a symbol font
// such as Wingdings) as the glyphs of the matched face, the way the raster
// player finds them; empty when the text has none of them, the face none of
// their glyphs, or a substitution's character map decides the bytes.
std::vector<uint32_t> SymbolGlyphs(const std::vector<uint32_t>& units) {
  std::vector<uint32_t> glyphs;
  if (MetaState.fontSubstituted || MetaState.fontHandle == nullptr) return glyphs;
  bool symbols = false;
  for (uint32_t u : units) symbols = symbols || (u >= 0xF020 && u <= 0xF0FF);
  if (!symbols) return glyphs;
  bool any = false;
  glyphs.reserve(units.size());
  for (uint32_t u : units) {
    glyphs.push_back(FaceGlyphForChar(MetaState.fontHandle, u));
    any = any || glyphs.back() != 0;
  }
  if (!any) glyphs.clear();
  return glyphs;
}

// Glyph-index text that is not all characters of the PDF font, and symbol
// text, drawn as the face's outlines; false when the text goes the
// character way.
bool DrawAsOutlines(const std::vector<uint32_t>& units, bool glyphIndices, int x, int y, const uint32_t* dx,
                    size_t dxCount, uint32_t recordType, const gdi::EmfRecord& r) {
  if (glyphIndices) {
    if (GlyphsAreCharacters(units)) return false;
    return DrawGlyphOutlines(units, x, y, dx, dxCount, recordType, &r);
  }
  const std::vector<uint32_t> glyphs = SymbolGlyphs(units);
  return !glyphs.empty() && DrawGlyphOutlines(glyphs, x, y, dx, dxCount, recordType, &r);
}

// ---- characters outside the font's code page -------------------------------------

// The selected font in another single-byte code page's encoding: the same
// standard font or TrueType file. Null for CJK and symbol fonts.
HPDF_Font SelectedFontInCodePage(uint32_t codePage) {
  const char* face = MetaState.fontFace;
  if (LibHaruCjkCodePage(face, nullptr, 0) != 0 || std::strcmp(face, "Symbol") == 0 ||
      std::strcmp(face, "ZapfDingbats") == 0)
    return nullptr;
  if (!IsBase14Font(face)) return CachedTrueTypeFontForCodePage(face, codePage);
  MetaFontRecord record;
  std::snprintf(record.faceName, sizeof record.faceName, "%s", face);
  record.codePage = codePage;
  return GetFontForCodePage(&record);
}

bool InCodePage(const std::vector<int>& chars, int codePage) {
  for (int u : chars)
    if (u >= 0x80 && gdi::UnicodeToCodePageByte(static_cast<char32_t>(u), codePage) < 0) return false;
  return true;
}

// Unicode text that the font's code page cannot show (Cyrillic under an
// ANSI charset font, as Windows draws it): the first single-byte code page
// that shows every character draws the run, with the same font in that
// page's encoding. False when the text fits the font's own page or no page
// holds it all.
bool DrawInAnotherCodePage(const std::vector<int>& chars, int x, int y, const TextRunRect& bounds,
                           const uint32_t* dx, size_t dxCount, const gdi::EmfRecord& r) {
  const int own = MetaState.fontCodePage;
  if (MetaState.fontSubstituted || own == 1255 || own == 1256 || IsMultiByteCodePage(own) || InCodePage(chars, own))
    return false;
  static constexpr int kPages[] = {1252, 1251, 1253, 1250, 1254, 1257, 874};
  for (int page : kPages) {
    if (page == own || !InCodePage(chars, page)) continue;
    const HPDF_Font font = SelectedFontInCodePage(static_cast<uint32_t>(page));
    if (font == nullptr) return false;
    std::string bytes;
    bytes.reserve(chars.size());
    for (int u : chars)
      bytes.push_back(static_cast<char>(u < 0x80 ? u : gdi::UnicodeToCodePageByte(static_cast<char32_t>(u), page)));
    const HPDF_Font selected = MetaState.selectedPdfFont;
    MetaState.selectedPdfFont = font;
    MetaState.fontCodePage = page;
    PageSetFontAndSize(font, MetaState.fontSize);
    DrawAnsiText(bytes.c_str(), x, y, bounds, dx, dxCount, false, r.type, &r);
    MetaState.selectedPdfFont = selected;
    MetaState.fontCodePage = own;
    PageSetFontAndSize(selected, MetaState.fontSize);
    return true;
  }
  return false;
}

// The record's horizontal advances, one per character: runs place their
// characters by the first chars - 1 and may align by the sum of all.
std::vector<uint32_t> DxValues(const gdi::EmfText& t) {
  std::vector<uint32_t> dx;
  if (t.dx == nullptr || t.chars < 2) return dx;
  const bool pairs = (t.options & gdi::kEtoPdy) != 0;
  const uint32_t count = std::min(t.chars, pairs ? t.dxCount / 2 : t.dxCount);
  dx.resize(count);
  for (uint32_t i = 0; i < count; ++i) dx[i] = static_cast<uint32_t>(t.Dx(pairs ? i * 2 : i));
  return dx;
}

// With TA_UPDATECP a run starts at the current position.
void RunStart(int& x, int& y) {
  MetaState.runAdvanceX = MetaState.runAdvanceY = 0;
  if (!MetaState.updateCurrentPoint) return;
  x = SaturateToInt(MetaState.curLogX);
  y = SaturateToInt(MetaState.curLogY);
}

// With TA_UPDATECP the current position moves past the run, as GDI moves
// it: to its end for left-aligned text, to its start for right-aligned,
// not at all for centred. The record's advances give the logical step
// when there are all of them; else the drawn run's width mapped back.
void RunEnd(const gdi::EmfText* t) {
  MetaConverterState& s = MetaState;
  if (!s.updateCurrentPoint || s.textAlignH == 1) return;
  float vx = 0, vy = 0;
  const bool pairs = t != nullptr && (t->options & gdi::kEtoPdy) != 0;
  if (t != nullptr && t->dx != nullptr && t->chars > 0 && s.fontEscapement == 0 &&
      t->dxCount >= (pairs ? 2 * t->chars : t->chars)) {
    double sx = 0, sy = 0;
    for (uint32_t i = 0; i < t->chars; ++i) {
      sx += pairs ? t->Dx(2 * i) : t->Dx(i);
      if (pairs) sy += t->Dx(2 * i + 1);
    }
    vx = static_cast<float>(sx);
    vy = static_cast<float>(sy);
  } else {
    vx = s.runAdvanceX;
    vy = s.runAdvanceY;
    PageVectorToLogical(vx, vy);
  }
  const float dir = s.textAlignH == 2 ? -1.0f : 1.0f;
  s.curLogX += dir * vx;
  s.curLogY += dir * vy;
  float x = s.curLogX, y = s.curLogY;
  MapPoint(x, y);
  s.curPageX = x;
  s.curPageY = y;
}

}  // namespace

void HandleExtTextOut(const gdi::EmfRecord& r) {
  auto rec = gdi::ReadExtTextOut(r);
  if (!rec) return MetaWarnUnsupported();
  if (!EnsureSelectedFont()) return;
  const gdi::EmfText& t = rec->text;
  int savedClip[4], savedExtent[4];
  for (int i = 0; i < 4; ++i) {
    savedClip[i] = MetaState.clipBox[i];
    savedExtent[i] = MetaState.drawExtent[i];
  }
  const bool clipped = (t.options & gdi::kEtoClipped) != 0;
  if (clipped) ClipToRect(t.rect);
  if (t.options & gdi::kEtoOpaque) FillOpaqueRect(t.rect, r.type, r);

  const bool glyphs = (t.options & gdi::kEtoGlyphIndex) != 0;
  // The box text is fitted into: the record's own rectangle in logical
  // units when it has one, else its bounds.
  const bool hasRect = static_cast<int64_t>(t.rect.right) - t.rect.left > 0;
  const TextRunRect bounds = RunRect(hasRect ? t.rect : rec->bounds);
  int x = t.reference.x, y = t.reference.y;
  RunStart(x, y);
  if (t.chars > 0) {
    const std::vector<uint32_t> dx = DxValues(t);
    const uint32_t* dxData = dx.empty() ? nullptr : dx.data();
    if (r.type == gdi::kEmrExtTextOutA && DrawAsOutlines(Units(t), glyphs, x, y, dxData,
                                                         dx.size(), r.type, r)) {
    } else if (r.type == gdi::kEmrExtTextOutA) {
      // Glyph indices (one byte each here) as their characters.
      const std::string bytes = glyphs ? UnitsToBytes(WideCharacters(t, true, false)) : AnsiBytes(t.string, t.chars);
      DrawAnsiText(bytes.c_str(), x, y, bounds, dxData, dx.size(), glyphs, r.type, &r);
    } else if (DrawAsOutlines(Units(t), glyphs, x, y, dxData, dx.size(), r.type, r)) {
    } else if (!glyphs && IsMultiByteCodePage(RouteCodePage())) {
      DrawMultiByte(UnitsToMultiByte(t), x, y, bounds);
    } else {
      const bool dump = Settings.logGlyphs && !MetaState.measuring;
      const std::vector<int> chars = WideCharacters(t, glyphs, dump);
      if (!DrawInAnotherCodePage(chars, x, y, bounds, dxData, dx.size(), r)) {
        const std::string bytes = UnitsToBytes(chars);
        DrawAnsiText(bytes.c_str(), x, y, bounds, dxData, dx.size(), glyphs, r.type, &r);
      }
    }
  }
  RunEnd(&t);
  if (clipped) {
    for (int i = 0; i < 4; ++i) {
      MetaState.clipBox[i] = savedClip[i];
      MetaState.drawExtent[i] = savedExtent[i];
    }
  }
}

void HandleSmallTextOut(const gdi::EmfRecord& r) {
  auto rec = gdi::ReadSmallTextOut(r);
  if (!rec) return MetaWarnUnsupported();
  if (!EnsureSelectedFont()) return;
  const bool glyphs = (rec->options & gdi::kEtoGlyphIndex) != 0;
  std::string bytes;
  if (rec->chars > 0) {
    if (rec->smallChars && !glyphs) {
      bytes = AnsiBytes(rec->string, rec->chars);
    } else {
      // Glyph indices (8 or 16 bits) as their characters.
      std::vector<int> units(rec->chars);
      for (uint32_t i = 0; i < rec->chars; ++i)
        units[i] = glyphs ? GlyphToUnicode(MetaState.fontHandle, rec->Unit(i), '*') : rec->Unit(i);
      bytes = UnitsToBytes(units);
    }
  }
  int x = rec->reference.x, y = rec->reference.y;
  RunStart(x, y);
  TextRunRect rect;
  if (!rec->hasRect) {
    rect = TextRunRect{x, y, SaturateToInt(MetaState.drawPageWidth), SaturateToInt(MetaState.drawPageHeight)};
  } else {
    rect = RunRect(rec->rect);
    if (rec->options & gdi::kEtoOpaque) FillOpaqueRect(rec->rect, r.type, r);
  }
  if (rec->chars == 0 || !DrawAsOutlines(Units(*rec), glyphs, x, y, nullptr, 0, r.type, r))
    DrawAnsiText(bytes.c_str(), x, y, rect, nullptr, 0, glyphs, r.type, &r);
  RunEnd(nullptr);
}
