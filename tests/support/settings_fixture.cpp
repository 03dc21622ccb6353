/*
 * Compares the global settings store before and after a setter call and reports every difference
 * found as text. A table of name, offset, size and kind describes the fields of JobSettings, so
 * one loop compares and prints them without code per field. RunSetterCases ties the parts
 * together: reset, optional preparation, snapshot, call, edit of that snapshot into the expected
 * state, second snapshot, comparison. The store is shared by the whole process, and the reset
 * relies on a copy of the settings taken before a test changes them.
 */
#include "support/settings_fixture.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "core/image_list.h"
#include "core/log.h"

namespace zbrtest {

const JobSettings& InitialSettings() {
  // The copy is made on the first call and never refreshed, so that call must come before anything
  // writes to Settings. Being local to the function, it is also ready when an initialiser in
  // another file asks for it first.
  static const JobSettings initial = Settings;
  return initial;
}

namespace {

// Settings is constant-initialised, so this dynamic initialiser sees the
// load values whatever a test does later.
[[maybe_unused]] const bool kInitialCaptured = (InitialSettings(), true);

// ZT_FIELD(pdfVersion, Int) yields the name "pdfVersion" with the offset and size the compiler
// works out, so moving a field needs no edit here. The kind is chosen by hand and must match the
// field's type, because FormatField copies that type's size out of the field.
#define ZT_FIELD(name, kind) FieldInfo{#name, offsetof(JobSettings, name), sizeof(JobSettings::name), FieldKind::kind}

// The row order is the order in which Differences lists the fields. A field added to JobSettings
// needs a row here, since one without a row is neither compared nor printed.
const std::vector<FieldInfo> kFields = {
    ZT_FIELD(outputPath, Text),
    ZT_FIELD(openInViewer, Int),
    ZT_FIELD(resolveWildcards, Int),
    ZT_FIELD(recurseDirectories, Int),
    ZT_FIELD(pdfPerDirectory, Int),
    ZT_FIELD(numericExtAs, Text),
    ZT_FIELD(tmpExtAs, Text),
    ZT_FIELD(extensionMapCount, Int),
    ZT_FIELD(minImageWidth, Int),
    ZT_FIELD(minImageHeight, Int),
    ZT_FIELD(progressWidth, Int),
    ZT_FIELD(deleteImagesOnConvert, Int),
    ZT_FIELD(preventPdfOverwrite, Int),
    ZT_FIELD(backupPdfPath, Text),
    ZT_FIELD(tempPath, Text),
    ZT_FIELD(extractedImagesPath, Text),
    ZT_FIELD(producer, Text),
    ZT_FIELD(creator, Text),
    ZT_FIELD(author, Text),
    ZT_FIELD(title, Text),
    ZT_FIELD(subject, Text),
    ZT_FIELD(keywords, Text),
    ZT_FIELD(writeCreationDate, Int),
    ZT_FIELD(writeModDate, Int),
    ZT_FIELD(pdfVersion, Int),
    ZT_FIELD(pdfaEnabled, Int),
    ZT_FIELD(pdfaConformance, Int),
    ZT_FIELD(embedFonts, Int),
    ZT_FIELD(ownerPassword, Text),
    ZT_FIELD(userPassword, Text),
    ZT_FIELD(fallbackOwnerPassword, Text),
    ZT_FIELD(permissions, Int),
    ZT_FIELD(encrypt128, Int),
    ZT_FIELD(encryptAlways, Int),
    ZT_FIELD(viewerPreferences, Int),
    ZT_FIELD(pageMode, Int),
    ZT_FIELD(pageLayout, Int),
    ZT_FIELD(outlineEnabled, Int),
    ZT_FIELD(outlineTitleSource, Int),
    ZT_FIELD(outlineCase, Int),
    ZT_FIELD(outlineTitle, Text),
    ZT_FIELD(slideTransition, Int),
    ZT_FIELD(transitionSeconds, Float),
    ZT_FIELD(displaySeconds, Float),
    ZT_FIELD(defaultDpi, Int),
    ZT_FIELD(useImageDpi, Int),
    ZT_FIELD(borderLeft, Float),
    ZT_FIELD(borderTop, Float),
    ZT_FIELD(borderRight, Float),
    ZT_FIELD(borderBottom, Float),
    ZT_FIELD(borderColor, Color),
    ZT_FIELD(pageWidth, Int),
    ZT_FIELD(pageHeight, Int),
    ZT_FIELD(alignHorizontal, Int),
    ZT_FIELD(alignVertical, Int),
    ZT_FIELD(fitImageToPage, Int),
    ZT_FIELD(backgroundImagePath, Text),
    ZT_FIELD(backgroundImageDpi, Int),
    ZT_FIELD(backgroundOffsetX, Float),
    ZT_FIELD(backgroundOffsetY, Float),
    ZT_FIELD(rotateAngle, Int),
    ZT_FIELD(autoRotateMode, Int),
    ZT_FIELD(autoRotateAngle, Int),
    ZT_FIELD(mirror, Int),
    ZT_FIELD(flip, Int),
    ZT_FIELD(grayscale, Int),
    ZT_FIELD(negative, Int),
    ZT_FIELD(jpegRecompress, Int),
    ZT_FIELD(jpegQuality, Int),
    ZT_FIELD(tempImageFormat, Int),
    ZT_FIELD(tempJpegQuality, Int),
    ZT_FIELD(metaImageMaxMP, Float),
    ZT_FIELD(metaImageScale, Float),
    ZT_FIELD(metaStampImageMaxMP, Float),
    ZT_FIELD(metaStampImageScale, Float),
    ZT_FIELD(metaVerticalRenderScale, Float),
    ZT_FIELD(metaToNativePDF, Int),
    ZT_FIELD(metaMargins, Int),
    ZT_FIELD(useEmfDeviceSize, Int),
    ZT_FIELD(useEmfFrameSize, Int),
    ZT_FIELD(metaBitmapFontQuality, Int),
    ZT_FIELD(metaSplitMarker, Text),
    ZT_FIELD(metaTextFitBoundingRect, Int),
    ZT_FIELD(ignoreViewportOrg, Int),
    ZT_FIELD(metaDefaultFont, Pointer),
    ZT_FIELD(centerMetaImageOnPage, Int),
    ZT_FIELD(metaTextCharacterSpacing, Int),
    ZT_FIELD(adjustTextForLeading, Int),
    ZT_FIELD(metaFontSubstitutionCount, Int),
    ZT_FIELD(metaDefaultFontXScaling, Float),
    ZT_FIELD(forceFontScalingX, Float),
    ZT_FIELD(forceFontScalingY, Float),
    ZT_FIELD(arabicStandardForms, Int),
    ZT_FIELD(forceCodepage, Int),
    ZT_FIELD(stampImagePath, Text),
    ZT_FIELD(stampVertical, Int),
    ZT_FIELD(stampHorizontal, Int),
    ZT_FIELD(stampMargin, Float),
    ZT_FIELD(stampUrl, Text),
    ZT_FIELD(batesFormat, Text),
    ZT_FIELD(batesVertical, Int),
    ZT_FIELD(batesHorizontal, Int),
    ZT_FIELD(batesRotation, Int),
    ZT_FIELD(batesOffset, Float),
    ZT_FIELD(batesFont1, Font),
    ZT_FIELD(batesFont2, Font),
    ZT_FIELD(batesFile, Text),
    ZT_FIELD(batesNumber, Int),
    ZT_FIELD(batesIncrement, Int),
    ZT_FIELD(batesBoxMode, Int),
    ZT_FIELD(batesBoxFill, Color),
    ZT_FIELD(batesBoxBorder, Color),
    ZT_FIELD(failCopyDir, Text),
    ZT_FIELD(failMoveDir, Text),
    ZT_FIELD(failSkip, Int),
    ZT_FIELD(failPageFont, Font),
    ZT_FIELD(failPageWidth, Float),
    ZT_FIELD(failPageHeight, Float),
    ZT_FIELD(failPageColor, Color),
    ZT_FIELD(failPageText, Text),
    ZT_FIELD(includeOcrText, Int),
    ZT_FIELD(saveOcrText, Int),
    ZT_FIELD(ocrFilePerPage, Int),
    ZT_FIELD(ocrSeparator, Text),
    ZT_FIELD(logPath, Text),
    ZT_FIELD(logImageDetails, Int),
    ZT_FIELD(logFontDetails, Int),
    ZT_FIELD(logBatesNumber, Int),
    ZT_FIELD(logGlyphs, Int),
    ZT_FIELD(traceCalls, Int),
    ZT_FIELD(keepLogOpen, Byte),
    ZT_FIELD(silentRunning, Int),
};

#undef ZT_FIELD

// Offsets count bytes, hence the cast to char before adding. The result points into s and lives no
// longer than s does.
const char* At(const JobSettings& s, const FieldInfo& field) {
  return reinterpret_cast<const char*>(&s) + field.offset;
}

// A text that fills its whole field has no NUL; strnlen then stops at size instead of running on
// into the next field.
std::string BoundedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string FormatFloat(float value) {
  char buffer[64];
  // Nine significant digits tell any two different finite floats apart, so values that compare
  // unequal don't print alike. For instance 0.1f prints as 0.100000001.
  snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  return buffer;
}

std::string FormatColor(const RgbColor& c) {
  return "(" + FormatFloat(c.red) + ", " + FormatFloat(c.green) + ", " + FormatFloat(c.blue) + ")";
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Reading the bytes as unsigned keeps values from 0x80 up positive, so %02x prints exactly two
  // digits: byte 0xE9 becomes \xe9.
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The limit applies to the escaped text with its opening quote, while the count shown is the
  // unescaped length. For 200 letters a, out holds 201 characters and is cut to the quote and 59
  // letters, followed by "...(200 chars)".
  if (out.size() > 90) out = out.substr(0, 60) + "...(" + std::to_string(text.size()) + " chars)";
  return out + "\"";
}

}  // namespace

const std::vector<FieldInfo>& SettingsFields() { return kFields; }

// The name must match a table row exactly, including case.
const FieldInfo& Field(const std::string& name) {
  for (const FieldInfo& field : kFields)
    if (name == field.name) return field;
  ADD_FAILURE() << "no settings field named " << name;
  // A reference has to be returned even after the failure is recorded, so an unknown name yields
  // the first field and the test carries on, already marked as failed.
  return kFields.front();
}

// Texts stop at the NUL, so leftover bytes of an earlier, longer value behind it don't count as a
// difference.
bool FieldEquals(const FieldInfo& field, const JobSettings& a, const JobSettings& b) {
  if (field.kind == FieldKind::Text)
    return BoundedText(At(a, field), field.size) == BoundedText(At(b, field), field.size);
  // Comparing bytes means that 0.0 and -0.0 differ, while a NaN equals an identical NaN. For a
  // Pointer field the addresses are compared, not the texts they point to.
  return memcmp(At(a, field), At(b, field), field.size) == 0;
}

std::string FormatField(const FieldInfo& field, const JobSettings& s) {
  const char* p = At(s, field);
  // Values are copied out with memcpy instead of being read through a cast char pointer, which
  // keeps clear of the aliasing rules.
  switch (field.kind) {
    case FieldKind::Int: {
      int value;
      memcpy(&value, p, sizeof value);
      return std::to_string(value);
    }
    case FieldKind::Byte:
      // The cast makes a byte of 200 print as 200, not as -56 where char is signed.
      return std::to_string(static_cast<unsigned char>(*p));
    case FieldKind::Float: {
      float value;
      memcpy(&value, p, sizeof value);
      return FormatFloat(value);
    }
    case FieldKind::Text:
      return Quote(BoundedText(p, field.size));
    case FieldKind::Color: {
      RgbColor c;
      memcpy(&c, p, sizeof c);
      return FormatColor(c);
    }
    case FieldKind::Font: {
      FontBlock f;
      memcpy(&f, p, sizeof f);
      return "{size " + std::to_string(f.size) + ", font " + std::to_string(f.fontId) + ", fill " +
             FormatColor(f.fill) + ", mode " + std::to_string(f.mode) + ", stroke " + FormatColor(f.stroke) + "}";
    }
    case FieldKind::Pointer: {
      const char* text;
      memcpy(&text, p, sizeof text);
      // Any pointer other than null must lead to a NUL-terminated text, because Quote reads it to
      // its end. The address is printed too, so equal texts at different addresses can still be
      // told apart.
      if (text == nullptr) return "null";
      char buffer[32];
      snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(text));
      return std::string(buffer) + " " + Quote(text);
    }
  }
  // Each listed kind returns inside the switch; this is reached only by a value outside the
  // enumeration.
  return "?";
}

