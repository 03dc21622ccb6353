// OCR text of TIFF inputs: the frame text files the reader writes, the OCR
// text files saved beside the PDF, and the hidden text layer as a PDF
// reader extracts it.
#include "job/document_state.h"
#include "job/ocr_text.h"

#include <gtest/gtest.h>
#include <hpdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "job/input_type.h"
#include "job/job_state.h"
#include "job/temp_files.h"
#include "support/settings_fixture.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrtest::PathExists;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;
using zbrtest::WriteFile;

// ---- A tiny TIFF writer ---------------------------------------------------------

constexpr uint16_t kTagA = 37677;
// Frame text is looked for under both this tag and kTagA. When a directory holds several readable
// entries, the later one wins, whichever of the two tags it carries.
constexpr uint16_t kTagB = 37679;
// TIFF field types. The type decides the size of one value: a SHORT takes two bytes, which the
// reader swaps in a big-endian file, while UNDEFINED data is taken byte by byte.
constexpr uint16_t kByte = 1, kShort = 3, kLong = 4, kUndefined = 7;

// One directory entry, twelve bytes in the file. MakeTiff copies data without swapping it, so a
// multi-byte value has to be spelled in the byte order the test wants.
struct Tag {
  uint16_t tag;
  uint16_t type;
  // Counts values of the type, not bytes: seven SHORTs go with fourteen bytes of data. Nothing
  // checks it against data, which lets a test claim more than it stores.
  uint32_t count;
  std::string data;                    // value bytes as stored in the file
  // When set, it is written to the entry as it stands and data is ignored, so an entry can point
  // past the end of the file.
  std::optional<uint32_t> offset = {};  // a fixed value offset instead of data
};
using Directory = std::vector<Tag>;

// A finished file with the position of each directory, in chain order. Tests use the positions to
// patch single fields: in a directory of n entries the link to the next one lies at offset + 2 + n
// * 12.
struct Tiff {
  std::string bytes;
  std::vector<uint32_t> ifdOffsets;
};

// Writes 16 and 32 bit numbers in one fixed byte order. A patch to a finished file needs a Writer
// of the same order as the file, or the reader sees a different number.
class Writer {
 public:
  explicit Writer(bool bigEndian) : big_(bigEndian) {}
  // Overwrites two bytes in place, so both must exist already. 42 becomes 2A 00 in little-endian
  // order and 00 2A in big-endian order.
  void Put16(std::string& s, size_t at, uint16_t v) const {
    s[at] = static_cast<char>(big_ ? v >> 8 : v & 0xFF);
    s[at + 1] = static_cast<char>(big_ ? v & 0xFF : v >> 8);
  }
  void Put32(std::string& s, size_t at, uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
      // The first byte takes the top eight bits (shift 24) in big-endian order and the lowest
      // eight (shift 0) in little-endian order.
      int shift = big_ ? 8 * (3 - i) : 8 * i;
      s[at + i] = static_cast<char>((v >> shift) & 0xFF);
    }
  }
  void Add16(std::string& s, uint16_t v) const {
    // The string is grown first because Put16 does not extend it.
    s.append(2, '\0');
    Put16(s, s.size() - 2, v);
  }
  void Add32(std::string& s, uint32_t v) const {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
  }

 private:
  bool big_;
};

// Header, then per directory its out-of-line values and the directory; the
// directories are chained in order and the last one ends the chain.
Tiff MakeTiff(bool bigEndian, const std::vector<Directory>& dirs) {
  Writer w(bigEndian);
  Tiff t;
  std::string& s = t.bytes;
  s = bigEndian ? "MM" : "II";
  w.Add16(s, 42);
  // The offset of the first directory is not known yet. It stays 0 until the loop patches it, so
  // an empty list of directories gives a header with no chain.
  w.Add32(s, 0);
  // Position of the link still to be filled: first the header's field at byte 4, later the one
  // that closes the latest directory.
  size_t linkAt = 4;
  for (const Directory& dir : dirs) {
    // Gets an element for inline values and fixed offsets too, so that its index stays equal to
    // the tag's index in the second loop.
    std::vector<uint32_t> valueAt;
    for (const Tag& tag : dir) {
      // TIFF wants values and directories to begin at even offsets, so an odd length gets a filler
      // byte.
      if (s.size() % 2) s += '\0';
      valueAt.push_back(static_cast<uint32_t>(s.size()));
      // A value of up to four bytes fits into the entry itself; a longer one is stored ahead of
      // the directory.
      if (!tag.offset && tag.data.size() > 4) s += tag.data;
    }
    if (s.size() % 2) s += '\0';
    uint32_t ifd = static_cast<uint32_t>(s.size());
    t.ifdOffsets.push_back(ifd);
    // Links this directory to the one before it. With one Page({}) the twelve bytes of tag 305
    // fill 8 to 19, the directory starts at 20, and the header's field receives 20.
    w.Put32(s, linkAt, ifd);
    w.Add16(s, static_cast<uint16_t>(dir.size()));
    for (size_t i = 0; i < dir.size(); ++i) {
      const Tag& tag = dir[i];
      w.Add16(s, tag.tag);
      w.Add16(s, tag.type);
      w.Add32(s, tag.count);
      if (tag.offset) {
        w.Add32(s, *tag.offset);
      } else if (tag.data.size() > 4) {
        w.Add32(s, valueAt[i]);
      } else {
        std::string inl = tag.data;
        // Short values sit at the start of the four-byte field in both byte orders, with zeros
        // behind them.
        inl.resize(4, '\0');
        s += inl;
      }
    }
    linkAt = s.size();
    // A zero link ends the chain. It stays zero unless another round of the loop patches it.
    w.Add32(s, 0);
  }
  return t;
}

