// Windows metafiles (WMF): the optional placeable header, the metafile
// header and a checked walk over the records, with typed access to record
// parameters. The whole file is read and validated once; a record view never
// reads outside its record.
//
// Every function reports failure by its result code and leaves a short text
// in lastError; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gdi {

// Result codes.
enum : int {
  kWmfOk = 0,
  kWmfErrOpen = 1,        // the file could not be opened or read
  kWmfErrNotFile = 2,     // not a regular file
  kWmfErrTooLarge = 3,    // above kWmfMaxFileSize
  kWmfErrPlaceable = 4,   // placeable header malformed or its size does not fit
  kWmfErrHeader = 5,      // metafile header malformed
  kWmfErrRecord = 6,      // a record's size is impossible
  kWmfErrMemory = 7,
};

constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kWmfPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kWmfRecordHeaderSize = 6;             // size (u32 words) and function (u16)
constexpr uint64_t kWmfMaxFileSize = uint64_t{256} << 20;
constexpr size_t kWmfErrorTextSize = 256;

// Record functions (the RecordType values of the WMF format).
enum : uint16_t {
  kMetaEof = 0x0000,
  kMetaSaveDc = 0x001E,
  kMetaRealizePalette = 0x0035,
  kMetaSetPalEntries = 0x0037,
  kMetaCreatePalette = 0x00F7,
  kMetaSetBkMode = 0x0102,
  kMetaSetMapMode = 0x0103,
  kMetaSetRop2 = 0x0104,
  kMetaSetRelAbs = 0x0105,
  kMetaSetPolyFillMode = 0x0106,
  kMetaSetStretchBltMode = 0x0107,
  kMetaSetTextCharExtra = 0x0108,
  kMetaRestoreDc = 0x0127,
  kMetaInvertRegion = 0x012A,
  kMetaPaintRegion = 0x012B,
  kMetaSelectClipRegion = 0x012C,
  kMetaSelectObject = 0x012D,
  kMetaSetTextAlign = 0x012E,
  kMetaResizePalette = 0x0139,
  kMetaDibCreatePatternBrush = 0x0142,
  kMetaSetLayout = 0x0149,
  kMetaDeleteObject = 0x01F0,
  kMetaCreatePatternBrush = 0x01F9,
  kMetaSetBkColor = 0x0201,
  kMetaSetTextColor = 0x0209,
  kMetaSetTextJustification = 0x020A,
  kMetaSetWindowOrg = 0x020B,
  kMetaSetWindowExt = 0x020C,
  kMetaSetViewportOrg = 0x020D,
  kMetaSetViewportExt = 0x020E,
  kMetaOffsetWindowOrg = 0x020F,
  kMetaOffsetViewportOrg = 0x0211,
  kMetaLineTo = 0x0213,
  kMetaMoveTo = 0x0214,
  kMetaOffsetClipRgn = 0x0220,
  kMetaFillRegion = 0x0228,
  kMetaSetMapperFlags = 0x0231,
  kMetaSelectPalette = 0x0234,
  kMetaCreatePenIndirect = 0x02FA,
  kMetaCreateFontIndirect = 0x02FB,
  kMetaCreateBrushIndirect = 0x02FC,
  kMetaPolygon = 0x0324,
  kMetaPolyline = 0x0325,
  kMetaScaleWindowExt = 0x0410,
  kMetaScaleViewportExt = 0x0412,
  kMetaExcludeClipRect = 0x0415,
  kMetaIntersectClipRect = 0x0416,
  kMetaEllipse = 0x0418,
  kMetaFloodFill = 0x0419,
  kMetaRectangle = 0x041B,
  kMetaSetPixel = 0x041F,
  kMetaFrameRegion = 0x0429,
  kMetaAnimatePalette = 0x0436,
  kMetaTextOut = 0x0521,
  kMetaPolyPolygon = 0x0538,
  kMetaExtFloodFill = 0x0548,
  kMetaRoundRect = 0x061C,
  kMetaPatBlt = 0x061D,
  kMetaEscape = 0x0626,
  kMetaCreateRegion = 0x06FF,
  kMetaArc = 0x0817,
  kMetaPie = 0x081A,
  kMetaChord = 0x0830,
  kMetaBitBlt = 0x0922,
  kMetaDibBitBlt = 0x0940,
  kMetaExtTextOut = 0x0A32,
  kMetaStretchBlt = 0x0B23,
  kMetaDibStretchBlt = 0x0B41,
  kMetaSetDibToDev = 0x0D33,
  kMetaStretchDib = 0x0F43,
};

