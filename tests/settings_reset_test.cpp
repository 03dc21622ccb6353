// The settings store and its reset: the initial value of every
// field, and a full ZBR_Reset after every field was set away from its
// default through the setters, compared field by field with the Part's
// table; what the reset leaves alone; the rows it only stops counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_list.h"
#include "core/log.h"
#include "include/zembra.h"
#include "job/input_type.h"
#include "support/settings_fixture.h"
#include "support/test_util.h"

using namespace zbrtest;

namespace {

constexpr RgbColor kWhite{1.0f, 1.0f, 1.0f};
constexpr RgbColor kBlack{0.0f, 0.0f, 0.0f};
constexpr FontBlock kDefaultFont{10, 9, kBlack, 1, kBlack};  // InitFontBlock: Times-Roman 10, fill only

// The documented reset values, written out here rather than taken from the
// library; tempJpegQuality is 90, not 10: a quality of 10 would make every
// temporary JPEG page unreadable, and no setter can produce it.
JobSettings DocumentedResetValues() {
  JobSettings s;
  memset(&s, 0, sizeof s);
  s.minImageWidth = 1;
  s.minImageHeight = 1;
  s.pdfVersion = -1;
  s.defaultDpi = 72;
  s.borderColor = kWhite;
  s.alignHorizontal = 2;
  s.alignVertical = 2;
  s.jpegQuality = 90;
  s.tempJpegQuality = 90;
  s.metaImageMaxMP = 2.2f;
  s.metaImageScale = 100.0f;
  s.metaStampImageMaxMP = 1.0f;
  s.metaStampImageScale = 33.3f;
  s.metaVerticalRenderScale = 1.0f;
  s.metaBitmapFontQuality = -1;
  s.metaDefaultFont = nullptr;
  s.forceFontScalingX = 1.0f;
  s.forceFontScalingY = 1.0f;
  s.arabicStandardForms = 1;
  s.batesVertical = 3;
  s.batesHorizontal = 3;
  s.batesFont1 = kDefaultFont;
  s.batesFont2 = kDefaultFont;
  s.batesNumber = 1;
  s.batesIncrement = 1;
  s.batesBoxFill = kWhite;
  s.batesBoxBorder = kBlack;
  s.failPageFont = kDefaultFont;
  s.failPageColor = kWhite;
  return s;
}

// The initial column: the reset values, the product credit as Producer and
// Creator. No fallback owner password is built in: without one from the
// environment every encrypted document gets a random one.
JobSettings PartInitialValues() {
  JobSettings s = DocumentedResetValues();
  Put(s.producer, kProductCredit);
  Put(s.creator, kProductCredit);
  return s;
}

// Fields a full reset leaves as they are.
const std::vector<std::string> kLeftAlone = {
    "outputPath",      "openInViewer",          "tempPath",   "extractedImagesPath",
    "metaTextFitBoundingRect", "ignoreViewportOrg", "fallbackOwnerPassword", "traceCalls",
    "keepLogOpen",
};

bool IsLeftAlone(const std::string& name) {
  return std::find(kLeftAlone.begin(), kLeftAlone.end(), name) != kLeftAlone.end();
}

// Texts the reset zero-fills over their whole size.
const std::vector<std::string> kZeroFilled = {"producer",     "creator",       "author",        "title",
                                              "subject",      "keywords",      "outlineTitle",  "ownerPassword",
                                              "userPassword", "stampImagePath", "stampUrl"};

size_t AlignmentOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::Byte:
      return 1;
    case FieldKind::Pointer:
      return alignof(const char*);
    default:
      return 4;
  }
}

using SettingsStore = SettingsTest;

TEST_F(SettingsStore, FieldTableCoversEveryFieldOfTheStore) {
  std::vector<FieldInfo> fields = SettingsFields();
  std::sort(fields.begin(), fields.end(), [](const FieldInfo& a, const FieldInfo& b) { return a.offset < b.offset; });
  size_t end = 0;
  for (const FieldInfo& field : fields) {
    ASSERT_GE(field.offset, end) << field.name << " overlaps the field before it";
    // Anything but padding between two described fields is a field the
    // table misses.
    EXPECT_LT(field.offset - end, AlignmentOf(field.kind)) << "undescribed bytes before " << field.name;
    end = field.offset + field.size;
  }
  EXPECT_LT(sizeof(JobSettings) - end, alignof(JobSettings)) << "undescribed bytes at the end of JobSettings";
}