// Six bytes of scanner header (with a zero among them), the text, a zero.
std::string OcrData(const std::string& text, bool terminated = true) {
  // The length is passed because the second byte is zero; without it the string would end after
  // one byte.
  std::string data("\x01\x00OCR\x02", 6);
  data += text;
  if (terminated) data += '\0';
  return data;
}

// Makes a well-formed text entry. UNDEFINED has one-byte values, so the count is the full data
// length: "Page one text" gives 6 + 13 + 1 = 20.
Tag OcrTag(const std::string& text, uint16_t tag = kTagB) {
  std::string data = OcrData(text);
  return Tag{tag, kUndefined, static_cast<uint32_t>(data.size()), data};
}

// Tags every scanned page has, none of them text.
Directory Page(std::vector<Tag> extra) {
  // These three entries come first and extras follow, so a single text tag is the fourth entry.
  // The tests that patch a count or a link by offset depend on this.
  Directory d{{256, kShort, 1, std::string("\x10\x00", 2)},
              {257, kLong, 1, std::string("\x10\x00\x00\x00", 4)},
              {305, 2, 12, std::string("ScanWare 5\0\0", 12)}};
  for (Tag& t : extra) d.push_back(std::move(t));
  return d;
}

// Each directory has four entries, which puts its link at offset + 2 + 4 * 12. The second text
// holds a bare line feed to show that it comes out as CR LF.
Tiff ThreePages(bool bigEndian) {
  return MakeTiff(bigEndian, {Page({OcrTag("Page one text")}), Page({OcrTag("Page two\ntext")}),
                              Page({OcrTag("Page three")})});
}

// The frame text file made for a frame file, or nullopt when there is none.
std::optional<std::string> FrameText(const ScratchDir& dir, const std::string& tiff, int frame) {
  std::string input = dir.File("in.tif");
  WriteFile(input, tiff);
  std::string framePath = dir.File("ZBR" + std::to_string(frame) + ".png");
  std::string textPath = dir.File("ZBR" + std::to_string(frame) + ".txt");
  // Cases share the directory and the frame numbers. A text file left by the case before would
  // hide that this one wrote none.
  unlink(textPath.c_str());
  // Only the frame's path is handed over; the text file's name comes from replacing its extension
  // with .txt. The frame image itself need not exist.
  SaveTiffOCRText(input.c_str(), frame, framePath.c_str());
  // A missing file and an empty one are different results: an entry holding nothing but blanks
  // still produces a file, of length zero.
  if (!PathExists(textPath)) return std::nullopt;
  return ReadFile(textPath);
}

class OcrTextTest : public zbrtest::SettingsTest {
 protected:
  void TearDown() override {
    // Frame text files are registered as temporary files, so the list is emptied here, while dir_
    // still exists, and does not reach the next test.
    DeleteTempFiles();
    // The page counter is global and numbers the per-page text files, so a leftover value would
    // shift the names in a later test.
    Document.PageCounter = 0;
    zbrtest::SettingsTest::TearDown();
  }
  ScratchDir dir_{"ocr"};
};

// ---- IsTiffFile -----------------------------------------------------------------

