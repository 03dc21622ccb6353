// Table-driven tests of the stamp, background and Bates setters with the
// font setter family and the failure policy setters
//: every check at its boundaries, the result codes, the
// partial stores, what each call stores and that it stores nothing else.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "include/zembra.h"
#include "support/settings_fixture.h"

using namespace zbrtest;

namespace {

// NaN compares false with both limits, so a range check that only asks whether a value is below
// the minimum or above the maximum would let it through. The rows that pass it demand the same
// code as an ordinary out-of-range number, for example 4 for a stamp margin.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity does order normally against the limits, so it tests the far end of a range. It is
// passed as it stands to break an upper bound and negated to break a lower one.
const double kInf = std::numeric_limits<double>::infinity();

using TextSetter = int (*)(const char*);

// Expected colours are written as floats because the settings hold float components. A setter
// called with the double 0.1 has to leave 0.1f behind, so rows pair double arguments with float
// literals.
RgbColor Rgb(float r, float g, float b) { return RgbColor{r, g, b}; }
// The division is done in float, so 128 becomes 128.0f / 255.0f, about 0.502. Nothing is clamped
// or checked: 999 gives about 3.918, which the font rows need when they expect an out-of-range
// stroke to be stored as given.
RgbColor Rgb255(int r, int g, int b) {
  return RgbColor{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f};
}
const RgbColor kWhite{1, 1, 1};
const RgbColor kBlack{0, 0, 0};
// Equals the web colour FF8000, since hex 80 is 128. The uneven components 1, about 0.502 and 0
// make swapped or dropped channels show up, which white or black could not do.
const RgbColor kOrange = Rgb255(255, 128, 0);

// ---- stamp URL and image stamp ---------------------------------

using StampSetters = SettingsTest;

// Text that is too long is reported and still used: 129 characters return 1 and leave the first
// 128 stored. That row compares with t128, so it holds only while Text(128) is the beginning of
// Text(129). NULL returns the same 1 but leaves the earlier URL alone, so the code by itself
// doesn't tell a caller which of the two happened.
TEST_F(StampSetters, StampUrlFollowsTheCutRuleAt128) {
  const std::string t128 = Text(128), t129 = Text(129);
  // Rows that end in this preparation start with a URL already stored. Without it, "emptied" and
  // "left alone" could not be told apart in a store whose URL is empty to begin with.
  auto old = ZT_PREPARE(ZBR_StampURL("https://old.example"));
  // A row reads: label, call, expected return code, expected change to the settings, and
  // optionally a preparation that runs first. nullptr in the fourth place means the call must
  // leave the prepared state as it was, and the short rows that stop after the code say the same.
  RunSetterCases({
      {"a URL", ZT_CALL(ZBR_StampURL("https://example.com/a")), 0, ZT_EXPECT(Put(S.stampUrl, "https://example.com/a"))},
      {"128 characters", ZT_CALL(ZBR_StampURL(t128.c_str())), 0, ZT_EXPECT(Put(S.stampUrl, t128))},
      {"129 characters: 1, the first 128 kept", ZT_CALL(ZBR_StampURL(t129.c_str())), 1,
       ZT_EXPECT(Put(S.stampUrl, t128)), old},
      {"empty switches the link off", ZT_CALL(ZBR_StampURL("")), 0, ZT_EXPECT(Put(S.stampUrl, "")), old},
      {"NULL: 1, nothing stored", ZT_CALL(ZBR_StampURL(nullptr)), 1, nullptr, old},
  });
}

// Describes a stamp that was accepted in full. Rows for refused calls list single fields instead,
// because a refused call stores just the positions that passed before the failing check.
void Stamp(JobSettings& S, const std::string& path, int vertical, int horizontal, float margin) {
  Put(S.stampImagePath, path);
  S.stampVertical = vertical;
  S.stampHorizontal = horizontal;
  S.stampMargin = margin;
}

// Both forms take the same rows; the margin is passed as double or int.
struct StampForm {
  const char* name;
  // The two setters differ in the type of their last parameter, so wrapper lambdas give them one
  // signature with an int margin. The double form therefore sees whole margins here, and fractions
  // are left to ImageStampRealMargin.
  std::function<int(const char*, int, int, int)> call;
};

// The codes follow the argument order: 1 path, 2 vertical, 3 horizontal, 4 margin. A position is
// stored as soon as it passes, while any failure leaves the path empty. With the earlier stamp (1,
// 1, 5) in place, stamp(path, 2, 5, 2) returns 3: vertical becomes 2, horizontal stays 1, margin
// stays 5 and the path is gone. Changing the order of the checks in the setter would change which
// fields survive.
TEST_F(StampSetters, ImageStampStoresStepByStepAndAnyFailureSwitchesTheStampOff) {
  // The two lengths sit on either side of the limit: 260 characters are kept whole and 261 are
  // refused. Unlike the stamp URL, an over-long path is not shortened, so its row expects an empty
  // path.
  const std::string p260 = PathOfLength(260, ".png"), p261 = PathOfLength(261, ".png");
  const StampForm forms[] = {
      {"ZBR_ImageStamp", [](const char* p, int v, int h, int m) { return ZBR_ImageStamp(p, v, h, m); }},
      {"ZBR_ImageStamp_Int", [](const char* p, int v, int h, int m) { return ZBR_ImageStamp_Int(p, v, h, m); }},
  };
  for (const StampForm& form : forms) {
    // Both forms share the same row labels, so the trace adds the setter's name to a failure
    // message. Without it a failing row would not say which form broke.
    SCOPED_TRACE(form.name);
    const auto stamp = form.call;
    // An earlier stamp at the top left with margin 5.
    auto old = ZT_PREPARE(ASSERT_EQ(stamp("/img/old.png", 1, 1, 5), 0));
    // Where no earlier stamp is prepared, the failing horizontal 0 expects nothing but vertical 2,
    // because the path was empty already. The last row breaks all four arguments at once and wants
    // 1 with both positions untouched, which fixes the path check as the first.
    RunSetterCases({
        {"(path, 2, 3, 10)", ZT_CALL(stamp("/img/s.png", 2, 3, 10)), 0,
         ZT_EXPECT(Stamp(S, "/img/s.png", 2, 3, 10.0f))},
        {"bounds (3, 3, 100)", ZT_CALL(stamp("/img/s.png", 3, 3, 100)), 0,
         ZT_EXPECT(Stamp(S, "/img/s.png", 3, 3, 100.0f))},
        {"margin 0 after an earlier stamp", ZT_CALL(stamp("/img/s.png", 1, 2, 0)), 0,
         ZT_EXPECT(Stamp(S, "/img/s.png", 1, 2, 0.0f)), old},
        {"260-character path kept", ZT_CALL(stamp(p260.c_str(), 1, 1, 1)), 0, ZT_EXPECT(Stamp(S, p260, 1, 1, 1.0f))},
        {"empty path: no check fails, stamp off", ZT_CALL(stamp("", 2, 2, 2)), 0, ZT_EXPECT(Stamp(S, "", 2, 2, 2.0f)),
         old},
        {"261-character path: 1, no stamp path, positions kept", ZT_CALL(stamp(p261.c_str(), 2, 2, 2)), 1,
         ZT_EXPECT(Put(S.stampImagePath, "")), old},
        {"vertical 0: 2, path emptied", ZT_CALL(stamp("/img/s.png", 0, 2, 2)), 2,
         ZT_EXPECT(Put(S.stampImagePath, "")), old},
        {"vertical 4: 2", ZT_CALL(stamp("/img/s.png", 4, 2, 2)), 2, ZT_EXPECT(Put(S.stampImagePath, "")), old},
        {"vertical -1: 2 (unsigned)", ZT_CALL(stamp("/img/s.png", -1, 2, 2)), 2,
         ZT_EXPECT(Put(S.stampImagePath, "")), old},
        {"horizontal 5: 3, vertical 2 stored, no stamp path", ZT_CALL(stamp("/img/s.png", 2, 5, 2)), 3,
         ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2), old},
        {"horizontal -1: 3", ZT_CALL(stamp("/img/s.png", 3, -1, 2)), 3,
         ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 3), old},
        {"horizontal 0: 3 with no earlier stamp", ZT_CALL(stamp("/img/s.png", 2, 0, 2)), 3,
         ZT_EXPECT(S.stampVertical = 2)},
        {"margin 101: 4, both positions stored, margin kept", ZT_CALL(stamp("/img/s.png", 3, 2, 101)), 4,
         ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 3; S.stampHorizontal = 2), old},
        {"margin -1: 4", ZT_CALL(stamp("/img/s.png", 2, 3, -1)), 4,
         ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2; S.stampHorizontal = 3), old},
        {"path checked first", ZT_CALL(stamp(p261.c_str(), 0, 0, -1)), 1, ZT_EXPECT(Put(S.stampImagePath, "")), old},
    });
  }
}

