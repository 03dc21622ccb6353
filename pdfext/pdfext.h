// What the job and the metafile converter use of the PDF writer extensions.
// This header stands alone: the rest of pdfext/ is private to the folder.
#pragma once

#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- The document's own state ---------------------------------------------

// Raises the document's PDF version to at least `version`, for a feature
// that needs it; a higher version stays. An explicit version is applied
// when the document is saved.
void RequirePdfVersion(HPDF_Doc pdf, HPDF_PDFVer version);

// True when the document has the encoder of that name already.
bool DocumentHasEncoder(HPDF_Doc pdf, const char* name);

// Takes the document's error handler out while it lives, for calls whose
// errors the caller reads itself, and puts it back when it goes.
class ErrorHandlerRemoved {
 public:
  explicit ErrorHandlerRemoved(HPDF_Doc doc);
  ~ErrorHandlerRemoved();
  ErrorHandlerRemoved(const ErrorHandlerRemoved&) = delete;
  ErrorHandlerRemoved& operator=(const ErrorHandlerRemoved&) = delete;

 private:
  HPDF_Doc doc_;
  HPDF_Error_Handler saved_;
};

// ---- Failure reports -------------------------------------------------------

struct PdfExtError {
  HPDF_STATUS code = 0;  // libHaru error code (HPDF_FILE_OPEN_ERROR, ...); 0 = none
  char text[256] = {};   // what went wrong, empty when code is 0
};

// ---- JPEG images embedded from their files at save time --------------------

// Loads a JPEG file as a delayed image of `pdf`; NULL on failure, with nothing
// added to the document and its error record untouched. The file must still
// exist with the same size when the document is saved, or the save fails.
HPDF_Image LoadDelayedJpegImage(HPDF_Doc pdf, const char* path, PdfExtError* err);

// ---- PNG images embedded from their files at save time ---------------------

enum class PngMaskKind {
  kNone,      // opaque
  kColorKey,  // /Mask array of sample ranges
  kSoftMask,  // /SMask image from the alpha channel or tRNS
};

struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;         // the PNG's bits per sample
  int colorType = 0;        // the PNG's colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  bool interlaced = false;
  int paletteSize = 0;      // PLTE entries (colour type 3)
  bool hasTrns = false;     // a tRNS chunk is present
  std::uint32_t ppmX = 0;   // pHYs pixels per unit, 0 when absent
  std::uint32_t ppmY = 0;
  int physUnit = 0;         // pHYs unit: 1 = metre, 0 = aspect ratio only

  bool passThrough = false;  // the image stream is the file's IDAT data
  int outBits = 0;           // BitsPerComponent of the image stream (1, 2, 4 or 8)
  int outColors = 0;         // samples per pixel of the image stream (1 or 3)
  PngMaskKind mask = PngMaskKind::kNone;
  int keyCount = 0;                 // numbers in keyRanges (2 per component)
  std::uint32_t keyRanges[6] = {};  // colour-key /Mask values
  std::uint64_t idatBytes = 0;      // compressed image data in the file
};

// Checks a whole PNG file (every row decoded) and works out how it is
// embedded; 0 or a libHaru error code (HPDF_INVALID_PNG_IMAGE, HPDF_LIBPNG_ERROR, ...).
HPDF_STATUS InspectPngFile(const char* path, PngLayout* layout, PdfExtError* err);

// Loads a PNG file as a delayed image of `pdf` (with its soft mask, when it
// needs one); NULL on failure, with nothing added to the document and its
// error record untouched. The file must still exist unchanged when the
// document is saved, or the save fails.
HPDF_Image LoadDelayedPngImage(HPDF_Doc pdf, const char* path, PdfExtError* err);

// Checks the listed PNG files ahead of their loading on a few worker
// threads, in list order; InspectPngFile and LoadDelayedPngImage then take
// the verdict made ahead for a file that has not changed since, which is
// the one they would come to themselves. One at a time; the workers stop
// and the verdicts are forgotten when the object goes.
class PngChecksAhead {
 public:
  explicit PngChecksAhead(const std::vector<std::string>& paths);
  ~PngChecksAhead();
  PngChecksAhead(const PngChecksAhead&) = delete;
  PngChecksAhead& operator=(const PngChecksAhead&) = delete;

 private:
  bool started_ = false;
};

// ---- G4 data of a TIFF page embedded unchanged -----------------------------

