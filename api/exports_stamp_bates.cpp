// Image stamp, background image, Bates numbering and text style settings.
#include <cstring>

#include "api/font_setters.h"
#include "api/setter_shapes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "include/zembra.h"
#include "job/input_type.h"
#include "platform/ascii.h"

namespace {

int SetStampUrl(const char* url) { return StoreTextCut(url, Settings.stampUrl, 128); }

// Stores step by step; any failure switches the stamp off, keeping the
// positions stored before the failing check.
int SetImageStamp(const char* path, int vertical, int horizontal, double margin, bool marginIsInt) {
  // Null returns before the shared exit at the bottom, so a stamp path stored earlier is kept in
  // this one case.
  if (path == nullptr) return 1;
  int code = 0;
  if (strlen(path) > kMaxPath) {
    code = 1;
  } else {
    // The path goes in before the positions are checked, which is why every later failure has to
    // pass through the line that empties it again.
    CopyBoundedString(path, Settings.stampImagePath, kMaxPath);
    if (!InRangeUnsigned(vertical, 1, 3)) {
      code = 2;
    } else {
      // Kept even if a later check fails. With vertical 2 and horizontal 5 the result is 3:
      // stampVertical is now 2, the horizontal position and the margin keep their old values, and
      // the path is empty.
      Settings.stampVertical = vertical;
      if (!InRangeUnsigned(horizontal, 1, 3)) {
        code = 3;
      } else {
        Settings.stampHorizontal = horizontal;
        // An int margin reaches here as a double, which holds it exactly, so casting it back gives
        // the caller's number. The flag matters for real margins: a cast would cut 100.5 to 100
        // and let it through, and casting a huge double to int is undefined.
        bool marginOk = marginIsInt ? InRangeUnsigned(static_cast<int>(margin), 0, 100) : InRange(margin, 0.0, 100.0);
        if (!marginOk) {
          code = 4;
        } else {
          Settings.stampMargin = static_cast<float>(margin);
        }
      }
    }
  }
  // An empty path is the off state; the position fields are not reset with it.
  if (code != 0) Settings.stampImagePath[0] = '\0';
  return code;
}

// The tests stop at the first hit. A name ending in .jpg is accepted without asking
// IsSupportedImageFile, while a .png name gets to its own test only after both .jpg tests have
// failed.
bool IsJpegOrPngByName(const char* path) {
  return EndsWithNoCase(path, ".jpg") || IsSupportedImageFile(path, ".jpg") || EndsWithNoCase(path, ".png") ||
         IsSupportedImageFile(path, ".png");
}

int SetBackgroundImage(const char* path) {
  // The null test must come first, as the name tests read the string. Code 3 covers both a null
  // path and a file of another type; other codes come from StorePathOrOff.
  if (path == nullptr || !IsJpegOrPngByName(path)) return 3;
  return StorePathOrOff(path, Settings.backgroundImagePath, kMaxPath);
}

// Accepts 9 to 2880. Since the comparison is unsigned, a negative dpi counts as too large and
// returns 2, not 1.
int SetBackgroundDpi(int dpi) {
  if (static_cast<unsigned>(dpi) <= 8) return 1;
  if (static_cast<unsigned>(dpi) > 2880) return 2;
  Settings.backgroundImageDpi = dpi;
  return 0;
}

// Each offset may run from 0 to 1000, and neither is stored until both have passed.
int SetBackgroundOffset(int x, int y) {
  if (!InRangeUnsigned(x, 0, 1000)) return 1;
  if (!InRangeUnsigned(y, 0, 1000)) return 2;
  Settings.backgroundOffsetX = static_cast<float>(x);
  Settings.backgroundOffsetY = static_cast<float>(y);
  return 0;
}

// The four checks come before the first store, so a refused call leaves the earlier location
// whole. The code is the position of the bad argument.
int SetBatesLocation(int vertical, int horizontal, int rotation, double offset) {
  if (!InRangeUnsigned(vertical, 1, 3)) return 1;
  if (!InRangeUnsigned(horizontal, 1, 3)) return 2;
  // The rotation has to be one of these exact values; 360 and -90 are refused, not reduced to 0
  // and 270.
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 3;
  if (!InRange(offset, 0.0, 1000.0)) return 4;
  Settings.batesVertical = vertical;
  Settings.batesHorizontal = horizontal;
  Settings.batesRotation = rotation;
  Settings.batesOffset = static_cast<float>(offset);
  return 0;
}

// Makes the checks on the integers, then hands over to SetBatesLocation for the storing. That
// repeats the tests, but the offset converts to double exactly, so the outcome and the codes stay
// the same.
int SetBatesLocationInt(int vertical, int horizontal, int rotation, int offset) {
  if (!InRangeUnsigned(vertical, 1, 3)) return 1;
  if (!InRangeUnsigned(horizontal, 1, 3)) return 2;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 3;
  if (!InRangeUnsigned(offset, 0, 1000)) return 4;
  return SetBatesLocation(vertical, horizontal, rotation, offset);
}

// Takes every int, negative ones included, so the result is always 0.
int SetBatesNumber(int number) {
  Settings.batesNumber = number;
  return 0;
}

// A step of 0 is allowed, and a negative one fails the unsigned comparison.
int SetBatesIncrement(int step) {
  if (!InRangeUnsigned(step, 0, 1000000)) return 1;
  Settings.batesIncrement = step;
  return 0;
}

// Checks nothing itself: the three forms below validate mode and both colours first, and this
// writes them together so that a box is not half replaced.
void StoreBatesBox(int mode, RgbColor fill, RgbColor border) {
  Settings.batesBoxMode = mode;
  Settings.batesBoxFill = fill;
  Settings.batesBoxBorder = border;
}

// Mode errors give 1. The 2 and the 5 passed to the two colour checks keep faults in the fill and
// in the border apart. Nothing is stored until both colours have passed.
int SetBatesBoxReal(int mode, double fr, double fg, double fb, double br, double bg, double bb) {
  if (mode != 1 && mode != 2) return 1;
  if (int code = CheckRealColor(fr, fg, fb, 2)) return code;
  if (int code = CheckRealColor(br, bg, bb, 5)) return code;
  StoreBatesBox(mode, RealColor(fr, fg, fb), RealColor(br, bg, bb));
  return 0;
}

// Follows the real form step by step with the same codes, so only the colour type differs for a
// caller.
int SetBatesBoxInt(int mode, int fr, int fg, int fb, int br, int bg, int bb) {
  if (mode != 1 && mode != 2) return 1;
  if (int code = CheckIntColor(fr, fg, fb, 2)) return code;
  if (int code = CheckIntColor(br, bg, bb, 5)) return code;
  StoreBatesBox(mode, IntColor(fr, fg, fb), IntColor(br, bg, bb));
  return 0;
}

int SetBatesBoxWeb(int mode, const char* fill, const char* border) {
  RgbColor fillColor, borderColor;
  // A bad mode and a bad fill share code 1 in this form, and the border has 2. The mode is tested
  // first, so a bad one ends the call before the fill is parsed.
  if ((mode != 1 && mode != 2) || !ParseWebColor(fill, &fillColor)) return 1;
  if (!ParseWebColor(border, &borderColor)) return 2;
  StoreBatesBox(mode, fillColor, borderColor);
  return 0;
}

}  // namespace

