// PNG image data compressed in bands of rows on worker threads, as pigz
// splits a stream. Each band is filtered as libpng filters it, deflated with
// the 32 KiB of filtered data before it as its dictionary and ended on a byte
// boundary (a sync flush; the last band finishes the stream). Joined behind
// one zlib header and followed by the Adler-32 of the whole data, combined
// from the bands' own, they make one zlib stream that any inflater reads,
// a few dozen bytes a band larger than what one deflate call would make.
//
// The threads live inside one call and are joined before it returns. They
// only read the image and write buffers the calling thread has sized and
// charged; nothing in them allocates but zlib's own stream state.
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "imaging/crc32.h"
#include "imaging/internal.h"

namespace imaging::detail {
namespace {

constexpr size_t kWindowBytes = 32768;              // deflate's window: a band's dictionary
constexpr uint64_t kMinBandedBytes = 128u << 10;    // less filtered data: the calling thread
constexpr uint64_t kMinBandBytes = 8u << 10;
constexpr uint64_t kMaxBandBytes = 128u << 10;
constexpr unsigned kMaxThreads = 8;
constexpr unsigned kBandsPerThread = 2;             // a thread slowed by others hands on its share
constexpr unsigned kSlotsPerThread = 2;             // bands compressed ahead of the writer
constexpr uint64_t kDeflateStateBytes = 272u << 10;  // zlib's state for one stream at memLevel 8
constexpr size_t kIdatBytes = 65536;                // data of one IDAT chunk at the most
constexpr size_t kOutputSlack = 64;                 // a sync flush's marker and spare bytes

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// ---- filters ----------------------------------------------------------------------

// libpng's measure of a filtered byte: its distance from 0 as a signed value.
inline size_t Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

inline unsigned Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <int kType>
inline unsigned Predict(unsigned left, unsigned above, unsigned aboveLeft) {
  if constexpr (kType == 1) return left;
  if constexpr (kType == 2) return above;
  if constexpr (kType == 3) return (left + above) >> 1;
  return Paeth(static_cast<int>(left), static_cast<int>(above), static_cast<int>(aboveLeft));
}

// Writes the row under filter kType (1 Sub, 2 Up, 3 Average, 4 Paeth) to out,
// type byte first; returns the cost, stopping once it exceeds limit.
template <int kType>
size_t ApplyFilter(const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out, size_t limit) {
  out[0] = kType;
  uint8_t* d = out + 1;
  size_t sum = 0, i = 0;
  for (; i < n && i < bpp; ++i) {
    d[i] = static_cast<uint8_t>(row[i] - Predict<kType>(0, prior[i], 0));
    sum += Cost(d[i]);
  }
  for (; i < n && sum <= limit; ++i) {
    d[i] = static_cast<uint8_t>(row[i] - Predict<kType>(row[i - bpp], prior[i], prior[i - bpp]));
    sum += Cost(d[i]);
  }
  return sum;
}

// One filtered row (type byte, then form.bytes bytes) into out. With adaptive
// filtering the filter is libpng's default choice: the least sum of costs,
// the earlier of None, Sub, Up, Average, Paeth on a tie. prior is the row
// above (zeros for the first). trial holds two spare rows of form.bytes + 1.
void FilterRow(const PngRowForm& form, const uint8_t* row, const uint8_t* prior, uint8_t* out,
               uint8_t* const trial[2]) {
  const size_t n = form.bytes, bpp = form.pixelBytes;
  const uint8_t* chosen = nullptr;
  if (form.adaptive) {
    size_t best = 0;
    for (size_t i = 0; i < n; ++i) best += Cost(row[i]);
    int spare = 0;
    auto consider = [&](size_t sum) {
      if (sum >= best) return;
      best = sum;
      chosen = trial[spare];
      spare ^= 1;
    };
    consider(ApplyFilter<1>(row, prior, n, bpp, trial[spare], best));
    consider(ApplyFilter<2>(row, prior, n, bpp, trial[spare], best));
    consider(ApplyFilter<3>(row, prior, n, bpp, trial[spare], best));
    consider(ApplyFilter<4>(row, prior, n, bpp, trial[spare], best));
  }
  if (chosen) {
    memcpy(out, chosen, n + 1);
  } else {
    out[0] = 0;
    memcpy(out + 1, row, n);
  }
}

// ---- the plan ---------------------------------------------------------------------

struct BandPlan {
  size_t rowBytes = 0;     // a filtered row: type byte and data
  uint32_t rows = 0;       // of the image
  uint32_t bandRows = 0;   // rows per band (the last may have fewer)
  uint32_t bands = 0;
  uint32_t dictRows = 0;   // rows before a band that hold its dictionary
  unsigned threads = 0;
  unsigned slots = 0;      // bands compressed and not yet written, at the most
};

// Bands of an equal share of the data, kBandsPerThread for each thread,
// within [kMinBandBytes, kMaxBandBytes] as far as whole rows allow. False
// when the image is written on the calling thread.
bool PlanBands(uint32_t rows, const PngRowForm& form, int level, unsigned threads, BandPlan* plan) {
  threads = std::min(threads, kMaxThreads);
  if (level == 0 || threads < 2 || rows < 2 || form.bytes == 0) return false;
  const uint64_t rowBytes = uint64_t{form.bytes} + 1, total = rowBytes * rows;
  if (total < kMinBandedBytes) return false;
  const uint64_t shares = uint64_t{threads} * kBandsPerThread;
  const uint64_t target = std::clamp((total + shares - 1) / shares, kMinBandBytes, kMaxBandBytes);
  const uint64_t wanted = (total + target - 1) / target;
  plan->rowBytes = static_cast<size_t>(rowBytes);
  plan->rows = rows;
  plan->bandRows = static_cast<uint32_t>((rows + wanted - 1) / wanted);
  plan->bands = (rows + plan->bandRows - 1) / plan->bandRows;
  if (plan->bands < 2) return false;
  plan->dictRows = static_cast<uint32_t>(std::min<uint64_t>(rows, (kWindowBytes + rowBytes - 1) / rowBytes));
  plan->threads = std::min<unsigned>(threads, plan->bands);
  plan->slots = std::min<unsigned>(plan->threads * kSlotsPerThread, plan->bands);
  return true;
}

// ---- the work shared by the threads -----------------------------------------------

struct WorkerSpace {
  uint8_t* filtered = nullptr;  // the dictionary rows, then the band's
  uint8_t* raw[2] = {};         // PNG rows made from the image's, alternately
  uint8_t* trial[2] = {};       // candidate filtered rows
};

struct Slot {
  uint8_t* data = nullptr;  // the band deflated
  size_t capacity = 0;
  size_t size = 0;
  uLong adler = 0;          // of the band's filtered data
  size_t dataBytes = 0;
  bool done = false;        // compressed and not yet written
};

struct BandWork {
  const Image* img = nullptr;
  const PngRowForm* form = nullptr;
  BandPlan plan;
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  const uint8_t* zeros = nullptr;  // the row above the first
  WorkerSpace spaces[kMaxThreads];
  Slot slots[kMaxThreads * kSlotsPerThread];
  // Guarded by mutex:
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t next = 0;     // the band to compress next
  uint32_t written = 0;  // bands written, all before `next`
  bool stop = false;     // a failure, or the end of the call
};

struct Deflater {
  z_stream zs{};
  bool live = false;
  ~Deflater() {
    if (live) deflateEnd(&zs);
  }
};

bool CompressBand(const BandWork& work, const WorkerSpace& ws, z_stream& zs, uint32_t band, Slot& slot) {
  const BandPlan& p = work.plan;
  const uint32_t first = band * p.bandRows, end = std::min(p.rows, first + p.bandRows);
  const uint32_t from = first - std::min(first, p.dictRows);
  // The dictionary rows are filtered again here: each is a function of its
  // own row and the one above, so they come out as the band before made them.
  uint8_t* dst = ws.filtered;
  const uint8_t* prior = from == 0 ? work.zeros : PngRow(*work.img, *work.form, from - 1, ws.raw[1]);
  int next = 0;
  for (uint32_t y = from; y < end; ++y) {
    const uint8_t* row = PngRow(*work.img, *work.form, y, ws.raw[next]);
    FilterRow(*work.form, row, prior, dst, ws.trial);
    dst += p.rowBytes;
    prior = row;
    next ^= 1;
  }
  const size_t before = size_t{first - from} * p.rowBytes, bytes = size_t{end - first} * p.rowBytes;
  const size_t dict = std::min(before, kWindowBytes);
  const uint8_t* data = ws.filtered + before;
  if (deflateReset(&zs) != Z_OK) return false;
  if (dict > 0 && deflateSetDictionary(&zs, data - dict, static_cast<uInt>(dict)) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(bytes);
  zs.next_out = slot.data;
  zs.avail_out = static_cast<uInt>(slot.capacity);
  const bool last = band + 1 == p.bands;
  const int ret = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A sync flush is complete only when it left room unused.
  if (last ? ret != Z_STREAM_END : (ret != Z_OK || zs.avail_in != 0 || zs.avail_out == 0)) return false;
  slot.size = slot.capacity - zs.avail_out;
  slot.adler = adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(bytes));
  slot.dataBytes = bytes;
  return true;
}

// A worker takes the next band while fewer than plan.slots wait to be
// written, until all are taken or the work stops.
void RunWorker(BandWork* work, unsigned index) noexcept {
  Deflater z;
  const int windowBits = -15;  // raw deflate: the writer adds the zlib header and trailer
  z.live = deflateInit2(&z.zs, work->level, Z_DEFLATED, windowBits, 8, work->strategy) == Z_OK;
  bool ok = z.live;
  std::unique_lock<std::mutex> lock(work->mutex);
  while (ok) {
    work->changed.wait(lock, [work] {
      return work->stop || work->next >= work->plan.bands || work->next < work->written + work->plan.slots;
    });
    if (work->stop || work->next >= work->plan.bands) return;
    const uint32_t band = work->next++;
    Slot& slot = work->slots[band % work->plan.slots];
    lock.unlock();
    ok = CompressBand(*work, work->spaces[index], z.zs, band, slot);
    lock.lock();
    slot.done = ok;
    work->changed.notify_all();
  }
  work->stop = true;
  work->changed.notify_all();
}

// Starts workers; the destructor stops and joins them.
class WorkerPool {
 public:
  explicit WorkerPool(BandWork& work) : work_(work) {}
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(work_.mutex);
      work_.stop = true;
    }
    work_.changed.notify_all();
    for (unsigned i = 0; i < started_; ++i) threads_[i].join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // As many of n as the system lets start.
  unsigned Start(unsigned n) {
    try {
      while (started_ < n) {
        threads_[started_] = std::thread(RunWorker, &work_, started_);
        ++started_;
      }
    } catch (...) {
    }
    return started_;
  }

