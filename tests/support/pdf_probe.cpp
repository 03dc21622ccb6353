/*
 * Runs the qpdf and poppler command-line tools on a PDF and turns what they print into structs a
 * test can assert on. The qpdf JSON goes through a small recursive parser into a Json tree, and
 * PdfJson follows object references inside that tree, so its results point into the tree and must
 * not outlive it. Page content streams, XMP metadata and log text are read by hand-written
 * scanners that work on plain strings. The JobTest fixture calls the library in-process: SetUp
 * builds the folders and names the log, each MakePdf call empties that log first, and Finish then
 * collects and checks what the run left.
 */
#include "support/pdf_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/settings.h"
#include "zembra.h"

namespace zbrpdf {

// ---- JSON ----

namespace {
// Lookups return references, so a miss needs an object that stays alive. This single shared null
// lets a chain such as root["qpdf"][1]["trailer"] run through missing parts and end in null.
const Json& NullJson() {
  static const Json null;
  return null;
}

// The lead byte tells the sequence length and each further byte carries six bits. U+20AC gives E2
// 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the low six are 0x2C.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}
}  // namespace

// Recursive descent over one position, pos_, that moves forward. Each step either leaves pos_ just
// behind what it consumed and returns true, or records an error and returns false. The text is
// held by reference and must outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool Parse(Json* out, std::string* error) {
    bool ok = Value(out, 0);
    Blank();
    // Checked only after a successful value, so that an earlier error keeps its own message and
    // offset.
    if (ok && pos_ != text_.size()) ok = Fail("text after the value");
    if (!ok && error) *error = error_ + " at offset " + std::to_string(pos_);
    return ok;
  }

 private:
  // Keeps the first message, which is the one closest to the cause, and returns false so that
  // callers can fail in one statement.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void Blank() {
    while (pos_ < text_.size() && strchr(" \t\r\n", text_[pos_])) ++pos_;
  }
  bool Literal(const char* word) {
    size_t n = strlen(word);
    // compare clips the range at the end of the text, so a cut-off word such as "tru" is a
    // mismatch and not a read past the end.
    if (text_.compare(pos_, n, word) != 0) return Fail("bad literal");
    pos_ += n;
    return true;
  }
  bool Hex4(unsigned* code) {
    if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
    *code = static_cast<unsigned>(strtoul(text_.substr(pos_, 4).c_str(), nullptr, 16));
    pos_ += 4;
    return true;
  }
  // Expects pos_ on the opening quote and leaves it behind the closing one. Decoded characters are
  // appended to *out, so the caller passes an empty string.
  bool StringValue(std::string* out) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and ends as an unterminated string.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 't':
          *out += '\t';
          break;
        case 'r':
          *out += '\r';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(&code)) return false;
          // Characters above U+FFFF arrive as two escapes, a high and a low surrogate with ten
          // bits each. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            unsigned low = 0;
            if (!Hex4(&low)) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(*out, code);
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves after a
        // backslash.
        default:
          *out += e;
          break;
      }
    }
    return Fail("unterminated string");
  }
  // Expects v to be a fresh null value, because keys and items are appended and the null case
  // leaves the type alone. The outermost value has depth 0, and the limit bounds the recursion and
  // with it the stack.
  bool Value(Json* v, int depth) {
    if (depth > 200) return Fail("too deep");
    Blank();
    if (pos_ >= text_.size()) return Fail("unexpected end");
    char c = text_[pos_];
    if (c == '{') {
      v->type_ = Json::Type::kObject;
      ++pos_;
      Blank();
      // The empty object is handled before the loop, since each turn of the loop demands a key.
      // For the same reason a comma before the closing brace is an error.
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      while (true) {
        Blank();
        if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a key");
        std::string key;
        if (!StringValue(&key)) return false;
        Blank();
        if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected ':'");
        ++pos_;
        Json item;
        if (!Value(&item, depth + 1)) return false;
        // Key and item are added together, after the item has parsed, which keeps keys_[i] paired
        // with items_[i]. A repeated key is stored twice and lookups find the first one.
        v->keys_.push_back(key);
        v->items_.push_back(std::move(item));
        Blank();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '}') {
          ++pos_;
          return true;
        }
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v->type_ = Json::Type::kArray;
      ++pos_;
      Blank();
      // An empty array ends here. After a comma the bracket would reach Value instead, which
      // rejects it as a bad value, so [1,] fails.
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      while (true) {
        Json item;
        if (!Value(&item, depth + 1)) return false;
        v->items_.push_back(std::move(item));
        Blank();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == ']') {
          ++pos_;
          return true;
        }
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v->type_ = Json::Type::kString;
      return StringValue(&v->string_);
    }
    if (c == 't') {
      v->type_ = Json::Type::kBool;
      v->bool_ = true;
      return Literal("true");
    }
    if (c == 'f') {
      v->type_ = Json::Type::kBool;
      return Literal("false");
    }
    if (c == 'n') return Literal("null");
    // strtod stops at the first character that cannot belong to the number, and the string's
    // terminating zero bounds it. For "12.5," it consumes four characters and pos_ then stands on
    // the comma.
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    double number = strtod(start, &end);
    if (end == start) return Fail("bad value");
    v->type_ = Json::Type::kNumber;
    v->number_ = number;
    pos_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

// Works on objects too, giving the values in file order. Scalars have no items and so give null
// for any index.
const Json& Json::operator[](size_t index) const { return index < items_.size() ? items_[index] : NullJson(); }

// A linear search in file order. Asking a value that is not an object gives null instead of
// failing, which is what allows chained lookups.
const Json& Json::operator[](const std::string& key) const {
  if (type_ != Type::kObject) return NullJson();
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return items_[i];
  return NullJson();
}

// Tells a key that holds null from a key that is missing; operator[] returns a null for both.
bool Json::Has(const std::string& key) const {
  if (type_ != Type::kObject) return false;
  for (const std::string& k : keys_)
    if (k == key) return true;
  return false;
}

// Meant for reading, not for parsing back: strings are written without escapes, and numbers have
// the stream's default six significant digits, so 1234567 becomes 1.23457e+06.
std::string Json::Dump() const {
  switch (type_) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return bool_ ? "true" : "false";
    case Type::kNumber: {
      std::ostringstream s;
      s << number_;
      return s.str();
    }
    case Type::kString:
      return "\"" + string_ + "\"";
    case Type::kArray: {
      std::string s = "[";
      for (size_t i = 0; i < items_.size(); ++i) s += (i ? ", " : "") + items_[i].Dump();
      return s + "]";
    }
    case Type::kObject: {
      std::string s = "{";
      for (size_t i = 0; i < items_.size(); ++i) s += (i ? ", \"" : "\"") + keys_[i] + "\": " + items_[i].Dump();
      return s + "}";
    }
  }
  return "";
}

