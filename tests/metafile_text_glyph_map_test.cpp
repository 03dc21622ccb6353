// The glyph map: format-4 character maps inverted into (glyph, character)
// pairs, from hand-made 'cmap' tables and from an installed face.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/fonts.h"
#include "metafile/fonts.h"

namespace {

// Builds small 'cmap' tables byte by byte, with sound and damaged contents, and checks the pairs
// that BuildGlyphPairs reads from them. Format4 turns segments into a subtable, Cmap puts
// subtables behind their records, and Pairs runs the builder and prints its result as text. The
// damaged tables are made by changing single bytes of a good one, so their positions depend on the
// layout these helpers write. The last test checks GlyphToUnicode on installed faces, with
// FreeType supplying the expected glyph numbers.
struct Segment {
  uint16_t start, end;
  int16_t delta;
  std::vector<uint16_t> glyphs;  // non-empty: through the glyph id array
};

// Font files are big-endian, so the high byte goes first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// A format-4 subtable; the closing 0xFFFF segment is added.
std::vector<uint8_t> Format4(std::vector<Segment> segs) {
  // Format 4 has to end with a segment for 0xFFFF. Its delta of 1 wraps to glyph 0, so it adds no
  // pair to the results.
  segs.push_back({0xFFFF, 0xFFFF, 1, {}});
  const size_t n = segs.size();
  std::vector<uint16_t> glyphArray;
  std::vector<uint16_t> rangeOffsets(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (segs[i].glyphs.empty()) continue;
    // The offset counts bytes from its own slot: the slots left in this array, then the glyph ids
    // already placed. With one segment and the closing one, n = 2 and i = 0 give 2 * (2 + 0) = 4.
    rangeOffsets[i] = static_cast<uint16_t>(2 * (n - i + glyphArray.size()));
    glyphArray.insert(glyphArray.end(), segs[i].glyphs.begin(), segs[i].glyphs.end());
  }
  std::vector<uint8_t> b;
  Put16(b, 4);
  // The 16 bytes are seven header words and the padding word. Each segment adds 8 bytes, one word
  // in each of four arrays. The latin map below has two segments, so 16 + 16 = 32.
  Put16(b, static_cast<uint32_t>(16 + 8 * n + 2 * glyphArray.size()));
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(2 * n));
  // The three binary search helper fields stay 0, so the builder has to work without them.
  Put16(b, 0), Put16(b, 0), Put16(b, 0);
  for (const Segment& s : segs) Put16(b, s.end);
  Put16(b, 0);
  for (const Segment& s : segs) Put16(b, s.start);
  for (const Segment& s : segs) Put16(b, static_cast<uint16_t>(s.delta));
  for (uint16_t r : rangeOffsets) Put16(b, r);
  for (uint16_t g : glyphArray) Put16(b, g);
  return b;
}

struct Record {
  uint16_t platform, encoding;
  std::vector<uint8_t> subtable;
};

std::vector<uint8_t> Cmap(const std::vector<Record>& records) {
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(records.size()));
  // Offsets count from the start of the table. With one record the first subtable begins at 4 + 8
  // = 12, and the subtables must follow in record order for the running sum to hold.
  uint32_t offset = static_cast<uint32_t>(4 + 8 * records.size());
  for (const Record& r : records) {
    Put16(b, r.platform);
    Put16(b, r.encoding);
    Put32(b, offset);
    offset += static_cast<uint32_t>(r.subtable.size());
  }
  for (const Record& r : records) b.insert(b.end(), r.subtable.begin(), r.subtable.end());
  return b;
}

// A format-6 subtable: never chosen.
std::vector<uint8_t> Format6() { return {0, 6, 0, 10, 0, 0, 0, 0x41, 0, 0}; }

std::string Pairs(const std::vector<uint8_t>& cmap, bool* ok) {
  std::vector<GlyphCodePair> pairs;
  *ok = BuildGlyphPairs(cmap.data(), cmap.size(), pairs);
  std::string s;
  // The pairs are printed in the order the builder left them, without sorting, so the comparison
  // also checks the order by code.
  for (const GlyphCodePair& p : pairs) s += std::to_string(p.code) + ":" + std::to_string(p.glyph) + " ";
  return s;
}