// Covers margins that the int form can't express. Cut to whole numbers, 100.001 would become 100
// and -0.001 would become 0, both in range, so these rows require the check to see the real value.
// Each refusal comes after both positions passed, which is why 2 and 2 are expected in the store
// while the old margin 5 remains.
TEST_F(StampSetters, ImageStampRealMargin) {
  // The ASSERT_EQ makes a broken preparation visible. If this earlier stamp were refused, the rows
  // would compare against a state they were not written for.
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_ImageStamp("/img/old.png", 1, 1, 5.0), 0));
  RunSetterCases({
      {"margin 12.5", ZT_CALL(ZBR_ImageStamp("/img/s.png", 1, 3, 12.5)), 0,
       ZT_EXPECT(Stamp(S, "/img/s.png", 1, 3, 12.5f))},
      {"margin 100.0", ZT_CALL(ZBR_ImageStamp("/img/s.png", 1, 3, 100.0)), 0,
       ZT_EXPECT(Stamp(S, "/img/s.png", 1, 3, 100.0f))},
      {"margin 100.001: 4", ZT_CALL(ZBR_ImageStamp("/img/s.png", 2, 2, 100.001)), 4,
       ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2; S.stampHorizontal = 2), old},
      {"margin -0.001: 4", ZT_CALL(ZBR_ImageStamp("/img/s.png", 2, 2, -0.001)), 4,
       ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2; S.stampHorizontal = 2), old},
      {"margin NaN: 4", ZT_CALL(ZBR_ImageStamp("/img/s.png", 2, 2, kNaN)), 4,
       ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2; S.stampHorizontal = 2), old},
      {"margin +inf: 4", ZT_CALL(ZBR_ImageStamp("/img/s.png", 2, 2, kInf)), 4,
       ZT_EXPECT(Put(S.stampImagePath, ""); S.stampVertical = 2; S.stampHorizontal = 2), old},
  });
}

// A NULL text is refused with the code of the first text check (here 1)
// and changes nothing: the earlier stamp stays in force.
TEST_F(StampSetters, ImageStampNullPathChangesNothing) {
  // The earlier stamp uses 1, 1 and 5 while the calls below pass 2, 2 and 2. Anything stored
  // before the NULL is noticed would therefore show as a difference. This is stricter than the
  // 261-character path, which also returns 1 but empties the stored path.
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_ImageStamp("/img/old.png", 1, 1, 5.0), 0));
  RunSetterCases({
      {"ZBR_ImageStamp(NULL, ...)", ZT_CALL(ZBR_ImageStamp(nullptr, 2, 2, 2.0)), 1, nullptr, old},
      {"ZBR_ImageStamp_Int(NULL, ...)", ZT_CALL(ZBR_ImageStamp_Int(nullptr, 2, 2, 2)), 1, nullptr, old},
  });
}

// ---- Background image ------------------------------------------------------------

TEST_F(StampSetters, BackgroundImageAcceptsJpegAndPngByName) {
  // 260 and 261 are the last accepted and first refused lengths. The 300-character path ends in
  // .png, so the length rule is tried with both accepted types.
  const std::string p260 = PathOfLength(260, ".jpg"), p261 = PathOfLength(261, ".jpg"),
                    p300 = PathOfLength(300, ".png");
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_BackgroundImage("/img/old.jpg"), 0));
  // The code numbers don't follow the order of the checks: the type (3) is tested before the
  // length (1), as the over-long .gif shows. A wrong type keeps the earlier background, whereas a
  // path of the right type that is too long switches it off. Letter case is ignored and the path
  // is stored as written. The spelling .jpeg, a bare ".jpg" with no name before it and "jpg"
  // without a dot are all refused as types.
  RunSetterCases({
      {"bg.jpg", ZT_CALL(ZBR_BackgroundImage("/img/bg.jpg")), 0, ZT_EXPECT(Put(S.backgroundImagePath, "/img/bg.jpg"))},
      {"BG.JPG", ZT_CALL(ZBR_BackgroundImage("/img/BG.JPG")), 0, ZT_EXPECT(Put(S.backgroundImagePath, "/img/BG.JPG"))},
      {"bg.Jpg", ZT_CALL(ZBR_BackgroundImage("bg.Jpg")), 0, ZT_EXPECT(Put(S.backgroundImagePath, "bg.Jpg"))},
      {"bg.png", ZT_CALL(ZBR_BackgroundImage("bg.png")), 0, ZT_EXPECT(Put(S.backgroundImagePath, "bg.png")), old},
      {"bg.PNG", ZT_CALL(ZBR_BackgroundImage("bg.PNG")), 0, ZT_EXPECT(Put(S.backgroundImagePath, "bg.PNG"))},
      {"260 characters kept", ZT_CALL(ZBR_BackgroundImage(p260.c_str())), 0,
       ZT_EXPECT(Put(S.backgroundImagePath, p260))},
      {".gif: 3", ZT_CALL(ZBR_BackgroundImage("/img/bg.gif")), 3, nullptr, old},
      {".jpeg: 3", ZT_CALL(ZBR_BackgroundImage("/img/bg.jpeg")), 3, nullptr, old},
      {".jpg alone: 3", ZT_CALL(ZBR_BackgroundImage(".jpg")), 3, nullptr, old},
      {"no extension: 3", ZT_CALL(ZBR_BackgroundImage("/img/jpg")), 3, nullptr, old},
      {"empty: 3", ZT_CALL(ZBR_BackgroundImage("")), 3, nullptr, old},
      {"NULL: 3, nothing changes", ZT_CALL(ZBR_BackgroundImage(nullptr)), 3, nullptr, old},
      {"261-character .jpg: 1, background off", ZT_CALL(ZBR_BackgroundImage(p261.c_str())), 1,
       ZT_EXPECT(Put(S.backgroundImagePath, "")), old},
      {"300-character .png: 1, background off", ZT_CALL(ZBR_BackgroundImage(p300.c_str())), 1,
       ZT_EXPECT(Put(S.backgroundImagePath, "")), old},
      {"over-long .gif: 3 (type first)", ZT_CALL(ZBR_BackgroundImage(PathOfLength(300, ".gif").c_str())), 3, nullptr,
       old},
  });
}

// A mapping changes how the type check sees an extension, not what is stored: bg.dat treated as
// .png is kept as bg.dat. The type it maps to must itself be accepted, so .tif and .bmp still give
// 3. The unmapped .dat row comes after rows that mapped .dat, so it depends on every row starting
// without the mappings of the rows before it.
TEST_F(StampSetters, BackgroundImageThroughTheExtensionRules) {
  RunSetterCases({
      {".dat mapped to .png", ZT_CALL(ZBR_BackgroundImage("/img/bg.dat")), 0,
       ZT_EXPECT(Put(S.backgroundImagePath, "/img/bg.dat")), ZT_PREPARE(ZBR_TreatImageExtensionAs(".dat", ".png"))},
      {".dat mapped to .jpg", ZT_CALL(ZBR_BackgroundImage("/img/bg.dat")), 0,
       ZT_EXPECT(Put(S.backgroundImagePath, "/img/bg.dat")), ZT_PREPARE(ZBR_TreatImageExtensionAs(".dat", ".jpg"))},
      {".dat mapped to .tif: 3", ZT_CALL(ZBR_BackgroundImage("/img/bg.dat")), 3, nullptr,
       ZT_PREPARE(ZBR_TreatImageExtensionAs(".dat", ".tif"))},
      {".dat unmapped: 3", ZT_CALL(ZBR_BackgroundImage("/img/bg.dat")), 3},
      {"numeric extension as .jpg", ZT_CALL(ZBR_BackgroundImage("/img/bg.001")), 0,
       ZT_EXPECT(Put(S.backgroundImagePath, "/img/bg.001")), ZT_PREPARE(ZBR_TreatImageNumericExtensionAs(".jpg"))},
      {".tmp as .png", ZT_CALL(ZBR_BackgroundImage("/img/bg.tmp")), 0,
       ZT_EXPECT(Put(S.backgroundImagePath, "/img/bg.tmp")), ZT_PREPARE(ZBR_TreatImageTmpExtensionAs(".png"))},
      {".tmp as .bmp: 3", ZT_CALL(ZBR_BackgroundImage("/img/bg.tmp")), 3, nullptr,
       ZT_PREPARE(ZBR_TreatImageTmpExtensionAs(".bmp"))},
  });
}

