// The font layer: matching LOGFONT requests to installed files, the face
// cache, design metrics with their fallbacks, LOGFONT heights and widths,
// the installed TrueType list and cairo font faces. Runs with the test
// fontconfig file, which holds the Debian test font packages only.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi/codepages.h"
#include "gdi/fonts.h"
#include "gdi/fonts_internal.h"
#include "support/test_util.h"

using namespace gdi;

namespace {

// The pointer returned by strrchr lies inside path, but the std::string return type copies the
// text, so the result does not depend on path afterwards. A path without a slash comes back whole.
std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The size test has to come first: with a tail longer than s the unsigned subtraction would wrap
// to a huge position and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Fields not set here keep the defaults of FontRequest. Quality is one of them, and
// SyntheticStylesAndQuality relies on that default asking for antialiasing.
FontRequest Request(const char* face, int weight = 400, bool italic = false, int pitchAndFamily = 0,
                    int charset = kCharsetAnsi) {
  FontRequest r;
  SetFaceName(r, face);
  r.weight = weight;
  r.italic = italic;
  r.pitchAndFamily = pitchAndFamily;
  r.charset = charset;
  return r;
}

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a failed
// match the test is marked failed, but the caller still goes on with whatever m holds.
FontMatch MustMatch(const FontRequest& r) {
  FontMatch m;
  EXPECT_EQ(MatchFont(r, m), kFontOk) << r.faceName << ": " << m.error;
  return m;
}

// On failure the returned face is empty, so a caller that hands face.get() to FreeType has to
// check the face first.
FontFace MustOpen(const FontMatch& m) {
  FontFace face;
  EXPECT_EQ(face.Open(m), kFontOk) << face.lastError();
  return face;
}

// Reads face 0 of the file. The local face is released on return, and the caller keeps only the
// numbers copied into m.
FontMetrics MetricsOf(const char* path) {
  FontFace face;
  EXPECT_EQ(face.Open(path, 0), kFontOk) << face.lastError();
  FontMetrics m;
  EXPECT_EQ(ReadFontMetrics(face, m), kFontOk);
  return m;
}

TEST(GdiFonts, MatchingTable) {
  struct Row {
    const char* face;
    int weight;
    bool italic;
    int pitchAndFamily;
    const char* file;
  };
  // The rows also fix how names are read: case and surrounding blanks do not matter, weight 0
  // gives the same file as 400, and an empty or unknown name is settled by the family bits alone,
  // roman giving the serif face and swiss the sans one.
  const Row rows[] = {
      {"Arial", 400, false, 0, "LiberationSans-Regular.ttf"},
      {"Arial", 0, false, 0, "LiberationSans-Regular.ttf"},
      {"Arial", 700, true, 0, "LiberationSans-BoldItalic.ttf"},
      {"Helvetica", 700, false, 0, "LiberationSans-Bold.ttf"},
      {"Times New Roman", 400, false, 0, "LiberationSerif-Regular.ttf"},
      {"Times New Roman", 400, true, 0, "LiberationSerif-Italic.ttf"},
      {"Courier New", 400, false, 0, "LiberationMono-Regular.ttf"},
      {"Courier", 700, false, 0, "LiberationMono-Bold.ttf"},
      {"Calibri", 400, false, 0, "Carlito-Regular.ttf"},
      {"Calibri", 700, true, 0, "Carlito-BoldItalic.ttf"},
      {"Tahoma", 400, false, 0, "DejaVuSans.ttf"},
      {"Segoe UI", 700, false, 0, "DejaVuSans-Bold.ttf"},
      {"  times NEW roman ", 400, false, 0, "LiberationSerif-Regular.ttf"},
      {"DejaVu Serif", 400, false, 0, "DejaVuSerif.ttf"},
      {"", 400, false, kFamilyRoman | kPitchVariable, "LiberationSerif-Regular.ttf"},
      {"No Such Face", 400, false, kFamilySwiss, "LiberationSans-Regular.ttf"},
  };
  for (const Row& row : rows) {
    FontMatch m = MustMatch(Request(row.face, row.weight, row.italic, row.pitchAndFamily));
    EXPECT_EQ(BaseName(m.path), row.file) << "'" << row.face << "' " << row.weight << (row.italic ? " italic" : "");
    // Matches must be absolute paths, since BaseName alone would also accept a bare file name.
    EXPECT_EQ(m.path[0], '/');
  }
}

TEST(GdiFonts, MatchReportsStyleAndRequestedName) {
  FontMatch m = MustMatch(Request("Arial", 700, true));
  // family and style describe the file that was found, while reportedFace keeps the name the
  // request used, here an alias.
  EXPECT_STREQ(m.family, "Liberation Sans");
  EXPECT_STREQ(m.style, "Bold Italic");
  EXPECT_STREQ(m.reportedFace, "Arial");
  EXPECT_EQ(m.weight, 700);
  EXPECT_TRUE(m.italic);
  // A real bold italic file exists for this family, so nothing may be synthesised on top of it;
  // otherwise the text would be emboldened and slanted twice.
  EXPECT_FALSE(m.emboldenSynthetic);
  EXPECT_FALSE(m.obliqueSynthetic);

  // With no name in the request there is nothing to echo, so the reported face falls back to the
  // matched family.
  FontMatch anyFace = MustMatch(Request("", 400, false, kFamilyModern));
  EXPECT_STREQ(anyFace.reportedFace, anyFace.family);
}

TEST(GdiFonts, UnknownFixedPitchFaceGetsAMonoFace) {
  // The pitch bit alone, pitch with family, and the family alone must each be enough. The single
  // constants are converted to int so that the braced list has one element type, that of the OR
  // expression.
  for (int pitchAndFamily : {int{kPitchFixed}, kPitchFixed | kFamilyModern, int{kFamilyModern}}) {
    FontMatch m = MustMatch(Request("Zembra Typewriter", 400, false, pitchAndFamily));
    FontFace face = MustOpen(m);
    // FT_IS_FIXED_WIDTH reads through the face pointer, so a face that failed to open has to end
    // the test here.
    ASSERT_TRUE(face);
    EXPECT_TRUE(FT_IS_FIXED_WIDTH(face.get())) << m.path;
    EXPECT_STREQ(m.reportedFace, "Zembra Typewriter");
  }
}

TEST(GdiFonts, Utf16FaceName) {
  // Same size as the face name array of a LOGFONTW. The initialiser fills the rest with zeros, and
  // the conversion has to stop at the first one instead of taking all 32 units.
  const char16_t name[32] = u"Times New Roman";
  FontRequest r;
  SetFaceNameUtf16(r, name, 32);
  EXPECT_STREQ(r.faceName, "Times New Roman");
  EXPECT_EQ(BaseName(MustMatch(r).path), "LiberationSerif-Regular.ttf");
}

TEST(GdiFonts, CharsetChoosesAFaceForItsScript) {
  struct Row {
    int charset;
    char32_t ch;
  };
  // Each character is a sample of the script its charset stands for: two Han characters, a
  // Cyrillic, a Greek and a Hebrew letter.
  const Row rows[] = {{kCharsetShiftJis, 0x65E5}, {kCharsetChineseBig5, 0x9AD4}, {kCharsetRussian, 0x0416},
                      {kCharsetGreek, 0x03A9}, {kCharsetHebrew, 0x05D0}};
  for (const Row& row : rows) {
    // The name stays Arial in each row, so only the charset can steer the match to a file that
    // covers the script. The reported face must not change with it.
    FontMatch m = MustMatch(Request("Arial", 400, false, 0, row.charset));
    FontFace face = MustOpen(m);
    EXPECT_TRUE(FaceHasChar(face, row.ch)) << "charset " << row.charset << " -> " << m.path;
    EXPECT_STREQ(m.reportedFace, "Arial");
  }
  // Where Liberation Sans covers the script, the face stays.
  EXPECT_EQ(BaseName(MustMatch(Request("Arial", 400, false, 0, kCharsetRussian)).path), "LiberationSans-Regular.ttf");
}

TEST(GdiFonts, SyntheticStylesAndQuality) {
  // This family is matched to a single file for a bold italic request, so both styles have to be
  // made up by the renderer and both flags are set.
  FontMatch m = MustMatch(Request("Droid Sans Fallback", 700, true));
  EXPECT_EQ(BaseName(m.path), "DroidSansFallbackFull.ttf");
  EXPECT_TRUE(m.emboldenSynthetic);
  EXPECT_TRUE(m.obliqueSynthetic);
  FontRequest r = Request("Arial");
  EXPECT_TRUE(MustMatch(r).antialias);
  // Only the quality field changes between the two matches, so the antialias flag must come from
  // it.
  r.quality = kQualityNonAntialiased;
  EXPECT_FALSE(MustMatch(r).antialias);
}

TEST(GdiFonts, AliasTable) {
  EXPECT_STREQ(AliasFamily("arial"), "Liberation Sans");
  EXPECT_STREQ(AliasFamily("MS Sans Serif"), "DejaVu Sans");
  // A family that is itself an alias target is not an alias, so the lookup gives null, as it does
  // for an empty name.
  EXPECT_EQ(AliasFamily("Liberation Sans"), nullptr);
  EXPECT_EQ(AliasFamily(""), nullptr);
  size_t count = 0;
  const FontAlias* table = FontAliases(&count);
  // Stops an empty or nearly empty table from passing the loop below without testing anything.
  ASSERT_GT(count, 10u);
  // Every alias names a family the test fonts provide.
  for (size_t i = 0; i < count; ++i) {
    FontMatch m = MustMatch(Request(table[i].face));
    EXPECT_STREQ(m.family, table[i].family) << table[i].face;
  }
}

TEST(GdiFonts, DesignMetrics) {
  // Liberation Sans has Arial's metrics.
  FontMetrics m = MetricsOf(MustMatch(Request("Arial")).path);
  // The metrics are in design units. Ascent 1854 plus descent 434 gives the cell of 2288 units per
  // 2048-unit em that the height tests calculate with.
  EXPECT_EQ(m.unitsPerEm, 2048);
  EXPECT_EQ(m.ascent, 1854);
  EXPECT_EQ(m.descent, 434);
  EXPECT_EQ(m.averageWidth, 1208);
  EXPECT_GE(m.maxAdvance, m.averageWidth);
  EXPECT_EQ(m.strikeoutPosition, 530);
  EXPECT_EQ(m.strikeoutSize, 102);
  // The position is measured upwards from the baseline, so an underline below the text is
  // negative.
  EXPECT_LT(m.underlinePosition, 0);
  EXPECT_GT(m.underlineThickness, 0);
  EXPECT_FALSE(m.fixedPitch);
  // Carlito's Windows ascent and descent differ from its hhea values: the
  // Windows ones count.
  FontMetrics c = MetricsOf(MustMatch(Request("Calibri")).path);
  EXPECT_EQ(c.ascent, 1950);
  EXPECT_EQ(c.descent, 550);
  EXPECT_TRUE(MetricsOf(MustMatch(Request("Courier New")).path).fixedPitch);
}

// A copy of a font file with its OS/2 table changed: `zero` clears the
// Windows ascent, descent and average width, otherwise the table is hidden.
std::string PatchedFont(const zbrtest::ScratchDir& dir, const char* source, bool zero) {
  // The whole file is edited in memory without changing its length, so the offsets of the other
  // tables stay valid.
  std::string data = zbrtest::ReadFile(source);
  // Font files store numbers with the high byte first. The casts to uint8_t keep bytes from 0x80
  // up from being sign-extended: 0x08 0x00 gives 2048.
  auto u16 = [&](size_t at) { return (static_cast<uint8_t>(data[at]) << 8) | static_cast<uint8_t>(data[at + 1]); };
  auto u32 = [&](size_t at) { return (static_cast<uint32_t>(u16(at)) << 16) | u16(at + 2); };
  int tables = u16(4);
  for (int i = 0; i < tables; ++i) {
    // The table directory follows a 12-byte header and has 16 bytes per table: tag, checksum,
    // offset, length. Record 3 therefore starts at byte 60.
    size_t record = 12 + 16 * static_cast<size_t>(i);
    if (data.compare(record, 4, "OS/2") != 0) continue;
    // The offset field sits 8 bytes into the record and counts from the start of the file.
    size_t os2 = u32(record + 8);
    if (zero) {
      // Offsets 2, 74 and 76 of the OS/2 table hold the average width, the Windows ascent and the
      // Windows descent, two bytes each.
      for (size_t field : {size_t{2}, size_t{74}, size_t{76}}) data[os2 + field] = data[os2 + field + 1] = 0;
    } else {
      // Renames the tag to ZS/2, so a lookup for OS/2 finds nothing although the table's bytes are
      // still in place.
      data[record] = 'Z';
    }
  }
  // The name depends only on the flag, so a second zeroed font in the same directory overwrites
  // the first. The cache check at the end of the next test needs this.
  std::string path = dir.File(zero ? "zeroed.ttf" : "no-os2.ttf");
  zbrtest::WriteFile(path, data);
  return path;
}

TEST(GdiFonts, MissingOrZeroWindowsMetricsFallBack) {
  zbrtest::ScratchDir dir("fonts");
  // Carlito: hhea 1536/512 differs from its Windows values.
  std::string carlito = MustMatch(Request("Calibri")).path;
  for (bool zero : {true, false}) {
    FontMetrics m = MetricsOf(PatchedFont(dir, carlito.c_str(), zero).c_str());
    EXPECT_EQ(m.ascent, 1536) << zero;
    EXPECT_EQ(m.descent, 512) << zero;
    // Neither copy offers a stated average width, so a positive value has to come from the glyphs.
    EXPECT_GT(m.averageWidth, 0) << zero;
  }
  // DejaVu Sans Mono: every glyph advances 1233 units, so the mean advance
  // equals the average width the file states. The same path as the zeroed
  // Carlito copy: the cache notices the file changed.
  std::string mono = MustMatch(Request("Lucida Console")).path;
  EXPECT_EQ(BaseName(mono.c_str()), "DejaVuSansMono.ttf");
  EXPECT_EQ(MetricsOf(mono.c_str()).averageWidth, 1233);
  // Had the cache kept the zeroed Carlito face for this path, the ascent and descent below would
  // be 1536 and 512.
  FontMetrics m = MetricsOf(PatchedFont(dir, mono.c_str(), true).c_str());
  EXPECT_EQ(m.averageWidth, 1233);
  EXPECT_EQ(m.ascent, 1901);
  EXPECT_EQ(m.descent, 483);
}

TEST(GdiFonts, AllZeroValuesStillGiveUsableMetrics) {
  FontMetrics m = detail::DeriveFontMetrics(detail::RawFontValues());
  EXPECT_GT(m.unitsPerEm, 0);
  EXPECT_GT(m.ascent + m.descent, 0);
  EXPECT_GT(m.averageWidth, 0);
  EXPECT_GT(m.underlineThickness, 0);
  EXPECT_GT(m.strikeoutSize, 0);
  // A positive height is the cell height and a nonzero width the average width. Both can only be
  // met exactly if the derived metrics give nonzero divisors.
  ScaledFontMetrics s = ScaleFontMetrics(m, 12, 5);
  EXPECT_DOUBLE_EQ(s.height, 12.0);
  EXPECT_DOUBLE_EQ(s.averageWidth, 5.0);
  // A negative-only box (everything below the baseline) is not a cell.
  detail::RawFontValues raw;
  raw.unitsPerEm = 1000;
  raw.hasOs2 = true;
  // Both edges are signed distances from the baseline, so the box runs from -10 down to -20.
  // Ascent -10 plus descent 20 is still positive, so checking the sum alone would not catch it.
  raw.hheaAscender = -10;
  raw.hheaDescender = -20;
  FontMetrics n = detail::DeriveFontMetrics(raw);
  EXPECT_GE(n.ascent, 0);
  EXPECT_GE(n.descent, 0);
  EXPECT_GT(n.ascent + n.descent, 0);
}

TEST(GdiFonts, HeightConversions) {
  FontMetrics arial = MetricsOf(MustMatch(Request("Arial")).path);  // cell 2288 of 2048
  struct Row {
    int32_t height;
    double em;
    double cell;
  };
  // Negative heights give the em size, positive ones the cell height, and 0 the default cell. For
  // this font -16 gives em 16 and cell 17.875, while 16 gives cell 16 and em about 14.32.
  // INT32_MIN has no positive int32_t counterpart, so its magnitude must be taken in a wider type.
  const Row rows[] = {
      {-16, 16.0, 16.0 * 2288 / 2048},
      {16, 16.0 * 2048 / 2288, 16.0},
      {-2048, 2048.0, 2288.0},
      {2288, 2048.0, 2288.0},
      {0, kDefaultCellHeight * 2048 / 2288, kDefaultCellHeight},
      {INT32_MIN, 2147483648.0, 2147483648.0 * 2288 / 2048},
  };
  for (const Row& row : rows) {
    ScaledFontMetrics s = ScaleFontMetrics(arial, row.height, 0);
    EXPECT_NEAR(EmSizeForHeight(arial, row.height), row.em, 1e-9) << row.height;
    EXPECT_NEAR(s.emSize, row.em, 1e-9) << row.height;
    // Looser than the em check because of the last row: neighbouring doubles near 2.4e9 are about
    // 4.8e-7 apart.
    EXPECT_NEAR(s.height, row.cell, 1e-6) << row.height;
    EXPECT_NEAR(s.internalLeading, row.cell - row.em, 1e-6) << row.height;
    EXPECT_NEAR(s.ascent / s.descent, 1854.0 / 434.0, 1e-9);
    // Width 0 asks for the natural width, so nothing is stretched.
    EXPECT_DOUBLE_EQ(s.horizontalScale, 1.0);
  }
  // -24 and 24 differ by the internal leading.
  EXPECT_GT(EmSizeForHeight(arial, -24), EmSizeForHeight(arial, 24));
  // The fourth argument replaces the default cell height, which only comes into play for height 0.
  EXPECT_NEAR(ScaleFontMetrics(arial, 0, 0, 32).height, 32.0, 1e-9);
}

TEST(GdiFonts, WidthGivesTheHorizontalScale) {
  FontMetrics arial = MetricsOf(MustMatch(Request("Arial")).path);
  // An em of 2048 equals the design units per em, so scaled values equal design values and the
  // ratios below are exact: 2416 / 1208 = 2.
  ScaledFontMetrics natural = ScaleFontMetrics(arial, -2048, 0);
  EXPECT_DOUBLE_EQ(natural.averageWidth, 1208.0);
  EXPECT_DOUBLE_EQ(ScaleFontMetrics(arial, -2048, 1208).horizontalScale, 1.0);
  ScaledFontMetrics doubled = ScaleFontMetrics(arial, -2048, 2416);
  EXPECT_DOUBLE_EQ(doubled.horizontalScale, 2.0);
  EXPECT_DOUBLE_EQ(doubled.averageWidth, 2416.0);
  EXPECT_DOUBLE_EQ(doubled.maxWidth, 2.0 * natural.maxWidth);
  // The sign of the width is ignored: 604 / 1208 = 0.5.
  EXPECT_DOUBLE_EQ(ScaleFontMetrics(arial, -2048, -604).horizontalScale, 0.5);
}

TEST(GdiFonts, FaceCache) {
  std::string path = MustMatch(Request("Arial")).path;
  FontFace a, b;
  ASSERT_EQ(a.Open(path.c_str(), 0), kFontOk);
  ASSERT_EQ(b.Open(path.c_str(), 0), kFontOk);
  // Equal pointers show that the second open was served from the cache and did not load the file
  // again.
  EXPECT_EQ(a.get(), b.get());
  FontFace copy = a;
  // Drops both original holders, one by Reset and one by assigning an empty face, so that copy
  // alone keeps the face alive.
  a.Reset();
  b = FontFace();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(FaceHasChar(copy, U'A'));
  EXPECT_FALSE(FaceHasChar(copy, 0x4E2D));
  // A face that was reset answers false and is not looked into.
  EXPECT_FALSE(FaceHasChar(a, U'A'));
  // More files than the cache keeps: the face held here stays usable.
  InstalledFontList fonts;
  ASSERT_EQ(ListInstalledTrueTypeFonts(fonts), kFontOk);
  for (const InstalledFont& f : fonts) {
    // Declared inside the loop, so each face is released before the next opens and the cache is
    // free to evict it.
    FontFace other;
    EXPECT_EQ(other.Open(f.path.c_str(), f.faceIndex), kFontOk) << other.lastError();
  }
  EXPECT_TRUE(FaceHasChar(copy, U'A'));
}

TEST(GdiFonts, FaceOpenErrors) {
  zbrtest::ScratchDir dir("fonts");
  std::string text = dir.File("not-a-font.ttf");
  zbrtest::WriteFile(text, "this is not a font");
  std::string arial = MustMatch(Request("Arial")).path;
  struct Row {
    std::string path;
    int index;
    int code;
    std::string message;
  };
  // Files that cannot be read are told apart from files that are not fonts or lack the face. An
  // index too high and a negative one are refused alike, and an empty path has its own message.
  const Row rows[] = {
      {dir.File("missing.ttf"), 0, kFontErrOpen, "cannot open the font file " + dir.File("missing.ttf")},
      {text, 0, kFontErrFormat, text + " is not a font file"},
      {arial, 5, kFontErrFormat, "the font file " + arial + " has no face 5"},
      {arial, -1, kFontErrFormat, "the font file " + arial + " has no face -1"},
      {"", 0, kFontErrOpen, "no usable font path"},
  };
  for (const Row& row : rows) {
    FontFace face;
    EXPECT_EQ(face.Open(row.path.c_str(), row.index), row.code) << row.path;
    EXPECT_EQ(std::string(face.lastError()), row.message);
    EXPECT_FALSE(face);
    FontMetrics m;
    // A face whose open failed can still be passed on: reading its metrics returns an error.
    EXPECT_EQ(ReadFontMetrics(face, m), kFontErrFormat);
  }
}

TEST(GdiFonts, InstalledTrueTypeList) {
  InstalledFontList fonts;
  ASSERT_EQ(ListInstalledTrueTypeFonts(fonts), kFontOk);
  ASSERT_FALSE(fonts.empty());
  // These pointers refer to elements of fonts and stay valid because the list is not changed after
  // the loop sets them.
  const InstalledFont* bold = nullptr;
  const InstalledFont* oblique = nullptr;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const InstalledFont& f = fonts[i];
    EXPECT_EQ(f.path[0], '/');
    EXPECT_FALSE(EndsWith(f.path, ".otf")) << f.path;  // the URW fonts have CFF outlines
    EXPECT_TRUE(EndsWith(f.displayName, " (TrueType)")) << f.displayName;
    if (i > 0) {
      // Equal neighbours are allowed, since one file can hold several faces and then appears more
      // than once with the same path.
      EXPECT_LE(fonts[i - 1].path, f.path);
    }
    if (f.displayName == "Liberation Sans Bold (TrueType)") bold = &f;
    if (f.displayName == "DejaVu Sans Bold Oblique (TrueType)") oblique = &f;
  }
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(EndsWith(bold->path, "/LiberationSans-Bold.ttf"));
  EXPECT_EQ(bold->family, "Liberation Sans");
  EXPECT_EQ(bold->style, "Bold");
  EXPECT_EQ(bold->fullName, "Liberation Sans Bold");
  EXPECT_EQ(bold->weight, 700);
  EXPECT_FALSE(bold->italic);
  ASSERT_NE(oblique, nullptr);
  EXPECT_TRUE(oblique->italic);
  EXPECT_EQ(oblique->weight, 700);
}

