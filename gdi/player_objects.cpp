// The object table: pens, brushes, fonts and palettes that the metafile
// creates in its own slots, the stock objects, selection and deletion.
//
// Objects are immutable (palettes aside, which SETPALETTEENTRIES edits in
// place) and shared: the DC and its saved states hold their own references,
// so an object deleted while selected keeps drawing until something else is
// selected, as GDI defers such a deletion.
#include <cstring>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Bounds what a record's count can make a palette hold. Creation and resizing both clamp to it, so
// a count of 5000 gives 1024 entries.
constexpr uint32_t kMaxPaletteEntries = 1024;

// The width stays 0, which PenDeviceWidth turns into a line one device pixel wide under any
// transform.
std::shared_ptr<const Pen> MakePen(uint32_t style, uint32_t colorref) {
  auto pen = std::make_shared<Pen>();
  pen->style = style;
  pen->paint = SolidPaint(colorref);
  return pen;
}

std::shared_ptr<const Paint> MakeSolidBrush(uint32_t colorref) {
  return std::make_shared<const Paint>(SolidPaint(colorref));
}

// Fills both forms of a font, the LOGFONT and the request, from the same values, since the DC
// shares them as one object.
std::shared_ptr<const Font> MakeStockFont(const char* face, int32_t height, int32_t width, int32_t weight,
                                          uint8_t charset, uint8_t pitchAndFamily) {
  auto font = std::make_shared<Font>();
  EmfLogFont& lf = font->logFont;
  lf.height = height;
  lf.width = width;
  lf.weight = weight;
  lf.charSet = charset;
  lf.pitchAndFamily = pitchAndFamily;
  size_t n = 0;
  // Stops at 32 characters and copies no terminator, so faceLength is what tells readers where the
  // name ends.
  for (; face[n] && n < 32; ++n) lf.faceName[n] = static_cast<char16_t>(face[n]);
  lf.faceLength = static_cast<uint32_t>(n);
  FontRequest& rq = font->request;
  SetFaceName(rq, face);
  rq.height = height;
  rq.width = width;
  rq.weight = weight;
  rq.charset = charset;
  rq.pitchAndFamily = pitchAndFamily;
  return font;
}

// The slot to create an object in, growing the table when a record's index lies beyond the
// header's handle count. Growth can move the vector, so the pointer holds only until the next call
// that grows it. The kMaxObjects limit also rejects indices with the stock flag, so records cannot
// overwrite stock objects.
Object* Slot(Player& p, uint32_t index) {
  if (index == 0 || index >= kMaxObjects) return nullptr;  // 0 is the metafile itself
  if (index >= p.objects.size()) p.objects.resize(index + 1);
  return &p.objects[index];
}

// The slot is reset first so that no pointer of an earlier kind survives a reused index. The slot
// must not be null; callers test the result of Slot before this.
void Put(Object* slot, std::shared_ptr<const Pen> pen) {
  *slot = Object{};
  slot->kind = kObjPen;
  slot->pen = std::move(pen);
}

void Put(Object* slot, Paint brush) {
  *slot = Object{};
  slot->kind = kObjBrush;
  slot->brush = std::make_shared<const Paint>(std::move(brush));
}

// Looks an index up without growing the table. With the stock flag set the rest is an index into
// p.stock, so 0x80000007 names stock[7], the black pen. Empty, deleted and out-of-range slots all
// give nullptr, so callers need no check of their own.
Object* Existing(Player& p, uint32_t index) {
  if (index & kStockObjectFlag) {
    uint32_t id = index & ~kStockObjectFlag;
    return id < sizeof p.stock / sizeof p.stock[0] && p.stock[id].kind != kObjNone ? &p.stock[id]
                                                                                    : nullptr;
  }
  if (index == 0 || index >= p.objects.size() || p.objects[index].kind == kObjNone) return nullptr;
  return &p.objects[index];
}

