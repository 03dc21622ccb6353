#include "job/image_step.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/bates.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/failure_policy.h"
#include "job/input_type.h"
#include "job/metafile_step.h"
#include "job/job_state.h"
#include "job/page_composition.h"
#include "job/stamp_background.h"
#include "gdi/emf_reader.h"
#include "imaging/ccitt_check.h"
#include "imaging/image.h"
#include "job/image_adjust.h"
#include "job/ocr_text.h"
#include "job/temp_files.h"
#include "pdfext/pdfext.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr char kUnknownTypeText[] = "Image type not one of the following: jpg, png, gif, bmp, pcx, tga, tif, emf, wmf";

bool CountsAs(const char* path, const char* extension) {
  return EndsWithNoCase(path, extension) || IsSupportedImageFile(path, extension);
}

// The failure policy takes the image, or the run ends with the text.
void FailImage(HPDF_Doc doc, const char* path, const char* text) {
  if (!HandleFailedImage(doc, path, text)) RaiseJobError(text, path);
}

bool NeedsResave() {
  return Settings.rotateAngle || Settings.autoRotateMode || Settings.flip || Settings.mirror || Settings.grayscale ||
         Settings.negative || Settings.jpegRecompress;
}

// Owns a decoded image for the length of one branch.
struct DecodedImage {
  imaging::Image image;
  ~DecodedImage() { imaging::Destroy(image); }
};

// How one frame of an image reaches the document.
struct FramePlan {
  bool passThrough = false;      // G4 data of a TIFF page, embedded unchanged
  imaging::CcittG4Strip strip;
  std::string file;              // the file written for the frame (passed through: the name its OCR text takes)
  int format = 0;                // what was written there: kSaveJpeg, kSavePng or kSaveCcittRaw
  std::string failure;           // why a TIFF page could not be read
};

struct RasterType {
  const char* extension;
  int kitFormat;
  const char* name;  // as in the failure texts
  bool multiFrame;
};

const RasterType kRasterTypes[] = {
    {".gif", imaging::kFormatGif, "GIF", true}, {".bmp", imaging::kFormatBmp, "BMP", false},
    {".pcx", imaging::kFormatPcx, "PCX", false}, {".tga", imaging::kFormatTga, "TGA", false},
    {".tif", imaging::kFormatTiff, "TIF", true}};

void LogDetails(const imaging::Image& image, bool tiff, int frames) {
  long w = image.width, h = image.height, bpp = image.bpp, x = image.xDpi, y = image.yDpi;
  bool twoDpi = tiff && y != x && y > 0;
  if (frames > 0) {
    if (twoDpi) {
      LogLine("%ld x %ld (%ld bpp, %ld x %ld DPI) (%ld frames)", w, h, bpp, x, y, static_cast<long>(frames));
    } else {
      LogLine("%ld x %ld (%ld bpp, %ld DPI) (%ld frames)", w, h, bpp, x, static_cast<long>(frames));
    }
  } else if (twoDpi) {
    LogLine("%ld x %ld (%ld bpp, %ld x %ld DPI)", w, h, bpp, x, y);
  } else {
    LogLine("%ld x %ld (%ld bpp, %ld DPI)", w, h, bpp, x);
  }
}

void RunOcrForFrame(const char* inputPath, int frame, const char* framePath) {
  if (Settings.includeOcrText || Settings.saveOcrText) SaveTiffOCRText(inputPath, frame, framePath);
}

// The frame name of frame k from the name of frame k - 1 (or frame 0).
void WriteFrameSuffix(std::string& name, int k, const char* extension) {
  const size_t mark = name.rfind(k == 1 ? '.' : '-');
  const size_t slash = name.rfind('/');
  const bool inName = mark != std::string::npos && (slash == std::string::npos || mark > slash);
  name = name.substr(0, inName ? mark : name.size()) + "-" + std::to_string(k) + extension;
}

// A TIFF page of G4 data goes into the PDF as it stands when nothing asks
// for its pixels: no adjustment, no forced JPEG, no extracted copy.
bool MayPassCcittThrough() {
  return !Settings.rotateAngle && !Settings.autoRotateMode && !Settings.flip && !Settings.mirror &&
         !Settings.grayscale && !Settings.negative && Settings.tempImageFormat != kSaveJpeg &&
         Settings.extractedImagesPath[0] == '\0';
}