TEST_F(SettingsStore, InitialValuesAreThoseOfThePart) {
  const JobSettings expected = PartInitialValues();
  const JobSettings& initial = InitialSettings();
  for (const FieldInfo& field : SettingsFields())
    EXPECT_TRUE(FieldEquals(field, expected, initial))
        << field.name << ": Part " << FormatField(field, expected) << ", loaded " << FormatField(field, initial);
  EXPECT_EQ(initial.tempJpegQuality, 90);
  EXPECT_STREQ(initial.fallbackOwnerPassword, "");
}

TEST_F(SettingsStore, ProductCreditIsNameBlankAndAddressInParentheses) {
  const std::string credit = kProductCredit;
  const std::string name = "Zembra by Orvane (";
  ASSERT_GT(credit.size(), name.size() + 1);
  EXPECT_EQ(credit.substr(0, name.size()), name);
  EXPECT_EQ(credit.back(), ')');
  EXPECT_LE(credit.size(), 256u) << "must fit the Producer field";
  EXPECT_STREQ(InitialSettings().producer, kProductCredit);
  EXPECT_STREQ(InitialSettings().creator, kProductCredit);
}

// Sets every field away from its default through the exported setters.
void SetEverythingAwayFromTheDefaults(const ScratchDir& dir) {
  const std::string image = dir.File("x.jpg");
  WriteFile(image, "");
  ZBR_SilentRunning();
  EXPECT_EQ(ZBR_Log(dir.File("zembra.log").c_str(), 1 | 2 | 8 | 16 | 32 | 64), 0);

  // Run and input. ZBR_MakePDF stores the output name and the viewer option
  // before it finds the list empty.
  EXPECT_EQ(ZBR_MakePDF(dir.File("out.pdf").c_str(), 1, nullptr, 0), 5);
  ZBR_ResolveWildcardFilenames();
  EXPECT_EQ(ZBR_WildcardFilenameUse(3), 0);
  EXPECT_EQ(ZBR_AddImage(image.c_str()), 0);
  EXPECT_EQ(ZBR_TreatImageNumericExtensionAs(".tif"), 0);
  EXPECT_EQ(ZBR_TreatImageTmpExtAs(".png"), 0);
  EXPECT_EQ(ZBR_TreatImageExtensionAs(".dat", ".png"), 0);
  EXPECT_EQ(ZBR_TreatImageExtAs(".raw", "...."), 0);
  EXPECT_EQ(ZBR_MinImageSize(5, 6), 0);
  EXPECT_EQ(ZBR_SetProgress("Converting", 300, 150, 0), 0);

  // Output and working folders.
  ZBR_DeleteImagesOnConvert();
  ZBR_PreventPDFOverwrite();
  EXPECT_EQ(ZBR_SaveFailureBackupPDF(dir.File("backup.pdf").c_str()), 0);
  EXPECT_EQ(ZBR_TempPath(dir.path().c_str()), 0);
  EXPECT_EQ(ZBR_SaveExtractedImages(dir.File("extracted").c_str()), 0);

  // Document information, version and security.
  EXPECT_EQ(ZBR_SetProducer("Producer"), 0);
  EXPECT_EQ(ZBR_SetCreator("Creator"), 0);
  EXPECT_EQ(ZBR_SetAuthor("Author"), 0);
  EXPECT_EQ(ZBR_SetTitle("Title"), 0);
  EXPECT_EQ(ZBR_SetSubject("Subject"), 0);
  EXPECT_EQ(ZBR_SetKeywords("Keywords"), 0);
  ZBR_SetCreationDate();
  ZBR_SetModificationDate();
  EXPECT_EQ(ZBR_Version("1.5"), 0);
  EXPECT_EQ(ZBR_PDFALevel("1B"), 0);
  ZBR_EmbedFonts();
  EXPECT_EQ(ZBR_SetOwnerPassword("owner"), 0);
  EXPECT_EQ(ZBR_SetUserPassword("user"), 0);
  EXPECT_EQ(ZBR_SetPermissions(15), 0);
  EXPECT_EQ(ZBR_EncryptionLevel(128, 1), 0);

  // Viewer, outline and slide show.
  ZBR_SetViewerPreferenceFitWindow();
  ZBR_SetViewPrefHideToolbar();
  ZBR_SetPageModeFullScreen();
  ZBR_SetPageLayoutTwoColumnRight();
  EXPECT_EQ(ZBR_SetOutline(2, 3), 0);
  EXPECT_EQ(ZBR_SetOutlineTitle("Root"), 0);
  EXPECT_EQ(ZBR_SlideShow(3, 2.5, 7.5), 0);

  // Page geometry and background.
  EXPECT_EQ(ZBR_SetDPI(300), 0);
  EXPECT_EQ(ZBR_SetDPI(0), 0);
  EXPECT_EQ(ZBR_SetBorder(1, 2, 3, 4), 0);
  EXPECT_EQ(ZBR_SetBorderColor_Int(10, 20, 30), 0);
  EXPECT_EQ(ZBR_PageSize("A4", 0), 0);
  EXPECT_EQ(ZBR_PageImageAlignment(1, 3), 0);
  ZBR_FitImageToPageSize();
  EXPECT_EQ(ZBR_BackgroundImage("/img/background.jpg"), 0);
  EXPECT_EQ(ZBR_BackgroundImageDPI(150), 0);
  EXPECT_EQ(ZBR_OffsetToBackgroundImage(5, 6), 0);

  // Image adjustments and formats.
  EXPECT_EQ(ZBR_Rotate(90), 0);
  EXPECT_EQ(ZBR_AutoRotate(1, 270), 0);
  EXPECT_EQ(ZBR_Flip(3), 0);
  ZBR_Grayscale();
  ZBR_Negative();
  EXPECT_EQ(ZBR_JpegCompress(10), 0);
  EXPECT_EQ(ZBR_NonIntrinsicImageFormat(2, 5), 0);

  // Metafiles, fonts and code pages (the frame size is cleared by the
  // device size: see ResetClearsTheEmfFrameSize).
  EXPECT_EQ(ZBR_MetaImageMaxMP(5.0), 0);
  EXPECT_EQ(ZBR_MetaImageScale(50.0), 0);
  EXPECT_EQ(ZBR_MetaStampImageMaxMP(3.0), 0);
  EXPECT_EQ(ZBR_MetaStampImageScale(20.0), 0);
  EXPECT_EQ(ZBR_MetaVerticalRenderScale(2.0), 0);
  ZBR_MetaToNativePDF();
  ZBR_MetaMargins();
  ZBR_UseEMFDeviceSize();
  EXPECT_EQ(ZBR_MetaBitmapForcedFontQuality(3), 0);
  EXPECT_EQ(ZBR_MetaSplitPDFOnTextChange("Invoice"), 0);
  ZBR_MetaTextFitBoundingRect();
  ZBR_IgnoreEMRSETVIEWPORTORGEX();
  EXPECT_EQ(ZBR_MetaDefaultFont("Courier"), 0);
  ZBR_CenterMetaImageOnPage();
  ZBR_MetaTextCharacterSpacing();
  ZBR_AdjustTextForLeading();
  EXPECT_EQ(ZBR_MetaToNativeFontSubstitution("Arial=Helvetica"), 0);
  EXPECT_EQ(ZBR_MetaToNativeFontSubs("Tahoma=Courier"), 0);
  EXPECT_EQ(ZBR_MetaDefaultFontXScaling(1.5), 0);
  EXPECT_EQ(ZBR_ForceFontScaling(2, 3), 0);
  ZBR_UseArabicContextualForms();
  EXPECT_EQ(ZBR_ForceCodepage(1252), 0);

  // Stamp, Bates numbers, failure policy, OCR text.
  EXPECT_EQ(ZBR_ImageStamp("/img/stamp.png", 1, 1, 5.0), 0);
  EXPECT_EQ(ZBR_StampURL("https://example.com"), 0);
  EXPECT_EQ(ZBR_BatesFormat("DOC<N>"), 0);
  EXPECT_EQ(ZBR_BatesLocation(1, 1, 90, 5.0), 0);
  EXPECT_EQ(ZBR_BatesFont_Int(12, "Symbol", 255, 0, 0, 2, 0, 255, 0), 0);
  EXPECT_EQ(ZBR_BatesFont2_Web(14, "Courier", "#00FF00", 2, "#0000FF"), 0);
  EXPECT_EQ(ZBR_BatesFile(dir.File("bates.txt").c_str()), 0);
  EXPECT_EQ(ZBR_BatesNumber(7), 0);
  EXPECT_EQ(ZBR_BatesIncrement(3), 0);
  EXPECT_EQ(ZBR_BatesBackground_Int(2, 0, 0, 0, 255, 255, 255), 0);
  EXPECT_EQ(ZBR_LoadImageFailureCopyTo(dir.File("copy").c_str()), 0);
  EXPECT_EQ(ZBR_LoadImageFailureMoveTo(dir.File("move").c_str()), 0);
  ZBR_LoadImageFailureSkip();
  EXPECT_EQ(ZBR_LoadImageFailurePageFont_Real(20, "Helvetica", 0.5, 0.5, 0.5, 2, 1, 0, 0), 0);
  EXPECT_EQ(ZBR_LoadImageFailurePage_Int(800, 600, 10, 20, 30, "Missing"), 0);
  ZBR_IncludeTIFFOCRText();
  ZBR_SaveTIFFOCRText("FilePerPage");
  ZBR_SaveTIFFOCRText("--\\n");
}

