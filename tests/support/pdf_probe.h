// Looking at the PDFs a run wrote, the way a user's tools see them: qpdf
// (--check, --json, --show-encryption, raw stream data), pdfinfo,
// pdfimages -list, pdftotext and pdftoppm renderings, each parsed into a
// small struct, and a well-formedness check for the XMP metadata. Plus a
// fixture that runs the library in this process with a pinned clock, a
// private temporary folder and a log file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/test_util.h"

namespace zbrpdf {

// ---- JSON, as qpdf writes it ----

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsObject() const { return type_ == Type::kObject; }
  bool IsNumber() const { return type_ == Type::kNumber; }

  bool Bool() const { return type_ == Type::kBool && bool_; }
  double Number() const { return type_ == Type::kNumber ? number_ : 0.0; }
  int Int() const { return static_cast<int>(Number()); }
  const std::string& String() const { return string_; }

  size_t size() const { return items_.size(); }
  const Json& operator[](size_t index) const;  // null beyond the end
  const Json& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }
  const Json& operator[](const std::string& key) const;  // null when missing
  const Json& operator[](const char* key) const { return (*this)[std::string(key)]; }
  bool Has(const std::string& key) const;
  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<Json>& items() const { return items_; }

  // Compact text, for failure messages.
  std::string Dump() const;

  static bool Parse(const std::string& text, Json* out, std::string* error);

 private:
  friend class JsonParser;
  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0.0;
  std::string string_;
  std::vector<std::string> keys_;  // objects: keys_[i] names items_[i]
  std::vector<Json> items_;
};

// ---- qpdf ----

struct CheckResult {
  int exitCode = -1;
  bool clean = false;  // exit 0 and no warnings
  std::string output;
};
CheckResult QpdfCheck(const std::string& pdf, const std::string& password = "");

// qpdf --json of a whole file, with lookups through its object table.
class PdfJson {
 public:
  bool ok = false;
  std::string error;
  Json root;

  // The value of an indirect object ("3 0 R"); for a stream its dictionary.
  const Json& Object(const std::string& ref) const;
  // v itself, or the object it refers to.
  const Json& Resolve(const Json& v) const;
  const Json& Trailer() const;
  const Json& Catalog() const;
  const Json& Info() const;
  // A text entry of the information dictionary as UTF-8 ("" when missing).
  std::string InfoText(const std::string& key) const;
  // The page dictionaries in page order, and their references.
  std::vector<std::string> PageRefs() const;
  const Json& Page(size_t index) const;
  // A text value (qpdf's "u:" form) as UTF-8, a name or other text as it is.
  static std::string Text(const Json& v);
  // Object number of a reference, 0 when v is not one.
  static int ObjectNumber(const Json& v);
  // The version qpdf read from the file.
  std::string PdfVersion() const { return root["qpdf"][0]["pdfversion"].String(); }
};
PdfJson InspectPdf(const std::string& pdf, const std::string& password = "");

struct EncryptionReport {
  bool encrypted = false;
  int revision = 0;                     // R
  int version = 0;                      // V
  long permissions = 0;                 // P
  int bits = 0;                         // key length
  std::string suppliedPassword;         // "owner", "user" or "" (none matched or not given)
  std::string userPassword;             // as qpdf recovered it with the owner password
  std::map<std::string, bool> allowed;  // "print low resolution" -> allowed ...
  bool opened = false;                  // qpdf could open the file with the password
  std::string output;
};
EncryptionReport ShowEncryption(const std::string& pdf, const std::string& password = "");

// The file's bytes of one stream as stored (decrypted, filters kept).
std::string RawStreamData(const std::string& pdf, int object, const std::string& password = "");
// The stream decoded.
std::string FilteredStreamData(const std::string& pdf, int object, const std::string& password = "");

// What a page's content stream paints: filled rectangles with their fill
// colour, and images with the matrix they are drawn with.
struct FilledRect {
  double r = 0, g = 0, b = 0;
  double x = 0, y = 0, width = 0, height = 0;
};
struct DrawnImage {
  std::string name;                            // resource name, "/X1"
  double width = 0, height = 0, x = 0, y = 0;  // from "w 0 0 h x y cm"
};
struct PageDrawing {
  bool ok = false;
  std::vector<FilledRect> fills;
  std::vector<DrawnImage> images;
  std::string content;
};
PageDrawing ReadPageDrawing(const std::string& pdf, const PdfJson& doc, size_t pageIndex,
                            const std::string& password = "");

// "1.4" from the file's first line "%PDF-1.4".
std::string HeaderVersion(const std::string& pdf);

// ---- XML (the XMP metadata) ----

