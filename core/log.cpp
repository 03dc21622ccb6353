/*
 * Formats messages into a fixed buffer and sends them, as a prefix, a text and an ending, to the
 * log file and standard output. The variadic writers differ only in whether they add a time and a
 * line end, so a trace line can be opened by LogCallStart and finished later by LogResult.
 * Settings decide whether there is a file, whether it stays open between writes and whether the
 * console is silent. The last-error text has its own buffer and is echoed on the console without
 * going to the file.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"


namespace {

// Set by the first successful open while keepLogOpen is on, then reused by each write until
// SetLogKeepOpen(0) closes it.
FILE* HeldLogFile = nullptr;

// The pieces one writer call produces.
struct Piece {
  const char* prefix;
  const char* text;
  const char* end;
};

void FormatTimePrefix(char (&prefix)[16]) {
  LocalTimeParts now = CurrentLocalTime();
  snprintf(prefix, sizeof prefix, "%02d:%02d:%02d ", now.hour, now.minute, now.second);
}

void WritePiece(const Piece& piece) {
  if (Settings.logPath[0] != '\0') {
    FILE* file = HeldLogFile;
    if (file == nullptr) {
      // Append mode keeps earlier text when the file is reopened for each piece. If the open
      // fails, only the file part is skipped and the console still gets the piece.
      file = fopen(Settings.logPath, "ae");
      if (file != nullptr && Settings.keepLogOpen) HeldLogFile = file;
    }
    if (file != nullptr) {
      fputs(piece.prefix, file);
      fputs(piece.text, file);
      fputs(piece.end, file);
      if (file == HeldLogFile) {
        // A held file is not closed after the write, so the flush is what moves the piece out of
        // the stdio buffer.
        fflush(file);
      } else {
        fclose(file);
      }
    }
  }
  if (!Settings.silentRunning) ConsolePrint(piece.prefix, piece.text, piece.end);
}

void WriteFormatted(bool withTime, const char* end, const char* format, va_list args) {
  char message[kLogMessageSize];
  // Longer messages are cut to 1023 characters; the line end travels separately in the piece, so a
  // cut message still ends its line.
  vsnprintf(message, sizeof message, format, args);
  char prefix[16] = "";
  if (withTime) FormatTimePrefix(prefix);
  WritePiece(Piece{prefix, message, end});
}

}  // namespace

void LogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(true, "\n", format, args);
  va_end(args);
}

void LogCallStart(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(true, "", format, args);
  va_end(args);
}

void LogAppend(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(false, "", format, args);
  va_end(args);
}

void LogAppendLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(false, "\n", format, args);
  va_end(args);
}

namespace {
char LastErrorText[kLogMessageSize];
}  // namespace

void SetLastErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(LastErrorText, sizeof LastErrorText, format, args);
  va_end(args);
  if (!Settings.silentRunning) {
    char prefix[16];
    FormatTimePrefix(prefix);
    ConsolePrint(prefix, LastErrorText, "\n");
  }
}

const char* LastErrorMessage() { return LastErrorText; }

void ClearLastErrorMessage() { LastErrorText[0] = '\0'; }

void ConsolePrint(const char* prefix, const char* text, const char* end) {
  printf("%s%s%s", prefix, text, end);
  // An empty ending means the line is still open, so the flush waits for the piece that completes
  // it.
  if (*end) fflush(stdout);
}

void SetLogKeepOpen(unsigned char keep) {
  // Only closing happens here; with a nonzero keep, the next WritePiece opens the file and holds
  // it.
  if (keep == 0 && HeldLogFile != nullptr) {
    fclose(HeldLogFile);
    HeldLogFile = nullptr;
  }
  Settings.keepLogOpen = keep;
}

int LogResult(int code) {
  if (Settings.traceCalls) LogAppendLine(code == 0 ? " -> %d (success)" : " -> %d (failure)", code);
  return code;
}

// For results that are values and not status codes: 5 is traced as " -> 5 (success)", where
// LogResult would call it a failure.
int LogResultSuccess(int value) {
  if (Settings.traceCalls) LogAppendLine(" -> %d (success)", value);
  return value;
}

void LogCallNoArgs(const char* name) {
  if (Settings.traceCalls) LogLine("%s() -> (success)", name);
}

void LogSystemInfo() {
  static const char* const kVersionNames[] = {"Windows version unknown", "Windows 95", "Windows 98",
                                              "Windows ME", "Windows NT", "Windows 2000", "Windows XP",
                                              "Windows version unknown", "Windows 2003", "Windows Vista",
                                              "Windows 7"};
  int code = GetWindowsVersionCode();
  // Codes outside 0 to 10 fall back to row 0, which keeps the index inside the table.
  LogLine("%s", (code >= 0 && code <= 10) ? kVersionNames[code] : kVersionNames[0]);
  LocalTimeParts now = CurrentLocalTime();
  LogLine("Date: %d-%d-%d", now.year, now.month, now.day);
  LogLine("System Default Locale ID: %d", SystemLocaleId());
  LogLine("User Default Locale ID: %d", UserLocaleId());
  static const LocaleItem kItems[] = {LocaleItem::CountryName, LocaleItem::CountryCode, LocaleItem::LanguageName,
                                      LocaleItem::LanguageCode, LocaleItem::Codepage};
  static const char* const kLabels[] = {"Country Name", "Country Code", "Language Name", "Language Code",
                                        "Codepage"};
  // kItems and kLabels are matched by index, so a new item needs its label at the same position
  // and a higher loop bound.
  for (int i = 0; i < 5; ++i) {
    char value[500];
    LocaleInfo(kItems[i], value, sizeof value);
    LogLine("%s: %s", kLabels[i], value);
  }
}