TEST_F(SettingsStore, FullResetRestoresEveryResettableFieldAndLeavesTheRestAlone) {
  ScratchDir dir("settings-reset");
  SetEverythingAwayFromTheDefaults(dir);
  // No setter exists for these; a deployment may fix the fallback owner
  // password through the environment, the job writes its own state and
  // font handles.
  Put(Settings.fallbackOwnerPassword, "override");
  Put(JobResetState.splitValue, "ACC-1");
  JobResetState.splitValueLength = 5;
  JobResetState.backgroundWidthPoints = 100.0f;
  JobResetState.backgroundHeightPoints = 200.0f;
  static int fontHandle;
  StandardFontTable[4].font = &fontHandle;

  const JobSettings resetValues = DocumentedResetValues();
  const JobSettings& initial = InitialSettings();
  auto before = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*before);
  ASSERT_EQ(before->imageCount, 1);
  const std::string lastError = LastErrorMessage();
  ASSERT_FALSE(lastError.empty()) << "ZBR_MakePDF should have left an error text";

  // Every field really was moved: the comparison below would prove nothing
  // for a field still at its default. useEmfFrameSize cannot be set beside
  // useEmfDeviceSize and has its own test.
  for (const FieldInfo& field : SettingsFields()) {
    if (std::string(field.name) == "useEmfFrameSize") continue;
    const JobSettings& defaults = IsLeftAlone(field.name) ? initial : resetValues;
    EXPECT_FALSE(FieldEquals(field, before->settings, defaults))
        << field.name << " was not set away from its default " << FormatField(field, defaults);
  }

  ZBR_Reset();

  auto after = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*after);
  for (const FieldInfo& field : SettingsFields()) {
    if (IsLeftAlone(field.name)) {
      EXPECT_TRUE(FieldEquals(field, after->settings, before->settings))
          << field.name << " must survive the reset: before " << FormatField(field, before->settings) << ", after "
          << FormatField(field, after->settings);
    } else {
      EXPECT_TRUE(FieldEquals(field, after->settings, resetValues))
          << field.name << ": reset value " << FormatField(field, resetValues) << ", after the reset "
          << FormatField(field, after->settings);
    }
  }

  // Producer and Creator become empty, not the product credit.
  EXPECT_STREQ(Settings.producer, "");
  EXPECT_STREQ(Settings.creator, "");
  EXPECT_EQ(Settings.tempJpegQuality, 90);
  EXPECT_EQ(Settings.traceCalls, 1);
  EXPECT_EQ(Settings.keepLogOpen, 1);
  EXPECT_STREQ(Settings.fallbackOwnerPassword, "override");

  // The rows stay; only their counts go to 0.
  EXPECT_EQ(Settings.extensionMapCount, 0);
  EXPECT_EQ(Settings.metaFontSubstitutionCount, 0);
  EXPECT_STREQ(ExtensionMapTable[0].extension, ".dat");
  EXPECT_STREQ(ExtensionMapTable[0].treatAs, ".png");
  EXPECT_STREQ(ExtensionMapTable[1].extension, ".raw");
  EXPECT_STREQ(ExtensionMapTable[1].treatAs, "....");
  EXPECT_STREQ(metaFontSubstitutions[0], "Arial=Helvetica");
  EXPECT_STREQ(metaFontSubstitutions[1], "Tahoma=Courier");
  EXPECT_EQ(memcmp(after->extensionRows, before->extensionRows, sizeof after->extensionRows), 0);
  EXPECT_EQ(memcmp(after->fontRules, before->fontRules, sizeof after->fontRules), 0);

  // A font once chosen stays flagged: Symbol (13), Courier (1), Helvetica (5).
  for (int id = 0; id <= kStandardFontCount; ++id) {
    const int expected = (id == 13 || id == 1 || id == 5) ? 1 : 0;
    EXPECT_EQ(UsedFontFlags[id], expected) << "UsedFontFlags[" << id << "]";
  }
  EXPECT_EQ(StandardFontTable[4].font, &fontHandle) << "font handles are left alone";

  // The image list is emptied, every slot zero-filled.
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
  EXPECT_EQ(ImageList.imagePaths[0][0], '\0');

  // The job state the reset owns is cleared; the last-error text stays.
  EXPECT_EQ(JobResetState.splitValue[0], '\0');
  EXPECT_EQ(JobResetState.splitValueLength, 0);
  EXPECT_EQ(JobResetState.backgroundWidthPoints, 0.0f);
  EXPECT_EQ(JobResetState.backgroundHeightPoints, 0.0f);
  EXPECT_EQ(std::string(LastErrorMessage()), lastError);

  // The information texts, outline title, passwords, stamp path and URL are
  // zero-filled over their whole size.
  for (const std::string& name : kZeroFilled) {
    const FieldInfo& field = Field(name);
    const char* bytes = reinterpret_cast<const char*>(&Settings) + field.offset;
    EXPECT_TRUE(std::all_of(bytes, bytes + field.size, [](char c) { return c == 0; })) << name << " not zero-filled";
  }
}

