// System and locale information for the log's system lines.
#pragma once

#include <cstddef>

// The version code the rest of the library expects; constant on Linux.
int GetWindowsVersionCode();

enum class LocaleItem { CountryName, CountryCode, LanguageName, LanguageCode, Codepage };

// Locale identifiers of the system default (LANG) and user (LC_ALL,
// LC_MESSAGES, LANG) locales, as Windows numbers them.
int SystemLocaleId();
int UserLocaleId();

// One item of the system default locale; empty when it cannot be told.
void LocaleInfo(LocaleItem item, char* value, size_t size);
