/*
 * Turns the raw arguments of setters into stored texts and colours. The three text helpers refuse
 * null alike and copy through one bounded copy, but differ in what becomes of a text that is too
 * long. Colours must pass a range check before conversion, because the converters test nothing
 * themselves.
 */
#include "api/setter_shapes.h"

#include <cstring>

#include "core/strings.h"

int StoreTextCut(const char* text, char* field, int max) {
  if (text == nullptr) return 1;
  return CopyBoundedString(text, field, max);
}

int StoreTextCutSilently(const char* text, char* field, int max) {
  if (text == nullptr) return 1;
  CopyBoundedString(text, field, max);
  return field[0] == '\0' ? 1 : 0;
}

int StorePathOrOff(const char* text, char* field, int max) {
  if (text == nullptr) return 1;
  if (strlen(text) > static_cast<size_t>(max)) {
    field[0] = '\0';
    return 1;
  }
  CopyBoundedString(text, field, max);
  return field[0] == '\0' ? 1 : 0;
}

int CheckRealColor(double red, double green, double blue, int firstCode) {
  const double components[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i)
    if (!InRange(components[i], 0.0, 1.0)) return firstCode + i;
  return 0;
}

// With firstCode 3, (10, 300, -1) returns 4: green fails first and blue is not reached.
int CheckIntColor(int red, int green, int blue, int firstCode) {
  const int components[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i)
    if (!InRangeUnsigned(components[i], 0, 255)) return firstCode + i;
  return 0;
}

RgbColor RealColor(double red, double green, double blue) {
  return RgbColor{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)};
}

RgbColor IntColor(int red, int green, int blue) {
  return RgbColor{static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                  static_cast<float>(blue) / 255.0f};
}
