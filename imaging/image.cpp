// Image life cycle, pixel access, format detection and the load dispatch.
#include "imaging/image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "imaging/internal.h"
#include "platform/files.h"

namespace imaging {

namespace {
// Limit in bytes shared by the whole process, 2^31 (2 GiB) until SetPixelBudget changes it. What
// has been used is counted per thread, in t_count.
uint64_t g_pixelBudget = uint64_t{1} << 31;

// The count of the imaging call running on this thread.
struct BudgetCount {
  int depth = 0;       // scopes open
  uint64_t used = 0;   // bytes counted
  // A BudgetCharge stores this number when it takes bytes, so a charge that outlives its call
  // cannot subtract them from a later call's count.
  uint64_t serial = 0; // tells one call's count from the next
};
thread_local BudgetCount t_count;

// The first comparison keeps the subtraction from wrapping. With a budget of 100 and 70 used, a
// request for 40 fails because 70 is more than 100 - 40. With no scope open nothing counts as
// used, so each request is judged alone.
bool Fits(uint64_t bytes) {
  uint64_t used = t_count.depth > 0 ? t_count.used : 0;
  return bytes <= g_pixelBudget && used <= g_pixelBudget - bytes;
}

// Checks nothing itself: callers must have had a yes from Fits for the same bytes, directly or
// through CheckSize.
void AddToCount(uint64_t bytes) {
  if (t_count.depth > 0) t_count.used += bytes;
}
}  // namespace

namespace detail {

// Only the outermost scope on a thread starts a new count. Scopes opened inside it, as when one
// imaging call uses another, go on adding to the same total.
BudgetScope::BudgetScope() {
  if (t_count.depth++ == 0) {
    t_count.used = 0;
    ++t_count.serial;
  }
}

// For calls that work on an image that already holds memory: its pixels, alpha and kept GIF canvas
// use up budget from the start. A nested scope adds nothing, since the outer call's count is
// already running. The sum is not tested here; if it exceeds the budget, the next Fits refuses.
BudgetScope::BudgetScope(const Image& img) : BudgetScope() {
  if (t_count.depth != 1) return;
  t_count.used += img.pixels.size() + img.alpha.size();
  const OpenFile* open = img.openFile.get();
  if (open && open->gif) t_count.used += HeldBytes(*open->gif);
}

BudgetScope::~BudgetScope() {
  if (--t_count.depth == 0) t_count.used = 0;
}

// The bytes stay counted until the outermost scope closes. A refusal leaves the count as it was.
// Use BudgetCharge for buffers that are given back earlier.
bool ChargeForCall(Image& img, uint64_t bytes, const char* what) {
  if (!Fits(bytes)) {
    SetError(img, "%s: needs more memory than allowed", what);
    return false;
  }
  AddToCount(bytes);
  return true;
}

// Releasing first makes a second Take replace the old charge instead of adding to it. With no
// scope open nothing was counted, so nothing is remembered for Release to give back.
bool BudgetCharge::Take(Image& img, uint64_t bytes, const char* what) {
  Release();
  if (!ChargeForCall(img, bytes, what)) return false;
  if (t_count.depth > 0) {
    bytes_ = bytes;
    count_ = t_count.serial;
  }
  return true;
}

// Bytes go back only to the count they were taken from, which the serial identifies. The minimum
// keeps the unsigned count from wrapping below zero, and clearing bytes_ makes a second Release
// harmless.
void BudgetCharge::Release() {
  if (bytes_ && t_count.depth > 0 && count_ == t_count.serial) t_count.used -= std::min(bytes_, t_count.used);
  bytes_ = 0;
}

void SetError(Image& img, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(img.lastError, sizeof img.lastError, fmt, ap);
  va_end(ap);
}

// Tests a size without counting it, so decoders can refuse a header before allocating anything.
// AllocatePixels does the counting.
bool CheckSize(Image& img, uint64_t width, uint64_t height, int bpp, bool withAlpha,
               const char* what) {
  if (width == 0 || height == 0) {
    SetError(img, "%s: image has no pixels (%llu x %llu)", what,
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
  }
  if (width > kMaxDimension || height > kMaxDimension) {
    SetError(img, "%s: image size %llu x %llu is too large", what,
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
  }
  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, 32 bytes. Alpha is one byte per pixel without padding. Both dimensions are capped
  // above, before they are multiplied.
  uint64_t stride = ((width * static_cast<uint64_t>(bpp) + 31) / 32) * 4;
  uint64_t bytes = stride * height + (withAlpha ? width * height : 0);
  if (!Fits(bytes)) {
    SetError(img, "%s: image size %llu x %llu needs more memory than allowed", what,
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
  }
  return true;
}

// On success all n bytes are zero, whatever the vector held before. An n beyond what a vector can
// ever hold raises length_error rather than bad_alloc, so both are turned into a false return.
bool SafeResize(std::vector<uint8_t>& v, size_t n) {
  try {
    v.assign(n, 0);
    return true;
  } catch (const std::bad_alloc&) {
    v.clear();
    v.shrink_to_fit();
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool AllocatePixels(Image& img, uint32_t width, uint32_t height, int bpp, bool withAlpha,
                    const char* what) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
    SetError(img, "%s: unsupported depth %d", what, bpp);
    return false;
  }
  // A refused size returns before anything is touched, so the image keeps its old pixels. Past
  // this point they are gone, even if the allocation fails.
  if (!CheckSize(img, width, height, bpp, withAlpha, what)) return false;
  uint32_t stride = StrideFor(width, bpp);
  img.pixels.clear();
  img.alpha.clear();
  // CheckSize has just found that these same bytes fit, so they are added without a second test.
  AddToCount(static_cast<uint64_t>(stride) * height + (withAlpha ? static_cast<uint64_t>(width) * height : 0));
  if (!SafeResize(img.pixels, static_cast<size_t>(stride) * height) ||
      (withAlpha && !SafeResize(img.alpha, static_cast<size_t>(width) * height))) {
    // Zeroing the dimensions and depth along with the buffers makes IsValid false and Row return
    // null, so no half-allocated image can be used.
    img.pixels.clear();
    img.alpha.clear();
    img.bpp = 0;
    img.width = img.height = img.stride = 0;
    SetError(img, "%s: out of memory for %u x %u pixels", what, width, height);
    return false;
  }
  img.width = width;
  img.height = height;
  img.bpp = bpp;
  img.stride = stride;
  return true;
}

// For working buffers: the charge object owns the count for v and gives it back when released or
// taken again. Resizing the same buffer repeatedly with one charge therefore counts only its
// latest size.
bool ChargedResize(Image& img, BudgetCharge& charge, std::vector<uint8_t>& v, size_t n, const char* what) {
  v.clear();
  if (!charge.Take(img, n, what)) return false;
  if (!SafeResize(v, n)) {
    charge.Release();
    SetError(img, "%s: out of memory", what);
    return false;
  }
  return true;
}

// For buffers that outlive the step that makes them, such as the GIF canvas. Nothing is returned
// to the count before the scope ends, not even when the allocation fails.
bool KeptResize(Image& img, std::vector<uint8_t>& v, size_t n, const char* what) {
  v.clear();
  if (!ChargeForCall(img, n, what)) return false;
  if (!SafeResize(v, n)) {
    SetError(img, "%s: out of memory", what);
    return false;
  }
  return true;
}

// Clears the entries from count up to 255 and leaves those below as they are, so the caller may
// fill its colours before or after this call.
void SetPaletteEntries(Image& img, int count) {
  if (count < 0) count = 0;
  if (count > 256) count = 256;
  for (int i = count; i < 256; ++i) img.palette[i] = PaletteEntry{};
  img.paletteSize = count;
}

void SetGreyPalette(Image& img) {
  if (img.bpp > 8 || img.bpp <= 0) {
    img.paletteSize = 0;
    return;
  }
  int n = 1 << img.bpp;
  for (int i = 0; i < n; ++i) {
    // Spreads the indices evenly from black to white. At 4 bits the divisor is 15, so index 5
    // becomes 85 and index 15 becomes 255; at 1 bit the two entries are 0 and 255.
    uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
    img.palette[i] = PaletteEntry{v, v, v, 0};
  }
  SetPaletteEntries(img, n);
}

int DpiFromInches(double dpi) {
  // Written as a negated comparison so that NaN, which compares false with everything, also gets
  // the default.
  if (!(dpi > 0.0) || !std::isfinite(dpi)) return kDefaultDpi;
  double r = std::floor(dpi + 0.5);
  if (r < 1.0) return 1;
  // The cap comes before the cast, because converting a double outside the range of int is
  // undefined. Values that round to zero, such as 0.3, become 1 above.
  if (r > 1000000.0) return 1000000;
  return static_cast<int>(r);
}

// An inch is 0.0254 metres: 11811 dots per metre give 299.9994, which rounds to 300.
int DpiFromMeters(double dpm) { return DpiFromInches(dpm * 0.0254); }

// Alpha that is 255 everywhere says nothing, and alpha that is 0 everywhere would hide the whole
// picture, so both are dropped and the image shows as opaque. The scan stops at the first byte
// that rules out both cases, for instance a single 128.
void DropUselessAlpha(Image& img) {
  if (img.alpha.empty()) return;
  bool all255 = true, all0 = true;
  for (uint8_t a : img.alpha) {
    if (a != 255) all255 = false;
    if (a != 0) all0 = false;
    if (!all255 && !all0) return;
  }
  img.alpha.clear();
  img.alpha.shrink_to_fit();
}

namespace {
FileIdentity IdentityFrom(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec), S_ISREG(st.st_mode)};
}
}  // namespace

// Looks the path up afresh, so comparing the result with a FileData's identity shows whether the
// name still leads to the same unchanged file. On failure *out is not written.
bool IdentityOf(const char* path, FileIdentity* out) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return false;
  *out = IdentityFrom(st);
  return true;
}

FileData::~FileData() {
  // Only a mapping needs releasing here; when the file was read into copy_, map_ is null and the
  // vector frees itself.
  if (map_) munmap(map_, size_);
}

bool FileData::Open(const char* path, Image& img) {
  if (!path || !*path) {
    SetError(img, "no file name");
    return false;
  }
  // Only a regular file is read: a FIFO would block the open, a device
  // would be read without end.
  int fd = OpenRegularFileForRead(path);
  if (fd < 0) {
    SetError(img, "cannot open file: %s", OpenErrorText(errno));
    return false;
  }
  // Asked of the open descriptor, not the path, so identity and size belong to the file being read
  // even if the name is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    SetError(img, "cannot read file");
    return false;
  }
  identity_ = IdentityFrom(st);
  // Has to come before the mapping, since mmap refuses a length of zero.
  if (st.st_size <= 0) {
    ::close(fd);
    SetError(img, "file is empty");
    return false;
  }
  void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed; the destructor ends it. Pointers from
  // data() therefore live no longer than this object.
  if (m != MAP_FAILED) {
    ::close(fd);
    map_ = m;
    data_ = static_cast<const uint8_t*>(m);
    size_ = static_cast<size_t>(st.st_size);
    return true;
  }
  // Not mappable (a special file system): read it whole, no more than the
  // size it has.
  const uint64_t limit = static_cast<uint64_t>(st.st_size);
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      SetError(img, "cannot read file");
      return false;
    }
    if (n == 0) break;
    // The subtraction cannot wrap, because the loop ends once copy_ reaches the limit. For a file
    // of 70000 bytes whose first read fills the buffer, the second adds at most 70000 - 65536 =
    // 4464, even if the file has grown.
    size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), limit - copy_.size()));
    try {
      copy_.insert(copy_.end(), buf, buf + take);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      SetError(img, "out of memory reading file");
      return false;
    }
    if (copy_.size() >= limit) break;
  }
  ::close(fd);
  // The file can have been cut to nothing between fstat and the first read.
  if (copy_.empty()) {
    SetError(img, "file is empty");
    return false;
  }
  data_ = copy_.data();
  size_ = copy_.size();
  return true;
}

