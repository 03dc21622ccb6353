// Document-wide settings as a reader of the PDF sees them: encryption and
// permissions, the PDF version, PDF/A, document information, dates, viewer
// preferences, page mode and layout, and the outline.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessageStartingWith;
using zbrpdf::Json;
using zbrpdf::PdfJson;

// The tests here start from the same two small images. The sizes are chosen to differ, 30 x 20 and
// 20 x 30, so a page can be told from the other by the position of its image.
class DocumentTest : public zbrpdf::JobTest {
 protected:
  // The variable is cleared before the base class sets up, because a value that the library had
  // already read would stay for the rest of the process.
  void SetUp() override {
    // Read once per process: the in-process runs use the built-in one.
    unsetenv("ZBR_FALLBACK_OWNER_PASSWORD");
    JobTest::SetUp();
    zbrimg::JpegOptions jpeg;
    jpeg.width = 30;
    jpeg.height = 20;
    zbrimg::WriteJpeg(In("page.jpg"), jpeg);
    zbrimg::PngOptions png;
    png.width = 20;
    png.height = 30;
    zbrimg::WritePng(In("page.png"), png);
  }

  // One PDF of page.jpg (and page.png when asked) with whatever is set.
  zbrpdf::RunOutcome MakeDocument(const std::string& name = "doc.pdf", bool twoPages = false) {
    // EXPECT is used here and not ASSERT, because an ASSERT macro can't leave a function that
    // returns a value. A failed run is reported, but the calling test goes on, so tests that read
    // the result check it again with their own ASSERT.
    Add(In("page.jpg"));
    if (twoPages) Add(In("page.png"));
    zbrpdf::RunOutcome run = MakePdf(Out(name));
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    return run;
  }
};

// The permission bits a reader tests: 4 print, 8 modify, 16 copy, 32 annotate.
constexpr long kPermissionBits = 0x3C;

// The owner password that earlier versions used when the host set none.
constexpr const char* kOldDefaultOwnerPassword = "kwabe";

// The /O entry of a PDF's encryption dictionary, as written.
std::string OwnerEntry(const std::string& pdf) {
  // Takes the text between the angle brackets: "/O <AB12>" at offset 0 has its '>' at 8, so
  // substr(4, 8 - 0 - 4) gives "AB12". A file without the entry gives "", which callers have to
  // tell from a real key.
  const std::string bytes = zbrtest::ReadFile(pdf);
  size_t at = bytes.find("/O <");
  if (at == std::string::npos) return "";
  return bytes.substr(at + 4, bytes.find('>', at) - at - 4);
}

