/*
 * Looks up day and month names in the time locale that the environment selects. The first of
 * LC_ALL, LC_TIME and LANG that is set and not empty decides, once per process. Both lookups share
 * that locale and copy a name out only if it fits whole.
 */
#include "platform/locale_names.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The locale named by the environment for LC_TIME, created once.
locale_t TimeLocale() {
  static locale_t locale = [] {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* value = getenv(variable);
      if (value && *value) {
        name = value;
        break;
      }
    }
    locale_t made = newlocale(LC_TIME_MASK, name ? name : "C", static_cast<locale_t>(0));
    // A locale name the system does not know makes newlocale fail, so the C locale's English names
    // take over.
    return made ? made : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

bool Copy(const char* text, char* out, size_t size) {
  if (text == nullptr || *text == '\0' || strlen(text) + 1 > size) return false;
  memcpy(out, text, strlen(text) + 1);
  return true;
}

}  // namespace

bool LocaleDayName(int day, bool shortForm, char* out, size_t size) {
  if (day < 1 || day > 7 || TimeLocale() == static_cast<locale_t>(0)) return false;
  // Day 7 wraps to 0, since the langinfo day items start with Sunday.
  int posixDay = day % 7;  // 0 Sunday
  nl_item item = (shortForm ? ABDAY_1 : DAY_1) + posixDay;
  return Copy(nl_langinfo_l(item, TimeLocale()), out, size);
}

bool LocaleMonthName(int month, bool shortForm, char* out, size_t size) {
  if (month < 1 || month > 12 || TimeLocale() == static_cast<locale_t>(0)) return false;
  nl_item item = (shortForm ? ABMON_1 : MON_1) + (month - 1);
  return Copy(nl_langinfo_l(item, TimeLocale()), out, size);
}