TEST_F(OcrTextTest, TiffHeaderTestTakesAnyMarkAndTestsOnlyTheMagicNumber) {
  struct Case {
    const char* label;
    std::string bytes;
    bool isTiff;
  };
  // The lengths are explicit because the headers contain zeros. "MM" followed by 2A 00 fails
  // because big-endian order reads 0x2A00, which is 10752 and not 42.
  const Case cases[] = {
      {"II", std::string("II\x2A\x00\x08\x00\x00\x00", 8), true},
      {"MM", std::string("MM\x00\x2A\x00\x00\x00\x08", 8), true},
      {"AB reads little-endian", std::string("AB\x2A\x00\x08\x00\x00\x00", 8), true},
      {"bytes 0x50 0x45 read big-endian", std::string("PE\x00\x2A\x00\x00\x00\x08", 8), true},
      {"MM with a little-endian magic", std::string("MM\x2A\x00\x08\x00\x00\x00", 8), false},
      {"seven bytes", std::string("II\x2A\x00\x08\x00\x00", 7), false},
      {"png", std::string("\x89PNG\r\n\x1A\n", 8), false},
      {"empty", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string file = dir_.File("h" + std::to_string(n++) + ".tif");
    WriteFile(file, c.bytes);
    EXPECT_EQ(IsTiffFile(file.c_str()), c.isTiff);
  }
  EXPECT_FALSE(IsTiffFile(dir_.File("missing.tif").c_str()));
  EXPECT_FALSE(IsTiffFile(dir_.path().c_str()));
  std::string fifo = dir_.File("pipe.tif");
  // A blocking open of a pipe with no writer waits for one, so a reader that opened it that way
  // would hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(IsTiffFile(fifo.c_str()));  // refused, never waited on
}

// ---- Frame text files -------------------------------------------------------------

TEST_F(OcrTextTest, FrameTextFiles) {
  struct Case {
    const char* label;
    Tiff tiff;
    int frame;
    std::optional<std::string> expected;
  };
  // Builds a one-page file holding the usual tags and then the given ones; big chooses the byte
  // order.
  auto one = [](std::vector<Tag> tags, bool big = false) { return MakeTiff(big, {Page(std::move(tags))}); };
  Tiff pastEnd = one({Tag{kTagB, kUndefined, 40, "", 0xFFFFFF00u}});
  // Seven big-endian SHORTs. Swapping each pair turns "iH", "oy" and "ab" into "Hi", "yo" and
  // "ba"; with the six header bytes dropped, the text is "Hiyoba".
  Tiff shortSwapped = one({Tag{kTagB, kShort, 7, std::string("\x00\x01OC\x02RiHoyab\0\0", 14)}}, true);
  Tiff peMark = one({OcrTag("PE mark")});
  // The file stays little-endian behind the changed mark, so its text can be found only if this
  // mark is read in that order.
  peMark.bytes[0] = 0x45;
  peMark.bytes[1] = 0x50;
  // A complete big-endian file whose mark IsTiffFile takes but the text reader refuses: the two
  // functions do not accept the same set of marks.
  Tiff otherMark = ThreePages(true);
  otherMark.bytes[0] = 0x50;
  otherMark.bytes[1] = 0x45;
  Tiff badMagic = ThreePages(false);
  // Byte 2 is the low byte of the little-endian magic number, so 42 becomes 43.
  badMagic.bytes[2] = 43;
  Tiff noFirst = ThreePages(false);
  noFirst.bytes.replace(4, 4, std::string(4, '\0'));

  // The clean-up rows follow one rule: a run of blanks and control bytes shrinks to one blank, and
  // vanishes at the start of the text or beside a line feed; each line feed is written as CR LF.
  // "a \x01\x1F  b" gives "a b", and the run at the end of "d  " leaves one blank. Bytes from 0x7F
  // up are text. Six bytes of data are header only, so text needs at least seven.
  const Case cases[] = {
      {"II frame 0", ThreePages(false), 0, "Page one text"},
      {"II frame 1, line end as CR LF", ThreePages(false), 1, "Page two\r\ntext"},
      {"II frame 2", ThreePages(false), 2, "Page three"},
      {"MM frame 0", ThreePages(true), 0, "Page one text"},
      {"MM frame 2: next offsets swapped", ThreePages(true), 2, "Page three"},
      {"frame past the last directory", ThreePages(false), 3, std::nullopt},
      {"tag 37677 as well", one({OcrTag("Other tag", kTagA)}), 0, "Other tag"},
      {"no OCR tag", one({}), 0, std::nullopt},
      {"text at frame 1 only", MakeTiff(false, {Page({}), Page({OcrTag("Second")})}), 1, "Second"},
      {"frame without text beside one with", MakeTiff(false, {Page({}), Page({OcrTag("Second")})}), 0,
       std::nullopt},
      {"6 bytes of data: no text", one({Tag{kTagB, kUndefined, 6, OcrData("", false)}}), 0, std::nullopt},
      {"7 bytes: one character", one({Tag{kTagB, kUndefined, 7, OcrData("X", false)}}), 0, "X"},
      {"clean-up of blanks and CR LF", one({OcrTag("  \tHello \r\n World")}), 0, "Hello\r\nWorld"},
      {"blank runs, control bytes, line feeds kept",
       one({OcrTag("a \x01\x1F  b\n\n\n  c\t\td  ")}), 0, "a b\r\n\r\n\r\nc d "},
      {"bytes above 127 copied", one({OcrTag("Gr\xC3\xBC\xC3\x9F" "e")}), 0, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"text ends at the first zero", one({OcrTag(std::string("Hello\0World", 11))}), 0, "Hello"},
      {"no zero: the text ends with the data",
       one({Tag{kTagB, kUndefined, 12, OcrData("NoZero", false)}}), 0, "NoZero"},
      {"DEL and above count as text", one({OcrTag(" \x7F\x80 ")}), 0, "\x7F\x80 "},
      {"blanks only: the file is empty", one({OcrTag(" \t  \r")}), 0, ""},
      {"a lone line feed survives", one({OcrTag(" \t \r\n")}), 0, "\r\n"},
      {"both tags: the later entry wins", one({OcrTag("first", kTagA), OcrTag("second", kTagB)}), 0, "second"},
      {"both tags, other order", one({OcrTag("first", kTagB), OcrTag("second", kTagA)}), 0, "second"},
      {"three entries: the last", one({OcrTag("one", kTagA), OcrTag("two", kTagB), OcrTag("three", kTagA)}), 0,
       "three"},
      {"last entry unreadable: the one before it",
       one({OcrTag("readable"), Tag{kTagB, kUndefined, 40, "", 0xFFFFFF00u}}), 0, "readable"},
      {"last entry too short: the one before it",
       one({OcrTag("long enough"), Tag{kTagA, kUndefined, 6, OcrData("", false)}}), 0, "long enough"},
      {"type 14 passed over", one({Tag{kTagB, 14, 12, OcrData("Typed")}}), 0, std::nullopt},
      {"SHORT data swapped in MM order", shortSwapped, 0, "Hiyoba"},
      {"value offset past the end", pastEnd, 0, std::nullopt},
      {"mark 0x45 0x50 reads little-endian", peMark, 0, "PE mark"},
      {"mark 0x50 0x45 not accepted here", otherMark, 0, std::nullopt},
      {"magic not 42", badMagic, 0, std::nullopt},
      {"first directory offset 0", noFirst, 0, std::nullopt},
      {"not a TIFF", Tiff{std::string("\x89PNG\r\n\x1A\n", 8), {}}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<std::string> got = FrameText(dir_, c.tiff.bytes, c.frame);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(OcrTextTest, ValueRunningPastTheEndIsReadUpToTheEnd) {
  // The OCR value is the last thing in the file; the file is cut inside it.
  std::string data = OcrData("Truncated text");
  Tiff t = MakeTiff(false, {Page({})});
  Writer w(false);
  // Append a second directory holding only the OCR tag, its value after it.
  uint32_t ifd = static_cast<uint32_t>(t.bytes.size());
  // MakeTiff ends the file with the zero link of its last directory, so the last four bytes are
  // the place to chain another one.
  w.Put32(t.bytes, t.bytes.size() - 4, ifd);
  w.Add16(t.bytes, 1);
  w.Add16(t.bytes, kTagB);
  w.Add16(t.bytes, kUndefined);
  // The count claims 21 bytes, six of header, fourteen of text and a zero, while 15 are stored
  // below.
  w.Add32(t.bytes, static_cast<uint32_t>(data.size()));
  // The value follows the two-byte entry count, one twelve-byte entry and the four-byte link.
  w.Add32(t.bytes, ifd + 2 + 12 + 4);
  w.Add32(t.bytes, 0);
  t.bytes += data.substr(0, 6 + 9);  // "Truncated" and nothing after
  EXPECT_EQ(FrameText(dir_, t.bytes, 1), std::optional<std::string>("Truncated"));
}

// The text file's name is made from the frame's extension. Without one there is no name to write
// to, even though the input has text for this frame.
TEST_F(OcrTextTest, FramePathWithoutExtensionWritesNothing) {
  std::string input = dir_.File("in.tif");
  WriteFile(input, ThreePages(false).bytes);
  std::string framePath = dir_.File("noext");
  SaveTiffOCRText(input.c_str(), 0, framePath.c_str());
  EXPECT_EQ(zbrtest::ListDir(dir_.path()), std::vector<std::string>{"in.tif"});
  // With an input that cannot be opened no empty text file is left behind either, although the
  // frame's name is usable.
  SaveTiffOCRText(dir_.File("missing.tif").c_str(), 0, dir_.File("ZBR1.png").c_str());
  EXPECT_EQ(zbrtest::ListDir(dir_.path()), std::vector<std::string>{"in.tif"});
}

TEST_F(OcrTextTest, FrameTextFilesAreRemovedWithTheDocumentsTemporaryFiles) {
  std::string input = dir_.File("in.tif");
  WriteFile(input, ThreePages(false).bytes);
  for (int k = 0; k < 3; ++k) {
    // The first frame has another extension and no number, as an embedded JPEG would; the name
    // still changes to .txt in the same way.
    std::string frame = dir_.File(k == 0 ? "ZBRA1.jpg" : "ZBRA1-" + std::to_string(k) + ".png");
    SaveTiffOCRText(input.c_str(), k, frame.c_str());
  }
  EXPECT_EQ(zbrtest::ListDir(dir_.path()),
            (std::vector<std::string>{"ZBRA1-1.txt", "ZBRA1-2.txt", "ZBRA1.txt", "in.tif"}));
  // The text files go although the test never registered them: SaveTiffOCRText does that. The
  // input stays, as it is not a temporary file.
  DeleteTempFiles();
  EXPECT_EQ(zbrtest::ListDir(dir_.path()), std::vector<std::string>{"in.tif"});
}

// ---- Hostile files ----------------------------------------------------------------

TEST_F(OcrTextTest, HostileDirectoriesEndQuietly) {
  struct Case {
    const char* label;
    Tiff tiff;
    int frame;
    std::optional<std::string> expected;
  };
  // One writer for each byte order, so that a patch is read back as the number written.
  Writer le(false), be(true);
  Tiff selfLoop = ThreePages(false);
  // The first directory's link now names the directory itself, so following it makes no progress.
  le.Put32(selfLoop.bytes, selfLoop.ifdOffsets[0] + 2 + 4 * 12, selfLoop.ifdOffsets[0]);
  Tiff backLoop = ThreePages(true);
  be.Put32(backLoop.bytes, backLoop.ifdOffsets[2] + 2 + 4 * 12, backLoop.ifdOffsets[0]);
  // Entries beyond the four real ones run into the end of the file.
  Tiff hugeCount = MakeTiff(false, {Page({OcrTag("Page one text")}), Page({})});
  // 65535 entries would take 786420 bytes. The four real ones are still read, but the link's
  // computed place lies far past the end, so frame 1 is not found.
  le.Put16(hugeCount.bytes, hugeCount.ifdOffsets[0], 0xFFFF);
  Tiff nextPastEnd = ThreePages(false);
  le.Put32(nextPastEnd.bytes, nextPastEnd.ifdOffsets[0] + 2 + 4 * 12, 0xFFFFFFF0u);
  Tiff firstPastEnd = ThreePages(false);
  le.Put32(firstPastEnd.bytes, 4, 0xFFFFFFFFu);
  Tiff cutInEntries = ThreePages(false);
  // Keeps the entry count, the first entry and five bytes of the second.
  cutInEntries.bytes.resize(cutInEntries.ifdOffsets[0] + 2 + 12 + 5);
  // Type 12 is the eight-byte DOUBLE, so the byte length of the second entry does not fit in 32
  // bits. The first has a valid offset but a count no file of this size can hold.
  Tiff hugeValues = MakeTiff(false, {Page({Tag{273, kLong, 0xFFFFFFFFu, "", 8},
                                           Tag{kTagB, 12, 0xFFFFFFFFu, "", 0xFFFFFFF0u}})});
  // A text tag claiming 4 GB: read up to the end of the file, which its
  // zero terminator comes before.
  Tiff hugeText = ThreePages(false);
  // Skips the entry count and three entries, then the tag and type of the fourth, to reach its
  // count field.
  le.Put32(hugeText.bytes, hugeText.ifdOffsets[1] + 2 + 3 * 12 + 4, 0xFFFFFFFFu);

  const Case cases[] = {
      {"directory pointing at itself, frame 5", selfLoop, 5, std::nullopt},
      {"directory pointing at itself, a billion frames", selfLoop, 1000000000, std::nullopt},
      {"directory pointing at itself, frame 0", selfLoop, 0, "Page one text"},
      {"last directory pointing back at the first", backLoop, 7, std::nullopt},
      {"text before the loop closes", backLoop, 2, "Page three"},
      {"entry count 65535 past the end", hugeCount, 0, "Page one text"},
      {"entry count 65535: no next directory", hugeCount, 1, std::nullopt},
      {"next offset past the end", nextPastEnd, 1, std::nullopt},
      {"first offset past the end", firstPastEnd, 0, std::nullopt},
      {"file cut inside the entries", cutInEntries, 0, std::nullopt},
      {"file cut inside the entries, later frame", cutInEntries, 1, std::nullopt},
      {"huge value counts of other tags", hugeValues, 0, std::nullopt},
      {"text tag with a 4 GB count", hugeText, 1, "Page two\r\ntext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The limit is what tests the loop check: walking a billion links of a self-referring
    // directory would give the same nullopt, only far later. A steady clock is not moved by
    // changes to the system time.
    auto start = std::chrono::steady_clock::now();
    std::optional<std::string> got = FrameText(dir_, c.tiff.bytes, c.frame);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(got, c.expected);
  }
}

// ---- OCR text file and page text ------------------------------------------------------

class PageTextTest : public OcrTextTest {
 protected:
  // The frame text files of a three-frame TIFF, as the loading step leaves
  // them; returns the embedded frame paths.
  std::vector<std::string> ConvertThreeFrames(const std::string& base) {
    std::string input = dir_.File(base + ".tif");
    WriteFile(input, ThreePages(false).bytes);
    std::vector<std::string> frames = {dir_.File(base + ".png"), dir_.File(base + "-1.png"),
                                       dir_.File(base + "-2.png")};
    // Frame k belongs to directory k of the input, counted from 0, and the names follow the same
    // order.
    for (int k = 0; k < 3; ++k) SaveTiffOCRText(input.c_str(), k, frames[k].c_str());
    return frames;
  }
  // One document: the page step of each frame, then the save, after which
  // the PDF's text file takes its name.
  std::vector<std::string> RunPages(const std::vector<std::string>& frames) {
    std::vector<std::string> texts;
    // The order matters: the text file is started before the first page, the counter goes up
    // before each page is read, because per-page files are named from it, and the file is kept
    // after the last page.
    StartOcrTextFile();
    Document.PageCounter = 0;
    for (const std::string& frame : frames) {
      ++Document.PageCounter;
      // A page without text must clear the string, not leave it alone; the old content would show
      // up in the result.
      std::string text = "stale";
      bool kept = ReadPageOcrText(frame.c_str(), &text);
      EXPECT_EQ(kept, !text.empty());
      texts.push_back(text);
    }
    KeepOcrTextFile(nullptr);
    return texts;
  }
  void SetOutput(const std::string& name) {
    // The OCR text file takes its name from this path, so "out.pdf" leads to "out.txt" in the same
    // directory.
    snprintf(Settings.outputPath, sizeof Settings.outputPath, "%s", dir_.File(name).c_str());
  }
};

TEST_F(PageTextTest, PerPdfFileHoldsThePagesWithSeparatorLines) {
  struct Case {
    const char* label;
    // "\\n" here is a backslash and the letter n, which the option turns into a line break.
    const char* option;  // as given to ZBR_SaveTIFFOCRText
    std::string expected;
  };
  // A separator stands on its own line between two pages: CR LF, the separator, CR LF. "\\n"
  // therefore gives three line ends in a row, and no separator gives two.
  const Case cases[] = {
      {"separator \\n", "\\n", "Page one text\r\n\r\n\r\nPage two\r\ntext\r\n\r\n\r\nPage three"},
      {"separator ----", "----", "Page one text\r\n----\r\nPage two\r\ntext\r\n----\r\nPage three"},
      {"no separator", "", "Page one text\r\n\r\nPage two\r\ntext\r\n\r\nPage three"},
  };
  // Converted once for the three rows, so the reset inside the loop must leave the frame text
  // files on disk.
  std::vector<std::string> frames = ConvertThreeFrames("ZBRB2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zbrtest::ResetEverything();
    SetOutput("out.pdf");
    unlink(dir_.File("out.txt").c_str());
    ZBR_SaveTIFFOCRText(c.option);
    std::vector<std::string> texts = RunPages(frames);
    EXPECT_EQ(texts, std::vector<std::string>(3));  // no layer without includeOcrText
    EXPECT_EQ(ReadFile(dir_.File("out.txt")), c.expected);
  }
}

TEST_F(PageTextTest, PerPageFilesAreAppendedToAcrossRuns) {
  std::vector<std::string> frames = ConvertThreeFrames("ZBRC3");
  SetOutput("scan.v2.pdf");
  // This word selects one file per page and is not taken as a separator; the next call adds the
  // separator and keeps that choice.
  ZBR_SaveTIFFOCRText("FilePerPage");
  ZBR_SaveTIFFOCRText("==");
  RunPages(frames);
  // Only the last extension is removed, so the dot in "scan.v2" stays, and the page number follows
  // a hyphen.
  EXPECT_EQ(ReadFile(dir_.File("scan.v2-1.txt")), "Page one text");
  EXPECT_EQ(ReadFile(dir_.File("scan.v2-2.txt")), "Page two\r\ntext");
  EXPECT_EQ(ReadFile(dir_.File("scan.v2-3.txt")), "Page three");
  EXPECT_FALSE(PathExists(dir_.File("scan.v2.txt")));
  // The second run finds the files of the first and adds to them, with the separator between old
  // and new text.
  RunPages(frames);
  EXPECT_EQ(ReadFile(dir_.File("scan.v2-1.txt")), "Page one text\r\n==\r\nPage one text");
  EXPECT_EQ(ReadFile(dir_.File("scan.v2-3.txt")), "Page three\r\n==\r\nPage three");
  struct stat st;
  ASSERT_EQ(stat(dir_.File("scan.v2-1.txt").c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(mask));
}

TEST_F(PageTextTest, LayerTextWithoutSaving) {
  std::vector<std::string> frames = ConvertThreeFrames("ZBRD4");
  SetOutput("out.pdf");
  ZBR_IncludeTIFFOCRText();
  EXPECT_EQ(RunPages(frames), (std::vector<std::string>{"Page one text", "Page two\r\ntext", "Page three"}));
  EXPECT_FALSE(PathExists(dir_.File("out.txt")));
  // NULL is a valid option: it turns saving on without a separator. The texts for the layer stay
  // the same.
  ZBR_SaveTIFFOCRText(nullptr);
  EXPECT_EQ(RunPages(frames), (std::vector<std::string>{"Page one text", "Page two\r\ntext", "Page three"}));
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), "Page one text\r\n\r\nPage two\r\ntext\r\n\r\nPage three");
}

TEST_F(PageTextTest, PagesWithoutTextAddNothing) {
  SetOutput("out.pdf");
  ZBR_IncludeTIFFOCRText();
  ZBR_SaveTIFFOCRText("--");
  // An input embedded unchanged with a text file beside it, one with an
  // empty text file, one without, one without an extension.
  WriteFile(dir_.File("photo.jpg"), "not read");
  // 22 bytes with a zero inside. The zero and the tail must come back, so the text is handled by
  // length and not as a C string.
  WriteFile(dir_.File("photo.txt"), std::string("Beside\r\nthe photo\0tail", 22));
  WriteFile(dir_.File("empty.txt"), "");
  ASSERT_EQ(mkdir(dir_.File("dotted.d").c_str(), 0700), 0);
  // The last dot of "dotted.d/noext" belongs to the directory. Cutting the path there would lead
  // to this file, whose text must not appear.
  WriteFile(dir_.File("dotted.txt"), "wrong file");
  std::vector<std::string> texts = RunPages({dir_.File("photo.jpg"), dir_.File("empty.png"),
                                             dir_.File("none.png"), dir_.File("dotted.d/noext")});
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("Beside\r\nthe photo\0tail", 22), "", "", ""}));
  // Three of the four pages have no text, and they add no separator either, so the file equals the
  // first page's text.
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), std::string("Beside\r\nthe photo\0tail", 22));
}

