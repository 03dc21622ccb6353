// Font requests: the alias table, the fontconfig match and the list of
// installed TrueType files.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

#include "gdi/codepages.h"
#include "gdi/fonts.h"
#include "gdi/fonts_internal.h"
#include "platform/ascii.h"

namespace gdi {
namespace {

// AliasFamily compares whole names, ignoring ASCII case, so a longer name such as "Arial Narrow"
// needs its own row. The second name takes the place of the requested face in the fontconfig
// pattern.
constexpr FontAlias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Arial MT", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Helv", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Tms Rmn", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Calibri", "Carlito"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Fixedsys", "DejaVu Sans Mono"},
    {"Terminal", "DejaVu Sans Mono"},
    {"Symbol", "Standard Symbols PS"},
};

// Families tried after the requested one, by pitch and family, so that an
// unknown face still gets a face of the kind it asked for.
constexpr size_t kFallbackCount = 3;
// Each of these three lists ends in a generic family, which fontconfig's configuration maps to a
// concrete one.
const char* const kMonoFallbacks[kFallbackCount] = {"Liberation Mono", "DejaVu Sans Mono", "monospace"};
const char* const kSerifFallbacks[kFallbackCount] = {"Liberation Serif", "DejaVu Serif", "serif"};
const char* const kSansFallbacks[kFallbackCount] = {"Liberation Sans", "DejaVu Sans", "sans-serif"};

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
// Destroying the set also destroys the patterns in it, so strings obtained from them must be
// copied before that.
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;
using CharSet = std::unique_ptr<FcCharSet, CharSetDeleter>;

bool InitFontconfig() {
  static std::once_flag once;
  static bool ok = false;
  // The outcome is kept, so a failed start is not tried again; call_once makes other threads wait
  // for the first.
  std::call_once(once, [] { ok = FcInit() == FcTrue; });
  return ok;
}

// Face name without blanks at either end.
void TrimmedFace(const char* in, char* out, size_t outSize) {
  while (*in == ' ' || *in == '\t') ++in;
  size_t n = detail::CopyUtf8(out, outSize, in);
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) out[--n] = '\0';
}

// A missing value gives "" rather than nullptr, so results can go straight to strlen or
// std::string. The text belongs to the pattern and is valid no longer than that.
const char* FcString(FcPattern* p, const char* object, int index = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, index, &s) != FcResultMatch || s == nullptr) return "";
  return reinterpret_cast<const char*>(s);
}

// The value of a localised name (family, style, full name) in English, else
// the first one.
const char* EnglishString(FcPattern* p, const char* object, const char* langObject) {
  // fontconfig stores names and their languages as parallel lists: the language at index i
  // describes the name at index i. With the languages "de" and "en", the second name is returned.
  for (int i = 0;; ++i) {
    FcChar8* lang = nullptr;
    if (FcPatternGetString(p, langObject, i, &lang) != FcResultMatch) break;
    if (lang != nullptr && std::strcmp(reinterpret_cast<const char*>(lang), "en") == 0) return FcString(p, object, i);
  }
  return FcString(p, object, 0);
}

int LogfontWeight(FcPattern* p) {
  double w = 0;
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) != FcResultMatch) return 400;
  // Converts from fontconfig's own weight scale, after rounding to a whole step: regular 80
  // becomes 400, bold 200 becomes 700.
  int lw = FcWeightToOpenType(static_cast<int>(w + 0.5));
  return lw > 0 ? lw : 400;
}

bool IsSlanted(FcPattern* p) {
  // Stays roman if the pattern has no slant; italic and oblique both count as slanted.
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  return slant != FC_SLANT_ROMAN;
}