// A pattern tile from a record's DIB; mono tiles (CREATEMONOBRUSH with
// palette indices or a black-then-white table) keep their bits.
std::shared_ptr<const Pattern> MakePattern(Player& p, const EmfDib& dib, bool monoRecord) {
  auto pattern = std::make_shared<Pattern>();
  int bitCount = 0;
  // A row count of 0 means the DIB holds all its rows. On failure the callers get nullptr and
  // store a paint of kind kPaintNone.
  if (!DecodeBitmap(p, dib, false, 0, pattern->bitmap, &bitCount)) return nullptr;
  if (monoRecord && bitCount == 1) {
    bool mono = dib.usage == kDibPalIndices;
    const DibInfo& info = dib.info;
    // Both table entries must lie inside the bitmap info before they are read: with a table at
    // offset 40 and 4-byte entries, bmiSize must be at least 48. Three bytes per entry are
    // compared, hence the minimum entry size.
    if (!mono && dib.usage == kDibRgbColors && info.tableEntries >= 2 && info.tableEntrySize >= 3 &&
        uint64_t{info.tableOffset} + 2 * info.tableEntrySize <= dib.bmiSize) {
      const uint8_t* t = dib.bmi + info.tableOffset;
      const uint8_t* u = t + info.tableEntrySize;
      mono = t[0] == 0 && t[1] == 0 && t[2] == 0 && u[0] == 0xFF && u[1] == 0xFF && u[2] == 0xFF;
    }
    // Colouring at drawing time needs the bit of each pixel, so a tile without indices keeps its
    // decoded colours instead.
    pattern->mono = mono && !pattern->bitmap.index.empty();
  }
  return pattern;
}

// Starts from a solid paint, so a style not handled here, or a hatch number beyond kHsDiagCross,
// still paints in the plain colour.
Paint BrushPaint(uint32_t style, uint32_t color, uint32_t hatch) {
  Paint paint = SolidPaint(color);
  if (style == kBsNull) {
    paint.kind = kPaintNone;
  } else if (style == kBsHatched && hatch <= kHsDiagCross) {
    paint.kind = kPaintHatch;
    paint.hatch = hatch;
  }
  return paint;
}

void CreateFont(Player& p, const EmfFontRecord& f, Object& slot) {
  auto font = std::make_shared<Font>();
  font->logFont = f.font;
  // A fontQuality of 0 or more overrides the file's quality; a negative one keeps it. This comes
  // before the request is filled, so both forms carry the same value.
  if (p.options.fontQuality >= 0) font->logFont.quality = static_cast<uint8_t>(p.options.fontQuality);
  const EmfLogFont& lf = font->logFont;
  FontRequest& rq = font->request;
  SetFaceNameUtf16(rq, lf.faceName, lf.faceLength);
  rq.height = lf.height;
  rq.width = lf.width;
  rq.weight = lf.weight;
  rq.italic = lf.italic != 0;
  rq.charset = lf.charSet;
  rq.pitchAndFamily = lf.pitchAndFamily;
  rq.quality = lf.quality;
  slot = Object{};
  slot.kind = kObjFont;
  slot.font = std::move(font);
}

int PlayPalette(Player& p, const EmfRecord& r) {
  if (r.type == kEmrResizePalette) {
    // An EMF record starts with its type and size, four bytes each, so its own fields begin at
    // offset 8.
    auto index = r.U32(8);
    auto count = r.U32(12);
    if (!index || !count) return kRecordBad;
    Object* o = Existing(p, *index);
    // Resizing works on the shared palette, so a DC or saved state that has it selected sees the
    // new size at once. Added entries are 0, black. Stock palettes are left alone.
    if (o && o->kind == kObjPalette && o->palette && !(*index & kStockObjectFlag))
      o->palette->entries.resize(*count < kMaxPaletteEntries ? *count : kMaxPaletteEntries, 0);
    return kRecordDone;
  }
  auto pal = ReadPalette(r);
  if (!pal) return kRecordBad;
  if (r.type == kEmrCreatePalette) {
    Object* slot = Slot(p, pal->index);
    // An unusable index only skips the record and playback goes on; kRecordBad is kept for records
    // that cannot be read.
    if (!slot) return kRecordDone;
    auto palette = std::make_shared<Palette>();
    uint32_t n = pal->count < kMaxPaletteEntries ? pal->count : kMaxPaletteEntries;
    palette->entries.reserve(n);
    // The mask drops the flags byte of each PALETTEENTRY and leaves red, green and blue.
    for (uint32_t i = 0; i < n; ++i) palette->entries.push_back(pal->Entry(i) & 0xFFFFFFu);
    *slot = Object{};
    slot->kind = kObjPalette;
    slot->palette = std::move(palette);
    return kRecordDone;
  }
  // SETPALETTEENTRIES edits a palette of the table in place.
  Object* o = Existing(p, pal->index);
  if (!o || o->kind != kObjPalette || !o->palette || (pal->index & kStockObjectFlag)) return kRecordDone;
  std::vector<uint32_t>& e = o->palette->entries;
  // Entries past the palette's end are ignored and never grow it: with 16 entries, start 14 and
  // count 5, only 14 and 15 are written. The 64-bit i keeps the sum from wrapping at 32 bits.
  for (uint64_t i = 0; i < pal->count && pal->start + i < e.size(); ++i)
    e[static_cast<size_t>(pal->start + i)] = pal->Entry(static_cast<uint32_t>(i)) & 0xFFFFFFu;
  return kRecordDone;
}

}  // namespace

