// Metafile rasterising, native conversion, font and code-page settings.
#include <cstring>

#include "api/setter_shapes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "include/zembra.h"

namespace {

// The test is made on the double, and only an accepted value is narrowed to float. A refused one
// leaves the field as it was.
int StoreRealInRange(double value, double low, double high, float* field) {
  if (!InRange(value, low, high)) return 1;
  *field = static_cast<float>(value);
  return 0;
}

// Integer forms: the value compared as unsigned, stored divided in float.
int StoreIntInRange(int value, unsigned low, unsigned high, float divisor, float* field) {
  // A negative value turns into a huge unsigned one and fails the upper limit. For accepted values
  // the divisor brings the number to the unit of the real form, which writes the same field: 25
  // tenths become 2.5, and 150 hundredths become 1.5. The limits match too, since 1 to 200 tenths
  // is 0.1 to 20.0.
  if (!InRangeUnsigned(value, low, high)) return 1;
  *field = static_cast<float>(value) / divisor;
  return 0;
}

// Accepts 1 to 5 and stores the number unchanged; 0 is refused, so this call cannot clear a
// quality set before.
int SetFontQuality(int quality) {
  if (!InRangeUnsigned(quality, 1, 5)) return 1;
  Settings.metaBitmapFontQuality = quality;
  return 0;
}

// Membership in the list decides, not a range: 1257 is accepted and 1258 returns 1. As 0 is
// listed, a caller can set the field back to 0.
int SetForcedCodepage(int codepage) {
  static const int kAccepted[] = {0, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};
  for (int accepted : kAccepted) {
    if (codepage == accepted) {
      Settings.forceCodepage = codepage;
      return 0;
    }
  }
  return 1;
}

int SetDefaultFont(const char* name) {
  // Ids count from 1, with 0 for a name that is not known, hence the - 1 in the table lookup. The
  // test for 0 must stay ahead of that lookup, or the index would be -1.
  int id = StandardFontId(name);
  if (id == 0) return 1;
  // The name stored comes from the table and not from the caller's text.
  Settings.metaDefaultFont = StandardFontNames[id - 1];
  return 0;
}

// Adds a rule to the table without looking into its form or searching for an equal one, so a
// repeated rule takes another row. Null and empty rules give 1, a full table gives 2.
int AddFontSubstitution(const char* rule) {
  if (rule == nullptr) return 1;
  // The rule is cut into a local buffer first, so a refused one does not touch the table.
  char cut[501];
  CopyBoundedString(rule, cut, 500);
  if (cut[0] == '\0') return 1;
  if (Settings.metaFontSubstitutionCount >= kFontSubstitutionRows) return 2;
  // Copies the whole buffer and not just the text, so a table row has to be at least as large as
  // cut. The count is raised afterwards and then names the next free row.
  memcpy(metaFontSubstitutions[Settings.metaFontSubstitutionCount], cut, sizeof cut);
  ++Settings.metaFontSubstitutionCount;
  return 0;
}

// Only zero is refused, with a separate code for each axis; negative factors pass. Both are
// checked before either is stored.
int SetForceFontScaling(int x, int y) {
  if (x == 0) return 1;
  if (y == 0) return 2;
  Settings.forceFontScalingX = static_cast<float>(x);
  Settings.forceFontScalingY = static_cast<float>(y);
  return 0;
}

// A marker of 50 characters passes and one of 51 is refused instead of cut, since a shortened
// marker would match other text. The old marker stays on failure.
int SetSplitMarker(const char* marker) {
  if (marker == nullptr || *marker == '\0') return 1;
  if (strlen(marker) > 50) return 2;
  CopyBoundedString(marker, Settings.metaSplitMarker, 50);
  return 0;
}

}  // namespace