// Runs each combination of passwords, strength and permissions through a complete document and
// then opens the file in the roles of user, owner and stranger.
TEST_F(DocumentTest, SecurityTable) {
  struct Case {
    const char* label;
    // A callable and not a direct call, so that the setters run inside the loop after Fresh() and
    // not while the table is built.
    std::function<void()> set;
    bool encrypted;
    int revision;
    int bits;
    const char* userPassword;   // opens the file as user ("" = no password needed)
    const char* ownerPassword;  // opens it as owner (null: a random one nobody knows)
    // These are the bits in the file, which differ from the ZBR_SetPermissions flags: flag 8 gives
    // 0x04, flag 4 gives 0x10, flag 2 gives 0x08 and flag 1 gives 0x20.
    long permissions;           // P & 0x3C
  };
  const Case cases[] = {
      {"user and owner password, 40 bits",
       [] {
         // Without a call of ZBR_EncryptionLevel the document gets 40-bit encryption, revision 2.
         EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         EXPECT_EQ(ZBR_SetPermissions(8), 0);
       },
       true, 2, 40, "reader", "boss", 0x04},
      {"user and owner password, 128 bits",
       [] {
         EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
         // Print and copy together: 0x04 + 0x10 = 0x14.
         EXPECT_EQ(ZBR_SetPermissions(4 | 8), 0);
       },
       true, 3, 128, "reader", "boss", 0x14},
      {"user password alone: a random owner password",
       [] {
         EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
         // The edit switch gives the annotate bit, 0x20. The modify bit, 0x08, belongs to the
         // "extra" switch of the next case.
         ZBR_SetPermissionEdit();
       },
       true, 2, 40, "reader", nullptr, 0x20},
      {"owner password alone: opens without a password",
       [] {
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
         // The two switches add up: copy 0x10 and modify 0x08 make 0x18.
         ZBR_SetPermissionCopy();
         ZBR_SetPermissionEditExtra();
       },
       true, 3, 128, "", "boss", 0x18},
      {"owner password with no permissions at all",
       [] {
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         // A permission value of 0 still encrypts, since it is the password that turns encryption
         // on.
         EXPECT_EQ(ZBR_SetPermissions(0), 0);
       },
       true, 2, 40, "", "boss", 0},
      {"owner password with every permission",
       [] {
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         // 15 is 1 + 2 + 4 + 8, so the four bits are set: 0x20 + 0x08 + 0x10 + 0x04 = 0x3C.
         EXPECT_EQ(ZBR_SetPermissions(15), 0);
       },
       true, 2, 40, "", "boss", 0x3C},
      {"encrypt always without passwords: the library's permissions stay",
       [] {
         // The second argument 1 asks for encryption even without a password. The flag 8 that
         // follows would give 0x04 if it counted, but the expected value is the full 0x3C.
         EXPECT_EQ(ZBR_EncryptionLevel(128, 1), 0);
         EXPECT_EQ(ZBR_SetPermissions(8), 0);
       },
       true, 3, 128, "", nullptr, 0x3C},
      {"no password and no encrypt-always: not encrypted",
       [] {
         // With 0 as the second argument and no password, neither the strength nor the permissions
         // bring encryption about. The columns after "encrypted" are placeholders, except for the
         // empty user password the file is opened with.
         EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
         EXPECT_EQ(ZBR_SetPermissions(8), 0);
       },
       false, 0, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings from the case before would otherwise carry over, a password above all, so the reset
    // has to come before set().
    Fresh();
    c.set();
    MakeDocument();
    const std::string pdf = Out("doc.pdf");
    zbrpdf::EncryptionReport asUser = zbrpdf::ShowEncryption(pdf, c.userPassword);
    // Stops the test here, as the fields compared below mean nothing for a file that did not open.
    ASSERT_TRUE(asUser.opened) << asUser.output;
    EXPECT_EQ(asUser.encrypted, c.encrypted) << asUser.output;
    EXPECT_TRUE(zbrpdf::QpdfCheck(pdf, c.userPassword).clean);
    // Revision, strength, permissions and owner access exist only in an encrypted file.
    if (!c.encrypted) continue;
    EXPECT_EQ(asUser.revision, c.revision);
    EXPECT_EQ(asUser.bits, c.bits);
    // The raw value also holds reserved bits, so it is masked to the four permissions the table
    // describes. The reserved bits have a test of their own further down.
    EXPECT_EQ(asUser.permissions & kPermissionBits, c.permissions) << asUser.output;
    // The same four bits again, this time as the named permissions that the reader derives from
    // them. This catches a value that is stored well but understood differently at the given
    // revision.
    EXPECT_EQ(asUser.allowed["print low resolution"], (c.permissions & 0x04) != 0);
    EXPECT_EQ(asUser.allowed["modify other"], (c.permissions & 0x08) != 0);
    EXPECT_EQ(asUser.allowed["extract for any purpose"], (c.permissions & 0x10) != 0);
    EXPECT_EQ(asUser.allowed["modify annotations"], (c.permissions & 0x20) != 0);
    // The password that stood in the library before opens nothing.
    EXPECT_NE(zbrpdf::ShowEncryption(pdf, kOldDefaultOwnerPassword).suppliedPassword, "owner");
    // With a random owner password there is nothing to open the file with, so that check is left
    // out for a null entry.
    if (c.ownerPassword != nullptr) {
      zbrpdf::EncryptionReport asOwner = zbrpdf::ShowEncryption(pdf, c.ownerPassword);
      ASSERT_TRUE(asOwner.opened) << asOwner.output;
      EXPECT_EQ(asOwner.suppliedPassword, "owner") << asOwner.output;
    }
    // A file with an empty user password opens for anybody, so being refused without a password
    // can only be expected when one was set.
    if (c.userPassword[0] != '\0') {
      EXPECT_EQ(asUser.suppliedPassword, "user");
      EXPECT_FALSE(zbrpdf::ShowEncryption(pdf, "").opened) << "opens without its user password";
      EXPECT_FALSE(zbrpdf::ShowEncryption(pdf, "wrong").opened);
    }
    // The page is still there behind the encryption.
    std::map<std::string, std::string> info = zbrpdf::PdfInfo(pdf, c.userPassword);
    EXPECT_EQ(info["Pages"], "1");
  }
}

// The only owner password in this test comes from the environment: the job sets just a user
// password, and the child process inherits the variable at its start.
TEST_F(DocumentTest, FallbackOwnerPasswordComesFromTheEnvironment) {
  const std::string pdf = Out("env.pdf");
  zbrimg::WriteJpeg(In("env.jpg"), zbrimg::JpegOptions{});
  // The log goes to a file of its own so that its text can be searched for the passwords
  // afterwards.
  const std::string log = Out("env.log");
  // Read once per process, so a fresh process of the host program.
  setenv("ZBR_FALLBACK_OWNER_PASSWORD", "s3cret-owner", 1);
  // Each "-c" hands the host program one library call as text, run in the order given. The log and
  // the temporary directory are set before the password, so the password call itself is covered by
  // the log.
  zbrtest::CommandResult run = zbrtest::Run(
      {zbrtest::CliPath(), "-c", "ZBR_SilentRunning()", "-c", "ZBR_Log(\"" + log + "\", 33)", "-c",
       "ZBR_TempPath(\"" + TempDir() + "\")", "-c", "ZBR_SetUserPassword(\"reader\")", "-o", pdf, In("env.jpg")});
  // Removed before the first ASSERT, which may leave the test early, so that the variable doesn't
  // stay set for later tests in this process.
  unsetenv("ZBR_FALLBACK_OWNER_PASSWORD");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(zbrpdf::ShowEncryption(pdf, "s3cret-owner").suppliedPassword, "owner");
  // An empty result means the password matched neither as user nor as owner.
  EXPECT_EQ(zbrpdf::ShowEncryption(pdf, kOldDefaultOwnerPassword).suppliedPassword, "")
      << "the built-in password still opens it";
  EXPECT_EQ(zbrpdf::ShowEncryption(pdf, "reader").suppliedPassword, "user");
  // Neither password shows in the log or the host's output, trace included.
  for (const std::string& text : {zbrtest::ReadFile(log), run.out, run.err}) {
    // The user password is an ordinary word, so this also fails if a log message happens to
    // contain "reader".
    EXPECT_EQ(text.find("s3cret-owner"), std::string::npos) << text;
    EXPECT_EQ(text.find("reader"), std::string::npos) << text;
  }
  // The child process had this directory for its temporary files and must have left none behind.
  EXPECT_TRUE(zbrtest::ListDir(TempDir()).empty());
}

TEST_F(DocumentTest, EveryDocumentGetsItsOwnRandomOwnerPassword) {
  // Two runs and two documents of one batch run: four different owner keys.
  std::vector<std::string> owners;
  for (int run = 0; run < 2; ++run) {
    Fresh();
    // /O is computed from the owner and the user password. The user password is the same
    // throughout, so a difference between two /O entries can only come from the owner password.
    EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
    zbrimg::WriteJpeg(In("b.jpg"), zbrimg::JpegOptions{});
    Add(In("page.jpg"));
    Add(In("b.jpg"));
    // A directory for each run keeps the files of the two runs apart, since both make a page.pdf
    // and a b.pdf.
    ASSERT_EQ(mkdir(Out("run" + std::to_string(run)).c_str(), 0755), 0);
    // The "*" stands for the name of the input, which turns this into a batch run with one
    // document for each image: page.jpg becomes page.pdf and b.jpg becomes b.pdf.
    zbrpdf::RunOutcome made = MakePdf(Out("run" + std::to_string(run) + "/*.pdf"));
    ASSERT_EQ(made.result, 0) << made.error;
    for (const char* name : {"page.pdf", "b.pdf"}) {
      const std::string pdf = Out("run" + std::to_string(run) + "/" + name);
      EXPECT_EQ(zbrpdf::ShowEncryption(pdf, "reader").suppliedPassword, "user");
      owners.push_back(OwnerEntry(pdf));
      // 32 bytes written as hex digits make 64 characters. The check also catches the empty string
      // that OwnerEntry() returns when there is no entry.
      EXPECT_EQ(owners.back().size(), 64u);
    }
  }
  // Compares each pair once: four entries make six comparisons.
  for (size_t i = 0; i < owners.size(); ++i)
    for (size_t j = i + 1; j < owners.size(); ++j) EXPECT_NE(owners[i], owners[j]) << i << " and " << j;
  // Nothing of the old default is left in the library.
  EXPECT_EQ(zbrtest::ReadFile(zbrtest::SharedLibPath()).find(kOldDefaultOwnerPassword), std::string::npos);
}

// Compares the whole signed /P value, where SecurityTable looks at the four permission bits alone.
TEST_F(DocumentTest, PermissionValuesCarryTheReservedBits) {
  // /P as a reader gets it for each permission the setters can give, at both
  // strengths: negative, bits 7, 8 and 13 to 32 set, bits 1 and 2 clear.
  struct Case {
    int flags;  // ZBR_SetPermissions argument
    int bits;
    long p;
    // High-resolution printing is a bit of its own (bit 12) from revision 3 on. At 40 bits it
    // follows the print permission, which is why it is true there and false in the 128-bit rows.
    bool print, modify, copy, annotate, printHigh;
  };
  // Each value is a base plus the permission bits. At 40 bits the base is -64 (0xFFFFFFC0), so
  // flag 8 gives -64 + 4 = -60 and flag 15 gives -64 + 60 = -4. At 128 bits bits 9 to 12 are clear
  // as well, so the base is -3904 (0xFFFFF0C0) and flag 15 gives -3904 + 60 = -3844.
  const Case cases[] = {
      {0, 40, -64, false, false, false, false, false},     {8, 40, -60, true, false, false, false, true},
      {2, 40, -56, false, true, false, false, false},      {4, 40, -48, false, false, true, false, false},
      {1, 40, -32, false, false, false, true, false},      {15, 40, -4, true, true, true, true, true},
      {0, 128, -3904, false, false, false, false, false},  {8, 128, -3900, true, false, false, false, false},
      {2, 128, -3896, false, true, false, false, false},   {4, 128, -3888, false, false, true, false, false},
      {1, 128, -3872, false, false, false, true, false},   {15, 128, -3844, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " at " + std::to_string(c.bits) + " bits");
    Fresh();
    // Some password is needed, because ZBR_EncryptionLevel with 0 as its second argument doesn't
    // encrypt by itself. An owner password alone lets the file open below without one.
    EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
    EXPECT_EQ(ZBR_EncryptionLevel(c.bits, 0), 0);
    EXPECT_EQ(ZBR_SetPermissions(c.flags), 0);
    MakeDocument();
    zbrpdf::EncryptionReport r = zbrpdf::ShowEncryption(Out("doc.pdf"));
    ASSERT_TRUE(r.opened) << r.output;
    EXPECT_EQ(r.permissions, c.p) << r.output;
    EXPECT_LT(r.permissions, 0);
    // A long may have 64 bits, and a negative value would then carry ones above bit 32. The mask
    // brings it back to the 32 bits of /P.
    const unsigned long p = static_cast<unsigned long>(r.permissions) & 0xFFFFFFFFul;
    // The mask leaves out bits 3 to 6 and 9 to 12, which vary with permission and strength. Of the
    // rest, bits 1 and 2 must be 0 and the others 1.
    EXPECT_EQ(p & 0xFFFFF0C3ul, 0xFFFFF0C0ul);
    EXPECT_EQ(r.allowed["print low resolution"], c.print) << r.output;
    EXPECT_EQ(r.allowed["print high resolution"], c.printHigh) << r.output;
    EXPECT_EQ(r.allowed["modify other"], c.modify) << r.output;
    EXPECT_EQ(r.allowed["extract for any purpose"], c.copy) << r.output;
    EXPECT_EQ(r.allowed["modify annotations"], c.annotate) << r.output;
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("doc.pdf")).clean);
  }
  // The switches add to what the setter stored.
  Fresh();
  // Print and copy set through their switches give -3904 + 4 + 16 = -3884 at 128 bits. If the
  // second switch replaced the first, the result would be -3888.
  EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
  EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
  ZBR_SetPermissionPrint();
  ZBR_SetPermissionCopy();
  MakeDocument();
  EXPECT_EQ(zbrpdf::ShowEncryption(Out("doc.pdf"), "reader").permissions, -3884);
}

