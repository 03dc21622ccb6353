#include "job/image_adjust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "job/document_state.h"
#include "job/temp_files.h"
#include "platform/paths.h"
#include "platform/temp_names.h"

namespace {

int ExtractedImageCounter = 1;

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

bool WriteAll(int fd, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

unsigned Brightness(const imaging::PaletteEntry& c) { return 299u * c.red + 587u * c.green + 114u * c.blue; }

bool IsColour(const imaging::PaletteEntry& c, uint8_t v) { return c.red == v && c.green == v && c.blue == v; }

// The raw 1-bit file (CCITT data in the PDF) holds black and white and
// nothing else: a 1-bit image of any other two colours, or with alpha, goes
// as a PNG with its palette.
bool IsBlackAndWhite(const imaging::Image& image) {
  const imaging::PaletteEntry* p = imaging::Palette(image);
  if (image.bpp != 1 || p == nullptr || imaging::HasAlpha(image)) return false;
  return (IsColour(p[0], 0) && IsColour(p[1], 255)) || (IsColour(p[0], 255) && IsColour(p[1], 0));
}

// The raw 1-bit file: four little-endian words (width, height, bytes per
// row, top row first = 0), then the rows bottom row first, 0 = black.
bool SaveCcittRaw(imaging::Image& image, const char* path) {
  if (image.bpp != 1) return false;
  const uint32_t bytesPerRow = (image.width + 7) / 8;
  FileDescriptor file;
  file.fd = CreateExclusiveFile(path);
  if (file.fd < 0) return false;
  unsigned char header[16];
  PutLe32(header, image.width);
  PutLe32(header + 4, image.height);
  PutLe32(header + 8, bytesPerRow);
  PutLe32(header + 12, 0);
  if (!WriteAll(file.fd, header, sizeof header)) return false;
  // Only black-and-white images come here (IsBlackAndWhite): with entry 0
  // the white one a 1 bit is black, so the rows are inverted to make 0 black.
  const imaging::PaletteEntry* palette = imaging::Palette(image);
  bool invert = palette != nullptr && Brightness(palette[0]) > Brightness(palette[1]);
  std::vector<unsigned char> rows;
  // Rows are gathered in blocks to keep the number of writes small.
  constexpr uint32_t kBlockRows = 256;
  rows.reserve(static_cast<size_t>(bytesPerRow) * kBlockRows);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = imaging::Row(image, y);
    if (invert) {
      for (uint32_t i = 0; i < bytesPerRow; ++i) rows.push_back(static_cast<unsigned char>(255 - row[i]));
    } else {
      rows.insert(rows.end(), row, row + bytesPerRow);
    }
    if (rows.size() >= static_cast<size_t>(bytesPerRow) * kBlockRows || y + 1 == image.height) {
      if (!WriteAll(file.fd, rows.data(), rows.size())) return false;
      rows.clear();
    }
  }
  return close(std::exchange(file.fd, -1)) == 0;
}

void SetSaveCodecOptions(imaging::Image& image, int format) {
  if (format == kSaveJpeg) {
    imaging::SetCodecOption(image, imaging::GetCodecOption(image, format) | imaging::kJpegOptimize |
                                       imaging::kJpegProgressive, format);
  } else if (format == kSavePng) {
    imaging::SetCodecOption(image, imaging::kPngBestCompression, format);
  }
}

bool RotateBy(imaging::Image& image, int angle) { return angle == 0 || imaging::Rotate(image, angle); }

// The format written, 0 when the save failed; name takes its extension.
int SaveConverted(imaging::Image& image, std::string& name, int format) {
  // A JPEG has no alpha and PDF/A-1 allows no soft mask: the picture is laid
  // onto white first, else transparent pixels would show whatever colour
  // they hold (often black). A PNG keeps its alpha as a soft mask.
  if (imaging::HasAlpha(image) && (format == kSaveJpeg || Settings.pdfaEnabled) && !FlattenAlphaOnWhite(image)) {
    LogLine("ERROR: %s", ImageFailureText(image, "Save temporary converted image failed").c_str());
    return 0;
  }
  if (format == kSavePng && IsBlackAndWhite(image)) {
    format = kSaveCcittRaw;
    name = WithExtension(name, ".ccitt");
  } else {
    name = WithExtension(name, format == kSaveJpeg ? ".jpg" : ".png");
  }
  if (!SaveImageFile(image, format, name.c_str())) {
    LogLine("ERROR: %s", ImageFailureText(image, "Save temporary converted image failed").c_str());
    return 0;
  }
  return format;
}

}  // namespace