// The target is reset first because the parser appends to it. After a failure it may hold the part
// read before the error, and error may be null when the message is not wanted.
bool Json::Parse(const std::string& text, Json* out, std::string* error) {
  *out = Json();
  return JsonParser(text).Parse(out, error);
}

// ---- qpdf ----

namespace {
// The option goes directly behind the program name, so argv must not be empty. With an empty
// password the command stays as it was.
std::vector<std::string> WithPassword(std::vector<std::string> argv, const std::string& password) {
  if (!password.empty()) argv.insert(argv.begin() + 1, "--password=" + password);
  return argv;
}
}  // namespace

CheckResult QpdfCheck(const std::string& pdf, const std::string& password) {
  CheckResult r;
  zbrtest::CommandResult run = zbrtest::Run(WithPassword({"qpdf", "--check", pdf}, password));
  r.exitCode = run.exitCode;
  r.output = run.out + run.err;
  // The exit code alone is not enough: the success sentence must appear as well, and no warning
  // may stand in either output stream.
  r.clean = run.exitCode == 0 && r.output.find("No syntax or stream encoding errors found") != std::string::npos &&
            r.output.find("WARNING") == std::string::npos;
  return r;
}

PdfJson InspectPdf(const std::string& pdf, const std::string& password) {
  PdfJson doc;
  zbrtest::CommandResult run = zbrtest::Run(WithPassword({"qpdf", "--json", pdf}, password));
  // qpdf exits with 3 when it finished but had warnings, and its JSON is still usable then. Other
  // non-zero codes are errors.
  if (run.exitCode != 0 && run.exitCode != 3) {
    doc.error = "qpdf --json exit " + std::to_string(run.exitCode) + ": " + run.err;
    return doc;
  }
  std::string error;
  // ok stays false unless the run and the parse both succeed, so callers should test it before
  // trusting root, which may be partly filled after a parse error.
  if (!Json::Parse(run.out, &doc.root, &error)) {
    doc.error = "qpdf --json output not parsed: " + error;
    return doc;
  }
  doc.ok = true;
  return doc;
}

// The second element of "qpdf" is the object table, with keys such as "obj:3 0 R". Plain objects
// sit under "value" and streams under "stream" with their dictionary in "dict". An unknown
// reference falls through both lookups to null.
const Json& PdfJson::Object(const std::string& ref) const {
  const Json& entry = root["qpdf"][1]["obj:" + ref];
  if (entry.Has("value")) return entry["value"];
  return entry["stream"]["dict"];
}