// The G4 strip of every page after the first (one walk of the file, on
// this thread), each checked as soon as it is found: whether it decodes in
// a PDF reader as libtiff decodes it. passes[k] is 0 for a page without a
// strip to pass through. Each check decodes a whole strip, so they run
// together, one thread per processor; each answer depends on its strip
// alone, so they are those of checking one page after another.
std::vector<char> FindAndCheckG4Strips(imaging::Image& image, const char* path,
                                       std::vector<imaging::CcittG4Strip>& strips) {
  const int count = static_cast<int>(strips.size());
  std::vector<char> found(strips.size(), 0), passes(strips.size(), 0);
  found[0] = 1;  // the caller's
  // Pages [0, walked) are found or known to have no strip.
  std::mutex lock;
  std::condition_variable more;
  int walked = 1;
  std::atomic<int> next{0};
  auto work = [&] {
    for (int k = next++; k < count; k = next++) {
      {
        std::unique_lock<std::mutex> hold(lock);
        more.wait(hold, [&] { return walked > k; });
      }
      const size_t i = static_cast<size_t>(k);
      if (!found[i]) continue;
      try {
        imaging::G4StripCheck check;
        const imaging::CcittG4Strip& s = strips[i];
        passes[i] = imaging::CheckG4StripInFile(path, s.offset, s.length, s.width, s.height, &check);
      } catch (...) {
        passes[i] = 0;  // decoded the usual way, which reports its own failure
      }
    }
  };
  // Strips are checked whole, one per thread: on a many-page file the last
  // round decides the wait, so every processor takes part; this thread
  // walks the file first.
  constexpr unsigned kMaxWorkers = 16;
  unsigned helpers =
      std::min({std::max(std::thread::hardware_concurrency(), 1u), kMaxWorkers, static_cast<unsigned>(count)}) - 1;
  std::vector<std::thread> workers;
  try {
    while (workers.size() < helpers) workers.emplace_back(work);
  } catch (...) {
    // Fewer helpers: this thread does the rest.
  }
  // Whatever ends the walk, the checkers learn that it has ended.
  struct WalkEnd {
    std::mutex& lock;
    std::condition_variable& more;
    int& walked;
    int count;
    ~WalkEnd() {
      {
        std::lock_guard<std::mutex> hold(lock);
        walked = count;
      }
      more.notify_all();
    }
  };
  {
    WalkEnd end{lock, more, walked, count};
    try {
      for (int k = 1; k < count; ++k) {
        const size_t i = static_cast<size_t>(k);
        found[i] = imaging::TiffCcittG4Strip(image, path, k, &strips[i]);
        {
          std::lock_guard<std::mutex> hold(lock);
          walked = k + 1;
        }
        more.notify_all();
      }
    } catch (...) {
      // The pages not walked are decoded the usual way, which reports its
      // own failure.
    }
  }
  work();
  for (std::thread& t : workers) t.join();
  return passes;
}

void LogStripDetails(const imaging::CcittG4Strip& strip, int frames) {
  imaging::Image info;
  info.width = strip.width;
  info.height = strip.height;
  info.bpp = 1;
  info.xDpi = strip.xDpi;
  info.yDpi = strip.yDpi;
  LogDetails(info, true, frames);
}