// For the DPI, 0 and 8 count as too small (1), but -1 is reported as too large (2), just as 2881
// is. That is the answer of an unsigned comparison, where -1 turns into the largest value. For the
// offset, 1 stands for x and 2 for y, and both must pass before either is stored: (0, 1001)
// returns 2 and x stays 10.
TEST_F(StampSetters, BackgroundImageDpiAndOffset) {
  auto old = ZT_PREPARE(ZBR_BackgroundImageDPI(150); ZBR_OffsetToBackgroundImage(10, 20));
  RunSetterCases({
      {"DPI 9", ZT_CALL(ZBR_BackgroundImageDPI(9)), 0, ZT_EXPECT(S.backgroundImageDpi = 9)},
      {"DPI 2880", ZT_CALL(ZBR_BackgroundImageDPI(2880)), 0, ZT_EXPECT(S.backgroundImageDpi = 2880)},
      {"DPI 0: 1 (0 comes only from the reset)", ZT_CALL(ZBR_BackgroundImageDPI(0)), 1, nullptr, old},
      {"DPI 8: 1", ZT_CALL(ZBR_BackgroundImageDPI(8)), 1, nullptr, old},
      {"DPI 2881: 2", ZT_CALL(ZBR_BackgroundImageDPI(2881)), 2, nullptr, old},
      {"DPI -1: 2", ZT_CALL(ZBR_BackgroundImageDPI(-1)), 2, nullptr, old},
      {"offset (0, 0)", ZT_CALL(ZBR_OffsetToBackgroundImage(0, 0)), 0,
       ZT_EXPECT(S.backgroundOffsetX = 0; S.backgroundOffsetY = 0), old},
      {"offset (1000, 1000)", ZT_CALL(ZBR_OffsetToBackgroundImage(1000, 1000)), 0,
       ZT_EXPECT(S.backgroundOffsetX = 1000.0f; S.backgroundOffsetY = 1000.0f)},
      {"offset x 1001: 1", ZT_CALL(ZBR_OffsetToBackgroundImage(1001, 0)), 1, nullptr, old},
      {"offset x -1: 1", ZT_CALL(ZBR_OffsetToBackgroundImage(-1, 0)), 1, nullptr, old},
      {"offset y 1001: 2", ZT_CALL(ZBR_OffsetToBackgroundImage(0, 1001)), 2, nullptr, old},
      {"offset y -1: 2", ZT_CALL(ZBR_OffsetToBackgroundImage(0, -1)), 2, nullptr, old},
  });
}

// ---- Bates numbering -----------------------------------------------------------------

using BatesSetters = SettingsTest;

// Here the cut is silent: 501 characters return 0 with the first 500 stored, while the stamp URL
// reports its cut with 1. Code 1 is kept for empty and NULL text, and these differ in effect: the
// empty template replaces OLD<N>, and NULL leaves it in force.
TEST_F(BatesSetters, BatesFormatCutsSilentlyAt500) {
  const std::string t500 = Text(500), t501 = Text(501), t800 = Text(800);
  auto old = ZT_PREPARE(ZBR_BatesFormat("OLD<N>"));
  RunSetterCases({
      {"a template", ZT_CALL(ZBR_BatesFormat("ABC <N:6>")), 0, ZT_EXPECT(Put(S.batesFormat, "ABC <N:6>"))},
      {"500 characters", ZT_CALL(ZBR_BatesFormat(t500.c_str())), 0, ZT_EXPECT(Put(S.batesFormat, t500))},
      {"501 characters cut with 0", ZT_CALL(ZBR_BatesFormat(t501.c_str())), 0, ZT_EXPECT(Put(S.batesFormat, t500))},
      {"800 characters cut with 0", ZT_CALL(ZBR_BatesFormat(t800.c_str())), 0,
       ZT_EXPECT(Put(S.batesFormat, t800.substr(0, 500)))},
      {"empty: 1, stored (numbering off)", ZT_CALL(ZBR_BatesFormat("")), 1, ZT_EXPECT(Put(S.batesFormat, "")), old},
      {"NULL: 1, nothing changes", ZT_CALL(ZBR_BatesFormat(nullptr)), 1, nullptr, old},
  });
}

// All four fields are set together because a location is stored whole or not at all. Refused calls
// need no counterpart to this helper; their rows pass nullptr.
void Location(JobSettings& S, int vertical, int horizontal, int rotation, float offset) {
  S.batesVertical = vertical;
  S.batesHorizontal = horizontal;
  S.batesRotation = rotation;
  S.batesOffset = offset;
}

// The codes are 1 vertical, 2 horizontal, 3 rotation and 4 offset. In contrast to the image stamp,
// nothing is stored until all four have passed: locate(1, 3, 90, 1001) returns 4 and the store
// still holds 2, 2, 180 and 50. Rotation takes exactly 0, 90, 180 or 270; the equivalent angles
// -90 and 360 are refused and not normalised.
TEST_F(BatesSetters, BatesLocationRealAndInt) {
  struct LocationForm {
    const char* name;
    // Carries the offset as int so that one table serves both setters. The lambda for the real
    // form widens it to double, which leaves fractional offsets to BatesLocationRealOffset.
    std::function<int(int, int, int, int)> call;
  };
  const LocationForm forms[] = {
      {"ZBR_BatesLocation", [](int v, int h, int r, int o) { return ZBR_BatesLocation(v, h, r, o); }},
      {"ZBR_BatesLocation_Int", [](int v, int h, int r, int o) { return ZBR_BatesLocation_Int(v, h, r, o); }},
  };
  for (const LocationForm& form : forms) {
    SCOPED_TRACE(form.name);
    const auto locate = form.call;
    // The vertical position 2 is chosen against the rows below: calls refused for a later argument
    // pass vertical 1, so a position stored too early would be seen.
    auto old = ZT_PREPARE(ASSERT_EQ(locate(2, 2, 180, 50), 0));
    // The last row has a bad horizontal, a bad rotation and a bad offset at once and expects 2. A
    // caller thus learns of the leftmost bad argument only.
    RunSetterCases({
        {"(1, 1, 0, 0)", ZT_CALL(locate(1, 1, 0, 0)), 0, ZT_EXPECT(Location(S, 1, 1, 0, 0)), old},
        {"(3, 3, 270, 1000)", ZT_CALL(locate(3, 3, 270, 1000)), 0, ZT_EXPECT(Location(S, 3, 3, 270, 1000))},
        {"rotation 90", ZT_CALL(locate(1, 2, 90, 10)), 0, ZT_EXPECT(Location(S, 1, 2, 90, 10))},
        {"rotation 180", ZT_CALL(locate(1, 2, 180, 10)), 0, ZT_EXPECT(Location(S, 1, 2, 180, 10))},
        {"vertical 0: 1", ZT_CALL(locate(0, 1, 0, 0)), 1, nullptr, old},
        {"vertical 4: 1", ZT_CALL(locate(4, 1, 0, 0)), 1, nullptr, old},
        {"vertical -1: 1", ZT_CALL(locate(-1, 1, 0, 0)), 1, nullptr, old},
        {"horizontal 0: 2", ZT_CALL(locate(1, 0, 0, 0)), 2, nullptr, old},
        {"horizontal -1: 2", ZT_CALL(locate(1, -1, 0, 0)), 2, nullptr, old},
        {"(1, 3, 45, 0): 3, nothing changes", ZT_CALL(locate(1, 3, 45, 0)), 3, nullptr, old},
        {"rotation -90: 3", ZT_CALL(locate(1, 3, -90, 0)), 3, nullptr, old},
        {"rotation 360: 3", ZT_CALL(locate(1, 3, 360, 0)), 3, nullptr, old},
        {"offset 1001: 4", ZT_CALL(locate(1, 3, 90, 1001)), 4, nullptr, old},
        {"offset -1: 4", ZT_CALL(locate(1, 3, 90, -1)), 4, nullptr, old},
        {"first failure decides", ZT_CALL(locate(1, 9, 45, -1)), 2, nullptr, old},
    });
  }
}