void DestroyKeepingError(Image& img) {
  char keep[kErrorTextSize];
  memcpy(keep, img.lastError, sizeof keep);
  Destroy(img);
  memcpy(img.lastError, keep, sizeof keep);
}

bool WriteWholeFile(Image& img, const char* path, const std::vector<uint8_t>& bytes) {
  if (!path || !*path) {
    SetError(img, "no file name");
    return false;
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    char buf[128];
    SetError(img, "cannot create file: %s", strerror_r(errno, buf, sizeof buf));
    return false;
  }
  size_t done = 0;
  // write may accept fewer bytes than asked, so the loop continues from where it stopped; a signal
  // that interrupts it before anything is written just repeats the call.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      char buf[128];
      SetError(img, "cannot write file: %s", strerror_r(errno, buf, sizeof buf));
      ::close(fd);
      ::unlink(path);  // never leave half an image behind
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so the file counts as written only
  // after this succeeds.
  if (::close(fd) != 0) {
    SetError(img, "cannot write file");
    ::unlink(path);
    return false;
  }
  return true;
}

}  // namespace detail

using namespace detail;

// ---- life cycle and access --------------------------------------------------

bool IsValid(const Image& img) {
  // The size test ties the header fields to the buffer: when it holds, every row below height lies
  // wholly inside pixels.
  return img.bpp != 0 && img.width != 0 && img.height != 0 &&
         img.pixels.size() >= static_cast<size_t>(img.stride) * img.height;
}

