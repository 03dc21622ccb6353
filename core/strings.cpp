/*
 * Copies text within a limit and rounds positive sizes.
 */
#include "core/strings.h"

// target needs max + 1 bytes, because copied can reach max.
int CopyBoundedString(const char* source, char* target, int max) {
  int copied = 0;
  while (copied < max && source[copied] != '\0') {
    target[copied] = source[copied];
    ++copied;
  }
  target[copied] = '\0';
  return source[copied] != '\0' ? 1 : 0;
}

int RoundToInt(double x) {
  int whole = static_cast<int>(x);
  return (x - whole >= 0.5) ? whole + 1 : whole;
}
