// The glyph map: a face's Unicode character map (format 4 of the 'cmap'
// table) inverted into (glyph, character) pairs, so that glyph-indexed text
// can be drawn as characters. One face at a time is held.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstdint>
#include <vector>

#include "core/log.h"
#include "metafile/fonts.h"

namespace {

// Answers glyph-to-character lookups from one stored map, and character-to-glyph lookups straight
// from FreeType. The first GlyphToUnicode or LogGlyphMap call for a face runs BuildFor, which
// reads the raw cmap table and has BuildGlyphPairs pick a subtable, copy and check it, and look
// its codes up in ascending order. Later calls for the same face only scan the stored pairs.
// FaceGlyphForChar works through the face's own character maps and leaves the stored map alone.
struct GlyphMapState {
  FT_Face face = nullptr;
  bool built = false;
  std::vector<GlyphCodePair> pairs;
};
GlyphMapState Map;

// Reads byte by byte, so p needs no alignment; callers check the bounds first.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A format-4 subtable in host order, every array known to lie inside it.
struct Format4 {
  std::vector<uint16_t> words;  // the whole subtable
  size_t segCount = 0;
  const uint16_t* EndCodes() const { return words.data() + 7; }
  // Seven header words, the end codes and one padding word come before the start codes.
  const uint16_t* StartCodes() const { return words.data() + 8 + segCount; }
  const uint16_t* IdDeltas() const { return words.data() + 8 + 2 * segCount; }
  const uint16_t* IdRangeOffsets() const { return words.data() + 8 + 3 * segCount; }
  // Word index of the glyph id entry for `code` in segment `seg`.
  uint64_t GlyphEntry(size_t seg, uint16_t code) const {
    // A range offset counts bytes from its own position, hence the half and the seg term. With
    // segCount 2, seg 1, offset 4 and a code 3 past the start: 8 + 6 + 1 + 2 + 3 = word 20.
    return 8 + 3 * static_cast<uint64_t>(segCount) + seg + IdRangeOffsets()[seg] / 2 +
           static_cast<uint64_t>(code - StartCodes()[seg]);
  }
};

// The chosen subtable's offset: the last (3,1) or (3,0) record.
bool FindUnicodeSubtable(const uint8_t* cmap, size_t size, uint64_t* offset) {
  if (size < 4) return false;
  const uint16_t numTables = Be16(cmap + 2);
  bool found = false;
  for (uint64_t i = 0; i < numTables; ++i) {
    const uint64_t at = 4 + 8 * i;
    // A record list cut short rejects the table, even if an earlier record matched.
    if (at + 8 > size) return false;
    const uint16_t platform = Be16(cmap + at), encoding = Be16(cmap + at + 2);
    if (platform == 3 && (encoding == 1 || encoding == 0)) {
      *offset = Be32(cmap + at + 4);
      found = true;
    }
  }
  return found;
}

// Copies and checks the subtable: segment arrays inside its length, and
// every range offset pointing into its glyph id array.
bool LoadFormat4(const uint8_t* cmap, size_t size, uint64_t offset, Format4& out) {
  // The sum is 64-bit, so a huge 32-bit offset cannot wrap past this test.
  if (offset + 14 > size) return false;
  const uint8_t* sub = cmap + offset;
  if (Be16(sub) != 4) return false;
  const uint64_t length = Be16(sub + 2);
  const uint64_t segCountX2 = Be16(sub + 6);
  if (length < 16 || offset + length > size || segCountX2 == 0 || (segCountX2 & 1)) return false;
  out.segCount = segCountX2 / 2;
  if (16 + 8 * static_cast<uint64_t>(out.segCount) > length) return false;
  out.words.resize(length / 2);
  for (size_t i = 0; i < out.words.size(); ++i) out.words[i] = Be16(sub + 2 * i);
  for (size_t seg = 0; seg < out.segCount; ++seg) {
    const uint16_t start = out.StartCodes()[seg], end = out.EndCodes()[seg];
    if (out.IdRangeOffsets()[seg] == 0 || start > end) continue;
    // The end code has the segment's highest entry index, so this one test covers the whole
    // segment.
    if (out.GlyphEntry(seg, end) >= out.words.size()) return false;
  }
  return true;
}

// Gives BuildGlyphPairs its reserve size and the point where its scan may stop. Codes 0 and 0xFFFF
// are counted here but not scanned there.
uint16_t CountMappedCodes(const Format4& t) {
  uint16_t count = 0;
  for (size_t seg = 0; seg < t.segCount; ++seg) {
    const uint16_t start = t.StartCodes()[seg], end = t.EndCodes()[seg];
    if (t.IdRangeOffsets()[seg] == 0) {
      count = static_cast<uint16_t>(count + (end - start + 1));
    } else if (start <= end) {
      // A 32-bit counter lets the loop end when the end code is 0xFFFF.
      for (uint32_t c = start; c <= end; ++c)
        if (t.words[t.GlyphEntry(seg, static_cast<uint16_t>(c))] != 0) ++count;
    }
  }
  return count;
}

uint16_t CodeToGlyph(const Format4& t, uint16_t code) {
  size_t seg = 0;
  while (seg < t.segCount && t.EndCodes()[seg] < code) ++seg;
  if (seg == t.segCount || t.StartCodes()[seg] > code) return 0;
  const uint16_t delta = t.IdDeltas()[seg];
  // The sum wraps modulo 65536, which is how a delta lowers a code: 0xFFE3 + 0x41 gives glyph 36.
  if (t.IdRangeOffsets()[seg] == 0) return static_cast<uint16_t>(delta + code);
  const uint64_t entry = t.GlyphEntry(seg, code);
  // A stored 0 means no glyph, so the delta must not be added to it.
  if (entry >= t.words.size() || t.words[entry] == 0) return 0;
  return static_cast<uint16_t>(delta + t.words[entry]);
}

// Faces are told apart by pointer alone, so ResetGlyphMap must run before a freed face's address
// can be reused, or the old pairs would answer for the new face.
void BuildFor(FT_Face face) {
  if (Map.face != face) ResetGlyphMap();
  if (Map.built) return;
  Map.face = face;
  // Set before loading, so a face without a usable table is not read again on each call.
  Map.built = true;
  if (face == nullptr) return;
  FT_ULong length = 0;
  // With a null buffer and length 0, FreeType only reports the table's size.
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &length) != 0 || length == 0) return;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, table.data(), &length) != 0) return;
  if (!BuildGlyphPairs(table.data(), table.size(), Map.pairs)) Map.pairs.clear();
}

}  // namespace

