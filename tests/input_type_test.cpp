// Typing of input files through the numeric-extension, ".tmp" and
// extension-map options, with the content tests of "...." rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "job/input_type.h"
#include "support/log_capture.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrtest::WriteFile;

// Types that several tests ask about in turn, so a rule that also matches a neighbouring type
// fails; SCOPED_TRACE then names the type concerned.
const char* const kNineTypes[] = {".jpg", ".png", ".gif", ".bmp", ".tga", ".tif", ".pcx", ".wmf", ".emf"};

// Takes ints so that values such as 0xFF and embedded zeros can be listed directly. padTo only
// lengthens: a list already that long is returned uncut.
std::string Bytes(std::initializer_list<int> values, size_t padTo = 0) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  if (bytes.size() < padTo) bytes.resize(padTo, '\0');
  return bytes;
}

// Stores low byte first, so 0x0300 becomes 00 03. It overwrites in place and does not grow the
// string, which must already reach at + 2 bytes.
void Put16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// Low byte first as well: 0x464D4520 becomes 20 45 4D 46, which reads " EMF". The string must
// already hold at + 4 bytes.
void Put32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The fields go into a full 18-byte header before the final resize, so a size of 17 drops just the
// last byte and keeps type, dimensions and depth valid. The "tga short" case therefore fails on
// length alone.
std::string TgaHeader(int type, uint16_t width, uint16_t height, int bitsPerPixel, size_t size = 18) {
  std::string h(18, '\0');
  h[2] = static_cast<char>(type);
  Put16(h, 12, width);
  Put16(h, 14, height);
  h[16] = static_cast<char>(bitsPerPixel);
  h.resize(size, '\0');
  return h;
}

// size must be at least 3, because the three fields are written after the string is made. With 127
// they are all still valid, and only the length is one short of 128.
std::string PcxHeader(int maker, int version, int encoding, size_t size = 128) {
  std::string h(size, '\0');
  h[0] = static_cast<char>(maker);
  h[1] = static_cast<char>(version);
  h[2] = static_cast<char>(encoding);
  return h;
}

// A metafile without a placeable header: the header record and the end
// record.
std::string PlainWmf() {
  // 24 bytes are 12 words: 9 for the header and 3 for the end record, which matches the file size
  // stored at offset 6. Changing the length means changing that field too.
  std::string w(24, '\0');
  Put16(w, 0, 1);        // in a file
  Put16(w, 2, 9);        // header size in words
  Put16(w, 4, 0x0300);   // version
  Put32(w, 6, 12);       // file size in words
  Put16(w, 10, 0);       // objects
  Put32(w, 12, 3);       // largest record in words
  Put32(w, 18, 3);       // end record: size 3 words, function 0
  return w;
}

// Puts a 22-byte placeable header before the plain metafile, 46 bytes in all. The bounding box and
// checksum stay zero, and the content table still expects a match.
std::string PlaceableWmf() {
  std::string w(22, '\0');
  Put32(w, 0, 0x9AC6CDD7u);
  Put16(w, 14, 1440);  // units per inch
  return w + PlainWmf();
}

// An enhanced metafile: EMR_HEADER and EMR_EOF.
std::string Emf(uint32_t signature = 0x464D4520u) {
  // The 88-byte header record and the 20-byte end record make 108 bytes, the size stored at offset
  // 48. The signature is a parameter so that a case can spoil that one field and leave the rest
  // consistent.
  std::string e(108, '\0');
  Put32(e, 0, 1);            // EMR_HEADER
  Put32(e, 4, 88);           // record size
  Put32(e, 24, 100);         // frame right
  Put32(e, 28, 100);         // frame bottom
  Put32(e, 40, signature);   // " EMF"
  Put32(e, 44, 0x10000);     // version
  Put32(e, 48, 108);         // file size
  Put32(e, 52, 2);           // records
  Put16(e, 56, 1);           // handles
  Put32(e, 72, 1024);        // device size in pixels
  Put32(e, 76, 768);
  Put32(e, 80, 320);         // device size in millimetres
  Put32(e, 84, 240);
  // Starts at 88, directly after the header record. Its last field, at 104, repeats the record's
  // own size of 20.
  Put32(e, 88, 14);          // EMR_EOF
  Put32(e, 92, 20);
  Put32(e, 100, 16);
  Put32(e, 104, 20);
  return e;
}