// The smallest steps outside the range have to fail: 1000.001 and -0.001 would both become legal
// if they were first cut to whole numbers. 12.75 has an exact float form, so its comparison
// involves no rounding.
TEST_F(BatesSetters, BatesLocationRealOffset) {
  auto old = ZT_PREPARE(ZBR_BatesLocation(2, 2, 180, 50.0));
  RunSetterCases({
      {"offset 12.75", ZT_CALL(ZBR_BatesLocation(1, 1, 0, 12.75)), 0, ZT_EXPECT(Location(S, 1, 1, 0, 12.75f))},
      {"offset 1000.001: 4", ZT_CALL(ZBR_BatesLocation(1, 1, 0, 1000.001)), 4, nullptr, old},
      {"offset -0.001: 4", ZT_CALL(ZBR_BatesLocation(1, 1, 0, -0.001)), 4, nullptr, old},
      {"offset NaN: 4", ZT_CALL(ZBR_BatesLocation(1, 1, 0, kNaN)), 4, nullptr, old},
      {"offset -inf: 4", ZT_CALL(ZBR_BatesLocation(1, 1, 0, -kInf)), 4, nullptr, old},
  });
}

// A cut path would name a different file, so 261 characters store an empty path and return 1
// instead of keeping the first 260. An empty argument has the same effect. All three refusals
// share code 1, and after NULL alone the earlier counter file is still set.
TEST_F(BatesSetters, BatesFileNeverStoresACutPath) {
  const std::string p260 = PathOfLength(260, ".txt"), p261 = PathOfLength(261, ".txt");
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_BatesFile("/var/bates/old.txt"), 0));
  RunSetterCases({
      {"a path", ZT_CALL(ZBR_BatesFile("/var/bates/n.txt")), 0, ZT_EXPECT(Put(S.batesFile, "/var/bates/n.txt"))},
      {"260 characters kept", ZT_CALL(ZBR_BatesFile(p260.c_str())), 0, ZT_EXPECT(Put(S.batesFile, p260)), old},
      {"261 characters: 1, no counter file", ZT_CALL(ZBR_BatesFile(p261.c_str())), 1, ZT_EXPECT(Put(S.batesFile, "")),
       old},
      {"empty: 1, no counter file", ZT_CALL(ZBR_BatesFile("")), 1, ZT_EXPECT(Put(S.batesFile, "")), old},
      {"NULL: 1, nothing changes", ZT_CALL(ZBR_BatesFile(nullptr)), 1, nullptr, old},
  });
}

// The start number has no invalid value, so both ends of int are accepted. The increment runs from
// 0 to 1000000 inclusive, and 0 counts as valid. Values below and above that range share code 1
// and leave the earlier increment 5.
TEST_F(BatesSetters, BatesNumberAndIncrement) {
  auto old = ZT_PREPARE(ZBR_BatesIncrement(5));
  RunSetterCases({
      {"number 0", ZT_CALL(ZBR_BatesNumber(0)), 0, ZT_EXPECT(S.batesNumber = 0)},
      {"number -5", ZT_CALL(ZBR_BatesNumber(-5)), 0, ZT_EXPECT(S.batesNumber = -5)},
      {"number INT_MAX", ZT_CALL(ZBR_BatesNumber(INT_MAX)), 0, ZT_EXPECT(S.batesNumber = INT_MAX)},
      {"number INT_MIN", ZT_CALL(ZBR_BatesNumber(INT_MIN)), 0, ZT_EXPECT(S.batesNumber = INT_MIN)},
      {"increment 0", ZT_CALL(ZBR_BatesIncrement(0)), 0, ZT_EXPECT(S.batesIncrement = 0), old},
      {"increment 1000000", ZT_CALL(ZBR_BatesIncrement(1000000)), 0, ZT_EXPECT(S.batesIncrement = 1000000)},
      {"increment 1000001: 1", ZT_CALL(ZBR_BatesIncrement(1000001)), 1, nullptr, old},
      {"increment -1: 1", ZT_CALL(ZBR_BatesIncrement(-1)), 1, nullptr, old},
      {"increment INT_MIN: 1", ZT_CALL(ZBR_BatesIncrement(INT_MIN)), 1, nullptr, old},
  });
}

// Mode, fill and border are expected as one unit. The three setter forms write the same fields, so
// their tests can share this helper.
void Box(JobSettings& S, int mode, RgbColor fill, RgbColor border) {
  S.batesBoxMode = mode;
  S.batesBoxFill = fill;
  S.batesBoxBorder = border;
}

// The code gives the position of the first bad argument: 1 for the mode, 2 to 4 for the fill's
// red, green and blue, 5 to 7 for the border's. A border green of 2 is the sixth argument and so
// returns 6. Each refused component row has a single bad value, which ties every code to one
// argument, and no refusal changes the earlier box.
TEST_F(BatesSetters, BatesBackgroundReal) {
  auto old = ZT_PREPARE(ZBR_BatesBackground_Real(2, 0.5, 0.5, 0.5, 0.25, 0.25, 0.25));
  RunSetterCases({
      {"mode 1", ZT_CALL(ZBR_BatesBackground_Real(1, 1, 1, 0.5, 0, 0.25, 0)), 0,
       ZT_EXPECT(Box(S, 1, Rgb(1, 1, 0.5f), Rgb(0, 0.25f, 0)))},
      {"mode 2 with 0.1 components", ZT_CALL(ZBR_BatesBackground_Real(2, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7)), 0,
       ZT_EXPECT(Box(S, 2, Rgb(0.1f, 0.2f, 0.3f), Rgb(0.4f, 0.6f, 0.7f))), old},
      {"mode 0: 1", ZT_CALL(ZBR_BatesBackground_Real(0, 0, 0, 0, 0, 0, 0)), 1, nullptr, old},
      {"mode 3: 1", ZT_CALL(ZBR_BatesBackground_Real(3, 0, 0, 0, 0, 0, 0)), 1, nullptr, old},
      {"mode -1: 1", ZT_CALL(ZBR_BatesBackground_Real(-1, 0, 0, 0, 0, 0, 0)), 1, nullptr, old},
      {"fill red 1.1: 2", ZT_CALL(ZBR_BatesBackground_Real(1, 1.1, 0, 0, 0, 0, 0)), 2, nullptr, old},
      {"fill green NaN: 3", ZT_CALL(ZBR_BatesBackground_Real(1, 0, kNaN, 0, 0, 0, 0)), 3, nullptr, old},
      {"fill blue -0.1: 4", ZT_CALL(ZBR_BatesBackground_Real(1, 0, 0, -0.1, 0, 0, 0)), 4, nullptr, old},
      {"border red NaN: 5", ZT_CALL(ZBR_BatesBackground_Real(1, 0, 0, 0, kNaN, 0, 0)), 5, nullptr, old},
      {"border green 2: 6", ZT_CALL(ZBR_BatesBackground_Real(1, 0, 0, 0, 0, 2, 0)), 6, nullptr, old},
      {"border blue NaN: 7", ZT_CALL(ZBR_BatesBackground_Real(1, 0, 0, 0, 0, 0, kNaN)), 7, nullptr, old},
  });
}

// Uses the same numbering as the real form, with components from 0 to 255 that are stored divided
// by 255. For example (255, 128, 0) arrives as 1, about 0.502 and 0. The refused values include
// 256 and -1, the nearest ones outside the range.
TEST_F(BatesSetters, BatesBackgroundInt) {
  auto old = ZT_PREPARE(ZBR_BatesBackground_Int(2, 10, 20, 30, 40, 50, 60));
  RunSetterCases({
      {"mode 1", ZT_CALL(ZBR_BatesBackground_Int(1, 255, 128, 0, 0, 0, 255)), 0,
       ZT_EXPECT(Box(S, 1, kOrange, Rgb255(0, 0, 255))), old},
      {"mode 2, zeros", ZT_CALL(ZBR_BatesBackground_Int(2, 0, 0, 0, 0, 0, 0)), 0,
       ZT_EXPECT(Box(S, 2, kBlack, kBlack))},
      {"mode 3: 1", ZT_CALL(ZBR_BatesBackground_Int(3, 0, 0, 0, 0, 0, 0)), 1, nullptr, old},
      {"fill red 256: 2", ZT_CALL(ZBR_BatesBackground_Int(1, 256, 0, 0, 0, 0, 0)), 2, nullptr, old},
      {"fill green -1: 3", ZT_CALL(ZBR_BatesBackground_Int(1, 0, -1, 0, 0, 0, 0)), 3, nullptr, old},
      {"fill blue 256: 4", ZT_CALL(ZBR_BatesBackground_Int(1, 0, 0, 256, 0, 0, 0)), 4, nullptr, old},
      {"border red -1: 5", ZT_CALL(ZBR_BatesBackground_Int(1, 0, 0, 0, -1, 0, 0)), 5, nullptr, old},
      {"border green 256: 6", ZT_CALL(ZBR_BatesBackground_Int(1, 0, 0, 0, 0, 256, 0)), 6, nullptr, old},
      {"border blue INT_MIN: 7", ZT_CALL(ZBR_BatesBackground_Int(1, 0, 0, 0, 0, 0, INT_MIN)), 7, nullptr, old},
  });
}

