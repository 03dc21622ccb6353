// The EMF reader: header and record validation, the record walk, and the
// typed views' answers on good, short and hostile records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gdi/emf_reader.h"
#include "support/metafile_writer.h"
#include "support/test_util.h"

using namespace gdi;
using zbrtest::Bytes;
using zbrtest::EmfWriter;

namespace {

// Reads with the reader's default size cap. Tests call it again with the same EmfFile, so a new
// read has to replace what the last one left there.
int ReadString(const std::string& bytes, EmfFile& emf) {
  return ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf);
}

// Overwrites four bytes in place, low byte first as metafiles store numbers. The caller must make
// sure that at + 4 does not pass the end of the string.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small valid file: header (108 bytes), SETMAPMODE, RECTANGLE, EOF.
EmfWriter SmallEmf() {
  // The writer adds the EOF record in Build. SETMAPMODE takes 12 bytes at 108, RECTANGLE 24 at 120
  // and EOF 20 at 144, 164 bytes in all; the offsets and record counts in the validation cases
  // rest on this layout.
  EmfWriter w;
  w.SetMapMode(kMmAnisotropic);
  w.Rectangle(1, 2, 30, 40);
  return w;
}

// A record starts with its type, and its size is the next 32-bit number, so the cases damage a
// size at this offset plus 4.
constexpr size_t kFirstRecord = 108;  // after the header of SmallEmf
constexpr size_t kSecondRecord = 120;  // after its SETMAPMODE

// ---- header and record validation ---------------------------------------------------

struct ValidationCase {
  const char* name;
  // Damages the built file in place; it may also change the length.
  std::function<void(std::string&)> mutate;
  int expected;
  // Looked for in lastError when the file is refused, and in warning when it is accepted in part.
  // Empty with kEmfOk means that no warning may be given.
  const char* errorPart;
};

// The fields patched in the header are the type at 0, its size at 4, the signature at 40 and
// nBytes at 48. Where the walk breaks decides the outcome: damage to the first record after the
// header refuses the file, while the same damage at byte 120 keeps the header and SETMAPMODE,
// which is why the messages speak of 2 records.
const ValidationCase kValidationCases[] = {
    {"good", [](std::string&) {}, kEmfOk, ""},
    {"header type 2", [](std::string& f) { Put32(f, 0, 2); }, kEmfErrHeader, "not EMR_HEADER"},
    {"header size 87", [](std::string& f) { Put32(f, 4, 87); }, kEmfErrHeader, "below 88"},
    {"header size past nBytes", [](std::string& f) { Put32(f, 4, static_cast<uint32_t>(f.size()) + 4); },
     kEmfErrHeader, "exceeds the metafile size"},
    {"bad signature", [](std::string& f) { Put32(f, 40, 0x464D4521); }, kEmfErrHeader, "signature"},
    {"nBytes past the file", [](std::string& f) { Put32(f, 48, static_cast<uint32_t>(f.size()) + 4); },
     kEmfErrHeader, "exceeds the file"},
    {"too short for a header", [](std::string& f) { f.resize(60); }, kEmfErrHeader, "too short"},
    {"record size 6", [](std::string& f) { Put32(f, kFirstRecord + 4, 6); }, kEmfErrRecord, "at least 8"},
    {"record size not a multiple of 4", [](std::string& f) { Put32(f, kFirstRecord + 4, 14); }, kEmfErrRecord,
     "multiple of 4"},
    {"record past nBytes", [](std::string& f) { Put32(f, kFirstRecord + 4, 0x1000); }, kEmfErrRecord,
     "runs past"},
    {"record past a short nBytes",
     [](std::string& f) { Put32(f, 48, static_cast<uint32_t>(kFirstRecord + 8)); }, kEmfErrRecord, "runs past"},
    {"fragment before nBytes",
     [](std::string& f) {
       f.resize(f.size() - 20);  // drop EOF
       // Four bytes cannot hold the type and size that open a record, so the walk stops at byte
       // 144 with three records behind it.
       f.append(4, '\0');
       // nBytes is moved to the new end, 148. Otherwise it would reach past the file and the
       // header check would refuse it first.
       Put32(f, 48, static_cast<uint32_t>(f.size()));
     },
     kEmfOk, "record at byte 144 is cut short by the metafile end; the 3 records before it are kept"},
    // A walk that breaks after a record keeps what came before.
    {"record size 6 after a record", [](std::string& f) { Put32(f, kSecondRecord + 4, 6); }, kEmfOk,
     "record at byte 120 has size 6 (at least 8 needed); the 2 records before it are kept"},
    {"record size not a multiple of 4 after a record", [](std::string& f) { Put32(f, kSecondRecord + 4, 30); },
     kEmfOk, "not a multiple of 4; the 2 records before it are kept"},
    {"record past nBytes after a record", [](std::string& f) { Put32(f, kSecondRecord + 4, 0xFFFF0028u); },
     kEmfOk, "runs past the metafile size"},
    {"missing EOF ending at nBytes",
     [](std::string& f) {
       // Cuts exactly at the end of RECTANGLE, so no broken record remains. A missing EOF alone
       // brings no warning.
       f.resize(f.size() - 20);
       Put32(f, 48, static_cast<uint32_t>(f.size()));
     },
     kEmfOk, ""},
};

class EmfValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// Three outcomes are told apart: refused with nothing kept, accepted up to a break with a warning,
// and accepted whole.
TEST_P(EmfValidationTest, RefusesWhatCannotBeWalked) {
  const ValidationCase& c = GetParam();
  std::string file = SmallEmf().Build();
  c.mutate(file);
  EmfFile emf;
  EXPECT_EQ(ReadString(file, emf), c.expected) << emf.lastError;
  if (c.expected != kEmfOk) {
    EXPECT_NE(std::string(emf.lastError).find(c.errorPart), std::string::npos) << emf.lastError;
    EXPECT_TRUE(emf.bytes.empty());
    EXPECT_NE(emf.lastError[0], '\0');
  } else if (c.errorPart[0] != '\0') {
    // Kept in part: the whole records before the break, and where it broke.
    EXPECT_NE(std::string(emf.warning).find(c.errorPart), std::string::npos) << emf.warning;
    // The kept bytes end exactly where the broken record began, so later code can walk them
    // without meeting it.
    EXPECT_EQ(emf.bytes.size(), emf.brokenAt);
    EXPECT_FALSE(emf.hasEof);
    // Walks what was kept and checks that the records join up to the break, in the same number as
    // recordCount says; that count includes the header.
    size_t walked = 0, end = 0;
    for (const EmfRecord& r : EmfRecords(emf)) {
      ++walked;
      end = r.offset + r.size;
    }
    EXPECT_EQ(walked, emf.recordCount);
    EXPECT_EQ(end, emf.brokenAt);
  } else {
    EXPECT_EQ(emf.warning[0], '\0');
    // 0 stands for an unbroken file. It cannot be a real break, because the header lies at that
    // offset.
    EXPECT_EQ(emf.brokenAt, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmfValidationTest, ::testing::ValuesIn(kValidationCases),
                         [](const ::testing::TestParamInfo<ValidationCase>& i) {
                           // Test names may hold letters, digits and underscores, so other
                           // characters in a case name become underscores. Two case names must
                           // therefore differ in more than punctuation.
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(EmfReader, EofEndsTheWalkAndMissingEofDoesNot) {
  EmfFile emf;
  ASSERT_EQ(ReadString(SmallEmf().Build(), emf), kEmfOk) << emf.lastError;
  EXPECT_TRUE(emf.hasEof);
  // The header, SETMAPMODE, RECTANGLE and EOF: the header and the EOF record are counted as
  // records too.
  EXPECT_EQ(emf.recordCount, 4u);

  EmfWriter w = SmallEmf();
  w.autoEof = false;
  ASSERT_EQ(ReadString(w.Build(), emf), kEmfOk) << emf.lastError;
  EXPECT_FALSE(emf.hasEof);
  EXPECT_EQ(emf.recordCount, 3u);

  // Records after EOF, and bytes after nBytes, are not part of the metafile.
  EmfWriter after = SmallEmf();
  after.Eof();
  // The size of 3 breaks the rule of at least 8 and would draw a complaint if the reader looked at
  // it. It follows an EOF, so the walk has to end before it.
  after.RawRecord(kEmrLineTo, 3, "xyz");  // not even a valid record
  // The added text makes the file longer than nBytes, which is accepted; the opposite, nBytes
  // beyond the file, is refused.
  std::string bytes = after.Build() + "trailing";
  ASSERT_EQ(ReadString(bytes, emf), kEmfOk) << emf.lastError;
  EXPECT_EQ(emf.recordCount, 4u);
  std::vector<uint32_t> types;
  for (const EmfRecord& r : EmfRecords(emf)) types.push_back(r.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{kEmrHeader, kEmrSetMapMode, kEmrRectangle, kEmrEof}));
}

// Gives the header fields values of their own, so that two fields read from each other's place
// show up, then compares the walk with the order in which the records were written.
TEST(EmfReader, HeaderFieldsAndFullWalk) {
  EmfWriter w;
  w.header.bounds[0] = 10;
  w.header.bounds[1] = 20;
  w.header.bounds[2] = 209;
  w.header.bounds[3] = 119;
  w.header.frame[2] = 5292;
  w.header.frame[3] = 2646;
  w.header.device[0] = 1024;
  w.header.device[1] = 768;
  w.header.millimeters[0] = 320;
  w.header.millimeters[1] = 240;
  // The length is given because the text has a NUL in the middle: 6 letters, the NUL and 7 letters
  // make 14 units. Without it the string would end after the first word.
  w.header.description = std::u16string(u"Zembra\0fixture", 14);
  w.CreatePen(3, kPsDash, 2, 0x0000FF);
  w.SelectObject(3);
  w.MoveToEx(5, 6);
  w.LineTo(100, 60);
  w.Polygon16({{0, 0}, {10, 0}, {10, -10}});
  w.BeginPath();
  w.Ellipse(0, 0, 50, 40);
  w.EndPath();
  w.FillPath();
  w.DeleteObject(3);
  std::string bytes = w.Build();

  zbrtest::ScratchDir dir("emf");
  std::string path = dir.File("a.emf");
  zbrtest::WriteFile(path, bytes);
  EmfFile emf;
  ASSERT_EQ(ReadEmfFile(path.c_str(), emf), kEmfOk) << emf.lastError;
  EXPECT_EQ(emf.bytes.size(), bytes.size());
  const EmfHeader& h = emf.header;
  EXPECT_EQ(h.bounds.left, 10);
  EXPECT_EQ(h.bounds.top, 20);
  EXPECT_EQ(h.bounds.right, 209);
  EXPECT_EQ(h.bounds.bottom, 119);
  EXPECT_EQ(h.frame.right, 5292);
  EXPECT_EQ(h.frame.bottom, 2646);
  EXPECT_EQ(h.signature, kEmfSignature);
  EXPECT_EQ(h.version, kEmfVersion);
  EXPECT_EQ(h.bytes, bytes.size());
  // Ten records were added above, and the header and EOF make it 12.
  EXPECT_EQ(h.records, 12u);
  // The handle count includes slot 0, which stands for the metafile itself, so the highest object
  // index, 3, gives 4.
  EXPECT_EQ(h.handles, 4);
  EXPECT_EQ(h.device.cx, 1024);
  EXPECT_EQ(h.device.cy, 768);
  EXPECT_EQ(h.millimeters.cx, 320);
  EXPECT_EQ(h.millimeters.cy, 240);
  EXPECT_TRUE(h.hasPixelFormat);
  EXPECT_TRUE(h.hasMicrometers);
  // The same width as the 320 millimetres above, in thousandths.
  EXPECT_EQ(h.micrometers.cx, 320000);
  uint32_t chars = 0;
  const uint8_t* desc = EmfDescription(emf, &chars);
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(chars, 14u);
  // The description is handed out as raw little-endian UTF-16 bytes, two for a unit. Unit 6, the
  // NUL, is at byte 12, and the second word starts at byte 14.
  EXPECT_EQ(desc[0], 'Z');
  EXPECT_EQ(desc[12], 0);
  EXPECT_EQ(desc[14], 'f');

  std::vector<uint32_t> types;
  std::vector<size_t> offsets;
  size_t offset = 0;
  EmfRecord r;
  // NextEmfRecord moves offset on by itself and returns false at the end, so the caller just
  // starts it at 0.
  while (NextEmfRecord(emf, offset, r)) {
    types.push_back(r.type);
    offsets.push_back(r.offset);
    // A record is a view into emf.bytes and not a copy. It stays usable as long as the file object
    // keeps those bytes.
    EXPECT_EQ(r.bytes, emf.bytes.data() + r.offset);
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{kEmrHeader, kEmrCreatePen, kEmrSelectObject, kEmrMoveToEx, kEmrLineTo,
                                          kEmrPolygon16, kEmrBeginPath, kEmrEllipse, kEmrEndPath, kEmrFillPath,
                                          kEmrDeleteObject, kEmrEof}));
  EXPECT_EQ(offsets[0], 0u);
  // The first record comes right after the header, whatever length the header has, so the walk
  // must step by headerSize and not by a constant.
  EXPECT_EQ(offsets[1], h.headerSize);
  EXPECT_EQ(emf.recordCount, types.size());

  // A short header has neither pixel format nor micrometres.
  EmfWriter small;
  // Without the micrometres the writer produces the 88-byte header, the smallest one the reader
  // accepts. The object is read into again, so the flags must be cleared from the earlier file.
  small.header.micrometers = false;
  ASSERT_EQ(ReadString(small.Build(), emf), kEmfOk) << emf.lastError;
  EXPECT_EQ(emf.header.headerSize, 88u);
  EXPECT_FALSE(emf.header.hasPixelFormat);
  EXPECT_FALSE(emf.header.hasMicrometers);
  EXPECT_EQ(EmfDescription(emf, &chars), nullptr);
}

TEST(EmfReader, OpensOnlyRegularFilesWithinTheCap) {
  zbrtest::ScratchDir dir("emf");
  std::string path = dir.File("a.emf");
  std::string bytes = SmallEmf().Build();
  zbrtest::WriteFile(path, bytes);
  EmfFile emf;
  // The cap is one byte below the file size, which tests the boundary itself; the file is refused
  // as a whole and not read in part.
  EXPECT_EQ(ReadEmfFile(path.c_str(), emf, bytes.size() - 1), kEmfErrTooLarge);
  EXPECT_TRUE(emf.bytes.empty());
  EXPECT_EQ(ReadEmfMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), emf, 100),
            kEmfErrTooLarge);
  std::string fifo = dir.File("pipe.emf");
  // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
  // here, so a reader that opened it in the plain way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadEmfFile(fifo.c_str(), emf), kEmfErrNotFile);
  EXPECT_NE(std::string(emf.lastError).find("not a regular file"), std::string::npos);
  EXPECT_EQ(ReadEmfFile(dir.path().c_str(), emf), kEmfErrNotFile);
  EXPECT_EQ(ReadEmfFile(dir.File("missing.emf").c_str(), emf), kEmfErrOpen);
  EXPECT_NE(std::string(emf.lastError).find("cannot open"), std::string::npos);
  EXPECT_EQ(ReadEmfFile("", emf), kEmfErrOpen);
  // A null pointer with length 0 must be answered by the length check before a byte is read.
  EXPECT_EQ(ReadEmfMemory(nullptr, 0, emf), kEmfErrHeader);
}