// Builds the pattern fontconfig matches against.
Pattern RequestPattern(const FontRequest& request, const char* face) {
  Pattern p(FcPatternCreate());
  if (!p) return p;
  auto addFamily = [&](const char* family) {
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  };
  if (face[0] != '\0') {
    // fontconfig prefers families in the order they were added, so the requested one must go in
    // ahead of the fallbacks. An alias replaces the name instead of joining it.
    const char* alias = AliasFamily(face);
    addFamily(alias != nullptr ? alias : face);
  }
  // The low two bits hold the pitch and the high four the family: 0x31 splits into 0x01 and 0x30.
  // The modern family also selects the mono fallbacks, but it takes a fixed pitch to add the
  // spacing request.
  int pitch = request.pitchAndFamily & 0x03;
  int family = request.pitchAndFamily & 0xF0;
  const char* const* fallbacks = kSansFallbacks;
  if (pitch == kPitchFixed || family == kFamilyModern) fallbacks = kMonoFallbacks;
  else if (family == kFamilyRoman) fallbacks = kSerifFallbacks;
  for (size_t i = 0; i < kFallbackCount; ++i) addFamily(fallbacks[i]);
  if (pitch == kPitchFixed) FcPatternAddInteger(p.get(), FC_SPACING, FC_MONO);

  // Zero and below mean no preference and become 400; larger values are capped at 1000, the top of
  // the OpenType scale.
  int weight = request.weight <= 0 ? 400 : std::min(request.weight, 1000);
  FcPatternAddInteger(p.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p.get(), FC_SCALABLE, FcTrue);

  // The charset's script: its characters weigh more than the family, as the
  // charset does in GDI's choice; the language only breaks ties.
  if (const char* lang = detail::CharsetLanguage(request.charset))
    FcPatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  const char32_t* sample = nullptr;
  size_t sampleCount = detail::CharsetSample(request.charset, &sample);
  if (sampleCount > 0) {
    CharSet set(FcCharSetCreate());
    if (set) {
      for (size_t i = 0; i < sampleCount; ++i) FcCharSetAddChar(set.get(), sample[i]);
      FcPatternAddCharSet(p.get(), FC_CHARSET, set.get());
    }
  }
  // FcFontMatch expects both substitutions to have been made: the configuration's rules first,
  // then defaults for what is still unset.
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

}  // namespace

namespace detail {

// Returns the bytes written, not counting the terminator. A null input gives an empty string; with
// outSize 0 nothing is written.
size_t CopyUtf8(char* out, size_t outSize, const char* in) {
  if (outSize == 0) return 0;
  size_t n = in != nullptr ? std::strlen(in) : 0;
  if (n > outSize - 1) {
    n = outSize - 1;
    // Back up to the start of the character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) --n;
  }
  if (n > 0) std::memcpy(out, in, n);
  out[n] = '\0';
  return n;
}

// Where a charset covers several languages, one of them stands for the group. Other charsets give
// nullptr, and RequestPattern then adds no language.
const char* CharsetLanguage(int charset) {
  switch (charset) {
    case kCharsetShiftJis: return "ja";
    case kCharsetHangul:
    case kCharsetJohab: return "ko";
    case kCharsetGb2312: return "zh-cn";
    case kCharsetChineseBig5: return "zh-tw";
    case kCharsetGreek: return "el";
    case kCharsetTurkish: return "tr";
    case kCharsetVietnamese: return "vi";
    case kCharsetHebrew: return "he";
    case kCharsetArabic: return "ar";
    case kCharsetBaltic: return "lt";
    case kCharsetRussian: return "ru";
    case kCharsetThai: return "th";
    case kCharsetEastEurope: return "pl";
    default: return nullptr;
  }
}

// Returns how many characters *chars points to. The arrays are static, so the pointer stays valid
// after the call. A charset without a sample gives nullptr and 0, and RequestPattern then asks for
// no coverage.
size_t CharsetSample(int charset, const char32_t** chars) {
  static constexpr char32_t kJapanese[] = {0x65E5, 0x672C, 0x8A9E, 0x3042, 0x30A2};
  static constexpr char32_t kKorean[] = {0xD55C, 0xAD6D, 0xC5B4};
  // The simplified and traditional samples start with the same two characters; the last two tell
  // them apart.
  static constexpr char32_t kSimplified[] = {0x4E2D, 0x6587, 0x7B80, 0x4F53};
  static constexpr char32_t kTraditional[] = {0x4E2D, 0x6587, 0x7E41, 0x9AD4};
  static constexpr char32_t kGreek[] = {0x03A9, 0x03BB};
  static constexpr char32_t kTurkish[] = {0x011F, 0x0131};
  static constexpr char32_t kVietnamese[] = {0x01A1, 0x1EA0};
  static constexpr char32_t kHebrew[] = {0x05D0, 0x05E9};
  static constexpr char32_t kArabic[] = {0x0627, 0x064A};
  static constexpr char32_t kBaltic[] = {0x0101, 0x0173};
  static constexpr char32_t kCyrillic[] = {0x0416, 0x044F};
  static constexpr char32_t kThai[] = {0x0E01, 0x0E2E};
  static constexpr char32_t kCentral[] = {0x0141, 0x0151};
  auto pick = [chars](const char32_t* s, size_t n) {
    *chars = s;
    return n;
  };
  switch (charset) {
    case kCharsetShiftJis: return pick(kJapanese, std::size(kJapanese));
    case kCharsetHangul:
    case kCharsetJohab: return pick(kKorean, std::size(kKorean));
    case kCharsetGb2312: return pick(kSimplified, std::size(kSimplified));
    case kCharsetChineseBig5: return pick(kTraditional, std::size(kTraditional));
    case kCharsetGreek: return pick(kGreek, std::size(kGreek));
    case kCharsetTurkish: return pick(kTurkish, std::size(kTurkish));
    case kCharsetVietnamese: return pick(kVietnamese, std::size(kVietnamese));
    case kCharsetHebrew: return pick(kHebrew, std::size(kHebrew));
    case kCharsetArabic: return pick(kArabic, std::size(kArabic));
    case kCharsetBaltic: return pick(kBaltic, std::size(kBaltic));
    case kCharsetRussian: return pick(kCyrillic, std::size(kCyrillic));
    case kCharsetThai: return pick(kThai, std::size(kThai));
    case kCharsetEastEurope: return pick(kCentral, std::size(kCentral));
    default:
      *chars = nullptr;
      return 0;
  }
}

}  // namespace detail