TEST_F(PageTextTest, NothingWithoutAnOcrOption) {
  std::vector<std::string> frames = ConvertThreeFrames("ZBRE5");
  SetOutput("out.pdf");
  EXPECT_EQ(RunPages(frames), std::vector<std::string>(3));
  EXPECT_FALSE(PathExists(dir_.File("out.txt")));
}

TEST_F(PageTextTest, UnwritableTextFileIsSilent) {
  std::vector<std::string> frames = ConvertThreeFrames("ZBRF6");
  // The directory is missing, so the text file cannot be created; the page text for the layer must
  // arrive all the same.
  snprintf(Settings.outputPath, sizeof Settings.outputPath, "%s", dir_.File("no/such/dir/out.pdf").c_str());
  ZBR_IncludeTIFFOCRText();
  ZBR_SaveTIFFOCRText(nullptr);
  EXPECT_EQ(RunPages(frames)[0], "Page one text");
}

// ---- Text layer -------------------------------------------------------------------------

struct DocGuard {
  // Without an error handler libHaru records failures in the document, where HPDF_GetError finds
  // them.
  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  ~DocGuard() {
    if (doc) HPDF_Free(doc);
  }
};

// Draws each text on its own page and returns the saved PDF's path.
std::string LayerPdf(const ScratchDir& dir, const std::vector<std::string>& texts, float width, float height,
                     HPDF_STATUS* status, bool compress = true) {
  DocGuard g;
  EXPECT_NE(g.doc, nullptr);
  // The test that searches the file for drawing operators needs the page content uncompressed.
  if (!compress) HPDF_SetCompressionMode(g.doc, HPDF_COMP_NONE);
  HPDF_Font font = HPDF_GetFont(g.doc, "Times-Bold", "WinAnsiEncoding");
  *status = HPDF_OK;
  for (const std::string& text : texts) {
    HPDF_Page page = HPDF_AddPage(g.doc);
    HPDF_Page_SetWidth(page, width);
    HPDF_Page_SetHeight(page, height);
    HPDF_STATUS s = DrawPageText(page, font, text.c_str());
    // Keeps the first failure, so a later page that succeeds does not hide it.
    if (*status == HPDF_OK) *status = s;
  }
  EXPECT_EQ(HPDF_GetError(g.doc), HPDF_OK);
  std::string path = dir.File("layer.pdf");
  EXPECT_EQ(HPDF_SaveToFile(g.doc, path.c_str()), HPDF_OK);
  return path;
}