int PdfJson::ObjectNumber(const Json& v) {
  if (!v.IsString()) return 0;
  const std::string& s = v.String();
  // The shortest reference, "3 0 R", has five characters. atoi reads the leading digits, so "12 0
  // R" gives 12, while a text string that happens to end in " R" starts with "u:" and gives 0.
  if (s.size() < 5 || s.compare(s.size() - 2, 2, " R") != 0) return 0;
  return atoi(s.c_str());
}

// Follows one step. A direct value comes back as the same reference that was passed in, so v has
// to live as long as the result is used.
const Json& PdfJson::Resolve(const Json& v) const {
  if (ObjectNumber(v) > 0) return Object(v.String());
  return v;
}

// The trailer shares the table with the objects but has a key of its own, without the "obj:"
// prefix. Catalog and Info start from here and end in null when their entry is missing.
const Json& PdfJson::Trailer() const { return root["qpdf"][1]["trailer"]["value"]; }
const Json& PdfJson::Catalog() const { return Resolve(Trailer()["/Root"]); }
const Json& PdfJson::Info() const { return Resolve(Trailer()["/Info"]); }

namespace {
// PDFDocEncoding bytes 0x18-0x1F and 0x80-0xA0 where they differ from Latin-1.
unsigned PdfDocCode(unsigned char c) {
  static const unsigned kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static const unsigned kHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                     0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                     0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                     0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  // Each table is indexed from the start of its range. 0x80 through 0xA0 are 33 bytes, and 0xA0 -
  // 0x80 = 32 picks the last entry. Bytes outside the ranges keep their value as the code point.
  if (c >= 0x18 && c <= 0x1F) return kLow[c - 0x18];
  if (c >= 0x80 && c <= 0xA0) return kHigh[c - 0x80];
  if (c == 0xAD) return 0xFFFD;
  return c;
}
}  // namespace

// The prefix decides: "u:" text is already UTF-8, "b:" is hex to decode, and anything else, such
// as a name, is returned unchanged. A value that is not a string yields "".
std::string PdfJson::Text(const Json& v) {
  const std::string& s = v.String();
  if (s.compare(0, 2, "u:") == 0) return s.substr(2);
  if (s.compare(0, 2, "b:") != 0) return s;
  // qpdf shows text strings with bytes above 0x7F as hex.
  std::string bytes;
  for (size_t i = 2; i + 1 < s.size(); i += 2) bytes += static_cast<char>(strtoul(s.substr(i, 2).c_str(), nullptr, 16));
  std::string text;
  // The byte order mark FE FF announces big-endian UTF-16, so FE FF 00 41 becomes "A". Without the
  // mark the bytes are PDFDocEncoding, one character each.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
      // A high surrogate also takes the next unit, provided two more bytes exist. The extra step
      // here and the loop's own step together move four bytes on.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
        unsigned low = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      AppendUtf8(text, unit);
    }
    return text;
  }
  // The loop variable is unsigned so that bytes from 0x80 up stay positive and hit the table
  // ranges in PdfDocCode.
  for (unsigned char c : bytes) AppendUtf8(text, PdfDocCode(c));
  return text;
}

// An entry may itself be an indirect reference, hence the Resolve before the text is decoded.
std::string PdfJson::InfoText(const std::string& key) const { return Text(Resolve(Info()[key])); }

std::vector<std::string> PdfJson::PageRefs() const {
  std::vector<std::string> refs;
  for (const Json& page : root["pages"].items()) refs.push_back(page["object"].String());
  return refs;
}

// An index past the last page gives null, so further lookups on the result also give null.
const Json& PdfJson::Page(size_t index) const {
  std::vector<std::string> refs = PageRefs();
  if (index >= refs.size()) return NullJson();
  return Object(refs[index]);
}

