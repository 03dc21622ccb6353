// Viewer preferences, page mode and layout, outline, slide show and page
// geometry settings.
#include <cstring>

#include "api/setter_shapes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "include/zembra.h"
#include "platform/ascii.h"

namespace {

int SetOutline(int source, int letterCase) {
  // The title is cleared before the checks, so even a refused call loses it. ZBR_SetOutlineTitle
  // therefore has to be called after ZBR_SetOutline.
  Settings.outlineTitle[0] = '\0';
  if (source != 1 && source != 2) return 1;
  Settings.outlineTitleSource = source;
  // The source is already stored at this point. With (2, 4) the call returns 2 and keeps source 2,
  // but the enabled flag and the letter case stay as they were.
  if (!InRangeUnsigned(letterCase, 0, 3)) return 2;
  Settings.outlineEnabled = 1;
  Settings.outlineCase = letterCase;
  return 0;
}

// Stores the title only; it does not switch the outline on, which SetOutline does.
int SetOutlineTitle(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  // Refused instead of cut: 256 characters pass and 257 return 2.
  if (strlen(text) > 256) return 2;  // the old title stays
  CopyBoundedString(text, Settings.outlineTitle, 256);
  return 0;
}

// The code is the position of the bad argument, and the three fields change together or not at
// all. Fractions are kept, so a transition of 1.5 seconds is valid.
int SetSlideShow(int type, double transition, double display) {
  if (!InRangeUnsigned(type, 1, 17)) return 1;
  if (!InRange(transition, 1.0, 10.0)) return 2;
  if (!InRange(display, 1.0, 60.0)) return 3;
  Settings.slideTransition = type;
  Settings.transitionSeconds = static_cast<float>(transition);
  Settings.displaySeconds = static_cast<float>(display);
  return 0;
}

// Tests the whole numbers first, then leaves the storing to SetSlideShow. The ints convert to
// double exactly, so the second round of tests gives the same answer.
int SetSlideShowInt(int type, int transition, int display) {
  if (!InRangeUnsigned(type, 1, 17)) return 1;
  if (!InRangeUnsigned(transition, 1, 10)) return 2;
  if (!InRangeUnsigned(display, 1, 60)) return 3;
  return SetSlideShow(type, transition, display);
}

int SetDpi(int dpi) {
  // 0 is not an error but a request to use the image's own resolution. It sets the flag and leaves
  // defaultDpi alone.
  if (dpi == 0) {
    Settings.useImageDpi = 1;
    return 0;
  }
  // The accepted range is 9 to 2880. The casts turn a negative number into a very large one, so -1
  // passes this test and is refused by the next with 2.
  if (static_cast<unsigned>(dpi) < 9) return 1;
  if (static_cast<unsigned>(dpi) > 2880) return 2;
  Settings.defaultDpi = dpi;
  return 0;
}

// Each side may be 0 to 500, and the borders are stored only after the four have passed.
int SetBorders(double left, double top, double right, double bottom) {
  // The array order fixes the error codes: 1 left, 2 top, 3 right, 4 bottom. A bottom of 501 fails
  // at i = 3 and returns 4. If several sides are bad, the first in this order is reported.
  const double sides[4] = {left, top, right, bottom};
  for (int i = 0; i < 4; ++i)
    if (!InRange(sides[i], 0.0, 500.0)) return i + 1;
  Settings.borderLeft = static_cast<float>(left);
  Settings.borderTop = static_cast<float>(top);
  Settings.borderRight = static_cast<float>(right);
  Settings.borderBottom = static_cast<float>(bottom);
  return 0;
}

// The array has the same order as in SetBorders, so both forms report a bad side with the same
// code. SetBorders then checks once more and does the storing.
int SetBordersInt(int left, int top, int right, int bottom) {
  const int sides[4] = {left, top, right, bottom};
  for (int i = 0; i < 4; ++i)
    if (!InRangeUnsigned(sides[i], 0, 500)) return i + 1;
  return SetBorders(left, top, right, bottom);
}

int SetBorderColorReal(double red, double green, double blue) {
  // The colour is the only argument here, so its codes start at 1, where the forms with a leading
  // mode or size pass a higher start.
  if (int code = CheckRealColor(red, green, blue, 1)) return code;
  Settings.borderColor = RealColor(red, green, blue);
  return 0;
}

int SetBorderColorInt(int red, int green, int blue) {
  if (int code = CheckIntColor(red, green, blue, 1)) return code;
  Settings.borderColor = IntColor(red, green, blue);
  return 0;
}

// The settings field itself is the parser's target, so there is no separate store step; the
// parser's true or false only becomes 0 or 1.
int SetBorderColorWeb(const char* color) { return ParseWebColor(color, &Settings.borderColor) ? 0 : 1; }

int SetPageSize(const char* name, int landscape) {
  if (name == nullptr) return 1;
  // The table ends with a row whose name is null, and that row has to stay last or the loop runs
  // past the end. The first name that matches without regard to case is used.
  for (const PageSizeEntry* row = PageSizeTable; row->name; ++row) {
    if (!AsciiEqualNoCase(row->name, name)) continue;
    int width = RoundToInt(row->width);
    int height = RoundToInt(row->height);
    // A nonzero landscape swaps the two sides of the row. A row of 595 by 842 gives a page width
    // of 842 and a height of 595.
    Settings.pageWidth = landscape ? height : width;
    Settings.pageHeight = landscape ? width : height;
    return 0;
  }
  // Reached when no row has the name; the code is the same as for a null name, and the old page
  // size stays.
  return 1;
}

int SetAlignment(int horizontal, int vertical) {
  if (!InRangeUnsigned(horizontal, 1, 3)) return 1;
  // Stored before the vertical value is checked, so (3, 9) returns 2 but has already changed the
  // horizontal alignment.
  Settings.alignHorizontal = horizontal;
  if (!InRangeUnsigned(vertical, 1, 3)) return 2;
  Settings.alignVertical = vertical;
  return 0;
}

}  // namespace

