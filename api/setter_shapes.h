// The recurring shapes of the exported setters: bounded texts, ranges and
// colours in three forms. A null text is refused with the code of the
// setter's first text check and changes nothing.
#pragma once

#include "api/export_guard.h"
#include "core/settings.h"
#include "core/trace.h"
#include "include/zembra.h"

// Cut rule: a longer text is cut to max and kept, result 1.
int StoreTextCut(const char* text, char* field, int max);

// Silent cut: a longer text is cut with result 0; 1 means the stored text
// is empty (the option is off).
int StoreTextCutSilently(const char* text, char* field, int max);

// A path that does not fit is never stored cut: the option is switched off
// and the result is 1, as for an empty path.
int StorePathOrOff(const char* text, char* field, int max);

// Integer ranges compared as unsigned numbers: a negative value counts as
// above the range.
inline bool InRangeUnsigned(int value, unsigned low, unsigned high) {
  unsigned v = static_cast<unsigned>(value);
  return v >= low && v <= high;
}

// Closed double ranges; NaN is never inside.
inline bool InRange(double value, double low, double high) { return value >= low && value <= high; }

// 0, or firstCode + the index of the first component outside 0.0 to 1.0.
int CheckRealColor(double red, double green, double blue, int firstCode);
// 0, or firstCode + the index of the first component outside 0 to 255.
int CheckIntColor(int red, int green, int blue, int firstCode);

RgbColor RealColor(double red, double green, double blue);
RgbColor IntColor(int red, int green, int blue);

// One row per exported setter: trace, then evaluate the body and trace its
// result. `params` and `args` are parenthesised lists.
#define ZBR_EXPAND(...) __VA_ARGS__
// A call that throws returns 1, the setters' first failure code.
#define ZBR_SETTER(name, start, params, args, body)                     \
  extern "C" ZBR_API int name params {                                  \
    return GuardedExport(1, [&] {                                       \
      TraceCall(TraceStart::start, #name, ZBR_EXPAND args);            \
      return LogResult(body);                                           \
    });                                                                 \
  }

// A switch: no argument, no result.
#define ZBR_SWITCH(name, body)         \
  extern "C" ZBR_API void name(void) { \
    GuardedExportVoid([&] {            \
      LogCallNoArgs(#name);            \
      body;                            \
    });                                \
  }
