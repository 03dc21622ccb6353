// The process-wide settings store: one field per option, each with its
// initial value, written by the exported setters and read by the job.
#pragma once

#include <cstddef>

struct RgbColor {
  float red;
  float green;
  float blue;
};

// Style of the text the library draws itself (Bates numbers, failure pages).
struct FontBlock {
  int size;       // points, 1 to 300
  int fontId;     // 1 to 14, row of StandardFontTable
  RgbColor fill;
  int mode;       // 1 fill, 2 fill then stroke
  RgbColor stroke;
};

constexpr int kStandardFontCount = 14;
constexpr int kExtensionMapRows = 100;
constexpr int kFontSubstitutionRows = 100;
constexpr int kMaxPath = 260;
// The folders for failed images take one character more than other paths.
constexpr int kMaxFailFolder = kMaxPath + 1;

struct ExtensionMapRow {
  char extension[11];  // with its dot, at most 10 characters
  char treatAs[5];     // with its dot, exactly 4 characters, or "...."
};

// Named values of the coded settings.

// tempImageFormat; the numbers are the imaging layer's format codes.
enum : int {
  kTempFormatAuto = 0,  // by depth: JPEG above 8 bits and for 5- to 8-bit grey, else PNG
  kTempFormatJpeg = 3,
  kTempFormatPng = 4,
};
// The format code of the raw 1-bit file (saved in place of a 1-bit PNG).
constexpr int kTempFormatCcittRaw = 99;

// outlineTitleSource and outlineCase.
enum : int { kOutlineTitleFileName = 1, kOutlineTitleNameWithoutExtension = 2 };
enum : int { kOutlineCaseAsIs = 0, kOutlineCaseLower = 1, kOutlineCaseUpper = 2, kOutlineCaseTitle = 3 };

// alignHorizontal and alignVertical: 1 left/bottom, 2 centre, 3 right/top.
// stampVertical/stampHorizontal and batesVertical/batesHorizontal count from
// the top: 1 top/left, 2 centre, 3 bottom/right.
enum : int { kAlignStart = 1, kAlignCentre = 2, kAlignEnd = 3 };

// autoRotateMode: rotate when the page is wider than high, or higher than wide.
enum : int { kAutoRotateOff = 0, kAutoRotateLandscape = 1, kAutoRotatePortrait = 2 };

// batesBoxMode: a filled and bordered box, a border only.
enum : int { kBatesBoxNone = 0, kBatesBoxFilled = 1, kBatesBoxBorder = 2 };

struct JobSettings {
  // Run and input
  char outputPath[kMaxPath + 1];
  int openInViewer;
  int resolveWildcards;
  int recurseDirectories;
  int pdfPerDirectory;
  char numericExtAs[5];
  char tmpExtAs[5];
  int extensionMapCount;
  int minImageWidth;
  int minImageHeight;
  int progressWidth;

  // Output and working folders
  int deleteImagesOnConvert;
  int preventPdfOverwrite;
  char backupPdfPath[kMaxPath + 1];
  char tempPath[kMaxPath + 1];
  char extractedImagesPath[kMaxPath + 1];

  // Document information, version and security
  char producer[257];
  char creator[257];
  char author[257];
  char title[257];
  char subject[257];
  char keywords[257];
  int writeCreationDate;
  int writeModDate;
  int pdfVersion;  // -1 library default; 0..4 = PDF 1.2..1.6
  int pdfaEnabled;
  int pdfaConformance;  // 0 level A, 1 level B
  int embedFonts;
  char ownerPassword[33];
  char userPassword[33];
  char fallbackOwnerPassword[33];
  int permissions;
  int encrypt128;
  int encryptAlways;

  // Viewer, outline and slide show
  int viewerPreferences;
  int pageMode;
  int pageLayout;
  int outlineEnabled;
  int outlineTitleSource;
  int outlineCase;
  char outlineTitle[257];
  int slideTransition;
  float transitionSeconds;
  float displaySeconds;

  // Page geometry and background
  int defaultDpi;
  int useImageDpi;
  float borderLeft;
  float borderTop;
  float borderRight;
  float borderBottom;
  RgbColor borderColor;
  int pageWidth;
  int pageHeight;
  int alignHorizontal;
  int alignVertical;
  int fitImageToPage;
  char backgroundImagePath[kMaxPath + 1];
  int backgroundImageDpi;
  float backgroundOffsetX;
  float backgroundOffsetY;

