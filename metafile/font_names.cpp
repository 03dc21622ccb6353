// Font name tests (the standard PDF fonts, libHaru's CJK families) and the
// code page of a LOGFONT character set.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/settings.h"
#include "gdi/codepages.h"
#include "metafile/converter_state.h"
#include "metafile/fonts.h"

namespace {

// A null name matches nothing, so the four family tests below accept null. Only the prefix's
// length is compared, so "SimSun-ExtB" passes for "SimSun".
bool HasPrefixNoCase(const char* name, const char* prefix) {
  return name != nullptr && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

bool HasAnyPrefix(const char* name, const char* const* prefixes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (HasPrefixNoCase(name, prefixes[i])) return true;
  return false;
}

constexpr const char* kJapanese[] = {"MS-Gothic", "MS-PGothic", "MS-Mincho", "MS-PMincho"};
constexpr const char* kKorean[] = {"BatangChe", "DotumChe", "Batang", "Dotum"};
constexpr const char* kSimplifiedChinese[] = {"SimSun", "SimHei"};
constexpr const char* kTraditionalChinese[] = {"MingLiU"};

struct LibHaruCjkFont {
  // The name is the exact spelling handed back to callers; the input may differ from it in case.
  const char* name;
  uint32_t codePage;
};

// The CJK fonts libHaru defines, as it spells them.
constexpr LibHaruCjkFont kLibHaruCjkFonts[] = {
    {"MS-Gothic", 932}, {"MS-PGothic", 932}, {"MS-Mincho", 932}, {"MS-PMincho", 932},
    {"SimSun", 936},    {"SimHei", 936},     {"Batang", 949},    {"BatangChe", 949},
    {"Dotum", 949},     {"DotumChe", 949},   {"MingLiU", 950},
};

}  // namespace

// The comparison is exact and sensitive to case: "helvetica" fails even if the table has
// "Helvetica". StyleSuffix and FillFontRecord choose their route by this answer.
bool IsBase14Font(const char* name) {
  if (name == nullptr) return false;
  for (int i = 0; i < kStandardFontCount; ++i)
    if (std::strcmp(name, StandardFontNames[i]) == 0) return true;
  return false;
}

bool IsJapaneseFontFamily(const char* name) { return HasAnyPrefix(name, kJapanese, std::size(kJapanese)); }
bool IsKoreanFontFamily(const char* name) { return HasAnyPrefix(name, kKorean, std::size(kKorean)); }
bool IsSimplifiedChineseFontFamily(const char* name) {
  return HasAnyPrefix(name, kSimplifiedChinese, std::size(kSimplifiedChinese));
}
bool IsTraditionalChineseFontFamily(const char* name) {
  return HasAnyPrefix(name, kTraditionalChinese, std::size(kTraditionalChinese));
}

// Works on prefixes and returns 0 for no CJK family. "MingLiU_HKSCS" gives 950 here but 0 from
// LibHaruCjkCodePage, which wants the whole family name.
uint32_t CjkFamilyCodePage(const char* name) {
  if (IsJapaneseFontFamily(name)) return 932;
  if (IsSimplifiedChineseFontFamily(name)) return 936;
  if (IsKoreanFontFamily(name)) return 949;
  if (IsTraditionalChineseFontFamily(name)) return 950;
  return 0;
}

uint32_t LibHaruCjkCodePage(const char* name, char* spelling, size_t size) {
  if (name == nullptr) return 0;
  // The family is the name up to its style (", Bold" or " Bold"); libHaru
  // knows only its own spellings, any other face (SimSun-ExtB,
  // MingLiU_HKSCS) fails the document if it is asked for.
  const size_t length = std::strcspn(name, ", ");
  // The length test rejects longer and shorter names. For "simsun Bold" the length is 6, so the
  // SimSun row matches, spelling becomes "SimSun Bold" and 936 is returned.
  for (const LibHaruCjkFont& font : kLibHaruCjkFonts) {
    if (std::strlen(font.name) != length || strncasecmp(name, font.name, length) != 0) continue;
    // The style tail is copied from name as it stands, so the two buffers must not overlap.
    // Spelling is written on a match only.
    if (spelling != nullptr && size > 0) std::snprintf(spelling, size, "%s%s", font.name, name + length);
    return font.codePage;
  }
  return 0;
}

// Serif matters for 932 and 949 only; the other two pages have one family here. A null result
// tells the caller that the page is not CJK.
const char* CharsetCjkFamily(uint32_t codePage, bool serif) {
  switch (codePage) {
    case 932: return serif ? "MS-Mincho" : "MS-Gothic";
    case 936: return "SimSun";
    case 949: return serif ? "Batang" : "Dotum";
    case 950: return "MingLiU";
    default: return nullptr;
  }
}

// The face name alone is not enough: MS-Gothic selected with code page 1252 gives 932 against
// 1252, hence false.
bool SelectedFontIsCjk() {
  const uint32_t page = LibHaruCjkCodePage(MetaState.fontFace, nullptr, 0);
  return page != 0 && static_cast<int>(page) == MetaState.fontCodePage && MetaState.selectedPdfFont != nullptr;
}

uint32_t CodePageForCharSet(uint8_t charSet) {
  switch (charSet) {
    case 0: return 1252;
    // DEFAULT_CHARSET follows the ANSI code page, but only if it is one of the listed pages; any
    // other value gives 1252.
    case 1: {
      constexpr int kKnown[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};
      for (int page : kKnown)
        if (page == gdi::kCodePageAnsi) return static_cast<uint32_t>(page);
      return 1252;
    }
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    // Unlisted character sets fall back to 1252, so the result is never 0.
    default: return 1252;
  }
}