// This form has just two codes: 1 covers the mode and the fill, 2 the border. Mode 3 with the
// border "bad" gives 1, so the border is judged last. The leading # is optional and hex digits may
// be in either case, but there must be six of them; "#FF800" has seven characters less one and
// fails.
TEST_F(BatesSetters, BatesBackgroundWeb) {
  // The earlier box is set through the Int form on purpose of the shared fields: a refused web
  // call has to preserve what another form stored.
  auto old = ZT_PREPARE(ZBR_BatesBackground_Int(2, 10, 20, 30, 40, 50, 60));
  RunSetterCases({
      {"mode 1, #ff8000 and 0000FF", ZT_CALL(ZBR_BatesBackground_Web(1, "#ff8000", "0000FF")), 0,
       ZT_EXPECT(Box(S, 1, kOrange, Rgb255(0, 0, 255))), old},
      {"mode 2, FF8000 and #000000", ZT_CALL(ZBR_BatesBackground_Web(2, "FF8000", "#000000")), 0,
       ZT_EXPECT(Box(S, 2, kOrange, kBlack))},
      {"border with a G: 2", ZT_CALL(ZBR_BatesBackground_Web(1, "#FFFFFF", "00G000")), 2, nullptr, old},
      {"border of five digits: 2", ZT_CALL(ZBR_BatesBackground_Web(1, "#FFFFFF", "#00000")), 2, nullptr, old},
      {"border NULL: 2", ZT_CALL(ZBR_BatesBackground_Web(1, "#FFFFFF", nullptr)), 2, nullptr, old},
      {"mode 3: 1", ZT_CALL(ZBR_BatesBackground_Web(3, "#FFFFFF", "#000000")), 1, nullptr, old},
      {"mode 3 with a bad border: 1", ZT_CALL(ZBR_BatesBackground_Web(3, "#FFFFFF", "bad")), 1, nullptr, old},
      {"fill #FF800: 1", ZT_CALL(ZBR_BatesBackground_Web(1, "#FF800", "#000000")), 1, nullptr, old},
      {"fill FF80G0: 1", ZT_CALL(ZBR_BatesBackground_Web(1, "FF80G0", "#000000")), 1, nullptr, old},
      {"fill NULL: 1", ZT_CALL(ZBR_BatesBackground_Web(1, nullptr, "#000000")), 1, nullptr, old},
      {"fill empty: 1", ZT_CALL(ZBR_BatesBackground_Web(1, "", "#000000")), 1, nullptr, old},
  });
}

// ---- Font setter family --------------------------------------------------------------

using RealFontSetter = int (*)(int, const char*, double, double, double, int, double, double, double);
using IntFontSetter = int (*)(int, const char*, int, int, int, int, int, int, int);
using WebFontSetter = int (*)(int, const char*, const char*, int, const char*);

// Ties the three forms of one font setter to the settings block they write, so that a single table
// can test all families. Members of the same entry must belong together, since the expected change
// is always applied to the block named in that entry.
struct FontStyle {
  const char* name;
  RealFontSetter real;
  IntFontSetter integer;
  WebFontSetter web;
  // A pointer to member selects the block inside whichever JobSettings object it is applied to.
  // That lets the expectation be written into a snapshot instead of the live settings.
  FontBlock JobSettings::*block;
};

// The last two entries name the same block, failPageFont. The long and the short setter names thus
// have to produce identical results in the same place.
const FontStyle kFontStyles[] = {
    {"ZBR_BatesFont_*", ZBR_BatesFont_Real, ZBR_BatesFont_Int, ZBR_BatesFont_Web, &JobSettings::batesFont1},
    {"ZBR_BatesFont2_*", ZBR_BatesFont2_Real, ZBR_BatesFont2_Int, ZBR_BatesFont2_Web, &JobSettings::batesFont2},
    {"ZBR_LoadImageFailurePageFont_*", ZBR_LoadImageFailurePageFont_Real, ZBR_LoadImageFailurePageFont_Int,
     ZBR_LoadImageFailurePageFont_Web, &JobSettings::failPageFont},
    {"ZBR_LoadImageFailPgFnt_*", ZBR_LoadImageFailPgFnt_Real, ZBR_LoadImageFailPgFnt_Int,
     ZBR_LoadImageFailPgFnt_Web, &JobSettings::failPageFont},
};

// The font ids of the standard names: 5 Helvetica, 6 Helvetica-Bold,
// 10 Times-Bold, 14 ZapfDingbats, 1 Courier.
void Font(StoreSnapshot& store, FontBlock JobSettings::*block, int size, int fontId, RgbColor fill, int mode,
          RgbColor stroke) {
  // The whole block is replaced, so a row must state every part of the style, including a stroke
  // that mode 1 doesn't check.
  store.settings.*block = FontBlock{size, fontId, fill, mode, stroke};
  // Just the flag of the chosen font is raised and the others keep their state. After a
  // preparation with Courier (1), a successful Helvetica call (5) is expected to leave both flags
  // at 1.
  store.usedFonts[fontId] = 1;
}

using FontSetters = SettingsTest;

// The checks run in argument order: 1 size (1 to 300), 2 font name, 3 to 5 fill, 6 mode, 7 to 9
// stroke. The stroke is tested in mode 2 only; in mode 1 it is stored unchecked, so (2.0, -1.0,
// 5.0) is expected back unchanged. Names match in any letter case. A refused call must leave the
// font flags alone as well as the block, even when the name itself was valid.
TEST_F(FontSetters, RealForm) {
  for (const FontStyle& style : kFontStyles) {
    SCOPED_TRACE(style.name);
    const RealFontSetter set = style.real;
    const auto block = style.block;
    // An earlier style: Courier 20, mode 2, grey fill, white stroke.
    auto old = ZT_PREPARE(ASSERT_EQ(set(20, "Courier", 0.5, 0.5, 0.5, 2, 1, 1, 1), 0));
    RunSetterCases({
        {"Helvetica 12 mode 1", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 1, 0, 0, 0)), 0,
         ZT_EXPECT(Font(store, block, 12, 5, kBlack, 1, kBlack))},
        {"mode 2 with colours", ZT_CALL(set(300, "times-bold", 1, 0.5, 0.25, 2, 0.1, 0.2, 0.3)), 0,
         ZT_EXPECT(Font(store, block, 300, 10, Rgb(1, 0.5f, 0.25f), 2, Rgb(0.1f, 0.2f, 0.3f))), old},
        {"size 1, ZAPFDINGBATS", ZT_CALL(set(1, "ZAPFDINGBATS", 0, 0, 0, 1, 0, 0, 0)), 0,
         ZT_EXPECT(Font(store, block, 1, 14, kBlack, 1, kBlack))},
        {"mode 1 stores the stroke untested", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 1, 2.0, -1.0, 5.0)), 0,
         ZT_EXPECT(Font(store, block, 12, 5, kBlack, 1, Rgb(2.0f, -1.0f, 5.0f)))},
        {"size 0: 1", ZT_CALL(set(0, "Helvetica", 0, 0, 0, 1, 0, 0, 0)), 1, nullptr, old},
        {"size 301: 1", ZT_CALL(set(301, "Helvetica", 0, 0, 0, 1, 0, 0, 0)), 1, nullptr, old},
        {"size -1: 1", ZT_CALL(set(-1, "Helvetica", 0, 0, 0, 1, 0, 0, 0)), 1, nullptr, old},
        {"Arial: 2", ZT_CALL(set(12, "Arial", 0, 0, 0, 1, 0, 0, 0)), 2, nullptr, old},
        {"empty name: 2", ZT_CALL(set(12, "", 0, 0, 0, 1, 0, 0, 0)), 2, nullptr, old},
        {"NULL name: 2", ZT_CALL(set(12, nullptr, 0, 0, 0, 1, 0, 0, 0)), 2, nullptr, old},
        {"fill red 1.5: 3", ZT_CALL(set(12, "Helvetica", 1.5, 0, 0, 1, 0, 0, 0)), 3, nullptr, old},
        {"fill green -0.1: 4", ZT_CALL(set(12, "Helvetica", 0, -0.1, 0, 1, 0, 0, 0)), 4, nullptr, old},
        {"fill blue NaN: 5", ZT_CALL(set(12, "Helvetica", 0, 0, kNaN, 1, 0, 0, 0)), 5, nullptr, old},
        {"mode 0: 6", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 0, 0, 0, 0)), 6, nullptr, old},
        {"mode 3: 6", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 3, 0, 0, 0)), 6, nullptr, old},
        {"mode -1: 6", ZT_CALL(set(12, "Helvetica", 0, 0, 0, -1, 0, 0, 0)), 6, nullptr, old},
        {"mode 2 stroke red 2: 7", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 2, 2.0, 0, 0)), 7, nullptr, old},
        {"mode 2 stroke green NaN: 8", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 2, 0, kNaN, 0)), 8, nullptr, old},
        {"mode 2 stroke blue -1: 9", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 2, 0, 0, -1)), 9, nullptr, old},
        {"mode 2 stroke +inf: 7", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 2, kInf, 0, 0)), 7, nullptr, old},
    });
  }
}