// Dark pixels of a line of text drawn with a font face.
int InkOf(cairo_font_face_t* fontFace, const char* text) {
  // A new image surface is fully transparent, so nonzero alpha can only come from the glyphs drawn
  // with cairo's default opaque black.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 200, 60);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, fontFace);
  cairo_set_font_size(cr, 40);
  cairo_move_to(cr, 5, 45);
  cairo_show_text(cr, text);
  // Pending drawing has to reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);
  int ink = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad rows, so the row step comes from the surface and is not assumed to be 200.
  int stride = cairo_image_surface_get_stride(surface);
  // Counts pixels that are more than half covered, which leaves out the faint antialiased edges.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) ink += data[y * stride + x] > 128;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ink;
}

TEST(GdiFonts, CairoFontFacesOutliveTheirReferences) {
  FontFace face = MustOpen(MustMatch(Request("Arial", 700)));
  cairo_font_face_t* first = CreateCairoFontFace(face, 0);
  cairo_font_face_t* second = CreateCairoFontFace(face, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // From here on the cairo faces must keep the FreeType face alive by themselves.
  face.Reset();
  int ink = InkOf(first, "Hello");
  EXPECT_GT(ink, 100);
  cairo_font_face_destroy(first);
  // Destroying the first cairo face must not take the shared font data from the second, so the
  // same text has to give the same pixel count.
  EXPECT_EQ(InkOf(second, "Hello"), ink);
  cairo_font_face_destroy(second);
  EXPECT_EQ(CreateCairoFontFace(FontFace(), 0), nullptr);
}

}  // namespace