// Uses two qpdf runs: the text report fills most fields, the JSON adds the key length and V. For a
// file that was not opened or is not encrypted the fields keep their defaults, but output is
// filled in each case.
EncryptionReport ShowEncryption(const std::string& pdf, const std::string& password) {
  EncryptionReport r;
  zbrtest::CommandResult run = zbrtest::Run(WithPassword({"qpdf", "--show-encryption", pdf}, password));
  r.output = run.out + run.err;
  // A wrong password still shows the parameters, after this line.
  r.opened = run.exitCode == 0 && run.out.find("Incorrect password supplied") == std::string::npos;
  if (!r.opened) return r;
  for (const std::string& line : zbrtest::SplitLines(run.out)) {
    // Must stand before the assignment below, since any other line counts as a sign of encryption.
    if (line == "File is not encrypted") return r;
    r.encrypted = true;
    // rfind with position 0 is a starts-with test, and the offsets are the prefix lengths: 4 for
    // "R = ", 16 for "User password = ".
    if (line.rfind("R = ", 0) == 0) r.revision = atoi(line.c_str() + 4);
    if (line.rfind("P = ", 0) == 0) r.permissions = atol(line.c_str() + 4);
    if (line.rfind("User password = ", 0) == 0) r.userPassword = line.substr(16);
    if (line == "Supplied password is owner password") r.suppliedPassword = "owner";
    if (line == "Supplied password is user password") r.suppliedPassword = "user";
    size_t colon = line.find(": ");
    // "print low resolution: allowed" becomes the key "print low resolution" with true. Any other
    // text behind the colon is stored as false, whatever the line is about.
    if (colon != std::string::npos) r.allowed[line.substr(0, colon)] = line.substr(colon + 2) == "allowed";
  }
  PdfJson doc = InspectPdf(pdf, password);
  r.bits = doc.root["encrypt"]["parameters"]["bits"].Int();
  r.version = doc.root["encrypt"]["parameters"]["V"].Int();
  return r;
}

