/*
 * Gives a document two catalog entries used by PDF/A-1: an output intent with an RGB ICC profile,
 * and an XMP metadata stream. The profile is computed from colour primaries and laid out byte by
 * byte in a fixed-size array. The metadata path fills missing fields from the information
 * dictionary, builds the XMP packet as a string and then puts it into the catalog's stream. It
 * copies the information entries as they are at that moment, so they have to be set before the
 * metadata is written.
 */
#include "pdfext/pdfa.h"

#include "pdfext/pdf_date.h"
#include "pdfext/pdf_text.h"
#include "pdfext/pdfext_error.h"

#include <hpdf_doc.h>
#include <hpdf_encoder.h>
#include <hpdf_error.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>

#include <cmath>
#include <cstring>

namespace {

// ---- ICC profile ----

struct Xyz {
  double x, y, z;
};

// ICC numbers are big-endian, so the high byte goes first whatever the machine's own order.
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Copies exactly four characters and no terminator, so sig needs at least four; shorter names are
// padded with a space, as in "RGB ".
void PutSig(std::uint8_t* p, const char* sig) { std::memcpy(p, sig, 4); }

// Signed 16.16 fixed point: 0.9642 * 65536 rounds to 63190, which is 0xF6D6. The step through
// int32_t keeps negative values in two's complement, so -1.0 gives 0xFFFF0000.
std::uint32_t S15Fixed16(double v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)));
}

void PutXyz(std::uint8_t* p, const Xyz& v) {
  Put32(p, S15Fixed16(v.x));
  Put32(p + 4, S15Fixed16(v.y));
  Put32(p + 8, S15Fixed16(v.z));
}