void TakeSnapshot(StoreSnapshot& out) {
  out.settings = Settings;
  // The sizes come from the snapshot's own arrays, so the live tables must have at least the same
  // extent and row layout. Font handles, the job reset state and the last-error text are not
  // captured, and changes to them go unreported.
  memcpy(out.extensionRows, ExtensionMapTable, sizeof out.extensionRows);
  memcpy(out.fontRules, metaFontSubstitutions, sizeof out.fontRules);
  memcpy(out.usedFonts, UsedFontFlags, sizeof out.usedFonts);
  out.imageCount = ImageList.imageCount;
}

std::vector<std::string> Differences(const StoreSnapshot& expected, const StoreSnapshot& actual) {
  std::vector<std::string> out;
  // An empty result means the snapshots agree. Settings come first, then extension rows, font
  // rules, font flags and the image count.
  for (const FieldInfo& field : kFields) {
    if (FieldEquals(field, expected.settings, actual.settings)) continue;
    out.push_back(std::string(field.name) + ": expected " + FormatField(field, expected.settings) + ", actual " +
                  FormatField(field, actual.settings));
  }
  for (int i = 0; i < kExtensionMapRows; ++i) {
    const ExtensionMapRow& e = expected.extensionRows[i];
    const ExtensionMapRow& a = actual.extensionRows[i];
    // Both columns are cut at their NUL before comparing, and a change in either one reports the
    // whole row, so the message shows the pair.
    std::string ee = BoundedText(e.extension, sizeof e.extension), ae = BoundedText(a.extension, sizeof a.extension);
    std::string et = BoundedText(e.treatAs, sizeof e.treatAs), at = BoundedText(a.treatAs, sizeof a.treatAs);
    if (ee != ae || et != at)
      out.push_back("ExtensionMapTable[" + std::to_string(i) + "]: expected {" + Quote(ee) + ", " + Quote(et) +
                    "}, actual {" + Quote(ae) + ", " + Quote(at) + "}");
  }
  for (int i = 0; i < kFontSubstitutionRows; ++i) {
    // 501 is the row width of fontRules in StoreSnapshot and has to change along with it.
    std::string e = BoundedText(expected.fontRules[i], 501), a = BoundedText(actual.fontRules[i], 501);
    if (e != a)
      out.push_back("metaFontSubstitutions[" + std::to_string(i) + "]: expected " + Quote(e) + ", actual " +
                    Quote(a));
  }
  // The bound is inclusive because usedFonts has kStandardFontCount + 1 elements.
  for (int i = 0; i <= kStandardFontCount; ++i)
    if (expected.usedFonts[i] != actual.usedFonts[i])
      out.push_back("UsedFontFlags[" + std::to_string(i) + "]: expected " + std::to_string(expected.usedFonts[i]) +
                    ", actual " + std::to_string(actual.usedFonts[i]));
  if (expected.imageCount != actual.imageCount)
    out.push_back("image count: expected " + std::to_string(expected.imageCount) + ", actual " +
                  std::to_string(actual.imageCount));
  return out;
}