std::string RawStreamData(const std::string& pdf, int object, const std::string& password) {
  zbrtest::CommandResult run = zbrtest::Run(
      WithPassword({"qpdf", "--show-object=" + std::to_string(object), "--raw-stream-data", pdf}, password));
  // A failed run is a non-fatal test failure: the caller still gets whatever reached standard
  // output and goes on.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

std::string FilteredStreamData(const std::string& pdf, int object, const std::string& password) {
  zbrtest::CommandResult run = zbrtest::Run(
      WithPassword({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf}, password));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// A small postfix interpreter: numbers collect as operands until an operator uses them. Tokens
// must be separated by white space, and doc must come from the same file as pdf, because its
// object numbers are used to fetch the streams.
PageDrawing ReadPageDrawing(const std::string& pdf, const PdfJson& doc, size_t pageIndex, const std::string& password) {
  PageDrawing drawing;
  const Json& contents = doc.Page(pageIndex)["/Contents"];
  std::vector<int> streams;
  // /Contents is either one reference or an array of them. A missing entry yields object number 0,
  // which ends the call below with ok still false.
  if (contents.IsArray()) {
    for (const Json& item : contents.items()) streams.push_back(PdfJson::ObjectNumber(item));
  } else {
    streams.push_back(PdfJson::ObjectNumber(contents));
  }
  for (int object : streams) {
    if (object <= 0) return drawing;
    // The newline keeps the last token of one stream from joining the first token of the next.
    drawing.content += FilteredStreamData(pdf, object, password) + "\n";
  }
  std::istringstream in(drawing.content);
  std::vector<double> operands;
  std::string token;
  std::string lastName;
  double fill[3] = {0, 0, 0};
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  FilledRect pending;
  bool haveRect = false;
  while (in >> token) {
    char* end = nullptr;
    double number = strtod(token.c_str(), &end);
    // A token is a number only if strtod consumes the whole of it; operators such as "re" leave
    // end at the start.
    if (end != token.c_str() && *end == '\0') {
      operands.push_back(number);
      continue;
    }
    if (token[0] == '/') {
      lastName = token;
      continue;
    }
    size_t n = operands.size();
    if (token == "rg" && n >= 3) {
      for (int i = 0; i < 3; ++i) fill[i] = operands[n - 3 + static_cast<size_t>(i)];
    } else if (token == "re" && n >= 4) {
      // The colour is taken when the rectangle is defined, so the fill colour has to be set before
      // it. One rectangle is pending at a time, and a second one before the fill replaces it.
      pending =
          FilledRect{fill[0], fill[1], fill[2], operands[n - 4], operands[n - 3], operands[n - 2], operands[n - 1]};
      haveRect = true;
    } else if ((token == "f" || token == "F" || token == "f*") && haveRect) {
      drawing.fills.push_back(pending);
      haveRect = false;
    } else if (token == "cm" && n >= 6) {
      // The new matrix replaces the old one and is not multiplied with it, so an image reports the
      // last cm before it.
      for (int i = 0; i < 6; ++i) matrix[i] = operands[n - 6 + static_cast<size_t>(i)];
    } else if (token == "Do") {
      // With "200 0 0 100 50 60 cm" the image gets width 200, height 100, x 50 and y 60. The
      // rotation and skew entries, 1 and 2, are not reported.
      drawing.images.push_back(DrawnImage{lastName, matrix[0], matrix[3], matrix[4], matrix[5]});
    } else if (token == "Q") {
      // No stack of saved states is kept: the matrix goes back to identity, which equals the saved
      // one when no cm stands outside the q and Q pair. The fill colour is left as it is.
      for (int i = 0; i < 6; ++i) matrix[i] = (i == 0 || i == 3) ? 1 : 0;
    }
    // Reached for unknown operators too, so their operands cannot leak into the next one.
    operands.clear();
  }
  drawing.ok = true;
  return drawing;
}

std::string HeaderVersion(const std::string& pdf) {
  std::string head = zbrtest::ReadFile(pdf).substr(0, 16);
  if (head.compare(0, 5, "%PDF-") != 0) return "";
  size_t end = head.find_first_of("\r\n");
  // For "%PDF-1.4" and a newline, end is 8 and three characters remain. Without a line end in the
  // first 16 bytes the rest of those bytes is returned.
  return head.substr(5, end == std::string::npos ? std::string::npos : end - 5);
}

// ---- XML ----

namespace {

bool IsNameChar(char c) {
  // The casts are needed because isalnum is undefined for negative values. Bytes from 0x80 up are
  // accepted so that UTF-8 names pass without being decoded.
  return isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Decodes the five named entities and character references; false for any
// other '&'.
bool DecodeEntities(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      *out += text[i];
      continue;
    }
    size_t semi = text.find(';', i);
    if (semi == std::string::npos) return false;
    std::string name = text.substr(i + 1, semi - i - 1);
    if (name == "amp") {
      *out += '&';
    } else if (name == "lt") {
      *out += '<';
    } else if (name == "gt") {
      *out += '>';
    } else if (name == "quot") {
      *out += '"';
    } else if (name == "apos") {
      *out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      // "&#65;" and "&#x41;" both give "A". A bare "#x" has no digits, so its code is 0 and it is
      // rejected below, together with trailing characters and codes beyond Unicode.
      bool hex = name[1] == 'x';
      char* end = nullptr;
      unsigned long code = strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      if (*end != '\0' || code == 0 || code > 0x10FFFF) return false;
      AppendUtf8(*out, static_cast<unsigned>(code));
    } else {
      return false;
    }
    // Continues at the semicolon, which the loop's increment then steps over.
    i = semi;
  }
  return true;
}

}  // namespace

// One pass with a stack of open element names. At the top of each turn i stands at the start of a
// text chunk or a piece of markup, and an empty stack means the position is outside the root
// element.
bool IsWellFormedXml(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why, size_t at) {
    if (error) *error = why + " at offset " + std::to_string(at);
    return false;
  };
  std::vector<std::string> open;
  bool sawRoot = false;
  size_t i = 0;
  // A scratch target for DecodeEntities; only its true or false matters here.
  std::string decoded;
  while (i < text.size()) {
    if (text[i] != '<') {
      size_t next = text.find('<', i);
      std::string chunk = text.substr(i, next == std::string::npos ? std::string::npos : next - i);
      if (open.empty() && chunk.find_first_not_of(" \t\r\n") != std::string::npos)
        return fail("text outside the root element", i);
      if (!DecodeEntities(chunk, &decoded)) return fail("bad entity", i);
      if (next == std::string::npos) break;
      i = next;
      continue;
    }
    // This and the next two kinds of markup are skipped before the tag code, which would report
    // them as tags without a name.
    if (text.compare(i, 2, "<?") == 0) {
      size_t end = text.find("?>", i);
      if (end == std::string::npos) return fail("unterminated processing instruction", i);
      i = end + 2;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      size_t end = text.find("-->", i);
      if (end == std::string::npos) return fail("unterminated comment", i);
      i = end + 3;
      continue;
    }
    // The content may hold '<' and '&' freely, so it is skipped without decoding, and it is
    // accepted only inside an element.
    if (text.compare(i, 9, "<![CDATA[") == 0) {
      size_t end = text.find("]]>", i);
      if (end == std::string::npos || open.empty()) return fail("bad CDATA section", i);
      i = end + 3;
      continue;
    }
    bool closing = text.compare(i, 2, "</") == 0;
    size_t p = i + (closing ? 2 : 1);
    size_t nameStart = p;
    while (p < text.size() && IsNameChar(text[p])) ++p;
    std::string name = text.substr(nameStart, p - nameStart);
    if (name.empty()) return fail("tag without a name", i);
    if (closing) {
      while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p >= text.size() || text[p] != '>') return fail("bad end tag", i);
      // An end tag must match the innermost open element: in "<a><b></a>" the top of the stack is
      // b, so the check fails.
      if (open.empty() || open.back() != name) return fail("end tag </" + name + "> does not match", i);
      open.pop_back();
      i = p + 1;
      continue;
    }
    if (open.empty() && sawRoot) return fail("second root element", i);
    // Attributes.
    while (true) {
      while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p >= text.size()) return fail("unterminated tag", i);
      if (text[p] == '>' || text.compare(p, 2, "/>") == 0) break;
      size_t attrStart = p;
      while (p < text.size() && IsNameChar(text[p])) ++p;
      if (p == attrStart) return fail("bad attribute", p);
      while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p >= text.size() || text[p] != '=') return fail("attribute without '='", p);
      ++p;
      while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return fail("unquoted attribute", p);
      char quote = text[p];
      // Searching for the same quote that opened the value lets the other kind appear inside it.
      size_t end = text.find(quote, p + 1);
      if (end == std::string::npos) return fail("unterminated attribute", p);
      std::string value = text.substr(p + 1, end - p - 1);
      if (value.find('<') != std::string::npos || !DecodeEntities(value, &decoded))
        return fail("bad attribute value", p);
      p = end + 1;
    }
    sawRoot = true;
    // The attribute loop stopped on '>' or "/>". A self-closing tag is never pushed, so "<a/>"
    // alone counts as a complete root element.
    if (text[p] == '/') {
      i = p + 2;
    } else {
      open.push_back(name);
      i = p + 1;
    }
  }
  if (!open.empty()) return fail("element <" + open.back() + "> not closed", text.size());
  if (!sawRoot) return fail("no root element", 0);
  return true;
}

