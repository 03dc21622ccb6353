// Table-driven tests of the input, image, output and OCR setters
// and the metafile, font and code-page setters: every check at
// its boundaries, the result codes, what each call stores and that it
// stores nothing else.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "include/zembra.h"
#include "support/settings_fixture.h"
#include "support/test_util.h"

using namespace zbrtest;

namespace {

// NaN makes both x < low and x > high false, so a range check written as two refusals would let it
// through. The range tests pass it to hold the setters to refusing it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity serves twice: as an argument the range setters must refuse, and as the direction given
// to nextafter when a test needs the closest double beyond a bound.
const double kInf = std::numeric_limits<double>::infinity();

using TextSetter = int (*)(const char*);
using IntSetter = int (*)(int);
using DoubleSetter = int (*)(double);
using SwitchFn = void (*)();
using PairTextSetter = int (*)(const char*, const char*);

struct Named {
  const char* name;
  SwitchFn fn;
};

// ---- switches ---------------------------------------------------

using InputSetters = SettingsTest;

// A row holds a label, the call, the result code, the change expected in the settings and an
// optional preparation. The expected change is counted from the state after the preparation, and
// nullptr means no change. So the last row, which prepares with ZBR_Grayscale and calls it again,
// expects nothing: the flag is already 1.
TEST_F(InputSetters, Switches) {
  RunSetterCases({
      {"ZBR_Grayscale", ZT_SWITCH(ZBR_Grayscale()), 0, ZT_EXPECT(S.grayscale = 1)},
      {"ZBR_Negative", ZT_SWITCH(ZBR_Negative()), 0, ZT_EXPECT(S.negative = 1)},
      {"ZBR_DeleteImagesOnConvert", ZT_SWITCH(ZBR_DeleteImagesOnConvert()), 0,
       ZT_EXPECT(S.deleteImagesOnConvert = 1)},
      {"ZBR_PreventPDFOverwrite", ZT_SWITCH(ZBR_PreventPDFOverwrite()), 0, ZT_EXPECT(S.preventPdfOverwrite = 1)},
      {"ZBR_IncludeTIFFOCRText", ZT_SWITCH(ZBR_IncludeTIFFOCRText()), 0, ZT_EXPECT(S.includeOcrText = 1)},
      {"ZBR_Grayscale twice", ZT_SWITCH(ZBR_Grayscale()), 0, nullptr, ZT_PREPARE(ZBR_Grayscale())},
  });
}

// ---- Batch and progress -------------------------------------------------------

TEST_F(InputSetters, WildcardFilenameUseWithAnEmptyList) {
  // With both flags already on, a cleared flag becomes visible. For example, "1 after 3" lists
  // only pdfPerDirectory = 0, because recurseDirectories is 1 before and after the call.
  auto both = ZT_PREPARE(ZBR_WildcardFilenameUse(3));
  RunSetterCases({
      {"3 sets both flags", ZT_CALL(ZBR_WildcardFilenameUse(3)), 0,
       ZT_EXPECT(S.recurseDirectories = 1; S.pdfPerDirectory = 1)},
      {"1 recurses only", ZT_CALL(ZBR_WildcardFilenameUse(1)), 0, ZT_EXPECT(S.recurseDirectories = 1)},
      {"2 one PDF per directory only", ZT_CALL(ZBR_WildcardFilenameUse(2)), 0, ZT_EXPECT(S.pdfPerDirectory = 1)},
      {"0 after 3 clears both", ZT_CALL(ZBR_WildcardFilenameUse(0)), 0,
       ZT_EXPECT(S.recurseDirectories = 0; S.pdfPerDirectory = 0), both},
      {"1 after 3 clears the per-directory flag", ZT_CALL(ZBR_WildcardFilenameUse(1)), 0,
       ZT_EXPECT(S.pdfPerDirectory = 0), both},
      {"4 (no known bit) clears both", ZT_CALL(ZBR_WildcardFilenameUse(4)), 0,
       ZT_EXPECT(S.recurseDirectories = 0; S.pdfPerDirectory = 0), both},
      {"-1 holds both bits", ZT_CALL(ZBR_WildcardFilenameUse(-1)), 0,
       ZT_EXPECT(S.recurseDirectories = 1; S.pdfPerDirectory = 1)},
  });
}

// The setter works only while the image list is empty. With an image in it the call returns 1 and
// leaves both flags alone, and ZBR_Reset, which empties the list, makes the setter usable again.
// The scratch folder must live until RunSetterCases returns, because the preparations add the file
// while the rows run.
TEST_F(InputSetters, WildcardFilenameUseWithAnImageInTheList) {
  ScratchDir dir("wildcard-use");
  const std::string image = dir.File("x.jpg");
  WriteFile(image, "");
  // The count is asserted too, so the refusal in the row is known to come from exactly one listed
  // image and not from an add that quietly did nothing.
  auto oneImage = ZT_PREPARE(ASSERT_EQ(ZBR_AddImage(image.c_str()), 0); ASSERT_EQ(ZBR_CountImages(), 1));
  // The flag has to be set before the image is added, since afterwards ZBR_WildcardFilenameUse
  // would refuse. The row then calls it with 0 and expects recurseDirectories to stay 1.
  auto flagsThenImage = ZT_PREPARE(ZBR_WildcardFilenameUse(1); ASSERT_EQ(ZBR_AddImage(image.c_str()), 0));
  RunSetterCases({
      {"3 returns 1, nothing changes", ZT_CALL(ZBR_WildcardFilenameUse(3)), 1, nullptr, oneImage},
      {"0 returns 1, earlier flags stay", ZT_CALL(ZBR_WildcardFilenameUse(0)), 1, nullptr, flagsThenImage},
      {"with the list emptied again by ZBR_Reset it works", ZT_CALL(ZBR_WildcardFilenameUse(2)), 0,
       ZT_EXPECT(S.pdfPerDirectory = 1), ZT_PREPARE(ZBR_AddImage(image.c_str()); ZBR_Reset())},
  });
}

// Width must be at least 200 (code 1) and height at least 100 (code 2), with no upper limit on
// either. Width is checked first, so (199, 99) gives 1. The expected changes name progressWidth
// alone; an accepted title, height or last argument must show no change in the compared state.
TEST_F(InputSetters, SetProgress) {
  // The width of 300 differs from the widths tried in the refused rows, so a setter that stored
  // its argument before checking it would be caught.
  auto old = ZT_PREPARE(ZBR_SetProgress("t", 300, 100, 0));
  RunSetterCases({
      {"(200, 100)", ZT_CALL(ZBR_SetProgress("Converting", 200, 100, 0)), 0, ZT_EXPECT(S.progressWidth = 200)},
      {"large values", ZT_CALL(ZBR_SetProgress("t", INT_MAX, INT_MAX, 0xFFFFFFFFu)), 0,
       ZT_EXPECT(S.progressWidth = INT_MAX)},
      {"no title check: NULL title accepted", ZT_CALL(ZBR_SetProgress(nullptr, 250, 150, 7)), 0,
       ZT_EXPECT(S.progressWidth = 250)},
      {"width 199", ZT_CALL(ZBR_SetProgress("t", 199, 100, 0)), 1, nullptr, old},
      {"width 0", ZT_CALL(ZBR_SetProgress("t", 0, 100, 0)), 1, nullptr, old},
      {"width -1 is below 200", ZT_CALL(ZBR_SetProgress("t", -1, 100, 0)), 1, nullptr, old},
      {"width before height", ZT_CALL(ZBR_SetProgress("t", 199, 99, 0)), 1, nullptr, old},
      {"height 99", ZT_CALL(ZBR_SetProgress("t", 200, 99, 0)), 2, nullptr, old},
      {"height -1", ZT_CALL(ZBR_SetProgress("t", 200, -1, 0)), 2, nullptr, old},
  });
}

// ---- Extension options ------------------------------------------------------------

struct SingleExtensionSetter {
  const char* name;
  TextSetter setter;
  // A pointer to a member array of exactly five characters: the dot, three letters and the closing
  // zero. The array size is part of the type, so a field of another size does not compile here.
  char (JobSettings::*field)[5];
};

// Two names appear for each field, so the same cases run against the long and the short spelling
// and must leave the same result in the same member.
const SingleExtensionSetter kSingleExtensionSetters[] = {
    {"ZBR_TreatImageNumericExtensionAs", ZBR_TreatImageNumericExtensionAs, &JobSettings::numericExtAs},
    {"ZBR_TreatImageNumericExtAs", ZBR_TreatImageNumericExtAs, &JobSettings::numericExtAs},
    {"ZBR_TreatImageTmpExtensionAs", ZBR_TreatImageTmpExtensionAs, &JobSettings::tmpExtAs},
    {"ZBR_TreatImageTmpExtAs", ZBR_TreatImageTmpExtAs, &JobSettings::tmpExtAs},
};

// The checks run in order: NULL gives 1, a first character other than a dot gives 2, and a length
// other than four gives 3. That is why "tiff." gives 2 although it is also too long. What follows
// the dot is not checked, as "...." passes, and the letter case is kept: ".TIF" is stored as
// given.
TEST_F(InputSetters, NumericAndTmpExtensionUnderBothNames) {
  for (const SingleExtensionSetter& e : kSingleExtensionSetters) {
    SCOPED_TRACE(e.name);
    // The setter and the member pointer are copied into locals so that the row expressions can use
    // them by short names; S.*field then reaches whichever member the current table entry selects.
    const TextSetter set = e.setter;
    const auto field = e.field;
    // A valid value is stored first, so a refused call can be seen to leave ".png" in place and
    // neither clear nor partly overwrite the field.
    auto old = ZT_PREPARE(ASSERT_EQ(set(".png"), 0));
    RunSetterCases({
        {".tif", ZT_CALL(set(".tif")), 0, ZT_EXPECT(Put(S.*field, ".tif"))},
        {".TIF after .png", ZT_CALL(set(".TIF")), 0, ZT_EXPECT(Put(S.*field, ".TIF")), old},
        {".... (four characters)", ZT_CALL(set("....")), 0, ZT_EXPECT(Put(S.*field, "...."))},
        {"NULL returns 1", ZT_CALL(set(nullptr)), 1, nullptr, old},
        {"tif (no dot) returns 2", ZT_CALL(set("tif")), 2, nullptr, old},
        {"tiff. returns 2", ZT_CALL(set("tiff.")), 2, nullptr, old},
        {"empty returns 2", ZT_CALL(set("")), 2, nullptr, old},
        {".tiff returns 3", ZT_CALL(set(".tiff")), 3, nullptr, old},
        {".ti returns 3", ZT_CALL(set(".ti")), 3, nullptr, old},
        {". returns 3", ZT_CALL(set(".")), 3, nullptr, old},
        {"a long extension returns 3", ZT_CALL(set(".abcdefghijklmnop")), 3, nullptr, old},
    });
  }
}

struct ExtensionMapSetter {
  const char* name;
  PairTextSetter setter;
};
const ExtensionMapSetter kExtensionMapSetters[] = {
    {"ZBR_TreatImageExtensionAs", ZBR_TreatImageExtensionAs},
    {"ZBR_TreatImageExtAs", ZBR_TreatImageExtAs},
};

// Writes one expected mapping into the snapshot. It leaves extensionMapCount alone, so a row that
// expects a new mapping has to set the count as well; otherwise the comparison would miss or
// reject the added entry.
void Row(StoreSnapshot& store, int index, const char* extension, const char* treatAs) {
  Put(store.extensionRows[index].extension, extension);
  Put(store.extensionRows[index].treatAs, treatAs);
}

void FillExtensionTable(PairTextSetter set) {
  for (int i = 0; i < kExtensionMapRows; ++i) {
    std::string extension = ".e" + std::to_string(i);
    ASSERT_EQ(set(extension.c_str(), ".png"), 0) << i;
  }
}

// Accepted mappings are appended at the row given by the current count, with no search for an
// existing one, so a repeated .raw makes a second row. The refusals follow argument order:
// extension NULL 1, no dot or too long 2, treatAs NULL 3, no dot 4, not four characters 5, table
// full 6. A refused call must leave both the rows and the count as they were.
TEST_F(InputSetters, ExtensionMappingUnderBothNames) {
  // The dot counts towards the limit: ".abcdefghi" is 1 + 9 = 10 characters and is kept whole,
  // while one more letter makes 11 and is refused, not cut.
  const std::string ext10 = ".abcdefghi", ext11 = ".abcdefghij";
  for (const ExtensionMapSetter& e : kExtensionMapSetters) {
    SCOPED_TRACE(e.name);
    const PairTextSetter set = e.setter;
    auto oneRow = ZT_PREPARE(ASSERT_EQ(set(".raw", ".tif"), 0));
    // The table is filled through the name under test. The two rows that use it separate the last
    // checks: a valid pair gets 6, while a treatAs without a dot still gets 4 because the
    // arguments are checked before the space.
    auto fullTable = ZT_PREPARE(FillExtensionTable(set));
    RunSetterCases({
        {".dat as .... (content decides)", ZT_CALL(set(".dat", "....")), 0,
         ZT_EXPECT(Row(store, 0, ".dat", "...."); S.extensionMapCount = 1)},
        {".dat as .png", ZT_CALL(set(".dat", ".png")), 0,
         ZT_EXPECT(Row(store, 0, ".dat", ".png"); S.extensionMapCount = 1)},
        {"second row goes to row 1", ZT_CALL(set(".img", ".jpg")), 0,
         ZT_EXPECT(Row(store, 1, ".img", ".jpg"); S.extensionMapCount = 2), oneRow},
        {"the same extension twice makes a second row", ZT_CALL(set(".raw", ".tif")), 0,
         ZT_EXPECT(Row(store, 1, ".raw", ".tif"); S.extensionMapCount = 2), oneRow},
        {"a short extension .x", ZT_CALL(set(".x", ".bmp")), 0,
         ZT_EXPECT(Row(store, 0, ".x", ".bmp"); S.extensionMapCount = 1)},
        {"extension of 10 characters kept", ZT_CALL(set(ext10.c_str(), ".gif")), 0,
         ZT_EXPECT(Row(store, 0, ext10.c_str(), ".gif"); S.extensionMapCount = 1)},
        {"extension of 11 characters returns 2, not stored", ZT_CALL(set(ext11.c_str(), ".gif")), 2, nullptr,
         oneRow},
        {"extension NULL returns 1", ZT_CALL(set(nullptr, ".png")), 1, nullptr, oneRow},
        {"extension dat returns 2", ZT_CALL(set("dat", ".png")), 2, nullptr, oneRow},
        {"empty extension returns 2", ZT_CALL(set("", ".png")), 2, nullptr, oneRow},
        {"extension checked before treatAs", ZT_CALL(set("dat", nullptr)), 2, nullptr, oneRow},
        {"treatAs NULL returns 3", ZT_CALL(set(".dat", nullptr)), 3, nullptr, oneRow},
        {"treatAs png returns 4", ZT_CALL(set(".dat", "png")), 4, nullptr, oneRow},
        {"empty treatAs returns 4", ZT_CALL(set(".dat", "")), 4, nullptr, oneRow},
        {"treatAs .pngx returns 5", ZT_CALL(set(".dat", ".pngx")), 5, nullptr, oneRow},
        {"treatAs .pn returns 5", ZT_CALL(set(".dat", ".pn")), 5, nullptr, oneRow},
        {"the 101st row returns 6", ZT_CALL(set(".dat", ".png")), 6, nullptr, fullTable},
        {"treatAs checked before the table size", ZT_CALL(set(".dat", "png")), 4, nullptr, fullTable},
    });
  }
}

// The over-long extension gets code 2, the code of the extension's checks;
// checks run in argument order and the first failure decides,
// so the treatAs and table checks (3 to 6) must not come first.
TEST_F(InputSetters, OverLongExtensionIsRefusedWithTwoBeforeTheLaterChecks) {
  // This text is not NULL and starts with a dot, so length is the one extension rule it breaks.
  // Each row adds a second fault that alone would give 3, 4, 5 or 6, which shows that the length
  // test comes before them.
  const std::string ext11 = ".abcdefghij";
  for (const ExtensionMapSetter& e : kExtensionMapSetters) {
    SCOPED_TRACE(e.name);
    const PairTextSetter set = e.setter;
    RunSetterCases({
        {"over-long extension, treatAs NULL", ZT_CALL(set(ext11.c_str(), nullptr)), 2},
        {"over-long extension, treatAs without a dot", ZT_CALL(set(ext11.c_str(), "png")), 2},
        {"over-long extension, treatAs of 5 characters", ZT_CALL(set(ext11.c_str(), ".pngx")), 2},
        {"over-long extension, table full", ZT_CALL(set(ext11.c_str(), ".png")), 2, nullptr,
         ZT_PREPARE(FillExtensionTable(set))},
    });
  }
}

// ---- Image size, rotation, flips, JPEG -----------------------------------------

TEST_F(InputSetters, MinImageSize) {
  // Both values differ from those in the refused rows. With (5, 0) the width is valid and the
  // height is not, so a width stored before the height was checked would show up as 5 in place of
  // 7.
  auto old = ZT_PREPARE(ZBR_MinImageSize(7, 8));
  RunSetterCases({
      {"(1, 1) after (7, 8)", ZT_CALL(ZBR_MinImageSize(1, 1)), 0,
       ZT_EXPECT(S.minImageWidth = 1; S.minImageHeight = 1), old},
      {"(640, 480)", ZT_CALL(ZBR_MinImageSize(640, 480)), 0,
       ZT_EXPECT(S.minImageWidth = 640; S.minImageHeight = 480)},
      {"INT_MAX", ZT_CALL(ZBR_MinImageSize(INT_MAX, INT_MAX)), 0,
       ZT_EXPECT(S.minImageWidth = INT_MAX; S.minImageHeight = INT_MAX)},
      {"width 0", ZT_CALL(ZBR_MinImageSize(0, 5)), 1, nullptr, old},
      {"width -1", ZT_CALL(ZBR_MinImageSize(-1, 5)), 1, nullptr, old},
      {"width before height", ZT_CALL(ZBR_MinImageSize(0, 0)), 1, nullptr, old},
      {"height 0", ZT_CALL(ZBR_MinImageSize(5, 0)), 2, nullptr, old},
      {"height INT_MIN", ZT_CALL(ZBR_MinImageSize(5, INT_MIN)), 2, nullptr, old},
  });
}

// ZBR_Rotate takes 90, 180 and 270 and refuses 0 and 360, so it cannot be used to set the angle
// back to none. ZBR_AutoRotate takes modes 1 and 2 and, unlike ZBR_Rotate, does not take 180
// degrees. Its mode is checked first: (0, 45) breaks both rules and gives 1.
TEST_F(InputSetters, RotateAndAutoRotate) {
  // Sets both kinds of rotation, because the refused rows for either function share this state; a
  // refusal in one must not disturb the angle or mode belonging to the other.
  auto rotated = ZT_PREPARE(ZBR_Rotate(180); ZBR_AutoRotate(2, 270));
  RunSetterCases({
      {"Rotate 90", ZT_CALL(ZBR_Rotate(90)), 0, ZT_EXPECT(S.rotateAngle = 90)},
      {"Rotate 180", ZT_CALL(ZBR_Rotate(180)), 0, ZT_EXPECT(S.rotateAngle = 180)},
      {"Rotate 270", ZT_CALL(ZBR_Rotate(270)), 0, ZT_EXPECT(S.rotateAngle = 270)},
      {"Rotate 0 refused", ZT_CALL(ZBR_Rotate(0)), 1, nullptr, rotated},
      {"Rotate 360 refused", ZT_CALL(ZBR_Rotate(360)), 1, nullptr, rotated},
      {"Rotate -90 refused", ZT_CALL(ZBR_Rotate(-90)), 1, nullptr, rotated},
      {"Rotate 45 refused", ZT_CALL(ZBR_Rotate(45)), 1, nullptr, rotated},
      {"AutoRotate (1, 90)", ZT_CALL(ZBR_AutoRotate(1, 90)), 0,
       ZT_EXPECT(S.autoRotateMode = 1; S.autoRotateAngle = 90)},
      {"AutoRotate (2, 270)", ZT_CALL(ZBR_AutoRotate(2, 270)), 0,
       ZT_EXPECT(S.autoRotateMode = 2; S.autoRotateAngle = 270)},
      {"AutoRotate mode 0", ZT_CALL(ZBR_AutoRotate(0, 90)), 1, nullptr, rotated},
      {"AutoRotate mode 3", ZT_CALL(ZBR_AutoRotate(3, 90)), 1, nullptr, rotated},
      {"AutoRotate mode -1", ZT_CALL(ZBR_AutoRotate(-1, 90)), 1, nullptr, rotated},
      {"AutoRotate mode before degrees", ZT_CALL(ZBR_AutoRotate(0, 45)), 1, nullptr, rotated},
      {"AutoRotate 180 degrees", ZT_CALL(ZBR_AutoRotate(1, 180)), 2, nullptr, rotated},
      {"AutoRotate 0 degrees", ZT_CALL(ZBR_AutoRotate(1, 0)), 2, nullptr, rotated},
      {"AutoRotate -90 degrees", ZT_CALL(ZBR_AutoRotate(1, -90)), 2, nullptr, rotated},
  });
}

// Bit 1 mirrors and bit 2 flips, and a call replaces both flags, so 1 after 3 leaves only the
// mirror. Values outside 1 to 3 are refused, not masked: -1 has both low bits set, yet it gives 1,
// whereas ZBR_WildcardFilenameUse takes the same value as both flags.
TEST_F(InputSetters, Flip) {
  auto both = ZT_PREPARE(ZBR_Flip(3));
  RunSetterCases({
      {"1 mirrors", ZT_CALL(ZBR_Flip(1)), 0, ZT_EXPECT(S.mirror = 1)},
      {"2 flips", ZT_CALL(ZBR_Flip(2)), 0, ZT_EXPECT(S.flip = 1)},
      {"3 does both", ZT_CALL(ZBR_Flip(3)), 0, ZT_EXPECT(S.mirror = 1; S.flip = 1)},
      {"1 after 3 clears the flip", ZT_CALL(ZBR_Flip(1)), 0, ZT_EXPECT(S.flip = 0), both},
      {"2 after 3 clears the mirror", ZT_CALL(ZBR_Flip(2)), 0, ZT_EXPECT(S.mirror = 0), both},
      {"0 refused", ZT_CALL(ZBR_Flip(0)), 1, nullptr, both},
      {"4 refused", ZT_CALL(ZBR_Flip(4)), 1, nullptr, both},
      {"-1 refused (unsigned)", ZT_CALL(ZBR_Flip(-1)), 1, nullptr, both},
  });
}

// Steps 1 to 35 map to a quality of 30 + 2 * step: 1 gives 32, 17 gives 64 and 35 gives 100. Step
// 0 is not quality 30 here; it turns recompression off and restores 90. The row "0 at the start"
// expects no change, so off and 90 must also be the initial state.
TEST_F(InputSetters, JpegCompress) {
  // Step 10 stores 30 + 20 = 50, which differs from the resting value 90. A refused call that
  // reset the quality, or a call with 0 that failed to, would therefore be noticed.
  auto on = ZT_PREPARE(ZBR_JpegCompress(10));
  RunSetterCases({
      {"1 gives quality 32", ZT_CALL(ZBR_JpegCompress(1)), 0, ZT_EXPECT(S.jpegRecompress = 1; S.jpegQuality = 32)},
      {"17 gives 64", ZT_CALL(ZBR_JpegCompress(17)), 0, ZT_EXPECT(S.jpegRecompress = 1; S.jpegQuality = 64)},
      {"35 gives 100", ZT_CALL(ZBR_JpegCompress(35)), 0, ZT_EXPECT(S.jpegRecompress = 1; S.jpegQuality = 100)},
      {"0 switches off and puts 90 back", ZT_CALL(ZBR_JpegCompress(0)), 0,
       ZT_EXPECT(S.jpegRecompress = 0; S.jpegQuality = 90), on},
      {"0 at the start", ZT_CALL(ZBR_JpegCompress(0)), 0},
      {"36 refused", ZT_CALL(ZBR_JpegCompress(36)), 1, nullptr, on},
      {"-1 refused", ZT_CALL(ZBR_JpegCompress(-1)), 1, nullptr, on},
      {"INT_MIN refused", ZT_CALL(ZBR_JpegCompress(INT_MIN)), 1, nullptr, on},
  });
}

// The formats 1, 2 and 3 are stored as 4, 3 and 0. For 2 and 3 the quality is 30 + 2 * step, and
// step 0 is a real value giving 30, unlike in ZBR_JpegCompress. Format 1 leaves the quality alone
// but its step must still lie in 0 to 35, so (1, 99) gives 2. The format is checked first: (0, 99)
// gives 1.
TEST_F(InputSetters, NonIntrinsicImageFormat) {
  // Leaves a quality of 50, so the row (1, 5) can tell an untouched quality from one computed out
  // of its step, which would be 30 + 10 = 40.
  auto jpeg50 = ZT_PREPARE(ZBR_NonIntrinsicImageFormat(2, 10));
  RunSetterCases({
      {"(1, 0): PNG, quality untouched (90)", ZT_CALL(ZBR_NonIntrinsicImageFormat(1, 0)), 0,
       ZT_EXPECT(S.tempImageFormat = 4)},
      {"(1, 5) after JPEG 50: quality stays 50", ZT_CALL(ZBR_NonIntrinsicImageFormat(1, 5)), 0,
       ZT_EXPECT(S.tempImageFormat = 4), jpeg50},
      {"(2, 0): JPEG 30", ZT_CALL(ZBR_NonIntrinsicImageFormat(2, 0)), 0,
       ZT_EXPECT(S.tempImageFormat = 3; S.tempJpegQuality = 30)},
      {"(2, 35): JPEG 100", ZT_CALL(ZBR_NonIntrinsicImageFormat(2, 35)), 0,
       ZT_EXPECT(S.tempImageFormat = 3; S.tempJpegQuality = 100)},
      {"(3, 10): automatic, 50", ZT_CALL(ZBR_NonIntrinsicImageFormat(3, 10)), 0,
       ZT_EXPECT(S.tempImageFormat = 0; S.tempJpegQuality = 50), jpeg50},
      {"(3, 30) after JPEG: automatic, 90", ZT_CALL(ZBR_NonIntrinsicImageFormat(3, 30)), 0,
       ZT_EXPECT(S.tempImageFormat = 0; S.tempJpegQuality = 90), jpeg50},
      {"(1, 99) returns 2 although PNG has no quality", ZT_CALL(ZBR_NonIntrinsicImageFormat(1, 99)), 2, nullptr,
       jpeg50},
      {"(1, -1) returns 2", ZT_CALL(ZBR_NonIntrinsicImageFormat(1, -1)), 2, nullptr, jpeg50},
      {"(2, 36) returns 2", ZT_CALL(ZBR_NonIntrinsicImageFormat(2, 36)), 2, nullptr, jpeg50},
      {"(3, -1) returns 2", ZT_CALL(ZBR_NonIntrinsicImageFormat(3, -1)), 2, nullptr, jpeg50},
      {"(0, 5) returns 1", ZT_CALL(ZBR_NonIntrinsicImageFormat(0, 5)), 1, nullptr, jpeg50},
      {"(4, 5) returns 1", ZT_CALL(ZBR_NonIntrinsicImageFormat(4, 5)), 1, nullptr, jpeg50},
      {"(-1, 5) returns 1", ZT_CALL(ZBR_NonIntrinsicImageFormat(-1, 5)), 1, nullptr, jpeg50},
      {"format before step", ZT_CALL(ZBR_NonIntrinsicImageFormat(0, 99)), 1, nullptr, jpeg50},
  });
}

// ---- Output and working folders ----------------------------------------------------

TEST_F(InputSetters, SaveFailureBackupPdfNeverStoresACutPath) {
  // The boundary pair is 260 and 261 characters. The first must be stored whole; the second must
  // not be cut to fit, since a cut path would name a different file.
  const std::string p260 = PathOfLength(260, ".pdf"), p261 = PathOfLength(261, ".pdf"), p300 = PathOfLength(300);
  // The earlier path shows the two kinds of failure apart, although both return 1. An empty or
  // over-long path wipes it and so turns the option off, while NULL leaves it as it was. A caller
  // cannot tell from the code alone whether the old path still applies.
  auto old = ZT_PREPARE(ASSERT_EQ(ZBR_SaveFailureBackupPDF("/tmp/old.pdf"), 0));
  RunSetterCases({
      {"a path", ZT_CALL(ZBR_SaveFailureBackupPDF("/tmp/backup.pdf")), 0,
       ZT_EXPECT(Put(S.backupPdfPath, "/tmp/backup.pdf"))},
      {"260 characters kept", ZT_CALL(ZBR_SaveFailureBackupPDF(p260.c_str())), 0,
       ZT_EXPECT(Put(S.backupPdfPath, p260)), old},
      {"261 characters: option off, 1", ZT_CALL(ZBR_SaveFailureBackupPDF(p261.c_str())), 1,
       ZT_EXPECT(Put(S.backupPdfPath, "")), old},
      {"300 characters: option off, 1", ZT_CALL(ZBR_SaveFailureBackupPDF(p300.c_str())), 1,
       ZT_EXPECT(Put(S.backupPdfPath, "")), old},
      {"empty: option off, 1", ZT_CALL(ZBR_SaveFailureBackupPDF("")), 1, ZT_EXPECT(Put(S.backupPdfPath, "")), old},
      {"NULL: 1, nothing changes", ZT_CALL(ZBR_SaveFailureBackupPDF(nullptr)), 1, nullptr, old},
  });
}

// Both folder setters need at least two characters, so "/" is refused with 1, the code also used
// for NULL and empty text. More than 260 characters gives 2. In contrast to
// ZBR_SaveFailureBackupPDF, a refused path here keeps the earlier folder.
TEST_F(InputSetters, SaveExtractedImagesAndTempPath) {
  struct FolderSetter {
    const char* name;
    TextSetter setter;
    // The bound is part of the member's type, so both path fields must have room for kMaxPath
    // characters and the closing zero.
    char (JobSettings::*field)[kMaxPath + 1];
  };
  const FolderSetter setters[] = {
      {"ZBR_SaveExtractedImages", ZBR_SaveExtractedImages, &JobSettings::extractedImagesPath},
      {"ZBR_TempPath", ZBR_TempPath, &JobSettings::tempPath},
  };
  const std::string p260 = PathOfLength(260), p261 = PathOfLength(261);
  for (const FolderSetter& f : setters) {
    SCOPED_TRACE(f.name);
    const TextSetter set = f.setter;
    const auto field = f.field;
    auto old = ZT_PREPARE(ASSERT_EQ(set("/tmp/old"), 0));
    RunSetterCases({
        {"a folder", ZT_CALL(set("/var/tmp/zbr")), 0, ZT_EXPECT(Put(S.*field, "/var/tmp/zbr")), old},
        {"two characters", ZT_CALL(set("/a")), 0, ZT_EXPECT(Put(S.*field, "/a"))},
        {"260 characters", ZT_CALL(set(p260.c_str())), 0, ZT_EXPECT(Put(S.*field, p260))},
        {"one character returns 1", ZT_CALL(set("/")), 1, nullptr, old},
        {"empty returns 1", ZT_CALL(set("")), 1, nullptr, old},
        {"NULL returns 1", ZT_CALL(set(nullptr)), 1, nullptr, old},
        {"261 characters return 2, old stays", ZT_CALL(set(p261.c_str())), 2, nullptr, old},
    });
  }
}

// ---- OCR text -------------------------------------------------------------------

TEST_F(InputSetters, SaveTiffOcrText) {
  // The lengths surround the limit of 256 characters: 256 fits exactly, 300 is cut, and 255 leaves
  // room for just one half of a backslash and n pair placed after it.
  const std::string t255 = Text(255), t256 = Text(256), t300 = Text(300);
  // The preparations for this test already turn saving on, so rows that use them leave saveOcrText
  // out of the expected change.
  auto separated = ZT_PREPARE(ZBR_SaveTIFFOCRText("=="));
  auto perPage = ZT_PREPARE(ZBR_SaveTIFFOCRText("FilePerPage"));
  // The two calls add up: FilePerPage sets its flag, the second text sets the separator, and
  // neither undoes the other. NULL after this must change nothing, while NULL at the start turns
  // saving on.
  auto both = ZT_PREPARE(ZBR_SaveTIFFOCRText("FilePerPage"); ZBR_SaveTIFFOCRText("=="));
  // Text equal to FilePerPage in any letter case sets the page flag; other text, even with one
  // extra blank, becomes the separator. It is cut to 256 characters first and then each backslash
  // and n pair becomes CR LF, which keeps the length. With 255 characters plus the pair, the cut
  // drops the n, so a lone backslash is stored; in the reverse order it would be a CR.
  RunSetterCases({
      {"FilePerPage", ZT_SWITCH(ZBR_SaveTIFFOCRText("FilePerPage")), 0,
       ZT_EXPECT(S.saveOcrText = 1; S.ocrFilePerPage = 1)},
      {"fileperpage in any case, separator stays", ZT_SWITCH(ZBR_SaveTIFFOCRText("FILEperPAGE")), 0,
       ZT_EXPECT(S.ocrFilePerPage = 1), separated},
      {"separator after FilePerPage: both set", ZT_SWITCH(ZBR_SaveTIFFOCRText("--")), 0,
       ZT_EXPECT(Put(S.ocrSeparator, "--")), perPage},
      {"-, -, \\ and n give -- CR LF", ZT_SWITCH(ZBR_SaveTIFFOCRText("--\\n")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "--\r\n"))},
      {"every \\n replaced", ZT_SWITCH(ZBR_SaveTIFFOCRText("\\na\\nb\\n")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "\r\na\r\nb\r\n"))},
      {"\\\\n: the second backslash and n", ZT_SWITCH(ZBR_SaveTIFFOCRText("\\\\n")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "\\\r\n"))},
      {"\\N and a lone backslash stay", ZT_SWITCH(ZBR_SaveTIFFOCRText("a\\N\\")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "a\\N\\"))},
      {"\\t stays", ZT_SWITCH(ZBR_SaveTIFFOCRText("\\t")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "\\t"))},
      {"256 characters kept", ZT_SWITCH(ZBR_SaveTIFFOCRText(t256.c_str())), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, t256))},
      {"300 characters cut silently to 256", ZT_SWITCH(ZBR_SaveTIFFOCRText(t300.c_str())), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, t300.substr(0, 256)))},
      {"the cut comes before the \\n rule", ZT_SWITCH(ZBR_SaveTIFFOCRText((t255 + "\\n").c_str())), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, t255 + "\\"))},
      {"empty option stores an empty separator", ZT_SWITCH(ZBR_SaveTIFFOCRText("")), 0,
       ZT_EXPECT(Put(S.ocrSeparator, "")), separated},
      {"FilePerPage with a blank is a separator", ZT_SWITCH(ZBR_SaveTIFFOCRText("FilePerPage ")), 0,
       ZT_EXPECT(S.saveOcrText = 1; Put(S.ocrSeparator, "FilePerPage "))},
      {"NULL option: saving on, the rest kept", ZT_SWITCH(ZBR_SaveTIFFOCRText(nullptr)), 0, nullptr, both},
      {"NULL option at the start: saving on", ZT_SWITCH(ZBR_SaveTIFFOCRText(nullptr)), 0,
       ZT_EXPECT(S.saveOcrText = 1)},
  });
}