// Swapping with empty vectors frees the memory, where clear() would keep the capacity. The error
// text, the codec settings and openFile are left alone; Load relies on the last, because its data
// pointer leads into the open file while StartDecode empties the image.
void Destroy(Image& img) {
  std::vector<uint8_t>().swap(img.pixels);
  std::vector<uint8_t>().swap(img.alpha);
  img.width = img.height = img.stride = 0;
  img.bpp = 0;
  SetPaletteEntries(img, 0);
  img.xDpi = img.yDpi = kDefaultDpi;
  img.format = kFormatUnknown;
  img.frameCount = 0;
  img.frame = 0;
}

bool Create(Image& img, uint32_t width, uint32_t height, int bpp) {
  Destroy(img);
  img.lastError[0] = 0;
  BudgetScope scope;
  if (!AllocatePixels(img, width, height, bpp, false, "create")) return false;
  SetGreyPalette(img);
  img.frameCount = 1;
  return true;
}

// Returns 0 when the padded row does not fit in 32 bits.
uint32_t StrideFor(uint32_t width, int bpp) {
  uint64_t s = ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp) + 31) / 32) * 4;
  return s > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(s);
}

uint8_t* Row(Image& img, uint32_t y) {
  if (y >= img.height || img.pixels.empty()) return nullptr;
  return img.pixels.data() + static_cast<size_t>(y) * img.stride;
}