// The pair of calls with stroke red 999 differs in the mode alone: mode 1 returns 0 and stores 999
// / 255, about 3.918, while mode 2 returns 7. Code that later reads the stroke can't assume
// components within 0 to 1 unless the mode is 2.
TEST_F(FontSetters, IntForm) {
  for (const FontStyle& style : kFontStyles) {
    SCOPED_TRACE(style.name);
    const IntFontSetter set = style.integer;
    const auto block = style.block;
    // This grey sets fill and stroke apart from the black used in most calls below, so a block
    // that was partly overwritten by a refused call would not match.
    auto old = ZT_PREPARE(ASSERT_EQ(set(20, "Courier", 128, 128, 128, 2, 255, 255, 255), 0));
    RunSetterCases({
        {"(12, Helvetica, 0, 0, 0, 1, 999, 0, 0): the stroke is not tested in mode 1",
         ZT_CALL(set(12, "Helvetica", 0, 0, 0, 1, 999, 0, 0)), 0,
         ZT_EXPECT(Font(store, block, 12, 5, kBlack, 1, Rgb255(999, 0, 0)))},
        {"the same in mode 2: 7", ZT_CALL(set(12, "Helvetica", 0, 0, 0, 2, 999, 0, 0)), 7, nullptr, old},
        {"mode 2, colours / 255", ZT_CALL(set(12, "helvetica-bold", 255, 128, 0, 2, 0, 0, 255)), 0,
         ZT_EXPECT(Font(store, block, 12, 6, kOrange, 2, Rgb255(0, 0, 255))), old},
        {"size 300", ZT_CALL(set(300, "Courier", 0, 0, 0, 1, 0, 0, 0)), 0,
         ZT_EXPECT(Font(store, block, 300, 1, kBlack, 1, kBlack))},
        {"size 301: 1", ZT_CALL(set(301, "Courier", 0, 0, 0, 1, 0, 0, 0)), 1, nullptr, old},
        {"size INT_MIN: 1", ZT_CALL(set(INT_MIN, "Courier", 0, 0, 0, 1, 0, 0, 0)), 1, nullptr, old},
        {"Helvetica-Narrow: 2", ZT_CALL(set(12, "Helvetica-Narrow", 0, 0, 0, 1, 0, 0, 0)), 2, nullptr, old},
        {"NULL name: 2", ZT_CALL(set(12, nullptr, 0, 0, 0, 1, 0, 0, 0)), 2, nullptr, old},
        {"fill red 256: 3", ZT_CALL(set(12, "Courier", 256, 0, 0, 1, 0, 0, 0)), 3, nullptr, old},
        {"fill green -1: 4", ZT_CALL(set(12, "Courier", 0, -1, 0, 1, 0, 0, 0)), 4, nullptr, old},
        {"fill blue 256: 5", ZT_CALL(set(12, "Courier", 0, 0, 256, 1, 0, 0, 0)), 5, nullptr, old},
        {"mode 0: 6", ZT_CALL(set(12, "Courier", 0, 0, 0, 0, 0, 0, 0)), 6, nullptr, old},
        {"stroke red -1: 7", ZT_CALL(set(12, "Courier", 0, 0, 0, 2, -1, 0, 0)), 7, nullptr, old},
        {"stroke green 256: 8", ZT_CALL(set(12, "Courier", 0, 0, 0, 2, 0, 256, 0)), 8, nullptr, old},
        {"stroke blue 300: 9", ZT_CALL(set(12, "Courier", 0, 0, 0, 2, 0, 0, 300)), 9, nullptr, old},
    });
  }
}

// The codes differ from the other two forms: 1 size, 2 font name or fill, 3 stroke, 4 mode. The
// stroke is parsed in every mode and before the mode is judged, so a five-digit stroke gives 3
// even with mode 3. With size -1, mode 3 and two bad colours the answer is still 1, because the
// size comes first.
TEST_F(FontSetters, WebForm) {
  for (const FontStyle& style : kFontStyles) {
    SCOPED_TRACE(style.name);
    const WebFontSetter set = style.web;
    const auto block = style.block;
    auto old = ZT_PREPARE(ASSERT_EQ(set(20, "Courier", "#808080", 2, "#FFFFFF"), 0));
    RunSetterCases({
        {"Times-Bold, #ff8000, mode 2, 0000ff", ZT_CALL(set(14, "Times-Bold", "#ff8000", 2, "0000ff")), 0,
         ZT_EXPECT(Font(store, block, 14, 10, kOrange, 2, Rgb255(0, 0, 255))), old},
        {"mode 1 stores the stroke", ZT_CALL(set(12, "symbol", "000000", 1, "#FFFFFF")), 0,
         ZT_EXPECT(Font(store, block, 12, 13, kBlack, 1, kWhite))},
        {"helvetica-bold with mode 3: 4", ZT_CALL(set(12, "helvetica-bold", "#000000", 3, "FFFFFF")), 4, nullptr, old},
        {"stroke of five digits: 3 in mode 1", ZT_CALL(set(12, "Helvetica-Bold", "#000000", 1, "FFFFF")), 3, nullptr,
         old},
        {"stroke of five digits: 3 in mode 3", ZT_CALL(set(12, "Helvetica-Bold", "#000000", 3, "FFFFF")), 3, nullptr,
         old},
        {"stroke NULL: 3", ZT_CALL(set(12, "Helvetica-Bold", "#000000", 1, nullptr)), 3, nullptr, old},
        {"fill FF80G0: 2", ZT_CALL(set(12, "Helvetica", "FF80G0", 1, "FFFFFF")), 2, nullptr, old},
        {"fill NULL: 2", ZT_CALL(set(12, "Helvetica", nullptr, 1, "FFFFFF")), 2, nullptr, old},
        {"unknown font: 2", ZT_CALL(set(12, "Arial", "#000000", 1, "FFFFFF")), 2, nullptr, old},
        {"NULL font: 2", ZT_CALL(set(12, nullptr, "#000000", 1, "FFFFFF")), 2, nullptr, old},
        {"size 0: 1", ZT_CALL(set(0, "Helvetica", "#000000", 1, "FFFFFF")), 1, nullptr, old},
        {"size -1: 1", ZT_CALL(set(-1, "Helvetica", "bad", 3, "bad")), 1, nullptr, old},
        {"size 301: 1", ZT_CALL(set(301, "Helvetica", "#000000", 1, "FFFFFF")), 1, nullptr, old},
    });
  }
}