// ---- switches -------------------------------------------------------

using MetafileSetters = SettingsTest;

// Device size and frame size exclude each other: setting one must clear the other, so the last
// call wins, and two rows prepare the opposite switch to prove it. The two Arabic names share one
// effect and work the other way round from the other switches, clearing a flag instead of setting
// it.
TEST_F(MetafileSetters, Switches) {
  RunSetterCases({
      {"ZBR_MetaMargins", ZT_SWITCH(ZBR_MetaMargins()), 0, ZT_EXPECT(S.metaMargins = 1)},
      {"ZBR_MetaToNativePDF", ZT_SWITCH(ZBR_MetaToNativePDF()), 0, ZT_EXPECT(S.metaToNativePDF = 1)},
      {"ZBR_UseEMFDeviceSize", ZT_SWITCH(ZBR_UseEMFDeviceSize()), 0, ZT_EXPECT(S.useEmfDeviceSize = 1)},
      {"ZBR_UseEMFFrameSize", ZT_SWITCH(ZBR_UseEMFFrameSize()), 0, ZT_EXPECT(S.useEmfFrameSize = 1)},
      {"ZBR_UseEMFFrameSize after device size: only the frame", ZT_SWITCH(ZBR_UseEMFFrameSize()), 0,
       ZT_EXPECT(S.useEmfDeviceSize = 0; S.useEmfFrameSize = 1), ZT_PREPARE(ZBR_UseEMFDeviceSize())},
      {"ZBR_UseEMFDeviceSize after frame size: only the device", ZT_SWITCH(ZBR_UseEMFDeviceSize()), 0,
       ZT_EXPECT(S.useEmfDeviceSize = 1; S.useEmfFrameSize = 0), ZT_PREPARE(ZBR_UseEMFFrameSize())},
      {"ZBR_MetaTextFitBoundingRect", ZT_SWITCH(ZBR_MetaTextFitBoundingRect()), 0,
       ZT_EXPECT(S.metaTextFitBoundingRect = 1)},
      {"ZBR_CenterMetaImageOnPage", ZT_SWITCH(ZBR_CenterMetaImageOnPage()), 0,
       ZT_EXPECT(S.centerMetaImageOnPage = 1)},
      {"ZBR_UseArabicContextualForms", ZT_SWITCH(ZBR_UseArabicContextualForms()), 0,
       ZT_EXPECT(S.arabicStandardForms = 0)},
      {"ZBR_UseArabicContextForms", ZT_SWITCH(ZBR_UseArabicContextForms()), 0,
       ZT_EXPECT(S.arabicStandardForms = 0)},
      {"ZBR_EmbedFonts", ZT_SWITCH(ZBR_EmbedFonts()), 0, ZT_EXPECT(S.embedFonts = 1)},
      {"ZBR_MetaTextCharacterSpacing", ZT_SWITCH(ZBR_MetaTextCharacterSpacing()), 0,
       ZT_EXPECT(S.metaTextCharacterSpacing = 1)},
      {"ZBR_AdjustTextForLeading", ZT_SWITCH(ZBR_AdjustTextForLeading()), 0, ZT_EXPECT(S.adjustTextForLeading = 1)},
      {"ZBR_IgnoreEMRSETVIEWPORTORGEX", ZT_SWITCH(ZBR_IgnoreEMRSETVIEWPORTORGEX()), 0,
       ZT_EXPECT(S.ignoreViewportOrg = 1)},
  });
}