// Decodes, adjusts and saves a raster input, frame by frame (or notes the
// G4 data of a TIFF page to embed unchanged). Returns the frame count, or 0
// when the image was given to the failure policy.
int PrepareRaster(HPDF_Doc doc, const char* path, const RasterType& type, std::string& embedName,
                  std::vector<FramePlan>* plan) {
  char text[100];
  DecodedImage decoded;
  imaging::Image& image = decoded.image;
  const bool tiff = type.kitFormat == imaging::kFormatTiff;
  const bool mayPass = tiff && MayPassCcittThrough();
  imaging::CcittG4Strip strip;
  int frames = 1;
  int xDpi = 0, yDpi = 0;
  // The G4 strips of every page are found in one walk of the file and
  // checked together.
  std::vector<imaging::CcittG4Strip> strips;
  std::vector<char> passes;
  if (mayPass && imaging::TiffCcittG4Strip(image, path, 0, &strip)) {
    const int pages = strip.frameCount > 0 ? strip.frameCount : 1;
    strips.assign(static_cast<size_t>(pages), imaging::CcittG4Strip{});
    strips[0] = strip;
    passes = FindAndCheckG4Strips(image, path, strips);
  }
  if (!passes.empty() && passes[0]) {
    frames = strip.frameCount > 0 ? strip.frameCount : 1;
    if (Settings.logImageDetails) LogStripDetails(strip, frames);
    xDpi = strip.xDpi;
    yDpi = strip.yDpi;
    // No file is written for it; the name carries the page's OCR text file.
    if (!MakeTempFileName(embedName, ".ccitt")) {
      snprintf(text, sizeof text, "%s image could not be converted", type.name);
      FailImage(doc, path, text);
      return 0;
    }
    AddTempFile(embedName);
    plan->assign(static_cast<size_t>(frames), FramePlan{});
    (*plan)[0] = FramePlan{true, strip, embedName, 0, {}};
  } else {
    if (!imaging::Load(image, path, type.kitFormat, 0)) {
      snprintf(text, sizeof text, "%s image load failed", type.name);
      FailImage(doc, path, ImageFailureText(image, text).c_str());
      return 0;
    }
    if (!imaging::IsValid(image)) {
      snprintf(text, sizeof text, "%s image not valid", type.name);
      FailImage(doc, path, text);
      return 0;
    }
    frames = type.multiFrame && image.frameCount > 0 ? image.frameCount : 1;
    if (Settings.logImageDetails) LogDetails(image, tiff, type.multiFrame ? frames : 0);
    if (tiff && Settings.extractedImagesPath[0]) SaveExtractedImage(image, kSavePng);
    xDpi = image.xDpi;
    yDpi = image.yDpi;
    const int format = ConvertToTempImage(image, embedName);
    if (format == 0) {
      snprintf(text, sizeof text, "%s image could not be converted", type.name);
      FailImage(doc, path, text);
      return 0;
    }
    AddTempFile(embedName);
    plan->assign(static_cast<size_t>(frames), FramePlan{});
    (*plan)[0].file = embedName;
    (*plan)[0].format = format;
  }
  if (tiff) RunOcrForFrame(path, 0, embedName.c_str());
  if (Settings.useImageDpi) {
    unsigned x = static_cast<unsigned>(xDpi);
    unsigned y = tiff ? static_cast<unsigned>(yDpi > 0 ? yDpi : xDpi) : x;
    CurrentDpi = DotsPerInch{x, y};
  }
  imaging::Destroy(image);

  std::string frameName = embedName;
  for (int k = 1; k < frames; ++k) {
    WriteFrameSuffix(frameName, k, ".png");
    if (static_cast<size_t>(k) < passes.size() && passes[static_cast<size_t>(k)]) {
      const imaging::CcittG4Strip& frameStrip = strips[static_cast<size_t>(k)];
      if (Settings.logImageDetails) LogStripDetails(frameStrip, 0);
      frameName = WithExtension(frameName, ".ccitt");
      (*plan)[static_cast<size_t>(k)] = FramePlan{true, frameStrip, frameName, 0, {}};
      RunOcrForFrame(path, k, frameName.c_str());
      continue;
    }
    if (!imaging::Load(image, path, type.kitFormat, k) || !imaging::IsValid(image)) {
      if (tiff) {
        const char* reason = imaging::LastError(image);
        if (strncmp(reason, "TIFF: ", 6) == 0) reason += 6;
        char failure[400];
        snprintf(failure, sizeof failure, "TIFF page %d of %d could not be read: %s", k + 1, frames, reason);
        (*plan)[static_cast<size_t>(k)].failure = failure;
      }
      imaging::Destroy(image);
      continue;
    }
    if (Settings.logImageDetails) LogDetails(image, tiff, 0);
    if (tiff && Settings.extractedImagesPath[0]) SaveExtractedImage(image, kSavePng);
    const int format = ConvertImageToFile(image, frameName);
    if (format == 0) {
      snprintf(text, sizeof text, "%s image frame save failed", type.name);
      RaiseJobError(text, path);
    }
    (*plan)[static_cast<size_t>(k)].file = frameName;
    (*plan)[static_cast<size_t>(k)].format = format;
    if (tiff) RunOcrForFrame(path, k, frameName.c_str());
    imaging::Destroy(image);
  }
  imaging::CloseFile(image);
  return frames;
}

bool PngNeedsSoftMask(const char* path) {
  PngLayout layout;
  PdfExtError err;
  return InspectPngFile(path, &layout, &err) == 0 && layout.mask == PngMaskKind::kSoftMask;
}