// Features can raise the version of the file, and this table fixes which side wins when a version
// was also asked for.
TEST_F(DocumentTest, PdfVersionIsAppliedLast) {
  struct Case {
    const char* label;
    std::function<void()> set;
    const char* version;
  };
  const Case cases[] = {
      {"1.2 with 128-bit encryption keeps 1.2",
       [] {
         // The version asked for is set before the encryption that would raise it to 1.4, and it
         // still wins.
         EXPECT_EQ(ZBR_Version("1.2"), 0);
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
       },
       "1.2"},
      {"128-bit encryption alone raises to 1.4",
       [] {
         // The same encryption without a version asked for: here the feature decides.
         EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
         EXPECT_EQ(ZBR_EncryptionLevel(128, 0), 0);
       },
       "1.4"},
      {"1.5 asked for", [] { EXPECT_EQ(ZBR_Version("1.5"), 0); }, "1.5"},
      {"PDF 1.6 asked for", [] { EXPECT_EQ(ZBR_Version("PDF 1.6"), 0); }, "1.6"},
      {"1.3 with viewer preferences and layout keeps 1.3",
       [] {
         // Viewer preferences and a two-column layout don't raise a version that was asked for.
         EXPECT_EQ(ZBR_Version("1.3"), 0);
         ZBR_SetViewerPreferenceFitWindow();
         ZBR_SetPageLayoutTwoColumnRight();
       },
       "1.3"},
      {"PDF/A raises 1.2 to 1.4",
       [] {
         // PDF/A is the exception to the rule that the version asked for wins: 1.4 is its lower
         // limit.
         EXPECT_EQ(ZBR_Version("1.2"), 0);
         EXPECT_EQ(ZBR_PDFALevel("1B"), 0);
       },
       "1.4"},
      {"PDF/A keeps 1.6",
       [] {
         // The limit works upwards only, so a higher version stays as it is.
         EXPECT_EQ(ZBR_Version("1.6"), 0);
         EXPECT_EQ(ZBR_PDFALevel("1A"), 0);
       },
       "1.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    MakeDocument();
    EXPECT_EQ(zbrpdf::HeaderVersion(Out("doc.pdf")), c.version);
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("doc.pdf")).clean);
  }
}

