// The call trace of the exported functions: each export names itself and
// its arguments, formatted by type, before it checks anything.
#pragma once

#include <string>

#include "core/log.h"
#include "core/settings.h"

// How a traced call starts: on an open line that the result ends, or as a
// whole line of its own with the result on the next line.
enum class TraceStart { Call, Line };

// Arguments that must not appear as given.
struct PasswordArg {
  const char* text;
};
struct WindowHandleArg {
  unsigned int value;
};

void AppendTraceArg(std::string& out, const char* text);
void AppendTraceArg(std::string& out, int value);
void AppendTraceArg(std::string& out, unsigned int value);
void AppendTraceArg(std::string& out, double value);
void AppendTraceArg(std::string& out, const void* address);
void AppendTraceArg(std::string& out, PasswordArg);
void AppendTraceArg(std::string& out, WindowHandleArg handle);

// "%d.%02d" of a double, keeping its sign and never overflowing.
std::string FormatTraceDouble(double value);

void WriteTraceStart(TraceStart start, const std::string& text);

template <typename... Args>
void TraceCall(TraceStart start, const char* name, Args... args) {
  if (!Settings.traceCalls) return;
  std::string text = name;
  text += '(';
  bool first = true;
  ((text += first ? "" : ", ", first = false, AppendTraceArg(text, args)), ...);
  text += ')';
  WriteTraceStart(start, text);
}