// A name that does not fit is cut at a character boundary. A null name becomes an empty one, for
// which MatchFont relies on the fallback families.
void SetFaceName(FontRequest& request, const char* utf8) {
  detail::CopyUtf8(request.faceName, sizeof request.faceName, utf8);
}

void SetFaceNameUtf16(FontRequest& request, const char16_t* units, size_t count) {
  Utf16ToUtf8(units, count, request.faceName, sizeof request.faceName);
}

const FontAlias* FontAliases(size_t* count) {
  *count = std::size(kAliases);
  return kAliases;
}

const char* AliasFamily(const char* face) {
  if (face == nullptr) return nullptr;
  char trimmed[kFaceNameSize];
  TrimmedFace(face, trimmed, sizeof trimmed);
  for (const FontAlias& alias : kAliases)
    if (AsciiEqualNoCase(alias.face, trimmed)) return alias.family;
  return nullptr;
}

int MatchFont(const FontRequest& request, FontMatch& out) {
  out = FontMatch();
  out.antialias = request.quality != kQualityNonAntialiased;
  char face[kFaceNameSize];
  TrimmedFace(request.faceName, face, sizeof face);
  if (!InitFontconfig()) {
    detail::SetError(out.error, "fontconfig could not be initialised");
    return kFontErrConfig;
  }
  Pattern pattern = RequestPattern(request, face);
  if (!pattern) {
    detail::SetError(out.error, "out of memory for the font pattern");
    return kFontErrMemory;
  }
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  const char* file = match ? FcString(match.get(), FC_FILE) : "";
  if (!match || file[0] == '\0') {
    detail::SetError(out.error, "no installed font matches the face '%s'", face);
    return kFontErrNoMatch;
  }
  // A cut path would name another file or none, so one that does not fit counts as no match.
  if (std::strlen(file) >= sizeof out.path) {
    detail::SetError(out.error, "the matching font's path is too long");
    return kFontErrNoMatch;
  }
  std::snprintf(out.path, sizeof out.path, "%s", file);
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  out.faceIndex = index;
  // Style as the file has it: the configuration may have dressed the match
  // up with synthetic bold or slant, which we report apart.
  FcPattern* font = match.get();
  // File and index together identify one face. The typed null ends the variable argument list.
  Pattern lookup(FcPatternBuild(nullptr, FC_FILE, FcTypeString, file, FC_INDEX, FcTypeInteger, index,
                                static_cast<char*>(nullptr)));
  ObjectSet objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_WEIGHT, FC_SLANT,
                                     static_cast<char*>(nullptr)));
  FontSet listed(lookup && objects ? FcFontList(nullptr, lookup.get(), objects.get()) : nullptr);
  // font now points into listed or, if the lookup found nothing, still into match; both must live
  // until the style has been read.
  if (listed && listed->nfont > 0) font = listed->fonts[0];
  detail::CopyUtf8(out.family, sizeof out.family, EnglishString(font, FC_FAMILY, FC_FAMILYLANG));
  detail::CopyUtf8(out.style, sizeof out.style, EnglishString(font, FC_STYLE, FC_STYLELANG));
  // Callers get back the name they asked for, not its substitute: a request for " Arial " reports
  // "Arial", while out.family holds the family of the file found.
  detail::CopyUtf8(out.reportedFace, sizeof out.reportedFace, face[0] != '\0' ? face : out.family);
  out.weight = LogfontWeight(font);
  out.italic = IsSlanted(font);
  int wanted = request.weight <= 0 ? 400 : request.weight;
  // Synthetic bold needs a wanted weight of at least 600 that is more than 150 above the file's:
  // 700 against 400 qualifies (400 < 550), 700 against 600 does not.
  out.emboldenSynthetic = wanted >= 600 && out.weight < wanted - 150;
  out.obliqueSynthetic = request.italic && !out.italic;
  return kFontOk;
}