  // Image adjustments and formats
  int rotateAngle;
  int autoRotateMode;
  int autoRotateAngle;
  int mirror;
  int flip;
  int grayscale;
  int negative;
  int jpegRecompress;
  int jpegQuality;
  int tempImageFormat;  // 0 automatic, 3 JPEG, 4 PNG
  int tempJpegQuality;

  // Metafiles, fonts and code pages
  float metaImageMaxMP;
  float metaImageScale;
  float metaStampImageMaxMP;
  float metaStampImageScale;
  float metaVerticalRenderScale;
  int metaToNativePDF;
  int metaMargins;
  int useEmfDeviceSize;
  int useEmfFrameSize;
  int metaBitmapFontQuality;
  char metaSplitMarker[51];
  int metaTextFitBoundingRect;
  int ignoreViewportOrg;
  const char* metaDefaultFont;  // entry of StandardFontNames, or null
  int centerMetaImageOnPage;
  int metaTextCharacterSpacing;
  int adjustTextForLeading;
  int metaFontSubstitutionCount;
  float metaDefaultFontXScaling;
  float forceFontScalingX;
  float forceFontScalingY;
  int arabicStandardForms;
  int forceCodepage;

  // Stamp, Bates numbers, failure policy, OCR text
  char stampImagePath[kMaxPath + 1];
  int stampVertical;
  int stampHorizontal;
  float stampMargin;
  char stampUrl[129];
  char batesFormat[501];
  int batesVertical;
  int batesHorizontal;
  int batesRotation;
  float batesOffset;
  FontBlock batesFont1;
  FontBlock batesFont2;
  char batesFile[kMaxPath + 1];
  int batesNumber;
  int batesIncrement;
  int batesBoxMode;
  RgbColor batesBoxFill;
  RgbColor batesBoxBorder;
  char failCopyDir[kMaxFailFolder + 1];
  char failMoveDir[kMaxFailFolder + 1];
  int failSkip;
  FontBlock failPageFont;
  float failPageWidth;
  float failPageHeight;
  RgbColor failPageColor;
  char failPageText[502];
  int includeOcrText;
  int saveOcrText;
  int ocrFilePerPage;
  char ocrSeparator[257];

  // Log
  char logPath[kMaxPath + 1];
  int logImageDetails;
  int logFontDetails;
  int logBatesNumber;
  int logGlyphs;
  int traceCalls;
  unsigned char keepLogOpen;
  int silentRunning;
};

extern JobSettings Settings;

// Extension mapping rows and font substitution rules: only their counts are
// reset, so the rows live beside the store.
extern ExtensionMapRow ExtensionMapTable[kExtensionMapRows];
extern char metaFontSubstitutions[kFontSubstitutionRows][501];

// A font chosen once is loaded into every later document of the process.
extern int UsedFontFlags[kStandardFontCount + 1];

struct StandardFontEntry {
  const char* name;
  int id;
  void* font;  // the PDF library's font handle once loaded into a document
};
extern StandardFontEntry StandardFontTable[kStandardFontCount + 1];
extern const char* const StandardFontNames[kStandardFontCount + 1];

struct PageSizeEntry {
  const char* name;
  float width;
  float height;
};
extern const PageSizeEntry PageSizeTable[23];

// Job state owned by the conversion job but cleared by the full reset.
struct ResettableJobState {
  char splitValue[260];
  int splitValueLength;
  float backgroundWidthPoints;
  float backgroundHeightPoints;
};
extern ResettableJobState JobResetState;

// Empties the image list; with full set also restores every resettable
// setting to its default.
void ResetSettings(int full);

void InitFontBlock(FontBlock* block, RgbColor fill, RgbColor stroke);

// Parses "#RRGGBB" or "RRGGBB"; false (and nothing stored) when refused.
bool ParseWebColor(const char* text, RgbColor* color);

// Index 1 to 14 of a standard font name (case ignored), 0 when unknown.
int StandardFontId(const char* name);

// The product credit written as Producer and Creator until they are set.
inline constexpr char kProductCredit[] = "Zembra by Orvane (https://zembra.orvane.example)";
