// The font setter family shared by the Bates and failure-page text styles.
#pragma once

#include "core/settings.h"

// Returns 0 on success, 1 for a size outside 1 to 300, 2 when the font name gives no id, 3 to 5
// for the first bad fill component, 6 for a mode other than 1 or 2, and 7 to 9 for the first bad
// stroke component, tested in mode 2 only. After a non-zero result the block is as it was.
int SetFontBlockReal(FontBlock* block, int size, const char* fontName, double fillRed, double fillGreen,
                     double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue);
// Same codes and order as the real form, with components from 0 to 255. They are divided by 255
// before storing, so 255, 0, 51 is kept as about 1.0, 0.0, 0.2.
int SetFontBlockInt(FontBlock* block, int size, const char* fontName, int fillRed, int fillGreen, int fillBlue,
                    int mode, int strokeRed, int strokeGreen, int strokeBlue);
// The codes differ from the numeric forms: 2 covers an unknown font and an unreadable fill, 3 an
// unreadable stroke, 4 a bad mode.
int SetFontBlockWeb(FontBlock* block, int size, const char* fontName, const char* fill, int mode,
                    const char* stroke);

// Rows for the nine exports of a text style, each tracing its own name.
#define ZBR_FONT_SETTERS(realName, intName, webName, start, block)                                            \
  ZBR_SETTER(realName, start,                                                                                   \
             (int size, const char* fontName, double fillRed, double fillGreen, double fillBlue, int mode,      \
              double strokeRed, double strokeGreen, double strokeBlue),                                         \
             (size, fontName, fillRed, fillGreen, fillBlue, mode, strokeRed, strokeGreen, strokeBlue),          \
             SetFontBlockReal(block, size, fontName, fillRed, fillGreen, fillBlue, mode, strokeRed, strokeGreen, \
                              strokeBlue))                                                                      \
  ZBR_SETTER(intName, Call,                                                                                     \
             (int size, const char* fontName, int fillRed, int fillGreen, int fillBlue, int mode, int strokeRed, \
              int strokeGreen, int strokeBlue),                                                                 \
             (size, fontName, fillRed, fillGreen, fillBlue, mode, strokeRed, strokeGreen, strokeBlue),          \
             SetFontBlockInt(block, size, fontName, fillRed, fillGreen, fillBlue, mode, strokeRed, strokeGreen,  \
                             strokeBlue))                                                                       \
  ZBR_SETTER(webName, start, (int size, const char* fontName, const char* fill, int mode, const char* stroke),  \
             (size, fontName, fill, mode, stroke), SetFontBlockWeb(block, size, fontName, fill, mode, stroke))
