// EMF reading: header validation, the record walk and the generic field
// accessors of a record.
#include "gdi/emf_reader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "gdi/emf_reader_internal.h"
#include "gdi/regular_file.h"

namespace gdi {

namespace emfdetail {

// Text longer than the buffer is cut, and vsnprintf still ends it with a NUL, so callers need no
// length check of their own.
void FormatError(char* buffer, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buffer, size, fmt, ap);
  va_end(ap);
}

}  // namespace emfdetail

using namespace emfdetail;

namespace {

// Both macros take the capacity from sizeof on the member, which works only while lastError and
// warning are char arrays and not pointers.
#define EMF_ERROR(emf, ...) FormatError((emf).lastError, sizeof (emf).lastError, __VA_ARGS__)
#define EMF_WARNING(emf, ...) FormatError((emf).warning, sizeof (emf).warning, __VA_ARGS__)

// Both readers call this before anything else, so a reused EmfFile carries no bytes, counts or
// messages over from an earlier read.
void ResetEmf(EmfFile& emf) {
  emf.bytes.clear();
  emf.header = EmfHeader{};
  emf.recordCount = 0;
  emf.hasEof = false;
  emf.brokenAt = 0;
  emf.lastError[0] = '\0';
  emf.warning[0] = '\0';
}

// Neither this nor SizeAt checks bounds: the caller must already know that 16, respectively 8,
// bytes are readable at p.
RectL RectAt(const uint8_t* p) { return RectL{GetI32(p), GetI32(p + 4), GetI32(p + 8), GetI32(p + 12)}; }
SizeL SizeAt(const uint8_t* p) { return SizeL{GetI32(p), GetI32(p + 4)}; }

// Checks the header record from the first bytes of a file of fileSize bytes;
// prefix holds min(fileSize, 108) bytes. Nothing is allocated before this
// has passed.
int CheckHeader(const uint8_t* prefix, size_t prefixSize, uint64_t fileSize, EmfFile& emf) {
  // This one test covers the unconditional reads below, the last of which takes bytes 80 to 87. It
  // also turns away a null prefix of size 0 before it is dereferenced.
  if (prefixSize < kEmfHeaderMinSize) {
    EMF_ERROR(emf, "file is too short for an EMF header (%zu bytes)", prefixSize);
    return kEmfErrHeader;
  }
  uint32_t type = Get32(prefix);
  if (type != kEmrHeader) {
    EMF_ERROR(emf, "first record has type %u, not EMR_HEADER", type);
    return kEmfErrHeader;
  }
  EmfHeader& h = emf.header;
  h.headerSize = Get32(prefix + 4);
  h.bounds = RectAt(prefix + 8);
  h.frame = RectAt(prefix + 24);
  h.signature = Get32(prefix + 40);
  h.version = Get32(prefix + 44);
  h.bytes = Get32(prefix + 48);
  h.records = Get32(prefix + 52);
  h.handles = Get16(prefix + 56);
  h.descriptionChars = Get32(prefix + 60);
  h.descriptionOffset = Get32(prefix + 64);
  h.palEntries = Get32(prefix + 68);
  h.device = SizeAt(prefix + 72);
  h.millimeters = SizeAt(prefix + 80);
  // The fields are stored before they are judged, so emf.header stays filled in even when the file
  // is refused.
  if (h.headerSize < kEmfHeaderMinSize) {
    EMF_ERROR(emf, "header size %u is below %u", h.headerSize, kEmfHeaderMinSize);
    return kEmfErrHeader;
  }
  if (h.headerSize > h.bytes) {
    EMF_ERROR(emf, "header size %u exceeds the metafile size %u", h.headerSize, h.bytes);
    return kEmfErrHeader;
  }
  if (h.signature != kEmfSignature) {
    EMF_ERROR(emf, "signature 0x%08X is not \" EMF\"", h.signature);
    return kEmfErrHeader;
  }
  // Later code relies on this bound when it copies or reads h.bytes bytes from the source. A
  // longer source is accepted and its tail is never loaded.
  if (h.bytes > fileSize) {
    EMF_ERROR(emf, "metafile size %u exceeds the file (%llu bytes)", h.bytes,
              static_cast<unsigned long long>(fileSize));
    return kEmfErrHeader;
  }
  // Both lengths count: headerSize says the record claims the field, prefixSize that the bytes are
  // at hand. A header of 100 to 107 bytes gets the pixel format fields but no micrometers.
  if (h.headerSize >= 100 && prefixSize >= 100) {
    h.hasPixelFormat = true;
    h.pixelFormatSize = Get32(prefix + 88);
    h.pixelFormatOffset = Get32(prefix + 92);
    h.openGl = Get32(prefix + 96);
  }
  if (h.headerSize >= 108 && prefixSize >= 108) {
    h.hasMicrometers = true;
    h.micrometers = SizeAt(prefix + 100);
  }
  return kEmfOk;
}

// Walks every record once: each is at least 8 bytes, a multiple of 4 and
// inside nBytes; the walk ends at EMR_EOF or at nBytes. A walk that breaks
// after at least one record past the header keeps the records before the
// break (as other readers draw them) and says where it broke in warning.
int CheckRecords(EmfFile& emf) {
  const uint8_t* d = emf.bytes.data();
  const size_t total = emf.bytes.size();
  size_t pos = 0;
  char why[kEmfErrorTextSize] = {};
  while (pos < total) {
    // pos never exceeds total, because a record is stepped over only after its size was compared
    // with left; the subtraction therefore cannot wrap.
    size_t left = total - pos;
    if (left < kEmfRecordHeaderSize) {
      FormatError(why, sizeof why, "record at byte %zu is cut short by the metafile end", pos);
      break;
    }
    uint32_t type = Get32(d + pos);
    uint32_t size = Get32(d + pos + 4);
    // Besides being malformed, a size of 0 would leave pos where it is and the loop would never
    // end.
    if (size < kEmfRecordHeaderSize) {
      FormatError(why, sizeof why, "record at byte %zu has size %u (at least 8 needed)", pos, size);
      break;
    }
    if (size % 4 != 0) {
      FormatError(why, sizeof why, "record at byte %zu has size %u, not a multiple of 4", pos, size);
      break;
    }
    // Comparing with left avoids forming pos + size. With total 200 and pos 180, left is 20, so a
    // record of 24 bytes breaks the walk here.
    if (size > left) {
      FormatError(why, sizeof why, "record at byte %zu (%u bytes) runs past the metafile size %zu", pos, size,
                  total);
      break;
    }
    // Count and position move only after all checks passed, so at a break pos is the start of the
    // bad record and recordCount the number of good ones before it.
    ++emf.recordCount;
    pos += size;
    if (type == kEmrEof) {
      emf.hasEof = true;
      return kEmfOk;
    }
  }
  // No reason was noted, so the loop ran out with pos equal to total: a complete walk without
  // EMR_EOF.
  if (why[0] == '\0') return kEmfOk;
  // The header alone is no picture: nothing before the break is drawn.
  if (emf.recordCount <= 1) {
    EMF_ERROR(emf, "%s", why);
    return kEmfErrRecord;
  }
  EMF_WARNING(emf, "%s; the %zu records before it are kept", why, emf.recordCount);
  emf.brokenAt = pos;
  // Cuts the buffer to whole records so that later walks end cleanly. With a 108-byte header, a
  // 24-byte record and then a bad one, 132 bytes and 2 records remain, while header.bytes keeps
  // the stored size.
  emf.bytes.resize(pos);
  return kEmfOk;
}

// Shared last step of both readers. It drops bytes and counts on failure but leaves lastError,
// which CheckRecords has set.
int Finish(EmfFile& emf) {
  int rc = CheckRecords(emf);
  if (rc != kEmfOk) {
    emf.bytes.clear();
    emf.recordCount = 0;
    emf.hasEof = false;
  }
  return rc;
}

// Turns bad_alloc into a false return. Call it only after CheckHeader, which has limited n to the
// source's length.
bool AllocateBytes(EmfFile& emf, size_t n) {
  try {
    emf.bytes.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    EMF_ERROR(emf, "out of memory reading the metafile");
    return false;
  }
}

// Reaches to the end of szlMicrometers (bytes 100 to 107), the last field CheckHeader reads.
constexpr size_t kHeaderPrefix = 108;

}  // namespace