const uint8_t* Row(const Image& img, uint32_t y) {
  if (y >= img.height || img.pixels.empty()) return nullptr;
  return img.pixels.data() + static_cast<size_t>(y) * img.stride;
}

uint8_t* AlphaRow(Image& img, uint32_t y) {
  if (y >= img.height || img.alpha.empty()) return nullptr;
  return img.alpha.data() + static_cast<size_t>(y) * img.width;
}

const uint8_t* AlphaRow(const Image& img, uint32_t y) {
  if (y >= img.height || img.alpha.empty()) return nullptr;
  return img.alpha.data() + static_cast<size_t>(y) * img.width;
}

bool HasAlpha(const Image& img) { return !img.alpha.empty(); }

const PaletteEntry* Palette(const Image& img) {
  return (img.bpp >= 1 && img.bpp <= 8) ? img.palette : nullptr;
}

void SetPaletteColor(Image& img, int index, PaletteEntry entry) {
  if (img.bpp < 1 || img.bpp > 8) return;
  // The limit is what the depth can index, not the current palette size. Setting index 5 of a
  // 4-bit image with 2 entries raises paletteSize to 6 and leaves entries 2 to 4 as they were.
  if (index < 0 || index >= (1 << img.bpp)) return;
  img.palette[index] = entry;
  if (index >= img.paletteSize) img.paletteSize = index + 1;
}

// Asks for each grey to equal its own index, so that an index can be used directly as a grey
// level. A 1-bit black and white palette does not qualify: its entry 1 is 255, not 1.
bool IsGrayScale(const Image& img) {
  if (img.bpp < 1 || img.bpp > 8 || img.paletteSize <= 0) return false;
  for (int i = 0; i < img.paletteSize; ++i) {
    const PaletteEntry& p = img.palette[i];
    if (p.red != i || p.green != i || p.blue != i) return false;
  }
  return true;
}

