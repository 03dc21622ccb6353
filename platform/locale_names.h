// Day and month names of the user's LC_TIME locale.
#pragma once

#include <cstddef>

// day: 1 Monday to 7 Sunday; month: 1 to 12. False when the locale cannot
// give the name or it does not fit size - 1 bytes.
bool LocaleDayName(int day, bool shortForm, char* out, size_t size);
bool LocaleMonthName(int month, bool shortForm, char* out, size_t size);