// True when text is well-formed XML: one root element, matching tags,
// quoted attributes, known entities; processing instructions and comments
// allowed around and inside.
bool IsWellFormedXml(const std::string& text, std::string* error);
// The text of the first element with this name (entities decoded), or the
// value of the first attribute with this name; "" when neither is there.
std::string XmpValue(const std::string& xml, const std::string& name);
// The XML inside the first element with this name ("" when missing).
std::string XmlInner(const std::string& xml, const std::string& name);

// ---- poppler ----

// pdfinfo's "Key: value" lines, dates in ISO form, with page sizes for
// every page ("Page    1 size" -> "595 x 842 pts").
std::map<std::string, std::string> PdfInfo(const std::string& pdf, const std::string& password = "");

struct PageSize {
  double width = 0;
  double height = 0;
};
// Page sizes as pdfinfo reports them.
std::vector<PageSize> PageSizes(const std::string& pdf);

struct ImageRow {
  int page = 0;
  std::string type;  // "image", "smask", "stencil"
  int width = 0;
  int height = 0;
  std::string color;  // "rgb", "gray", "cmyk", "index", ...
  int components = 0;
  int bitsPerComponent = 0;
  std::string encoding;  // "jpeg", "image", "ccitt", ...
  int object = 0;
};
std::vector<ImageRow> ListImages(const std::string& pdf);

std::string PdfText(const std::string& pdf);

// Text with every run of white space turned into one space.
std::string FlattenWhitespace(const std::string& text);

// A word as pdftotext -bbox finds it: its box in points, top edge at 0.
struct WordBox {
  std::string word;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
// Every word of one page (page 0: of every page).
std::vector<WordBox> WordBoxes(const std::string& pdf, int page = 0);

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return width > 0 && height > 0; }
  int R(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  int G(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + 1]; }
  int B(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + 2]; }
};
// One page (from 1) rendered by pdftoppm without anti-aliasing.
Raster RenderPage(const std::string& pdf, int page, int dpi = 72);

// Largest channel difference between the pixel and (r, g, b).
int ColourDistance(const Raster& raster, int x, int y, int r, int g, int b);

// A page showing one image over all of it, rendered at scale times 72 dpi
// and compared with the picture at the centre of each scale x scale block
// (poppler smooths images drawn one to one, but samples them at four times
// the size). The largest channel difference, and where it is.
struct PixelComparison {
  bool sized = false;  // the rendering has the picture's size times scale
  int worst = 0;
  int x = 0;
  int y = 0;
};
PixelComparison ComparePagePixels(const std::string& pdf, int page, const zbrimg::Pic& picture, int scale = 4);

// ---- log lines ----

// The messages of a log, each line without its "HH:MM:SS " prefix.
std::vector<std::string> LogMessages(const std::string& logText);
bool HasMessage(const std::string& logText, const std::string& message);
bool HasMessageStartingWith(const std::string& logText, const std::string& start);

// ---- runs of the library in this process ----

inline constexpr char kPinnedTime[] = "2021-03-05 09:05:07";

struct RunOutcome {
  int result = -1;
  std::string error;                    // the caller's buffer after the call
  std::string log;                      // the log lines of this call
  std::vector<std::string> leftInTemp;  // what the run left in the temporary folder
};

// Every test starts from defaults: clock pinned, ZBR_Reset, silent, a log
// file named with flags 0, a private temporary folder; in/ and out/ folders for
// the files. After each run the temporary folder must be empty and no
// half-saved file may stand beside the outputs.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string In(const std::string& name) const { return inDir_ + "/" + name; }
  std::string Out(const std::string& name) const { return outDir_ + "/" + name; }
  const std::string& InDir() const { return inDir_; }
  const std::string& OutDir() const { return outDir_; }
  const std::string& TempDir() const { return tempDir_; }

  // Names the log again with these flags (1 image details, ...).
  void LogFlags(int flags);
  // Defaults again for the next case of a table: ZBR_Reset (which also
  // drops the log file and its flags), silent, the log with these flags.
  void Fresh(int logFlags = 0);
  // ZBR_MakePDF with a 1024-byte buffer, or with none.
  RunOutcome MakePdf(const std::string& output, int options = 0);
  RunOutcome MakePdfWithoutBuffer(const std::string& output, int options = 0);
  // Adds an image and asserts the list took it.
  void Add(const std::string& path);

  zbrtest::ScratchDir dir_{"job"};
  std::string inDir_;
  std::string outDir_;
  std::string tempDir_;
  std::string logPath_;

 private:
  RunOutcome Finish(int result, const char* buffer);
};

}  // namespace zbrpdf