uint32_t GetPixelIndex(const Image& img, uint32_t x, uint32_t y) {
  const uint8_t* row = Row(img, y);
  if (!row || x >= img.width) return 0;
  if (img.bpp == 24) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    // Pixels are stored blue first: the bytes 0x10, 0x20, 0x30 give 0x302010. A position outside
    // the image gives 0, which cannot be told from a real index 0.
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
  }
  return GetPacked(row, x, img.bpp);
}

void SetPixelIndex(Image& img, uint32_t x, uint32_t y, uint32_t value) {
  uint8_t* row = Row(img, y);
  if (!row || x >= img.width) return;
  if (img.bpp == 24) {
    uint8_t* p = row + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    return;
  }
  SetPacked(row, x, img.bpp, value);
}

PaletteEntry GetPixelColor(const Image& img, uint32_t x, uint32_t y) {
  PaletteEntry c;
  if (x >= img.width || y >= img.height || !IsValid(img)) return c;
  uint32_t v = GetPixelIndex(img, x, y);
  if (img.bpp == 24) {
    c.blue = static_cast<uint8_t>(v);
    c.green = static_cast<uint8_t>(v >> 8);
    c.red = static_cast<uint8_t>(v >> 16);
  } else {
    c = img.palette[v & 0xFF];
  }
  const uint8_t* a = AlphaRow(img, y);
  // The reserved byte carries the pixel's alpha here, 255 when the image has none.
  c.reserved = a ? a[x] : 255;
  return c;
}

void SetDpi(Image& img, int xDpi, int yDpi) {
  img.xDpi = xDpi >= 1 ? xDpi : kDefaultDpi;
  img.yDpi = yDpi >= 1 ? yDpi : kDefaultDpi;
}

const char* LastError(const Image& img) { return img.lastError; }

void SetPixelBudget(uint64_t bytes) { g_pixelBudget = bytes ? bytes : 1; }
uint64_t PixelBudget() { return g_pixelBudget; }

// ---- format detection and loading -------------------------------------------

int DetectFormat(const uint8_t* d, size_t n) {
  if (!d) return kFormatUnknown;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && memcmp(d, kPng, 8) == 0) return kFormatPng;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kFormatJpeg;
  if (n >= 6 && memcmp(d, "GIF8", 4) == 0 && (d[4] == '7' || d[4] == '9') && d[5] == 'a')
    return kFormatGif;
  if (n >= 18 && d[0] == 'B' && d[1] == 'M') return kFormatBmp;
  // The byte order mark II or MM decides how the number after it is stored; 42 marks classic TIFF
  // and 43 BigTIFF.
  if (n >= 8 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42) ||
                 (d[0] == 'I' && d[1] == 'I' && d[2] == 43 && d[3] == 0) ||
                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 43)))
    return kFormatTiff;
  // One byte is too weak a signature, so version, encoding and bits per plane must also be
  // plausible, and a whole 128-byte header must be there.
  if (n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 &&
      (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8))
    return kFormatPcx;
  // TGA has no magic; accept only a header whose fields all make sense.
  if (n >= 18) {
    uint8_t cmapType = d[1], type = d[2], depth = d[16];
    uint16_t w = Le16At(d + 12), h = Le16At(d + 14);
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Types 1 and 9 hold indices and need a colour map; the other types may carry one or not.
    bool cmapOk = (type == 1 || type == 9) ? cmapType == 1 : cmapType <= 1;
    if (typeOk && depthOk && cmapOk && w > 0 && h > 0 && (d[17] & 0xC0) == 0) return kFormatTga;
  }
  return kFormatUnknown;
}

int DetectFileFormat(const char* path) {
  // Only receives the error text of Open, which is dropped: an unreadable file simply has an
  // unknown format.
  Image scratch;
  FileData file;
  if (!file.Open(path, scratch)) return kFormatUnknown;
  return DetectFormat(file.data(), file.size());
}

