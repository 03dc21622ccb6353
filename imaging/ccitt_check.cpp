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

// ---- bits ---------------------------------------------------------------------

// A stretch of a file read in blocks, so that checking a long strip never
// holds more of it than one block.
struct FileBlocks {
  static constexpr size_t kBlock = 1u << 16;
  int fd = -1;
  uint64_t offset = 0;  // of the next byte to read
  uint64_t left = 0;    // bytes not read yet
  uint8_t block[kBlock];
};

// MSB-first bits of a block of memory, or of a file read block by block;
// reads past the end see zero bits (as does a read that fails).
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit BitReader(FileBlocks* file) : data_(file->block), size_(0), file_(file) {}

  uint32_t Peek(int n) {
    if (count_ < 32) Fill();
    return static_cast<uint32_t>(buffer_ >> (64 - n));
  }
  // How many one bits come next, at most 32.
  int LeadingOnes() {
    if (count_ < 32) Fill();
    // The bit 32 places down caps the count without a branch.
    const int ones = __builtin_clzll(~buffer_ | (uint64_t{1} << 31));
    return ones <= count_ ? ones : count_;
  }
  // False when fewer than n bits are left.
  bool Skip(int n) {
    if (count_ < n) Fill();
    if (count_ < n) return false;
    buffer_ <<= n;
    count_ -= n;
    return true;
  }
  bool AtEnd() {
    if (count_ == 0) Fill();
    return count_ == 0;
  }

 private:
  void Fill() {
    if (size_ - pos_ < 8 && file_ != nullptr && file_->left > 0) NextBlock();
    if (size_ - pos_ >= 8) {
      // Eight bytes at once. The bits of a byte only partly counted are
      // already the stream's next bits, so the next load ORs in the same.
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | data_[pos_ + i];
      buffer_ |= word >> count_;
      const int take = (64 - count_) >> 3;
      pos_ += static_cast<size_t>(take);
      count_ += take * 8;
      return;
    }
    while (count_ <= 56 && pos_ < size_) {
      buffer_ |= static_cast<uint64_t>(data_[pos_++]) << (56 - count_);
      count_ += 8;
    }
  }

  // Keeps the bytes not yet taken and reads the next ones after them.
  void NextBlock() {
    const size_t keep = size_ - pos_;
    std::memmove(file_->block, file_->block + pos_, keep);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(file_->left, FileBlocks::kBlock - keep));
    const ssize_t got = pread(file_->fd, file_->block + keep, want, static_cast<off_t>(file_->offset));
    if (got <= 0) {
      file_->left = 0;
      size_ = keep;
    } else {
      file_->offset += static_cast<uint64_t>(got);
      file_->left -= static_cast<uint64_t>(got);
      size_ = keep + static_cast<size_t>(got);
    }
    pos_ = 0;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t buffer_ = 0;  // unread bits, left-aligned
  int count_ = 0;
  FileBlocks* file_ = nullptr;
};