// Extracts a single page, numbered from 1, as UTF-8 on standard output.
std::string PdfToText(const std::string& pdf, int page) {
  zbrtest::CommandResult r = zbrtest::Run(
      {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), "-enc", "UTF-8", pdf, "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Makes extracted text comparable whatever line breaks and page ends pdftotext adds: a run of
// blanks becomes one, and none stay at either end. " a \n\n b\f" becomes "a b".
std::string Squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\f';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST_F(OcrTextTest, TextLayerIsSearchableWinAnsiText) {
  struct Case {
    const char* label;
    std::string text;       // UTF-8 as kept for the page
    std::string extracted;  // what a reader extracts, blanks squeezed
  };
  // The euro sign and the dash exist in Windows-1252 although they take three bytes in UTF-8.
  // Omega does not, and becomes one question mark, not one for each byte.
  const Case cases[] = {
      {"plain words and lines", "Invoice 4711\r\nTotal due: 12.50", "Invoice 4711 Total due: 12.50"},
      {"Windows-1252 letters", "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x93 na\xC3\xAFve",
       "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x93 na\xC3\xAFve"},
      {"characters outside Windows-1252", "Omega \xCE\xA9 sign", "Omega ? sign"},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.text);
  HPDF_STATUS status;
  std::string pdf = LayerPdf(dir_, texts, 300, 200, &status);
  EXPECT_EQ(status, HPDF_OK);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(Squeeze(PdfToText(pdf, static_cast<int>(i + 1))), cases[i].extracted);
  }
}