namespace {

bool IsMultiFrame(int format) { return format == kFormatGif || format == kFormatTiff; }

// The checks every decode starts with, on an emptied image.
bool StartDecode(Image& img, const uint8_t* data, size_t size, int format, int frame) {
  Destroy(img);
  img.lastError[0] = 0;
  if (!data || size == 0) {
    SetError(img, "file is empty");
    return false;
  }
  if (frame < 0 || (!IsMultiFrame(format) && frame != 0)) {
    SetError(img, "frame %d does not exist", frame);
    return false;
  }
  return true;
}

// After the decoder: an empty image with the error text, or the image with
// its format, frame and usable resolutions.
bool FinishDecode(Image& img, bool ok, int format, int frame) {
  // A decoder's success is not enough; the image must also have pixels. Every failure thus leaves
  // an empty image and a non-empty error text.
  if (!ok || !IsValid(img)) {
    DestroyKeepingError(img);
    if (!img.lastError[0]) SetError(img, "image could not be decoded");
    return false;
  }
  img.format = format;
  img.frame = frame;
  // The GIF and TIFF decoders supply the frame count themselves.
  if (!IsMultiFrame(format)) img.frameCount = 1;
  if (img.xDpi < 1) img.xDpi = kDefaultDpi;
  if (img.yDpi < 1) img.yDpi = kDefaultDpi;
  return true;
}

}  // namespace

namespace detail {

OpenFile* OpenFileFor(Image& img, const char* path, int format) {
  OpenFile* open = img.openFile.get();
  FileIdentity now;
  // The open file is reused only while path, format, device, inode, size and modification time all
  // match. A file rewritten between two frames is opened anew, and the decoder state built on the
  // old content goes with it.
  if (open && open->format == format && path && open->path == path && IdentityOf(path, &now) && now.regular &&
      now == open->file.identity())
    return open;
  img.openFile.reset();
  std::unique_ptr<OpenFile> fresh(new (std::nothrow) OpenFile);
  if (!fresh) {
    SetError(img, "out of memory");
    return nullptr;
  }
  if (!fresh->file.Open(path, img)) return nullptr;
  try {
    fresh->path = path;
  } catch (const std::bad_alloc&) {
    SetError(img, "out of memory");
    return nullptr;
  }
  fresh->format = format;
  // Handed to the image only once it is complete; any failure above leaves the slot empty and
  // frees the new object.
  img.openFile.reset(fresh.release());
  return img.openFile.get();
}

}  // namespace detail

void OpenFileSlot::reset(detail::OpenFile* file) noexcept {
  // Without this test, resetting to the file already held would delete it and keep a dangling
  // pointer.
  if (file == file_) return;
  delete file_;
  file_ = file;
}

OpenFileSlot& OpenFileSlot::operator=(OpenFileSlot&& other) noexcept {
  if (this != &other) {
    reset(other.file_);
    // The slot owns its file alone, so the source must let go or both would delete it.
    other.file_ = nullptr;
  }
  return *this;
}

void CloseFile(Image& img) { img.openFile.reset(); }

bool DecodeMemory(Image& img, const uint8_t* data, size_t size, int format, int frame) {
  if (!StartDecode(img, data, size, format, frame)) return false;
  BudgetScope scope;
  bool ok = false;
  switch (format) {
    case kFormatBmp: ok = DecodeBmp(img, data, size); break;
    case kFormatGif: ok = DecodeGif(img, data, size, frame); break;
    case kFormatJpeg: ok = DecodeJpeg(img, data, size); break;
    case kFormatPng: ok = DecodePng(img, data, size); break;
    case kFormatTiff: ok = DecodeTiff(img, data, size, frame); break;
    case kFormatTga: ok = DecodeTga(img, data, size); break;
    case kFormatPcx: ok = DecodePcx(img, data, size); break;
    default: SetError(img, "unknown image format %d", format); return false;
  }
  return FinishDecode(img, ok, format, frame);
}

bool LoadMemory(Image& img, const uint8_t* data, size_t size, int format, int frame) {
  // The caller's format is tried first and detection is used only after a failure, so a file whose
  // signature DetectFormat does not know can still load.
  if (DecodeMemory(img, data, size, format, frame)) return true;
  int actual = DetectFormat(data, size);
  if (actual == kFormatUnknown || actual == format) return false;
  char first[kErrorTextSize];
  memcpy(first, img.lastError, sizeof first);
  if (DecodeMemory(img, data, size, actual, frame)) return true;
  // When both attempts fail, the caller sees the error for the format it asked for, not for the
  // guess.
  memcpy(img.lastError, first, sizeof first);
  return false;
}