 private:
  BandWork& work_;
  std::thread threads_[kMaxThreads];
  unsigned started_ = 0;
};

// Gathers the stream into IDAT chunks of kIdatBytes.
class IdatWriter {
 public:
  IdatWriter(std::vector<uint8_t>& out, uint8_t* buffer) : out_(out), buffer_(buffer) {}
  bool Add(const uint8_t* p, size_t n) {
    while (n > 0) {
      const size_t take = std::min(n, kIdatBytes - used_);
      memcpy(buffer_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == kIdatBytes && !Flush()) return false;
    }
    return true;
  }
  bool Flush() {
    if (used_ == 0) return true;
    const bool ok = AppendPngChunk(out_, "IDAT", buffer_, used_);
    used_ = 0;
    return ok;
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t* buffer_;
  size_t used_ = 0;
};

// The two bytes deflate puts before a stream with a 32 KiB window at this
// level and strategy (no dictionary: a band's own is not part of the stream).
void ZlibHeader(int level, int strategy, uint8_t out[2]) {
  const int effective = level < 0 ? 6 : level;
  const unsigned levelClass = strategy >= Z_HUFFMAN_ONLY || effective < 2 ? 0
                              : effective < 6                             ? 1
                              : effective == 6                            ? 2
                                                                          : 3;
  unsigned header = (0x78u << 8) | (levelClass << 6);
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

// The calling thread writes the bands in order as they are done.
bool WriteBands(BandWork& work, uint8_t* chunkBuffer, std::vector<uint8_t>& out) {
  IdatWriter idat(out, chunkBuffer);
  uint8_t header[2];
  ZlibHeader(work.level, work.strategy, header);
  bool ok = idat.Add(header, sizeof header);
  uLong adler = adler32(0L, Z_NULL, 0);
  for (uint32_t band = 0; ok && band < work.plan.bands; ++band) {
    Slot& slot = work.slots[band % work.plan.slots];
    {
      std::unique_lock<std::mutex> lock(work.mutex);
      work.changed.wait(lock, [&] { return work.stop || slot.done; });
      if (!slot.done) return false;
    }
    ok = idat.Add(slot.data, slot.size);
    adler = adler32_combine(adler, slot.adler, static_cast<z_off_t>(slot.dataBytes));
    {
      std::lock_guard<std::mutex> lock(work.mutex);
      slot.done = false;
      work.written = band + 1;
    }
    work.changed.notify_all();
  }
  uint8_t trailer[4];
  PutBe32(trailer, static_cast<uint32_t>(adler));
  return ok && idat.Add(trailer, sizeof trailer) && idat.Flush();
}

bool CompressInBands(Image& img, const PngRowForm& form, int level, const BandPlan& plan, std::vector<uint8_t>& out) {
  // One charged block holds every buffer: the zero row, each worker's
  // rows, each slot's output and the chunk being gathered.
  const size_t workerBytes = size_t{plan.dictRows + plan.bandRows} * plan.rowBytes + 2 * form.bytes + 2 * plan.rowBytes;
  const size_t slotBytes = compressBound(static_cast<uLong>(size_t{plan.bandRows} * plan.rowBytes)) + kOutputSlack;
  const size_t total = form.bytes + plan.threads * workerBytes + plan.slots * slotBytes + kIdatBytes;
  std::vector<uint8_t> block;
  BudgetCharge blockCharge, stateCharge;
  if (!ChargedResize(img, blockCharge, block, total, "PNG")) return false;
  if (!stateCharge.Take(img, plan.threads * kDeflateStateBytes, "PNG")) return false;

  BandWork work;
  work.img = &img;
  work.form = &form;
  work.plan = plan;
  work.level = level < 0 ? Z_DEFAULT_COMPRESSION : std::min(level, 9);
  // libpng's choice: filtered data compresses better with short matches dropped.
  work.strategy = form.adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  uint8_t* p = block.data();
  work.zeros = p;
  p += form.bytes;
  for (unsigned i = 0; i < plan.threads; ++i) {
    WorkerSpace& ws = work.spaces[i];
    ws.filtered = p;
    p += size_t{plan.dictRows + plan.bandRows} * plan.rowBytes;
    ws.raw[0] = p;
    ws.raw[1] = p + form.bytes;
    p += 2 * form.bytes;
    ws.trial[0] = p;
    ws.trial[1] = p + plan.rowBytes;
    p += 2 * plan.rowBytes;
  }
  for (unsigned i = 0; i < plan.slots; ++i) {
    work.slots[i].data = p;
    work.slots[i].capacity = slotBytes;
    p += slotBytes;
  }
  uint8_t* chunkBuffer = p;

  WorkerPool pool(work);
  if (pool.Start(plan.threads) == 0) return false;
  return WriteBands(work, chunkBuffer, out);
}

}  // namespace

const uint8_t* PngRow(const Image& img, const PngRowForm& form, uint32_t y, uint8_t* scratch) {
  const uint32_t stored = img.height - 1 - y;
  const uint8_t* src = Row(img, stored);
  if (form.source == PngRowForm::kAsStored) return src;
  const uint32_t w = img.width;
  if (form.source == PngRowForm::kRgb) {
    for (uint32_t x = 0; x < w; ++x) {
      scratch[3 * x] = src[3 * x + 2];
      scratch[3 * x + 1] = src[3 * x + 1];
      scratch[3 * x + 2] = src[3 * x];
    }
    return scratch;
  }
  const uint8_t* a = AlphaRow(img, stored);
  for (uint32_t x = 0; x < w; ++x) {
    PaletteEntry c = GetPixelColor(img, x, stored);
    scratch[4 * x] = c.red;
    scratch[4 * x + 1] = c.green;
    scratch[4 * x + 2] = c.blue;
    scratch[4 * x + 3] = a ? a[x] : 255;
  }
  return scratch;
}

bool AppendPngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFFu) return false;
  uint8_t head[8], tail[4];
  PutBe32(head, static_cast<uint32_t>(size));
  memcpy(head + 4, type, 4);
  uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
  if (size > 0) crc = Crc32(static_cast<uint32_t>(crc), data, size);
  PutBe32(tail, static_cast<uint32_t>(crc));
  try {
    out.insert(out.end(), head, head + sizeof head);
    if (size > 0) out.insert(out.end(), data, data + size);
    out.insert(out.end(), tail, tail + sizeof tail);
  } catch (...) {
    return false;
  }
  return true;
}

bool PngWantsBands(const Image& img, const PngRowForm& form, int level, unsigned threads) {
  BandPlan plan;
  return PlanBands(img.height, form, level, threads, &plan);
}

bool AppendPngBands(Image& img, const PngRowForm& form, int level, unsigned threads, std::vector<uint8_t>& out) {
  BandPlan plan;
  if (!PlanBands(img.height, form, level, threads, &plan)) return false;
  try {
    return CompressInBands(img, form, level, plan, out);
  } catch (...) {
    return false;
  }
}

}  // namespace imaging::detail
