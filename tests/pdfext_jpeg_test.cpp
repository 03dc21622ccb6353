// Delayed JPEG images: header at load, bytes copied unchanged at save.
#include "pdfext/delayed_jpeg.h"
#include "pdfext/pdfext.h"
#include "pdfext_test_helpers.h"
#include "platform/files.h"
#include "support/image_fixtures.h"

#include <hpdf_doc.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace pdfexttest;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;
using zbrtest::WriteFile;

namespace {

// Two flat 16x16 blocks side by side (block-aligned, so the colours survive).
std::vector<std::uint8_t> TwoBlocks(int components, const std::uint8_t* left, const std::uint8_t* right) {
  // Samples are interleaved and run row by row, so the result has 32 * 16 * components bytes, 1536
  // for RGB.
  std::vector<std::uint8_t> s;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* c = x < 16 ? left : right;
      for (int i = 0; i < components; ++i) s.push_back(c[i]);
    }
  }
  return s;
}

// Writes the 32x16 two-colour picture under the given name and returns its path. Any count other
// than 1 or 3 takes the CMYK samples, so callers pass 1, 3 or 4.
std::string MakeJpeg(const ScratchDir& dir, const std::string& name, int components) {
  static const std::uint8_t grey[2][1] = {{40}, {200}};
  static const std::uint8_t rgb[2][3] = {{220, 30, 30}, {30, 60, 220}};
  // CMYK stored inverted: left is cyan ink only, right no ink at all.
  static const std::uint8_t cmyk[2][4] = {{0, 255, 255, 255}, {255, 255, 255, 255}};
  std::vector<std::uint8_t> s = components == 1   ? TwoBlocks(1, grey[0], grey[1])
                                : components == 3 ? TwoBlocks(3, rgb[0], rgb[1])
                                                  : TwoBlocks(4, cmyk[0], cmyk[1]);
  std::string path = dir.File(name);
  WriteJpeg(path, 32, 16, components, s);
  return path;
}

// Reads each header twice, from the file and from the same bytes in memory, and needs both readers
// to agree on the size and the component count.
TEST(PdfExtJpeg, ReadsHeaderOfEachColourForm) {
  ScratchDir dir("jpeg");
  struct Case {
    int components;
    const char* space;
  } cases[] = {{1, "DeviceGray"}, {3, "DeviceRGB"}, {4, "DeviceCMYK"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components);
    std::string path = MakeJpeg(dir, "h" + std::to_string(c.components) + ".jpg", c.components);
    JpegHeaderInfo info;
    PdfExtError err;
    ASSERT_EQ(ReadJpegHeaderFromFile(path.c_str(), &info, &err), HPDF_OK) << err.text;
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 16u);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.bitsPerComponent, 8);
    EXPECT_STREQ(info.colorSpace, c.space);
    std::string bytes = ReadFile(path);
    JpegHeaderInfo mem;
    ASSERT_EQ(ReadJpegHeaderFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &mem, &err),
              HPDF_OK);
    EXPECT_EQ(mem.width, 32u);
    EXPECT_EQ(mem.components, c.components);
  }
}