// ---- views ------------------------------------------------------------------------------

// Reads a file made of the header and one record and hands out that record.
struct OneRecord {
  // Holds the bytes that record points into, so the two have to live together.
  EmfFile emf;
  EmfRecord record;
  explicit OneRecord(const EmfWriter& w) {
    std::string bytes = w.Build();
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(ReadString(bytes, emf), kEmfOk) << emf.lastError;
    size_t offset = 0;
    // The first call yields the header, the second overwrites it with the record under test.
    NextEmfRecord(emf, offset, record);
    NextEmfRecord(emf, offset, record);
  }
  OneRecord(uint32_t type, const Bytes& params) : OneRecord(Make(type, params)) {}
  // Record puts the type and size in front of the parameters, so parameter byte 0 is byte 8 of the
  // record. The offsets in the tests below count from the start of the record.
  static EmfWriter Make(uint32_t type, const Bytes& params) {
    EmfWriter w;
    w.Record(type, params);
    return w;
  }
};

TEST(EmfViews, GenericFieldsStayInsideTheRecord) {
  OneRecord one(kEmrSetWorldTransform, Bytes().F32(2).F32(0).F32(0).F32(-1.5f).F32(10).F32(20));
  const EmfRecord& r = one.record;
  // Six floats are 24 bytes, plus 8 for the type and size.
  EXPECT_EQ(r.size, 32u);
  // The last field that fits: bytes 28 to 31, holding 20.0 as raw bits. One byte further on, the
  // read would need a byte past the end.
  EXPECT_EQ(r.U32(28), std::optional<uint32_t>(0x41A00000u));
  EXPECT_FALSE(r.U32(29).has_value());
  EXPECT_FALSE(r.U8(32).has_value());
  // An empty range at the very end is allowed and gives the end pointer, while one that starts
  // beyond the end is refused even though it is empty.
  EXPECT_EQ(r.At(32, 0), r.bytes + 32);
  EXPECT_EQ(r.At(33, 0), nullptr);
  // In 64 bits, 8 plus the largest value wraps round to 7, which looks as if it fitted. The check
  // has to compare without adding offset and length first.
  EXPECT_EQ(r.At(8, std::numeric_limits<uint64_t>::max()), nullptr);
  EXPECT_EQ(r.At(std::numeric_limits<uint64_t>::max(), 1), nullptr);
  auto x = r.Xform(8);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->m11, 2.0f);
  EXPECT_EQ(x->m22, -1.5f);
  EXPECT_EQ(x->dy, 20.0f);
  EXPECT_FALSE(r.Xform(12).has_value());  // runs past the record

  OneRecord nan(kEmrSetWorldTransform,
                Bytes().F32(1).F32(0).F32(0).F32(std::numeric_limits<float>::quiet_NaN()).F32(0).F32(0));
  // The NaN is the fourth float, at byte 20. It makes the whole transform absent, while the float
  // before it, at 16, can still be read by itself.
  EXPECT_FALSE(nan.record.Xform(8).has_value());
  EXPECT_FALSE(nan.record.F32(20).has_value());
  EXPECT_EQ(nan.record.F32(16), std::optional<float>(0.0f));
  OneRecord inf(kEmrModifyWorldTransform,
                Bytes().F32(std::numeric_limits<float>::infinity()).F32(0).F32(0).F32(1).F32(0).F32(0).U32(kMwtSet));
  // Infinity is refused like NaN, so a transform the view returns holds finite numbers.
  EXPECT_FALSE(inf.record.Xform(8).has_value());
}