// Builds one row per setter form, so each name is tried twelve times: three forms in each of the
// four entries. Because a row expects one flag and no other, a name that resolved to its
// neighbour's id would fail.
TEST_F(FontSetters, EveryStandardNameSetsItsOwnUsedFontFlag) {
  std::vector<SetterCase> rows;
  for (const FontStyle& style : kFontStyles) {
    const RealFontSetter real = style.real;
    const IntFontSetter integer = style.integer;
    const WebFontSetter web = style.web;
    const auto block = style.block;
    // Font ids start at 1 and the name table at 0, hence the id - 1 below: id 13 reads entry 12.
    // Index 0 of the flags belongs to no font.
    for (int id = 1; id <= kStandardFontCount; ++id) {
      const std::string name = StandardFontNames[id - 1];
      const std::string label = std::string(style.name) + " " + name;
      rows.push_back({label + " (Real)", ZT_CALL(real(10, name.c_str(), 0, 0, 0, 1, 0, 0, 0)), 0,
                      ZT_EXPECT(Font(store, block, 10, id, kBlack, 1, kBlack))});
      rows.push_back({label + " (Int)", ZT_CALL(integer(10, name.c_str(), 0, 0, 0, 1, 0, 0, 0)), 0,
                      ZT_EXPECT(Font(store, block, 10, id, kBlack, 1, kBlack))});
      rows.push_back({label + " (Web)", ZT_CALL(web(10, name.c_str(), "000000", 1, "000000")), 0,
                      ZT_EXPECT(Font(store, block, 10, id, kBlack, 1, kBlack))});
    }
  }
  // The rows run here, after the loops have ended. Their callables must therefore own copies of
  // name, id, block and the setters; references to those loop variables would be dangling by now.
  RunSetterCases(rows);
}

// Calls the setters directly because the subject is what builds up over several calls. Symbol
// (13), Courier (1) and Times-Italic (11) raise their flags, and choosing Courier in place of
// Symbol doesn't lower flag 13. The test needs all flags down at its start, and ZBR_Reset can't
// provide that, as the second half shows.
TEST_F(FontSetters, UsedFontFlagsAccumulateAndAreNotClearedByLaterChoices) {
  ASSERT_EQ(ZBR_BatesFont_Int(10, "Symbol", 0, 0, 0, 1, 0, 0, 0), 0);
  ASSERT_EQ(ZBR_BatesFont_Int(10, "Courier", 0, 0, 0, 1, 0, 0, 0), 0);
  ASSERT_EQ(ZBR_LoadImageFailPgFnt_Web(10, "times-italic", "000000", 1, "000000"), 0);
  // A refused name must not raise a flag either. EXPECT is enough here, since the checks after it
  // don't build on this call.
  EXPECT_EQ(ZBR_BatesFont2_Real(10, "Arial", 0, 0, 0, 1, 0, 0, 0), 2);
  // Starts at 0 to include the unused slot, which has to stay 0. The flag array therefore needs
  // kStandardFontCount + 1 entries.
  for (int id = 0; id <= kStandardFontCount; ++id) {
    const int expected = (id == 13 || id == 1 || id == 11) ? 1 : 0;
    EXPECT_EQ(UsedFontFlags[id], expected) << "font id " << id;
  }
  // The block remembers the last choice alone, Courier, although the flags still record Symbol.
  // The flags can't be worked out again from the current settings.
  EXPECT_EQ(Settings.batesFont1.fontId, 1);
  EXPECT_EQ(Settings.failPageFont.fontId, 11);
  // The flags live outside what ZBR_Reset restores, so the same three must still be up afterwards.
  // Clearing them in the reset would break this expectation.
  ZBR_Reset();
  for (int id = 0; id <= kStandardFontCount; ++id) {
    const int expected = (id == 13 || id == 1 || id == 11) ? 1 : 0;
    EXPECT_EQ(UsedFontFlags[id], expected) << "after ZBR_Reset, font id " << id;
  }
}

// ---- failure policy -------------------------------------------------------

using FailureSetters = SettingsTest;

struct FolderSetter {
  const char* name;
  TextSetter setter;
  // The array size is part of the type, so both folder fields must be exactly 262 characters long
  // for this pointer to accept them. That leaves room for 261 characters and the terminating zero.
  char (JobSettings::*field)[262];
};

// Each folder option can be set under two names, and both names have to reach the same field. Too
// long or empty text returns 1 and switches the option off, so no shortened path can point to
// another folder. NULL also returns 1 but leaves the earlier folder active.
TEST_F(FailureSetters, CopyAndMoveFoldersUnderBothNamesNeverStoreACutPath) {
  const FolderSetter setters[] = {
      {"ZBR_LoadImageFailureCopyTo", ZBR_LoadImageFailureCopyTo, &JobSettings::failCopyDir},
      {"ZBR_LoadImageFailCopyTo", ZBR_LoadImageFailCopyTo, &JobSettings::failCopyDir},
      {"ZBR_LoadImageFailureMoveTo", ZBR_LoadImageFailureMoveTo, &JobSettings::failMoveDir},
      {"ZBR_LoadImageMoveCopyTo", ZBR_LoadImageMoveCopyTo, &JobSettings::failMoveDir},
  };
  // 261 characters just fit the field with their terminator, and 262 are the first to be refused.
  // This is one character more than the limit of 260 for the image and counter file paths.
  const std::string p261 = PathOfLength(261), p262 = PathOfLength(262), p300 = PathOfLength(300);
  for (const FolderSetter& f : setters) {
    SCOPED_TRACE(f.name);
    const TextSetter set = f.setter;
    const auto field = f.field;
    auto old = ZT_PREPARE(ASSERT_EQ(set("/var/failed/old"), 0));
    RunSetterCases({
        {"a folder", ZT_CALL(set("/var/failed")), 0, ZT_EXPECT(Put(S.*field, "/var/failed"))},
        {"261 characters kept", ZT_CALL(set(p261.c_str())), 0, ZT_EXPECT(Put(S.*field, p261)), old},
        {"262 characters: 1, option off", ZT_CALL(set(p262.c_str())), 1, ZT_EXPECT(Put(S.*field, "")), old},
        {"300 characters: 1, option off", ZT_CALL(set(p300.c_str())), 1, ZT_EXPECT(Put(S.*field, "")), old},
        {"empty: 1, option off", ZT_CALL(set("")), 1, ZT_EXPECT(Put(S.*field, "")), old},
        {"NULL: 1, nothing changes", ZT_CALL(set(nullptr)), 1, nullptr, old},
    });
  }
}

// The third row expects no change: the long name has already set failSkip to 1, and the short name
// must find it there. It shows that both names share one flag and that a second call neither
// toggles nor counts.
TEST_F(FailureSetters, SkipSwitchesUnderBothNames) {
  RunSetterCases({
      {"ZBR_LoadImageFailureSkip", ZT_SWITCH(ZBR_LoadImageFailureSkip()), 0, ZT_EXPECT(S.failSkip = 1)},
      {"ZBR_LoadImageFailSkip", ZT_SWITCH(ZBR_LoadImageFailSkip()), 0, ZT_EXPECT(S.failSkip = 1)},
      {"ZBR_LoadImageFailSkip after the long name", ZT_SWITCH(ZBR_LoadImageFailSkip()), 0, nullptr,
       ZT_PREPARE(ZBR_LoadImageFailureSkip())},
  });
}

// Sets every field of an accepted page. A refused call needs at most the text changed, so those
// rows don't use it.
void Page(JobSettings& S, float width, float height, RgbColor color, const std::string& text) {
  S.failPageWidth = width;
  S.failPageHeight = height;
  S.failPageColor = color;
  Put(S.failPageText, text);
}

// The common rows of the three forms, with the colour given in the form's
// own way: white, orange, and an invalid value in each component position.
struct PageForm {
  const char* name;
  std::function<int(int, int, int, const char*)> call;  // colour choice 0 white, 1 orange
};