struct CcittStripSource {
  const char* path;
  std::uint64_t offset;    // of the G4 data in the file
  std::uint64_t length;
  std::uint64_t fileSize;  // the file must still have this size when written
  std::uint32_t width;
  std::uint32_t height;
  bool minIsBlack;         // 0 bits are black in the data
};

// Loads the strip as a delayed 1-bit image of `pdf`; NULL on failure, with
// nothing added to the document and its error record untouched.
HPDF_Image LoadDelayedCcittImage(HPDF_Doc pdf, const CcittStripSource& source, PdfExtError* err);

// ---- Packed 1-bit rows coded as CCITT G4 ------------------------------------

// Loads packed 1-bit rows (0 bits black, the leftmost pixel in the high
// bit, rows bytesPerRow = (width + 7) / 8 bytes apart, bottom row first
// unless topRowFirst) as a G4 image of `pdf`, coded now by libHaru; the
// image owns all it is made of, saved or not. NULL on failure, with the
// report filled.
HPDF_Image LoadPackedBilevelImage(HPDF_Doc pdf, const std::uint8_t* rows, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bytesPerRow, bool topRowFirst,
                                  PdfExtError* err);

// ---- Decoded pixels, compressed when made, embedded at save time ----------

namespace imaging {
struct Image;
}

enum class PixelMaskKind {
  kNone,      // opaque; an alpha plane is ignored
  kSoftMask,  // /SMask: 8-bit DeviceGray from the alpha plane
  kStencil,   // /Mask: 1-bit stencil; alpha below 128 is not painted
};

// Makes an image XObject of `pdf` from a decoded image: 1-, 4- and 8-bit
// palette images as /Indexed /DeviceRGB with every entry of their depth (or
// /DeviceGray when the palette is that depth's grey ramp), 24-bit images as
// /DeviceRGB, all FlateDecode at zlib `level` (0..9, -1 for zlib's default).
// The mask needs an alpha plane and is left out without one.
//
// The samples are compressed at once into the new file `spillPath` (created
// exclusively; the caller deletes it once the document is saved or freed)
// and copied from it unchanged when the document is written, so a document
// holds no pixels in memory however many images it has. NULL on failure,
// with nothing added to the document, its error record untouched and no
// spill file left behind.
HPDF_Image LoadPixelImage(HPDF_Doc pdf, const imaging::Image& image, PixelMaskKind mask, int level,
                          const char* spillPath, PdfExtError* err);

// ---- Tiling patterns -------------------------------------------------------

// A coloured tiling pattern of `pdf`: one cell of cellWidth x cellHeight
// pattern units drawn by `content` (page operators in pattern units), one
// pattern unit being `scale` points, a cell's lower left corner at the page
// point (originX, originY). Belongs to the document; NULL on failure.
HPDF_Dict CreateTilingPattern(HPDF_Doc pdf, float cellWidth, float cellHeight, float scale, const std::string& content,
                              float originX = 0, float originY = 0);

// Makes the pattern the page's fill colour ("/Pattern cs /name scn"), adding it
// to the page's resources the first time. Only outside a path: inside one the
// call is refused with HPDF_PAGE_INVALID_GMODE, the document's error left as it
// was. 0 or an error code.
HPDF_STATUS SetPageFillPattern(HPDF_Page page, HPDF_Dict pattern);

// ---- Outline destinations --------------------------------------------------

// Rewrites dst as [page /XYZ left top zoom]. HPDF_INVALID_PARAMETER for a
// negative left or top or a zoom outside 0 to 32, HPDF_INVALID_DESTINATION for
// a handle that is no destination; else 0. The error record is not touched.
HPDF_STATUS SetXyzDestination(HPDF_Destination dst, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom);

// A new destination on page of the form [page /XYZ left top zoom]; NULL on
// failure (the checks of SetXyzDestination).
HPDF_Destination NewXyzDestination(HPDF_Page page, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom);

// ---- Outline items and dictionary text -------------------------------------

// Sets a text string entry of a dictionary from UTF-8.
HPDF_STATUS SetDictTextEntry(HPDF_Doc doc, HPDF_Dict dict, const char* key, const char* utf8);

// An outline item under parent (null: top level) titled with UTF-8 text.
HPDF_Outline CreateOutlineItem(HPDF_Doc doc, HPDF_Outline parent, const char* utf8);