// ZBR_UseEMFDeviceSize and ZBR_UseEMFFrameSize each clear the other's flag before setting their
// own, so the later call wins and the two are not both on after it. The two Arabic switches work
// the other way round from the rest: they ask for contextual forms by setting arabicStandardForms
// to 0.
ZBR_SWITCH(ZBR_MetaMargins, Settings.metaMargins = 1)
ZBR_SWITCH(ZBR_MetaToNativePDF, Settings.metaToNativePDF = 1)
ZBR_SWITCH(ZBR_UseEMFDeviceSize, Settings.useEmfFrameSize = 0; Settings.useEmfDeviceSize = 1)
ZBR_SWITCH(ZBR_UseEMFFrameSize, Settings.useEmfDeviceSize = 0; Settings.useEmfFrameSize = 1)
ZBR_SWITCH(ZBR_MetaTextFitBoundingRect, Settings.metaTextFitBoundingRect = 1)
ZBR_SWITCH(ZBR_CenterMetaImageOnPage, Settings.centerMetaImageOnPage = 1)
ZBR_SWITCH(ZBR_UseArabicContextualForms, Settings.arabicStandardForms = 0)
ZBR_SWITCH(ZBR_UseArabicContextForms, Settings.arabicStandardForms = 0)
ZBR_SWITCH(ZBR_EmbedFonts, Settings.embedFonts = 1)
ZBR_SWITCH(ZBR_MetaTextCharacterSpacing, Settings.metaTextCharacterSpacing = 1)
ZBR_SWITCH(ZBR_AdjustTextForLeading, Settings.adjustTextForLeading = 1)
ZBR_SWITCH(ZBR_IgnoreEMRSETVIEWPORTORGEX, Settings.ignoreViewportOrg = 1)

ZBR_SETTER(ZBR_MetaImageMaxMP, Call, (double megapixels), (megapixels),
           StoreRealInRange(megapixels, 0.1, 20.0, &Settings.metaImageMaxMP))
ZBR_SETTER(ZBR_MetaImageMaxMP_Int, Call, (int tenths), (tenths),
           StoreIntInRange(tenths, 1, 200, 10.0f, &Settings.metaImageMaxMP))
ZBR_SETTER(ZBR_MetaImageScale, Call, (double percent), (percent),
           StoreRealInRange(percent, 1.0, 100.0, &Settings.metaImageScale))
ZBR_SETTER(ZBR_MetaImageScale_Int, Call, (int percent), (percent),
           StoreIntInRange(percent, 1, 100, 1.0f, &Settings.metaImageScale))
ZBR_SETTER(ZBR_MetaStampImageMaxMP, Call, (double megapixels), (megapixels),
           StoreRealInRange(megapixels, 0.1, 20.0, &Settings.metaStampImageMaxMP))
ZBR_SETTER(ZBR_MetaStampImageMaxMP_Int, Call, (int tenths), (tenths),
           StoreIntInRange(tenths, 1, 200, 10.0f, &Settings.metaStampImageMaxMP))
ZBR_SETTER(ZBR_MetaStampImageScale, Call, (double percent), (percent),
           StoreRealInRange(percent, 1.0, 100.0, &Settings.metaStampImageScale))
ZBR_SETTER(ZBR_MetaStampImageScale_Int, Line, (int percent), (percent),
           StoreIntInRange(percent, 1, 100, 1.0f, &Settings.metaStampImageScale))
ZBR_SETTER(ZBR_MetaVerticalRenderScale, Call, (double factor), (factor),
           StoreRealInRange(factor, 0.01, 10.0, &Settings.metaVerticalRenderScale))
ZBR_SETTER(ZBR_MetaVerticalRenderScale_Int, Call, (int hundredths), (hundredths),
           StoreIntInRange(hundredths, 1, 1000, 100.0f, &Settings.metaVerticalRenderScale))
ZBR_SETTER(ZBR_MetaVertRenderScale_Int, Call, (int hundredths), (hundredths),
           StoreIntInRange(hundredths, 1, 1000, 100.0f, &Settings.metaVerticalRenderScale))
ZBR_SETTER(ZBR_MetaBitmapForcedFontQuality, Call, (int quality), (quality), SetFontQuality(quality))
ZBR_SETTER(ZBR_MetaBitmapForcedFontQ, Line, (int quality), (quality), SetFontQuality(quality))
ZBR_SETTER(ZBR_MetaDefaultFontXScaling, Call, (double factor), (factor),
           StoreRealInRange(factor, 0.01, 100.0, &Settings.metaDefaultFontXScaling))
ZBR_SETTER(ZBR_ForceCodepage, Call, (int codepage), (codepage), SetForcedCodepage(codepage))
ZBR_SETTER(ZBR_MetaDefaultFont, Call, (const char* name), (name), SetDefaultFont(name))
ZBR_SETTER(ZBR_MetaToNativeFontSubstitution, Call, (const char* rule), (rule), AddFontSubstitution(rule))
ZBR_SETTER(ZBR_MetaToNativeFontSubs, Call, (const char* rule), (rule), AddFontSubstitution(rule))
ZBR_SETTER(ZBR_ForceFontScaling, Call, (int x, int y), (x, y), SetForceFontScaling(x, y))
ZBR_SETTER(ZBR_MetaSplitPDFOnTextChange, Call, (const char* marker), (marker), SetSplitMarker(marker))