// ---- Range setters ------------------------------------------------------------------

struct RealRange {
  const char* name;
  DoubleSetter setter;
  // Both bounds are accepted values. They are kept as double, the type of the setter's argument,
  // although the field they are compared with later is a float.
  double low;
  double high;
  float JobSettings::*field;
};

// The bounds belong to the values as passed, without scaling. The first five fields also appear in
// the integer table below, where their setters reach them through a divisor.
const RealRange kRealRanges[] = {
    {"ZBR_MetaImageMaxMP", ZBR_MetaImageMaxMP, 0.1, 20.0, &JobSettings::metaImageMaxMP},
    {"ZBR_MetaImageScale", ZBR_MetaImageScale, 1.0, 100.0, &JobSettings::metaImageScale},
    {"ZBR_MetaStampImageMaxMP", ZBR_MetaStampImageMaxMP, 0.1, 20.0, &JobSettings::metaStampImageMaxMP},
    {"ZBR_MetaStampImageScale", ZBR_MetaStampImageScale, 1.0, 100.0, &JobSettings::metaStampImageScale},
    {"ZBR_MetaVerticalRenderScale", ZBR_MetaVerticalRenderScale, 0.01, 10.0, &JobSettings::metaVerticalRenderScale},
    {"ZBR_MetaDefaultFontXScaling", ZBR_MetaDefaultFontXScaling, 0.01, 100.0, &JobSettings::metaDefaultFontXScaling},
};