TEST_F(OcrTextTest, TextLayerIsOnePointFilledInTheBorderColour) {
  // These fractions are exact in binary, so they are written to the page without rounding digits.
  Settings.borderColor = RgbColor{0.25f, 0.5f, 0.75f};
  HPDF_STATUS status;
  std::string pdf = LayerPdf(dir_, {"Hidden words"}, 300, 200, &status, false);
  EXPECT_EQ(status, HPDF_OK);
  std::string bytes = ReadFile(pdf);
  EXPECT_NE(bytes.find("/BaseFont /Times-Bold"), std::string::npos);
  EXPECT_NE(bytes.find("/Encoding /WinAnsiEncoding"), std::string::npos);
  size_t tf = bytes.find(" 1 Tf");
  size_t tr = bytes.find("0 Tr");
  size_t rg = bytes.find("0.25 0.5 0.75 rg");
  size_t bt = bytes.find("BT");
  // The quote is the PDF operator that moves to the next line and shows the text.
  size_t tj = bytes.find("(Hidden words) '");
  size_t et = bytes.find("ET");
  ASSERT_NE(tj, std::string::npos);
  // The order is font and size, rendering mode, colour, then the text object. npos is the largest
  // size_t, so an operator missing before the text fails the comparison with its successor.
  EXPECT_LT(tf, tr);
  EXPECT_LT(tr, rg);
  EXPECT_LT(rg, bt);
  EXPECT_LT(bt, tj);
  EXPECT_LT(tj, et);
  EXPECT_EQ(Squeeze(PdfToText(pdf, 1)), "Hidden words");
}

TEST_F(OcrTextTest, TextThatDoesNotFitIsLeftOutWithoutError) {
  std::string words;
  // 200000 characters run well past word9999, so its absence below shows that text was dropped and
  // not that it was never passed in.
  for (int i = 0; words.size() < 200000; ++i) words += "word" + std::to_string(i) + " ";
  HPDF_STATUS status;
  std::string pdf = LayerPdf(dir_, {words, "", "after"}, 20, 20, &status);
  EXPECT_EQ(status, HPDF_OK);
  std::string first = Squeeze(PdfToText(pdf, 1));
  EXPECT_EQ(first.rfind("word0 word1 word2", 0), 0u) << first.substr(0, 80);
  EXPECT_EQ(first.find("word9999"), std::string::npos);
  // An empty text leaves its page blank, and the overflow on the first page does not affect the
  // pages after it.
  EXPECT_EQ(Squeeze(PdfToText(pdf, 2)), "");
  EXPECT_EQ(Squeeze(PdfToText(pdf, 3)), "after");
}

}  // namespace