// The JPEG and PNG branch: the file itself is embedded unless an
// adjustment asks for a re-save. False when the image went to the policy.
bool PrepareJpegOrPng(HPDF_Doc doc, const char* path, std::string& embedName) {
  embedName = path;
  const bool png = CountsAs(path, ".png");
  // PDF/A-1 allows no soft masks: a PNG with an alpha channel is flattened
  // onto white and saved again.
  const bool flatten = png && Settings.pdfaEnabled && PngNeedsSoftMask(path);
  const bool resave = NeedsResave() || flatten;
  if (!Settings.logImageDetails && !Settings.useImageDpi && !resave) return true;
  DecodedImage decoded;
  imaging::Image& image = decoded.image;
  // Details and resolution come from the header; pixels are decoded only
  // for a re-save.
  bool loaded = resave ? imaging::Load(image, path, png ? imaging::kFormatPng : imaging::kFormatJpeg, 0)
                       : imaging::LoadInfo(image, path, png ? imaging::kFormatPng : imaging::kFormatJpeg);
  if (!loaded) {
    FailImage(doc, path, ImageFailureText(image, png ? "PNG image load failed" : "JPG image load failed").c_str());
    return false;
  }
  if (resave && !imaging::IsValid(image)) {
    FailImage(doc, path, png ? "PNG image not valid" : "JPG image not valid");
    return false;
  }
  if (Settings.logImageDetails) LogDetails(image, false, 0);
  if (Settings.useImageDpi)
    CurrentDpi = DotsPerInch{static_cast<unsigned>(image.xDpi), static_cast<unsigned>(image.xDpi)};
  if (!resave) return true;
  if (flatten && !FlattenAlphaOnWhite(image)) {
    FailImage(doc, path, "PNG could not be manipulated");
    return false;
  }
  // A JPEG or PNG stays in its own format, a JPEG at the re-compression
  // quality.
  const TempImageFormat own{png ? kSavePng : kSaveJpeg, Settings.jpegQuality};
  if (!ConvertToTempImage(image, embedName, own)) {
    embedName = path;
    FailImage(doc, path, png ? "PNG could not be manipulated" : "JPG could not be manipulated");
    return false;
  }
  AddTempFile(embedName);
  return true;
}

struct RawBitmap {
  uint32_t width = 0, height = 0, bytesPerRow = 0, topFirst = 0;
  std::vector<unsigned char> bits;
};

bool ReadCcittRaw(const char* path, RawBitmap* raw) {
  FILE* file = OpenRegularStreamForRead(path);
  if (file == nullptr) return false;
  unsigned char header[16];
  bool ok = fread(header, 1, sizeof header, file) == sizeof header;
  if (ok) {
    auto le32 = [&](int at) {
      return static_cast<uint32_t>(header[at]) | (static_cast<uint32_t>(header[at + 1]) << 8) |
             (static_cast<uint32_t>(header[at + 2]) << 16) | (static_cast<uint32_t>(header[at + 3]) << 24);
    };
    raw->width = le32(0);
    raw->height = le32(4);
    raw->bytesPerRow = le32(8);
    raw->topFirst = le32(12);
    uint64_t size = static_cast<uint64_t>(raw->bytesPerRow) * raw->height;
    ok = raw->width > 0 && raw->height > 0 && raw->bytesPerRow == (raw->width + 7) / 8 && size <= (1ull << 31);
    if (ok) {
      raw->bits.assign(static_cast<size_t>(size), 0);
      ok = fread(raw->bits.data(), 1, raw->bits.size(), file) == raw->bits.size();
    }
  }
  fclose(file);
  return ok;
}

// After a load with the handler removed: a recorded error goes to the
// failure policy, or is raised as the library's own error.
bool LoadSucceeded(HPDF_Doc doc, HPDF_Image image, const char* embedName, const PdfExtError* err) {
  HPDF_STATUS code = HPDF_GetError(doc);
  HPDF_STATUS detail = HPDF_GetErrorDetail(doc);
  if (code == 0 && image != nullptr) return true;
  if (code == 0) code = (err && err->code) ? err->code : HPDF_INVALID_IMAGE;
  if (err && err->text[0]) LogLine("ERROR: %s: %s", embedName, err->text);
  if (HandleFailedImage(doc, embedName, PdfErrorName(static_cast<uint32_t>(code)))) {
    HPDF_ResetError(doc);
    return false;
  }
  HPDF_ResetError(doc);
  RaisePdfError(code, detail);
}