// A text search, not a parse: the content ends at the first matching end tag, so an element nested
// in one of the same name ends it early. Entities are left undecoded.
std::string XmlInner(const std::string& xml, const std::string& name) {
  size_t at = 0;
  while ((at = xml.find("<" + name, at)) != std::string::npos) {
    size_t after = at + 1 + name.size();
    // The name must end here, otherwise a search for "dc:title" would also stop at "<dc:titles>".
    if (after < xml.size() && (xml[after] == '>' || isspace(static_cast<unsigned char>(xml[after])))) {
      size_t start = xml.find('>', after);
      size_t end = xml.find("</" + name + ">", start);
      // Searching from npos finds nothing, so both results can be tested together after both
      // searches.
      if (start == std::string::npos || end == std::string::npos) return "";
      return xml.substr(start + 1, end - start - 1);
    }
    at = after;
  }
  return "";
}

// XMP may write a simple property as an element or as an attribute. The element is tried first,
// and an empty one falls through to the attribute search.
std::string XmpValue(const std::string& xml, const std::string& name) {
  std::string decoded;
  std::string inner = XmlInner(xml, name);
  if (!inner.empty()) {
    DecodeEntities(inner, &decoded);
    return decoded;
  }
  size_t at = 0;
  while ((at = xml.find(name + "=", at)) != std::string::npos) {
    // A name character in front means this is the tail of a longer name. Looking for "Title"
    // therefore skips "pdf:Title=", and callers have to give the prefix.
    if (at > 0 && IsNameChar(xml[at - 1])) {
      ++at;
      continue;
    }
    size_t q = at + name.size() + 1;
    char quote = xml[q];
    size_t end = xml.find(quote, q + 1);
    if (end == std::string::npos) return "";
    DecodeEntities(xml.substr(q + 1, end - q - 1), &decoded);
    return decoded;
  }
  return "";
}

// ---- poppler ----

std::map<std::string, std::string> PdfInfo(const std::string& pdf, const std::string& password) {
  // A page range has to be given for pdfinfo to print a size line for each page; the upper bound
  // may exceed the page count.
  std::vector<std::string> argv = {"pdfinfo", "-isodates", "-f", "1", "-l", "9999"};
  if (!password.empty()) {
    argv.push_back("-upw");
    argv.push_back(password);
  }
  argv.push_back(pdf);
  zbrtest::CommandResult run = zbrtest::Run(argv);
  std::map<std::string, std::string> info;
  if (run.exitCode != 0) {
    // A failed run leaves "error" as the single key, so the usual lookups find nothing.
    info["error"] = run.err;
    return info;
  }
  for (const std::string& line : zbrtest::SplitLines(run.out)) {
    // Splits at the first colon, so a value with a time in it keeps its own colons. Padding spaces
    // before the value are dropped.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return info;
}

std::vector<PageSize> PageSizes(const std::string& pdf) {
  std::vector<PageSize> sizes;
  std::map<std::string, std::string> info = PdfInfo(pdf);
  for (int page = 1;; ++page) {
    char key[32];
    // pdfinfo pads the page number to four places, and the key has to match that exactly. The
    // first number without a line ends the list.
    snprintf(key, sizeof key, "Page %4d size", page);
    auto it = info.find(key);
    if (it == info.end()) break;
    PageSize size;
    if (sscanf(it->second.c_str(), "%lf x %lf", &size.width, &size.height) != 2) break;
    sizes.push_back(size);
  }
  return sizes;
}

std::vector<ImageRow> ListImages(const std::string& pdf) {
  std::vector<ImageRow> rows;
  zbrtest::CommandResult run = zbrtest::Run({"pdfimages", "-list", pdf});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = zbrtest::SplitLines(run.out);
  // The first two lines are the column headings and the rule below them.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    ImageRow row;
    int number = 0, generation = 0;
    std::string interpolate;
    in >> row.page >> number >> row.type >> row.width >> row.height >> row.color >> row.components >>
        row.bitsPerComponent >> row.encoding >> interpolate >> row.object >> generation;
    // A row with a column that does not fit its type puts the stream into a failed state and is
    // left out. The unused columns are read just to reach the ones behind them.
    if (in) rows.push_back(row);
  }
  return rows;
}