TEST(EmfViews, PolyRecordsInBothForms) {
  EmfWriter w;
  w.Polygon16({{1, 2}, {-3, 4}, {5, -6}});
  OneRecord p16(w);
  auto poly = ReadPoly(p16.record);
  ASSERT_TRUE(poly.has_value());
  EXPECT_TRUE(poly->points.is16);
  ASSERT_EQ(poly->points.count, 3u);
  // The 16-bit coordinates are signed; read as unsigned, -3 would come back as 65533.
  EXPECT_EQ(poly->points.At(1).x, -3);
  EXPECT_EQ(poly->points.At(2).y, -6);
  EXPECT_EQ(poly->bounds.left, -3);

  OneRecord p32(kEmrPolylineTo, Bytes().Rect(0, 0, 9, 9).U32(2).Point(100000, -7).Point(8, 9));
  poly = ReadPoly(p32.record);
  ASSERT_TRUE(poly.has_value());
  EXPECT_FALSE(poly->points.is16);
  // 100000 does not fit into 16 bits, so this value shows that the 32-bit form was read.
  EXPECT_EQ(poly->points.At(0).x, 100000);
  EXPECT_EQ(poly->points.At(1).y, 9);
  // A view answers for its own record types and gives nothing for another, so callers can try one
  // without checking the type beforehand.
  EXPECT_FALSE(ReadPolyPoly(p32.record).has_value());  // wrong type

  w = EmfWriter();
  w.PolyPolygon16({{{0, 0}, {10, 0}, {10, 10}}, {{20, 20}, {30, 20}, {30, 30}, {20, 30}}});
  OneRecord pp(w);
  auto polys = ReadPolyPoly(pp.record);
  ASSERT_TRUE(polys.has_value());
  ASSERT_EQ(polys->polyCount, 2u);
  EXPECT_EQ(polys->CountAt(0), 3u);
  EXPECT_EQ(polys->CountAt(1), 4u);
  ASSERT_EQ(polys->points.count, 7u);
  // The points of both polygons lie in one list. The first has 3, so index 6 is the fourth point
  // of the second polygon.
  EXPECT_EQ(polys->points.At(6).x, 20);
  EXPECT_EQ(polys->points.At(6).y, 30);

  OneRecord draw(kEmrPolyDraw16, Bytes().Rect(0, 0, 1, 1).U32(3).I16(0).I16(0).I16(5).I16(5).I16(9).I16(0)
                                     .U8(kPtMoveTo).U8(kPtLineTo).U8(kPtLineTo | kPtCloseFigure));
  auto pd = ReadPolyDraw(draw.record);
  ASSERT_TRUE(pd.has_value());
  ASSERT_EQ(pd->points.count, 3u);
  // A type byte can carry the close flag on top of the drawing kind, and the view hands it over
  // unsplit. The types follow the points, one byte for each.
  EXPECT_EQ(pd->types[2], kPtLineTo | kPtCloseFigure);
  EXPECT_EQ(pd->points.At(1).x, 5);
}

TEST(EmfViews, TextRecords) {
  EmfWriter w;
  int32_t rect[4] = {1, 2, 300, 40};
  // Three advances go with three characters, in the record's Dx array.
  w.ExtTextOutW(7, 8, u"Zeb", kEtoOpaque, {5, 6, 7}, rect);
  OneRecord one(w);
  auto t = ReadExtTextOut(one.record);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->graphicsMode, 1u);
  EXPECT_EQ(t->text.reference.x, 7);
  EXPECT_EQ(t->text.reference.y, 8);
  EXPECT_TRUE(t->text.wide);
  ASSERT_EQ(t->text.chars, 3u);
  EXPECT_EQ(t->text.Unit(0), u'Z');
  EXPECT_EQ(t->text.Unit(2), u'b');
  EXPECT_EQ(t->text.options, kEtoOpaque);
  EXPECT_EQ(t->text.rect.right, 300);
  ASSERT_EQ(t->text.dxCount, 3u);
  EXPECT_EQ(t->text.Dx(2), 7);

  // ETO_PDY: two values a character.
  w = EmfWriter();
  // Two characters take four values, a horizontal and a vertical one for each, so dxCount is twice
  // the number of characters.
  w.ExtTextOutW(0, 0, u"ab", kEtoPdy, {1, 2, 3, 4});
  OneRecord pdy(w);
  t = ReadExtTextOut(pdy.record);
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->text.dxCount, 4u);
  EXPECT_EQ(t->text.Dx(3), 4);

  // An 8-bit string with no Dx.
  OneRecord a(kEmrExtTextOutA, Bytes().Rect(0, 0, -1, -1).U32(1).F32(1).F32(1).Point(3, 4).U32(2).U32(76).U32(0)
                                   .Rect(0, 0, -1, -1).U32(0).U8('h').U8('i'));
  // The string begins at 76: 8 bytes of type and size, 28 of bounds, mode and scales, and 40 for
  // the text block. A Dx offset of 0 means there is no array, which the view reports as a null
  // pointer.
  t = ReadExtTextOut(a.record);
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->text.wide);
  EXPECT_EQ(t->text.Unit(1), u'i');
  EXPECT_EQ(t->text.dx, nullptr);
  EXPECT_EQ(t->exScale, 1.0f);

  // SMALLTEXTOUT: the text follows the bounds, or the scales with ETO_NO_RECT.
  OneRecord small(kEmrSmallTextOut, Bytes().I32(10).I32(20).U32(2).U32(0).U32(1).F32(0).F32(0)
                                        .Rect(1, 2, 3, 4).Utf16(u"ok"));
  auto s = ReadSmallTextOut(small.record);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->hasRect);
  // The seven fields after the type and size end at byte 36, and the rectangle of 16 bytes moves
  // the text to 52. With ETO_NO_RECT it stays at 36, as the next record shows.
  EXPECT_EQ(s->stringOffset, 52u);
  EXPECT_EQ(s->rect.bottom, 4);
  EXPECT_EQ(s->Unit(1), u'k');
  OneRecord smallNoRect(kEmrSmallTextOut, Bytes().I32(10).I32(20).U32(3).U32(kEtoNoRect | kEtoSmallChars).U32(1)
                                              .F32(0).F32(0).Raw("\xE9t\xE9"));
  s = ReadSmallTextOut(smallNoRect.record);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->hasRect);
  EXPECT_EQ(s->stringOffset, 36u);
  // With small characters a unit is one byte. It must be widened as unsigned: 0xE9 becomes U+00E9,
  // where a signed char would give 0xFFE9.
  EXPECT_EQ(s->Unit(0), u'\u00E9');
  EXPECT_EQ(s->Unit(1), u't');

  // POLYTEXTOUTW: entries of EMRTEXT, each checked.
  Bytes pt;
  // The fixed part ends at byte 40 and two entries of 40 bytes follow, so the strings start at
  // 120. The Dx of the first entry is at 124 and the second string at 128, each behind padding to
  // 4 bytes.
  pt.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0).U32(2);
  pt.Point(1, 1).U32(1).U32(120).U32(0).Rect(0, 0, -1, -1).U32(124);
  pt.Point(2, 2).U32(1).U32(128).U32(0).Rect(0, 0, -1, -1).U32(4000);  // Dx outside
  pt.Utf16(u"A").Align(4).I32(9).Utf16(u"B").Align(4);
  OneRecord poly(kEmrPolyTextOutW, pt);
  auto head = ReadPolyTextOut(poly.record);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->count, 2u);
  auto e0 = ReadPolyTextEntry(poly.record, 0);
  ASSERT_TRUE(e0.has_value());
  EXPECT_EQ(e0->Unit(0), u'A');
  EXPECT_EQ(e0->Dx(0), 9);
  // The string of this entry is inside the record but its Dx is not, and that is enough to refuse
  // the entry. The head and the first entry remain readable. Index 2 equals the count and so is
  // past the last entry.
  EXPECT_FALSE(ReadPolyTextEntry(poly.record, 1).has_value());
  EXPECT_FALSE(ReadPolyTextEntry(poly.record, 2).has_value());
}