// Embeds one file, written in format (kSaveJpeg, kSavePng, kSaveCcittRaw),
// or, for 0, of the kind its name or the input's tells; null when the
// failure policy took it (or, for a native metafile, when there is no PDF
// image).
HPDF_Image EmbedFile(HPDF_Doc doc, const char* inputPath, const char* embedName, int format, const char* missingText) {
  PdfExtError err;
  HPDF_Image image = nullptr;
  const bool jpeg = format != 0 ? format == kSaveJpeg
                                : EndsWithNoCase(embedName, ".jpg") || IsSupportedImageFile(inputPath, ".jpg");
  const bool png = format != 0 ? format == kSavePng
                               : EndsWithNoCase(embedName, ".png") || IsSupportedImageFile(inputPath, ".png");
  const bool ccitt = format != 0 ? format == kSaveCcittRaw : EndsWithNoCase(embedName, ".ccitt");
  if (jpeg) {
    ErrorHandlerRemoved removed(doc);
    image = LoadDelayedJpegImage(doc, embedName, &err);
  } else if (png) {
    if (!FileExists(embedName)) {
      FailImage(doc, embedName, missingText);
      return nullptr;
    }
    ErrorHandlerRemoved removed(doc);
    image = LoadDelayedPngImage(doc, embedName, &err);
  } else if (ccitt) {
    if (!FileExists(embedName)) {
      FailImage(doc, embedName, missingText);
      return nullptr;
    }
    RawBitmap raw;
    if (!ReadCcittRaw(embedName, &raw)) {
      FailImage(doc, embedName, "Could not load in CCITT image data");
      return nullptr;
    }
    ErrorHandlerRemoved removed(doc);
    image = LoadPackedBilevelImage(doc, raw.bits.data(), raw.width, raw.height, raw.bytesPerRow, raw.topFirst != 0,
                                   &err);
  } else {
    FailImage(doc, embedName, kUnknownTypeText);
    return nullptr;
  }
  return LoadSucceeded(doc, image, embedName, &err) ? image : nullptr;
}

HPDF_Image EmbedCcittStrip(HPDF_Doc doc, const char* inputPath, const imaging::CcittG4Strip& strip,
                           const char* frameName) {
  PdfExtError err;
  CcittStripSource source{inputPath, strip.offset, strip.length, strip.fileSize, strip.width, strip.height,
                          strip.minIsBlack};
  HPDF_Image image;
  {
    ErrorHandlerRemoved removed(doc);
    image = LoadDelayedCcittImage(doc, source, &err);
  }
  return LoadSucceeded(doc, image, frameName, &err) ? image : nullptr;
}

// The EMF to be drawn natively still reads as a metafile.
bool EmfOpens(const char* path) {
  gdi::EmfFile emf;
  return gdi::ReadEmfFile(path, emf) == gdi::kEmfOk;
}