void ResetEverything() {
  SetLogKeepOpen(0);  // closes a log file a test left open
  // Assigned after the log call, so a setting which that call may have changed gets its load value
  // back as well.
  Settings = InitialSettings();
  memset(ExtensionMapTable, 0, sizeof ExtensionMapTable);
  memset(metaFontSubstitutions, 0, sizeof metaFontSubstitutions);
  memset(UsedFontFlags, 0, sizeof UsedFontFlags);
  // Only the handles are cleared; nothing is released here.
  for (StandardFontEntry& entry : StandardFontTable) entry.font = nullptr;
  ClearImageList();
  JobResetState = ResettableJobState{};
  ClearLastErrorMessage();
}

void RunSetterCases(const std::vector<SetterCase>& cases) {
  // One pair of snapshots serves all rows, since TakeSnapshot overwrites each member and nothing
  // carries over from the row before.
  auto expected = std::make_unique<StoreSnapshot>();
  auto actual = std::make_unique<StoreSnapshot>();
  for (const SetterCase& row : cases) {
    SCOPED_TRACE(row.label);
    ResetEverything();
    // prepare and expect may be empty, and calling an empty std::function throws, so both are
    // tested first. call has no such test and must be set.
    if (row.prepare) row.prepare();
    // Taken after prepare, so what the preparation stored belongs to the starting state and isn't
    // reported as a change.
    TakeSnapshot(*expected);
    int code = row.call();
    EXPECT_EQ(code, row.code) << row.label;
    // Turns the earlier snapshot into the wanted result. If a row sets S.jpegQuality to 75 and the
    // call stores 75, the two match; if the call also changes jpegRecompress, that field alone is
    // listed.
    if (row.expect) row.expect(*expected);
    TakeSnapshot(*actual);
    std::vector<std::string> diffs = Differences(*expected, *actual);
    std::ostringstream text;
    for (const std::string& d : diffs) text << "\n  " << d;
    // EXPECT rather than ASSERT lets the remaining rows run after a failing one.
    EXPECT_TRUE(diffs.empty()) << row.label << " stored other than expected:" << text.str();
  }
  // Keeps the last row's changes from reaching whatever runs next.
  ResetEverything();
}

std::string Repeat(char c, size_t count) { return std::string(count, c); }

std::string Text(size_t count) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // sizeof counts the closing NUL, so subtracting 1 leaves the 36 visible characters. Text(40) is
  // the full alphabet followed by "abcd"; neighbouring characters differ, so a shifted or wrongly
  // cut text shows up.
  for (size_t i = 0; i < count; ++i) out += kAlphabet[i % (sizeof kAlphabet - 1)];
  return out;
}

std::string PathOfLength(size_t length, const std::string& suffix) {
  // A slash goes in at every multiple of 20, which keeps each filler directory name to 19
  // characters. Length 25 without a suffix gives a slash, 19 letters d, a slash and 4 more.
  std::string out = "/";
  while (out.size() + suffix.size() < length) out += (out.size() % 20 == 0) ? '/' : 'd';
  out += suffix;
  // Does nothing unless slash and suffix together are already longer than length; then the front
  // is dropped. Length 4 with suffix ".pdf" builds "/.pdf" and returns ".pdf".
  return out.substr(out.size() - length);
}

}  // namespace zbrtest
