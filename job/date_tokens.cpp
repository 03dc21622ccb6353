/*
 * Turns the date and time tokens of a name into text. ExpandDateTimeTokens scans the name and
 * passes what follows each prefix to one of two matchers, which look it up in a table and append
 * the replacement. Numbers come from the time passed in, but day and month names come from the
 * shared DateNames, so FillDateNames has to run first, with the same date, or the two would
 * disagree.
 */
#include "job/date_tokens.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "platform/ascii.h"
#include "platform/locale_names.h"

DateNameSet DateNames;

namespace {

const char* const kEnglishDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kEnglishMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

// The "%.3s" format keeps the first three letters: "Wednesday" gives "Wed", and "May" stays "May".
// The array reference ties the DateNames fields to exactly 50 bytes; a field of another size would
// not compile here.
void EnglishFallback(const char* english, bool shortForm, char (&out)[50]) {
  snprintf(out, sizeof out, shortForm ? "%.3s" : "%s", english);
}

std::string Upper(const char* text) {
  std::string result = text;
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

// Sixteen bytes hold any 32-bit int, as the longest, -2147483648, takes 11 characters and a
// terminator.
std::string Number(const char* format, int value) {
  char text[16];
  snprintf(text, sizeof text, format, value);
  return text;
}

// The text includes the closing '>', so a prefix comparison matches only a whole token body: "M>"
// fits neither "MM>" nor "Month>", and the order of the rows does not matter. The kind has a
// meaning only within its own table's switch; 3 is the short day name for dates but the two-digit
// minute for times.
struct TokenRow {
  const char* text;
  int kind;
};

// Returns true and the replacement when text at p is a known token body.
bool MatchDateToken(const char* p, const LocalTimeParts& t, size_t* length, std::string* out) {
  static const TokenRow kRows[] = {{"DD>", 0},   {"Day>", 1},   {"DAY>", 2},   {"Dy>", 3},   {"DY>", 4},
                                   {"D>", 5},    {"MM>", 6},    {"YY>", 7},    {"YEAR>", 8}, {"Month>", 9},
                                   {"MONTH>", 10}, {"Mon>", 11}, {"MON>", 12}, {"M>", 13}};
  for (const TokenRow& row : kRows) {
    size_t n = strlen(row.text);
    // The comparison is case-sensitive, which is what tells "Day>" from "DAY>". It stops at the
    // terminator, so a token cut short at the end of the name just fails to match.
    if (strncmp(p, row.text, n) != 0) continue;
    *length = n;
    switch (row.kind) {
      case 0: out->append(Number("%02d", t.day)); break;
      case 1: out->append(DateNames.dayName); break;
      case 2: out->append(Upper(DateNames.dayName)); break;
      case 3: out->append(DateNames.dayNameShort); break;
      case 4: out->append(Upper(DateNames.dayNameShort)); break;
      case 5: out->append(Number("%d", t.day)); break;
      case 6: out->append(Number("%02d", t.month)); break;
      // Keeps the last two digits with a leading zero: 2007 gives "07".
      case 7: out->append(Number("%02d", t.year % 100)); break;
      case 8: out->append(Number("%d", t.year)); break;
      case 9: out->append(DateNames.monthName); break;
      case 10: out->append(Upper(DateNames.monthName)); break;
      case 11: out->append(DateNames.monthNameShort); break;
      case 12: out->append(Upper(DateNames.monthNameShort)); break;
      case 13: out->append(Number("%d", t.month)); break;
    }
    return true;
  }
  return false;
}

// Works as MatchDateToken does, but here "MM>" and "M>" mean the minute, not the month.
bool MatchTimeToken(const char* p, const LocalTimeParts& t, size_t* length, std::string* out) {
  static const TokenRow kRows[] = {{"HH>", 0}, {"H>", 1}, {"h>", 2},    {"MM>", 3},   {"M>", 4},
                                   {"SS>", 5}, {"S>", 6}, {"AMPM>", 7}, {"ampm>", 8}};
  for (const TokenRow& row : kRows) {
    size_t n = strlen(row.text);
    if (strncmp(p, row.text, n) != 0) continue;
    *length = n;
    switch (row.kind) {
      case 0: out->append(Number("%02d", t.hour)); break;
      case 1: out->append(Number("%d", t.hour)); break;
      case 2: out->append(Number("%d", t.hour % 12)); break;
      case 3: out->append(Number("%02d", t.minute)); break;
      case 4: out->append(Number("%d", t.minute)); break;
      case 5: out->append(Number("%02d", t.second)); break;
      case 6: out->append(Number("%d", t.second)); break;
      case 7: out->append(t.hour < 12 ? "AM" : "PM"); break;
      case 8: out->append(t.hour < 12 ? "am" : "pm"); break;
    }
    return true;
  }
  return false;
}

}  // namespace

void UpperCaseInPlace(char* text) {
  for (; *text; ++text) *text = AsciiUpper(*text);
}

void FillDateNames(const LocalTimeParts& time) {
  int weekday = time.weekday;                 // 0 Sunday
  int mondayFirst = weekday == 0 ? 7 : weekday;  // 1 Monday .. 7 Sunday
  // An out-of-range month, such as the 0 of an empty LocalTimeParts, becomes January, so that the
  // index month - 1 stays within 0 to 11.
  int month = (time.month >= 1 && time.month <= 12) ? time.month : 1;
  const char* englishDay = kEnglishDays[(weekday >= 0 && weekday <= 6) ? weekday : 0];
  const char* englishMonth = kEnglishMonths[month - 1];
  if (!LocaleDayName(mondayFirst, false, DateNames.dayName, sizeof DateNames.dayName))
    EnglishFallback(englishDay, false, DateNames.dayName);
  if (!LocaleDayName(mondayFirst, true, DateNames.dayNameShort, sizeof DateNames.dayNameShort))
    EnglishFallback(englishDay, true, DateNames.dayNameShort);
  if (!LocaleMonthName(month, false, DateNames.monthName, sizeof DateNames.monthName))
    EnglishFallback(englishMonth, false, DateNames.monthName);
  if (!LocaleMonthName(month, true, DateNames.monthNameShort, sizeof DateNames.monthNameShort))
    EnglishFallback(englishMonth, true, DateNames.monthNameShort);
}

bool ExpandDateTimeTokens(std::string& name, const LocalTimeParts& time) {
  std::string result;
  // p points into name's own buffer, so name must not change until the loop has ended.
  // Replacements go straight to result and are not scanned again for tokens.
  for (const char* p = name.c_str(); *p;) {
    bool date = strncmp(p, "<DT-", 4) == 0;
    bool clock = !date && strncmp(p, "<TM-", 4) == 0;
    if (!date && !clock) {
      result += *p++;
      continue;
    }
    // The prefix is consumed before its body is matched. With an unknown body nothing is inserted
    // and the scan goes on right behind the prefix, so "<DT-x>" leaves "x>".
    p += 4;
    size_t length = 0;
    std::string replacement;
    if (date ? MatchDateToken(p, time, &length, &replacement) : MatchTimeToken(p, time, &length, &replacement))
      p += length;
    result += replacement;
  }
  // The limit applies to the expanded text, so a long name with tokens may still fit; exactly
  // kMaxPath characters pass.
  if (result.size() > kMaxPath) return false;
  name = result;
  return true;
}
