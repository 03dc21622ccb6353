#include "job/ocr_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/settings.h"
#include "job/document_state.h"
#include "job/job_state.h"
#include "job/temp_files.h"
#include "pdfext/pdfext.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/temp_names.h"

namespace {

constexpr uint16_t kOcrTag1 = 37677;
constexpr uint16_t kOcrTag2 = 37679;
// The first bytes of an OCR tag's data are a private header, not text.
constexpr uint64_t kOcrTextStart = 6;
// Bounds against hostile files: no frame has more recognised text than
// this, no document this many directories, no page text file this size.
constexpr uint64_t kMaxTagValueBytes = 16u << 20;
constexpr int kMaxDirectories = 65536;
constexpr uint64_t kMaxPageTextBytes = 64u << 20;

// Bytes of one value of each TIFF field type, by type number.
constexpr unsigned kTypeSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct TiffFile {
  FileDescriptor fd;
  uint64_t size = 0;
  // Multi-byte values of the file are in the other byte order than the host's.
  bool swap = false;
  // Text of the target directory's last readable OCR entry: the later entry wins.
  bool haveText = false;
  std::string text;
};

struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t valueOffset;
};

// Reads up to count bytes at offset; the number of bytes read, 0 on error.
uint64_t ReadAt(int fd, void* buffer, uint64_t count, uint64_t offset) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint64_t got = 0;
  while (got < count) {
    ssize_t r = pread(fd, out + got, count - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<uint64_t>(r);
  }
  return got;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Opens a regular file for reading; FIFOs and devices are refused so that
// no read can block or run without end.
bool OpenRegularFile(const char* path, FileDescriptor* fd, uint64_t* size) {
  int raw = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return false;
  FileDescriptor opened(raw);
  struct stat st;
  if (fstat(raw, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  fd->Reset(opened.Release());
  return true;
}

// path with the part from the last '.' of its file name replaced; false
// when the file name has no '.'.
bool ReplaceNameExtension(const char* path, const char* replacement, std::string* out) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
  out->assign(path, static_cast<size_t>(dot - path));
  out->append(replacement);
  return true;
}

void TiffSetByteOrder(TiffFile* file, uint16_t mark) {
  bool fileBigEndian = mark == 0x4D4D || mark == 0x4550;
  file->swap = fileBigEndian != (std::endian::native == std::endian::big);
}

uint16_t Load16(const TiffFile* file, const unsigned char* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  if (file->swap) TIFFSwabShort(&v);
  return v;
}

uint32_t Load32(const TiffFile* file, const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  if (file->swap) TIFFSwabLong(&v);
  return v;
}

uint16_t MarkOf(const unsigned char* header) {
  return static_cast<uint16_t>(header[0] | (header[1] << 8));
}

// Swaps the whole values among the bytes read, by field type. Bytes and
// SRATIONAL values stay as read.
void SwapValue(const TiffFile* file, uint16_t type, unsigned char* data, uint64_t bytes) {
  if (!file->swap) return;
  switch (type) {
    case 3:
    case 8:
      TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(data), static_cast<tmsize_t>(bytes / 2));
      break;
    case 4:
    case 5:
    case 9:
    case 11:
    case 13:
      TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(data), static_cast<tmsize_t>(bytes / 4));
      break;
    case 12:
      TIFFSwabArrayOfDouble(reinterpret_cast<double*>(data), static_cast<tmsize_t>(bytes / 8));
      break;
    default:
      break;
  }
}

// Reads an entry's data into buffer; the bytes read, 0 on failure. A value
// that runs past the end of the file counts as read up to there.
uint64_t TiffReadTagValue(const TiffFile* file, const TiffEntry& entry, std::vector<unsigned char>* buffer) {
  uint64_t size = entry.type < 14 ? uint64_t{kTypeSize[entry.type]} * entry.count : 0;
  uint64_t offset = entry.valueOffset;
  if (size == 0 || offset >= file->size) return 0;
  uint64_t want = size;
  if (want > file->size - offset) want = file->size - offset;
  if (want > kMaxTagValueBytes) want = kMaxTagValueBytes;
  // operator new aligns the buffer for the widest swap.
  std::vector<unsigned char> data;
  data.resize(static_cast<size_t>(want));
  uint64_t got = ReadAt(file->fd.get(), data.data(), want, offset);
  if (got == 0) return 0;
  data.resize(static_cast<size_t>(got));
  SwapValue(file, entry.type, data.data(), got);
  *buffer = std::move(data);
  return got;
}