std::string PdfText(const std::string& pdf) {
  zbrtest::CommandResult run = zbrtest::Run({"pdftotext", "-enc", "UTF-8", pdf, "-"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// With -singlefile the picture is named base plus ".ppm", without a page number. Anti-aliasing is
// off so that edges keep exact colours. When the output cannot be used, an empty Raster comes back
// and its ok() is false.
Raster RenderPage(const std::string& pdf, int page, int dpi) {
  Raster raster;
  zbrtest::ScratchDir dir("render");
  std::string base = dir.File("page");
  std::string p = std::to_string(page);
  zbrtest::CommandResult run = zbrtest::Run({"pdftoppm", "-r", std::to_string(dpi), "-f", p, "-l", p, "-singlefile",
                                             "-aa", "no", "-aaVector", "no", pdf, base});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string data = zbrtest::ReadFile(base + ".ppm");
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> raster.width >> raster.height >> maxValue;
  // Exactly one white space byte separates the header from the pixels. It is taken by hand,
  // because a formatted read could also swallow pixel bytes that look like white space.
  in.get();
  if (magic != "P6" || maxValue != 255 || !in) return Raster{};
  size_t offset = static_cast<size_t>(in.tellg());
  raster.rgb.assign(data.begin() + static_cast<long>(offset), data.end());
  // R, G and B index without a check, so the data must hold three bytes for each pixel of the
  // stated size.
  if (raster.rgb.size() != static_cast<size_t>(raster.width) * raster.height * 3) return Raster{};
  return raster;
}

// The largest difference, not the sum: (10, 200, 30) against (12, 190, 30) is 10. The pixel must
// lie inside the raster.
int ColourDistance(const Raster& raster, int x, int y, int r, int g, int b) {
  int d = std::abs(raster.R(x, y) - r);
  d = std::max(d, std::abs(raster.G(x, y) - g));
  return std::max(d, std::abs(raster.B(x, y) - b));
}

PixelComparison ComparePagePixels(const std::string& pdf, int page, const zbrimg::Pic& picture, int scale) {
  PixelComparison result;
  // At 72 dpi a point is one pixel, so a page 100 points wide becomes 400 pixels at scale 4.
  Raster raster = RenderPage(pdf, page, 72 * scale);
  const int width = static_cast<int>(picture.w), height = static_cast<int>(picture.h);
  result.sized = raster.width == width * scale && raster.height == height * scale;
  // worst is still 0 here, so callers must look at sized before they read it as a match.
  if (!result.sized) return result;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t want = picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      // Samples the middle of the block: at scale 4, x = 3 covers pixels 12 to 15 and pixel 14 is
      // read.
      int d = ColourDistance(raster, x * scale + scale / 2, y * scale + scale / 2, zbrimg::R(want), zbrimg::G(want),
                             zbrimg::B(want));
      // The strict comparison keeps the first position, row by row, among equal differences.
      if (d > result.worst) {
        result.worst = d;
        result.x = x;
        result.y = y;
      }
    }
  }
  return result;
}

// Leading and trailing white space also shrinks to one space and is not removed, so expected texts
// have to allow for it.
std::string FlattenWhitespace(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!space) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

std::vector<WordBox> WordBoxes(const std::string& pdf, int page) {
  std::vector<std::string> command = {"pdftotext", "-bbox"};
  if (page > 0) {
    const std::string p = std::to_string(page);
    command.insert(command.end(), {"-f", p, "-l", p});
  }
  command.insert(command.end(), {pdf, "-"});
  zbrtest::CommandResult run = zbrtest::Run(command);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<WordBox> words;
  const std::string& out = run.out;
  // The search resumes one character on, so a word tag that does not parse is skipped without
  // stalling the loop.
  for (size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    WordBox w;
    if (sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.xMin, &w.yMin,
               &w.xMax, &w.yMax) != 4)
      continue;
    size_t open = out.find('>', at) + 1;
    // The word is the raw text up to the next tag; entities such as "&amp;" stay as they are.
    w.word = out.substr(open, out.find('<', open) - open);
    words.push_back(w);
  }
  return words;
}