// The metafile is copied, so data may be released after the call. maxBytes is compared with the
// whole input, not with nBytes; a null data counts as empty and fails as a short header.
int ReadEmfMemory(const uint8_t* data, size_t size, EmfFile& emf, uint64_t maxBytes) {
  ResetEmf(emf);
  if (data == nullptr) size = 0;
  if (size > maxBytes) {
    EMF_ERROR(emf, "file is too large (%zu bytes)", size);
    return kEmfErrTooLarge;
  }
  int rc = CheckHeader(data, size < kHeaderPrefix ? size : kHeaderPrefix, size, emf);
  if (rc != kEmfOk) return rc;
  if (!AllocateBytes(emf, emf.header.bytes)) return kEmfErrMemory;
  memcpy(emf.bytes.data(), data, emf.header.bytes);
  return Finish(emf);
}

// Reads a small prefix first, so the large buffer is sized only from a header that has passed its
// checks.
int ReadEmfFile(const char* path, EmfFile& emf, uint64_t maxBytes) {
  ResetEmf(emf);
  RegularFile file;
  switch (file.Open(path, maxBytes, emf.lastError, sizeof emf.lastError)) {
    case kFileOk: break;
    case kFileErrNotFile: return kEmfErrNotFile;
    case kFileErrTooLarge: return kEmfErrTooLarge;
    default: return kEmfErrOpen;
  }
  uint8_t prefix[kHeaderPrefix];
  size_t prefixSize = file.size() < kHeaderPrefix ? static_cast<size_t>(file.size()) : kHeaderPrefix;
  if (!file.ReadAt(0, prefix, prefixSize)) {
    EMF_ERROR(emf, "cannot read file");
    return kEmfErrOpen;
  }
  int rc = CheckHeader(prefix, prefixSize, file.size(), emf);
  if (rc != kEmfOk) return rc;
  if (!AllocateBytes(emf, emf.header.bytes)) return kEmfErrMemory;
  // Reads from offset 0 again, header included, so that offsets in bytes equal offsets in the
  // file.
  if (!file.ReadAt(0, emf.bytes.data(), emf.bytes.size())) {
    emf.bytes.clear();
    EMF_ERROR(emf, "cannot read file (it may have changed while being read)");
    return kEmfErrOpen;
  }
  return Finish(emf);
}

