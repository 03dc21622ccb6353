/*
 * Answers locale questions from a fixed table keyed by POSIX locale names. The environment gives a
 * name, the table is searched for a row whose prefix starts that name, and a neutral row stands in
 * when nothing matches. The system locale follows LANG alone, while the user's identifier tries
 * LC_ALL and LC_MESSAGES first. The environment is read anew on each call, so a change to it shows
 * in the next answer.
 */
#include "platform/sysinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct LocaleRow {
  const char* prefix;  // language_TERRITORY as in POSIX locale names
  int lcid;
  const char* country;
  const char* countryCode;
  const char* language;
  const char* codepage;
};

// Common locales; anything else reports the neutral "C" row.
const LocaleRow kLocales[] = {
    {"en_US", 0x0409, "United States", "1", "English (United States)", "1252"},
    {"en_GB", 0x0809, "United Kingdom", "44", "English (United Kingdom)", "1252"},
    {"en_AU", 0x0C09, "Australia", "61", "English (Australia)", "1252"},
    {"en_CA", 0x1009, "Canada", "2", "English (Canada)", "1252"},
    {"de_DE", 0x0407, "Germany", "49", "German (Germany)", "1252"},
    {"de_AT", 0x0C07, "Austria", "43", "German (Austria)", "1252"},
    {"de_CH", 0x0807, "Switzerland", "41", "German (Switzerland)", "1252"},
    {"fr_FR", 0x040C, "France", "33", "French (France)", "1252"},
    {"fr_CA", 0x0C0C, "Canada", "2", "French (Canada)", "1252"},
    {"es_ES", 0x0C0A, "Spain", "34", "Spanish (Spain)", "1252"},
    {"es_MX", 0x080A, "Mexico", "52", "Spanish (Mexico)", "1252"},
    {"it_IT", 0x0410, "Italy", "39", "Italian (Italy)", "1252"},
    {"nl_NL", 0x0413, "Netherlands", "31", "Dutch (Netherlands)", "1252"},
    {"pt_BR", 0x0416, "Brazil", "55", "Portuguese (Brazil)", "1252"},
    {"pt_PT", 0x0816, "Portugal", "351", "Portuguese (Portugal)", "1252"},
    {"sv_SE", 0x041D, "Sweden", "46", "Swedish (Sweden)", "1252"},
    {"da_DK", 0x0406, "Denmark", "45", "Danish (Denmark)", "1252"},
    {"nb_NO", 0x0414, "Norway", "47", "Norwegian Bokmal (Norway)", "1252"},
    {"fi_FI", 0x040B, "Finland", "358", "Finnish (Finland)", "1252"},
    {"pl_PL", 0x0415, "Poland", "48", "Polish (Poland)", "1250"},
    {"cs_CZ", 0x0405, "Czech Republic", "420", "Czech (Czech Republic)", "1250"},
    {"hu_HU", 0x040E, "Hungary", "36", "Hungarian (Hungary)", "1250"},
    {"ru_RU", 0x0419, "Russia", "7", "Russian (Russia)", "1251"},
    {"el_GR", 0x0408, "Greece", "30", "Greek (Greece)", "1253"},
    {"tr_TR", 0x041F, "Turkey", "90", "Turkish (Turkey)", "1254"},
    {"he_IL", 0x040D, "Israel", "972", "Hebrew (Israel)", "1255"},
    {"ar_SA", 0x0401, "Saudi Arabia", "966", "Arabic (Saudi Arabia)", "1256"},
    {"th_TH", 0x041E, "Thailand", "66", "Thai (Thailand)", "874"},
    {"ja_JP", 0x0411, "Japan", "81", "Japanese (Japan)", "932"},
    {"zh_CN", 0x0804, "People's Republic of China", "86", "Chinese (PRC)", "936"},
    {"ko_KR", 0x0412, "Korea", "82", "Korean (Korea)", "949"},
    {"zh_TW", 0x0404, "Taiwan", "886", "Chinese (Taiwan)", "950"},
};
// Shares its identifier with en_US but leaves the texts empty, so LocaleInfo has to tell it apart
// by its address.
const LocaleRow kNeutral = {"C", 0x0409, "", "", "", "1252"};

// The list ends with nullptr. A variable set to an empty string counts as unset, so the next one
// is tried.
const char* LocaleName(const char* const* variables) {
  for (const char* const* v = variables; *v; ++v) {
    const char* value = getenv(*v);
    if (value && *value) return value;
  }
  return "C";
}

const LocaleRow& RowFor(const char* name) {
  // Comparing only the prefix lets de_DE.UTF-8 or de_DE@euro find the de_DE row; a bare de matches
  // no row and gets kNeutral.
  for (const LocaleRow& row : kLocales)
    if (strncmp(name, row.prefix, strlen(row.prefix)) == 0) return row;
  return kNeutral;
}

const LocaleRow& SystemRow() {
  static const char* const kVars[] = {"LANG", nullptr};
  return RowFor(LocaleName(kVars));
}

}  // namespace

int GetWindowsVersionCode() { return 10; }

int SystemLocaleId() { return SystemRow().lcid; }

int UserLocaleId() {
  static const char* const kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG", nullptr};
  return RowFor(LocaleName(kVars)).lcid;
}

void LocaleInfo(LocaleItem item, char* value, size_t size) {
  // With no room, not even the terminator could be written.
  if (size == 0) return;
  const LocaleRow& row = SystemRow();
  // Must live until the snprintf at the end, because text may point into it; 0x0407 gives 0407.
  char languageCode[8];
  snprintf(languageCode, sizeof languageCode, "%04x", static_cast<unsigned>(row.lcid));
  const char* text = "";
  switch (item) {
    case LocaleItem::CountryName: text = row.country; break;
    case LocaleItem::CountryCode: text = row.countryCode; break;
    case LocaleItem::LanguageName: text = row.language; break;
    // Without the address test an unknown locale would report 0409, as if it were United States
    // English.
    case LocaleItem::LanguageCode: text = (&row == &kNeutral) ? "" : languageCode; break;
    case LocaleItem::Codepage: text = row.codepage; break;
  }
  // A text that is too long is cut to size - 1 bytes.
  snprintf(value, size, "%s", text);
}