TEST(EmfViews, FontRecords) {
  zbrtest::LogFont f;
  f.height = -24;
  f.weight = 700;
  f.italic = 1;
  f.charSet = 204;
  f.quality = 4;
  f.faceName = u"Times New Roman";
  EmfWriter w;
  w.ExtCreateFontIndirectW(2, f);
  OneRecord one(w);
  auto font = ReadExtCreateFont(one.record);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->index, 2u);
  EXPECT_EQ(font->font.height, -24);
  EXPECT_EQ(font->font.weight, 700);
  EXPECT_EQ(font->font.italic, 1);
  EXPECT_EQ(font->font.charSet, 204);
  EXPECT_EQ(font->font.quality, 4);
  EXPECT_EQ(std::u16string(font->font.faceName), u"Times New Roman");
  // Counts the characters before the NUL, 15 here, and not the 32 units the field takes up.
  EXPECT_EQ(font->font.faceLength, 15u);
  EXPECT_EQ(font->form, kFontLogFont);

  // A face name of 32 units without NUL stops at 32.
  std::u16string longName(40, u'x');
  f.faceName = longName;
  w = EmfWriter();
  w.ExtCreateFontIndirectW(1, f);
  OneRecord full(w);
  font = ReadExtCreateFont(full.record);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->font.faceLength, 32u);
  // Reading the name as a C string gives back exactly 32 units, so the view's own buffer holds a
  // NUL behind a name that fills the field.
  EXPECT_EQ(std::u16string(font->font.faceName), longName.substr(0, 32));

  // ENUMLOGFONTEXDV: full name, style, script and a design vector.
  Bytes dv;
  // After the index come 92 bytes of LOGFONTW: five numbers, eight single-byte fields and a face
  // name of 32 units. The longer names and the design vector follow in a fixed order.
  dv.U32(1).I32(-12).I32(0).I32(0).I32(0).I32(400).U32(0).U32(0).Utf16Fixed(u"Arial", 32);
  dv.Utf16Fixed(u"Arial Bold", 64).Utf16Fixed(u"Bold", 32).Utf16Fixed(u"Western", 32);
  // The design vector is a leading mark, the number of axes, and then one value for each of the
  // two axes.
  dv.U32(0x08007664u).U32(2).I32(11).I32(22);
  OneRecord ex(kEmrExtCreateFontIndirectW, dv);
  font = ReadExtCreateFont(ex.record);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->form, kFontExDv);
  EXPECT_EQ(std::u16string(font->fullName), u"Arial Bold");
  EXPECT_EQ(std::u16string(font->style), u"Bold");
  EXPECT_EQ(std::u16string(font->script), u"Western");
  ASSERT_EQ(font->designAxes, 2u);

  // A LOGFONTPANOSE-sized block is read as a plain LOGFONTW.
  Bytes panose;
  // Fills the block up to 320 bytes behind the index. It is longer than a LOGFONTW but has no full
  // name, so a reader that went by length above 92 alone would take filler for names.
  panose.U32(1).I32(-12).Fill(24).Utf16Fixed(u"Arial", 32).Fill(320 - 92);
  OneRecord pan(kEmrExtCreateFontIndirectW, panose);
  font = ReadExtCreateFont(pan.record);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->form, kFontLogFont);
  EXPECT_EQ(font->fullName[0], 0);
}