Paint SolidPaint(uint32_t colorref) {
  Paint paint;
  paint.kind = kPaintSolid;
  paint.color = colorref & 0xFFFFFFu;
  return paint;
}

// Needs p.emf set, as the table is sized from the header. The extra slot is for index 0, which
// names the metafile and stays empty.
void InitObjects(Player& p) {
  size_t handles = p.emf->header.handles;
  p.objects.assign(handles + 1, Object{});
  // Stock brushes 0 to 4, from white through three greys to black.
  const uint32_t brushColors[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  for (int i = 0; i < 5; ++i) {
    p.stock[i].kind = kObjBrush;
    p.stock[i].brush = MakeSolidBrush(brushColors[i]);
  }
  p.stock[5].kind = kObjBrush;
  p.stock[5].brush = std::make_shared<const Paint>(BrushPaint(kBsNull, 0, 0));
  p.stock[6].kind = p.stock[7].kind = p.stock[8].kind = kObjPen;
  p.stock[6].pen = MakePen(kPsSolid, 0xFFFFFF);
  p.stock[7].pen = MakePen(kPsSolid, 0x000000);
  // Only the style word marks this pen as null; its paint is an ordinary solid black.
  p.stock[8].pen = MakePen(kPsNull, 0x000000);
  // Stock fonts as a 96-dpi Windows installs them.
  struct StockFont {
    uint32_t id;
    const char* face;
    // As in a LOGFONT, a positive height is that of the character cell and a negative one that of
    // the characters alone. A width of 0 leaves the width to the font.
    int32_t height, width, weight;
    uint8_t charset, pitchAndFamily;
  };
  static const StockFont kFonts[] = {
      {kStockOemFixedFont, "Terminal", 12, 8, 400, 255, kPitchFixed | kFamilyModern},
      {kStockAnsiFixedFont, "Courier", 12, 9, 400, 0, kPitchFixed | kFamilyModern},
      {kStockAnsiVarFont, "MS Sans Serif", 12, 0, 400, 0, kPitchVariable | kFamilySwiss},
      {kStockSystemFont, "System", 16, 0, 700, 0, kPitchVariable | kFamilySwiss},
      {kStockDeviceDefaultFont, "System", 16, 0, 700, 0, kPitchVariable | kFamilySwiss},
      {kStockSystemFixedFont, "Fixedsys", 15, 8, 400, 0, kPitchFixed | kFamilyModern},
      {kStockDefaultGuiFont, "MS Shell Dlg", -11, 0, 400, 1, kPitchVariable | kFamilySwiss},
  };
  for (const StockFont& f : kFonts) {
    // The low byte of a stock id is its slot, so 0x8000000D goes to stock[13]. It must stay below
    // the array's 0x14 entries, as nothing checks it here.
    Object& o = p.stock[f.id & 0xFF];
    o.kind = kObjFont;
    o.font = MakeStockFont(f.face, f.height, f.width, f.weight, f.charset, f.pitchAndFamily);
  }
  Object& pal = p.stock[kStockDefaultPalette & 0xFF];
  pal.kind = kObjPalette;
  pal.palette = std::make_shared<Palette>();
  for (int i = 0; i < kDefaultPaletteSize; ++i) pal.palette->entries.push_back(DefaultPaletteColor(i));
  p.stock[kStockDcBrush & 0xFF].kind = kObjBrush;
  p.stock[kStockDcBrush & 0xFF].brush = MakeSolidBrush(0xFFFFFF);
  p.stock[kStockDcPen & 0xFF].kind = kObjPen;
  p.stock[kStockDcPen & 0xFF].pen = MakePen(kPsSolid, 0x000000);
}

// An index that names another kind of object gives nullptr too, just like an empty slot.
std::shared_ptr<const Paint> BrushAt(Player& p, uint32_t index) {
  Object* o = Existing(p, index);
  return o && o->kind == kObjBrush ? o->brush : nullptr;
}

// Creating into a slot in use replaces only the table's reference. A DC that has the old object
// selected keeps drawing with it until the next selection.
int PlayObjectRecord(Player& p, const EmfRecord& r) {
  switch (r.type) {
    case kEmrCreatePen: {
      auto v = ReadCreatePen(r);
      if (!v) return kRecordBad;
      Object* slot = Slot(p, v->index);
      if (!slot) return kRecordDone;
      auto pen = std::make_shared<Pen>();
      pen->style = v->style;
      // Widened to 64 bits before the sign is dropped, so that even -2147483648 has a positive
      // counterpart, which still fits the unsigned width.
      int64_t w = v->width.x;
      pen->width = static_cast<uint32_t>(w < 0 ? -w : w);
      pen->paint = SolidPaint(v->color);
      Put(slot, std::move(pen));
      return kRecordDone;
    }
    case kEmrExtCreatePen: {
      auto v = ReadExtCreatePen(r);
      if (!v) return kRecordBad;
      Object* slot = Slot(p, v->index);
      if (!slot) return kRecordDone;
      auto pen = std::make_shared<Pen>();
      pen->style = v->style;
      pen->extended = true;
      pen->width = v->width;
      if (v->brushStyle == kBsDibPattern || v->brushStyle == kBsDibPatternPt) {
        auto pattern = v->hasDib ? MakePattern(p, v->dib, false) : nullptr;
        // The kind is chosen before the move on the next line, which leaves the local pointer
        // null. A missing or undecodable DIB makes the stroke paint nothing.
        pen->paint.kind = pattern ? kPaintPattern : kPaintNone;
        pen->paint.pattern = std::move(pattern);
      } else {
        pen->paint = BrushPaint(v->brushStyle, v->color, v->hatch);
      }
      if ((v->style & kPsStyleMask) == kPsUserStyle) {
        // At most 16 dash entries are kept; further ones are dropped.
        uint32_t n = v->styleCount < 16 ? v->styleCount : 16;
        for (uint32_t i = 0; i < n; ++i) pen->userStyle.push_back(v->StyleEntry(i));
      }
      Put(slot, std::move(pen));
      return kRecordDone;
    }
    case kEmrCreateBrushIndirect: {
      auto v = ReadCreateBrush(r);
      if (!v) return kRecordBad;
      Object* slot = Slot(p, v->index);
      if (!slot) return kRecordDone;
      Put(slot, BrushPaint(v->style, v->color, v->hatch));
      return kRecordDone;
    }
    case kEmrCreateDibPatternBrushPt:
    case kEmrCreateMonoBrush: {
      auto v = ReadDibBrush(r);
      if (!v) return kRecordBad;
      Object* slot = Slot(p, v->index);
      if (!slot) return kRecordDone;
      // Only CREATEMONOBRUSH may give a tile that takes the DC's colours. A DIB pattern brush
      // keeps its own, even with a black-then-white table.
      auto pattern = MakePattern(p, v->dib, r.type == kEmrCreateMonoBrush);
      Paint paint;
      paint.kind = pattern ? kPaintPattern : kPaintNone;  // an undecodable tile paints nothing
      paint.pattern = std::move(pattern);
      Put(slot, std::move(paint));
      return kRecordDone;
    }
    case kEmrExtCreateFontIndirectW: {
      auto v = ReadExtCreateFont(r);
      if (!v) return kRecordBad;
      Object* slot = Slot(p, v->index);
      if (slot) CreateFont(p, *v, *slot);
      return kRecordDone;
    }
    case kEmrCreatePalette:
    case kEmrSetPaletteEntries:
    case kEmrResizePalette:
      return PlayPalette(p, r);
    case kEmrSelectPalette: {
      auto index = r.U32(8);
      if (!index) return kRecordBad;
      Object* o = Existing(p, *index);
      // The DC shares the palette object, so later SETPALETTEENTRIES and RESIZEPALETTE records on
      // it show through the selection.
      if (o && o->kind == kObjPalette) p.dc.palette = o->palette;
      return kRecordDone;
    }
    // The surface stores RGB words and has no system palette to map entries into, so there is
    // nothing to do.
    case kEmrRealizePalette:
      return kRecordDone;
    case kEmrSelectObject: {
      auto index = r.U32(8);
      if (!index) return kRecordBad;
      Object* o = Existing(p, *index);
      // Selecting an empty or unknown slot leaves the current selection as it was.
      if (!o) return kRecordDone;
      switch (o->kind) {
        case kObjPen: p.dc.pen = o->pen; break;
        case kObjBrush: p.dc.brush = o->brush; break;
        case kObjFont: p.dc.font = o->font; break;
        default: break;  // palettes are selected by SELECTPALETTE
      }
      return kRecordDone;
    }
    case kEmrDeleteObject: {
      auto index = r.U32(8);
      if (!index) return kRecordBad;
      // The slot is emptied but the table does not shrink, so other indices stay valid and this
      // one can be used again. Stock objects and index 0 are ignored.
      if (!(*index & kStockObjectFlag) && *index != 0 && *index < p.objects.size())
        p.objects[*index] = Object{};
      return kRecordDone;
    }
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