bool Load(Image& img, const char* path, int format, int frame) {
  // A negative frame falls through to the plain path, where StartDecode refuses it.
  if (IsMultiFrame(format) && frame >= 0) {
    OpenFile* open = OpenFileFor(img, path, format);
    if (!open) {
      DestroyKeepingError(img);
      return false;
    }
    const uint8_t* data = open->file.data();
    const size_t size = open->file.size();
    if (DetectFormat(data, size) != format) {
      // Not what the name says: decoded from memory, and not kept open.
      bool ok = LoadMemory(img, data, size, format, frame);
      // Must follow the decode, since data points into the file closed here.
      CloseFile(img);
      return ok;
    }
    if (!StartDecode(img, data, size, format, frame)) return false;
    // Opened without the image: DecodeGifFrame charges a kept canvas itself, and the other
    // constructor would count it twice.
    BudgetScope scope;  // the decoder counts the state it keeps
    bool ok = format == kFormatGif ? DecodeGifFrame(img, *open, frame) : DecodeTiffFrame(img, *open, frame);
    return FinishDecode(img, ok, format, frame);
  }
  CloseFile(img);
  FileData file;
  if (!file.Open(path, img)) {
    DestroyKeepingError(img);
    return false;
  }
  return LoadMemory(img, file.data(), file.size(), format, frame);
}

namespace {

bool DecodeInfo(Image& img, const uint8_t* data, size_t size, int format) {
  if (!StartDecode(img, data, size, format, 0)) return false;
  BudgetScope scope;
  bool ok = format == kFormatJpeg ? DecodeJpeg(img, data, size, true) : DecodePng(img, data, size, true);
  // FinishDecode is not used, because its IsValid test would reject an image that has its header
  // fields but no pixels.
  if (!ok) return false;
  img.format = format;
  img.frame = 0;
  img.frameCount = 1;
  if (img.xDpi < 1) img.xDpi = kDefaultDpi;
  if (img.yDpi < 1) img.yDpi = kDefaultDpi;
  return true;
}

}  // namespace

bool LoadInfo(Image& img, const char* path, int format) {
  // Other formats are loaded in full, so their pixels are present afterwards.
  if (format != kFormatJpeg && format != kFormatPng) return Load(img, path, format, 0);
  CloseFile(img);
  FileData file;
  if (!file.Open(path, img)) return false;
  if (DecodeInfo(img, file.data(), file.size(), format)) return true;
  // As Load does: once more by the format the content shows.
  char keep[kErrorTextSize];
  memcpy(keep, img.lastError, sizeof keep);
  int detected = DetectFormat(file.data(), file.size());
  bool ok = false;
  if (detected == kFormatJpeg || detected == kFormatPng) {
    // If the content shows the format that has just failed, a second try would only fail again.
    ok = detected != format && DecodeInfo(img, file.data(), file.size(), detected);
  } else if (detected != kFormatUnknown) {
    ok = DecodeMemory(img, file.data(), file.size(), detected, 0);
  }
  if (!ok) {
    Destroy(img);
    memcpy(img.lastError, keep, sizeof keep);
  }
  return ok;
}

// ---- encoder settings and Save -------------------------------------------------

void SetJpegQuality(Image& img, int quality) { img.jpegQuality = quality; }

void SetCodecOption(Image& img, unsigned options, int format) {
  if (format == kFormatJpeg) img.jpegOptions = options;
  else if (format == kFormatPng) img.pngOptions = options;
}

unsigned GetCodecOption(const Image& img, int format) {
  if (format == kFormatJpeg) return img.jpegOptions;
  if (format == kFormatPng) return img.pngOptions;
  return 0;
}

bool Save(Image& img, const char* path, int format) {
  if (format == kFormatJpeg) return SaveJpeg(img, path, img.jpegQuality, img.jpegOptions);
  if (format == kFormatPng) {
    // Compares the whole option value, so the constant combined with other bits does not select
    // level 9. Level -1 is zlib's own default.
    bool best = img.pngOptions == kPngBestCompression;
    return SavePng(img, path, best ? 9 : -1, false);
  }
  SetError(img, "saving in format %d is not supported", format);
  return false;
}

}  // namespace imaging