TEST(EmfViews, PensBrushesPalettesRegionsComments) {
  EmfWriter w;
  w.CreatePen(5, kPsDot | kPsEndcapFlat, 3, 0x00336699);
  OneRecord pen(w);
  auto p = ReadCreatePen(pen.record);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->index, 5u);
  // The pen style keeps the dash kind and the end cap packed in one number, as the record has
  // them.
  EXPECT_EQ(p->style, kPsDot | kPsEndcapFlat);
  EXPECT_EQ(p->width.x, 3);
  EXPECT_EQ(p->color, 0x00336699u);
  EXPECT_FALSE(ReadCreateBrush(pen.record).has_value());

  w = EmfWriter();
  w.CreateBrushIndirect(4, kBsHatched, 0xFF, kHsDiagCross);
  OneRecord brush(w);
  auto b = ReadCreateBrush(brush.record);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->style, kBsHatched);
  EXPECT_EQ(b->hatch, kHsDiagCross);

  // The four zeros after the index are the offsets and sizes of a pattern bitmap, and zero there
  // means none. The 3 near the end is the number of dash lengths, followed by 10, 5 and 2.
  OneRecord ext(kEmrExtCreatePen, Bytes().U32(6).U32(0).U32(0).U32(0).U32(0).U32(kPsGeometric | kPsUserStyle)
                                      .U32(4).U32(kBsSolid).U32(0x123456).U32(0).U32(3).U32(10).U32(5).U32(2));
  auto e = ReadExtCreatePen(ext.record);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->width, 4u);
  EXPECT_FALSE(e->hasDib);
  ASSERT_EQ(e->styleCount, 3u);
  EXPECT_EQ(e->StyleEntry(2), 2u);

  // The index comes first, then a 16-bit version and a 16-bit entry count, then four bytes for
  // each entry.
  OneRecord pal(kEmrCreatePalette, Bytes().U32(1).U16(0x300).U16(2).U32(0x00FF0000).U32(0x000000FF));
  auto pl = ReadPalette(pal.record);
  ASSERT_TRUE(pl.has_value());
  ASSERT_EQ(pl->count, 2u);
  EXPECT_EQ(pl->Entry(1), 0x000000FFu);

  Bytes rgn;
  // cbRgnData is 48: a header of 32 bytes and one rectangle of 16.
  rgn.Rect(0, 0, 9, 9).U32(48).U32(3);  // FILLRGN: bounds, cbRgnData, ihBrush
  // The header gives its own size, the kind, the rectangle count, the size of the rectangles and
  // their bounds. The first rectangle written is those bounds, the second is the one RectAt(0)
  // returns.
  rgn.U32(32).U32(kRdhRectangles).U32(1).U32(16).Rect(1, 2, 3, 4).Rect(1, 2, 3, 4);
  OneRecord fill(kEmrFillRgn, rgn);
  auto region = ReadRegionRecord(fill.record);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->brushIndex, 3u);
  ASSERT_TRUE(region->hasRegion);
  ASSERT_EQ(region->region.count, 1u);
  EXPECT_EQ(region->region.RectAt(0).right, 3);

  // A clip record with 0 bytes of region data is complete and valid. The view is present and
  // hasRegion tells that there is no region, which differs from a record that cannot be read.
  OneRecord clip(kEmrExtSelectClipRgn, Bytes().U32(0).U32(kRgnCopy));
  region = ReadRegionRecord(clip.record);
  ASSERT_TRUE(region.has_value());
  EXPECT_FALSE(region->hasRegion);
  EXPECT_EQ(region->mode, static_cast<uint32_t>(kRgnCopy));

  struct CommentCase {
    std::string data;
    int kind;
    uint32_t publicType;
  };
  // The first four data bytes decide the kind, and a public comment takes its type from the next
  // four. "ab" is shorter than such a mark and counts as empty, although it has two bytes.
  const CommentCase comments[] = {
      {std::string("EMF+") + std::string(12, '\0'), kCommentEmfPlus, 0},
      {Bytes().U32(kCommentPublicIdent).U32(kGdiCommentBeginGroup).str(), kCommentPublic, kGdiCommentBeginGroup},
      {Bytes().U32(0).U32(7).str(), kCommentSpool, 0},
      {"app data", kCommentOther, 0},
      {"ab", kCommentEmpty, 0},
  };
  for (const CommentCase& c : comments) {
    OneRecord com(kEmrGdiComment, Bytes().U32(static_cast<uint32_t>(c.data.size())).Raw(c.data));
    auto cm = ReadComment(com.record);
    ASSERT_TRUE(cm.has_value());
    EXPECT_EQ(cm->kind, c.kind);
    EXPECT_EQ(cm->publicType, c.publicType);
    // The size is that of the data itself. Records are padded to a multiple of 4, so "ab" takes
    // four bytes but must be reported as 2.
    EXPECT_EQ(cm->dataSize, c.data.size());
    // The quick test and the full view have to agree, since both decide whether a comment is EMF+
    // data.
    EXPECT_EQ(IsEmfPlusComment(com.record), c.kind == kCommentEmfPlus);
  }
}

// A 2 x 2 24-bit DIB.
zbrtest::Dib SmallDib() {
  zbrtest::DibSpec s;
  s.width = 2;
  s.height = 2;
  zbrtest::Dib d;
  d.bmi = zbrtest::DibHeader(s);
  // The length is spelled out because the data starts with a NUL. Each row is two BGR pixels, 6
  // bytes, padded to 8; the bottom row comes first and holds red and green, the upper one blue and
  // white.
  d.bits = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 16);
  return d;
}

TEST(EmfViews, BitmapRecords) {
  EmfWriter w;
  w.StretchDiBits(10, 20, 40, 30, SmallDib(), kRopSrcCopy);
  OneRecord sdb(w);
  auto bits = ReadDibBits(sdb.record);
  ASSERT_TRUE(bits.has_value());
  EXPECT_EQ(bits->xDest, 10);
  EXPECT_EQ(bits->cxDest, 40);
  EXPECT_EQ(bits->cySrc, 2);
  EXPECT_EQ(bits->rop, kRopSrcCopy);
  ASSERT_TRUE(bits->hasBitmap);
  EXPECT_EQ(bits->dib.info.width, 2);
  EXPECT_EQ(bits->dib.info.bitCount, 24);
  imaging::Image img;
  // Shows that the view carries what a decode needs: the pointers, sizes and colour usage go on to
  // the decoder without a further look at the record.
  ASSERT_EQ(DecodeEmfDib(bits->dib, DibDecodeOptions{}, img), kDibOk) << img.lastError;
  EXPECT_EQ(imaging::GetPixelIndex(img, 0, 0), 0xFF0000u);  // bottom-left: red
  EXPECT_EQ(imaging::GetPixelIndex(img, 1, 1), 0xFFFFFFu);

  // BITBLT without a bitmap is a pattern blit.
  Bytes pat;
  // The four numbers after the bounds are the destination: x 1, y 2, width 3 and height 4.
  pat.Rect(0, 0, 9, 9).I32(1).I32(2).I32(3).I32(4).U32(kRopPatCopy).I32(0).I32(0);
  pat.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  OneRecord blt(kEmrBitBlt, pat);
  auto blit = ReadBlit(blt.record);
  ASSERT_TRUE(blit.has_value());
  EXPECT_FALSE(blit->hasSource);
  EXPECT_EQ(blit->rop, kRopPatCopy);
  // BITBLT has no source size of its own, so the view repeats the destination's width.
  EXPECT_EQ(blit->cxSrc, 3);
  ASSERT_TRUE(blit->xformSrc.has_value());
  EXPECT_EQ(blit->xformSrc->m11, 1.0f);

  // MASKBLT: source and mask, each inside the record.
  zbrtest::Dib src = SmallDib();
  zbrtest::DibSpec ms;
  ms.width = 2;
  ms.height = 2;
  ms.bitCount = 1;
  std::string maskBmi = zbrtest::DibHeader(ms), maskBits(8, '\x80');
  Bytes mb;
  mb.Rect(0, 0, 1, 1).I32(0).I32(0).I32(2).I32(2).U32(0xAACC0020u).I32(0).I32(0);
  mb.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(kDibRgbColors);
  // The fixed part of MASKBLT is 128 bytes long. The four blocks follow without gaps, so each
  // offset is the one before it plus the size of that block, in the order in which they are
  // appended below.
  const uint32_t srcBmi = 128, srcBits = srcBmi + static_cast<uint32_t>(src.bmi.size());
  const uint32_t mBmi = srcBits + static_cast<uint32_t>(src.bits.size());
  const uint32_t mBits = mBmi + static_cast<uint32_t>(maskBmi.size());
  mb.U32(srcBmi).U32(static_cast<uint32_t>(src.bmi.size())).U32(srcBits).U32(static_cast<uint32_t>(src.bits.size()));
  mb.I32(1).I32(0).U32(kDibPalIndices).U32(mBmi).U32(static_cast<uint32_t>(maskBmi.size())).U32(mBits).U32(8);
  mb.Raw(src.bmi).Raw(src.bits).Raw(maskBmi).Raw(maskBits);
  OneRecord mask(kEmrMaskBlt, mb);
  blit = ReadBlit(mask.record);
  ASSERT_TRUE(blit.has_value());
  EXPECT_TRUE(blit->hasSource);
  ASSERT_TRUE(blit->hasMask);
  EXPECT_EQ(blit->xMask, 1);
  EXPECT_EQ(blit->mask.usage, kDibPalIndices);
  EXPECT_EQ(blit->mask.info.bitCount, 1);
  // With DIB_PAL_INDICES no colour table is expected, so the bits of the mask count as plain 0 and
  // 1.
  EXPECT_EQ(blit->mask.info.tableEntries, 0u);
  EXPECT_EQ(blit->source.info.width, 2);
}