struct WmfPlaceable {
  bool present = false;
  int16_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box, logical units
  uint16_t inch = 0;                                 // logical units per inch
  uint16_t checksum = 0;
  bool checksumMatches = false;  // XOR of the first ten words; not required
};

struct WmfHeader {
  uint16_t type = 0;        // 1 memory, 2 disk
  uint16_t headerWords = 0;  // always 9
  uint16_t version = 0;     // 0x0100 or 0x0300
  uint32_t sizeWords = 0;   // header and records, in 16-bit words
  uint16_t numObjects = 0;  // object table slots
  uint32_t maxRecordWords = 0;
};

// One record: a view into the file's bytes, valid while its Wmf lives.
struct WmfRecord {
  const uint8_t* record = nullptr;  // the record, size field first
  uint32_t sizeWords = 0;           // whole record, >= 3
  uint16_t function = 0;
  size_t offset = 0;                // of the record within the metafile data

  // Bytes of the parameters (the record after its 6-byte header).
  size_t ParamBytes() const { return static_cast<size_t>(sizeWords) * 2 - kWmfRecordHeaderSize; }
  const uint8_t* Params() const { return record + kWmfRecordHeaderSize; }
  // Parameter word i (0 = first after the function), absent past the record.
  std::optional<uint16_t> Word(size_t i) const;
  std::optional<int16_t> Short(size_t i) const;
  // 32-bit value from two parameter words i (low) and i + 1 (high).
  std::optional<uint32_t> Dword(size_t i) const;
  // Parameter bytes [byteOffset, byteOffset + n), nullptr when they are not
  // all inside the record.
  const uint8_t* Bytes(size_t byteOffset, size_t n) const;
};

struct Wmf {
  std::vector<uint8_t> bytes;  // the whole file
  WmfPlaceable placeable;
  WmfHeader header;
  size_t dataOffset = 0;       // start of the metafile header: 0, or 22 after a placeable header
  size_t dataSize = 0;         // header and records: sizeWords * 2 bytes, at most to the file's end
  size_t recordCount = 0;      // records walked, META_EOF included
  bool hasEof = false;         // the walk ended at META_EOF rather than at the end
  size_t brokenAt = 0;         // > 0: the walk broke at this byte of the data; dataSize ends there
  char lastError[kWmfErrorTextSize] = {};
  char warning[kWmfErrorTextSize] = {};  // set when the file was read in part
};

// Reads and validates a whole WMF. Only regular files are opened (without
// blocking on a FIFO or device), and at most kWmfMaxFileSize bytes. A
// placeable file's data run to the end of the file at most, whatever its
// size field says. A record walk that breaks after at least one whole
// record keeps the records before the break (dataSize ends there) and sets
// warning; one that breaks at the first record is refused.
int ReadWmfFile(const char* path, Wmf& wmf);
int ReadWmfMemory(const uint8_t* data, size_t size, Wmf& wmf);

// The metafile data (header and records) without a placeable header.
inline const uint8_t* WmfData(const Wmf& wmf) { return wmf.bytes.data() + wmf.dataOffset; }

// Record walk: start with offset 0; each call gives the next record and
// advances offset (an offset within the metafile data). False at the end (after META_EOF, or when the records are
// used up). The records were checked when the file was read.
bool NextWmfRecord(const Wmf& wmf, size_t& offset, WmfRecord& record);

}  // namespace gdi