// Loads one image per colour form, saves once, then follows each image through the PDF: its
// listing, its raw stream and its rendered pixels. Rows, pages and cases share one index, so the
// images must be placed in the order of the array.
TEST(PdfExtJpeg, EmbedsBytesUnchangedAndRendersTheSource) {
  ScratchDir dir("jpeg");
  Doc doc;
  struct Case {
    int components;
    const char* color;
    std::string path;
    HPDF_Image image;
  } cases[] = {{1, "gray", "", nullptr}, {3, "rgb", "", nullptr}, {4, "cmyk", "", nullptr}};
  for (auto& c : cases) {
    c.path = MakeJpeg(dir, "e" + std::to_string(c.components) + ".jpg", c.components);
    PdfExtError err;
    c.image = LoadDelayedJpegImage(doc.pdf, c.path.c_str(), &err);
    ASSERT_NE(c.image, nullptr) << err.text;
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(HPDF_Image_GetWidth(c.image), 32u);
    EXPECT_EQ(HPDF_Image_GetHeight(c.image), 16u);
    AddImagePage(doc.pdf, c.image, 1);
  }
  std::string pdf = dir.File("out.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);

  auto check = QpdfCheck(pdf);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // The key under which libHaru keeps the path of a delayed image; it belongs to the document in
  // memory and must not reach the saved file.
  EXPECT_EQ(ReadFile(pdf).find("_FILE_NAME"), std::string::npos);

  auto rows = ListImages(pdf);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].color);
    EXPECT_EQ(rows[i].enc, "jpeg");
    EXPECT_EQ(rows[i].color, cases[i].color);
    EXPECT_EQ(rows[i].comp, cases[i].components);
    EXPECT_EQ(rows[i].bpc, 8);
    EXPECT_EQ(rows[i].object, ObjectNumber(cases[i].image));
    // The raw stream is compared before any JPEG decoding, so recompressing the picture or
    // wrapping it in a second filter would fail here even if it looked the same.
    EXPECT_EQ(RawStream(pdf, rows[i].object), ReadFile(cases[i].path));
  }
  // The pair 1 0 for each of the four inks turns the inverted samples round: a stored 0 becomes
  // full ink and 255 none, so 0, 255, 255, 255 prints as pure cyan.
  EXPECT_NE(QdfText(pdf, dir.path()).find("/Decode [\n    1\n    0\n    1\n    0\n    1\n    0\n    1\n    0\n  ]"),
            std::string::npos);

  ScratchDir render("jpegr");
  auto pages = RenderPages(pdf, render.path());
  ASSERT_EQ(pages.size(), 3u);
  // x = 8 and x = 24 lie in the middle of the left and right blocks, away from the edge at 16. The
  // tolerance allows for the losses of JPEG compression.
  EXPECT_TRUE(Near(pages[0].At(8, 8), {40, 40, 40}, 8)) << Describe(pages[0].At(8, 8));
  EXPECT_TRUE(Near(pages[0].At(24, 8), {200, 200, 200}, 8)) << Describe(pages[0].At(24, 8));
  EXPECT_TRUE(Near(pages[1].At(8, 8), {220, 30, 30}, 10)) << Describe(pages[1].At(8, 8));
  EXPECT_TRUE(Near(pages[1].At(24, 8), {30, 60, 220}, 10)) << Describe(pages[1].At(24, 8));
  // Cyan ink shows cyan (without the Decode array it would show black), no ink white.
  Rgb cyan = pages[2].At(8, 8);
  // Only loose bounds, because the RGB value of pure cyan depends on how the renderer converts
  // CMYK.
  EXPECT_LT(cyan.r, 80) << Describe(cyan);
  EXPECT_GT(cyan.g, 120) << Describe(cyan);
  EXPECT_GT(cyan.b, 180) << Describe(cyan);
  EXPECT_TRUE(Near(pages[2].At(24, 8), {255, 255, 255}, 10)) << Describe(pages[2].At(24, 8));
}