// ---- hostile records -------------------------------------------------------------------

struct HostileCase {
  // One record that is well formed as a record, with a size that fits the file, but whose own
  // counts or offsets do not match its bytes.
  const char* name;
  uint32_t type;
  // Builds the parameters when the test runs, so the table itself holds just functions.
  std::function<Bytes()> params;
  std::function<bool(const EmfRecord&)> present;  // the view's answer
};

// The tail begins at byte 76 of the record, so offString 76 points at its first byte and offDx 80
// at its fifth. The cases choose values around these two.
Bytes TextParams(uint32_t chars, uint32_t offString, uint32_t options, uint32_t offDx, const std::string& tail) {
  Bytes b;
  b.Rect(0, 0, -1, -1).U32(1).F32(0).F32(0).Point(0, 0).U32(chars).U32(offString).U32(options);
  b.Rect(0, 0, -1, -1).U32(offDx).Raw(tail);
  return b;
}

// The fixed fields end at byte 80, where the tail starts. A good header offset is therefore 80,
// and bits behind a 40-byte header are at 120.
Bytes StretchDibParams(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, const std::string& tail) {
  Bytes b;
  b.Rect(0, 0, 1, 1).I32(0).I32(0).I32(0).I32(0).I32(2).I32(2);
  b.U32(offBmi).U32(cbBmi).U32(offBits).U32(cbBits).U32(0).U32(kRopSrcCopy).I32(2).I32(2).Raw(tail);
  return b;
}

std::string Dib24Header(int32_t w, int32_t h) {
  zbrtest::DibSpec s;
  s.width = w;
  s.height = h;
  return zbrtest::DibHeader(s);
}

// Reduces a view to present or absent. These four have names because several cases share them.
bool HasPoly(const EmfRecord& r) { return ReadPoly(r).has_value(); }
bool HasPolyPoly(const EmfRecord& r) { return ReadPolyPoly(r).has_value(); }
bool HasText(const EmfRecord& r) { return ReadExtTextOut(r).has_value(); }
bool HasDibBits(const EmfRecord& r) { return ReadDibBits(r).has_value(); }