// Runs of blanks and control bytes become one blank, blanks at a line's
// start and end go, every line feed stays.
void CleanOcrText(const unsigned char* data, uint64_t size, std::string* out) {
  out->clear();
  bool afterBlank = true;
  for (uint64_t i = kOcrTextStart; i < size && data[i] != 0; ++i) {
    unsigned char b = data[i];
    if (b > 32) {
      out->push_back(static_cast<char>(b));
      afterBlank = false;
    } else if (b == '\n') {
      if (!out->empty() && out->back() == ' ') out->pop_back();
      out->push_back('\n');
      afterBlank = true;
    } else {
      if (!afterBlank) out->push_back(' ');
      afterBlank = true;
    }
  }
}

// Walks one directory; returns the next directory's offset, 0 at the end
// of the chain or when it cannot be read.
uint32_t TiffReadIFDOCRText(TiffFile* file, uint32_t offset, bool isTarget) {
  if (offset == 0) return 0;
  unsigned char countBytes[2];
  if (ReadAt(file->fd.get(), countBytes, 2, offset) != 2) return 0;
  uint64_t count = Load16(file, countBytes);
  uint64_t entriesAt = uint64_t{offset} + 2;
  uint64_t wanted = count * 12;
  uint64_t available = entriesAt < file->size ? file->size - entriesAt : 0;
  uint64_t got = wanted < available ? wanted : available;

  std::vector<unsigned char> entries;
  if (isTarget && got > 0) {
    entries.resize(static_cast<size_t>(got));
    got = ReadAt(file->fd.get(), entries.data(), got, entriesAt);
  }

  // A short read leaves the position at the end of the file, so the next
  // offset can only be read after a complete set of entries.
  unsigned char nextBytes[4];
  uint32_t next = 0;
  if (ReadAt(file->fd.get(), nextBytes, 4, entriesAt + got) == 4) next = Load32(file, nextBytes);
  if (!isTarget) return next;

  // Only the last entry that reads is kept, so the walk starts at the end.
  for (uint64_t i = got / 12; i-- > 0;) {
    const unsigned char* p = entries.data() + i * 12;
    TiffEntry entry{Load16(file, p), Load16(file, p + 2), Load32(file, p + 4), Load32(file, p + 8)};
    if (entry.type >= 14) continue;
    // Data of 4 bytes or less lies inside the entry and is never text.
    if (uint64_t{kTypeSize[entry.type]} * entry.count < 5) continue;
    if (entry.tag != kOcrTag1 && entry.tag != kOcrTag2) continue;
    if (entry.count < 7) continue;
    std::vector<unsigned char> data;
    uint64_t bytes = TiffReadTagValue(file, entry, &data);
    if (bytes == 0) continue;
    CleanOcrText(data.data(), bytes, &file->text);
    file->haveText = true;
    break;
  }
  return next;
}

void ExtractTiffOCRTextForFrame(TiffFile* file, int frame) {
  unsigned char header[8];
  if (ReadAt(file->fd.get(), header, 8, 0) != 8) return;
  uint16_t mark = MarkOf(header);
  // "II", "MM" and bytes 0x45 0x50 only; the latter reads little-endian.
  if (mark != 0x4949 && mark != 0x4D4D && mark != 0x5045) return;
  TiffSetByteOrder(file, mark);
  uint16_t magic = Load16(file, header + 2);
  uint32_t offset = Load32(file, header + 4);
  if (magic != 42 || offset == 0) return;

  // A directory met twice closes a loop: the chain ends there.
  std::unordered_set<uint32_t> seen;
  for (int n = 0; n <= frame && n < kMaxDirectories; ++n) {
    if (!seen.insert(offset).second) return;
    offset = TiffReadIFDOCRText(file, offset, n == frame);
    if (offset == 0) return;
  }
}

// The text file of a frame, in text mode: every line feed as CR LF.
bool WriteFrameTextFile(const std::string& path, const std::string& text) {
  int raw;
  {
    TerminatingSignalsHeld held;
    raw = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw >= 0) TrackCreatedFile(path.c_str());
  }
  if (raw < 0) return false;
  FileDescriptor fd(raw);
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  WriteAll(fd.get(), bytes);
  return true;
}

