// Date and time tokens in output names and Bates texts.
#pragma once

#include <string>

#include "platform/clock.h"

struct DateNameSet {
  char dayName[50];
  char dayNameShort[50];
  char monthName[50];
  char monthNameShort[50];
};
extern DateNameSet DateNames;

// Fills DateNames for the given local date from the locale, each field
// falling back to the English name on its own.
void FillDateNames(const LocalTimeParts& time);

// Replaces every <DT-...> and <TM-...> token of name in place. False,
// leaving name unchanged, when the result would be longer than a path may
// be (260 characters).
bool ExpandDateTimeTokens(std::string& name, const LocalTimeParts& time);

// Upper case of ASCII letters in place.
void UpperCaseInPlace(char* text);