// The options, the map rows and the image list outlive a single test, so the state is reset on
// both sides of each one. Tests can then assume that no option is set and no image has been added.
class InputTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbrlog::ResetLibraryState();
    // Set after the reset, which could otherwise undo it.
    Settings.silentRunning = 1;
  }
  void TearDown() override { zbrlog::ResetLibraryState(); }

  zbrtest::ScratchDir dir_{"type"};
};

// Even a .jpg name with JPEG bytes asked as ".jpg" gives false. With no option set the function
// reports no match, so a caller must compare the ordinary extension itself.
TEST_F(InputTypeTest, PlainExtensionIsNotThisFunctionsQuestion) {
  std::string file = dir_.File("a.jpg");
  WriteFile(file, Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}));
  for (const char* type : kNineTypes) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(IsSupportedImageFile(file.c_str(), type));
  }
}

TEST_F(InputTypeTest, NumericExtensionRule) {
  // ASSERT rather than EXPECT: if the option were not accepted, the rows below would prove
  // nothing.
  ASSERT_EQ(ZBR_TreatImageNumericExtensionAs(".tif"), 0);
  struct Case {
    const char* path;
    const char* type;
    bool counts;
  };
  // The first character after the dot decides: "7z" counts although a letter follows, "a01" does
  // not, and neither does a bare dot. The asked type must also equal the option's type, ignoring
  // case.
  const Case cases[] = {
      {"scan.001", ".tif", true},  {"scan.7z", ".tif", true},   {"scan.001", ".TIF", true},
      {"scan", ".tif", false},     {"scan.a01", ".tif", false}, {"scan.001", ".png", false},
      {"scan.001", ".jpg", false}, {"scan.", ".tif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as " + c.type);
    // None of these files is created, so the name alone has to give the answer.
    EXPECT_EQ(IsSupportedImageFile(dir_.File(c.path).c_str(), c.type), c.counts);
  }
}

TEST_F(InputTypeTest, NameRulesNeverMatchWhileTheirOptionIsOff) {
  for (const char* type : kNineTypes) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(IsSupportedImageFile("scan.001", type));
    EXPECT_FALSE(IsSupportedImageFile("scan.tmp", type));
  }
}

TEST_F(InputTypeTest, TmpExtensionRule) {
  ASSERT_EQ(ZBR_TreatImageTmpExtensionAs(".png"), 0);
  struct Case {
    const char* path;
    const char* type;
    bool counts;
  };
  // The suffix must end the path, in any case, and the path must be longer than the suffix: ".tmp"
  // has 4 characters and fails, while "dir/.tmp" has 8 and passes.
  const Case cases[] = {
      {"X.TMP", ".png", true},      {"x.tmp", ".PNG", true},  {"x.tmp", ".jpg", false},
      {".tmp", ".png", false},      {"x.tmp.bak", ".png", false}, {"x.temp", ".png", false},
      {"dir/.tmp", ".png", true},  // the whole path is longer than the suffix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as " + c.type);
    EXPECT_EQ(IsSupportedImageFile(c.path, c.type), c.counts);
  }
}

TEST_F(InputTypeTest, MapRowToATypeNeedsNoFile) {
  // The two setters feed the same lookup, and the second row shows that an extension may be longer
  // than three letters.
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", ".png"), 0);
  ASSERT_EQ(ZBR_TreatImageExtAs(".backup", ".TIF"), 0);
  struct Case {
    const char* path;
    const char* type;
    bool counts;
  };
  // As with ".tmp", a name that is nothing but the extension does not match, and "x.dat.gz" fails
  // because ".dat" is not at the end. Each row answers for its own type only.
  const Case cases[] = {
      {"x.DAT", ".png", true},   {"x.dat", ".PNG", true},      {"x.dat", ".jpg", false},
      {".dat", ".png", false},   {"x.dat.gz", ".png", false},  {"a.backup", ".tif", true},
      {"a.backup", ".png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as " + c.type);
    EXPECT_EQ(IsSupportedImageFile(c.path, c.type), c.counts);
  }
}