TEST(MetaGlyphMap, PairsFromCharacterMaps) {
  const std::vector<uint8_t> latin = Format4({{0x41, 0x43, -0x40, {}}});  // A-C -> glyphs 1-3
  std::vector<uint8_t> badSegCount = Cmap({{3, 1, latin}});
  // The index is header, one record, then byte 6 of the subtable, the high byte of the doubled
  // segment count: 0x0004 becomes 0x7F04.
  badSegCount[4 + 8 + 6] = 0x7F;  // segCountX2 far beyond the subtable
  std::vector<uint8_t> badRange = Cmap({{3, 1, Format4({{0x41, 0x42, 0, {5, 6}}})}});
  // The last 8 bytes are two range offsets and two glyph ids, so this changes the first offset
  // from 0x0004 to 0x4004.
  badRange[badRange.size() - 8] = 0x40;  // the first range offset points past the end
  std::vector<uint8_t> shortTable = Cmap({{3, 1, latin}});
  // The length field still says 32 while only 28 bytes remain.
  shortTable.resize(shortTable.size() - 4);
  std::vector<uint8_t> recordPastEnd = Cmap({{3, 1, latin}});
  recordPastEnd[3] = 9;  // nine records in a table that holds one
  struct Case {
    const char* label;
    std::vector<uint8_t> cmap;
    bool ok;
    std::string pairs;  // code:glyph in ascending code order
  };
  // A glyph id of 0 means unmapped, so code 49 is absent from the second case. The delta is added
  // to ids from the array too: 7 + 2 = 9. A damaged table must give false and no pairs, not the
  // part that could be read.
  const std::vector<Case> cases = {
      {"delta segment", Cmap({{3, 1, latin}}), true, "65:1 66:2 67:3 "},
      {"glyph id array, zero entries unmapped", Cmap({{3, 1, Format4({{0x30, 0x33, 0, {7, 0, 9, 10}}})}}), true,
       "48:7 50:9 51:10 "},
      {"glyph id array with delta", Cmap({{3, 1, Format4({{0x61, 0x62, 2, {7, 8}}})}}), true, "97:9 98:10 "},
      {"symbol map (3,0)", Cmap({{3, 0, Format4({{0xF020, 0xF022, static_cast<int16_t>(-0xF01F), {}}})}}), true,
       "61472:1 61473:2 61474:3 "},
      {"later (3,1) record wins", Cmap({{3, 1, latin}, {3, 1, Format4({{0x5A, 0x5A, -0x50, {}}})}}), true,
       "90:10 "},
      {"(3,1) among other records",
       Cmap({{0, 3, Format6()}, {1, 0, Format6()}, {3, 1, latin}, {3, 10, Format6()}}), true,
       "65:1 66:2 67:3 "},
      {"no Unicode record", Cmap({{1, 0, latin}}), false, ""},
      {"(3,1) of another format", Cmap({{3, 1, Format6()}}), false, ""},
      {"segment count beyond the subtable", badSegCount, false, ""},
      {"range offset beyond the subtable", badRange, false, ""},
      {"subtable cut short", shortTable, false, ""},
      {"records past the table", recordPastEnd, false, ""},
      {"empty table", {}, false, ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Pairs(c.cmap, &ok), c.pairs) << c.label;
    EXPECT_EQ(ok, c.ok) << c.label;
  }
}

TEST(MetaGlyphMap, SharedGlyphAnswersLowestCode) {
  // U+0041 and U+0391 both on glyph 5.
  const std::vector<uint8_t> cmap = Cmap({{3, 1, Format4({{0x41, 0x41, -0x3C, {}}, {0x391, 0x391, -0x38C, {}}})}});
  bool ok = false;
  // Both deltas lead to glyph 5: 0x41 - 0x3C and 0x391 - 0x38C. Both pairs stay in the list with
  // the lower code first, so a search from the front meets 65 before 913.
  EXPECT_EQ(Pairs(cmap, &ok), "65:5 913:5 ");
}

// An installed face: glyph indices go back to their characters, glyph 0 and
// unknown glyphs give the default, and switching faces rebuilds the map.
TEST(MetaGlyphMap, InstalledFaceAnswersCharacters) {
  gdi::FontRequest sansRequest, monoRequest;
  gdi::SetFaceName(sansRequest, "DejaVu Sans");
  gdi::SetFaceName(monoRequest, "Liberation Mono");
  gdi::FontMatch sansMatch, monoMatch;
  ASSERT_EQ(gdi::MatchFont(sansRequest, sansMatch), gdi::kFontOk);
  ASSERT_EQ(gdi::MatchFont(monoRequest, monoMatch), gdi::kFontOk);
  gdi::FontFace sans, mono;
  ASSERT_EQ(sans.Open(sansMatch), gdi::kFontOk);
  ASSERT_EQ(mono.Open(monoMatch), gdi::kFontOk);
  const uint16_t sansA = static_cast<uint16_t>(FT_Get_Char_Index(sans.get(), 'A'));
  const uint16_t monoZ = static_cast<uint16_t>(FT_Get_Char_Index(mono.get(), 'Z'));
  const uint16_t sansAlpha = static_cast<uint16_t>(FT_Get_Char_Index(sans.get(), 0x3B1));
  // If the face had no 'A', the glyph would be 0 and the checks below would only test the default.
  ASSERT_NE(sansA, 0);
  EXPECT_EQ(GlyphToUnicode(sans.get(), sansA, '*'), 'A');
  EXPECT_EQ(GlyphToUnicode(sans.get(), sansAlpha, '*'), 0x3B1);
  EXPECT_EQ(GlyphToUnicode(sans.get(), 0, '*'), '*');
  EXPECT_EQ(GlyphToUnicode(sans.get(), 0xFFFE, '*'), '*');
  EXPECT_EQ(GlyphToUnicode(mono.get(), monoZ, '*'), 'Z');
  // Going back to the first face after the second shows that the answer follows the face passed in
  // and not the one used last.
  EXPECT_EQ(GlyphToUnicode(sans.get(), sansA, '*'), 'A');
  EXPECT_EQ(GlyphToUnicode(nullptr, sansA, '*'), '*');
  // The map is dropped before the local faces go out of scope, so later tests start without it.
  ResetGlyphMap();
}

}  // namespace