// Runs a row of unusable files through one document and then loads a good one into it, so anything
// a failed load left behind would show in the object count, the error state or the final PDF.
TEST(PdfExtJpeg, BadFilesFailCleanlyAndLeaveTheDocumentUsable) {
  ScratchDir dir("jpegbad");
  std::string good = MakeJpeg(dir, "good.jpg", 3);
  std::string bytes = ReadFile(good);
  WriteFile(dir.File("empty.jpg"), "");
  WriteFile(dir.File("short.jpg"), bytes.substr(0, 120));
  WriteFile(dir.File("two.jpg"), "\xFF\xD8");
  // The eight bytes of the PNG signature replace the first eight of the JPEG, so the length is
  // unchanged and only the start is wrong.
  WriteFile(dir.File("magic.jpg"), std::string("\x89PNG\r\n\x1a\n") + bytes.substr(8));
  WriteFile(dir.File("text.jpg"), "hello, this is not a picture at all\n");
  mkdir(dir.File("folder.jpg").c_str(), 0700);

  Doc doc;
  // Each failed load must leave this count as it was; an object added before the failure would
  // otherwise end up in the saved file.
  const HPDF_UINT before = doc.ObjectCount();
  struct Case {
    const char* name;
    HPDF_STATUS code;
  } cases[] = {{"empty.jpg", HPDF_INVALID_JPEG_DATA},  {"short.jpg", HPDF_INVALID_JPEG_DATA},
               {"two.jpg", HPDF_INVALID_JPEG_DATA},    {"magic.jpg", HPDF_INVALID_JPEG_DATA},
               {"text.jpg", HPDF_INVALID_JPEG_DATA},   {"folder.jpg", HPDF_FILE_OPEN_ERROR},
               {"missing.jpg", HPDF_FILE_OPEN_ERROR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfExtError err;
    EXPECT_EQ(LoadDelayedJpegImage(doc.pdf, dir.File(c.name).c_str(), &err), nullptr);
    EXPECT_EQ(err.code, c.code);
    EXPECT_NE(err.text[0], '\0');
    EXPECT_EQ(doc.ObjectCount(), before);
    // libHaru keeps an error code in the document until it is reset, so the failure must be
    // reported through err alone.
    EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);
  }
  // The error argument is optional: with null for it, a failed load still just returns null.
  EXPECT_EQ(LoadDelayedJpegImage(doc.pdf, nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadDelayedJpegImage(nullptr, good.c_str(), nullptr), nullptr);

  PdfExtError err;
  HPDF_Image image = LoadDelayedJpegImage(doc.pdf, good.c_str(), &err);
  ASSERT_NE(image, nullptr) << err.text;
  AddImagePage(doc.pdf, image, 1);
  std::string pdf = dir.File("out.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  // Exactly one image: the seven failed loads added none.
  EXPECT_EQ(ListImages(pdf).size(), 1u);
}

// Loads a valid grey JPEG, alters the file on disk, and only then saves. Each case needs its own
// error code, a message naming the image's path, and no PDF at the target.
TEST(PdfExtJpeg, FileChangedBeforeTheSaveFailsTheSave) {
  ScratchDir dir("jpegchg");
  std::string bytes = ReadFile(MakeJpeg(dir, "src.jpg", 1));
  std::string colour = ReadFile(MakeJpeg(dir, "colour.jpg", 3));
  // Bytes after the end marker are not read, so both can have one length.
  const size_t length = std::max(bytes.size(), colour.size()) + 16;
  // Padding both to one length means the colour file cannot be told from the grey one by its size,
  // only by its header.
  bytes.resize(length, '\0');
  colour.resize(length, '\0');
  const size_t frame = zbrimg::JpegFrameOffset(bytes);
  ASSERT_NE(frame, std::string::npos);
  // The frame segment: marker, length, precision, height, width, components.
  auto patched = [&](size_t at, unsigned char value) {
    std::string changed = bytes;
    // Offsets count from the marker: precision is at 4, height at 5 and 6, width at 7 and 8, high
    // byte first. Setting byte 6 to 17 makes the height 17 instead of 16, byte 8 to 40 makes the
    // width 40 instead of 32, and byte 4 to 12 changes the precision from 8.
    changed[frame + at] = static_cast<char>(value);
    return changed;
  };
  using Change = std::function<void(const std::string& path)>;
  auto writing = [](const std::string& changed) {
    // The content is captured by value because the strings passed in are mostly temporaries, gone
    // before the change is run.
    return [changed](const std::string& path) { WriteFile(path, changed); };
  };
  struct Case {
    const char* what;
    Change change;
    HPDF_STATUS code;
  } cases[] = {{"deleted", [](const std::string& path) { unlink(path.c_str()); }, HPDF_FILE_OPEN_ERROR},
               {"grown", writing(bytes + "extra"), HPDF_FILE_IO_ERROR},
               {"truncated", writing(bytes.substr(0, bytes.size() / 2)), HPDF_FILE_IO_ERROR},
               {"overwritten", writing(std::string(bytes.size(), 'x')), HPDF_INVALID_JPEG_DATA},
               {"folder",
                [](const std::string& path) {
                  // The file must go first, since mkdir fails on a name that exists. A folder
                  // found at save time is a read error, whereas one found at load time is an open
                  // error.
                  unlink(path.c_str());
                  mkdir(path.c_str(), 0700);
                },
                HPDF_FILE_IO_ERROR},
               // Another JPEG of the same length would go in under the
               // loaded size and colour space.
               {"taller", writing(patched(6, 17)), HPDF_FILE_IO_ERROR},
               {"wider", writing(patched(8, 40)), HPDF_FILE_IO_ERROR},
               {"colour instead of grey", writing(colour), HPDF_FILE_IO_ERROR},
               {"12 bits per sample", writing(patched(4, 12)), HPDF_INVALID_JPEG_DATA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File(std::string(c.what) + ".jpg");
    WriteFile(path, bytes);
    // Declared before the document, so it is destroyed after it and the handler's pointer stays
    // valid for the document's whole life.
    ErrorLog log;
    Doc doc(ErrorLog::Handler, &log);
    PdfExtError err;
    HPDF_Image image = LoadDelayedJpegImage(doc.pdf, path.c_str(), &err);
    ASSERT_NE(image, nullptr) << err.text;
    AddImagePage(doc.pdf, image, 1);
    c.change(path);
    std::string pdf = dir.File(std::string(c.what) + ".pdf");
    PdfSaveResult saved = SavePdf(doc.pdf, -1, pdf.c_str(), PdfSaveMode::kReplace, nullptr);
    EXPECT_EQ(saved.failure, PdfSaveFailure::kLibrary);
    EXPECT_EQ(HPDF_GetError(doc.pdf), c.code);
    ASSERT_FALSE(log.codes.empty());
    // The first code logged must be the cause itself; errors that follow from it may come later in
    // the log.
    EXPECT_EQ(log.codes.front(), c.code);
    EXPECT_NE(saved.text.find(path), std::string::npos) << saved.text;
    // A failed save must not leave a partial PDF under the target name.
    EXPECT_FALSE(FileExists(pdf.c_str()));
  }
}

TEST(PdfExtJpeg, EverySaveReadsTheFileAgain) {
  ScratchDir dir("jpeg2");
  std::string path = MakeJpeg(dir, "a.jpg", 3);
  Doc doc;
  HPDF_Image image = LoadDelayedJpegImage(doc.pdf, path.c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  AddImagePage(doc.pdf, image, 1);
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, dir.File("1.pdf").c_str()), HPDF_OK);
  // Same size, other content: the second save carries the new bytes.
  std::string bytes = ReadFile(path);
  std::string changed = bytes;
  // The last two bytes are the end marker, so this flips one bit in the picture data just before
  // it. Size and header stay the same, and the save accepts the file.
  changed[changed.size() - 3] = static_cast<char>(changed[changed.size() - 3] ^ 0x01);
  WriteFile(path, changed);
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, dir.File("2.pdf").c_str()), HPDF_OK);
  // One number serves both files, because the same image object is written by both saves.
  int object = ObjectNumber(image);
  EXPECT_EQ(RawStream(dir.File("1.pdf"), object), bytes);
  EXPECT_EQ(RawStream(dir.File("2.pdf"), object), changed);
}