TEST_F(InputTypeTest, ContentRowTestsTheFirstBytesOfTheAskedType) {
  // Four dots in place of a type make this a content row: the extension selects the row, then the
  // file's bytes are tested for the type asked about.
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  struct Case {
    const char* label;
    const char* type;
    // A std::string keeps zero bytes and the exact length, on which the "short" cases depend.
    std::string bytes;
    bool counts;
  };
  // Kept apart so that the failing cases differ from it minimally: one drops the eighth byte, the
  // other changes it from 0x0A to 0x0B.
  std::string pngSignature = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // Most formats get a sample that passes, one a byte too short and one with a wrong field, which
  // pins the minimum lengths: 16 bytes for BMP, 18 for TGA, 128 for PCX, 6 for JPEG. The TGA width
  // 0x8000 would be negative as a signed 16-bit number, so it passes only if read as unsigned. The
  // ".xyz" case carries valid JPEG bytes to show that an unknown type is refused whatever the
  // content.
  const Case cases[] = {
      {"bmp", ".bmp", Bytes({'B', 'M'}, 16), true},
      {"bmp short", ".bmp", Bytes({'B', 'M'}, 15), false},
      {"bmp wrong", ".bmp", Bytes({'M', 'B'}, 16), false},
      {"png", ".png", pngSignature, true},
      {"png short", ".png", pngSignature.substr(0, 7), false},
      {"png wrong", ".png", pngSignature.substr(0, 7) + "\x0B", false},
      {"pcx", ".pcx", PcxHeader(0x0A, 5, 1), true},
      {"pcx version 0", ".pcx", PcxHeader(0x0A, 0, 1), true},
      {"pcx version 6", ".pcx", PcxHeader(0x0A, 6, 1), false},
      {"pcx encoding 0", ".pcx", PcxHeader(0x0A, 5, 0), false},
      {"pcx maker", ".pcx", PcxHeader(0x0B, 5, 1), false},
      {"pcx short", ".pcx", PcxHeader(0x0A, 5, 1, 127), false},
      {"tga", ".tga", TgaHeader(2, 1, 1, 24), true},
      {"tga type 9", ".tga", TgaHeader(9, 4, 4, 8), true},
      {"tga type 33", ".tga", TgaHeader(33, 4, 4, 32), true},
      {"tga wide", ".tga", TgaHeader(10, 0x8000, 1, 16), true},
      {"tga 15 bits", ".tga", TgaHeader(3, 1, 1, 15), true},
      {"tga type 0", ".tga", TgaHeader(0, 1, 1, 24), false},
      {"tga type 4", ".tga", TgaHeader(4, 1, 1, 24), false},
      {"tga width 0", ".tga", TgaHeader(2, 0, 1, 24), false},
      {"tga height 0", ".tga", TgaHeader(2, 1, 0, 24), false},
      {"tga 12 bits", ".tga", TgaHeader(2, 1, 1, 12), false},
      {"tga short", ".tga", TgaHeader(2, 1, 1, 24, 17), false},
      {"gif87a", ".gif", "GIF87a", true},
      {"gif89a", ".gif", "GIF89a", true},
      {"gif short", ".gif", "GIF89", false},
      {"gif9", ".gif", "GIF90a", false},
      {"jpg", ".jpg", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}), true},
      {"jpg short", ".jpg", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0}), false},
      {"jpg wrong", ".jpg", Bytes({0xFF, 0xD9, 0xFF, 0xE0, 0, 0x10}), false},
      {"tif little-endian", ".tif", Bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), true},
      {"tif big-endian", ".tif", Bytes({'M', 'M', 0, 42, 0, 0, 0, 8}), true},
      {"tif magic in the other order", ".tif", Bytes({'I', 'I', 0, 42, 8, 0, 0, 0}), false},
      // The TIFF header test reads 8 bytes and lets the first two choose the
      // byte order; the mark itself is not tested.
      {"tif any other mark reads little-endian", ".tif", Bytes({'A', 'B', 42, 0, 8, 0, 0, 0}), true},
      {"tif PE mark reads big-endian", ".tif", Bytes({'P', 'E', 0, 42, 0, 0, 0, 8}), true},
      {"tif short", ".tif", Bytes({'I', 'I', 42, 0, 8, 0, 0}), false},
      {"wmf placeable", ".wmf", PlaceableWmf(), true},
      {"wmf plain", ".wmf", PlainWmf(), true},
      {"wmf garbage", ".wmf", std::string(64, 'w'), false},
      {"emf", ".emf", Emf(), true},
      {"emf signature", ".emf", Emf(0x12345678u), false},
      {"emf garbage", ".emf", std::string(108, 'e'), false},
      {"other type", ".xyz", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}), false},
      {"empty file", ".jpg", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A counter names the files because labels contain spaces; the ".dat" ending is needed for the
    // content row to apply at all.
    std::string file = dir_.File("case" + std::to_string(n++) + ".dat");
    WriteFile(file, c.bytes);
    EXPECT_EQ(IsSupportedImageFile(file.c_str(), c.type), c.counts);
  }
}