std::string ImageFailureText(const imaging::Image& image, const char* context) {
  std::string text = context;
  const char* kitText = imaging::LastError(image);
  if (kitText != nullptr && kitText[0] != '\0') {
    text += ": ";
    text += kitText;
  }
  return text;
}

bool ApplyImageAdjustments(imaging::Image& image) {
  float widthPoints = static_cast<float>(image.width) * 72.0f / static_cast<float>(image.xDpi > 0 ? image.xDpi : 96);
  float heightPoints = static_cast<float>(image.height) * 72.0f / static_cast<float>(image.yDpi > 0 ? image.yDpi : 96);
  bool autoRotate = (Settings.autoRotateMode == kAutoRotateLandscape && widthPoints > heightPoints) ||
                    (Settings.autoRotateMode == kAutoRotatePortrait && heightPoints > widthPoints);
  if (!RotateBy(image, autoRotate ? Settings.autoRotateAngle : Settings.rotateAngle)) return false;
  if (Settings.flip && !imaging::Flip(image)) return false;
  if (Settings.mirror && !imaging::Mirror(image)) return false;
  if (Settings.grayscale && !imaging::GrayScale(image)) return false;
  if (Settings.negative && !imaging::Negative(image)) return false;
  return true;
}

TempImageFormat TempFormatFromSettings() { return TempImageFormat{Settings.tempImageFormat, Settings.tempJpegQuality}; }

int ChooseTempImageFormat(imaging::Image& image, TempImageFormat wanted, std::string* nameOut) {
  int format = wanted.format;
  if (format == kTempFormatAuto) {
    if (image.bpp <= 4) {
      format = kSavePng;
    } else if (image.bpp > 8) {
      format = kSaveJpeg;
    } else {
      format = imaging::IsGrayScale(image) ? kSaveJpeg : kSavePng;
    }
  }
  if (format == kSaveJpeg) {
    // An 8-bit grey image is written as a grey JPEG: the same pixels in a
    // third of the data. Everything else becomes 24-bit colour first.
    if (!(image.bpp == 8 && imaging::IsGrayScale(image))) imaging::IncreaseBpp(image, 24);
    imaging::SetJpegQuality(image, wanted.jpegQuality & 0xFF);
    if (nameOut != nullptr) MakeTempFileName(*nameOut, ".jpg");
    return kSaveJpeg;
  }
  imaging::SetCodecOption(image, imaging::kPngBestCompression, kSavePng);
  if (nameOut != nullptr) MakeTempFileName(*nameOut, ".png");
  return kSavePng;
}

bool SaveTempImage(imaging::Image& image) {
  int format = ChooseTempImageFormat(image, TempFormatFromSettings(), &Document.StampTempFile);
  if (Document.StampTempFile.empty()) return false;
  if (imaging::HasAlpha(image) && (format == kSaveJpeg || Settings.pdfaEnabled) && !FlattenAlphaOnWhite(image))
    return false;
  return SaveImageFile(image, format, Document.StampTempFile.c_str());
}

int ConvertToTempImage(imaging::Image& image, std::string& nameOut, TempImageFormat wanted) {
  nameOut.clear();
  if (!ApplyImageAdjustments(image)) {
    LogLine("ERROR: %s", ImageFailureText(image, "ApplyConversion failed").c_str());
    return 0;
  }
  int format = ChooseTempImageFormat(image, wanted, &nameOut);
  if (nameOut.empty()) {
    // No temporary name could be made: nothing is written anywhere else.
    LogLine("ERROR: %s", ImageFailureText(image, "Save temporary converted image failed").c_str());
    return 0;
  }
  const std::string twin = WithExtension(nameOut, ".TMP");
  const int saved = SaveConverted(image, nameOut, format);
  if (saved == 0) {
    // The name is not listed, so its files are removed here.
    unlink(nameOut.c_str());
    unlink(twin.c_str());
  }
  return saved;
}

