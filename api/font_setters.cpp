/*
 * Checks and stores a complete text style (size, font, fill colour, mode, stroke colour) from
 * colours given as doubles, integers or web strings. Each setter tests its arguments in a fixed
 * order and returns a code at the first failure, so the block stays untouched until the checks
 * have passed. All three then end in one shared store step, which also marks the font as used.
 */
#include "api/font_setters.h"

#include "api/setter_shapes.h"

namespace {

void StoreFontBlock(FontBlock* block, int size, int fontId, RgbColor fill, int mode, RgbColor stroke) {
  *block = FontBlock{size, fontId, fill, mode, stroke};
  UsedFontFlags[fontId] = 1;
}

}  // namespace

int SetFontBlockReal(FontBlock* block, int size, const char* fontName, double fillRed, double fillGreen,
                     double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue) {
  if (!InRangeUnsigned(size, 1, 300)) return 1;
  int fontId = StandardFontId(fontName);
  if (fontId == 0) return 2;
  // Base 3 gives 3, 4 or 5 for red, green or blue: a fill of (0.2, 1.5, 0) returns 4. The stroke
  // starts at 7 because 6 belongs to the mode.
  if (int code = CheckRealColor(fillRed, fillGreen, fillBlue, 3)) return code;
  if (mode != 1 && mode != 2) return 6;
  if (mode == 2)
    if (int code = CheckRealColor(strokeRed, strokeGreen, strokeBlue, 7)) return code;
  StoreFontBlock(block, size, fontId, RealColor(fillRed, fillGreen, fillBlue), mode,
                 RealColor(strokeRed, strokeGreen, strokeBlue));
  return 0;
}

int SetFontBlockInt(FontBlock* block, int size, const char* fontName, int fillRed, int fillGreen, int fillBlue,
                    int mode, int strokeRed, int strokeGreen, int strokeBlue) {
  if (!InRangeUnsigned(size, 1, 300)) return 1;
  int fontId = StandardFontId(fontName);
  if (fontId == 0) return 2;
  if (int code = CheckIntColor(fillRed, fillGreen, fillBlue, 3)) return code;
  if (mode != 1 && mode != 2) return 6;
  if (mode == 2)
    if (int code = CheckIntColor(strokeRed, strokeGreen, strokeBlue, 7)) return code;
  StoreFontBlock(block, size, fontId, IntColor(fillRed, fillGreen, fillBlue), mode,
                 IntColor(strokeRed, strokeGreen, strokeBlue));
  return 0;
}

int SetFontBlockWeb(FontBlock* block, int size, const char* fontName, const char* fill, int mode,
                    const char* stroke) {
  if (!InRangeUnsigned(size, 1, 300)) return 1;
  int fontId = StandardFontId(fontName);
  RgbColor fillColor, strokeColor;
  // The stroke is parsed whatever the mode, so mode 1 needs a readable stroke too.
  if (fontId == 0 || !ParseWebColor(fill, &fillColor)) return 2;
  if (!ParseWebColor(stroke, &strokeColor)) return 3;
  if (mode != 1 && mode != 2) return 4;
  StoreFontBlock(block, size, fontId, fillColor, mode, strokeColor);
  return 0;
}