const uint8_t* EmfDescription(const EmfFile& emf, uint32_t* chars) {
  if (chars) *chars = 0;
  const EmfHeader& h = emf.header;
  if (h.descriptionChars == 0 || h.descriptionOffset == 0) return nullptr;
  // Widened before doubling: 0x80000000 characters would wrap to 0 in 32 bits and pass the range
  // check.
  uint64_t n = uint64_t{h.descriptionChars} * 2;
  // The size comparison matters after a failed read, when the header may still be filled in but
  // bytes is empty. The offset's parity is not checked, so the text may be unaligned.
  if (!Inside(h.descriptionOffset, n, h.headerSize) || h.headerSize > emf.bytes.size()) return nullptr;
  if (chars) *chars = h.descriptionChars;
  return emf.bytes.data() + h.descriptionOffset;
}

bool NextEmfRecord(const EmfFile& emf, size_t& offset, EmfRecord& record) {
  const size_t total = emf.bytes.size();
  // On a false return, here or below, offset and record keep their previous values.
  if (offset >= total || total - offset < kEmfRecordHeaderSize) return false;
  const uint8_t* d = emf.bytes.data() + offset;
  uint32_t size = Get32(d + 4);
  if (size < kEmfRecordHeaderSize || size > total - offset) return false;  // refused when read
  record.type = Get32(d);
  record.size = size;
  record.bytes = d;
  record.offset = offset;
  // Nothing after EMR_EOF is walked.
  offset = record.type == kEmrEof ? total : offset + size;
  return true;
}

// ---- EmfRecord ------------------------------------------------------------------

const uint8_t* EmfRecord::At(uint64_t off, uint64_t n) const {
  // A default-constructed record has null bytes, so every accessor built on At answers absent for
  // it.
  if (bytes == nullptr || !Inside(off, n, size)) return nullptr;
  return bytes + off;
}

std::optional<uint8_t> EmfRecord::U8(size_t off) const {
  const uint8_t* p = At(off, 1);
  if (!p) return std::nullopt;
  return *p;
}

std::optional<uint16_t> EmfRecord::U16(size_t off) const {
  const uint8_t* p = At(off, 2);
  if (!p) return std::nullopt;
  return Get16(p);
}

std::optional<int16_t> EmfRecord::I16(size_t off) const {
  const uint8_t* p = At(off, 2);
  if (!p) return std::nullopt;
  // The cast restores the sign: a stored 0xFFFF comes back as -1.
  return static_cast<int16_t>(Get16(p));
}

std::optional<uint32_t> EmfRecord::U32(size_t off) const {
  const uint8_t* p = At(off, 4);
  if (!p) return std::nullopt;
  return Get32(p);
}

std::optional<int32_t> EmfRecord::I32(size_t off) const {
  const uint8_t* p = At(off, 4);
  if (!p) return std::nullopt;
  return GetI32(p);
}

std::optional<float> EmfRecord::F32(size_t off) const {
  const uint8_t* p = At(off, 4);
  if (!p) return std::nullopt;
  float f = GetF32(p);
  // Infinity and NaN give the same absent answer as an offset outside the record; a caller cannot
  // tell the two apart.
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

std::optional<RectL> EmfRecord::Rect(size_t off) const {
  const uint8_t* p = At(off, 16);
  if (!p) return std::nullopt;
  return RectAt(p);
}

std::optional<PointL> EmfRecord::Point(size_t off) const {
  const uint8_t* p = At(off, 8);
  if (!p) return std::nullopt;
  return PointL{GetI32(p), GetI32(p + 4)};
}

std::optional<SizeL> EmfRecord::Size(size_t off) const {
  const uint8_t* p = At(off, 8);
  if (!p) return std::nullopt;
  return SizeAt(p);
}

std::optional<XForm> EmfRecord::Xform(size_t off) const {
  const uint8_t* p = At(off, 24);
  if (!p) return std::nullopt;
  float v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = GetF32(p + 4 * i);
    // One non-finite value discards the whole transform, so callers never get a partly valid
    // matrix.
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  // Positional initialisation: the stored order must match the member order of XForm, m11, m12,
  // m21, m22, dx, dy.
  return XForm{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace gdi