TEST_F(SettingsStore, ResetClearsTheEmfFrameSize) {
  ZBR_UseEMFFrameSize();
  ASSERT_EQ(Settings.useEmfFrameSize, 1);
  ZBR_Reset();
  EXPECT_EQ(Settings.useEmfFrameSize, 0);
  EXPECT_EQ(Settings.useEmfDeviceSize, 0);
}

TEST_F(SettingsStore, SecondResetChangesNothing) {
  ScratchDir dir("settings-reset-twice");
  SetEverythingAwayFromTheDefaults(dir);
  ZBR_Reset();
  auto first = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*first);
  ZBR_Reset();
  auto second = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*second);
  std::vector<std::string> diffs = Differences(*first, *second);
  EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences, first: " << (diffs.empty() ? "" : diffs[0]);
}

TEST_F(SettingsStore, AfterResetNewRowsOverwriteFromRowZeroAndOldRowsAreIgnored) {
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", ".png"), 0);
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".raw", ".tif"), 0);
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".xyz", ".bmp"), 0);
  ASSERT_EQ(ZBR_MetaToNativeFontSubstitution("Arial=Helvetica"), 0);
  ASSERT_EQ(ZBR_MetaToNativeFontSubstitution("Tahoma=Courier"), 0);
  ASSERT_TRUE(IsSupportedImageFile("/img/a.dat", ".png"));

  ZBR_Reset();
  EXPECT_FALSE(IsSupportedImageFile("/img/a.dat", ".png")) << "rows beyond the count must be ignored";
  EXPECT_FALSE(IsSupportedImageFile("/img/a.raw", ".tif"));
  EXPECT_EQ(ZBR_BackgroundImage("/img/a.dat"), 3) << "the old .dat row no longer makes a PNG";

  ASSERT_EQ(ZBR_TreatImageExtAs(".abc", ".jpg"), 0);
  EXPECT_EQ(Settings.extensionMapCount, 1);
  EXPECT_STREQ(ExtensionMapTable[0].extension, ".abc");
  EXPECT_STREQ(ExtensionMapTable[0].treatAs, ".jpg");
  EXPECT_STREQ(ExtensionMapTable[1].extension, ".raw");
  EXPECT_STREQ(ExtensionMapTable[2].extension, ".xyz");
  EXPECT_TRUE(IsSupportedImageFile("/img/a.abc", ".jpg"));
  EXPECT_FALSE(IsSupportedImageFile("/img/a.raw", ".tif"));

  ASSERT_EQ(ZBR_MetaToNativeFontSubs("Verdana=Times-Roman"), 0);
  EXPECT_EQ(Settings.metaFontSubstitutionCount, 1);
  EXPECT_STREQ(metaFontSubstitutions[0], "Verdana=Times-Roman");
  EXPECT_STREQ(metaFontSubstitutions[1], "Tahoma=Courier");

  // A full table accepts rows again after the reset.
  ZBR_Reset();
  for (int i = 0; i < kExtensionMapRows; ++i) ASSERT_EQ(ZBR_TreatImageExtensionAs(".e", ".png"), 0) << i;
  EXPECT_EQ(ZBR_TreatImageExtensionAs(".e", ".png"), 6);
  ZBR_Reset();
  EXPECT_EQ(ZBR_TreatImageExtensionAs(".e", ".png"), 0);
}

