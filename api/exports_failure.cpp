// Failure policy settings: copy, move, skip, or a failure page in place of
// an image that cannot be read.
#include "api/font_setters.h"
#include "api/setter_shapes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "include/zembra.h"

namespace {

// After the size and colour checks: the text decides whether a failure
// page is in force at all.
int StoreFailurePage(int width, int height, RgbColor color, const char* text) {
  // Refused before the copy, so with a null text the stored page text stays as it was.
  if (text == nullptr) return 6;
  // The field is written first and tested afterwards. An empty text therefore gives 6 and also
  // clears the stored text, while size and colour keep their old values.
  CopyBoundedString(text, Settings.failPageText, 501);
  if (Settings.failPageText[0] == '\0') return 6;
  Settings.failPageWidth = static_cast<float>(width);
  Settings.failPageHeight = static_cast<float>(height);
  Settings.failPageColor = color;
  return 0;
}

// Codes 1 and 2 name the side that is out of range, which is why the colour checks of the callers
// start at 3. Both 100 and 2000 pass.
int CheckPageSize(int width, int height) {
  if (!InRangeUnsigned(width, 100, 2000)) return 1;
  if (!InRangeUnsigned(height, 100, 2000)) return 2;
  return 0;
}

// The checks follow the argument order, and the first nonzero code ends the call before anything
// is stored. With a first code of 3, a green of 1.5 gives 4 and a blue of 1.5 gives 5, which
// leaves 6 for the text.
int SetFailurePageReal(int width, int height, double red, double green, double blue, const char* text) {
  if (int code = CheckPageSize(width, height)) return code;
  if (int code = CheckRealColor(red, green, blue, 3)) return code;
  return StoreFailurePage(width, height, RealColor(red, green, blue), text);
}

// Differs from the real form only in the colour check and conversion: components run from 0 to
// 255, so a red of 256 gives 3.
int SetFailurePageInt(int width, int height, int red, int green, int blue, const char* text) {
  if (int code = CheckPageSize(width, height)) return code;
  if (int code = CheckIntColor(red, green, blue, 3)) return code;
  return StoreFailurePage(width, height, IntColor(red, green, blue), text);
}

// The colour is a single argument here, so a bad one gives 3 and codes 4 and 5 do not occur; the
// text keeps its code 6. The parsed colour is used only after ParseWebColor has accepted it.
int SetFailurePageWeb(int width, int height, const char* color, const char* text) {
  if (int code = CheckPageSize(width, height)) return code;
  RgbColor parsed;
  if (!ParseWebColor(color, &parsed)) return 3;
  return StoreFailurePage(width, height, parsed, text);
}

// An empty folder is the way to switch the option off and still returns 1, so that code does not
// tell a host that the earlier folder is in force.
int SetFailureFolder(const char* folder, char* field) { return StorePathOrOff(folder, field, kMaxFailFolder); }

}  // namespace

// The long and the short name write the same field, so the later call wins; they differ in how
// their trace starts.
ZBR_SETTER(ZBR_LoadImageFailureCopyTo, Call, (const char* folder), (folder),
           SetFailureFolder(folder, Settings.failCopyDir))
ZBR_SETTER(ZBR_LoadImageFailCopyTo, Line, (const char* folder), (folder),
           SetFailureFolder(folder, Settings.failCopyDir))
ZBR_SETTER(ZBR_LoadImageFailureMoveTo, Call, (const char* folder), (folder),
           SetFailureFolder(folder, Settings.failMoveDir))

// The short name traces under the name of the option it sets.
extern "C" ZBR_API int ZBR_LoadImageMoveCopyTo(const char* folder) {
  // ZBR_SETTER takes the traced name from the function's own name, so a function that traces
  // another one has to be written out.
  return GuardedExport(1, [&] {
    TraceCall(TraceStart::Line, "ZBR_LoadImageFailMoveTo", folder);
    return LogResult(SetFailureFolder(folder, Settings.failMoveDir));
  });
}

// Skip, copy and move are separate fields: setting one does not clear the others.
ZBR_SWITCH(ZBR_LoadImageFailureSkip, Settings.failSkip = 1)
ZBR_SWITCH(ZBR_LoadImageFailSkip, Settings.failSkip = 1)

ZBR_FONT_SETTERS(ZBR_LoadImageFailurePageFont_Real, ZBR_LoadImageFailurePageFont_Int,
                 ZBR_LoadImageFailurePageFont_Web, Call, &Settings.failPageFont)
ZBR_FONT_SETTERS(ZBR_LoadImageFailPgFnt_Real, ZBR_LoadImageFailPgFnt_Int, ZBR_LoadImageFailPgFnt_Web, Line,
                 &Settings.failPageFont)

ZBR_SETTER(ZBR_LoadImageFailurePage_Real, Call,
           (int width, int height, double red, double green, double blue, const char* text),
           (width, height, red, green, blue, text), SetFailurePageReal(width, height, red, green, blue, text))
ZBR_SETTER(ZBR_LoadImageFailPg_Real, Line,
           (int width, int height, double red, double green, double blue, const char* text),
           (width, height, red, green, blue, text), SetFailurePageReal(width, height, red, green, blue, text))
ZBR_SETTER(ZBR_LoadImageFailurePage_Int, Call,
           (int width, int height, int red, int green, int blue, const char* text),
           (width, height, red, green, blue, text), SetFailurePageInt(width, height, red, green, blue, text))
ZBR_SETTER(ZBR_LoadImageFailPg_Int, Line, (int width, int height, int red, int green, int blue, const char* text),
           (width, height, red, green, blue, text), SetFailurePageInt(width, height, red, green, blue, text))
ZBR_SETTER(ZBR_LoadImageFailurePage_Web, Call, (int width, int height, const char* color, const char* text),
           (width, height, color, text), SetFailurePageWeb(width, height, color, text))
ZBR_SETTER(ZBR_LoadImageFailPg_Web, Line, (int width, int height, const char* color, const char* text),
           (width, height, color, text), SetFailurePageWeb(width, height, color, text))