// ---- log lines ----

std::vector<std::string> LogMessages(const std::string& logText) {
  std::vector<std::string> messages;
  for (const std::string& line : zbrtest::SplitLines(logText)) {
    // "09:05:07 text" has colons at 2 and 5 and a space at 8. The length test comes first to keep
    // these reads in range, and lines without a stamp are kept whole.
    bool stamped = line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
    messages.push_back(stamped ? line.substr(9) : line);
  }
  return messages;
}

bool HasMessage(const std::string& logText, const std::string& message) {
  for (const std::string& m : LogMessages(logText))
    if (m == message) return true;
  return false;
}

bool HasMessageStartingWith(const std::string& logText, const std::string& start) {
  for (const std::string& m : LogMessages(logText))
    if (m.rfind(start, 0) == 0) return true;
  return false;
}

// ---- runs ----

namespace {
// Names a save leaves behind only when it did not finish.
bool IsHalfSaved(const std::string& name) {
  // The length test also keeps size() - 4 from wrapping around for a name as short as "ZBR".
  return name.rfind("ZBR", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0;
}
}  // namespace

void JobTest::SetUp() {
  setenv("ZBR_TEST_FIXED_TIME", kPinnedTime, 1);
  // Day and month names come from the C locale's English names.
  setenv("LC_ALL", "C", 1);
  inDir_ = dir_.File("in");
  outDir_ = dir_.File("out");
  tempDir_ = dir_.File("tmp");
  logPath_ = dir_.File("run.log");
  mkdir(inDir_.c_str(), 0700);
  mkdir(outDir_.c_str(), 0700);
  mkdir(tempDir_.c_str(), 0700);
  // Comes after the paths are set, because Fresh names the log file through LogFlags.
  Fresh(0);
  ASSERT_EQ(ZBR_TempPath(tempDir_.c_str()), 0);
}

// Silence is requested twice, for the reset itself and for the runs after it. The log is named
// last since the reset would drop it. The temporary folder stays set, so a test can call this
// between cases.
void JobTest::Fresh(int logFlags) {
  ZBR_SilentRunning();
  ZBR_Reset();
  ZBR_SilentRunning();
  LogFlags(logFlags);
}

void JobTest::TearDown() {
  ZBR_SilentRunning();
  ZBR_Log("", 0);
  ZBR_Reset();
  // The temporary folder outlives the reset; the scratch folder does not.
  Settings.tempPath[0] = '\0';
}

// The file is emptied after it has been named, so later reads start from nothing. A failed
// assertion returns from this helper only; the calling test goes on unless it checks for fatal
// failures.
void JobTest::LogFlags(int flags) {
  ASSERT_EQ(ZBR_Log(logPath_.c_str(), flags), 0);
  zbrtest::WriteFile(logPath_, "");
}

void JobTest::Add(const std::string& path) { ASSERT_EQ(ZBR_AddImage(path.c_str()), 0) << path; }

RunOutcome JobTest::MakePdf(const std::string& output, int options) {
  char buffer[1024];
  // Zeroed so that the error text reads as empty when the library writes nothing to the buffer.
  memset(buffer, 0, sizeof buffer);
  // Emptied before the call so that the outcome's log holds the lines of this run alone.
  zbrtest::WriteFile(logPath_, "");
  int result = ZBR_MakePDF(output.c_str(), options, buffer, sizeof buffer);
  return Finish(result, buffer);
}

RunOutcome JobTest::MakePdfWithoutBuffer(const std::string& output, int options) {
  zbrtest::WriteFile(logPath_, "");
  int result = ZBR_MakePDF(output.c_str(), options, nullptr, 0);
  return Finish(result, "");
}

// Shared end of both run helpers. The checks are non-fatal, so the outcome is returned to the test
// even when files were left behind.
RunOutcome JobTest::Finish(int result, const char* buffer) {
  RunOutcome outcome;
  outcome.result = result;
  outcome.error = buffer;
  outcome.log = zbrtest::ReadFile(logPath_);
  outcome.leftInTemp = zbrtest::ListDir(tempDir_);
  // The message is evaluated only when the check fails, which is why front() is never called on an
  // empty list.
  EXPECT_TRUE(outcome.leftInTemp.empty()) << "left in the temporary folder: " << outcome.leftInTemp.front();
  for (const std::string& folder : {inDir_, outDir_}) {
    for (const std::string& name : zbrtest::ListDir(folder)) {
      EXPECT_FALSE(IsHalfSaved(name)) << "half-saved file left: " << folder << "/" << name;
    }
  }
  return outcome;
}

}  // namespace zbrpdf