// The two ZBR_ImageStamp exports share SetImageStamp and differ in the last flag, which says how
// the margin is to be checked. The three ZBR_BatesBackground forms write the same fields, so the
// last accepted call counts whichever form it used. ZBR_BatesFont and ZBR_BatesFont2 set separate
// fonts.
ZBR_SETTER(ZBR_StampURL, Call, (const char* url), (url), SetStampUrl(url))
ZBR_SETTER(ZBR_ImageStamp, Call, (const char* path, int vertical, int horizontal, double margin),
           (path, vertical, horizontal, margin), SetImageStamp(path, vertical, horizontal, margin, false))
ZBR_SETTER(ZBR_ImageStamp_Int, Call, (const char* path, int vertical, int horizontal, int margin),
           (path, vertical, horizontal, margin), SetImageStamp(path, vertical, horizontal, margin, true))
ZBR_SETTER(ZBR_BackgroundImage, Call, (const char* path), (path), SetBackgroundImage(path))
ZBR_SETTER(ZBR_BackgroundImageDPI, Call, (int dpi), (dpi), SetBackgroundDpi(dpi))
ZBR_SETTER(ZBR_OffsetToBackgroundImage, Call, (int x, int y), (x, y), SetBackgroundOffset(x, y))
ZBR_SETTER(ZBR_BatesFormat, Call, (const char* format), (format),
           StoreTextCutSilently(format, Settings.batesFormat, 500))
ZBR_SETTER(ZBR_BatesLocation, Call, (int vertical, int horizontal, int rotation, double offset),
           (vertical, horizontal, rotation, offset), SetBatesLocation(vertical, horizontal, rotation, offset))
ZBR_SETTER(ZBR_BatesLocation_Int, Call, (int vertical, int horizontal, int rotation, int offset),
           (vertical, horizontal, rotation, offset), SetBatesLocationInt(vertical, horizontal, rotation, offset))
ZBR_SETTER(ZBR_BatesFile, Call, (const char* path), (path), StorePathOrOff(path, Settings.batesFile, kMaxPath))
ZBR_SETTER(ZBR_BatesNumber, Call, (int number), (number), SetBatesNumber(number))
ZBR_SETTER(ZBR_BatesIncrement, Call, (int step), (step), SetBatesIncrement(step))
ZBR_SETTER(ZBR_BatesBackground_Real, Call,
           (int mode, double fillRed, double fillGreen, double fillBlue, double borderRed, double borderGreen,
            double borderBlue),
           (mode, fillRed, fillGreen, fillBlue, borderRed, borderGreen, borderBlue),
           SetBatesBoxReal(mode, fillRed, fillGreen, fillBlue, borderRed, borderGreen, borderBlue))
ZBR_SETTER(ZBR_BatesBackground_Int, Call,
           (int mode, int fillRed, int fillGreen, int fillBlue, int borderRed, int borderGreen, int borderBlue),
           (mode, fillRed, fillGreen, fillBlue, borderRed, borderGreen, borderBlue),
           SetBatesBoxInt(mode, fillRed, fillGreen, fillBlue, borderRed, borderGreen, borderBlue))
ZBR_SETTER(ZBR_BatesBackground_Web, Call, (int mode, const char* fill, const char* border), (mode, fill, border),
           SetBatesBoxWeb(mode, fill, border))

ZBR_FONT_SETTERS(ZBR_BatesFont_Real, ZBR_BatesFont_Int, ZBR_BatesFont_Web, Call, &Settings.batesFont1)
ZBR_FONT_SETTERS(ZBR_BatesFont2_Real, ZBR_BatesFont2_Int, ZBR_BatesFont2_Web, Call, &Settings.batesFont2)