// The password is set after the image is loaded, so encryption has to be applied to the file's
// bytes during the save. qpdf undoes the cipher but not the JPEG filter, which leaves the source
// bytes to compare.
TEST(PdfExtJpeg, EncryptedDocumentCarriesTheBytes) {
  ScratchDir dir("jpegenc");
  std::string path = MakeJpeg(dir, "a.jpg", 3);
  Doc doc;
  HPDF_Image image = LoadDelayedJpegImage(doc.pdf, path.c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  AddImagePage(doc.pdf, image, 1);
  ASSERT_EQ(HPDF_SetPassword(doc.pdf, "owner", "user"), HPDF_OK);
  std::string pdf = dir.File("enc.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  auto res = zbrtest::Run({"qpdf", "--password=user", "--show-object=" + std::to_string(ObjectNumber(image)),
                           "--raw-stream-data", pdf});
  ASSERT_EQ(res.exitCode, 0) << res.err;
  EXPECT_EQ(res.out, ReadFile(path));
}

// A JPEG grown past a megabyte by comment segments after its start marker.
std::string LongJpeg(const ScratchDir& dir, const std::string& name) {
  std::string bytes = ReadFile(MakeJpeg(dir, name, 3));
  std::string comments;
  // The limit is 1,572,864 bytes. Each segment adds 60,002 with its marker, so the loop stops
  // after 27 segments.
  for (int k = 0; comments.size() < (3u << 19); ++k) {
    // The length field has 16 bits, so it must stay at or below 65535. 60000 is written as EA 60,
    // high byte first.
    const size_t length = 60000;  // of one segment, its two length bytes included
    comments += "\xFF\xFE";
    comments += static_cast<char>(length >> 8);
    comments += static_cast<char>(length & 0xFF);
    // Writes 59,998 bytes, the length less its own two. The alphabet starts one letter later in
    // each segment, so neighbouring segments differ and a piece copied from the wrong place shows
    // up.
    for (size_t i = 0; i + 2 < length; ++i) comments += static_cast<char>('a' + (i + k) % 26);
  }
  // Inserted straight after the two-byte start marker, the comments push the frame header more
  // than 1.5 MB into the file, so the header reader has to step over them to find the size.
  bytes = bytes.substr(0, 2) + comments + bytes.substr(2);
  WriteFile(dir.File(name), bytes);
  return dir.File(name);
}

