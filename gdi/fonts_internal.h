// Pieces of the font layer shared by its files and reached by its tests.
// Not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gdi/fonts.h"

namespace gdi::detail {

// The table values the design metrics come from; 0 where a table or field
// is absent.
struct RawFontValues {
  int unitsPerEm = 0;
  bool hasOs2 = false;
  int winAscent = 0;
  int winDescent = 0;
  int avgCharWidth = 0;
  int strikeoutPosition = 0;
  int strikeoutSize = 0;
  int hheaAscender = 0;
  int hheaDescender = 0;        // negative below the baseline
  int bboxYMax = 0;
  int bboxYMin = 0;
  int meanAdvance = 0;          // of the non-zero advances, filled only when needed
  int maxAdvance = 0;
  int underlinePosition = 0;
  int underlineThickness = 0;
  bool fixedPitch = false;
};

// The fallback rules of FontMetrics applied to raw values.
FontMetrics DeriveFontMetrics(const RawFontValues& raw);

// Language (fontconfig's tag) and a few characters typical of a charset's
// script; nullptr and 0 for the Western and symbol charsets.
const char* CharsetLanguage(int charset);
size_t CharsetSample(int charset, const char32_t** chars);

// printf-style into a kFontErrorSize buffer; the format is always ours.
void SetError(char* error, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Copies NUL-terminated UTF-8 into a fixed buffer, cut at a character
// boundary; returns the bytes copied.
size_t CopyUtf8(char* out, size_t outSize, const char* in);

}  // namespace gdi::detail
