// The time-stamped log, the call trace and the last-error text.
#pragma once

#define ZBR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr int kLogMessageSize = 1024;

// One whole line: "HH:MM:SS " prefix, the message and a line end.
void LogLine(const char* format, ...) ZBR_PRINTF(1, 2);
// The time prefix and the message, no line end: the start of a trace line.
void LogCallStart(const char* format, ...) ZBR_PRINTF(1, 2);
// The message only.
void LogAppend(const char* format, ...) ZBR_PRINTF(1, 2);
// The message and a line end, no time.
void LogAppendLine(const char* format, ...) ZBR_PRINTF(1, 2);
// Formats the last-error text (cut to 1023 characters) and echoes it on
// standard output unless silent. ZBR_MakePDF is its one writer.
void SetLastErrorMessage(const char* format, ...) ZBR_PRINTF(1, 2);
// The text of the most recent failure; "" before the first.
const char* LastErrorMessage();
// Empties the last-error text without echoing anything.
void ClearLastErrorMessage();
// The echo on standard output.
void ConsolePrint(const char* prefix, const char* text, const char* end);

// Closes a held log file when keep is 0, then stores keep.
void SetLogKeepOpen(unsigned char keep);

// Trace endings; each does nothing when the trace is off.
int LogResult(int code);
int LogResultSuccess(int value);
void LogCallNoArgs(const char* name);

// The system-information lines that ZBR_Log writes.
void LogSystemInfo();