// The whole of a non-empty regular file, or false.
bool ReadWholeFile(const char* path, std::string* out) {
  FileDescriptor fd;
  uint64_t size = 0;
  if (!OpenRegularFile(path, &fd, &size)) return false;
  if (size == 0 || size > kMaxPageTextBytes) return false;
  std::string bytes;
  bytes.resize(static_cast<size_t>(size));
  uint64_t got = ReadAt(fd.get(), bytes.data(), size, 0);
  if (got == 0) return false;
  bytes.resize(static_cast<size_t>(got));
  *out = std::move(bytes);
  return true;
}

// A PDF name with its extension replaced.
std::string TextNameOf(const char* pdfName, const std::string& replacement) {
  std::string path = pdfName;
  std::string::size_type dot = path.rfind('.');
  std::string::size_type slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path + replacement;
}

// The OCR text file of the PDF, or of the current page: the output name's
// extension replaced.
std::string OcrTextFilePath() {
  std::string replacement = ".txt";
  if (Settings.ocrFilePerPage) replacement = "-" + std::to_string(Document.PageCounter) + ".txt";
  return TextNameOf(Settings.outputPath, replacement);
}

// The text of the PDF being made, written unnamed beside the text file it
// replaces once the PDF is saved: a run that fails keeps the old text.
std::unique_ptr<NewFile> PendingText;
bool PendingHasText = false;

void AppendToPendingText(const std::string& text) {
  if (!PendingText) {
    const std::string path = OcrTextFilePath();
    auto file = std::make_unique<NewFile>();
    if (!CreateNewFile(FolderOf(path), 0666, file.get())) return;
    // A replaced text file keeps its permissions, as the PDF does.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(file->fd, st.st_mode & 0777);
    PendingText = std::move(file);
    PendingHasText = false;
  }
  std::string bytes;
  if (PendingHasText) {
    bytes += "\r\n";
    bytes += Settings.ocrSeparator;
    bytes += "\r\n";
  }
  bytes += text;
  if (WriteAll(PendingText->fd, bytes)) PendingHasText = true;
}

// Appends a page's text, with the separator lines when the file already
// holds something; writes go straight to disk. Failures are silent.
void AppendToPageFile(const std::string& path, const std::string& text) {
  int raw = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (raw < 0) return;
  FileDescriptor fd(raw);
  struct stat st;
  if (fstat(raw, &st) != 0) return;
  std::string bytes;
  if (st.st_size != 0) {
    bytes += "\r\n";
    bytes += Settings.ocrSeparator;
    bytes += "\r\n";
  }
  bytes += text;
  if (WriteAll(raw, bytes)) fsync(raw);
}

// The texts of the per-page files, kept in an unnamed temporary file until
// the PDF is saved, so that a run that fails adds nothing to them.
struct PendingPage {
  int page;
  off_t at;
  size_t size;
};
std::unique_ptr<NewFile> PendingPageTexts;
std::vector<PendingPage> PendingPages;
off_t PendingPageBytes = 0;

void KeepPageText(const std::string& text) {
  if (!PendingPageTexts) {
    auto file = std::make_unique<NewFile>();
    if (!CreateNewFile(TempFolder(Settings.tempPath), 0600, file.get())) return;
    PendingPageTexts = std::move(file);
    PendingPageBytes = 0;
  }
  if (!WriteAll(PendingPageTexts->fd, text)) return;
  PendingPages.push_back(PendingPage{Document.PageCounter, PendingPageBytes, text.size()});
  PendingPageBytes += static_cast<off_t>(text.size());
}

// Appends each kept page text to its file, named after the saved PDF.
void WritePageTexts(const char* pdfName) {
  for (const PendingPage& page : PendingPages) {
    std::string text(page.size, '\0');
    if (ReadAt(PendingPageTexts->fd, text.data(), page.size, static_cast<uint64_t>(page.at)) != page.size) continue;
    AppendToPageFile(TextNameOf(pdfName, "-" + std::to_string(page.page) + ".txt"), text);
  }
}

void AppendToOcrTextFile(const std::string& text) {
  if (Settings.ocrFilePerPage) {
    KeepPageText(text);
  } else {
    AppendToPendingText(text);
  }
}

}  // namespace

void StartOcrTextFile() { DiscardOcrTextFile(); }