// Files longer than a read are copied piece by piece: the bytes, the
// stream lengths and the object offsets stay right, also through the
// cipher of an encrypted document.
TEST(PdfExtJpeg, LongFilesGoIntoTheSavedPdfWhole) {
  ScratchDir dir("jpeglong");
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    Doc doc;
    // The small file sits between two long ones: a wrong length or offset for one image would also
    // upset the objects written after it.
    std::vector<std::string> paths = {LongJpeg(dir, "a.jpg"), MakeJpeg(dir, "small.jpg", 1), LongJpeg(dir, "b.jpg")};
    std::vector<HPDF_Image> images;
    for (const std::string& path : paths) {
      PdfExtError err;
      images.push_back(LoadDelayedJpegImage(doc.pdf, path.c_str(), &err));
      ASSERT_NE(images.back(), nullptr) << err.text;
      AddImagePage(doc.pdf, images.back(), 1);
    }
    if (encrypted) {
      ASSERT_EQ(HPDF_SetPassword(doc.pdf, "owner", "user"), HPDF_OK);
    }
    const std::string pdf = dir.File(encrypted ? "enc.pdf" : "plain.pdf");
    PdfSaveResult saved = SavePdf(doc.pdf, -1, pdf.c_str(), PdfSaveMode::kReplace, nullptr);
    ASSERT_EQ(saved.failure, PdfSaveFailure::kNone) << saved.text;
    // The password is passed in both rounds; the plain file is checked with it as well.
    auto check = zbrtest::Run({"qpdf", "--password=user", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // qpdf rebuilds a broken cross-reference table quietly; it is not rebuilt.
    EXPECT_EQ(check.err.find("reconstruct"), std::string::npos) << check.err;
    for (size_t i = 0; i < paths.size(); ++i) {
      auto raw = zbrtest::Run({"qpdf", "--password=user", "--show-object=" + std::to_string(ObjectNumber(images[i])),
                               "--raw-stream-data", pdf});
      ASSERT_EQ(raw.exitCode, 0) << raw.err;
      // Comparing to a bool keeps a mismatch from printing megabytes of image data; the path tells
      // which file differs.
      EXPECT_TRUE(raw.out == ReadFile(paths[i])) << paths[i];
    }
    // ListImages is given no password, so only the plain file is listed.
    if (!encrypted) {
      EXPECT_EQ(ListImages(pdf).size(), 3u);
    }
  }
}

// Loads one large file 100 times into a document and measures the growth of the heap, which must
// stay far below the size of the data.
TEST(PdfExtJpeg, LoadedImagesHoldNoFileData) {
  ScratchDir dir("jpegmem");
  // A large file loaded many times: the document must not hold its bytes.
  std::vector<std::uint8_t> noise(256 * 256 * 3);
  // A fixed seed gives the same noise on each run. Noise compresses badly, which keeps the file
  // large; the top byte of the generator is used because its low bits repeat quickly.
  std::uint32_t seed = 12345;
  for (auto& v : noise) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  std::string path = dir.File("big.jpg");
  WriteJpeg(path, 256, 256, 3, noise, 95);
  const std::size_t fileSize = ReadFile(path).size();
  // The limit below scales with the file size. At 50,000 bytes it allows 2,500 per image, which
  // leaves room for the objects that describe it.
  ASSERT_GT(fileSize, 50000u);

  Doc doc;
  struct mallinfo2 before = mallinfo2();
  for (int i = 0; i < 100; ++i) {
    HPDF_Image image = LoadDelayedJpegImage(doc.pdf, path.c_str(), nullptr);
    ASSERT_NE(image, nullptr);
  }
  struct mallinfo2 after = mallinfo2();
  // Zero in both readings means the allocator in use does not fill in these figures, so the
  // comparison would prove nothing. The skip also leaves out the save below.
  if (before.uordblks == 0 && after.uordblks == 0) GTEST_SKIP() << "heap statistics unavailable";
  // Allows a twentieth of the file per image, five file sizes in all, where keeping the bytes
  // would take a hundred.
  EXPECT_LT(after.uordblks - before.uordblks, 100 * fileSize / 20);
  std::string pdf = dir.File("out.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
}

}  // namespace