int ListInstalledTrueTypeFonts(InstalledFontList& out) {
  out.clear();
  if (!InitFontconfig()) return kFontErrConfig;
  Pattern pattern(FcPatternCreate());
  ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG,
                                     FC_FULLNAME, FC_FULLNAMELANG, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT,
                                     static_cast<char*>(nullptr)));
  if (!pattern || !objects) return kFontErrMemory;
  // fontconfig lists OpenType fonts with CFF outlines under another format, so this filter leaves
  // them out.
  FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FontSet set(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!set) return kFontErrMemory;
  try {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      const char* file = FcString(p, FC_FILE);
      int index = 0;
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      // Keeps absolute paths and the index range that FontFace::Open accepts. Named instances of
      // variable fonts carry their number above the low 16 bits and are skipped.
      if (file[0] != '/' || index < 0 || index >= 0x10000) continue;
      InstalledFont font;
      font.path = file;
      font.faceIndex = index;
      font.family = EnglishString(p, FC_FAMILY, FC_FAMILYLANG);
      font.style = EnglishString(p, FC_STYLE, FC_STYLELANG);
      font.fullName = EnglishString(p, FC_FULLNAME, FC_FULLNAMELANG);
      // Without a full name, family "Foo" and style "Bold" give "Foo Bold"; an empty style leaves
      // the family alone.
      if (font.fullName.empty()) font.fullName = font.style.empty() ? font.family : font.family + " " + font.style;
      font.weight = LogfontWeight(p);
      font.italic = IsSlanted(p);
      out.push_back(std::move(font));
    }
    // Brings the faces of one file next to each other, which the grouping below depends on, and
    // puts their names in face order.
    std::sort(out.begin(), out.end(), [](const InstalledFont& a, const InstalledFont& b) {
      return a.path != b.path ? a.path < b.path : a.faceIndex < b.faceIndex;
    });
    // One registry value per file: a collection lists all its faces.
    for (size_t first = 0; first < out.size();) {
      size_t last = first;
      std::string name = out[first].fullName;
      while (last + 1 < out.size() && out[last + 1].path == out[first].path) {
        ++last;
        // Neighbours with equal names are listed once: the full names A, A and B give "A & B
        // (TrueType)" as the display name of all three faces.
        if (out[last].fullName != out[last - 1].fullName) name += " & " + out[last].fullName;
      }
      name += " (TrueType)";
      for (size_t k = first; k <= last; ++k) out[k].displayName = name;
      first = last + 1;
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return kFontErrMemory;
  }
  return kFontOk;
}

}  // namespace gdi