// Many counts are chosen so that a 32-bit size would wrap and seem to fit: 0x40000000 points of 4
// bytes, or 0x10000000 vertices of 16 bytes, come to exactly 2^32, which is 0. The polygon counts
// 0xFFFFFFFF and 1 add up to 0 in the same way and would match the stated total. Other cases miss
// the end by a single item, which tests the exact boundary.
const HostileCase kHostileCases[] = {
    {"polygon16 count past the record", kEmrPolygon16,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(0x40000000).I16(1).I16(1); }, HasPoly},
    {"polyline one point short", kEmrPolyline,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(3).Point(1, 1).Point(2, 2); }, HasPoly},
    {"poly record without its count", kEmrPolyline16, [] { return Bytes().Rect(0, 0, 1, 1); }, HasPoly},
    {"polypolygon counts wrap in 32 bits", kEmrPolyPolygon16,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(2).U32(0).U32(0xFFFFFFFFu).U32(1); }, HasPolyPoly},
    {"polypolygon counts disagree with the total", kEmrPolyPolygon16,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(1).U32(2).U32(3).I16(0).I16(0).I16(1).I16(1).I16(2).I16(2); },
     HasPolyPoly},
    {"polypolygon polygon count past the record", kEmrPolyPolygon,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(0x20000000).U32(0).U32(0); }, HasPolyPoly},
    {"polydraw types missing", kEmrPolyDraw,
     [] {
       Bytes b;
       // The eight points are written in full, so just the type bytes are missing.
       b.Rect(0, 0, 1, 1).U32(8);
       for (int i = 0; i < 8; ++i) b.Point(i, i);
       return b.U8(kPtMoveTo);  // one type byte, padded to four: still short of eight
     },
     [](const EmfRecord& r) { return ReadPolyDraw(r).has_value(); }},
    {"text nChars 0x80000000", kEmrExtTextOutW, [] { return TextParams(0x80000000u, 76, 0, 0, "abcd"); }, HasText},
    {"text string past the record", kEmrExtTextOutW, [] { return TextParams(3, 76, 0, 0, "abcd"); }, HasText},
    {"text offString past the record", kEmrExtTextOutA, [] { return TextParams(1, 0xFFFFFFF0u, 0, 0, "a"); }, HasText},
    {"text Dx past the record", kEmrExtTextOutW, [] { return TextParams(2, 76, 0, 80, "abcd1234"); }, HasText},
    {"text ETO_PDY needs twice the Dx", kEmrExtTextOutW,
     [] { return TextParams(1, 76, kEtoPdy, 80, std::string("ab\0\0" "1234", 8)); }, HasText},
    {"text shorter than its EMRTEXT", kEmrExtTextOutW,
     [] { return Bytes().Rect(0, 0, -1, -1).U32(1).F32(0).F32(0).Point(0, 0).U32(0); }, HasText},
    {"smalltextout cChars past the record", kEmrSmallTextOut,
     [] { return Bytes().I32(0).I32(0).U32(100).U32(kEtoNoRect).U32(1).F32(0).F32(0).Raw("ab"); },
     [](const EmfRecord& r) { return ReadSmallTextOut(r).has_value(); }},
    {"smalltextout missing its bounds", kEmrSmallTextOut,
     [] { return Bytes().I32(0).I32(0).U32(0).U32(0).U32(1).F32(0).F32(0).U32(0); },
     [](const EmfRecord& r) { return ReadSmallTextOut(r).has_value(); }},
    {"polytextout strings past the record", kEmrPolyTextOutW,
     [] { return Bytes().Rect(0, 0, -1, -1).U32(1).F32(0).F32(0).U32(0x10000000); },
     [](const EmfRecord& r) { return ReadPolyTextOut(r).has_value(); }},
    {"font record of 20 bytes", kEmrExtCreateFontIndirectW, [] { return Bytes().U32(1).I32(-12).I32(0); },
     [](const EmfRecord& r) { return ReadExtCreateFont(r).has_value(); }},
    {"font record one byte short of a LOGFONTW", kEmrExtCreateFontIndirectW,
     [] { return Bytes().U32(1).Fill(88); },
     [](const EmfRecord& r) { return ReadExtCreateFont(r).has_value(); }},
    {"pen record cut short", kEmrCreatePen, [] { return Bytes().U32(1).U32(0).I32(1); },
     [](const EmfRecord& r) { return ReadCreatePen(r).has_value(); }},
    {"extpen style entries past the record", kEmrExtCreatePen,
     [] { return Bytes().U32(1).U32(0).U32(0).U32(0).U32(0).U32(kPsUserStyle).U32(1).U32(0).U32(0).U32(0).U32(0x40000000); },
     [](const EmfRecord& r) { return ReadExtCreatePen(r).has_value(); }},
    {"stretchdibits header offset past the record", kEmrStretchDiBits,
     [] { return StretchDibParams(0xFFFFFF00u, 40, 80, 4, std::string(4, '\0')); }, HasDibBits},
    {"stretchdibits bits past the record", kEmrStretchDiBits,
     [] { return StretchDibParams(80, 40, 120, 4000, Dib24Header(2, 2) + std::string(16, '\0')); }, HasDibBits},
    {"stretchdibits header larger than cbBmi", kEmrStretchDiBits,
     [] { return StretchDibParams(80, 20, 120, 16, Dib24Header(2, 2) + std::string(16, '\0')); }, HasDibBits},
    {"stretchdibits colour table past cbBmi", kEmrStretchDiBits,
     [] {
       zbrtest::DibSpec s;
       s.bitCount = 8;
       // Promises 16 colours that are not written. The offsets passed on are those of a proper
       // record, which leaves the table as the thing to refuse.
       s.clrUsed = 16;
       std::string h = zbrtest::DibHeader(s);  // none of 16 entries (a short table keeps those present)
       return StretchDibParams(80, static_cast<uint32_t>(h.size()), 80 + static_cast<uint32_t>(h.size()), 4,
                               h + std::string(4, '\0'));
     },
     HasDibBits},
    {"stretchdibits header that is no DIB header", kEmrStretchDiBits,
     [] { return StretchDibParams(80, 40, 120, 4, std::string(40, '\x07') + std::string(4, '\0')); }, HasDibBits},
    {"dib brush without its bitmap", kEmrCreateDibPatternBrushPt,
     [] { return Bytes().U32(1).U32(0).U32(32).U32(0).U32(32).U32(0); },
     [](const EmfRecord& r) { return ReadDibBrush(r).has_value(); }},
    {"region rectangles past cbRgnData", kEmrFillRgn,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(48).U32(1).U32(32).U32(1).U32(2).U32(32).Rect(0, 0, 1, 1).Rect(0, 0, 1, 1); },
     [](const EmfRecord& r) { return ReadRegionRecord(r).has_value(); }},
    {"region data past the record", kEmrPaintRgn,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(4000).U32(32).U32(1).U32(0).U32(0).Rect(0, 0, 1, 1); },
     [](const EmfRecord& r) { return ReadRegionRecord(r).has_value(); }},
    {"comment data past the record", kEmrGdiComment, [] { return Bytes().U32(100).Raw("EMF+"); },
     [](const EmfRecord& r) { return ReadComment(r).has_value() || IsEmfPlusComment(r); }},
    {"palette entries past the record", kEmrCreatePalette,
     [] { return Bytes().U32(1).U16(0x300).U16(0xFFFF).U32(0); },
     [](const EmfRecord& r) { return ReadPalette(r).has_value(); }},
    {"gradient vertices past the record", kEmrGradientFill,
     [] { return Bytes().Rect(0, 0, 1, 1).U32(0x10000000).U32(1).U32(0); },
     [](const EmfRecord& r) { return ReadGradientFill(r).has_value(); }},
    {"blit cut short", kEmrStretchBlt, [] { return Bytes().Rect(0, 0, 1, 1).Fill(80); },
     [](const EmfRecord& r) { return ReadBlit(r).has_value(); }},
};

class EmfHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(EmfHostileTest, ViewsAnswerAbsent) {
  const HostileCase& c = GetParam();
  // The file around the record is valid and OneRecord checks that it was read, so the refusal has
  // to come from the view and not from the walk.
  OneRecord one(c.type, c.params());
  // Makes sure the damaged record itself was reached. With another record in its place a view
  // would be absent merely because of the type, and the check below would pass without testing
  // anything.
  ASSERT_EQ(one.record.type, c.type);
  EXPECT_FALSE(c.present(one.record));
}

INSTANTIATE_TEST_SUITE_P(Cases, EmfHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& i) {
                           // The case name is shown by the test runner, so its spaces and signs
                           // are turned into underscores here as well.
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

}  // namespace
