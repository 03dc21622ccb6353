// The WMF reader (header and record checks, typed access) and the WMF to
// EMF translator, whose output is read back with the EMF reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/emf_reader.h"
#include "gdi/wmf_reader.h"
#include "gdi/wmf_to_emf.h"
#include "support/metafile_writer.h"
#include "support/test_util.h"

using namespace gdi;
using zbrtest::WmfWriter;

namespace {

// ---- reading ----------------------------------------------------------------------

// A small valid WMF: a window, a rectangle, EOF.
WmfWriter BasicWmf() {
  // Coordinates are stored last argument first, y before x, so {500, 1000} is a window 1000 wide
  // and 500 high, and the rectangle is bottom, right, top, left. The tests below count on the
  // resulting layout: an 18-byte header, records at bytes 18, 28 and 38, EOF at byte 52, 58 bytes
  // in total. Another record here would shift the offsets and counts they expect.
  WmfWriter w;
  w.Record(kMetaSetWindowOrg, {0, 0});
  w.Record(kMetaSetWindowExt, {500, 1000});
  w.Record(kMetaRectangle, {500, 1000, 0, 0});
  return w;
}

// Overwrites two bytes in place, low byte first. The string doesn't grow, so at + 1 must already
// lie inside it.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
// Low word first, which keeps the whole value little-endian: 0x10000 at offset 18 becomes the
// bytes 00 00 01 00.
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

// Several tests pass a temporary string and go on using wmf afterwards, so the result has to stay
// usable once the source bytes are gone.
int ReadString(const std::string& bytes, Wmf& wmf) {
  return ReadWmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), wmf);
}

// One way to damage a built file and the outcome expected from it. The mutation is a plain
// function pointer, so the lambdas in the table can't capture anything and must find their offsets
// from the file itself.
struct HeaderCase {
  const char* name;
  bool placeable;
  void (*mutate)(std::string& file);  // offsets: the metafile header starts at h = 0 or 22
  int expected;
  // Read together with expected: after a failure it must occur in lastError; with kWmfOk and some
  // text it must occur in warning, and the file counts as read in part; with kWmfOk and "" the
  // whole file must be read without a warning.
  const char* errorPart;
};

// Start of the metafile header, told by the first byte of the placeable key. It looks at the
// current bytes, so it has to be called before a mutation changes byte 0.
size_t H(const std::string& f) { return f.size() >= 4 && static_cast<uint8_t>(f[0]) == 0xD7 ? 22 : 0; }

// In a plain file, offset 0 is the type, 2 the header size, 4 the version, 6 the total size in
// words and 18 the first record's size; a placeable file adds 22 to each. A bad first record
// (offset 18) fails the read, while a bad second one (offset 28) leaves something to keep and
// gives a warning. The byte positions in the messages count from the metafile header, so the last
// row says 28 although it changes file byte 50.
const HeaderCase kHeaderCases[] = {
    {"plain", false, [](std::string&) {}, kWmfOk, ""},
    {"placeable", true, [](std::string&) {}, kWmfOk, ""},
    {"placeable key off by one", true, [](std::string& f) { f[0] = static_cast<char>(0xD8); }, kWmfErrHeader, "type"},
    // A placeable file is read to its end whatever its size field says.
    {"placeable size field beyond the file", true, [](std::string& f) { Put32(f, 28, static_cast<uint32_t>(f.size())); },
     kWmfOk, ""},
    {"placeable size counting the placeable header", true,
     [](std::string& f) { Put32(f, 28, static_cast<uint32_t>(f.size() / 2)); }, kWmfOk, ""},
    {"placeable header cut short", true, [](std::string& f) { f.resize(12); }, kWmfErrPlaceable, "cut short"},
    {"placeable without metafile header", true, [](std::string& f) { f.resize(30); }, kWmfErrPlaceable, "not followed"},
    {"plain size field beyond the file", false, [](std::string& f) { Put32(f, 6, 0x7FFFFFFF); }, kWmfErrHeader,
     "exceeds the file"},
    {"size field below the header", false, [](std::string& f) { Put32(f, 6, 8); }, kWmfErrHeader, "smaller than its header"},
    {"header size 8 words", false, [](std::string& f) { Put16(f, 2, 8); }, kWmfErrHeader, "header size"},
    {"type 0", false, [](std::string& f) { Put16(f, 0, 0); }, kWmfErrHeader, "type"},
    {"type 3", true, [](std::string& f) { Put16(f, H(f), 3); }, kWmfErrHeader, "type"},
    {"version 0x0200", false, [](std::string& f) { Put16(f, 4, 0x0200); }, kWmfErrHeader, "version"},
    {"too short for a header", false, [](std::string& f) { f.resize(10); }, kWmfErrHeader, "too short"},
    {"record size 0", false, [](std::string& f) { Put32(f, 18, 0); }, kWmfErrRecord, "at least 3"},
    {"record size 1", false, [](std::string& f) { Put32(f, 18, 1); }, kWmfErrRecord, "at least 3"},
    {"record size 2", true, [](std::string& f) { Put32(f, 22 + 18, 2); }, kWmfErrRecord, "at least 3"},
    {"record past the end", false, [](std::string& f) { Put32(f, 18, 0x10000); }, kWmfErrRecord, "past the end"},
    {"record cut short by the size field", false,
     [](std::string& f) {
       // 58 - 6 + 4 = 56 bytes, so the walk reaches byte 52 with two words left, fewer than the
       // three a record needs. Those zero bytes would also read as a record size of 0; the
       // expected message is the one for a cut record, so the remaining length has to be checked
       // first.
       f.resize(f.size() - 6);  // no EOF, then two stray words
       f.append(4, '\0');
       // The size field must follow the new length, 28 words. A plain file whose size field
       // exceeds the file is refused as a header error, and the cut record would never be reached.
       Put32(f, 6, static_cast<uint32_t>(f.size() / 2));
     },
     kWmfOk, "record at byte 52 is cut short; the 3 records before it are kept"},
    {"record past the end after a record", false, [](std::string& f) { Put32(f, 28, 0x10000); }, kWmfOk,
     "record at byte 28 (65536 words) runs past the end of the metafile; the 1 records before it are kept"},
    {"placeable, record size 2 after a record", true, [](std::string& f) { Put32(f, 22 + 28, 2); }, kWmfOk,
     "record at byte 28 has size 2 words (at least 3 needed)"},
};

class WmfHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Builds a fresh file per case, damages it after Build so that the writer can't repair the change,
// and then checks one of three outcomes: refused, kept in part, or read whole.
TEST_P(WmfHeaderTest, ChecksHeadersAndRecordSizes) {
  const HeaderCase& c = GetParam();
  WmfWriter w = BasicWmf();
  // Set before Build because the box adds 22 bytes at the front, which the offsets of the
  // placeable cases include.
  if (c.placeable) w.SetPlaceable(-100, 50, 900, 650, 1440);
  std::string file = w.Build();
  c.mutate(file);
  Wmf wmf;
  EXPECT_EQ(ReadString(file, wmf), c.expected) << wmf.lastError;
  if (c.expected != kWmfOk) {
    EXPECT_NE(std::string(wmf.lastError).find(c.errorPart), std::string::npos) << wmf.lastError;
    // A refused file leaves no bytes behind that a caller could take for a usable metafile.
    EXPECT_TRUE(wmf.bytes.empty());
  } else if (c.errorPart[0] != '\0') {
    // Kept in part: the records before the break, and where it broke.
    EXPECT_NE(std::string(wmf.warning).find(c.errorPart), std::string::npos) << wmf.warning;
    // The data are trimmed to the break, both counted from the metafile header, so a later walk
    // ends there and doesn't meet the damaged record again.
    EXPECT_EQ(wmf.dataSize, wmf.brokenAt);
    // The walk keeps its position in offset, and NextWmfRecord moves it on until no record is
    // left. The number of steps must equal the count made while reading, for example 3 when the
    // break is at byte 52 and 1 when it is at byte 28.
    size_t offset = 0, walked = 0;
    WmfRecord r;
    while (NextWmfRecord(wmf, offset, r)) ++walked;
    EXPECT_EQ(walked, wmf.recordCount);
    EXPECT_GE(walked, 1u);
  } else {
    EXPECT_EQ(wmf.warning[0], '\0');
    // The data reach the end of the file at most, and hold every record.
    EXPECT_LE(wmf.dataOffset + wmf.dataSize, file.size());
    // The three records of BasicWmf and the EOF, which counts as a record too.
    EXPECT_EQ(wmf.recordCount, 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WmfHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) {
                           // googletest accepts only letters, digits and underscores in these
                           // names, and they must be unique. Each other character becomes '_', so
                           // two case names that differ only in punctuation would collide.
                           std::string n;
                           // The cast matters because isalnum is undefined for a negative char.
                           for (const char* p = i.param.name; *p; ++p) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(WmfReader, PlaceableFieldsAndRecordWalk) {
  WmfWriter w = BasicWmf();
  // The negative left edge checks that the box fields are read as signed 16-bit values.
  w.SetPlaceable(-100, 50, 900, 650, 1440);
  std::string file = w.Build();
  // Appended after Build, so no header field accounts for it. The count of 4 and the walk ending
  // in kMetaEof show that the text isn't parsed as further records.
  file += "trailing bytes are not part of the metafile";
  Wmf wmf;
  ASSERT_EQ(ReadString(file, wmf), kWmfOk) << wmf.lastError;
  EXPECT_TRUE(wmf.placeable.present);
  EXPECT_EQ(wmf.placeable.left, -100);
  EXPECT_EQ(wmf.placeable.top, 50);
  EXPECT_EQ(wmf.placeable.right, 900);
  EXPECT_EQ(wmf.placeable.bottom, 650);
  EXPECT_EQ(wmf.placeable.inch, 1440);
  EXPECT_TRUE(wmf.placeable.checksumMatches);
  EXPECT_EQ(wmf.dataOffset, 22u);
  EXPECT_EQ(wmf.header.version, 0x0300);
  EXPECT_EQ(wmf.recordCount, 4u);
  EXPECT_TRUE(wmf.hasEof);

  std::vector<uint16_t> functions;
  size_t offset = 0;
  WmfRecord r;
  while (NextWmfRecord(wmf, offset, r)) functions.push_back(r.function);
  EXPECT_EQ(functions, (std::vector<uint16_t>{kMetaSetWindowOrg, kMetaSetWindowExt, kMetaRectangle, kMetaEof}));

  // Typed access answers absent outside the record.
  offset = 0;
  // Two steps from the start reach the window extent record, whose parameters are the two words
  // 500 and 1000.
  ASSERT_TRUE(NextWmfRecord(wmf, offset, r));
  ASSERT_TRUE(NextWmfRecord(wmf, offset, r));
  EXPECT_EQ(r.Short(0), std::optional<int16_t>(500));
  EXPECT_EQ(r.Short(1), std::optional<int16_t>(1000));
  // The first word is the low half: 500 + 1000 * 65536 = 65536500.
  EXPECT_EQ(r.Dword(0), std::optional<uint32_t>(500u | (1000u << 16)));
  // Two parameter words mean that index 1 is the last one, and a Dword starting there would need a
  // word that doesn't exist.
  EXPECT_FALSE(r.Word(2).has_value());
  EXPECT_FALSE(r.Dword(1).has_value());
  // The record has 4 parameter bytes. Three bytes from offset 2 would end at 5 and are refused,
  // while an empty range exactly at the end is still valid and gives a pointer.
  EXPECT_EQ(r.Bytes(2, 3), nullptr);
  EXPECT_NE(r.Bytes(4, 0), nullptr);
}

// A missing EOF isn't an error: the records end where the data end, and hasEof tells the two cases
// apart.
TEST(WmfReader, WalkWithoutEofEndsAtTheEnd) {
  WmfWriter w = BasicWmf();
  w.SetEof(false);
  Wmf wmf;
  ASSERT_EQ(ReadString(w.Build(), wmf), kWmfOk) << wmf.lastError;
  EXPECT_FALSE(wmf.hasEof);
  EXPECT_EQ(wmf.recordCount, 3u);
}

TEST(WmfReader, FilesOnlyRegularOnes) {
  zbrtest::ScratchDir dir("wmf");
  std::string path = dir.File("a.wmf");
  zbrtest::WriteFile(path, BasicWmf().Build());
  Wmf wmf;
  EXPECT_EQ(ReadWmfFile(path.c_str(), wmf), kWmfOk) << wmf.lastError;
  EXPECT_EQ(wmf.recordCount, 4u);
  std::string fifo = dir.File("pipe.wmf");
  // Nothing ever writes to this pipe, so a reader that simply opened it and waited for data would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadWmfFile(fifo.c_str(), wmf), kWmfErrNotFile);
  EXPECT_EQ(ReadWmfFile(dir.path().c_str(), wmf), kWmfErrNotFile);
  // A path that can't be opened has its own code, distinct from one that exists but isn't a
  // regular file.
  EXPECT_EQ(ReadWmfFile(dir.File("missing.wmf").c_str(), wmf), kWmfErrOpen);
  EXPECT_NE(std::string(wmf.lastError).find("cannot open"), std::string::npos);
}

// ---- translation --------------------------------------------------------------------

struct Converted {
  // Filled in order by Convert: the translator's output, the same bytes parsed again, then its
  // records. records and types run in parallel, so types[i] is the type of records[i].
  EmfFromWmf emf;
  EmfFile file;
  std::vector<EmfRecord> records;
  std::vector<uint32_t> types;
  // The n-th record (0-based) of a type, or an empty one.
  EmfRecord Find(uint32_t type, int n = 0) const {
    // n is counted down only on a matching type, because && skips the decrement otherwise.
    // Find(type, 1) therefore passes over one match and returns the next.
    for (const EmfRecord& r : records)
      if (r.type == type && n-- == 0) return r;
    return EmfRecord{};
  }
  int Count(uint32_t type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
};

// Returns void because the ASSERT macros need it. They leave just this helper, so after a failure
// the calling test runs on with a partly filled result. The record lists are appended to and not
// cleared, so each call needs a fresh Converted.
void Convert(const std::string& wmfBytes, int mode, Converted& c) {
  Wmf wmf;
  ASSERT_EQ(ReadString(wmfBytes, wmf), kWmfOk) << wmf.lastError;
  WmfToEmfOptions options;
  options.mode = mode;
  ASSERT_EQ(ConvertWmfToEmf(wmf, options, c.emf), kWmfConvertOk) << c.emf.lastError;
  ASSERT_EQ(ReadEmfMemory(c.emf.bytes.data(), c.emf.bytes.size(), c.file), kEmfOk) << c.file.lastError;
  for (const EmfRecord& r : EmfRecords(c.file)) {
    c.records.push_back(r);
    c.types.push_back(r.type);
  }
}

// Offsets count from the start of the EMF record, so its type and size take bytes 0 to 7 and the
// fields begin at 8. An absent field gives an unlikely number, which makes the comparison fail
// visibly instead of passing on a plausible 0.
int32_t I32(const EmfRecord& r, size_t at) { return r.I32(at).value_or(-12345); }
uint32_t U32(const EmfRecord& r, size_t at) { return r.U32(at).value_or(0xDEADBEEF); }

// at is a byte offset and n a number of 16-bit units. A unit outside the record reads as 0, so a
// short string shows up as a mismatch.
std::u16string Utf16(const EmfRecord& r, size_t at, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(r.U16(at + 2 * i).value_or(0)));
  return s;
}

TEST(WmfToEmf, HeaderCountsAndEof) {
  WmfWriter w = BasicWmf();
  // The pen takes slot 0 and the brush slot 1, so the select below picks the brush.
  w.Record(kMetaCreatePenIndirect, {0, 3, 0, 0x00FF, 0});
  w.Record(kMetaCreateBrushIndirect, {0, 0x00FF, 0, 0});
  w.Record(kMetaSelectObject, {1});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  const EmfHeader& h = c.file.header;
  EXPECT_EQ(h.bytes, c.emf.bytes.size());
  EXPECT_EQ(h.records, c.records.size());
  EXPECT_EQ(h.records, c.emf.recordCount);
  EXPECT_EQ(h.handles, 3);  // slots 0 and 1 as indices 1 and 2, index 0 reserved
  EXPECT_EQ(h.device.cx, 1920);
  EXPECT_EQ(h.device.cy, 1080);
  EXPECT_EQ(h.millimeters.cx, 508);
  // Pixels are square: 508 / 1920 * 1080 = 285.75, rounded to 286. The frame checks further down
  // use this rounded height, 28600 hundredths of a millimetre.
  EXPECT_EQ(h.millimeters.cy, 286);
  EXPECT_TRUE(h.hasMicrometers);
  EXPECT_EQ(h.micrometers.cx, 508000);
  EXPECT_TRUE(c.file.hasEof);
  EXPECT_EQ(c.types.front(), kEmrHeader);
  EXPECT_EQ(c.types.back(), kEmrEof);
  EXPECT_EQ(c.emf.skippedRecords, 0u);
}

TEST(WmfToEmf, ModeAMapsTheWindowOntoTheReferenceDevice) {
  WmfWriter w = BasicWmf();
  std::string bytes = w.Build();
  Converted c;
  Convert(bytes, kWmfFitReferenceDevice, c);
  // Guards the fixed indices below, since reading past the end of the vector would be undefined.
  ASSERT_GE(c.types.size(), 7u);
  EXPECT_EQ(c.types[1], kEmrGdiComment);
  // The order matters on playback: GDI ignores the extents in MM_TEXT, so the map mode has to be
  // set before them.
  EXPECT_EQ(c.types[2], kEmrSetMapMode);
  EXPECT_EQ(c.types[3], kEmrSetViewportExtEx);
  EXPECT_EQ(c.types[4], kEmrSetWindowExtEx);
  EXPECT_EQ(c.types[5], kEmrSetWindowOrgEx);
  // The comment carries the whole WMF.
  const EmfRecord& comment = c.records[1];
  EXPECT_EQ(U32(comment, 12), 0x43494447u);  // "GDIC"
  EXPECT_EQ(U32(comment, 16), 0x80000001u);
  EXPECT_EQ(U32(comment, 20), 0x0300u);
  EXPECT_EQ(U32(comment, 32), bytes.size());
  // At gives null when the range doesn't fit in the record, so this must be checked before memcmp
  // reads through the pointer.
  const uint8_t* carried = comment.At(36, bytes.size());
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(std::memcmp(carried, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(I32(c.records[2], 8), kMmAnisotropic);
  // Without a placeable box one window unit is one reference pixel.
  EXPECT_EQ(I32(c.records[3], 8), 1000);
  EXPECT_EQ(I32(c.records[3], 12), 500);
  EXPECT_EQ(I32(c.records[4], 8), 1000);
  EXPECT_EQ(I32(c.records[4], 12), 500);
  // The rectangle covers the window; the frame is the whole window.
  const EmfHeader& h = c.file.header;
  EXPECT_EQ(h.bounds.left, 0);
  EXPECT_EQ(h.bounds.top, 0);
  // Bounds include their last pixel while the rectangle's right edge is exclusive, so 1000 becomes
  // 999.
  EXPECT_EQ(h.bounds.right, 999);
  EXPECT_EQ(h.bounds.bottom, 499);
  EXPECT_EQ(h.frame.left, 0);
  EXPECT_EQ(h.frame.top, 0);
  // The frame is computed from the full window size, not from the inclusive bounds: 26458.33
  // rounds to 26458 and 13240.74 to 13241.
  EXPECT_EQ(h.frame.right, std::lround(1000 * 50800.0 / 1920));
  EXPECT_EQ(h.frame.bottom, std::lround(500 * 28600.0 / 1080));
  // The rectangle keeps its logical coordinates.
  EmfRecord rect = c.Find(kEmrRectangle);
  EXPECT_EQ(I32(rect, 16), 1000);
  EXPECT_EQ(I32(rect, 20), 500);
}

struct WindowCase {
  const char* name;
  bool ownWindow, placeable;
  // Stored x first, the opposite of the WMF records: {-10, -5} here is written as {-5, -10} there.
  int32_t org[2], ext[2];
  int32_t viewport[2];  // the window's size on the reference device
  int32_t frame[2];     // the same in 0.01 mm: the frame's right and bottom
};

class WmfWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Checks which source defines the window: the file's own window records come first, then the
// placeable box, then the extent of what is drawn. The box still sets the physical size when the
// file has its own window.
TEST_P(WmfWindowTest, ModeAWindowSource) {
  const WindowCase& wc = GetParam();
  WmfWriter w;
  if (wc.ownWindow) {
    // The extent comes before the origin here, the reverse of BasicWmf, so the translator can't
    // count on either order.
    w.Record(kMetaSetWindowExt, {300, 400});
    w.Record(kMetaSetWindowOrg, {-5, -10});
  }
  if (wc.placeable) w.SetPlaceable(20, 30, 220, 130, 96);
  w.Record(kMetaRectangle, {80, 70, 40, 50});  // 50,40 - 70,80
  Converted c;
  Convert(w.Build(), kWmfFitReferenceDevice, c);
  EmfRecord ext = c.Find(kEmrSetWindowExtEx), org = c.Find(kEmrSetWindowOrgEx);
  EXPECT_EQ(I32(ext, 8), wc.ext[0]);
  EXPECT_EQ(I32(ext, 12), wc.ext[1]);
  EXPECT_EQ(I32(org, 8), wc.org[0]);
  EXPECT_EQ(I32(org, 12), wc.org[1]);
  EmfRecord viewport = c.Find(kEmrSetViewportExtEx);
  EXPECT_EQ(I32(viewport, 8), wc.viewport[0]);
  EXPECT_EQ(I32(viewport, 12), wc.viewport[1]);
  const EmfHeader& h = c.file.header;
  EXPECT_EQ(h.frame.left, 0);
  EXPECT_EQ(h.frame.top, 0);
  EXPECT_EQ(h.frame.right, wc.frame[0]);
  EXPECT_EQ(h.frame.bottom, wc.frame[1]);
  // The drawing lands where the window puts it on the device.
  double sx = static_cast<double>(wc.viewport[0]) / wc.ext[0], sy = static_cast<double>(wc.viewport[1]) / wc.ext[1];
  // For the own window, (50 + 10) * 0.5 = 30. Adding 0.5 before floor rounds halves upwards for
  // negative positions as well.
  EXPECT_EQ(c.file.header.bounds.left, static_cast<int32_t>(std::floor((50 - wc.org[0]) * sx + 0.5)));
  // The bottom edge is exclusive, so one is taken off after rounding: (80 + 5) / 3 = 28.33 gives
  // 28, and the last row covered is 27.
  EXPECT_EQ(c.file.header.bounds.bottom, static_cast<int32_t>(std::floor((80 - wc.org[1]) * sy + 0.5)) - 1);
}

const WindowCase kWindowCases[] = {
    // A placeable box of 200 x 100 units at 96 per inch: 52.92 x 26.46 mm.
    {"own_window_first", true, true, {-10, -5}, {400, 300}, {200, 100}, {5292, 2646}},
    {"placeable_box", false, true, {20, 30}, {200, 100}, {200, 100}, {5292, 2646}},
    // No box: one window unit per reference pixel.
    {"drawn_extent", false, false, {50, 40}, {20, 40}, {20, 40}, {529, 1059}},
};
// These names are already valid test names, so they are used unchanged; a new row must keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WmfWindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

TEST(WmfToEmf, ModeBKeepsLogicalUnits) {
  WmfWriter w = BasicWmf();  // its window records are inert in MM_TEXT
  w.Record(kMetaRectangle, {220, 110, 20, 10});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  EXPECT_EQ(c.Count(kEmrGdiComment), 0);
  EXPECT_EQ(c.Count(kEmrSetMapMode), 0);
  EXPECT_EQ(c.Count(kEmrSetViewportExtEx), 0);
  // Index 1 because BasicWmf draws its own rectangle first. That larger one also determines the
  // bounds checked below.
  EmfRecord rect = c.Find(kEmrRectangle, 1);
  EXPECT_EQ(I32(rect, 8), 10);
  EXPECT_EQ(I32(rect, 12), 20);
  EXPECT_EQ(I32(rect, 16), 110);
  EXPECT_EQ(I32(rect, 20), 220);
  // One logical unit is one reference pixel.
  const EmfHeader& h = c.file.header;
  EXPECT_EQ(h.bounds.left, 0);
  EXPECT_EQ(h.bounds.top, 0);
  EXPECT_EQ(h.bounds.right, 999);
  EXPECT_EQ(h.bounds.bottom, 499);
  // Here the frame follows the inclusive bounds, and the integer division drops the fraction: 999
  // * 50800 / 1920 = 26431.875 gives 26431. Fitting to the reference device starts from 1000 and
  // rounds instead.
  EXPECT_EQ(h.frame.right, 999 * 50800 / 1920);
}

// WMF objects have no number of their own: each takes the lowest free slot, and later records
// refer to that slot. The EMF handle is the slot plus one, since index 0 is reserved, so a wrong
// slot would select a different object.
TEST(WmfToEmf, ObjectSlotsAreReusedAfterDelete) {
  WmfWriter w;
  w.Record(kMetaCreatePenIndirect, {0, 1, 0, 0, 0});     // slot 0
  w.Record(kMetaCreateBrushIndirect, {0, 0xFF, 0, 0});   // slot 1
  w.Record(kMetaDeleteObject, {0});
  w.Font(-20, 0, "Arial");                                // slot 0 again
  w.Record(kMetaCreatePenIndirect, {0, 2, 0, 0, 0});     // slot 2
  w.Record(kMetaSelectObject, {0});
  w.Record(kMetaSelectObject, {2});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  EXPECT_EQ(U32(c.Find(kEmrCreatePen), 8), 1u);
  EXPECT_EQ(U32(c.Find(kEmrCreateBrushIndirect), 8), 2u);
  EXPECT_EQ(U32(c.Find(kEmrDeleteObject), 8), 1u);
  EmfRecord font = c.Find(kEmrExtCreateFontIndirectW);
  EXPECT_EQ(U32(font, 8), 1u);
  EXPECT_EQ(I32(font, 12), -20);
  // The explicit length of 6 keeps the terminating zero in the comparison, which shows that the
  // face name ends after "Arial".
  EXPECT_EQ(Utf16(font, 40, 6), std::u16string(u"Arial\0", 6));
  EXPECT_EQ(U32(c.Find(kEmrCreatePen, 1), 8), 3u);
  EXPECT_EQ(U32(c.Find(kEmrSelectObject, 0), 8), 1u);
  EXPECT_EQ(U32(c.Find(kEmrSelectObject, 1), 8), 3u);
  // Slots 0 to 2 were in use, giving handles 1 to 3, plus the reserved index 0. The reused slot
  // adds nothing.
  EXPECT_EQ(c.file.header.handles, 4);
}

TEST(WmfToEmf, PolygonsBecomeSixteenBitRecords) {
  WmfWriter w;
  // Point lists start with their count and store x before y, unlike the rectangle: (10,20),
  // (30,40), (50,20).
  w.Record(kMetaPolygon, {3, 10, 20, 30, 40, 50, 20});
  // The cast is needed because a negative constant would be a narrowing conversion in the list;
  // the bits are read back as -5.
  w.Record(kMetaPolyline, {2, 0, 0, 5, static_cast<uint16_t>(-5)});
  w.Record(kMetaPolyPolygon, {2, 3, 3, 0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  EmfRecord poly = c.Find(kEmrPolygon16);
  EXPECT_EQ(U32(poly, 24), 3u);
  EXPECT_EQ(poly.I16(28).value_or(0), 10);
  // Points start at byte 28 and take 4 bytes each, so the third point's y is at 28 + 2 * 4 + 2 =
  // 38.
  EXPECT_EQ(poly.I16(38).value_or(0), 20);
  EXPECT_EQ(I32(poly, 8), 10);   // bounds left
  EXPECT_EQ(I32(poly, 16), 49);  // bounds right (edge excluded)
  EmfRecord line = c.Find(kEmrPolyline16);
  EXPECT_EQ(U32(line, 24), 2u);
  EXPECT_EQ(line.I16(34).value_or(0), -5);
  EmfRecord pp = c.Find(kEmrPolyPolygon16);
  EXPECT_EQ(U32(pp, 24), 2u);
  // The total number of points, 3 + 3, stands before the counts of the single polygons, and the
  // points themselves begin after those counts, at byte 40.
  EXPECT_EQ(U32(pp, 28), 6u);
  EXPECT_EQ(U32(pp, 32), 3u);
  EXPECT_EQ(U32(pp, 36), 3u);
  EXPECT_EQ(pp.I16(40 + 5 * 4).value_or(0), 30);
  EXPECT_EQ(c.Count(kEmrPolygon), 0);
}

TEST(WmfToEmf, TextRecordsCarryTheirStrings) {
  WmfWriter w;
  // The strings are bytes in the code page of the selected font, so the font must be created and
  // selected before the first text record.
  w.Font(-12, 204, "Times");                      // Cyrillic charset, slot 0
  w.Record(kMetaSelectObject, {0});
  w.TextOut(10, 20, "\xCF\xF0\xE8");              // 1251: "При"
  // Applies to the text that follows, so the first string isn't affected by it.
  w.Record(kMetaSetTextCharExtra, {2});
  w.ExtTextOut(30, 40, kEtoClipped, {1, 2, 300, 400}, "ab", {7, 9});
  w.ExtTextOut(50, 60, 0, {}, "xyz", {});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  ASSERT_EQ(c.Count(kEmrExtTextOutW), 3);
  EmfRecord t = c.Find(kEmrExtTextOutW, 0);
  EXPECT_EQ(I32(t, 36), 10);
  EXPECT_EQ(I32(t, 40), 20);
  EXPECT_EQ(U32(t, 44), 3u);
  // The record holds the string's byte offset from its own start at byte 48, so the text is found
  // through that field and not at a fixed position.
  EXPECT_EQ(Utf16(t, U32(t, 48), 3), u"При");
  EXPECT_EQ(U32(t, 72), 0u);  // no advances given
  EmfRecord e = c.Find(kEmrExtTextOutW, 1);
  EXPECT_EQ(Utf16(e, U32(e, 48), 2), u"ab");
  EXPECT_EQ(U32(e, 52), kEtoClipped);
  EXPECT_EQ(I32(e, 56), 1);
  EXPECT_EQ(I32(e, 68), 400);
  // 0 means that there are no advances. Going on with it would read the record's first fields as
  // if they were widths.
  ASSERT_NE(U32(e, 72), 0u);
  EXPECT_EQ(I32(e, U32(e, 72)), 9);       // 7 + character extra 2
  EXPECT_EQ(I32(e, U32(e, 72) + 4), 11);  // 9 + 2
  EmfRecord x = c.Find(kEmrExtTextOutW, 2);
  EXPECT_EQ(Utf16(x, U32(x, 48), 3), u"xyz");
  // The last string starts at x = 50. With no advances given its width is an estimate, so only a
  // lower limit is checked.
  EXPECT_GE(c.file.header.bounds.right, 50);
}

TEST(WmfToEmf, DoubleByteTextSumsTheAdvancesOfEachCharacter) {
  WmfWriter w;
  w.Font(-12, 128, "MS Gothic");  // Shift-JIS
  w.Record(kMetaSelectObject, {0});
  // The literal is split because "A" is a hex digit and would be taken into the escape before it.
  // The advances are given per byte: the first character has two bytes and gets 10 + 0 = 10, and
  // "A" gets 7.
  w.ExtTextOut(0, 0, 0, {}, "\x82\xA0" "A", {10, 0, 7});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  EmfRecord t = c.Find(kEmrExtTextOutW);
  ASSERT_EQ(U32(t, 44), 2u);
  EXPECT_EQ(Utf16(t, U32(t, 48), 2), u"\u3042A");
  ASSERT_NE(U32(t, 72), 0u);
  EXPECT_EQ(I32(t, U32(t, 72)), 10);
  EXPECT_EQ(I32(t, U32(t, 72) + 4), 7);
}

// The translator has to track the save depth, because EMF restores by a negative, relative level.
// Level 2 at depth 3 becomes 2 - 3 - 1 = -2 and leaves one saved state, which the final -1 uses
// up.
TEST(WmfToEmf, RestoreDcLevelsBecomeRelative) {
  WmfWriter w;
  w.Record(kMetaSaveDc, {});
  w.Record(kMetaSaveDc, {});
  w.Record(kMetaSaveDc, {});
  w.Record(kMetaRestoreDc, {2});                          // absolute level 2 of 3: two levels
  w.Record(kMetaRestoreDc, {static_cast<uint16_t>(-5)});  // deeper than saved: nothing
  w.Record(kMetaRestoreDc, {static_cast<uint16_t>(-1)});
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  ASSERT_EQ(c.Count(kEmrRestoreDc), 2);
  EXPECT_EQ(I32(c.Find(kEmrRestoreDc, 0), 8), -2);
  EXPECT_EQ(I32(c.Find(kEmrRestoreDc, 1), 8), -1);
  // The restore by -5 with one state left is dropped and counted, so it doesn't disturb the depth
  // for the restore after it.
  EXPECT_EQ(c.emf.skippedRecords, 1u);
}

TEST(WmfToEmf, RegionsAndBitmaps) {
  WmfWriter w;
  w.Record(kMetaCreateBrushIndirect, {0, 0xFF, 0, 0});  // slot 0
  w.Region(10, 20, 30, 40);                              // slot 1
  // The region's slot comes first, then the brush's.
  w.Record(kMetaFillRegion, {1, 0});
  w.Record(kMetaSelectClipRegion, {1});
  // The raster operation is stored low word first, followed by height, width, y and x.
  w.Record(kMetaPatBlt, {0x0021, 0x00F0, 5, 6, 7, 8});   // PATCOPY 8,7 6x5
  w.DibStretchBlt(0, 0, 40, 30, 2, 2);
  Converted c;
  Convert(w.Build(), kWmfKeepLogicalUnits, c);
  EmfRecord fill = c.Find(kEmrFillRgn);
  EXPECT_EQ(U32(fill, 28), 1u);  // the brush's handle
  // The region data start at byte 32 with a 32-byte header of their own, whose rectangle count is
  // at 8; the rectangles follow it.
  EXPECT_EQ(U32(fill, 32 + 8), 1u);  // one rectangle
  EXPECT_EQ(I32(fill, 32 + 32), 10);
  EXPECT_EQ(I32(fill, 32 + 44), 40);
  EmfRecord clip = c.Find(kEmrExtSelectClipRgn);
  EXPECT_EQ(U32(clip, 12), static_cast<uint32_t>(kRgnCopy));
  // One 32-byte header and one 16-byte rectangle.
  EXPECT_EQ(U32(clip, 8), 48u);
  EmfRecord pat = c.Find(kEmrBitBlt);
  EXPECT_EQ(I32(pat, 24), 8);
  EXPECT_EQ(I32(pat, 36), 5);
  EXPECT_EQ(U32(pat, 40), 0x00F00021u);
  EXPECT_EQ(U32(pat, 88), 0u);  // no source bitmap
  EmfRecord blt = c.Find(kEmrStretchBlt);
  EXPECT_EQ(I32(blt, 32), 40);
  EXPECT_EQ(I32(blt, 100), 2);
  EXPECT_EQ(U32(blt, 88), 48u);  // 40-byte header and two colours
  EXPECT_EQ(U32(blt, 96), 8u);   // two rows of 4 bytes
  EXPECT_EQ(c.file.header.handles, 2);  // the region takes a WMF slot but no EMF handle
}

TEST(WmfToEmf, CarriedEmfIsReturnedUnchanged) {
  // An EMF of header and EOF, carried in MFCOMMENT chunks.
  WmfWriter inner = BasicWmf();
  Converted first;
  Convert(inner.Build(), kWmfKeepLogicalUnits, first);
  WmfWriter w;
  w.EmbedEmf(first.emf.bytes, 40);
  w.Record(kMetaRectangle, {10, 10, 0, 0});
  Converted c;
  // The sum over the file has to come out as zero for the carried EMF to be accepted. The mode
  // differs from the one used for the inner file, so equal bytes also show that the options don't
  // touch a carried EMF.
  Convert(w.BuildWithZeroSum(), kWmfFitReferenceDevice, c);
  EXPECT_TRUE(c.emf.embedded);
  EXPECT_EQ(c.emf.bytes, first.emf.bytes);
  // Without a zero sum the records are translated instead.
  Converted t;
  Convert(w.Build(), kWmfKeepLogicalUnits, t);
  EXPECT_FALSE(t.emf.embedded);
  // The rectangle added after the comments, which the carried EMF replaced in the first
  // conversion.
  EXPECT_EQ(t.Count(kEmrRectangle), 1);
}

TEST(WmfToEmf, RefusesWhatItCannotConvert) {
  Wmf wmf;
  EmfFromWmf emf;
  // A default Wmf that was never read is refused with an error and isn't converted to an empty
  // picture.
  EXPECT_EQ(ConvertWmfToEmf(wmf, WmfToEmfOptions{}, emf), kWmfConvertErrInput);
  EXPECT_NE(std::string(emf.lastError).find("the WMF could not be converted"), std::string::npos);
  ASSERT_EQ(ReadString(BasicWmf().Build(), wmf), kWmfOk);
  WmfToEmfOptions small;
  // Below what even this small drawing needs, so the limit is hit during conversion.
  small.maxOutputBytes = 200;
  EXPECT_EQ(ConvertWmfToEmf(wmf, small, emf), kWmfConvertErrTooLarge);
  EXPECT_NE(std::string(emf.lastError).find("the WMF could not be converted"), std::string::npos);
  // Nothing partial is left, so a caller that misses the error code has no truncated EMF to write.
  EXPECT_TRUE(emf.bytes.empty());
}

TEST(WmfToEmf, WritesANewPrivateFile) {
  zbrtest::ScratchDir dir("wmf");
  Wmf wmf;
  ASSERT_EQ(ReadString(BasicWmf().Build(), wmf), kWmfOk);
  EmfFromWmf emf;
  ASSERT_EQ(ConvertWmfToEmf(wmf, WmfToEmfOptions{}, emf), kWmfConvertOk);
  std::string path = dir.File("out.emf");
  ASSERT_EQ(WriteEmfFile(emf, path.c_str()), kWmfConvertOk) << emf.lastError;
  // The struct keyword is required because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Owner access only. The mask removes the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EmfFile file;
  EXPECT_EQ(ReadEmfFile(path.c_str(), file), kEmfOk);
  EXPECT_EQ(file.bytes, emf.bytes);
  // Never over an existing file, never through a link.
  EXPECT_EQ(WriteEmfFile(emf, path.c_str()), kWmfConvertErrWrite);
  std::string link = dir.File("link.emf");
  // The link's target doesn't exist. A check that follows links would find the path free, and an
  // open that creates files would then make the target; its absence at the end shows that neither
  // happened.
  ASSERT_EQ(symlink(dir.File("target.emf").c_str(), link.c_str()), 0);
  EXPECT_EQ(WriteEmfFile(emf, link.c_str()), kWmfConvertErrWrite);
  EXPECT_FALSE(zbrtest::PathExists(dir.File("target.emf")));
}

}  // namespace