TEST_F(DocumentTest, DocumentInformationInUtf8) {
  struct Entry {
    const char* key;
    // The setters share one signature, so the table can hold them as plain function pointers,
    // called here with UTF-8 text. They return 0 when the text was taken whole.
    int (*setter)(const char*);
    const char* text;
  };
  // The order matters, as the checks at the end pick entries 0, 1 and 3 by index. The character in
  // the creator text is U+1F4F7, which becomes the pair D83D DCF7 in UTF-16.
  const Entry entries[] = {
      {"/Title", ZBR_SetTitle, "Prüfbericht – 東京 (2/3)"},
      {"/Author", ZBR_SetAuthor, "Zoë Ångström"},
      {"/Subject", ZBR_SetSubject, "plain ASCII subject"},
      {"/Keywords", ZBR_SetKeywords, "scan; €; ½"},
      // A character beyond the BMP travels as a UTF-16 surrogate pair.
      {"/Creator", ZBR_SetCreator, "Kreator \xF0\x9F\x93\xB7"},
      {"/Producer", ZBR_SetProducer, "Produzent ß"},
  };
  for (const Entry& e : entries) EXPECT_EQ(e.setter(e.text), 0) << e.key;
  MakeDocument();
  PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
  ASSERT_TRUE(doc.ok) << doc.error;
  for (const Entry& e : entries) EXPECT_EQ(doc.InfoText(e.key), e.text) << e.key;
  std::map<std::string, std::string> info = zbrpdf::PdfInfo(Out("doc.pdf"));
  // A second reader decodes the same strings, so the result doesn't rest on one tool's idea of the
  // encoding.
  EXPECT_EQ(info["Title"], entries[0].text);
  EXPECT_EQ(info["Author"], entries[1].text);
  EXPECT_EQ(info["Keywords"], entries[3].text);
}

TEST_F(DocumentTest, DocumentInformationAfterAReset) {
  // After ZBR_Reset the producer is empty but still written; empty texts
  // leave their entries out.
  MakeDocument();
  PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
  ASSERT_TRUE(doc.ok) << doc.error;
  // Has() is checked next to the text because an empty text alone would not show that the entry is
  // there.
  EXPECT_TRUE(doc.Info().Has("/Producer")) << doc.Info().Dump();
  EXPECT_EQ(doc.InfoText("/Producer"), "");
  for (const char* key : {"/Creator", "/Author", "/Title", "/Subject", "/Keywords", "/CreationDate", "/ModDate"})
    EXPECT_FALSE(doc.Info().Has(key)) << key << " in " << doc.Info().Dump();
}

TEST_F(DocumentTest, TitleLongerThan256CharactersIsCut) {
  std::string title;
  // The letters run through the alphabet, so a cut at another place would give another ending.
  // Character 256 has index 255, and 255 % 26 = 21 makes it a 'v'.
  for (int i = 0; i < 300; ++i) title += static_cast<char>('a' + i % 26);
  // The return value 1 reports the cut. It doesn't stop the job: the title is stored shortened and
  // the document is made.
  EXPECT_EQ(ZBR_SetTitle(title.c_str()), 1);
  MakeDocument();
  EXPECT_EQ(zbrpdf::InspectPdf(Out("doc.pdf")).InfoText("/Title"), title.substr(0, 256));
}

