// Strict decoding of CCITT Group 4 (T.6) data, to decide whether a TIFF
// page's strip can go into a PDF unchanged. Decoders agree on valid data and
// part ways on faults: libtiff clips a run that passes the row's end and
// goes on, poppler reports it and repairs the row its own way. So nothing
// that needs repairing is accepted. Only changing elements are tracked; the
// pixels are made only when asked for.
#include "imaging/ccitt_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace imaging {
namespace {

// ---- code tables (T.4 run lengths, T.6 modes) ---------------------------------

struct Code {
  const char* bits;
  int16_t run;
};

constexpr Code kWhiteCodes[] = {
    {"00110101", 0},    {"000111", 1},      {"0111", 2},        {"1000", 3},        {"1011", 4},
    {"1100", 5},        {"1110", 6},        {"1111", 7},        {"10011", 8},       {"10100", 9},
    {"00111", 10},      {"01000", 11},      {"001000", 12},     {"000011", 13},     {"110100", 14},
    {"110101", 15},     {"101010", 16},     {"101011", 17},     {"0100111", 18},    {"0001100", 19},
    {"0001000", 20},    {"0010111", 21},    {"0000011", 22},    {"0000100", 23},    {"0101000", 24},
    {"0101011", 25},    {"0010011", 26},    {"0100100", 27},    {"0011000", 28},    {"00000010", 29},
    {"00000011", 30},   {"00011010", 31},   {"00011011", 32},   {"00010010", 33},   {"00010011", 34},
    {"00010100", 35},   {"00010101", 36},   {"00010110", 37},   {"00010111", 38},   {"00101000", 39},
    {"00101001", 40},   {"00101010", 41},   {"00101011", 42},   {"00101100", 43},   {"00101101", 44},
    {"00000100", 45},   {"00000101", 46},   {"00001010", 47},   {"00001011", 48},   {"01010010", 49},
    {"01010011", 50},   {"01010100", 51},   {"01010101", 52},   {"00100100", 53},   {"00100101", 54},
    {"01011000", 55},   {"01011001", 56},   {"01011010", 57},   {"01011011", 58},   {"01001010", 59},
    {"01001011", 60},   {"00110010", 61},   {"00110011", 62},   {"00110100", 63},   {"11011", 64},
    {"10010", 128},     {"010111", 192},    {"0110111", 256},   {"00110110", 320},  {"00110111", 384},
    {"01100100", 448},  {"01100101", 512},  {"01101000", 576},  {"01100111", 640},  {"011001100", 704},
    {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

constexpr Code kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes of both colours for runs from 1792 on.
constexpr Code kExtendedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

constexpr int kWhiteBits = 12;  // longest white code
constexpr int kBlackBits = 13;  // longest black code
constexpr int kModeBits = 7;    // longest mode code

struct RunEntry {
  int16_t run = 0;
  uint8_t length = 0;  // 0: no code starts with these bits
};

template <int Bits>
struct RunTable {
  std::array<RunEntry, (1u << Bits)> entries{};
  bool clash = false;  // two codes share a prefix: a typing error in a list
};

// The entries of a table of `bits` index bits that a code starts: its
// length, and the first of the 2^(bits - length) entries.
struct CodeSpan {
  int length = 0;
  uint32_t first = 0;
  uint32_t count = 0;
};

constexpr CodeSpan SpanOf(const char* code, int bits) {
  CodeSpan span;
  uint32_t value = 0;
  for (; code[span.length] != '\0'; ++span.length) value = (value << 1) | (code[span.length] == '1' ? 1u : 0u);
  span.first = value << (bits - span.length);
  span.count = 1u << (bits - span.length);
  return span;
}

template <int Bits, size_t N>
constexpr void AddCodes(RunTable<Bits>& table, const Code (&codes)[N]) {
  for (const Code& c : codes) {
    const CodeSpan span = SpanOf(c.bits, Bits);
    for (uint32_t k = span.first; k < span.first + span.count; ++k) {
      if (table.entries[k].length != 0) table.clash = true;
      table.entries[k] = RunEntry{c.run, static_cast<uint8_t>(span.length)};
    }
  }
}

template <int Bits, size_t N>
constexpr RunTable<Bits> BuildRunTable(const Code (&codes)[N]) {
  RunTable<Bits> table;
  AddCodes(table, codes);
  AddCodes(table, kExtendedMakeUp);
  return table;
}

constexpr RunTable<kWhiteBits> kWhite = BuildRunTable<kWhiteBits>(kWhiteCodes);
constexpr RunTable<kBlackBits> kBlack = BuildRunTable<kBlackBits>(kBlackCodes);
static_assert(!kWhite.clash && !kBlack.clash, "run-length codes overlap");

enum class Mode : uint8_t { kNone, kPass, kHorizontal, kVertical };

struct ModeEntry {
  Mode mode = Mode::kNone;
  int8_t offset = 0;  // vertical: a1 - b1
  uint8_t length = 0;
};

constexpr std::array<ModeEntry, (1u << kModeBits)> BuildModeTable() {
  struct ModeCode {
    const char* bits;
    Mode mode;
    int8_t offset;
  };
  // 0000001 (extensions, uncompressed mode) and 0000000 (end of line, fill)
  // are left out: neither belongs inside G4 rows.
  constexpr ModeCode kCodes[] = {
      {"1", Mode::kVertical, 0},        {"011", Mode::kVertical, 1},      {"010", Mode::kVertical, -1},
      {"001", Mode::kHorizontal, 0},    {"0001", Mode::kPass, 0},         {"000011", Mode::kVertical, 2},
      {"000010", Mode::kVertical, -2},  {"0000011", Mode::kVertical, 3},  {"0000010", Mode::kVertical, -3},
  };
  std::array<ModeEntry, (1u << kModeBits)> table{};
  for (const ModeCode& c : kCodes) {
    const CodeSpan span = SpanOf(c.bits, kModeBits);
    for (uint32_t k = span.first; k < span.first + span.count; ++k)
      table[k] = ModeEntry{c.mode, c.offset, static_cast<uint8_t>(span.length)};
  }
  return table;
}

constexpr std::array<ModeEntry, (1u << kModeBits)> kModes = BuildModeTable();

// One step of the decoder: the V0 codes that come first (at most 8), then
// the code after them when the next kStepBits bits hold all of it.
constexpr int kStepBits = 12;
constexpr int kMaxOnes = 8;

enum class StepKind : uint8_t { kOnes, kVertical, kPass, kHorizontal, kNoMode };

struct StepEntry {
  uint8_t ones = 0;
  StepKind kind = StepKind::kOnes;
  int8_t offset = 0;   // vertical: a1 - b1
  uint8_t length = 0;  // bits taken: the V0 codes and the code after them
};

constexpr std::array<StepEntry, (1u << kStepBits)> BuildStepTable() {
  std::array<StepEntry, (1u << kStepBits)> table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits) {
    int ones = 0;
    while (ones < kStepBits && (bits & (1u << (kStepBits - 1 - ones))) != 0) ++ones;
    StepEntry& e = table[bits];
    if (ones >= kMaxOnes) {
      e = StepEntry{kMaxOnes, StepKind::kOnes, 0, kMaxOnes};
      continue;
    }
    // The code after the V0 codes, with the bits beyond the window as 0
    // and as 1: it is known when both agree on a code that fits.
    const int known = kStepBits - ones;
    const uint32_t rest = bits & ((1u << known) - 1);
    const uint32_t low = known >= kModeBits ? rest >> (known - kModeBits) : rest << (kModeBits - known);
    const uint32_t high = known >= kModeBits ? low : low | ((1u << (kModeBits - known)) - 1);
    const ModeEntry a = kModes[low], b = kModes[high];
    const bool fits = a.length != 0 && a.length <= known && a.mode == b.mode && a.offset == b.offset;
    if (fits) {
      const StepKind kind = a.mode == Mode::kVertical ? StepKind::kVertical
                            : a.mode == Mode::kPass   ? StepKind::kPass
                                                      : StepKind::kHorizontal;
      e = StepEntry{static_cast<uint8_t>(ones), kind, a.offset, static_cast<uint8_t>(ones + a.length)};
    } else if (known >= kModeBits && a.length == 0) {
      e = StepEntry{static_cast<uint8_t>(ones), StepKind::kNoMode, 0, static_cast<uint8_t>(ones)};
    } else {
      e = StepEntry{static_cast<uint8_t>(ones), StepKind::kOnes, 0, static_cast<uint8_t>(ones)};
    }
  }
  return table;
}

constexpr std::array<StepEntry, (1u << kStepBits)> kSteps = BuildStepTable();

// ---- bits ---------------------------------------------------------------------

// The bytes of a strip, from memory or from a file, handed to the reader a
// block at a time with eight zero bytes after the last, so that the reader
// may always load eight at once. A long strip in a file is never held
// whole.
class ByteSource {
 public:
  static constexpr size_t kBlock = 1u << 16;

  ByteSource(const uint8_t* data, size_t size) : memory_(data), left_(size) {}
  ByteSource(int fd, uint64_t offset, uint64_t length) : fd_(fd), offset_(offset), left_(length) {}

  struct Span {
    const uint8_t* next;
    const uint8_t* end;
  };
  Span Start() { return More(block_, block_); }
  // The bytes from `next` to `end` not read yet, moved to the block's start
  // and followed by as many more as fit. A read that fails ends the data.
  __attribute__((noinline)) Span More(const uint8_t* next, const uint8_t* end) {
    const size_t keep = static_cast<size_t>(end - next);
    if (left_ == 0 && next == block_) return Span{next, end};
    std::memmove(block_, next, keep);
    size_t got = static_cast<size_t>(std::min<uint64_t>(left_, kBlock - keep));
    if (memory_ != nullptr) {
      std::memcpy(block_ + keep, memory_, got);
      memory_ += got;
    } else {
      const ssize_t read = got > 0 ? pread(fd_, block_ + keep, got, static_cast<off_t>(offset_)) : 0;
      got = read > 0 ? static_cast<size_t>(read) : 0;
      if (read <= 0) left_ = got;
      offset_ += got;
    }
    left_ -= got;
    std::memset(block_ + keep + got, 0, 8);
    return Span{block_, block_ + keep + got};
  }

 private:
  const uint8_t* memory_ = nullptr;
  int fd_ = -1;
  uint64_t offset_ = 0;  // of the next byte to read from the file
  uint64_t left_;        // bytes not handed out yet
  uint8_t block_[kBlock + 8];
};

// MSB-first bits of a source; past the end, zero bits. Meant to be a local
// of the decoder, whose state the compiler then keeps in registers: only
// the rare block change calls out, and hands over values, not addresses.
class BitReader {
 public:
  explicit BitReader(ByteSource* source) : source_(source) {
    const ByteSource::Span span = source->Start();
    next_ = span.next;
    end_ = span.end;
  }

  uint32_t Peek(int n) {
    Refill();
    return static_cast<uint32_t>(window_ >> (64 - n));
  }
  // The next n bits as they stand; the caller keeps at least n in the window.
  uint32_t PeekHeld(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
  // False when fewer than n bits are left.
  bool Skip(int n) {
    if (count_ < n) [[unlikely]] {
      Refill();
      if (count_ < n) return false;
    }
    window_ <<= n;
    count_ -= n;
    return true;
  }
  bool AtEnd() {
    Refill();
    return count_ == 0;
  }
  // Bits in the window: after a Peek, at least 32 unless the data ends.
  int Count() const { return count_; }
  // Takes n bits the caller knows are there.
  void Consume(int n) {
    window_ <<= n;
    count_ -= n;
  }

  // At least 32 bits in the window, or all that are left.
  void Refill() {
    if (end_ - next_ >= 8) [[likely]] {
      // Whatever fits of the next eight bytes, without a branch on the
      // count: bits already in the window are ORed in again unchanged.
      uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      window_ |= __builtin_bswap64(word) >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    if (count_ >= 32) return;
    if (end_ - next_ < 8) {
      const ByteSource::Span span = source_->More(next_, end_);
      next_ = span.next;
      end_ = span.end;
    }
    // Eight bytes at once (zeros after the end). The bits of a byte only
    // partly counted are already in the window, so the next load ORs in
    // the same again.
    uint64_t word;
    std::memcpy(&word, next_, sizeof word);
    window_ |= __builtin_bswap64(word) >> count_;
    const size_t room = static_cast<size_t>(64 - count_) >> 3;
    const size_t take = std::min(room, static_cast<size_t>(end_ - next_));
    next_ += take;
    count_ += static_cast<int>(take) * 8;
  }

 private:
  ByteSource* source_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t window_ = 0;  // unread bits, left-aligned
  int count_ = 0;        // how many
};

bool Refuse(G4StripCheck* check, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool Refuse(G4StripCheck* check, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(check->error, sizeof check->error, fmt, args);
  va_end(args);
  return false;
}

// A colour's run-length codes as a plain table: the tables differ in size,
// and the decoder picks one without a branch.
struct RunCodes {
  const RunEntry* entries;
  int bits;
};

constexpr RunCodes kRunCodes[2] = {{kWhite.entries.data(), kWhiteBits}, {kBlack.entries.data(), kBlackBits}};

// One run: make-up codes, then a terminating code. -1 on a code that is
// none of the colour's, or at the end of the data; stops early once the
// run is longer than `limit`.
__attribute__((always_inline)) inline int64_t ReadRun(BitReader& in, const RunCodes& codes, int64_t limit) {
  // Nearly every run is a terminating code alone.
  RunEntry e = codes.entries[in.Peek(codes.bits)];
  if (e.length != 0 && e.run < 64 && in.Count() >= e.length) [[likely]] {
    in.Consume(e.length);
    return e.run;
  }
  int64_t run = 0;
  for (;;) {
    if (e.length == 0 || !in.Skip(e.length)) return -1;
    run += e.run;
    if (e.run < 64 || run > limit) return run;
    e = codes.entries[in.Peek(codes.bits)];
  }
}

void PaintBlack(uint8_t* row, uint32_t from, uint32_t to) {
  for (uint32_t x = from; x < to; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
}

bool Allocate(std::vector<uint32_t>& v, size_t n) {
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The strict decoding itself, whatever the bits come from.
//
// The reference row's changing elements are kept with one element before
// them (0) and eleven after them (the width), so that b1 and b2, and a run
// of V0 codes, can be read at either end without a test. b1 points at the
// first element right of a0 whose parity is the colour at a0 (even elements
// change to black), and every element two places before it lies at or left
// of a0. The colour at a0 is the parity of the elements of the row so far.
constexpr size_t kRowEnd = kMaxOnes + 3;  // width elements after a row's own

enum class Fault : uint8_t { kNone, kEnds, kNoMode, kPastEnd, kNotRight, kPassPastEnd, kBadRun, kEmptyRun };

struct RowResult {
  uint32_t* end;  // past the row's last element
  Fault fault;
};

// One row's changing elements into `cur`. A function of its own, with a
// copy of the reader, so that the loop's state fits in registers; pointers
// rather than indexes, and every failure left to the caller. A fault
// leaves a0 and a1 for its message.
__attribute__((noinline)) RowResult DecodeRow(BitReader& reader, const uint32_t* ref, uint32_t* cur,
                                              uint32_t width, int32_t* a0Out, int32_t* a1Out) {
  BitReader in = reader;
  in.Refill();
  const int32_t w = static_cast<int32_t>(width);
  uint32_t* out = cur;  // where the row's next element goes
  const uint32_t* b1 = ref;
  int32_t a0 = -1;  // the imaginary pixel before the row
  Fault fault = Fault::kNone;
  for (;;) {
    // V0 codes, by far the most frequent, come in runs: each one copies
    // b1, makes the element after it the next b1, and cannot be wrong.
    // They and the code after them are one table look-up. The window holds
    // the step's bits already and is refilled while the table is read, so
    // the refill's load stays off the chain from one code to the next.
    const StepEntry e = kSteps[in.PeekHeld(kStepBits)];
    in.Refill();
    const int ones = e.ones;
    if ((ones > 0) & (b1[ones - 1] >= width)) [[unlikely]] {
      // The row ends at the V0 that reaches the width.
      int used = 1;
      while (*b1 < width) *out++ = *b1++, ++used;
      in.Consume(used);
      break;
    }
    if (in.Count() < e.length) [[unlikely]] {
      fault = Fault::kEnds;
      break;
    }
    in.Consume(e.length);
    // Without branches: whether a run comes next is anybody's guess.
    std::memcpy(out, b1, kMaxOnes * sizeof *out);
    out += ones;
    b1 += ones;
    // a0 moves to the last V0's element, if any. Whether V0s came is a
    // guess: told the odds are even, the compiler selects instead of making
    // a branch of it.
    const int32_t last = static_cast<int32_t>(b1[-1]);
    a0 = __builtin_expect_with_probability(ones > 0, 1, 0.5) ? last : a0;
    if (e.kind == StepKind::kVertical) [[likely]] {
      const int32_t a1 = static_cast<int32_t>(*b1) + e.offset;
      // One test for the usual case, a1 strictly between a0 and the width.
      if (static_cast<uint32_t>(a1 - a0 - 1) >= static_cast<uint32_t>(w - a0 - 1)) [[unlikely]] {
        if (a1 == w) break;
        fault = a1 > w ? Fault::kPastEnd : Fault::kNotRight;
        *a1Out = a1;
        break;
      }
      *out++ = static_cast<uint32_t>(a1);
      a0 = a1;
      // b1 for the other colour: the element before b1 when a1 fell left
      // of it, else the first after it that lies past a1. Elements rise
      // by at least 1 and a1 lies at most 3 past b1, so it is one of four;
      // taken without branches, as runs of noise make them a guess.
      const int32_t before = static_cast<int32_t>(b1[-1]), after1 = static_cast<int32_t>(b1[1]),
                    after3 = static_cast<int32_t>(b1[3]);
      const uint32_t* next = after3 > a1 ? b1 + 3 : b1 + 5;
      next = after1 > a1 ? b1 + 1 : next;
      next = before > a1 ? b1 - 1 : next;
      b1 = next;
      continue;
    }
    if (e.kind == StepKind::kPass) {
      if (b1[1] >= width) {
        fault = Fault::kPassPastEnd;
        break;
      }
      a0 = static_cast<int32_t>(b1[1]);
      b1 += 2;
      continue;
    }
    if (e.kind != StepKind::kHorizontal) [[unlikely]] {
      if (e.kind == StepKind::kOnes) continue;
      fault = Fault::kNoMode;
      break;
    }
    // Horizontal mode: a run of the colour at a0, then one of the other.
    const size_t colour = static_cast<size_t>(out - cur) & 1;
    const int64_t r1 = ReadRun(in, kRunCodes[colour], w);
    const int64_t r2 = r1 < 0 ? -1 : ReadRun(in, kRunCodes[colour ^ 1], w);
    if (r1 < 0 || r2 < 0) {
      fault = Fault::kBadRun;
      break;
    }
    const int64_t start = std::max(a0, 0), end1 = start + r1, end2 = end1 + r2;
    if (end2 > w) {
      *a1Out = static_cast<int32_t>(end2);
      fault = Fault::kPastEnd;
      break;
    }
    // Only the row's first run may be empty, and the second run of a
    // pair that ends at the row's end.
    if ((r1 == 0 && a0 >= 0) || (r2 == 0 && end1 < w)) {
      *a1Out = static_cast<int32_t>(end1);
      fault = Fault::kEmptyRun;
      break;
    }
    if (end1 < w) *out++ = static_cast<uint32_t>(end1);
    if (end2 == w) break;
    *out++ = static_cast<uint32_t>(end2);
    a0 = static_cast<int32_t>(end2);
    while (static_cast<int32_t>(*b1) <= a0) b1 += 2;
  }
  reader = in;
  *a0Out = a0;
  return RowResult{out, fault};
}

bool CheckBits(ByteSource* source, uint32_t width, uint32_t height, G4StripCheck* check) {
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return Refuse(check, "size %u x %u out of range", width, height);
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (check->pixels != nullptr) {
    try {
      check->pixels->assign(rowBytes * height, 0);
    } catch (const std::bad_alloc&) {
      return Refuse(check, "no memory for the rows");
    }
  }
  // Elements rise strictly, so a row has at most `width` of them.
  std::vector<uint32_t> refElements, curElements;
  if (!Allocate(refElements, width + 1u + kRowEnd) || !Allocate(curElements, width + 1u + kRowEnd))
    return Refuse(check, "no memory for the rows");
  uint32_t* ref = refElements.data() + 1;
  uint32_t* cur = curElements.data() + 1;
  ref[-1] = cur[-1] = 0;
  std::fill(ref, ref + kRowEnd, width);  // the row above the first is white
  BitReader in(source);
  Fault fault = Fault::kNone;
  int32_t a0 = -1, a1 = 0;
  uint32_t row = 0;
  for (; row < height; ++row) {
    const RowResult r = DecodeRow(in, ref, cur, width, &a0, &a1);
    fault = r.fault;
    if (fault != Fault::kNone) break;
    uint32_t* out = r.end;
    const size_t n = static_cast<size_t>(out - cur);
    if (check->pixels != nullptr) {
      uint8_t* pixels = check->pixels->data() + rowBytes * row;
      for (size_t k = 0; k < n; k += 2) PaintBlack(pixels, cur[k], k + 1 < n ? cur[k + 1] : width);
    }
    std::fill(out, out + kRowEnd, width);
    std::swap(ref, cur);
  }
  check->rows = row;
  const long long at = std::max(a0, 0);
  switch (fault) {
    case Fault::kNone:
      break;
    case Fault::kEnds:
      return Refuse(check, "row %u: the data ends inside the row", row);
    case Fault::kNoMode:
      return Refuse(check, "row %u: no coding mode at pixel %lld", row, at);
    case Fault::kPastEnd:
      return Refuse(check, "row %u is wrong length (%d)", row, a1);
    case Fault::kNotRight:
      return Refuse(check, "row %u: changing element %d not right of %lld", row, a1, at);
    case Fault::kPassPastEnd:
      return Refuse(check, "row %u: pass mode beyond the row's end", row);
    case Fault::kBadRun:
      return Refuse(check, "row %u: bad run-length code", row);
    case Fault::kEmptyRun:
      return Refuse(check, "row %u: empty run at pixel %d", row, a1);
  }
  // After the last row only fill bits and end-of-line codes (two of them
  // end the block) may follow.
  uint32_t zeros = 0;
  while (!in.AtEnd()) {
    const bool one = in.Peek(1) != 0;
    in.Skip(1);
    if (!one) {
      ++zeros;
    } else if (zeros >= 11) {
      zeros = 0;
    } else {
      return Refuse(check, "data after the last row");
    }
  }
  return true;
}

}  // namespace

bool CheckG4Strip(const uint8_t* data, size_t size, uint32_t width, uint32_t height, G4StripCheck* check) {
  check->rows = 0;
  check->error[0] = '\0';
  if (data == nullptr || size == 0) return Refuse(check, "no data");
  std::unique_ptr<ByteSource> source(new (std::nothrow) ByteSource(data, size));
  if (!source) return Refuse(check, "no memory for the data");
  return CheckBits(source.get(), width, height, check);
}

bool CheckG4StripInFile(const char* path, uint64_t offset, uint64_t length, uint32_t width, uint32_t height,
                        G4StripCheck* check) {
  check->rows = 0;
  check->error[0] = '\0';
  if (length == 0) return Refuse(check, "no data");
  // Never a FIFO or a device: the open would block or consume it.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refuse(check, "cannot open the file");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(check, "not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset > size || length > size - offset) return Refuse(check, "the data lies beyond the file's end");
  std::unique_ptr<ByteSource> source(new (std::nothrow) ByteSource(fd, offset, length));
  if (!source) return Refuse(check, "no memory for the data");
  return CheckBits(source.get(), width, height, check);
}

}  // namespace imaging