TEST_F(MetafileSetters, DoubleRangesAreClosedAndRefuseNaN) {
  for (const RealRange& r : kRealRanges) {
    SCOPED_TRACE(r.name);
    const DoubleSetter set = r.setter;
    const auto field = r.field;
    const double low = r.low, high = r.high, middle = (r.low + r.high) / 2;
    // These are the closest doubles outside the range, so a setter that compared with a tolerance
    // would fail here.
    const double belowLow = std::nextafter(low, -kInf), aboveHigh = std::nextafter(high, kInf);
    RunSetterCases({
        {"lower bound", ZT_CALL(set(low)), 0, ZT_EXPECT(S.*field = static_cast<float>(low))},
        {"upper bound", ZT_CALL(set(high)), 0, ZT_EXPECT(S.*field = static_cast<float>(high))},
        {"middle", ZT_CALL(set(middle)), 0, ZT_EXPECT(S.*field = static_cast<float>(middle))},
        {"just below the lower bound", ZT_CALL(set(belowLow)), 1},
        {"just above the upper bound", ZT_CALL(set(aboveHigh)), 1},
        {"0", ZT_CALL(set(0.0)), 1},
        {"negative", ZT_CALL(set(-5.0)), 1},
        {"NaN", ZT_CALL(set(kNaN)), 1},
        {"+inf", ZT_CALL(set(kInf)), 1},
        {"-inf", ZT_CALL(set(-kInf)), 1},
        {"refusal keeps a set value", ZT_CALL(set(kNaN)), 1, nullptr, ZT_PREPARE(set(middle))},
    });
  }
  // A plain literal below the 0.1 limit, tried outside the loop so that one refusal does not
  // depend on the bounds table being right.
  RunSetterCases({
      {"ZBR_MetaImageMaxMP(0.05) returns 1", ZT_CALL(ZBR_MetaImageMaxMP(0.05)), 1},
  });
}