// The six setters share codes 1 for width, 2 for height and 6 for the text. Size is checked first,
// so (99, 600) with empty text returns 1 and "old" stays. With a valid size, empty text returns 6
// and clears the text, yet width, height and colour remain 500, 400 and orange. NULL also returns
// 6 but keeps the text too.
TEST_F(FailureSetters, FailurePageSizeAndTextRuleInAllFormsAndNames) {
  const PageForm forms[] = {
      {"ZBR_LoadImageFailurePage_Real",
       [](int w, int h, int c, const char* t) {
         // 128 / 255.0 is worked out in double and reaches the setter unrounded. The expected
         // colour further down has to take the same route to float.
         return c ? ZBR_LoadImageFailurePage_Real(w, h, 1.0, 128 / 255.0, 0.0, t)
                  : ZBR_LoadImageFailurePage_Real(w, h, 1.0, 1.0, 1.0, t);
       }},
      {"ZBR_LoadImageFailPg_Real",
       [](int w, int h, int c, const char* t) {
         return c ? ZBR_LoadImageFailPg_Real(w, h, 1.0, 128 / 255.0, 0.0, t)
                  : ZBR_LoadImageFailPg_Real(w, h, 1.0, 1.0, 1.0, t);
       }},
      {"ZBR_LoadImageFailurePage_Int",
       [](int w, int h, int c, const char* t) {
         return c ? ZBR_LoadImageFailurePage_Int(w, h, 255, 128, 0, t) : ZBR_LoadImageFailurePage_Int(w, h, 255, 255, 255, t);
       }},
      {"ZBR_LoadImageFailPg_Int",
       [](int w, int h, int c, const char* t) {
         return c ? ZBR_LoadImageFailPg_Int(w, h, 255, 128, 0, t) : ZBR_LoadImageFailPg_Int(w, h, 255, 255, 255, t);
       }},
      {"ZBR_LoadImageFailurePage_Web",
       [](int w, int h, int c, const char* t) {
         // The long name gets colours with a # and the short name gets them without, so both
         // notations pass through the whole table.
         return ZBR_LoadImageFailurePage_Web(w, h, c ? "#ff8000" : "#FFFFFF", t);
       }},
      {"ZBR_LoadImageFailPg_Web",
       [](int w, int h, int c, const char* t) { return ZBR_LoadImageFailPg_Web(w, h, c ? "FF8000" : "ffffff", t); }},
  };
  // The text limit is 501 characters. Longer text is cut without notice and returns 0, so 502 and
  // 900 characters both leave 501 behind; the 502 row relies on Text(501) being its beginning.
  const std::string t501 = Text(501), t502 = Text(502), t900 = Text(900);
  for (const PageForm& form : forms) {
    SCOPED_TRACE(form.name);
    const auto page = form.call;
    // The orange colour as each form stores it.
    RgbColor orange = kOrange;
    // Dividing in float and rounding a double quotient to float need not give the same last bit,
    // so the Real forms get an expected value computed their way. The choice hangs on "_Real" in
    // the form's name, which makes these names more than labels: renaming an entry can change what
    // its rows expect.
    if (std::string(form.name).find("_Real") != std::string::npos)
      orange = Rgb(1.0f, static_cast<float>(128 / 255.0), 0.0f);
    // An earlier failure page: 500 by 400, orange, "old".
    auto old = ZT_PREPARE(ASSERT_EQ(page(500, 400, 1, "old"), 0));
    RunSetterCases({
        {"800 by 600, white", ZT_CALL(page(800, 600, 0, "Image missing")), 0,
         ZT_EXPECT(Page(S, 800, 600, kWhite, "Image missing")), old},
        {"orange", ZT_CALL(page(800, 600, 1, "x")), 0, ZT_EXPECT(Page(S, 800, 600, orange, "x"))},
        {"bounds 100 and 2000", ZT_CALL(page(100, 2000, 0, "x")), 0, ZT_EXPECT(Page(S, 100, 2000, kWhite, "x"))},
        {"bounds 2000 and 100", ZT_CALL(page(2000, 100, 0, "x")), 0, ZT_EXPECT(Page(S, 2000, 100, kWhite, "x"))},
        {"501 characters kept", ZT_CALL(page(800, 600, 0, t501.c_str())), 0,
         ZT_EXPECT(Page(S, 800, 600, kWhite, t501))},
        {"502 characters cut silently to 501", ZT_CALL(page(800, 600, 0, t502.c_str())), 0,
         ZT_EXPECT(Page(S, 800, 600, kWhite, t501))},
        {"900 characters cut silently to 501", ZT_CALL(page(800, 600, 0, t900.c_str())), 0,
         ZT_EXPECT(Page(S, 800, 600, kWhite, t900.substr(0, 501)))},
        {"width 99: 1, old text stays", ZT_CALL(page(99, 600, 0, "new")), 1, nullptr, old},
        {"width 2001: 1", ZT_CALL(page(2001, 600, 0, "new")), 1, nullptr, old},
        {"width -1: 1", ZT_CALL(page(-1, 600, 0, "new")), 1, nullptr, old},
        {"width before height", ZT_CALL(page(0, 0, 0, "new")), 1, nullptr, old},
        {"height 99: 2", ZT_CALL(page(800, 99, 0, "new")), 2, nullptr, old},
        {"height 2001: 2", ZT_CALL(page(800, 2001, 0, "new")), 2, nullptr, old},
        {"height INT_MIN: 2", ZT_CALL(page(800, INT_MIN, 0, "new")), 2, nullptr, old},
        {"empty text: 6, page off, size and colour kept", ZT_CALL(page(800, 600, 0, "")), 6,
         ZT_EXPECT(Put(S.failPageText, "")), old},
        {"empty text with no earlier page: 6", ZT_CALL(page(800, 600, 0, "")), 6},
        {"size checked before the text", ZT_CALL(page(99, 600, 0, "")), 1, nullptr, old},
        {"NULL text: 6, nothing changes", ZT_CALL(page(800, 600, 0, nullptr)), 6, nullptr, old},
    });
  }
}

// Int and Real report the bad component, 3 red, 4 green and 5 blue, while Web has the single code
// 3 for any unreadable colour. The colour is judged before the text: blue 256 with empty text
// returns 5, and "old" is not cleared as it would be by code 6.
TEST_F(FailureSetters, FailurePageColourChecks) {
  // The earlier page differs from the refused calls in size, colour and text. A setter that stored
  // its size before checking the colour would be caught, because 800 by 600 would replace 500 by
  // 400.
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_LoadImageFailurePage_Int(500, 400, 10, 20, 30, "old"), 0));
  std::vector<SetterCase> rows = {
      {"Int green 256: 4, old text stays", ZT_CALL(ZBR_LoadImageFailurePage_Int(800, 600, 0, 256, 0, "new")), 4,
       nullptr, old},
      {"Int red -1: 3", ZT_CALL(ZBR_LoadImageFailurePage_Int(800, 600, -1, 0, 0, "new")), 3, nullptr, old},
      {"Int red 256: 3", ZT_CALL(ZBR_LoadImageFailurePage_Int(800, 600, 256, 0, 0, "new")), 3, nullptr, old},
      {"Int blue -1: 5", ZT_CALL(ZBR_LoadImageFailurePage_Int(800, 600, 0, 0, -1, "new")), 5, nullptr, old},
      {"Int colour before text", ZT_CALL(ZBR_LoadImageFailurePage_Int(800, 600, 0, 0, 256, "")), 5, nullptr, old},
      {"Int short name green 256: 4", ZT_CALL(ZBR_LoadImageFailPg_Int(800, 600, 0, 256, 0, "new")), 4, nullptr, old},
      {"Real red 1.5: 3", ZT_CALL(ZBR_LoadImageFailurePage_Real(800, 600, 1.5, 0, 0, "new")), 3, nullptr, old},
      {"Real green NaN: 4", ZT_CALL(ZBR_LoadImageFailurePage_Real(800, 600, 0, kNaN, 0, "new")), 4, nullptr, old},
      {"Real blue -0.5: 5", ZT_CALL(ZBR_LoadImageFailurePage_Real(800, 600, 0, 0, -0.5, "new")), 5, nullptr, old},
      {"Real short name blue NaN: 5", ZT_CALL(ZBR_LoadImageFailPg_Real(800, 600, 0, 0, kNaN, "new")), 5, nullptr,
       old},
      {"Real (0.1, 0.2, 0.3) as floats", ZT_CALL(ZBR_LoadImageFailurePage_Real(800, 600, 0.1, 0.2, 0.3, "t")), 0,
       ZT_EXPECT(Page(S, 800, 600, Rgb(0.1f, 0.2f, 0.3f), "t"))},
      {"Web #FFFFFF", ZT_CALL(ZBR_LoadImageFailPg_Web(800, 600, "#FFFFFF", "t")), 0,
       ZT_EXPECT(Page(S, 800, 600, kWhite, "t"))},
      {"Web FFFFF: 3", ZT_CALL(ZBR_LoadImageFailurePage_Web(800, 600, "FFFFF", "new")), 3, nullptr, old},
      {"Web GG0000: 3", ZT_CALL(ZBR_LoadImageFailurePage_Web(800, 600, "GG0000", "new")), 3, nullptr, old},
      {"Web NULL colour: 3", ZT_CALL(ZBR_LoadImageFailurePage_Web(800, 600, nullptr, "new")), 3, nullptr, old},
      {"Web short name FF80G0: 3", ZT_CALL(ZBR_LoadImageFailPg_Web(800, 600, "FF80G0", "new")), 3, nullptr, old},
      {"Web colour before text", ZT_CALL(ZBR_LoadImageFailPg_Web(800, 600, "#FF800", "")), 3, nullptr, old},
  };
  RunSetterCases(rows);
}

}  // namespace
