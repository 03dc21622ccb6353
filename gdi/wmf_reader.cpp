// WMF reading: placeable header, metafile header, record walk.
#include "gdi/wmf_reader.h"

#include <cstring>
#include <new>

#include "gdi/emf_reader_internal.h"
#include "gdi/regular_file.h"

namespace gdi {

using emfdetail::FormatError;
using emfdetail::Get16;
using emfdetail::Get32;

namespace {

#define WMF_ERROR(wmf, ...) FormatError((wmf).lastError, sizeof (wmf).lastError, __VA_ARGS__)
#define WMF_WARNING(wmf, ...) FormatError((wmf).warning, sizeof (wmf).warning, __VA_ARGS__)

// Checks the placeable header and the metafile header from the first bytes
// of a file of fileSize bytes; prefix holds at least the first 40 bytes or
// the whole file. Nothing is allocated before this has passed.
int CheckHeaders(const uint8_t* prefix, size_t prefixSize, uint64_t fileSize, Wmf& wmf) {
  wmf.placeable = WmfPlaceable{};
  wmf.header = WmfHeader{};
  size_t at = 0;
  if (prefixSize >= 4 && Get32(prefix) == kWmfPlaceableKey) {
    if (prefixSize < kWmfPlaceableSize) {
      WMF_ERROR(wmf, "placeable header is cut short");
      return kWmfErrPlaceable;
    }
    WmfPlaceable& p = wmf.placeable;
    p.present = true;
    p.left = static_cast<int16_t>(Get16(prefix + 6));
    p.top = static_cast<int16_t>(Get16(prefix + 8));
    p.right = static_cast<int16_t>(Get16(prefix + 10));
    p.bottom = static_cast<int16_t>(Get16(prefix + 12));
    p.inch = Get16(prefix + 14);
    p.checksum = Get16(prefix + 20);
    uint16_t x = 0;
    for (int i = 0; i < 10; ++i) x = static_cast<uint16_t>(x ^ Get16(prefix + 2 * i));
    p.checksumMatches = x == p.checksum;
    at = kWmfPlaceableSize;
  }
  if (prefixSize < at + kWmfHeaderSize) {
    if (at != 0) {
      WMF_ERROR(wmf, "placeable header is not followed by a metafile header");
      return kWmfErrPlaceable;
    }
    WMF_ERROR(wmf, "file is too short for a metafile header");
    return kWmfErrHeader;
  }
  const uint8_t* h = prefix + at;
  WmfHeader& hd = wmf.header;
  hd.type = Get16(h);
  hd.headerWords = Get16(h + 2);
  hd.version = Get16(h + 4);
  hd.sizeWords = Get32(h + 6);
  hd.numObjects = Get16(h + 10);
  hd.maxRecordWords = Get32(h + 12);
  if (hd.type != 1 && hd.type != 2) {
    WMF_ERROR(wmf, "metafile type %u is neither 1 nor 2", hd.type);
    return kWmfErrHeader;
  }
  if (hd.headerWords != kWmfHeaderSize / 2) {
    WMF_ERROR(wmf, "metafile header size %u words is not 9", hd.headerWords);
    return kWmfErrHeader;
  }
  if (hd.version != 0x0100 && hd.version != 0x0300) {
    WMF_ERROR(wmf, "metafile version 0x%04X is not known", hd.version);
    return kWmfErrHeader;
  }
  // The metafile's own size must fit in the file: it is what a reader
  // allocates, so nothing is allocated before this check. A placeable file
  // whose size counts its own 22-byte header (or more) is read to the end of
  // the file, as other readers read it.
  uint64_t dataBytes = static_cast<uint64_t>(hd.sizeWords) * 2;
  if (dataBytes > fileSize - at) {
    if (at == 0) {
      WMF_ERROR(wmf, "metafile size (%llu bytes) exceeds the file (%llu bytes)",
                static_cast<unsigned long long>(dataBytes), static_cast<unsigned long long>(fileSize));
      return kWmfErrHeader;
    }
    dataBytes = (fileSize - at) & ~uint64_t{1};
  }
  if (dataBytes < kWmfHeaderSize) {
    WMF_ERROR(wmf, "metafile size %u words is smaller than its header", hd.sizeWords);
    return kWmfErrHeader;
  }
  wmf.dataOffset = at;
  wmf.dataSize = static_cast<size_t>(dataBytes);
  return kWmfOk;
}

// Walks every record once: each holds at least its 3-word header and lies
// inside the metafile data; the walk ends at META_EOF or the end. A walk that
// breaks after at least one whole record keeps the records before the break
// (as other readers draw them) and says where it broke in warning.
int CheckRecords(Wmf& wmf) {
  const uint8_t* d = WmfData(wmf);
  size_t pos = kWmfHeaderSize;
  wmf.recordCount = 0;
  wmf.hasEof = false;
  char why[kWmfErrorTextSize] = {};
  while (pos < wmf.dataSize) {
    size_t left = wmf.dataSize - pos;
    if (left < kWmfRecordHeaderSize) {
      FormatError(why, sizeof why, "record at byte %zu is cut short", pos);
      break;
    }
    uint32_t words = Get32(d + pos);
    uint16_t function = Get16(d + pos + 4);
    if (words < 3) {
      FormatError(why, sizeof why, "record at byte %zu has size %u words (at least 3 needed)", pos, words);
      break;
    }
    uint64_t bytes = static_cast<uint64_t>(words) * 2;
    if (bytes > left) {
      FormatError(why, sizeof why, "record at byte %zu (%u words) runs past the end of the metafile", pos, words);
      break;
    }
    ++wmf.recordCount;
    pos += static_cast<size_t>(bytes);
    if (function == kMetaEof) {
      wmf.hasEof = true;
      return kWmfOk;
    }
  }
  if (why[0] == '\0') return kWmfOk;
  if (wmf.recordCount == 0) {
    WMF_ERROR(wmf, "%s", why);
    return kWmfErrRecord;
  }
  WMF_WARNING(wmf, "%s; the %zu records before it are kept", why, wmf.recordCount);
  wmf.brokenAt = pos;
  wmf.dataSize = pos;
  wmf.bytes.resize(wmf.dataOffset + pos);
  return kWmfOk;
}

void ResetWmf(Wmf& wmf);

// A refused file keeps no bytes.
int Finish(Wmf& wmf) {
  int rc = CheckRecords(wmf);
  if (rc != kWmfOk) {
    wmf.bytes.clear();
    // With a size of 0, NextWmfRecord returns false at once instead of reading from the emptied
    // buffer.
    wmf.dataSize = 0;
  }
  return rc;
}

void ResetWmf(Wmf& wmf) {
  wmf.bytes.clear();
  wmf.placeable = WmfPlaceable{};
  wmf.header = WmfHeader{};
  wmf.dataOffset = 0;
  wmf.dataSize = 0;
  wmf.recordCount = 0;
  wmf.hasEof = false;
  wmf.brokenAt = 0;
  wmf.lastError[0] = '\0';
  wmf.warning[0] = '\0';
}

}  // namespace

std::optional<uint16_t> WmfRecord::Word(size_t i) const {
  const uint8_t* p = Bytes(i * 2, 2);
  if (!p) return std::nullopt;
  return Get16(p);
}

std::optional<int16_t> WmfRecord::Short(size_t i) const {
  std::optional<uint16_t> w = Word(i);
  if (!w) return std::nullopt;
  // Reinterprets the 16 bits as signed, so 0xFFFF becomes -1.
  return static_cast<int16_t>(*w);
}

// The index counts 16-bit words, not 32-bit values: Dword(1) reads parameter bytes 2 to 5.
std::optional<uint32_t> WmfRecord::Dword(size_t i) const {
  const uint8_t* p = Bytes(i * 2, 4);
  if (!p) return std::nullopt;
  return Get32(p);
}

const uint8_t* WmfRecord::Bytes(size_t byteOffset, size_t n) const {
  size_t have = ParamBytes();
  // Comparing n with the remainder avoids the overflow that byteOffset + n could have. With 4
  // parameter bytes, offset 2 and n = 4 leave only 2, so the result is nullptr.
  if (byteOffset > have || n > have - byteOffset) return nullptr;
  return Params() + byteOffset;
}

int ReadWmfMemory(const uint8_t* data, size_t size, Wmf& wmf) {
  ResetWmf(wmf);
  if (size > kWmfMaxFileSize) {
    WMF_ERROR(wmf, "file is too large (%zu bytes)", size);
    return kWmfErrTooLarge;
  }
  // A null buffer counts as empty, so CheckHeaders reports it as too short without touching it.
  if (data == nullptr) size = 0;
  int rc = CheckHeaders(data, size, size, wmf);
  if (rc != kWmfOk) return rc;
  try {
    // Keeps a placeable header along with the data, as WmfData adds dataOffset; bytes after the
    // declared size are dropped.
    wmf.bytes.assign(data, data + wmf.dataOffset + wmf.dataSize);
  } catch (const std::bad_alloc&) {
    WMF_ERROR(wmf, "out of memory reading the metafile");
    return kWmfErrMemory;
  }
  return Finish(wmf);
}

int ReadWmfFile(const char* path, Wmf& wmf) {
  ResetWmf(wmf);
  RegularFile file;
  switch (file.Open(path, kWmfMaxFileSize, wmf.lastError, sizeof wmf.lastError)) {
    case kFileOk: break;
    case kFileErrNotFile: return kWmfErrNotFile;
    case kFileErrTooLarge: return kWmfErrTooLarge;
    default: return kWmfErrOpen;
  }
  // Holds 22 + 18 = 40 bytes, the most CheckHeaders looks at, so the declared size is checked
  // before the buffer is allocated.
  uint8_t prefix[kWmfPlaceableSize + kWmfHeaderSize];
  size_t prefixSize = file.size() < sizeof prefix ? static_cast<size_t>(file.size()) : sizeof prefix;
  if (!file.ReadAt(0, prefix, prefixSize)) {
    WMF_ERROR(wmf, "cannot read file");
    return kWmfErrOpen;
  }
  int rc = CheckHeaders(prefix, prefixSize, file.size(), wmf);
  if (rc != kWmfOk) return rc;
  size_t keep = wmf.dataOffset + wmf.dataSize;
  try {
    wmf.bytes.resize(keep);
  } catch (const std::bad_alloc&) {
    WMF_ERROR(wmf, "out of memory reading the metafile");
    return kWmfErrMemory;
  }
  if (!file.ReadAt(0, wmf.bytes.data(), keep)) {
    wmf.bytes.clear();
    WMF_ERROR(wmf, "cannot read file (it may have changed while being read)");
    return kWmfErrOpen;
  }
  return Finish(wmf);
}

bool NextWmfRecord(const Wmf& wmf, size_t& offset, WmfRecord& record) {
  // Lets a caller start from 0: the first record lies behind the 18-byte header.
  if (offset < kWmfHeaderSize) offset = kWmfHeaderSize;
  if (offset >= wmf.dataSize || wmf.dataSize - offset < kWmfRecordHeaderSize) return false;
  const uint8_t* d = WmfData(wmf) + offset;
  uint32_t words = Get32(d);
  uint64_t bytes = static_cast<uint64_t>(words) * 2;
  if (words < 3 || bytes > wmf.dataSize - offset) return false;  // the read already refused these
  record.record = d;
  record.sizeWords = words;
  record.function = Get16(d + 4);
  record.offset = offset;
  // Past META_EOF nothing more is walked.
  offset = record.function == kMetaEof ? wmf.dataSize : offset + static_cast<size_t>(bytes);
  return true;
}

}  // namespace gdi