struct IntRange {
  const char* name;
  IntSetter setter;
  int low;
  int high;
  // Turns the integer unit into the stored one. With 10, the argument range 1 to 200 becomes 0.1
  // to 20.0; with 100, the range 1 to 1000 becomes 0.01 to 10.0; with 1 the number is kept.
  float divisor;
  float JobSettings::*field;
};

// The two vertical scale names at the end share one field, limits and divisor, so they are held to
// the same behaviour.
const IntRange kIntRanges[] = {
    {"ZBR_MetaImageMaxMP_Int", ZBR_MetaImageMaxMP_Int, 1, 200, 10.0f, &JobSettings::metaImageMaxMP},
    {"ZBR_MetaImageScale_Int", ZBR_MetaImageScale_Int, 1, 100, 1.0f, &JobSettings::metaImageScale},
    {"ZBR_MetaStampImageMaxMP_Int", ZBR_MetaStampImageMaxMP_Int, 1, 200, 10.0f, &JobSettings::metaStampImageMaxMP},
    {"ZBR_MetaStampImageScale_Int", ZBR_MetaStampImageScale_Int, 1, 100, 1.0f, &JobSettings::metaStampImageScale},
    {"ZBR_MetaVerticalRenderScale_Int", ZBR_MetaVerticalRenderScale_Int, 1, 1000, 100.0f,
     &JobSettings::metaVerticalRenderScale},
    {"ZBR_MetaVertRenderScale_Int", ZBR_MetaVertRenderScale_Int, 1, 1000, 100.0f,
     &JobSettings::metaVerticalRenderScale},
};