TEST_F(InputTypeTest, ContentRowPassesOnlyTheMatchingType) {
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  std::string file = dir_.File("a.dat");
  WriteFile(file, "GIF89a");
  for (const char* type : kNineTypes) {
    SCOPED_TRACE(type);
    // The expected value is true for ".gif" alone. The six bytes are long enough for the JPEG test
    // too, so that type has to be refused by its bytes, not by length.
    EXPECT_EQ(IsSupportedImageFile(file.c_str(), type), std::string(type) == ".gif");
  }
}

TEST_F(InputTypeTest, ContentRowForAMissingOrUnreadableFileFails) {
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  std::string missing = dir_.File("missing.dat");
  std::string folder = dir_.File("folder.dat");
  std::string pipe = dir_.File("pipe.dat");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a lookup that
  // did so would hang instead of failing.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // must not block the test
  for (const std::string& path : {missing, folder, pipe}) {
    for (const char* type : kNineTypes) {
      SCOPED_TRACE(path + " as " + type);
      EXPECT_FALSE(IsSupportedImageFile(path.c_str(), type));
    }
  }
}

TEST_F(InputTypeTest, FailedContentTestGoesOnToLaterRows) {
  // Order matters: the content row is added first, so the plain ".jpg" row is reached only after
  // the content test has failed.
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", ".jpg"), 0);
  std::string jpeg = dir_.File("photo.dat");
  std::string other = dir_.File("other.dat");
  std::string gif = dir_.File("anim.dat");
  WriteFile(jpeg, Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}));
  WriteFile(other, "plain text, no image");
  WriteFile(gif, "GIF89a");
  EXPECT_TRUE(IsSupportedImageFile(jpeg.c_str(), ".jpg"));   // by the first row
  EXPECT_TRUE(IsSupportedImageFile(other.c_str(), ".jpg"));  // by the second row
  // Neither row helps here: the text is no GIF, and the second row maps to ".jpg" only.
  EXPECT_FALSE(IsSupportedImageFile(other.c_str(), ".gif"));
  EXPECT_TRUE(IsSupportedImageFile(gif.c_str(), ".gif"));
}

TEST_F(InputTypeTest, RowsBeyondTheCountAreIgnoredAfterAReset) {
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", ".png"), 0);
  ZBR_Reset();
  EXPECT_FALSE(IsSupportedImageFile("x.dat", ".png"));
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".raw", ".jpg"), 0);
  // Asked again because the table now has one row to walk; that row must match ".raw" and must not
  // bring the old ".dat" mapping back.
  EXPECT_FALSE(IsSupportedImageFile("x.dat", ".png"));
  EXPECT_TRUE(IsSupportedImageFile("x.raw", ".jpg"));
}

TEST_F(InputTypeTest, AddImageUsesTheMappingBeforeTheExistenceTest) {
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".dat", "...."), 0);
  ASSERT_EQ(ZBR_TreatImageExtensionAs(".raw", ".png"), 0);
  std::string gif = dir_.File("a.dat");
  std::string garbage = dir_.File("b.dat");
  WriteFile(gif, "GIF89a");
  WriteFile(garbage, "garbage");
  // Six bytes are enough to be added, so a complete image is not required at this point.
  EXPECT_EQ(ZBR_AddImage(gif.c_str()), 0);
  EXPECT_EQ(ZBR_AddImage(garbage.c_str()), 3);
  EXPECT_EQ(ZBR_AddImage(dir_.File("missing.dat").c_str()), 3);  // content unknown: not a type
  // This row maps by name alone, so the type is accepted and the existence test is reached, giving
  // 4. The missing ".dat" file above stops earlier, with 3.
  EXPECT_EQ(ZBR_AddImage(dir_.File("missing.raw").c_str()), 4);
  // Only the GIF was added; the three refused calls leave the count alone.
  EXPECT_EQ(ZBR_CountImages(), 1);
}

}  // namespace