bool BuildGlyphPairs(const uint8_t* cmap, size_t size, std::vector<GlyphCodePair>& out) {
  out.clear();
  uint64_t offset = 0;
  Format4 table;
  if (cmap == nullptr || !FindUnicodeSubtable(cmap, size, &offset) || !LoadFormat4(cmap, size, offset, table))
    return false;
  const uint16_t count = CountMappedCodes(table);
  out.reserve(count);
  for (uint32_t code = 1; code <= 0xFFFE && out.size() < count; ++code) {
    const uint16_t glyph = CodeToGlyph(table, static_cast<uint16_t>(code));
    if (glyph != 0) out.push_back({glyph, static_cast<uint16_t>(code)});
  }
  return true;
}

// The pairs ascend by code, so a glyph shared by U+0020 and U+00A0 gives U+0020. Glyph 0 is never
// stored and gives defaultCode.
uint16_t GlyphToUnicode(FT_Face face, uint16_t glyph, uint16_t defaultCode) {
  BuildFor(face);
  for (const GlyphCodePair& p : Map.pairs)
    if (p.glyph == glyph) return p.code;
  return defaultCode;
}

void LogGlyphMap(FT_Face face) {
  BuildFor(face);
  for (const GlyphCodePair& p : Map.pairs) LogLine("  U+%04x      %5d", p.code, p.glyph);
}

uint32_t FaceGlyphForChar(FT_Face face, uint32_t ch) {
  if (face == nullptr) return 0;
  FT_UInt glyph = FT_Get_Char_Index(face, ch);
  if (glyph != 0) return glyph;
  // The symbol area U+F020-U+F0FF stands for the bytes of a symbol font:
  // the byte itself, then the face's symbol or Adobe character maps.
  const uint32_t byte = (ch >= 0xF020 && ch <= 0xF0FF) ? ch - 0xF000 : ch;
  if (byte >= 0x100) return 0;
  if (byte != ch && (glyph = FT_Get_Char_Index(face, byte)) != 0) return glyph;
  FT_CharMap unicode = face->charmap;
  for (int i = 0; i < face->num_charmaps && glyph == 0; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map == unicode) continue;
    const bool symbol = map->encoding == FT_ENCODING_MS_SYMBOL;
    if (!symbol && map->encoding != FT_ENCODING_ADOBE_CUSTOM && map->encoding != FT_ENCODING_ADOBE_STANDARD &&
        map->encoding != FT_ENCODING_APPLE_ROMAN)
      continue;
    if (FT_Set_Charmap(face, map) != 0) continue;
    // Symbol maps usually keep their characters at U+F000 plus the byte, so 0x41 is tried as
    // U+F041 before the plain byte.
    if (symbol) glyph = FT_Get_Char_Index(face, 0xF000 | byte);
    if (glyph == 0) glyph = FT_Get_Char_Index(face, byte);
  }
  // The active map belongs to the face, so it is put back; otherwise later lookups would use the
  // last map tried.
  if (face->charmap != unicode && unicode != nullptr) FT_Set_Charmap(face, unicode);
  return glyph;
}

void ResetGlyphMap() {
  Map.face = nullptr;
  Map.built = false;
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<GlyphCodePair>().swap(Map.pairs);
}
