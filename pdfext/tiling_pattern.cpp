// Coloured tiling patterns, built on libHaru's object layer (libHaru 2.3.0
// has no pattern API), and their use as a page's fill colour.
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <cmath>
#include <cstdio>

#include "pdfext/pdfext.h"

namespace {

constexpr const char kPatternKey[] = "Pattern";

// NaN, infinity, zero and negative values all fail here, so the products of sizes that pass are
// positive divisors for fmod.
bool Usable(float v) { return std::isfinite(v) && v > 0.0f && v < 32767.0f; }

}  // namespace

// Builds the pattern as a stream dictionary registered in the document's xref, which keeps
// ownership even when null is returned. Its Resources dictionary is empty, so content can't refer
// to fonts or images by name.
HPDF_Dict CreateTilingPattern(HPDF_Doc pdf, float cellWidth, float cellHeight, float scale, const std::string& content,
                              float originX, float originY) {
  if (!HPDF_HasDoc(pdf) || !Usable(cellWidth) || !Usable(cellHeight) || !Usable(scale)) return nullptr;
  // One bad coordinate resets both.
  if (!std::isfinite(originX) || !std::isfinite(originY)) originX = originY = 0;
  // Only the phase matters: the origin moved by whole cells near the page.
  const double cellW = static_cast<double>(cellWidth) * scale, cellH = static_cast<double>(cellHeight) * scale;
  // With cell width 10 and scale 2 the period is 20, so an origin of 50 becomes 10 and -50 becomes
  // -10. The negative remainder is fine, as the tiling repeats in both directions.
  originX = static_cast<float>(std::fmod(static_cast<double>(originX), cellW));
  originY = static_cast<float>(std::fmod(static_cast<double>(originY), cellH));
  HPDF_Dict pattern = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (pattern == nullptr) return nullptr;
  HPDF_Array box = HPDF_Array_New(pdf->mmgr);
  HPDF_Array matrix = HPDF_Array_New(pdf->mmgr);
  HPDF_Dict resources = HPDF_Dict_New(pdf->mmgr);
  if (box == nullptr || matrix == nullptr || resources == nullptr) {
    // The pattern itself belongs to the document's cross-reference table.
    if (box != nullptr) HPDF_Array_Free(box);
    if (matrix != nullptr) HPDF_Array_Free(matrix);
    if (resources != nullptr) HPDF_Dict_Free(resources);
    return nullptr;
  }
  HPDF_STATUS st = HPDF_Array_AddReal(box, 0);
  if (st == HPDF_OK) st = HPDF_Array_AddReal(box, 0);
  if (st == HPDF_OK) st = HPDF_Array_AddReal(box, cellWidth);
  if (st == HPDF_OK) st = HPDF_Array_AddReal(box, cellHeight);
  // The scale sits in the matrix alone: BBox, XStep and YStep stay in unscaled cell units, so a
  // 10-unit cell at scale 2 repeats every 20 units.
  const HPDF_REAL m[6] = {scale, 0, 0, scale, originX, originY};
  for (HPDF_REAL v : m)
    if (st == HPDF_OK) st = HPDF_Array_AddReal(matrix, v);
  // Nothing has been handed to the pattern yet, so all three objects are still freed here.
  if (st != HPDF_OK) {
    HPDF_Array_Free(box);
    HPDF_Array_Free(matrix);
    HPDF_Dict_Free(resources);
    return nullptr;
  }
  // From here the first failure skips every later step, and the else branches free whichever
  // objects were not yet handed over.
  st = HPDF_Dict_AddName(pattern, "Type", "Pattern");
  if (st == HPDF_OK) st = HPDF_Dict_AddNumber(pattern, "PatternType", 1);
  if (st == HPDF_OK) st = HPDF_Dict_AddNumber(pattern, "PaintType", 1);  // coloured
  if (st == HPDF_OK) st = HPDF_Dict_AddNumber(pattern, "TilingType", 1);
  // Dict_Add owns its object whether or not it succeeds.
  if (st == HPDF_OK) st = HPDF_Dict_Add(pattern, "BBox", box);
  else HPDF_Array_Free(box);
  if (st == HPDF_OK) st = HPDF_Dict_AddReal(pattern, "XStep", cellWidth);
  if (st == HPDF_OK) st = HPDF_Dict_AddReal(pattern, "YStep", cellHeight);
  if (st == HPDF_OK) st = HPDF_Dict_Add(pattern, "Matrix", matrix);
  else HPDF_Array_Free(matrix);
  if (st == HPDF_OK) st = HPDF_Dict_Add(pattern, "Resources", resources);
  else HPDF_Dict_Free(resources);
  if (st == HPDF_OK) st = HPDF_Stream_Write(pattern->stream, reinterpret_cast<const HPDF_BYTE*>(content.data()),
                                            static_cast<HPDF_UINT>(content.size()));
  if (st != HPDF_OK) return nullptr;
  // The content was written plain above; the filter makes libHaru deflate it when the document is
  // saved.
  if (pdf->compression_mode & HPDF_COMP_TEXT) pattern->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
  return pattern;
}

// Names the pattern in the page's resources, then writes the colour operators straight to the
// content stream. libHaru's own record of the fill colour is not updated.
HPDF_STATUS SetPageFillPattern(HPDF_Page page, HPDF_Dict pattern) {
  if (!HPDF_Page_Validate(page) || pattern == nullptr) return HPDF_INVALID_PAGE;
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  // Refused without raising: the caller fills another way.
  if (attr->gmode != HPDF_GMODE_PAGE_DESCRIPTION && attr->gmode != HPDF_GMODE_TEXT_OBJECT)
    return HPDF_PAGE_INVALID_GMODE;
  auto* resources = static_cast<HPDF_Dict>(HPDF_Page_GetInheritableItem(page, "Resources", HPDF_OCLASS_DICT));
  if (resources == nullptr) return HPDF_INVALID_OBJECT;
  auto* patterns = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(resources, kPatternKey, HPDF_OCLASS_DICT));
  if (patterns == nullptr) {
    patterns = HPDF_Dict_New(page->mmgr);
    if (patterns == nullptr) return HPDF_Error_GetCode(page->error);
    HPDF_STATUS st = HPDF_Dict_Add(resources, kPatternKey, patterns);
    if (st != HPDF_OK) return st;
  }
  // A pattern already used with these resources keeps its name, so repeated calls add no second
  // entry.
  const char* name = HPDF_Dict_GetKeyByObj(patterns, pattern);
  char made[HPDF_LIMIT_MAX_NAME_LEN + 1];
  if (name == nullptr) {
    // An empty dictionary gives Zp1, one with two entries Zp3. Names stay distinct only while
    // entries are never removed.
    std::snprintf(made, sizeof made, "Zp%u", static_cast<unsigned>(patterns->list->count + 1));
    HPDF_STATUS st = HPDF_Dict_Add(patterns, made, pattern);
    if (st != HPDF_OK) return st;
    name = made;
  }
  // The colour space must be selected before scn can take a pattern name, giving "/Pattern cs /Zp1
  // scn". No colour components are needed, as PaintType 1 cells carry their own colours.
  HPDF_Stream s = attr->stream;
  HPDF_STATUS st = HPDF_Stream_WriteStr(s, "/Pattern cs ");
  if (st == HPDF_OK) st = HPDF_Stream_WriteEscapeName(s, name);
  if (st == HPDF_OK) st = HPDF_Stream_WriteStr(s, " scn\012");
  return st;
}