void DiscardOcrTextFile() {
  PendingText.reset();
  PendingHasText = false;
  PendingPageTexts.reset();
  PendingPages.clear();
  PendingPageBytes = 0;
}

void KeepOcrTextFile(const char* pdfName) {
  if (Settings.saveOcrText && PendingPageTexts) WritePageTexts(pdfName ? pdfName : Settings.outputPath);
  if (Settings.saveOcrText) {
    const std::string path = TextNameOf(pdfName ? pdfName : Settings.outputPath, ".txt");
    if (PendingText && PendingHasText) {
      fsync(PendingText->fd);
      PlaceNewFile(PendingText.get(), path.c_str(), true);
    } else {
      // The PDF saved has no text: no text file from before stands beside it.
      unlink(path.c_str());
    }
  }
  DiscardOcrTextFile();
}

bool IsTiffFile(const char* path) {
  if (path == nullptr) return false;
  TiffFile file;
  if (!OpenRegularFile(path, &file.fd, &file.size)) return false;
  unsigned char header[8];
  if (ReadAt(file.fd.get(), header, 8, 0) != 8) return false;
  TiffSetByteOrder(&file, MarkOf(header));
  return Load16(&file, header + 2) == 42;
}

void SaveTiffOCRText(const char* imagePath, int frame, const char* framePath) {
  if (imagePath == nullptr || framePath == nullptr || frame < 0) return;
  std::string textPath;
  if (!ReplaceNameExtension(framePath, ".txt", &textPath)) return;
  // Never write over the image or its frame file.
  if (textPath == framePath || textPath == imagePath) return;
  TiffFile file;
  if (!OpenRegularFile(imagePath, &file.fd, &file.size)) return;
  ExtractTiffOCRTextForFrame(&file, frame);
  if (!file.haveText) return;
  if (WriteFrameTextFile(textPath, file.text)) RegisterCreatedFile(textPath.c_str());
}

bool ReadPageOcrText(const char* embeddedPath, std::string* text) {
  if (text != nullptr) text->clear();
  if (!Settings.includeOcrText && !Settings.saveOcrText) return false;
  if (embeddedPath == nullptr || text == nullptr) return false;
  std::string textPath;
  if (!ReplaceNameExtension(embeddedPath, ".txt", &textPath)) return false;
  std::string bytes;
  if (!ReadWholeFile(textPath.c_str(), &bytes)) return false;
  if (Settings.saveOcrText) AppendToOcrTextFile(bytes);
  if (!Settings.includeOcrText) return false;
  *text = std::move(bytes);
  return true;
}

HPDF_STATUS DrawPageText(HPDF_Page page, HPDF_Font font, const char* text) {
  if (text == nullptr) return HPDF_OK;
  std::string winAnsi;
  if (Utf8ToWinAnsi(text, winAnsi) < 0) return HPDF_FAILD_TO_ALLOC_MEM;
  // libHaru refuses longer strings with an error; the rest would not fit a
  // page at any rate, and what does not fit is left out.
  if (winAnsi.size() > HPDF_LIMIT_MAX_STRING_LEN) winAnsi.resize(HPDF_LIMIT_MAX_STRING_LEN);

  HPDF_STATUS first = HPDF_OK;
  auto keep = [&first](HPDF_STATUS status) {
    if (first == HPDF_OK && status != HPDF_OK) first = status;
  };
  keep(HPDF_Page_SetFontAndSize(page, font, 1));
  keep(HPDF_Page_SetTextRenderingMode(page, HPDF_FILL));
  const RgbColor& color = Settings.borderColor;
  keep(HPDF_Page_SetRGBFill(page, color.red, color.green, color.blue));
  HPDF_STATUS begun = HPDF_Page_BeginText(page);
  keep(begun);
  if (begun != HPDF_OK) return first;
  HPDF_REAL width = HPDF_Page_GetWidth(page);
  HPDF_REAL height = HPDF_Page_GetHeight(page);
  HPDF_STATUS drawn =
      HPDF_Page_TextRect(page, 0, height, width, 0, winAnsi.c_str(), HPDF_TALIGN_LEFT, nullptr);
  // Text that runs off the page is not an error.
  if (drawn != HPDF_PAGE_INSUFFICIENT_SPACE) keep(drawn);
  keep(HPDF_Page_EndText(page));
  return first;
}
