#include "job/bates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "job/date_tokens.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/job_state.h"
#include "pdfext/pdfext.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

[[noreturn]] void CounterFileError(const char* path, const char* problem) {
  char message[400];
  snprintf(message, sizeof message, "Bates counter file [%s] %s", path, problem);
  RaiseJobError(message);
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first number of the text as "%ld" reads it (blanks skipped, optional
// sign, digits), kept as its 32-bit value: digits beyond that range wrap
// instead of overflowing.
bool ReadCounterNumber(const std::string& text, uint32_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  uint32_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>(text[i] - '0');
  *value = negative ? 0u - n : n;
  return true;
}

// The counter file of the document being made. It is locked from the first
// Bates page until the document is saved or given up, so that runs sharing
// it never hand out a number twice, and it is rewritten only for a saved
// PDF: a run that fails leaves the number where it was.
struct CounterFile {
  bool looked = false;    // opened (or found missing) for this document
  int fd = -1;
  bool writable = false;  // the new number can be written back
  bool created = false;   // made by this document: removed unless it is saved
  bool holds = false;     // the file holds `number` (as read, or after a page)
  uint32_t number = 0;
  std::string path;
};

CounterFile Counter;

void CloseCounter() {
  if (Counter.fd >= 0) close(Counter.fd);  // also releases the lock
  Counter = CounterFile{};
}

// Opens the file for reading and writing, or for reading where it may not
// be written, or creates it, into Counter; false when it neither exists nor
// can be made.
bool OpenCounter(const char* path) {
  Counter.created = false;
  Counter.writable = true;
  int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    {
      TerminatingSignalsHeld held;
      fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd >= 0) TrackCreatedFile(path);
    }
    if (fd >= 0) {
      Counter.created = true;
    } else if (errno == EEXIST) {
      return OpenCounter(path);
    } else {
      // Missing, and it cannot be made: every page takes the start number.
      return false;
    }
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) {
    Counter.writable = false;
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    CounterFileError(path, "could not be read");
  }
  Counter.fd = fd;
  struct stat st;
  // Only a regular file is used: a FIFO or a device is refused, never
  // waited on.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) CounterFileError(path, "does not hold a number");
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

// True when the locked descriptor is still the file under the name: a run
// that gave up may have removed the file it had made while this one waited.
bool CounterStillNamed(const char* path) {
  struct stat held, named;
  return fstat(Counter.fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void LookAtCounter(const char* path) {
  for (;;) {
    CloseCounter();
    Counter.looked = true;
    Counter.path = path;
    if (!OpenCounter(path)) {
      Counter.writable = false;
      return;
    }
    if (flock(Counter.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      LogLine("Waiting for Bates counter file [%s], which another run is using", path);
      while (flock(Counter.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    if (CounterStillNamed(path)) break;
  }
  if (Counter.created) return;
  std::string text;
  char buffer[4096];
  for (off_t at = 0; text.size() < (1u << 20);) {
    ssize_t n = pread(Counter.fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) CounterFileError(path, "could not be read");
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  // A counter that exists but cannot be trusted is never replaced by the
  // start number: that would hand out numbers a second time.
  if (!ReadCounterNumber(text, &Counter.number)) CounterFileError(path, "does not hold a number");
  Counter.holds = true;
}

// The Bates number of this page. With a counter file the number follows the
// one the file holds; without one it is always batesNumber.
uint32_t AdvanceCounter() {
  uint32_t number = static_cast<uint32_t>(Settings.batesNumber);
  const char* path = Settings.batesFile;
  if (path[0] == '\0') return number;
  if (!Counter.looked || Counter.path != path) LookAtCounter(path);
  if (Counter.holds) {
    number = Counter.number;
    const uint32_t step = static_cast<uint32_t>(Settings.batesIncrement);
    if (UINT32_MAX - number < step) {
      number = 1;
    } else if (step != 0) {
      number += step;
    } else if (Document.PageCounter == 1) {
      // Increment 0: one number per document.
      number += 1;
    }
  }
  // A file that cannot be written keeps its number for the next page.
  if (Counter.writable) {
    Counter.number = number;
    Counter.holds = true;
  }
  return number;
}

// A token's value: a span of text that need not be terminated.
struct Value {
  const char* text = "";
  size_t length = 0;
};

Value Span(const char* text) { return Value{text, strlen(text)}; }

struct TokenRow {
  const char* text;
  int kind;
};

// A field in upper case, in the caller's buffer.
Value Upper(const char* field, char (&buffer)[64]) {
  snprintf(buffer, sizeof buffer, "%s", field);
  UpperCaseInPlace(buffer);
  return Span(buffer);
}

Value Number(const char* format, int number, char (&buffer)[64]) {
  snprintf(buffer, sizeof buffer, format, number);
  return Span(buffer);
}

// The text after "DT-"; 0 when none of the date texts follows.
size_t MatchDate(const char* p, const LocalTimeParts& t, char (&buffer)[64], Value* value) {
  static const TokenRow kRows[] = {{"DD", 0},     {"Day", 1},  {"DAY", 2},  {"Dy", 3},   {"DY", 4},
                                   {"D", 5},      {"MM", 6},   {"YY", 7},   {"YEAR", 8}, {"Month", 9},
                                   {"MONTH", 10}, {"Mon", 11}, {"MON", 12}, {"M", 13}};
  for (const TokenRow& row : kRows) {
    const size_t n = strlen(row.text);
    if (strncmp(p, row.text, n) != 0) continue;
    switch (row.kind) {
      case 0: *value = Number("%02d", t.day, buffer); break;
      case 1: *value = Span(DateNames.dayName); break;
      case 2: *value = Upper(DateNames.dayName, buffer); break;
      case 3: *value = Span(DateNames.dayNameShort); break;
      case 4: *value = Upper(DateNames.dayNameShort, buffer); break;
      case 5: *value = Number("%d", t.day, buffer); break;
      case 6: *value = Number("%02d", t.month, buffer); break;
      case 7: *value = Number("%02d", t.year % 100, buffer); break;
      case 8: *value = Number("%d", t.year, buffer); break;
      case 9: *value = Span(DateNames.monthName); break;
      case 10: *value = Upper(DateNames.monthName, buffer); break;
      case 11: *value = Span(DateNames.monthNameShort); break;
      case 12: *value = Upper(DateNames.monthNameShort, buffer); break;
      default: *value = Number("%d", t.month, buffer); break;
    }
    return n;
  }
  return 0;
}

// The text after "TM-"; 0 when none of the time texts follows.
size_t MatchTime(const char* p, const LocalTimeParts& t, char (&buffer)[64], Value* value) {
  static const TokenRow kRows[] = {{"HH", 0}, {"H", 1}, {"h", 2},    {"MM", 3},  {"M", 4},
                                   {"SS", 5}, {"S", 6}, {"AMPM", 7}, {"ampm", 8}};
  for (const TokenRow& row : kRows) {
    const size_t n = strlen(row.text);
    if (strncmp(p, row.text, n) != 0) continue;
    switch (row.kind) {
      case 0: *value = Number("%02d", t.hour, buffer); break;
      case 1: *value = Number("%d", t.hour, buffer); break;
      case 2: *value = Number("%d", t.hour % 12, buffer); break;
      case 3: *value = Number("%02d", t.minute, buffer); break;
      case 4: *value = Number("%d", t.minute, buffer); break;
      case 5: *value = Number("%02d", t.second, buffer); break;
      case 6: *value = Number("%d", t.second, buffer); break;
      case 7: *value = Span(t.hour < 12 ? "AM" : "PM"); break;
      default: *value = Span(t.hour < 12 ? "am" : "pm"); break;
    }
    return n;
  }
  return 0;
}

// The text after "FN-"; 0 when none of the name texts follows.
size_t MatchFileName(const char* p, const char* path, Value* value) {
  const char* file = FileNamePart(path);
  if (strncmp(p, "Path", 4) == 0) {
    *value = Span(path);
  } else if (strncmp(p, "File", 4) == 0) {
    *value = Span(file);
  } else if (strncmp(p, "Name", 4) == 0) {
    const char* dot = strrchr(file, '.');
    *value = Value{file, dot ? static_cast<size_t>(dot - file) : strlen(file)};
  } else {
    return 0;
  }
  return 4;
}

// A number zero-padded to the length of a run of 2 or more letters.
Value PaddedNumber(long number, size_t run, size_t cap, char (&buffer)[64]) {
  if (run >= 2) {
    snprintf(buffer, sizeof buffer, "%0*ld", static_cast<int>(std::min(run, cap)), number);
  } else {
    snprintf(buffer, sizeof buffer, "%ld", number);
  }
  return Span(buffer);
}

size_t RunOf(const char* p, char letter) {
  size_t n = 0;
  while (p[n] == letter) ++n;
  return n;
}

// When a token head starts at p: the characters it takes (head included)
// and its value; 0 for an ordinary character.
size_t MatchToken(const char* p, const char* path, uint32_t number, const LocalTimeParts& time, char (&buffer)[64],
                  Value* value) {
  *value = Value{};
  if (strncmp(p, "BN-", 3) == 0) {
    size_t run = RunOf(p + 3, 'B');
    *value = PaddedNumber(static_cast<int32_t>(number), run, 10, buffer);
    return 3 + run;
  }
  if (strncmp(p, "PG-", 3) == 0) {
    size_t run = RunOf(p + 3, 'P');
    *value = PaddedNumber(Document.PageCounter, run, 4, buffer);
    return 3 + run;
  }
  // An unknown text after a head leaves the head out and the text in.
  if (strncmp(p, "DT-", 3) == 0) return 3 + MatchDate(p + 3, time, buffer, value);
  if (strncmp(p, "TM-", 3) == 0) return 3 + MatchTime(p + 3, time, buffer, value);
  if (strncmp(p, "FN-", 3) == 0) return 3 + MatchFileName(p + 3, path, value);
  return 0;
}

struct FontMetrics {
  float ascent;   // above the baseline, points
  float descent;  // below the baseline, points (positive)
};

FontMetrics CurrentFontMetrics(HPDF_Page page) {
  HPDF_Font font = HPDF_Page_GetCurrentFont(page);
  CheckPdf();
  const float size = HPDF_Page_GetCurrentFontSize(page);
  CheckPdf();
  const HPDF_INT ascent = HPDF_Font_GetAscent(font);
  CheckPdf();
  const HPDF_INT descent = HPDF_Font_GetDescent(font);
  CheckPdf();
  return FontMetrics{size * static_cast<float>(ascent) / 1000.0f, -(size * static_cast<float>(descent) / 1000.0f)};
}

struct BatesLine {
  int start;  // in the text, "<F2>" included
  int font;   // 1 or 2
  float height;
  float width;
};

// Ends every line at its '~' and fills the line table; the count.
int SplitLines(char (&text)[kBatesTextSize], BatesLine (&lines)[kBatesTextSize]) {
  int count = 0;
  lines[count++] = BatesLine{0, 1, 0, 0};
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] != '~') continue;
    text[i] = '\0';
    lines[count++] = BatesLine{i + 1, 1, 0, 0};
  }
  for (int k = 0; k < count; ++k)
    if (strncmp(text + lines[k].start, "<F2>", 4) == 0) lines[k].font = 2;
  return count;
}

const char* ShownText(const char* text, const BatesLine& line) { return text + line.start + (line.font == 2 ? 4 : 0); }

void DrawBox(HPDF_Page page, float left, float bottom, float width, float height) {
  const int mode = Settings.batesBoxMode;
  if (mode != kBatesBoxFilled && mode != kBatesBoxBorder) return;
  const RgbColor& border = Settings.batesBoxBorder;
  HPDF_Page_SetRGBStroke(page, border.red, border.green, border.blue);
  CheckPdf();
  if (mode == kBatesBoxFilled) {
    const RgbColor& fill = Settings.batesBoxFill;
    HPDF_Page_SetRGBFill(page, fill.red, fill.green, fill.blue);
    CheckPdf();
  }
  HPDF_Page_Rectangle(page, left, bottom, width, height);
  CheckPdf();
  if (mode == 1) {
    HPDF_Page_FillStroke(page);
  } else {
    HPDF_Page_Stroke(page);
  }
  CheckPdf();
}

}  // namespace

bool RgbEqual(const RgbColor& a, const RgbColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

void ApplyFontBlock(HPDF_Page page, const FontBlock& block) {
  if (block.fontId < 1 || block.fontId > kStandardFontCount) RaiseJobError("Text font is not a standard font");
  HPDF_Font font = static_cast<HPDF_Font>(StandardFontTable[block.fontId - 1].font);
  if (font == nullptr) RaiseJobError("Text font is not loaded into the document");
  HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(block.size));
  CheckPdf();
  const bool strokeToo = block.mode == 2 && !RgbEqual(block.stroke, block.fill);
  if (block.mode != 1 && block.mode != 2) return;
  HPDF_Page_SetTextRenderingMode(page, strokeToo ? HPDF_FILL_THEN_STROKE : HPDF_FILL);
  CheckPdf();
  if (strokeToo) {
    HPDF_Page_SetRGBStroke(page, block.stroke.red, block.stroke.green, block.stroke.blue);
    CheckPdf();
  }
  HPDF_Page_SetRGBFill(page, block.fill.red, block.fill.green, block.fill.blue);
  CheckPdf();
}

void KeepBatesCounter() {
  if (Counter.fd >= 0 && Counter.writable && Counter.holds) {
    char text[16];
    int length = snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(Counter.number)));
    // Written over the old number, then cut to its length: the file never
    // stands empty.
    if (pwrite(Counter.fd, text, static_cast<size_t>(length), 0) == length && ftruncate(Counter.fd, length) == 0) {
      fsync(Counter.fd);
    }
  }
  if (Counter.created) ForgetCreatedFile(Counter.path.c_str());
  CloseCounter();
}

void DropBatesCounter() {
  // Removed while still locked: a run waiting for it sees that and looks again.
  if (Counter.created) {
    unlink(Counter.path.c_str());
    ForgetCreatedFile(Counter.path.c_str());
  }
  CloseCounter();
}

void ExpandBatesText(const char* path, char (&out)[kBatesTextSize], const LocalTimeParts& startTime) {
  const uint32_t number = AdvanceCounter();
  memset(out, 0, sizeof out);
  size_t used = 0;
  size_t room = kBatesTextSize - 1;
  char buffer[64];
  for (const char* p = Settings.batesFormat; room >= 1 && *p != '\0';) {
    Value value;
    const size_t taken = MatchToken(p, path, number, startTime, buffer, &value);
    if (taken == 0) {
      out[used++] = *p++;
      --room;
      continue;
    }
    p += taken;
    // A value longer than the room left is cut, and the text ends there.
    const size_t length = std::min(value.length, room);
    memcpy(out + used, value.text, length);
    used += length;
    room -= length;
    if (length < value.length) break;
  }
}

void DrawBatesText(HPDF_Page page, const char* imagePath, const LocalTimeParts& startTime) {
  char expanded[kBatesTextSize];
  ExpandBatesText(imagePath, expanded, startTime);
  if (Settings.logBatesNumber) LogLine("Bates Number: %s", expanded);

  // The standard fonts draw WinAnsi bytes; no character takes more bytes
  // there than in UTF-8, so the text still fits its buffer.
  std::string winAnsi;
  if (Utf8ToWinAnsi(expanded, winAnsi) < 0) RaiseJobError("Bates text could not be converted: out of memory");
  char text[kBatesTextSize] = {};
  memcpy(text, winAnsi.data(), std::min(winAnsi.size(), sizeof text - 1));

  ApplyFontBlock(page, Settings.batesFont2);
  const FontMetrics font2 = CurrentFontMetrics(page);
  ApplyFontBlock(page, Settings.batesFont1);
  const FontMetrics font1 = CurrentFontMetrics(page);

  BatesLine lines[kBatesTextSize];
  const int count = SplitLines(text, lines);
  float widest = 0;
  float total = static_cast<float>(count - 1);  // one point between lines
  for (int k = 0; k < count; ++k) {
    BatesLine& line = lines[k];
    ApplyFontBlock(page, line.font == 2 ? Settings.batesFont2 : Settings.batesFont1);
    const FontMetrics& metrics = line.font == 2 ? font2 : font1;
    line.height = metrics.ascent + metrics.descent;
    line.width = HPDF_Page_TextWidth(page, ShownText(text, line));
    CheckPdf();
    widest = std::max(widest, line.width);
    total += line.height;
  }
  const FontMetrics& first = lines[0].font == 2 ? font2 : font1;
  const float a0 = first.ascent, d0 = first.descent, h0 = lines[0].height;
  const float dLast = (lines[count - 1].font == 2 ? font2 : font1).descent;

  const float pageWidth = HPDF_Page_GetWidth(page);
  CheckPdf();
  const float pageHeight = HPDF_Page_GetHeight(page);
  CheckPdf();
  const int rotation = Settings.batesRotation;
  // At 0 or 180 degrees the lines run across the page; at 90 or 270 the
  // widest line runs up the page and the stack of lines across it.
  const bool level = rotation != 90 && rotation != 270;
  const float spanX = level ? widest : total;
  const float spanY = level ? total : widest;

  float x, y;
  switch (Settings.batesVertical) {
    case kAlignStart: y = level ? pageHeight - (total - d0) : pageHeight - spanY; break;
    case kAlignCentre: y = pageHeight * 0.5f - spanY * 0.5f; break;
    default: y = level ? dLast : 0.0f; break;
  }
  switch (Settings.batesHorizontal) {
    case kAlignStart: x = level ? 0.0f : a0; break;
    case kAlignCentre: x = level ? pageWidth * 0.5f - spanX * 0.5f : pageWidth * 0.5f + d0; break;
    default: x = level ? pageWidth - spanX : pageWidth - d0; break;
  }

  float boxLeft = x - d0, boxBottom = y - 2.0f * d0;
  if (!level) {
    boxLeft = rotation == 90 ? x - h0 : x - total - d0;
    boxBottom = y - font1.descent;
  }
  DrawBox(page, boxLeft, boxBottom, spanX + 2.0f * d0, spanY + 2.0f * d0);

  switch (rotation) {
    case 90: x -= h0; break;
    case 180:
      x += widest;
      y -= a0 - d0;
      break;
    case 270: y += widest; break;
    default: y += total; break;
  }

  const double angle = rotation * 3.141592 / 180;
  const float a = static_cast<float>(std::cos(angle));
  const float b = static_cast<float>(std::sin(angle));
  const float c = static_cast<float>(-std::sin(angle));
  const float d = static_cast<float>(std::cos(angle));

  for (int k = 0; k < count; ++k) {
    const BatesLine& line = lines[k];
    if (text[line.start] != '\0') ApplyFontBlock(page, line.font == 2 ? Settings.batesFont2 : Settings.batesFont1);
    const float step = line.height + 1.0f;
    switch (rotation) {
      case 90: x += step; break;
      case 180: y += step; break;
      case 270: x -= step; break;
      default: y -= step; break;
    }
    const char* shown = ShownText(text, line);
    if (*shown == '\0') continue;
    HPDF_Page_BeginText(page);
    CheckPdf();
    HPDF_Page_SetTextMatrix(page, a, b, c, d, x, y);
    CheckPdf();
    HPDF_Page_ShowText(page, shown);
    CheckPdf();
    HPDF_Page_EndText(page);
    CheckPdf();
  }
}