// Seen as unsigned, -1 is 4294967295 and INT_MIN is 2147483648, so both fall above the upper bound
// and get the same code 1 as high + 1. Zero needs the lower bound to refuse it.
TEST_F(MetafileSetters, IntRangesCompareAsUnsignedAndDivideInFloat) {
  for (const IntRange& r : kIntRanges) {
    SCOPED_TRACE(r.name);
    const IntSetter set = r.setter;
    const auto field = r.field;
    // The middle is rounded down by integer division: (1 + 200) / 2 is 100, stored as 10.0f when
    // the divisor is 10. It lies inside the range in each table row, so it also serves as the
    // earlier value for the refusals.
    const int low = r.low, high = r.high, middle = (r.low + r.high) / 2;
    const float divisor = r.divisor;
    // Without a value of its own in the field, a refused call that stored the default again would
    // go unnoticed.
    auto old = ZT_PREPARE(set(middle));
    RunSetterCases({
        {"lower bound", ZT_CALL(set(low)), 0, ZT_EXPECT(S.*field = static_cast<float>(low) / divisor)},
        {"upper bound", ZT_CALL(set(high)), 0, ZT_EXPECT(S.*field = static_cast<float>(high) / divisor)},
        {"middle", ZT_CALL(set(middle)), 0, ZT_EXPECT(S.*field = static_cast<float>(middle) / divisor)},
        {"0", ZT_CALL(set(0)), 1, nullptr, old},
        {"upper bound + 1", ZT_CALL(set(high + 1)), 1, nullptr, old},
        {"-1", ZT_CALL(set(-1)), 1, nullptr, old},
        {"INT_MIN", ZT_CALL(set(INT_MIN)), 1, nullptr, old},
        {"INT_MAX", ZT_CALL(set(INT_MAX)), 1, nullptr, old},
    });
  }
  // Fixed numbers back up the computed ones. 25 must give 2.5, which an integer division would
  // turn into 2, and the value for 1 is written as a float division so that it is rounded the same
  // way as the stored result.
  RunSetterCases({
      {"ZBR_MetaImageMaxMP_Int(25) stores 2.5", ZT_CALL(ZBR_MetaImageMaxMP_Int(25)), 0,
       ZT_EXPECT(S.metaImageMaxMP = 2.5f)},
      {"ZBR_MetaVertRenderScale_Int(1000) stores 10", ZT_CALL(ZBR_MetaVertRenderScale_Int(1000)), 0,
       ZT_EXPECT(S.metaVerticalRenderScale = 10.0f)},
      {"ZBR_MetaVertRenderScale_Int(1001) returns 1", ZT_CALL(ZBR_MetaVertRenderScale_Int(1001)), 1},
      {"ZBR_MetaVerticalRenderScale_Int(1) stores 0.01f", ZT_CALL(ZBR_MetaVerticalRenderScale_Int(1)), 0,
       ZT_EXPECT(S.metaVerticalRenderScale = 1.0f / 100.0f)},
  });
}