// Scales the colour to Y = 1, so y must not be 0. The D65 values 0.3127 and 0.3290 give about
// 0.9505, 1 and 1.0891.
Xyz FromChromaticity(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

using Matrix = double[3][3];

// Computes the adjugate divided by the determinant. m must be invertible, as both matrices used
// here are, and out must be a different array, because m is still read after the first element of
// out is written.
void Invert(const Matrix m, Matrix out) {
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

Xyz Apply(const Matrix m, const Xyz& v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The colorants of Adobe RGB (1998) relative to the D50 connection space:
// primaries scaled so that they add up to D65 white, then adapted to D50
// with the Bradford transform, as ICC display profiles carry them.
void AdobeRgbColorants(Xyz out[3], Xyz* white) {
  const Xyz primaries[3] = {FromChromaticity(0.64, 0.33), FromChromaticity(0.21, 0.71),
                            FromChromaticity(0.15, 0.06)};
  const Xyz d65 = FromChromaticity(0.3127, 0.3290);
  const Xyz d50 = {0.9642, 1.0, 0.8249};
  // The primaries are the columns, so m times a vector of three amounts gives the XYZ of that
  // mixture.
  Matrix m = {{primaries[0].x, primaries[1].x, primaries[2].x},
              {primaries[0].y, primaries[1].y, primaries[2].y},
              {primaries[0].z, primaries[1].z, primaries[2].z}};
  Matrix inv;
  Invert(m, inv);
  // Solves m * s = D65, which yields how much of each primary full red, green and blue must
  // contribute to make white together.
  const Xyz s = Apply(inv, d65);
  const double scale[3] = {s.x, s.y, s.z};

  const Matrix bradford = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
  Matrix bradfordInv;
  Invert(bradford, bradfordInv);
  const Xyz coneSrc = Apply(bradford, d65);
  const Xyz coneDst = Apply(bradford, d50);
  // One gain per cone response turns D65 into D50; the first is 0.9963 / 0.9414, about 1.058.
  const double gain[3] = {coneDst.x / coneSrc.x, coneDst.y / coneSrc.y, coneDst.z / coneSrc.z};
  // Each step is linear and the scaled primaries add up to D65, so the three results add up to
  // D50, apart from rounding. That sum is a quick check after any change to the numbers above.
  for (int i = 0; i < 3; ++i) {
    Xyz p = {primaries[i].x * scale[i], primaries[i].y * scale[i], primaries[i].z * scale[i]};
    Xyz cone = Apply(bradford, p);
    cone = {cone.x * gain[0], cone.y * gain[1], cone.z * gain[2]};
    out[i] = Apply(bradfordInv, cone);
  }
  *white = d65;
}

// ---- XMP ----

// Appends text with the five XML specials escaped; control characters that
// XML 1.0 cannot carry become spaces.
void AppendEscaped(std::string& out, const char* text) {
  // Works byte by byte; bytes from 0x80 up belong to multi-byte UTF-8 characters and pass
  // unchanged. The text must not be escaped already, since each ampersand is escaped again.
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += ' ';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// UTF-8 text in a valid form (invalid bytes become U+FFFD).
std::string CleanUtf8(const char* text) {
  // The cleaning is done by a round trip through a PDF text string: decoding replaces bad bytes,
  // and encoding back yields well-formed UTF-8. Running out of memory in either conversion gives
  // an empty string.
  std::string pdfText;
  std::string utf8;
  if (ToPdfTextString(text, pdfText) < 0) return std::string();
  PdfTextStringToUtf8(reinterpret_cast<const unsigned char*>(pdfText.data()), pdfText.size(), utf8);
  return utf8;
}

bool Present(const char* s) { return s != nullptr && s[0] != '\0'; }

// The value is cleaned and escaped, but name goes out as it is, so it must be a valid XML name
// whose prefix the enclosing rdf:Description declares.
void AppendProperty(std::string& out, const char* name, const char* value) {
  out += "   <";
  out += name;
  out += '>';
  AppendEscaped(out, CleanUtf8(value).c_str());
  out += "</";
  out += name;
  out += ">\n";
}

// XMP defines dc:title and dc:description as language alternatives, so the text has to sit in an
// rdf:Alt with an x-default item rather than directly in the element.
void AppendLangAlt(std::string& out, const char* name, const char* value) {
  out += "   <";
  out += name;
  out += "><rdf:Alt><rdf:li xml:lang=\"x-default\">";
  AppendEscaped(out, CleanUtf8(value).c_str());
  out += "</rdf:li></rdf:Alt></";
  out += name;
  out += ">\n";
}

HPDF_STATUS AppendDateProperty(std::string& out, const char* name, const char* pdfDate, PdfExtError* err) {
  std::string date;
  // Converted into a local string first, because AppendXmpDate may fail after writing the date's
  // first part, which must not reach out.
  HPDF_STATUS ret = AppendXmpDate(pdfDate, date);
  if (ret != HPDF_OK) return SetPdfExtError(err, ret, "invalid PDF date for %s: %s", name, pdfDate);
  AppendProperty(out, name, date.c_str());
  return HPDF_OK;
}

// ---- libHaru objects ----

// The value under key in dict when it has the object class cls (proxies of
// indirect objects resolved); NULL otherwise. Unlike HPDF_Dict_GetItem it
// records no error for a value of another class.
void* FindEntry(HPDF_Dict dict, const char* key, HPDF_UINT16 cls) {
  // A null dictionary counts as one without the entry, so InfoText also works before the
  // information dictionary exists.
  if (dict == nullptr || dict->list == nullptr) return nullptr;
  for (HPDF_UINT i = 0; i < dict->list->count; ++i) {
    auto* element = static_cast<HPDF_DictElement>(HPDF_List_ItemAt(dict->list, i));
    if (element == nullptr || std::strcmp(element->key, key) != 0) continue;
    void* obj = element->value;
    auto* header = static_cast<HPDF_Obj_Header*>(obj);
    // The mask drops the subclass bits. An indirect object is held through a proxy, so without
    // this step its class would never equal cls.
    if (header != nullptr && (header->obj_class & HPDF_OCLASS_ANY) == HPDF_OCLASS_PROXY) {
      obj = static_cast<HPDF_Proxy>(obj)->obj;
      header = static_cast<HPDF_Obj_Header*>(obj);
    }
    // The first element with the key decides; the search does not go on when its class differs.
    if (header == nullptr || (header->obj_class & HPDF_OCLASS_ANY) != cls) return nullptr;
    return obj;
  }
  return nullptr;
}

// An information entry as UTF-8 ("" when absent). A string with libHaru's
// UTF-8 encoder holds UTF-8 already; one without holds PDFDocEncoding.
std::string InfoText(HPDF_Doc pdf, const char* key) {
  std::string out;
  // Text beyond PDFDocEncoding is stored as a hexadecimal (binary) string.
  if (auto* b = static_cast<HPDF_Binary>(FindEntry(pdf->info, key, HPDF_OCLASS_BINARY))) {
    if (b->value != nullptr) PdfTextStringToUtf8(b->value, b->len, out);
    return out;
  }
  auto* s = static_cast<HPDF_String>(FindEntry(pdf->info, key, HPDF_OCLASS_STRING));
  if (s == nullptr || s->value == nullptr) return out;
  if (s->encoder != nullptr && std::strcmp(s->encoder->name, "UTF-8") == 0) {
    out.assign(reinterpret_cast<const char*>(s->value), s->len);
  } else {
    PdfTextStringToUtf8(s->value, s->len, out);
  }
  return out;
}

HPDF_STATUS DocFailure(HPDF_Doc pdf, PdfExtError* err, const char* what) {
  // When the document has no pending code the failure is reported as out of memory, so that it
  // never carries HPDF_OK.
  HPDF_STATUS code = HPDF_Error_GetCode(&pdf->error);
  return SetPdfExtError(err, code != HPDF_OK ? code : HPDF_FAILD_TO_ALLOC_MEM, "%s", what);
}

}  // namespace

std::array<std::uint8_t, kAdobeRgbIccSize> BuildAdobeRgbIccProfile() {
  // The zero fill is part of the format: reserved fields, padding, the black point and the empty
  // Unicode and ScriptCode parts are not written below.
  std::array<std::uint8_t, kAdobeRgbIccSize> icc{};
  std::uint8_t* p = icc.data();

  Xyz colorants[3];
  Xyz white;
  AdobeRgbColorants(colorants, &white);

  // Tag data, each element starting on a 4-byte boundary after the table.
  static const char kCopyright[] = "Made from the Adobe RGB (1998) primaries";
  static const char kDescription[] = "Adobe RGB (1998)";
  struct Tag {
    const char* sig;
    std::uint32_t size;
  };
  // The order matters, because the code below addresses the elements by index: 0 and 1 are the
  // texts, 2 and 3 the white and black points, 4 to 6 the curves and 7 to 9 the colorants.
  const Tag tags[10] = {
      {"cprt", static_cast<std::uint32_t>(8 + sizeof kCopyright)},
      {"desc", static_cast<std::uint32_t>(12 + sizeof kDescription + 8 + 3 + 67)},
      {"wtpt", 20}, {"bkpt", 20}, {"rTRC", 14}, {"gTRC", 14}, {"bTRC", 14},
      {"rXYZ", 20}, {"gXYZ", 20}, {"bXYZ", 20}};
  std::uint32_t offsets[10];
  // The 128-byte header, the 4-byte tag count and ten 12-byte entries put the first element at
  // 252.
  std::uint32_t at = 128 + 4 + 10 * 12;
  for (int i = 0; i < 10; ++i) {
    offsets[i] = at;
    // Rounds the size up to a multiple of 4: cprt has 49 bytes and takes 52, so desc starts at
    // 304. The last element ends at 560. A change to either text can move that end, and
    // kAdobeRgbIccSize must then change with it.
    at += (tags[i].size + 3) & ~3u;
  }
  // at == kAdobeRgbIccSize: the layout of the published profile.

  // Header.
  Put32(p, static_cast<std::uint32_t>(kAdobeRgbIccSize));
  Put32(p + 8, 0x02100000);  // version 2.1.0
  PutSig(p + 12, "mntr");
  PutSig(p + 16, "RGB ");
  PutSig(p + 20, "XYZ ");
  Put16(p + 24, 1999);  // creation date: 1999-06-03 00:00:00
  Put16(p + 26, 6);
  Put16(p + 28, 3);
  PutSig(p + 36, "acsp");
  Put32(p + 64, 0);  // perceptual
  Put32(p + 68, 0x0000F6D6);  // D50 illuminant of the connection space
  Put32(p + 72, 0x00010000);
  Put32(p + 76, 0x0000D32D);

  // Tag table.
  Put32(p + 128, 10);
  // Each entry holds the signature, the offset from the start of the profile and the size without
  // padding.
  for (int i = 0; i < 10; ++i) {
    std::uint8_t* e = p + 132 + 12 * i;
    PutSig(e, tags[i].sig);
    Put32(e + 4, offsets[i]);
    Put32(e + 8, tags[i].size);
  }

  // In this and the following elements the data starts at byte 8, after the type signature and
  // four reserved zero bytes.
  std::uint8_t* t = p + offsets[0];  // textType
  PutSig(t, "text");
  std::memcpy(t + 8, kCopyright, sizeof kCopyright);

  t = p + offsets[1];  // textDescriptionType: ASCII, no Unicode, no ScriptCode text
  PutSig(t, "desc");
  // The count includes the terminating NUL, so it is 17 for this text.
  Put32(t + 8, static_cast<std::uint32_t>(sizeof kDescription));
  std::memcpy(t + 12, kDescription, sizeof kDescription);

  PutSig(p + offsets[2], "XYZ ");
  // This is D65 itself, not adapted, whereas the colorants below are relative to D50.
  PutXyz(p + offsets[2] + 8, white);
  PutSig(p + offsets[3], "XYZ ");  // black point 0, 0, 0

  for (int i = 4; i <= 6; ++i) {  // one gamma value each: 563/256 as u8Fixed8
    t = p + offsets[i];
    PutSig(t, "curv");
    // A count of 1 makes the curve a plain power function, whose exponent is 563 / 256 =
    // 2.19921875.
    Put32(t + 8, 1);
    Put16(t + 12, 563);
  }
  for (int i = 0; i < 3; ++i) {
    PutSig(p + offsets[7 + i], "XYZ ");
    PutXyz(p + offsets[7 + i] + 8, colorants[i]);
  }
  return icc;
}

HPDF_STATUS AddPdfaOutputIntent(HPDF_Doc pdf, PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) return SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
  const std::array<std::uint8_t, kAdobeRgbIccSize> icc = BuildAdobeRgbIccProfile();

  // HPDF_DictStream_New enters the stream in the cross-reference table, so the document owns it
  // from here on and the failure paths do not free it.
  HPDF_Dict profile = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (profile == nullptr) return DocFailure(pdf, err, "cannot create the ICC profile stream");
  // N is the number of colour components and has to agree with the "RGB " colour space in the
  // profile's header.
  HPDF_STATUS ret = HPDF_Dict_AddNumber(profile, "N", 3);
  if (ret == HPDF_OK) ret = HPDF_Stream_Write(profile->stream, icc.data(), static_cast<HPDF_UINT>(icc.size()));
  if (ret != HPDF_OK) return DocFailure(pdf, err, "cannot write the ICC profile");
  profile->filter = HPDF_STREAM_FILTER_NONE;

  // The intent is a direct object without an owner until HPDF_Array_Add takes it, hence the
  // explicit frees on the failure paths before that call.
  HPDF_Dict intent = HPDF_Dict_New(pdf->mmgr);
  if (intent == nullptr) return DocFailure(pdf, err, "cannot create the output intent");
  // An existing list is extended, so each successful call adds one more intent to the document.
  HPDF_Array intents = static_cast<HPDF_Array>(FindEntry(pdf->catalog, "OutputIntents", HPDF_OCLASS_ARRAY));
  if (intents == nullptr) {
    intents = HPDF_Array_New(pdf->mmgr);
    if (intents == nullptr) {
      HPDF_Dict_Free(intent);
      return DocFailure(pdf, err, "cannot create the output intent list");
    }
    ret = HPDF_Dict_Add(pdf->catalog, "OutputIntents", intents);
    if (ret != HPDF_OK) {
      HPDF_Dict_Free(intent);
      return DocFailure(pdf, err, "cannot add the output intent list");
    }
  }
  ret = HPDF_Array_Add(intents, intent);
  if (ret != HPDF_OK) return DocFailure(pdf, err, "cannot add the output intent");
  ret = HPDF_Dict_AddName(intent, "Type", "OutputIntent");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddName(intent, "S", "GTS_PDFA1");
  const char* const kTextEntries[][2] = {{"OutputConditionIdentifier", "Adobe RGB (1998)"},
                                          {"OutputCondition", "Adobe RGB (1998)"},
                                          {"Info", "Adobe RGB (1998)"},
                                          {"RegistryName", "http://www.color.org"}};
  for (const auto& entry : kTextEntries) {
    // The first failure skips the remaining entries and keeps its code for the check after the
    // loop.
    if (ret != HPDF_OK) break;
    HPDF_String s = HPDF_String_New(pdf->mmgr, entry[1], nullptr);
    ret = s != nullptr ? HPDF_Dict_Add(intent, entry[0], s) : HPDF_FAILD_TO_ALLOC_MEM;
  }
  if (ret == HPDF_OK) ret = HPDF_Dict_Add(intent, "DestOutputProfile", profile);
  if (ret != HPDF_OK) return DocFailure(pdf, err, "cannot fill the output intent");
  return HPDF_OK;
}

// Null or empty strings leave their property out, while the pdfaid block is written in every
// packet. A bad date returns early with out partly filled, so out is usable only after HPDF_OK.
HPDF_STATUS BuildPdfaXmp(const PdfaInfo& info, std::string& out, PdfExtError* err) {
  ClearPdfExtError(err);
  out.clear();
  try {
    // EF BB BF is the byte-order mark in UTF-8, by which a reader of the packet recognises the
    // encoding.
    out += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    out += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    // A group is opened only when it will hold at least one property, so this condition must name
    // each field that is used inside it. The same goes for the two groups below.
    if (Present(info.title) || Present(info.author) || Present(info.subject)) {
      out += "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
      if (Present(info.title)) AppendLangAlt(out, "dc:title", info.title);
      if (Present(info.author)) {
        // XMP defines dc:creator as an ordered list, so even a single author needs the rdf:Seq;
        // the whole author string becomes one item.
        out += "   <dc:creator><rdf:Seq><rdf:li>";
        AppendEscaped(out, CleanUtf8(info.author).c_str());
        out += "</rdf:li></rdf:Seq></dc:creator>\n";
      }
      if (Present(info.subject)) AppendLangAlt(out, "dc:description", info.subject);
      out += "  </rdf:Description>\n";
    }
    if (Present(info.creationDate) || Present(info.modDate) || Present(info.creator)) {
      out += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
      if (Present(info.creationDate)) {
        HPDF_STATUS ret = AppendDateProperty(out, "xmp:CreateDate", info.creationDate, err);
        if (ret != HPDF_OK) return ret;
      }
      if (Present(info.modDate)) {
        HPDF_STATUS ret = AppendDateProperty(out, "xmp:ModifyDate", info.modDate, err);
        if (ret != HPDF_OK) return ret;
      }
      if (Present(info.creator)) AppendProperty(out, "xmp:CreatorTool", info.creator);
      out += "  </rdf:Description>\n";
    }
    if (Present(info.producer) || Present(info.keywords)) {
      out += "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
      if (Present(info.producer)) AppendProperty(out, "pdf:Producer", info.producer);
      if (Present(info.keywords)) AppendProperty(out, "pdf:Keywords", info.keywords);
      out += "  </rdf:Description>\n";
    }
    out += "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    out += "   <pdfaid:part>1</pdfaid:part>\n";
    // Conformance 0 selects level A and every other value level B.
    out += info.conformance == 0 ? "   <pdfaid:conformance>A</pdfaid:conformance>\n"
                                 : "   <pdfaid:conformance>B</pdfaid:conformance>\n";
    out += "  </rdf:Description>\n";
    out += " </rdf:RDF>\n";
    out += "</x:xmpmeta>\n";
    out += "<?xpacket end=\"w\"?>";
  } catch (...) {
    out.clear();
    return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
  }
  return HPDF_OK;
}

HPDF_STATUS WritePdfaMetadata(HPDF_Doc pdf, const PdfaInfo& info, PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) return SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
  std::string xmp;
  try {
    // Fields not given come from the information dictionary, so that both say the same.
    std::string fromInfo[8];
    // keys, given and fields are parallel arrays: index i must mean the same field in all three.
    const char* keys[8] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"};
    const char* given[8] = {info.title,   info.author,   info.subject,      info.keywords,
                            info.creator, info.producer, info.creationDate, info.modDate};
    // The copy's pointers may lead into fromInfo, so those strings must stay alive and unchanged
    // until BuildPdfaXmp has returned.
    PdfaInfo resolved = info;
    const char** fields[8] = {&resolved.title,   &resolved.author,   &resolved.subject,      &resolved.keywords,
                              &resolved.creator, &resolved.producer, &resolved.creationDate, &resolved.modDate};
    for (int i = 0; i < 8; ++i) {
      // Only null asks for the dictionary's value. An empty string counts as given, so it leaves
      // the property out even when the dictionary has one.
      if (given[i] != nullptr) continue;
      fromInfo[i] = InfoText(pdf, keys[i]);
      *fields[i] = fromInfo[i].c_str();
    }
    // The packet is finished before the catalog is touched, so a bad date leaves metadata that is
    // already there as it was.
    HPDF_STATUS ret = BuildPdfaXmp(resolved, xmp, err);
    if (ret != HPDF_OK) return ret;
  } catch (...) {
    return SetPdfExtError(err, HPDF_FAILD_TO_ALLOC_MEM, "out of memory");
  }

  auto meta = static_cast<HPDF_Dict>(FindEntry(pdf->catalog, "Metadata", HPDF_OCLASS_DICT));
  // Only a memory stream can be emptied and filled again; otherwise a new stream takes the place
  // of the old entry under the same key.
  if (meta == nullptr || meta->stream == nullptr || meta->stream->type != HPDF_STREAM_MEMORY) {
    meta = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
    if (meta == nullptr) return DocFailure(pdf, err, "cannot create the metadata stream");
    if (HPDF_Dict_AddName(meta, "Type", "Metadata") != HPDF_OK ||
        HPDF_Dict_Add(pdf->catalog, "Metadata", meta) != HPDF_OK) {
      return DocFailure(pdf, err, "cannot add the metadata stream");
    }
  } else {
    // Writing appends to a memory stream, so without this the new packet would follow the old one.
    HPDF_MemStream_FreeData(meta->stream);
  }
  // libHaru names the entry /SubType; the key is /Subtype.
  if (FindEntry(meta, "SubType", HPDF_OCLASS_NAME) != nullptr) HPDF_Dict_RemoveElement(meta, "SubType");
  HPDF_STATUS ret = HPDF_Dict_AddName(meta, "Subtype", "XML");
  if (ret == HPDF_OK) {
    ret = HPDF_Stream_Write(meta->stream, reinterpret_cast<const HPDF_BYTE*>(xmp.data()),
                            static_cast<HPDF_UINT>(xmp.size()));
  }
  if (ret != HPDF_OK) return DocFailure(pdf, err, "cannot write the metadata stream");
  // PDF/A-1 wants the metadata readable without decoding.
  meta->filter = HPDF_STREAM_FILTER_NONE;
  return HPDF_OK;
}