// ---- Text conversions ------------------------------------------------------

// UTF-8 to a PDF text string: PDFDocEncoding when every character fits, else
// UTF-16BE with a byte-order mark. Invalid UTF-8 bytes become U+FFFD.
// Returns 0 (PDFDocEncoding), 1 (UTF-16BE) or -1 (out of memory, out empty).
int ToPdfTextString(const char* utf8, std::string& out);

// UTF-8 to Windows-1252 bytes, '?' for each character that does not fit and
// for each invalid byte. Returns how many '?' were put in place, or -1 when
// out of memory.
int Utf8ToWinAnsi(const char* utf8, std::string& out);

// Sets a document information entry (title, author, subject, keywords,
// creator or producer) from UTF-8 text; 0 or a libHaru error code.
HPDF_STATUS SetInfoText(HPDF_Doc pdf, HPDF_InfoType type, const char* utf8);

// ---- PDF/A-1 output intent and metadata ------------------------------------

// Adds to the catalog's /OutputIntents a GTS_PDFA1 output intent whose
// /DestOutputProfile is the Adobe RGB (1998) profile; 0 or an error code.
HPDF_STATUS AddPdfaOutputIntent(HPDF_Doc pdf, PdfExtError* err);

// What the XMP metadata says. Text is UTF-8; a null field is taken from the
// document information dictionary (converted back to UTF-8), an empty one is
// left out. Dates are PDF dates ("D:YYYYMMDDHHmmSS+HH'mm'").
struct PdfaInfo {
  int conformance = 1;  // 0 = PDF/A-1a, 1 = PDF/A-1b
  const char* title = nullptr;
  const char* author = nullptr;
  const char* subject = nullptr;
  const char* keywords = nullptr;
  const char* creator = nullptr;
  const char* producer = nullptr;
  const char* creationDate = nullptr;
  const char* modDate = nullptr;
};

// Replaces the document's XMP metadata stream, as HPDF_PDFA_SetPDFAConformance
// left it (or makes one), by BuildPdfaXmp's packet: uncompressed, with
// /Type /Metadata /Subtype /XML; 0 or an error code.
HPDF_STATUS WritePdfaMetadata(HPDF_Doc pdf, const PdfaInfo& info, PdfExtError* err);

// ---- The added Arabic encoding ---------------------------------------------

// The name under which fonts ask for the encoding.
inline constexpr const char* kArabicPresentationEncodingName = "ISO8859-6-PRAXEL";

// The byte that shows a Unicode character in this encoding, or -1.
int ArabicPresentationByte(std::uint32_t codePoint);

// Makes the encoding known to the document, so that HPDF_GetFont(pdf, font,
// "ISO8859-6-PRAXEL") uses it; again for a document that has it already is
// harmless. 0 or a libHaru error code.
HPDF_STATUS RegisterArabicPresentationEncoding(HPDF_Doc pdf);

// ---- Saving ----------------------------------------------------------------

// How the written file takes the target's name.
enum class PdfSaveMode {
  kReplace,      // written beside the target, then renamed over it
  kNoOverwrite,  // written beside the target, then linked in only if the name is free
  kViaBackup,    // written to the backup path, then renamed over the target
};

enum class PdfSaveFailure {
  kNone,
  kCreate,    // no file could be made to write into
  kLibrary,   // libHaru recorded an error (a delayed image failed ...)
  kWrite,     // a write, the final flush or the close failed
  kExists,    // kNoOverwrite: the target appeared meanwhile
  kPlace,     // the written file could not take the target's name
};

struct PdfSaveResult {
  PdfSaveFailure failure = PdfSaveFailure::kNone;
  int systemError = 0;  // errno of the failed step
  std::string text;     // what a delayed image reported, when one failed
};

// The one save sequence: sets the PDF version (pdfVersion 0..4 = PDF 1.2 to
// 1.6; -1 leaves it), writes the document with its delayed images into a
// new file (unnamed until complete where the file system allows), checking
// every write, the final flush and the close, and moves it into place; a PDF
// that replaces another takes its permissions. A failed save leaves nothing
// behind, except that with kViaBackup a completely written backup stays
// when the rename fails.
PdfSaveResult SavePdf(HPDF_Doc doc, int pdfVersion, const char* target, PdfSaveMode mode,
                      const char* backupPath);