int ConvertImageToFile(imaging::Image& image, std::string& path, TempImageFormat wanted) {
  if (!ApplyImageAdjustments(image)) {
    LogLine("ERROR: %s", ImageFailureText(image, "ApplyConversion failed").c_str());
    return 0;
  }
  int format = ChooseTempImageFormat(image, wanted, nullptr);
  const int saved = SaveConverted(image, path, format);
  RegisterCreatedFile(path.c_str());
  return saved;
}

namespace {

void DropAlpha(imaging::Image& image) {
  image.alpha.clear();
  image.alpha.shrink_to_fit();
}

uint8_t OverWhite(unsigned v, unsigned a) { return static_cast<uint8_t>((v * a + 255u * (255u - a) + 127u) / 255u); }

// A palette image whose pixels are either opaque or fully transparent keeps
// its depth: transparent pixels take a white entry (added when the palette
// has room). False when that cannot be done.
bool WhiteForTransparentIndex(imaging::Image& image) {
  for (uint8_t a : image.alpha)
    if (a != 0 && a != 255) return false;
  const int entries = 1 << image.bpp;
  int white = -1;
  for (int i = 0; i < entries && white < 0; ++i)
    if (IsColour(image.palette[i], 255)) white = i;
  if (white < 0 && image.paletteSize < entries) {
    white = image.paletteSize;
    imaging::SetPaletteColor(image, white, imaging::PaletteEntry{255, 255, 255, 0});
    image.paletteSize = white + 1;
  }
  if (white < 0) return false;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* alpha = imaging::AlphaRow(image, y);
    for (uint32_t x = 0; x < image.width; ++x)
      if (alpha[x] == 0) imaging::SetPixelIndex(image, x, y, static_cast<uint32_t>(white));
  }
  DropAlpha(image);
  return true;
}

}  // namespace

bool FlattenAlphaOnWhite(imaging::Image& image) {
  if (!imaging::HasAlpha(image)) return true;
  if (image.bpp <= 8 && WhiteForTransparentIndex(image)) return true;
  if (image.bpp == 8 && imaging::IsGrayScale(image)) {
    // Grey stays grey: the index is the grey value.
    for (uint32_t y = 0; y < image.height; ++y) {
      uint8_t* row = imaging::Row(image, y);
      const uint8_t* alpha = imaging::AlphaRow(image, y);
      for (uint32_t x = 0; x < image.width; ++x) row[x] = OverWhite(row[x], alpha[x]);
    }
    DropAlpha(image);
    return true;
  }
  if (image.bpp != 24 && !imaging::IncreaseBpp(image, 24)) return false;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = imaging::Row(image, y);
    const uint8_t* alpha = imaging::AlphaRow(image, y);
    for (uint32_t x = 0; x < image.width; ++x) {
      unsigned a = alpha[x];
      for (int c = 0; c < 3; ++c) row[3 * x + c] = OverWhite(row[3 * x + c], a);
    }
  }
  DropAlpha(image);
  return true;
}

bool SaveImageFile(imaging::Image& image, int format, const char* path) {
  SetSaveCodecOptions(image, format);
  if (format == kSaveCcittRaw) return SaveCcittRaw(image, path);
  std::vector<uint8_t> encoded;
  bool ok = format == kSaveJpeg
                ? imaging::EncodeJpeg(image, image.jpegQuality, image.jpegOptions, encoded)
                : imaging::EncodePng(image, image.pngOptions == imaging::kPngBestCompression ? 9 : -1, false, encoded);
  if (!ok) return false;
  // Every file the job writes is created new: a name that already exists,
  // or a link planted in the temporary folder, is never written through.
  FileDescriptor file;
  file.fd = CreateExclusiveFile(path);
  if (file.fd < 0) {
    snprintf(image.lastError, sizeof image.lastError, "cannot create %s", path);
    return false;
  }
  if (!WriteAll(file.fd, encoded.data(), encoded.size())) return false;
  return close(std::exchange(file.fd, -1)) == 0;
}

bool SaveExtractedImage(imaging::Image& image, int format) {
  char name[600];
  snprintf(name, sizeof name, "%s/%03d%s", Settings.extractedImagesPath, ExtractedImageCounter,
           format == kSaveJpeg ? ".jpg" : ".png");
  unlink(name);
  bool saved = SaveImageFile(image, format, name);
  ++ExtractedImageCounter;
  return saved;
}