TEST_F(DocumentTest, DateSwitchesAndThePinnedClock) {
  struct Case {
    const char* label;
    std::function<void()> set;
    bool creation;
    bool modification;
  };
  // The two switches are independent of each other, and PDF/A writes both dates although neither
  // switch is set.
  const Case cases[] = {
      {"neither switch", [] {}, false, false},
      {"creation date", [] { ZBR_SetCreationDate(); }, true, false},
      {"modification date alone", [] { ZBR_SetModificationDate(); }, false, true},
      {"both switches",
       [] {
         ZBR_SetCreationDate();
         ZBR_SetModificationDate();
       },
       true, true},
      {"PDF/A writes both", [] { EXPECT_EQ(ZBR_PDFALevel("1B"), 0); }, true, true},
  };
  // The clock reads 2021-03-05 09:05:07 local time, UTC the same.
  const std::string date = "D:20210305090507+00'00'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    MakeDocument();
    PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
    ASSERT_TRUE(doc.ok) << doc.error;
    EXPECT_EQ(doc.Info().Has("/CreationDate"), c.creation) << doc.Info().Dump();
    EXPECT_EQ(doc.Info().Has("/ModDate"), c.modification) << doc.Info().Dump();
    // The text is compared only where the entry is expected. Where it isn't, the Has() checks
    // above have already covered it.
    if (c.creation) {
      EXPECT_EQ(doc.InfoText("/CreationDate"), date);
    }
    if (c.modification) {
      EXPECT_EQ(doc.InfoText("/ModDate"), date);
    }
  }
}