// Each viewer preference owns one bit of a shared field and is OR-ed in, so calls add up in
// whatever order they come: hiding the toolbar and fitting the window gives 1 + 8 = 9. Page mode
// and page layout are plain numbers instead, so there the last call wins. The long and short names
// have the same effect.
ZBR_SWITCH(ZBR_SetViewerPreferenceCenterWindow, Settings.viewerPreferences |= 16)
ZBR_SWITCH(ZBR_SetViewPrefCenterWindow, Settings.viewerPreferences |= 16)
ZBR_SWITCH(ZBR_SetViewerPreferenceHideToolbar, Settings.viewerPreferences |= 1)
ZBR_SWITCH(ZBR_SetViewPrefHideToolbar, Settings.viewerPreferences |= 1)
ZBR_SWITCH(ZBR_SetViewerPreferenceHideMenubar, Settings.viewerPreferences |= 2)
ZBR_SWITCH(ZBR_SetViewPrefHideMenubar, Settings.viewerPreferences |= 2)
ZBR_SWITCH(ZBR_SetViewerPreferenceHideWindowUI, Settings.viewerPreferences |= 4)
ZBR_SWITCH(ZBR_SetViewPrefHideWindowUI, Settings.viewerPreferences |= 4)
ZBR_SWITCH(ZBR_SetViewerPreferenceFitWindow, Settings.viewerPreferences |= 8)
ZBR_SWITCH(ZBR_SetViewPrefFitWindow, Settings.viewerPreferences |= 8)

ZBR_SWITCH(ZBR_SetPageModeNone, Settings.pageMode = 0)
ZBR_SWITCH(ZBR_SetPageModeOutlines, Settings.pageMode = 1)
ZBR_SWITCH(ZBR_SetPageModeUseThumbs, Settings.pageMode = 2)
ZBR_SWITCH(ZBR_SetPageModeFullScreen, Settings.pageMode = 3)

ZBR_SWITCH(ZBR_SetPageLayoutSinglePage, Settings.pageLayout = 0)
ZBR_SWITCH(ZBR_SetPageLayoutOneColumn, Settings.pageLayout = 1)
ZBR_SWITCH(ZBR_SetPageLayout1Col, Settings.pageLayout = 1)
ZBR_SWITCH(ZBR_SetPageLayoutTwoColumnLeft, Settings.pageLayout = 2)
ZBR_SWITCH(ZBR_SetPageLayout2ColLeft, Settings.pageLayout = 2)
ZBR_SWITCH(ZBR_SetPageLayoutTwoColumnRight, Settings.pageLayout = 3)
ZBR_SWITCH(ZBR_SetPageLayout2ColRight, Settings.pageLayout = 3)

ZBR_SWITCH(ZBR_FitImageToPageSize, Settings.fitImageToPage = 1)

ZBR_SETTER(ZBR_SetOutline, Call, (int source, int letterCase), (source, letterCase), SetOutline(source, letterCase))
ZBR_SETTER(ZBR_SetOutlineTitle, Call, (const char* text), (text), SetOutlineTitle(text))
ZBR_SETTER(ZBR_SlideShow, Call, (int type, double transitionSeconds, double displaySeconds),
           (type, transitionSeconds, displaySeconds), SetSlideShow(type, transitionSeconds, displaySeconds))
ZBR_SETTER(ZBR_SlideShow_Int, Call, (int type, int transitionSeconds, int displaySeconds),
           (type, transitionSeconds, displaySeconds), SetSlideShowInt(type, transitionSeconds, displaySeconds))
ZBR_SETTER(ZBR_SetDPI, Call, (int dpi), (dpi), SetDpi(dpi))
ZBR_SETTER(ZBR_SetBorder, Call, (double left, double top, double right, double bottom), (left, top, right, bottom),
           SetBorders(left, top, right, bottom))
ZBR_SETTER(ZBR_SetBorder_Int, Call, (int left, int top, int right, int bottom), (left, top, right, bottom),
           SetBordersInt(left, top, right, bottom))
ZBR_SETTER(ZBR_SetBorderColor_Real, Call, (double red, double green, double blue), (red, green, blue),
           SetBorderColorReal(red, green, blue))
ZBR_SETTER(ZBR_SetBorderColor_Int, Call, (int red, int green, int blue), (red, green, blue),
           SetBorderColorInt(red, green, blue))
ZBR_SETTER(ZBR_SetBorderColor_Web, Call, (const char* color), (color), SetBorderColorWeb(color))
ZBR_SETTER(ZBR_PageSize, Call, (const char* name, int landscape), (name, landscape), SetPageSize(name, landscape))
ZBR_SETTER(ZBR_PageImageAlignment, Call, (int horizontal, int vertical), (horizontal, vertical),
           SetAlignment(horizontal, vertical))
