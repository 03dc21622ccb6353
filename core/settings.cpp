/*
 * Defines the process-wide settings and the tables beside them, and gives them their start and
 * reset values. The start values are built at compile time from the same function that a full
 * reset assigns at run time, so a changed default takes effect in both. A reset empties the image
 * list first, then rebuilds the store around a few preserved fields. The colour and font-name
 * helpers turn caller text into stored values and report refusal through their result.
 */
#include "core/settings.h"

#include <cstring>
#include "platform/ascii.h"

#include "core/image_list.h"

namespace {

constexpr RgbColor kWhite{1.0f, 1.0f, 1.0f};
constexpr RgbColor kBlack{0.0f, 0.0f, 0.0f};

constexpr FontBlock DefaultFontBlock() { return FontBlock{10, 9, kBlack, 1, kBlack}; }

// Copies at most N - 1 characters and fills the rest with NULs, so the field stays terminated. A
// plain loop lets it run during constant evaluation.
template <size_t N>
constexpr void SetText(char (&field)[N], const char* text) {
  size_t i = 0;
  for (; text[i] && i + 1 < N; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = 0;
}

// The values every field returns to on a full reset.
constexpr JobSettings ResetValues() {
  // Value initialisation makes each field not assigned below zero, empty or null.
  JobSettings s{};
  s.minImageWidth = 1;
  s.minImageHeight = 1;
  s.pdfVersion = -1;
  s.defaultDpi = 72;
  s.borderColor = kWhite;
  s.alignHorizontal = 2;
  s.alignVertical = 2;
  s.jpegQuality = 90;
  // The temporary JPEG quality starts at a usable 90, not at a value no
  // setter can produce.
  s.tempJpegQuality = 90;
  s.metaImageMaxMP = 2.2f;
  s.metaImageScale = 100.0f;
  s.metaStampImageMaxMP = 1.0f;
  s.metaStampImageScale = 33.3f;
  s.metaVerticalRenderScale = 1.0f;
  s.metaBitmapFontQuality = -1;
  s.forceFontScalingX = 1.0f;
  s.forceFontScalingY = 1.0f;
  s.arabicStandardForms = 1;
  s.batesVertical = 3;
  s.batesHorizontal = 3;
  s.batesFont1 = DefaultFontBlock();
  s.batesFont2 = DefaultFontBlock();
  s.batesNumber = 1;
  s.batesIncrement = 1;
  s.batesBoxFill = kWhite;
  s.batesBoxBorder = kBlack;
  s.failPageFont = DefaultFontBlock();
  s.failPageColor = kWhite;
  return s;
}

// Adds the product credit to the reset values. A full reset uses ResetValues alone, so producer
// and creator are empty after it.
constexpr JobSettings InitialValues() {
  JobSettings s = ResetValues();
  SetText(s.producer, kProductCredit);
  SetText(s.creator, kProductCredit);
  return s;
}

}  // namespace

// constinit rejects an initialiser that needs run-time code, so the store is ready before any
// dynamic initialiser reads it.
constinit JobSettings Settings = InitialValues();
constinit ExtensionMapRow ExtensionMapTable[kExtensionMapRows] = {};
constinit char metaFontSubstitutions[kFontSubstitutionRows][501] = {};
constinit int UsedFontFlags[kStandardFontCount + 1] = {};
constinit ResettableJobState JobResetState = {};

// Position sets the id: index 4, "Helvetica", is id 5. Keep this order in step with
// StandardFontTable.
const char* const StandardFontNames[kStandardFontCount + 1] = {
    "Courier",   "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",       "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats", ""};

StandardFontEntry StandardFontTable[kStandardFontCount + 1] = {
    {"Courier", 1, nullptr},        {"Courier-Bold", 2, nullptr},
    {"Courier-BoldOblique", 3, nullptr}, {"Courier-Oblique", 4, nullptr},
    {"Helvetica", 5, nullptr},      {"Helvetica-Bold", 6, nullptr},
    {"Helvetica-BoldOblique", 7, nullptr}, {"Helvetica-Oblique", 8, nullptr},
    {"Times-Roman", 9, nullptr},    {"Times-Bold", 10, nullptr},
    {"Times-Italic", 11, nullptr},  {"Times-BoldItalic", 12, nullptr},
    {"Symbol", 13, nullptr},        {"ZapfDingbats", 14, nullptr},
    {nullptr, -1, nullptr}};

// Sizes are in points, 72 to the inch: Letter is 8.5 x 72 = 612 by 11 x 72 = 792. The null name
// ends the table.
const PageSizeEntry PageSizeTable[23] = {
    {"A0", 2383.92f, 3370.32f}, {"A1", 1676.88f, 2383.92f}, {"A2", 1190.88f, 1676.88f},
    {"A3", 841.68f, 1190.88f},  {"A4", 595.44f, 841.68f},   {"A5", 419.76f, 595.44f},
    {"B0", 2834.64f, 4008.24f}, {"B1", 2003.76f, 2834.64f}, {"B2", 1416.96f, 2003.76f},
    {"B3", 1000.8f, 1416.96f},  {"B4", 708.48f, 1000.8f},   {"B5", 498.96f, 708.48f},
    {"Letter", 612.0f, 792.0f}, {"Tabloid", 792.0f, 1224.0f}, {"Ledger", 1224.0f, 792.0f},
    {"Executive", 521.28f, 756.0f}, {"Legal", 612.0f, 1008.0f}, {"Folio", 594.0f, 936.0f},
    {"Foolscap", 576.0f, 936.0f}, {"Quarto", 612.0f, 778.5f}, {"Statement", 396.0f, 612.0f},
    {"Image", 0.0f, 0.0f},      {nullptr, 0.0f, 0.0f}};

void ResetSettings(int full) {
  ClearImageList();
  if (!full) return;

  // Copied before the store is overwritten; a field that must survive a full reset has to be
  // restored from this copy below.
  const JobSettings kept = Settings;
  Settings = ResetValues();

  // What the reset leaves alone.
  memcpy(Settings.outputPath, kept.outputPath, sizeof kept.outputPath);
  Settings.openInViewer = kept.openInViewer;
  memcpy(Settings.tempPath, kept.tempPath, sizeof kept.tempPath);
  memcpy(Settings.extractedImagesPath, kept.extractedImagesPath, sizeof kept.extractedImagesPath);
  Settings.metaTextFitBoundingRect = kept.metaTextFitBoundingRect;
  Settings.ignoreViewportOrg = kept.ignoreViewportOrg;
  memcpy(Settings.fallbackOwnerPassword, kept.fallbackOwnerPassword, sizeof kept.fallbackOwnerPassword);
  Settings.traceCalls = kept.traceCalls;
  Settings.keepLogOpen = kept.keepLogOpen;

  JobResetState = ResettableJobState{};
}

void InitFontBlock(FontBlock* block, RgbColor fill, RgbColor stroke) {
  block->size = 10;
  // Id 9 is Times-Roman.
  block->fontId = 9;
  block->fill = fill;
  block->mode = 1;
  block->stroke = stroke;
}

bool ParseWebColor(const char* text, RgbColor* color) {
  if (text == nullptr) return false;
  if (*text == '#') ++text;
  // Exactly six characters must remain, which keeps the index 2 * i + 1 within the text.
  if (strlen(text) != 6) return false;
  // Collected locally so that a bad later digit leaves the caller's colour untouched. "#FF8000"
  // gives 255, 128 and 0, stored as 1.0, about 0.502 and 0.0.
  float components[3];
  for (int i = 0; i < 3; ++i) {
    int high = HexDigitValue(text[2 * i]);
    int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    components[i] = static_cast<float>(16 * high + low) / 255.0f;
  }
  *color = RgbColor{components[0], components[1], components[2]};
  return true;
}

int StandardFontId(const char* name) {
  if (name == nullptr) return 0;
  // Stops before the closing "" entry, so an empty name cannot match it.
  for (int i = 0; i < kStandardFontCount; ++i)
    if (AsciiEqualNoCase(name, StandardFontNames[i])) return i + 1;
  return 0;
}