// Qualities 1 to 5 are accepted. The value -1 stands for "not forced" in the settings but is
// refused as an argument, so once a quality has been set this function cannot take it back.
TEST_F(MetafileSetters, ForcedFontQualityUnderBothNames) {
  for (IntSetter set : {ZBR_MetaBitmapForcedFontQuality, ZBR_MetaBitmapForcedFontQ}) {
    // The loop runs over bare function pointers, so the name for the trace is found by comparing
    // the pointer.
    SCOPED_TRACE(set == ZBR_MetaBitmapForcedFontQ ? "ZBR_MetaBitmapForcedFontQ" : "ZBR_MetaBitmapForcedFontQuality");
    auto old = ZT_PREPARE(set(3));
    RunSetterCases({
        {"1", ZT_CALL(set(1)), 0, ZT_EXPECT(S.metaBitmapFontQuality = 1)},
        {"5", ZT_CALL(set(5)), 0, ZT_EXPECT(S.metaBitmapFontQuality = 5)},
        {"2 after 3", ZT_CALL(set(2)), 0, ZT_EXPECT(S.metaBitmapFontQuality = 2), old},
        {"0", ZT_CALL(set(0)), 1, nullptr, old},
        {"6", ZT_CALL(set(6)), 1, nullptr, old},
        {"-1 (the not-forced value cannot be set)", ZT_CALL(set(-1)), 1, nullptr, old},
    });
  }
}

// The code page must be one from a fixed list, not merely in a range: 874 passes while its
// neighbours 873 and 875 do not, and 1250 to 1257 pass while 1249 and 1258 do not. Zero is
// accepted as well and switches the forcing off.
TEST_F(MetafileSetters, ForceCodepage) {
  std::vector<SetterCase> rows;
  // A new code page in the setter needs an entry here, and its value must not remain in the
  // refused list further down.
  const int accepted[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};
  for (int codepage : accepted)
    rows.push_back({"ForceCodepage(" + std::to_string(codepage) + ")", ZT_CALL(ZBR_ForceCodepage(codepage)), 0,
                    ZT_EXPECT(S.forceCodepage = codepage)});
  // Code page 932 is in force before the refusals, so they must leave it there, and the row for 0
  // has something to switch off.
  auto japanese = ZT_PREPARE(ZBR_ForceCodepage(932));
  rows.push_back({"0 switches the forced code page off", ZT_CALL(ZBR_ForceCodepage(0)), 0,
                  ZT_EXPECT(S.forceCodepage = 0), japanese});
  // The list mixes direct neighbours of accepted values with numbers far away, and adds negative
  // ones, which must not slip through as "off" the way 0 does.
  for (int codepage : {1258, 937, -1, 1249, 1, 850, 65001, 873, 875, INT_MIN})
    rows.push_back({"ForceCodepage(" + std::to_string(codepage) + ") refused",
                    ZT_CALL(ZBR_ForceCodepage(codepage)), 1, nullptr, japanese});
  RunSetterCases(rows);
}

// ---- Default font, substitutions, scaling, split marker ------------------------------

TEST_F(MetafileSetters, MetaDefaultFont) {
  std::vector<SetterCase> rows;
  for (int i = 0; i < kStandardFontCount; ++i) {
    const std::string name = StandardFontNames[i];
    std::string lower = name, upper = name;
    // The cast to unsigned char is needed because tolower and toupper are undefined for negative
    // values other than EOF, and a plain char may be negative.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The expectation uses the table's own pointer, which outlives the loop. The rows run only
    // after the loops have ended, so a pointer into name or form would no longer be valid by then.
    const char* entry = StandardFontNames[i];
    for (const std::string& form : {name, lower, upper})
      rows.push_back({"MetaDefaultFont(\"" + form + "\")", ZT_CALL(ZBR_MetaDefaultFont(form.c_str())), 0,
                      ZT_EXPECT(S.metaDefaultFont = entry)});
  }
  // Symbol is the font in force before the refused names. None of them resembles it, so falling
  // back to some other entry would be seen as a change.
  auto symbol = ZT_PREPARE(ZBR_MetaDefaultFont("Symbol"));
  rows.push_back({"courier-bold selects the entry Courier-Bold", ZT_CALL(ZBR_MetaDefaultFont("courier-bold")), 0,
                  ZT_EXPECT(S.metaDefaultFont = StandardFontNames[1])});
  rows.push_back({"Arial refused", ZT_CALL(ZBR_MetaDefaultFont("Arial")), 1, nullptr, symbol});
  // One letter short and, in the next row, one blank too long: together they rule out a comparison
  // that looks only at the beginning of either text.
  rows.push_back({"Courier-Bol refused", ZT_CALL(ZBR_MetaDefaultFont("Courier-Bol")), 1, nullptr, symbol});
  rows.push_back({"Courier with a blank refused", ZT_CALL(ZBR_MetaDefaultFont("Courier ")), 1, nullptr, symbol});
  // The label points to a closing empty entry in the font table. A search that ran as far as that
  // entry would find a match for empty text, so the setter must stop before it.
  rows.push_back({"empty (the closing entry) refused", ZT_CALL(ZBR_MetaDefaultFont("")), 1, nullptr, symbol});
  rows.push_back({"NULL refused", ZT_CALL(ZBR_MetaDefaultFont(nullptr)), 1, nullptr, symbol});
  RunSetterCases(rows);
}