bool Refuse(G4StripCheck* check, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool Refuse(G4StripCheck* check, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(check->error, sizeof check->error, fmt, args);
  va_end(args);
  return false;
}

// One run: make-up codes, then a terminating code. -1 on a code that is
// none of the colour's, or at the end of the data; stops early once the
// run is longer than `limit`.
template <int Bits>
int64_t ReadRun(BitReader& in, const RunTable<Bits>& table, int64_t limit) {
  int64_t run = 0;
  for (;;) {
    const RunEntry e = table.entries[in.Peek(Bits)];
    if (e.length == 0 || !in.Skip(e.length)) return -1;
    run += e.run;
    if (e.run < 64 || run > limit) return run;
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
bool CheckBits(BitReader& in, uint32_t width, uint32_t height, G4StripCheck* check) {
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
  // Changing elements of the reference row and of the row being decoded,
  // each followed by three elements at the row's end (b1 and b2 may both
  // fall there). They rise strictly, so a row has at most `width`.
  std::vector<uint32_t> refElements, curElements;
  if (!Allocate(refElements, width + 3u) || !Allocate(curElements, width + 3u))
    return Refuse(check, "no memory for the rows");
  uint32_t* ref = refElements.data();
  uint32_t* cur = curElements.data();
  ref[0] = ref[1] = ref[2] = width;  // the row above the first is white
  const int64_t w = width;
  for (uint32_t row = 0; row < height; ++row, check->rows = row) {
    size_t n = 0;        // elements of the row so far
    int64_t a0 = 0;
    bool start = true;   // a0 is still the imaginary white pixel before the row
    uint32_t colour = 0;  // of the run at a0: 0 white, 1 black
    size_t j = 0;        // first reference element right of a0
    while (a0 < w) {
      if (!start)
        while (ref[j] <= a0 && ref[j] < width) ++j;
      // b1 changes to the colour opposite a0's: even elements to black.
      size_t b = j + ((j & 1) != colour ? 1 : 0);
      if (const int ones = in.LeadingOnes(); ones > 0) {
        // V0 codes, by far the most frequent: each copies b1, and the next
        // b1 is the element after it. None can be wrong.
        int used = 0;
        while (used < ones) {
          ++used;
          if (ref[b] >= width) {
            a0 = w;
            break;
          }
          a0 = cur[n++] = ref[b++];
        }
        in.Skip(used);
        colour ^= static_cast<uint32_t>(used & 1);
        j = b;
        start = false;
        continue;
      }
      const int64_t b1 = ref[b], b2 = ref[b + 1];
      const ModeEntry m = kModes[in.Peek(kModeBits)];
      if (m.length == 0) return Refuse(check, "row %u: no coding mode at pixel %lld", row, static_cast<long long>(a0));
      if (!in.Skip(m.length)) return Refuse(check, "row %u: the data ends inside the row", row);
      if (m.mode == Mode::kPass) {
        if (b2 >= w) return Refuse(check, "row %u: pass mode beyond the row's end", row);
        a0 = b2;
      } else if (m.mode == Mode::kHorizontal) {
        const int64_t r1 = colour == 0 ? ReadRun(in, kWhite, w) : ReadRun(in, kBlack, w);
        const int64_t r2 = r1 < 0 ? -1 : colour == 0 ? ReadRun(in, kBlack, w) : ReadRun(in, kWhite, w);
        if (r1 < 0 || r2 < 0) return Refuse(check, "row %u: bad run-length code", row);
        const int64_t a1 = a0 + r1, a2 = a1 + r2;
        if (a2 > w) return Refuse(check, "row %u is wrong length (%lld)", row, static_cast<long long>(a2));
        // Only the row's first run may be empty, and the second run of a
        // pair that ends at the row's end.
        if ((r1 == 0 && !start) || (r2 == 0 && a1 < w))
          return Refuse(check, "row %u: empty run at pixel %lld", row, static_cast<long long>(a1));
        if (a1 < w) cur[n++] = static_cast<uint32_t>(a1);
        if (a2 < w) cur[n++] = static_cast<uint32_t>(a2);
        a0 = a2;
      } else {
        const int64_t a1 = b1 + m.offset;
        if (a1 > w) return Refuse(check, "row %u is wrong length (%lld)", row, static_cast<long long>(a1));
        if (a1 < a0 || (a1 == a0 && !start))
          return Refuse(check, "row %u: changing element %lld not right of %lld", row, static_cast<long long>(a1),
                        static_cast<long long>(a0));
        if (a1 < w) cur[n++] = static_cast<uint32_t>(a1);
        a0 = a1;
        colour ^= 1;
      }
      start = false;
    }
    if (check->pixels != nullptr) {
      uint8_t* out = check->pixels->data() + rowBytes * row;
      for (size_t k = 0; k < n; k += 2) PaintBlack(out, cur[k], k + 1 < n ? cur[k + 1] : width);
    }
    cur[n] = cur[n + 1] = cur[n + 2] = width;
    std::swap(ref, cur);
  }
  check->rows = height;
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
  BitReader in(data, size);
  return CheckBits(in, width, height, check);
}

bool CheckG4StripInFile(const char* path, uint64_t offset, uint64_t length, uint32_t width, uint32_t height,
                        G4StripCheck* check) {
  check->rows = 0;
  check->error[0] = '\0';
  if (length == 0) return Refuse(check, "no data");
  std::unique_ptr<FileBlocks> file(new (std::nothrow) FileBlocks);
  if (!file) return Refuse(check, "no memory for the data");
  // Never a FIFO or a device: the open would block or consume it.
  file->fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file->fd < 0) return Refuse(check, "cannot open the file");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{file->fd};
  struct stat st;
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(check, "not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (offset > size || length > size - offset) return Refuse(check, "the data lies beyond the file's end");
  file->offset = offset;
  file->left = length;
  BitReader in(file.get());
  return CheckBits(in, width, height, check);
}

}  // namespace imaging
