// Case-insensitive comparisons of names and extensions are ASCII-only, so
// they do not change with the host's locale.
#pragma once

#include <cstddef>
#include <cstring>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (*a == '\0') return true;
  }
}

// True when text is longer than suffix and ends with it (ASCII case ignored).
inline bool EndsWithNoCase(const char* text, const char* suffix) {
  size_t textLength = strlen(text);
  size_t suffixLength = strlen(suffix);
  if (textLength <= suffixLength) return false;
  return AsciiEqualNoCase(text + textLength - suffixLength, suffix);
}

// 0-15 for a hexadecimal digit, else -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