// Fills the rule table through the setter, with a different font on the left side of each rule.
// The loop bound is the table's own size, so the next call after it must meet a full table.
void FillFontRules(TextSetter set) {
  for (int i = 0; i < kFontSubstitutionRows; ++i) {
    std::string rule = "Font" + std::to_string(i) + "=Helvetica";
    ASSERT_EQ(set(rule.c_str()), 0) << i;
  }
}

// Rules are appended without looking for duplicates: 99 equal rules take rows 0 to 98 and the next
// goes to row 99, making the count 100. Text over 500 characters is cut and still returns 0, so
// the caller is not told. Empty text gives 1 even when the table is full, because the text is
// checked before the space.
TEST_F(MetafileSetters, FontSubstitutionRulesUnderBothNames) {
  // The row for 501 characters expects the 500-character text after the cut. That works only as
  // long as Text(501) begins with Text(500).
  const std::string t500 = Text(500), t501 = Text(501), t700 = Text(700);
  for (TextSetter set : {ZBR_MetaToNativeFontSubstitution, ZBR_MetaToNativeFontSubs}) {
    SCOPED_TRACE(set == ZBR_MetaToNativeFontSubs ? "ZBR_MetaToNativeFontSubs" : "ZBR_MetaToNativeFontSubstitution");
    auto oneRule = ZT_PREPARE(ASSERT_EQ(set("Arial=Helvetica"), 0));
    auto full = ZT_PREPARE(FillFontRules(set));
    RunSetterCases({
        {"a rule goes to row 0", ZT_CALL(set("Arial=Helvetica")), 0,
         ZT_EXPECT(Put(store.fontRules[0], "Arial=Helvetica"); S.metaFontSubstitutionCount = 1)},
        {"the second to row 1", ZT_CALL(set("Tahoma=Courier")), 0,
         ZT_EXPECT(Put(store.fontRules[1], "Tahoma=Courier"); S.metaFontSubstitutionCount = 2), oneRule},
        {"500 characters kept", ZT_CALL(set(t500.c_str())), 0,
         ZT_EXPECT(Put(store.fontRules[0], t500); S.metaFontSubstitutionCount = 1)},
        {"501 characters cut silently to 500", ZT_CALL(set(t501.c_str())), 0,
         ZT_EXPECT(Put(store.fontRules[0], t500); S.metaFontSubstitutionCount = 1)},
        {"700 characters cut silently to 500", ZT_CALL(set(t700.c_str())), 0,
         ZT_EXPECT(Put(store.fontRules[0], t700.substr(0, 500)); S.metaFontSubstitutionCount = 1)},
        {"the 100th rule is stored", ZT_CALL(set("Last=Courier")), 0,
         ZT_EXPECT(Put(store.fontRules[99], "Last=Courier"); S.metaFontSubstitutionCount = 100),
         ZT_PREPARE(for (int i = 0; i < 99; ++i) ASSERT_EQ(set("x=Courier"), 0))},
        {"the 101st rule returns 2", ZT_CALL(set("Arial=Helvetica")), 2, nullptr, full},
        {"empty returns 1", ZT_CALL(set("")), 1, nullptr, oneRule},
        {"empty returns 1 before the table check", ZT_CALL(set("")), 1, nullptr, full},
        {"NULL returns 1", ZT_CALL(set(nullptr)), 1, nullptr, oneRule},
    });
  }
}

// Zero is the one value refused on either axis, with 1 for the first and 2 for the second;
// negative factors are allowed. The extremes are stored as floats: INT_MIN is exact, while INT_MAX
// is rounded up to 2147483648.
TEST_F(MetafileSetters, ForceFontScaling) {
  // With 5 and 6 in place, the row (2, 0) shows that the first factor is not stored before the
  // second is checked: the settings must still hold 5, not 2.
  auto old = ZT_PREPARE(ZBR_ForceFontScaling(5, 6));
  RunSetterCases({
      {"(-2, 3) accepted", ZT_CALL(ZBR_ForceFontScaling(-2, 3)), 0,
       ZT_EXPECT(S.forceFontScalingX = -2.0f; S.forceFontScalingY = 3.0f)},
      {"(1, 1) after (5, 6)", ZT_CALL(ZBR_ForceFontScaling(1, 1)), 0,
       ZT_EXPECT(S.forceFontScalingX = 1.0f; S.forceFontScalingY = 1.0f), old},
      {"INT_MIN and INT_MAX accepted", ZT_CALL(ZBR_ForceFontScaling(INT_MIN, INT_MAX)), 0,
       ZT_EXPECT(S.forceFontScalingX = static_cast<float>(INT_MIN); S.forceFontScalingY = static_cast<float>(INT_MAX))},
      {"(2, 0) returns 2, keeps both", ZT_CALL(ZBR_ForceFontScaling(2, 0)), 2, nullptr, old},
      {"(0, 3) returns 1", ZT_CALL(ZBR_ForceFontScaling(0, 3)), 1, nullptr, old},
      {"(0, 0) returns 1", ZT_CALL(ZBR_ForceFontScaling(0, 0)), 1, nullptr, old},
  });
}

// The marker may have 1 to 50 characters. Longer text is refused with 2 and the old marker stays,
// unlike font rules and OCR separators, which are cut: a shortened marker would match different
// text on the page.
TEST_F(MetafileSetters, MetaSplitPdfOnTextChange) {
  const std::string t50 = Text(50), t51 = Text(51);
  auto old = ZT_PREPARE(ZBR_MetaSplitPDFOnTextChange("Invoice:"));
  RunSetterCases({
      {"a marker", ZT_CALL(ZBR_MetaSplitPDFOnTextChange("Account no.")), 0,
       ZT_EXPECT(Put(S.metaSplitMarker, "Account no.")), old},
      {"one character", ZT_CALL(ZBR_MetaSplitPDFOnTextChange("#")), 0, ZT_EXPECT(Put(S.metaSplitMarker, "#"))},
      {"50 characters", ZT_CALL(ZBR_MetaSplitPDFOnTextChange(t50.c_str())), 0, ZT_EXPECT(Put(S.metaSplitMarker, t50))},
      {"51 characters return 2, old stays", ZT_CALL(ZBR_MetaSplitPDFOnTextChange(t51.c_str())), 2, nullptr, old},
      {"empty returns 1, old stays", ZT_CALL(ZBR_MetaSplitPDFOnTextChange("")), 1, nullptr, old},
      {"NULL returns 1, old stays", ZT_CALL(ZBR_MetaSplitPDFOnTextChange(nullptr)), 1, nullptr, old},
  });
}

}  // namespace