TEST_F(DocumentTest, DateOffsetFollowsTheTimeZone) {
  struct Case {
    const char* tz;
    // The sign is the reverse of the one in TZ: "ZBR+3" lies three hours behind UTC and gives
    // -03'00'.
    const char* suffix;
  };
  // POSIX TZ names the offset west of UTC: "X-5:30" is 5 h 30 ahead.
  const Case cases[] = {{"ZBR-5:30", "+05'30'"}, {"ZBR+3", "-03'00'"}, {"UTC0", "+00'00'"}};
  zbrimg::WriteJpeg(In("tz.jpg"), zbrimg::JpegOptions{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    const std::string pdf = Out("tz.pdf");
    // The real clock, in a host process of its own, in that zone.
    unsetenv("ZBR_TEST_FIXED_TIME");
    // Set in this process so that the child inherits it. The child needs the pinned time removed
    // too, or it would not use the real clock.
    setenv("TZ", c.tz, 1);
    zbrtest::CommandResult run =
        zbrtest::Run({zbrtest::CliPath(), "-c", "ZBR_SilentRunning()", "-c", "ZBR_TempPath(\"" + TempDir() + "\")",
                      "-c", "ZBR_SetCreationDate()", "-o", pdf, In("tz.jpg")});
    // Both variables are put back before the first ASSERT. Otherwise a failure would leave the
    // tests that follow with a foreign time zone and without the pinned clock.
    unsetenv("TZ");
    setenv("ZBR_TEST_FIXED_TIME", zbrpdf::kPinnedTime, 1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(zbrtest::ListDir(TempDir()).empty());
    std::string created = zbrpdf::InspectPdf(pdf).InfoText("/CreationDate");
    // "D:" and 14 digits make 16 characters and the offset 7 more, 23 in total. The check also
    // protects substr(16), which throws on a string shorter than 16. The time itself isn't known
    // here, so just the offset is compared.
    ASSERT_EQ(created.size(), 23u) << created;
    EXPECT_EQ(created.substr(16), c.suffix) << created;
  }
}

TEST_F(DocumentTest, ViewerPreferences) {
  struct Case {
    const char* label;
    void (*set)();
    const char* key;
  };
  // Long and short setter names are mixed, and the toolbar has both, to show that the two forms
  // reach the same entry.
  const Case cases[] = {
      {"hide toolbar", ZBR_SetViewerPreferenceHideToolbar, "/HideToolbar"},
      {"hide toolbar, short name", ZBR_SetViewPrefHideToolbar, "/HideToolbar"},
      {"hide menu bar", ZBR_SetViewerPreferenceHideMenubar, "/HideMenubar"},
      {"hide window controls", ZBR_SetViewPrefHideWindowUI, "/HideWindowUI"},
      {"fit window", ZBR_SetViewerPreferenceFitWindow, "/FitWindow"},
      {"centre window", ZBR_SetViewPrefCenterWindow, "/CenterWindow"},
  };
  const char* const keys[] = {"/HideToolbar", "/HideMenubar", "/HideWindowUI", "/FitWindow", "/CenterWindow"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    MakeDocument();
    PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
    // The catalog may hold the dictionary itself or a reference to it, so it goes through
    // Resolve().
    const Json& prefs = doc.Resolve(doc.Catalog()["/ViewerPreferences"]);
    // Looks at the five keys for each setter, so a setter that turns on a neighbour's preference
    // fails as well.
    for (const char* key : keys) EXPECT_EQ(prefs[key].Bool(), std::string(key) == c.key) << key << prefs.Dump();
  }
  Fresh();
  // One after the other without a reset in between: each setter must add to the preferences and
  // not replace them.
  for (const Case& c : cases) c.set();
  MakeDocument();
  PdfJson all = zbrpdf::InspectPdf(Out("doc.pdf"));
  const Json& prefs = all.Resolve(all.Catalog()["/ViewerPreferences"]);
  for (const char* key : keys) EXPECT_TRUE(prefs[key].Bool()) << key << prefs.Dump();
  // With nothing set, the catalog has no dictionary at all, not one full of false values. This
  // also shows that Fresh() clears the preferences set just before.
  Fresh();
  MakeDocument();
  EXPECT_FALSE(zbrpdf::InspectPdf(Out("doc.pdf")).Catalog().Has("/ViewerPreferences"));
}

TEST_F(DocumentTest, PageLayout) {
  struct Case {
    void (*set)();
    const char* layout;  // null: no entry
  };
  // Single page is what a reader assumes without the entry, so that setter leaves /PageLayout out.
  const Case cases[] = {{ZBR_SetPageLayoutSinglePage, nullptr},
                        {ZBR_SetPageLayoutOneColumn, "/OneColumn"},
                        {ZBR_SetPageLayout1Col, "/OneColumn"},
                        {ZBR_SetPageLayoutTwoColumnLeft, "/TwoColumnLeft"},
                        {ZBR_SetPageLayout2ColRight, "/TwoColumnRight"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout ? c.layout : "single page");
    Fresh();
    c.set();
    MakeDocument();
    PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
    const Json& catalog = doc.Catalog();
    if (c.layout) {
      EXPECT_EQ(catalog["/PageLayout"].String(), c.layout) << catalog.Dump();
    } else {
      EXPECT_FALSE(catalog.Has("/PageLayout")) << catalog.Dump();
    }
  }
}

TEST_F(DocumentTest, PageModeFromSlideShowOutlineAndSetting) {
  struct Case {
    const char* label;
    bool slideShow;
    bool outline;
    void (*mode)();
    const char* pageMode;  // null: no entry
  };
  // A mode asked for wins over the outline alone and over the slide show alone. With slide show
  // and outline together, though, full screen wins even over the thumbnails asked for. Without a
  // mode, the slide show gives /FullScreen and the outline /UseOutlines.
  const Case cases[] = {
      {"nothing set", false, false, nullptr, nullptr},
      {"thumbnails", false, false, ZBR_SetPageModeUseThumbs, "/UseThumbs"},
      {"full screen asked for", false, false, ZBR_SetPageModeFullScreen, "/FullScreen"},
      {"outline pane asked for", false, false, ZBR_SetPageModeOutlines, "/UseOutlines"},
      {"outline on", false, true, nullptr, "/UseOutlines"},
      {"outline on, thumbnails asked for", false, true, ZBR_SetPageModeUseThumbs, "/UseThumbs"},
      {"slide show", true, false, nullptr, "/FullScreen"},
      {"slide show and outline, thumbnails asked for", true, true, ZBR_SetPageModeUseThumbs, "/FullScreen"},
      {"slide show, full screen asked for", true, false, ZBR_SetPageModeFullScreen, "/FullScreen"},
      {"slide show, thumbnails asked for", true, false, ZBR_SetPageModeUseThumbs, "/UseThumbs"},
      {"slide show, outline pane asked for", true, false, ZBR_SetPageModeOutlines, "/UseOutlines"},
      {"page mode none", false, false, ZBR_SetPageModeNone, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    if (c.slideShow) {
      EXPECT_EQ(ZBR_SlideShow_Int(3, 1, 5), 0);
    }
    if (c.outline) {
      EXPECT_EQ(ZBR_SetOutline(1, 0), 0);
    }
    // A null mode means that no setter is called, which is a case of its own next to
    // ZBR_SetPageModeNone, although both leave the entry out.
    if (c.mode) c.mode();
    MakeDocument();
    PdfJson doc = zbrpdf::InspectPdf(Out("doc.pdf"));
    const Json& catalog = doc.Catalog();
    if (c.pageMode) {
      EXPECT_EQ(catalog["/PageMode"].String(), c.pageMode) << catalog.Dump();
    } else {
      EXPECT_FALSE(catalog.Has("/PageMode")) << catalog.Dump();
    }
  }
}

// The outline as qpdf reads it: the root item and the titles of its kids.
struct OutlineView {
  std::string rootTitle;
  bool rootOpen = false;
  // The three lists run in parallel: the same index in titles, pages and dests means the same
  // outline item.
  std::vector<std::string> titles;
  std::vector<int> pages;  // destination page of each, from 1
  std::vector<std::string> dests;
};

// The outline is expected to have a single item at the top, the root, with the pages as its direct
// kids. Deeper levels are not read.
OutlineView ReadOutline(const std::string& pdf) {
  OutlineView view;
  PdfJson doc = zbrpdf::InspectPdf(pdf);
  EXPECT_TRUE(doc.ok) << doc.error;
  const Json& top = doc.root["outlines"];
  EXPECT_EQ(top.size(), 1u) << top.Dump();
  view.rootTitle = top[0]["title"].String();
  view.rootOpen = top[0]["open"].Bool();
  for (const Json& kid : top[0]["kids"].items()) {
    view.titles.push_back(kid["title"].String());
    view.pages.push_back(kid["destpageposfrom1"].Int());
    // Kept as JSON text, so that a test can compare the whole destination, page reference
    // included, in one go.
    view.dests.push_back(kid["dest"].Dump());
  }
  return view;
}

TEST_F(DocumentTest, OutlineTitlesFromFileNames) {
  struct Case {
    const char* file;
    // 1 takes the file name as it is, 2 takes it without its last extension: "scan.2021.v2.jpg"
    // loses ".jpg" and keeps the other dots.
    int source;
    // 0 keeps the letters, 1 makes them small, 2 makes them capital, and 3 capitalises words and
    // makes the rest small, so "JPG" becomes "Jpg". In case 3 a single '.' or '-' starts a new
    // word, but after a doubled separator the letter stays small: "a--b" becomes "A--b" and "x  y"
    // becomes "X  y".
    int letterCase;
    const char* title;
  };
  const Case cases[] = {
      {"Report.final.JPG", 1, 0, "Report.final.JPG"},
      {"Report.final.JPG", 2, 0, "Report.final"},
      {"Report.final.JPG", 1, 1, "report.final.jpg"},
      {"Report.final.JPG", 1, 2, "REPORT.FINAL.JPG"},
      {"Report.final.JPG", 1, 3, "Report.Final.Jpg"},
      {"Report.final.JPG", 2, 3, "Report.Final"},
      {"report-final.jpg", 2, 3, "Report-Final"},
      {"a--b.jpg", 2, 3, "A--b"},
      {"x  y.jpg", 2, 3, "X  y"},
      {"scan.2021.v2.jpg", 2, 2, "SCAN.2021.V2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " source " + std::to_string(c.source) + " case " + std::to_string(c.letterCase));
    Fresh();
    std::string path = In(c.file);
    // The same JPEG data under another name, so the title can only come from the file name.
    zbrtest::WriteFile(path, zbrtest::ReadFile(In("page.jpg")));
    EXPECT_EQ(ZBR_SetOutline(c.source, c.letterCase), 0);
    Add(path);
    // Calls MakePdf() directly, because MakeDocument() would add page.jpg as a further page.
    ASSERT_EQ(MakePdf(Out("outline.pdf")).result, 0);
    OutlineView outline = ReadOutline(Out("outline.pdf"));
    ASSERT_EQ(outline.titles.size(), 1u);
    EXPECT_EQ(outline.titles[0], c.title);
    EXPECT_EQ(outline.rootTitle, "OutlineRoot");
    EXPECT_TRUE(outline.rootOpen);
  }
}

TEST_F(DocumentTest, BookmarkTextsAndOutlineTitle) {
  struct Case {
    const char* label;
    bool outline;
    const char* outlineTitle;
    std::vector<std::string> titles;
    std::vector<int> pages;
    const char* rootTitle;
  };
  // The job has three pages in both cases: one with a text, one with an empty text and one without
  // a bookmark. With the outline off just the first gets an item. With it on, the other two get
  // their file names in capitals, while the bookmark text keeps its small letters.
  const Case cases[] = {
      {"bookmarks alone: only entries with a text", false, nullptr, {"Kapitel Ä: <Anfang>"}, {1}, "OutlineRoot"},
      {"outline on: the text is kept as given, the others follow the case rule",
       true,
       "Inhalt – Übersicht",
       {"Kapitel Ä: <Anfang>", "PAGE.PNG", "PAGE.JPG"},
       {1, 2, 3},
       "Inhalt – Übersicht"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    if (c.outline) {
      // Source 1 and case 2, the full file name in capitals, which turns page.png into "PAGE.PNG".
      EXPECT_EQ(ZBR_SetOutline(1, 2), 0);
    }
    if (c.outlineTitle) {
      EXPECT_EQ(ZBR_SetOutlineTitle(c.outlineTitle), 0);
    }
    ASSERT_EQ(ZBR_AddImageBookmark(In("page.jpg").c_str(), "Kapitel Ä: <Anfang>"), 0);
    ASSERT_EQ(ZBR_AddImageBookmark(In("page.png").c_str(), ""), 0);
    Add(In("page.jpg"));
    ASSERT_EQ(MakePdf(Out("marks.pdf")).result, 0);
    OutlineView outline = ReadOutline(Out("marks.pdf"));
    EXPECT_EQ(outline.titles, c.titles);
    EXPECT_EQ(outline.pages, c.pages);
    EXPECT_EQ(outline.rootTitle, c.rootTitle);
    // Holds for both cases: a bookmark makes the reader open the outline pane even when
    // ZBR_SetOutline was not called.
    EXPECT_EQ(zbrpdf::InspectPdf(Out("marks.pdf")).Catalog()["/PageMode"].String(), "/UseOutlines");
  }
}

TEST_F(DocumentTest, EmptyBookmarkTextsStillMakeTheOutlineRoot) {
  // The call alone brings the outline about, even with an empty text. The result is a root without
  // kids, and the page mode is set as for a filled outline.
  ASSERT_EQ(ZBR_AddImageBookmark(In("page.jpg").c_str(), ""), 0);
  ASSERT_EQ(MakePdf(Out("empty.pdf")).result, 0);
  OutlineView outline = ReadOutline(Out("empty.pdf"));
  EXPECT_EQ(outline.rootTitle, "OutlineRoot");
  EXPECT_TRUE(outline.titles.empty());
  EXPECT_EQ(zbrpdf::InspectPdf(Out("empty.pdf")).Catalog()["/PageMode"].String(), "/UseOutlines");
}

TEST_F(DocumentTest, OutlineDestinationIsTheTopOfTheImage) {
  // A4 with the 30 x 20 image centred: its top edge at (842 + 20) / 2 = 431.
  EXPECT_EQ(ZBR_PageSize("A4", 0), 0);
  EXPECT_EQ(ZBR_SetOutline(1, 0), 0);
  // The second page holds the 20 x 30 image, whose top edge lies at (842 + 30) / 2 = 436.
  MakeDocument("dest.pdf", true);
  PdfJson doc = zbrpdf::InspectPdf(Out("dest.pdf"));
  std::vector<std::string> pages = doc.PageRefs();
  ASSERT_EQ(pages.size(), 2u);
  OutlineView outline = ReadOutline(Out("dest.pdf"));
  ASSERT_EQ(outline.dests.size(), 2u);
  // The left coordinate is 0, the edge of the page and not of the centred image. The last 0 is the
  // zoom, which in an /XYZ destination means that the reader keeps its current one.
  EXPECT_EQ(outline.dests[0], "[\"" + pages[0] + "\", \"/XYZ\", 0, 431, 0]");
  EXPECT_EQ(outline.dests[1], "[\"" + pages[1] + "\", \"/XYZ\", 0, 436, 0]");
}

TEST_F(DocumentTest, PdfaMetadataAndOutputIntent) {
  // The second level differs in conformance and is written with a small letter, which the library
  // has to accept too.
  for (const char* level : {"1B", "1a"}) {
    SCOPED_TRACE(level);
    Fresh();
    EXPECT_EQ(ZBR_PDFALevel(level), 0);
    // '<', '>' and '&' must be escaped in the XML metadata and come back unchanged when it is
    // read.
    EXPECT_EQ(ZBR_SetTitle("Bericht <A&B> – 東京"), 0);
    EXPECT_EQ(ZBR_SetAuthor("Zoë"), 0);
    EXPECT_EQ(ZBR_SetSubject("Prüfung"), 0);
    EXPECT_EQ(ZBR_SetKeywords("a, b"), 0);
    EXPECT_EQ(ZBR_SetCreator("Scanner 3"), 0);
    EXPECT_EQ(ZBR_SetProducer("Zembra"), 0);
    MakeDocument("pdfa.pdf");
    const std::string pdf = Out("pdfa.pdf");
    EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
    PdfJson doc = zbrpdf::InspectPdf(pdf);
    ASSERT_TRUE(doc.ok) << doc.error;
    // Compared as text, which gives the right order as long as each part of the version has one
    // digit.
    EXPECT_GE(zbrpdf::HeaderVersion(pdf), "1.4");
    EXPECT_TRUE(doc.Trailer()["/ID"].IsArray()) << doc.Trailer().Dump();

    // The XMP metadata: well-formed XML saying what the information
    // dictionary says, dates included.
    const Json& catalog = doc.Catalog();
    // A stream is always an indirect object, so the catalog must hold a reference. Its number is
    // needed to fetch the data below.
    int metadata = PdfJson::ObjectNumber(catalog["/Metadata"]);
    ASSERT_GT(metadata, 0) << catalog.Dump();
    const Json& metaDict = doc.Resolve(catalog["/Metadata"]);
    EXPECT_EQ(metaDict["/Type"].String(), "/Metadata");
    EXPECT_EQ(metaDict["/Subtype"].String(), "/XML");
    std::string xmp = zbrpdf::FilteredStreamData(pdf, metadata);
    std::string error;
    EXPECT_TRUE(zbrpdf::IsWellFormedXml(xmp, &error)) << error << "\n" << xmp;
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "pdfaid:part"), "1");
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "pdfaid:conformance"), std::string(level) == "1B" ? "B" : "A");
    // The search is first narrowed to dc:title, since rdf:li is a general list element that other
    // properties use as well.
    EXPECT_EQ(zbrpdf::XmpValue(zbrpdf::XmlInner(xmp, "dc:title"), "rdf:li"), "Bericht <A&B> – 東京") << xmp;
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "pdf:Producer"), "Zembra") << xmp;
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "xmp:CreatorTool"), "Scanner 3") << xmp;
    EXPECT_EQ(doc.InfoText("/CreationDate"), "D:20210305090507+00'00'");
    EXPECT_EQ(doc.InfoText("/ModDate"), "D:20210305090507+00'00'");
    // The same moment as in the information dictionary, in the other notation:
    // D:20210305090507+00'00' becomes 2021-03-05T09:05:07+00:00.
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "xmp:CreateDate"), "2021-03-05T09:05:07+00:00") << xmp;
    EXPECT_EQ(zbrpdf::XmpValue(xmp, "xmp:ModifyDate"), "2021-03-05T09:05:07+00:00") << xmp;

    // One output intent with the 560-byte Adobe RGB (1998) profile.
    const Json& intents = doc.Resolve(catalog["/OutputIntents"]);
    ASSERT_EQ(intents.size(), 1u) << catalog.Dump();
    const Json& intent = doc.Resolve(intents[0]);
    EXPECT_EQ(intent["/S"].String(), "/GTS_PDFA1");
    EXPECT_EQ(PdfJson::Text(intent["/OutputConditionIdentifier"]), "Adobe RGB (1998)");
    int profile = PdfJson::ObjectNumber(intent["/DestOutputProfile"]);
    ASSERT_GT(profile, 0) << intent.Dump();
    // The number of colour components, which has to agree with the RGB profile in the stream.
    EXPECT_EQ(doc.Resolve(intent["/DestOutputProfile"])["/N"].Int(), 3);
    std::string icc = zbrpdf::FilteredStreamData(pdf, profile);
    // An ASSERT, because the lines below read the profile's header at fixed offsets.
    ASSERT_EQ(icc.size(), 560u);
    // Fields of the ICC header: the file signature at 36, the device class at 12 (a display), the
    // colour space at 16 and the connection space at 20.
    EXPECT_EQ(icc.substr(36, 4), "acsp");
    EXPECT_EQ(icc.substr(12, 4), "mntr");
    EXPECT_EQ(icc.substr(16, 4), "RGB ");
    EXPECT_EQ(icc.substr(20, 4), "XYZ ");
    // Bytes 8 and 9 hold the profile version: 2 is the major number and the upper half of 0x10 the
    // minor one, so 2.1.
    EXPECT_EQ(static_cast<unsigned char>(icc[8]), 2u);
    EXPECT_EQ(static_cast<unsigned char>(icc[9]), 0x10u);
    EXPECT_NE(icc.find("Adobe RGB (1998)"), std::string::npos);
  }
}

// Asks for encryption in each way there is here, two passwords and encrypt-always, and expects
// PDF/A to win.
TEST_F(DocumentTest, PdfaIsNeverEncrypted) {
  EXPECT_EQ(ZBR_PDFALevel("1B"), 0);
  EXPECT_EQ(ZBR_SetUserPassword("reader"), 0);
  EXPECT_EQ(ZBR_SetOwnerPassword("boss"), 0);
  EXPECT_EQ(ZBR_EncryptionLevel(128, 1), 0);
  // The setters and the run still succeed, as MakeDocument() expects a result of 0. The dropped
  // encryption shows just as a warning in the log.
  zbrpdf::RunOutcome run = MakeDocument();
  EXPECT_TRUE(HasMessageStartingWith(run.log, "Warning:")) << run.log;
  zbrpdf::EncryptionReport report = zbrpdf::ShowEncryption(Out("doc.pdf"));
  EXPECT_TRUE(report.opened) << report.output;
  EXPECT_FALSE(report.encrypted) << report.output;
}

}  // namespace