bool PassesMinimumSize(unsigned width, unsigned height, int frame, int frames) {
  long w = static_cast<long>(width), h = static_cast<long>(height);
  long minW = Settings.minImageWidth, minH = Settings.minImageHeight;
  if (w < minW) {
    if (frames == 1) {
      LogLine("Skipping image: width %ld < min required image width %ld", w, minW);
    } else {
      LogLine("Skipping image frame %d: width %ld < min required image width %ld", frame + 1, w, minW);
    }
    return false;
  }
  if (h < minH) {
    if (frames == 1) {
      LogLine("Skipping image: height %ld < min required image height %ld", h, minH);
    } else {
      LogLine("Skipping image frame %d: height %ld < min required image height %ld", frame + 1, h, minH);
    }
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> PngFilesEmbeddedDirectly(int first, int last) {
  std::vector<std::string> paths;
  if (NeedsResave()) return paths;
  for (int i = first; i <= last && i < ImageList.imageCount; ++i) {
    const char* path = ImageList.imagePaths[i];
    // The JPEG test comes first, as in the embedding.
    if (CountsAs(path, ".png") && !CountsAs(path, ".jpg")) paths.emplace_back(path);
  }
  return paths;
}

bool ConvertImageSlot(HPDF_Doc doc, int slot, ImageStepOutcome* outcome) {
  const char* path = ImageList.imagePaths[slot];
  // The slot may name a temporary EMF for a while; failures and the Bates
  // text keep the image's own name.
  const std::string sourcePath = path;
  LogLine("%04d: [%s]", slot + 1, path);
  CurrentDpi = DotsPerInch{static_cast<unsigned>(Settings.defaultDpi), static_cast<unsigned>(Settings.defaultDpi)};

  if (!FileExists(path)) {
    FailImage(doc, path, "Image does not exist");
    return true;
  }

  std::string embedName;
  int frames = 0;
  std::vector<FramePlan> plan;
  MetafileInput metafile;
  if (CountsAs(path, ".jpg") || CountsAs(path, ".png")) {
    if (!PrepareJpegOrPng(doc, path, embedName)) return true;
    frames = 1;
  } else {
    const RasterType* type = nullptr;
    for (const RasterType& candidate : kRasterTypes)
      if (CountsAs(path, candidate.extension)) {
        type = &candidate;
        break;
      }
    if (type == nullptr && (CountsAs(path, ".wmf") || CountsAs(path, ".emf"))) {
      metafile = PrepareMetafileInput(doc, slot, slot == outcome->First(), embedName);
      if (metafile.route == MetafileRoute::kTaken) return true;
      // The document is saved before this image, which starts the next one.
      if (metafile.route == MetafileRoute::kSplit) return false;
      frames = 1;
    } else if (type == nullptr) {
      FailImage(doc, path, kUnknownTypeText);
      return true;
    } else {
      frames = PrepareRaster(doc, path, *type, embedName, &plan);
      if (frames == 0) return true;
    }
  }
  // Whatever happens to the image from here, a converted WMF's slot names
  // the WMF again when it is done.
  struct SlotRestore {
    int slot;
    ~SlotRestore() { FinishMetafileInput(slot); }
  } restore{slot};

  for (int k = 0; k < frames; ++k) {
    const FramePlan* frame = static_cast<size_t>(k) < plan.size() ? &plan[static_cast<size_t>(k)] : nullptr;
    std::string file = embedName;
    char missing[80] = "Image does not exist";
    if (frames > 1) snprintf(missing, sizeof missing, "Image frame %d of %d does not exist", k + 1, frames);
    const bool passThrough = frame != nullptr && frame->passThrough;
    if (k > 0 && (frame == nullptr || frame->file.empty())) {
      // The frame could not be read: the failure names the file it would have had.
      std::string expected = embedName;
      const size_t dot = embedName.rfind('.');
      WriteFrameSuffix(expected, k, dot != std::string::npos ? embedName.c_str() + dot : "");
      const std::string failure = frame != nullptr ? frame->failure : "";
      FailImage(doc, expected.c_str(), failure.empty() ? missing : failure.c_str());
      continue;
    }
    if (k > 0) file = frame->file;
    const bool native = metafile.route == MetafileRoute::kNative;
    unsigned width = 0, height = 0;
    HPDF_Image image = nullptr;
    if (native) {
      if (!EmfOpens(file.c_str())) {
        FailImage(doc, file.c_str(), "EMF open failure");
        continue;
      }
      width = static_cast<unsigned>(metafile.width);
      height = static_cast<unsigned>(metafile.height);
    } else {
      image = passThrough ? EmbedCcittStrip(doc, path, plan[static_cast<size_t>(k)].strip, file.c_str())
                          : EmbedFile(doc, path, file.c_str(), frame != nullptr ? frame->format : 0, missing);
      if (image == nullptr) continue;
      width = HPDF_Image_GetWidth(image);
      height = HPDF_Image_GetHeight(image);
    }
    if (!PassesMinimumSize(width, height, k, frames)) continue;

    PlacedImage placed;
    ComposePage(doc, slot, k, file.c_str(), image, width, height, native ? metafile.dpi : 0, &placed);
    if (native && !placed.nativeDrawn) {
      // The page stays; the image itself goes to the policy by its own name.
      FinishMetafileInput(slot);
      FailImage(doc, sourcePath.c_str(), "RenderEMF failed");
      continue;
    }
    DrawStamp(doc, placed.page);
    outcome->MarkPage(slot);
    if (Settings.batesFormat[0] != '\0') DrawBatesText(placed.page, sourcePath.c_str(), Document.DocumentStartTime);
    if (placed.outlineItem != nullptr && placed.destination != nullptr) {
      HPDF_Outline_SetDestination(placed.outlineItem, placed.destination);
      CheckPdf();
    }
  }
  return true;
}
