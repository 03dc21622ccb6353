/*
 * Turns the arguments of a traced call into text and hands the finished line to the log. TraceCall
 * picks an AppendTraceArg overload by argument type; the wrapper structs steer passwords and
 * window handles to their own forms.
 */
#include "core/trace.h"

#include <cmath>
#include <cstdio>

void AppendTraceArg(std::string& out, const char* text) {
  if (text == nullptr) {
    out += "NULL";
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void AppendTraceArg(std::string& out, int value) { out += std::to_string(value); }

// Shown as signed, so 4294967295 appears as -1.
void AppendTraceArg(std::string& out, unsigned int value) { out += std::to_string(static_cast<int>(value)); }

void AppendTraceArg(std::string& out, double value) { out += FormatTraceDouble(value); }

void AppendTraceArg(std::string& out, const void* address) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", reinterpret_cast<unsigned long>(address));
  out += text;
}

// The mask is fixed, so neither the length nor a null pointer shows.
void AppendTraceArg(std::string& out, PasswordArg) { out += "\"***\""; }

void AppendTraceArg(std::string& out, WindowHandleArg handle) {
  char text[16];
  snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(handle.value));
  out += text;
}

std::string FormatTraceDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double magnitude = std::fabs(value);
  double whole = std::trunc(magnitude);
  // Cuts instead of rounding: 2.999 becomes "2.99".
  int hundredths = static_cast<int>(std::trunc((magnitude - whole) * 100.0));
  if (hundredths > 99) hundredths = 99;
  // The largest double has 309 digits before the point, so 400 bytes hold it.
  char text[400];
  snprintf(text, sizeof text, "%s%.0f.%02d", value < 0 ? "-" : "", whole, hundredths);
  return text;
}

void WriteTraceStart(TraceStart start, const std::string& text) {
  if (start == TraceStart::Line) {
    LogLine("%s", text.c_str());
  } else {
    LogCallStart("%s", text.c_str());
  }
}