TEST_F(SettingsStore, ResetKeepsTheTemporaryFoldersAndMetafileSwitches) {
  ScratchDir dir("settings-reset-folders");
  ASSERT_EQ(ZBR_TempPath(dir.path().c_str()), 0);
  ASSERT_EQ(ZBR_SaveExtractedImages(dir.File("img").c_str()), 0);
  ZBR_MetaTextFitBoundingRect();
  ZBR_IgnoreEMRSETVIEWPORTORGEX();
  ZBR_Reset();
  EXPECT_EQ(std::string(Settings.tempPath), dir.path());
  EXPECT_EQ(std::string(Settings.extractedImagesPath), dir.File("img"));
  EXPECT_EQ(Settings.metaTextFitBoundingRect, 1);
  EXPECT_EQ(Settings.ignoreViewportOrg, 1);
}

TEST_F(SettingsStore, PartialResetOnlyEmptiesTheImageList) {
  ScratchDir dir("settings-partial-reset");
  const std::string image = dir.File("x.jpg");
  WriteFile(image, "");
  ASSERT_EQ(ZBR_SetTitle("kept"), 0);
  ASSERT_EQ(ZBR_SetDPI(300), 0);
  ASSERT_EQ(ZBR_AddImageBookmark(image.c_str(), "mark"), 0);
  ASSERT_EQ(ImageList.hasBookmarks, 1);
  auto before = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*before);

  ResetSettings(0);
  auto after = std::make_unique<StoreSnapshot>();
  TakeSnapshot(*after);
  before->imageCount = 0;
  std::vector<std::string> diffs = Differences(*before, *after);
  EXPECT_TRUE(diffs.empty()) << (diffs.empty() ? "" : diffs[0]);
  EXPECT_EQ(ImageList.hasBookmarks, 0);
  EXPECT_EQ(ImageList.imagePaths[0][0], '\0');
  EXPECT_EQ(ImageList.bookmarkTexts[0][0], '\0');
}

TEST_F(SettingsStore, MakePdfResetsFullyOnlyWithOptionTwo) {
  ScratchDir dir("settings-makepdf-reset");
  const std::string image = dir.File("x.jpg");
  WriteFile(image, "");
  ZBR_SilentRunning();

  // No output name: the run is refused, then only the list is emptied.
  ASSERT_EQ(ZBR_SetTitle("kept"), 0);
  ASSERT_EQ(ZBR_AddImage(image.c_str()), 0);
  EXPECT_EQ(ZBR_MakePDF("", 0, nullptr, 0), 1);
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_STREQ(Settings.title, "kept");
  EXPECT_EQ(Settings.silentRunning, 1);

  // The same with option 2 restores the defaults as well.
  ASSERT_EQ(ZBR_AddImage(image.c_str()), 0);
  EXPECT_EQ(ZBR_MakePDF("", 2, nullptr, 0), 1);
  EXPECT_EQ(ZBR_CountImages(), 0);
  EXPECT_STREQ(Settings.title, "");
  EXPECT_EQ(Settings.silentRunning, 0);
}

}  // namespace
