#include "job/metafile_step.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "gdi/codepages.h"
#include "gdi/mapping.h"
#include "gdi/player.h"
#include "gdi/wmf_reader.h"
#include "gdi/wmf_to_emf.h"
#include "imaging/image.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/failure_policy.h"
#include "job/image_adjust.h"
#include "job/input_type.h"
#include "job/job_state.h"
#include "job/temp_files.h"
#include "metafile/converter.h"
#include "platform/ascii.h"
#include "platform/files.h"

int metaMarginLeft = 0;
int metaMarginTop = 0;
int metaMarginRight = 0;
int metaMarginBottom = 0;
bool MetafileFromWmf = false;

namespace {

// What "the screen" reports: the reference device's 96 dpi.
constexpr int kScreenDpi = 96;
// Characters of a split value.
constexpr size_t kSplitValueMax = 100;

// The failure texts of one kind of metafile: an input image or the stamp.
struct MetafileMessages {
  const char* wmfOpen;
  const char* placeableOpen;
  const char* wmfMemory;
  const char* wmfConvert;
  const char* emfSave;
  const char* bounds;
  const char* emfOpen;
  const char* bitmapMemory;
  const char* play;
  const char* converted;
};

const MetafileMessages kInputMessages = {
    "WMF could not be opened",
    "WMF (placeable type) could not be opened",
    "Could not allocate enough memory to convert WMF to EMF",
    "Could not convert WMF to EMF",
    "Could not save EMF from converted WMF data",
    "GetEMFBounds failed",
    "EMF could not be opened",
    "Could not allocate enough memory to create image from EMF",
    "Windows could not process EMF file",
    "EMF could not be converted",
};

const MetafileMessages kStampMessages = {
    "WMF stamp image could not be opened",
    "WMF (placeable type) stamp image could not be opened",
    "Could not allocate enough memory to convert WMF stamp image to EMF",
    "Could not convert WMF stamp image to EMF",
    "Could not save EMF from converted WMF stamp image data",
    "GetEMFBounds for stamp image failed",
    "EMF stamp image could not be opened",
    "Could not allocate enough memory to create stamp image from EMF",
    "Windows could not process EMF stamp image file",
    "EMF stamp image could not be converted",
};

// The source WMF of the image in progress, while its slot names the
// temporary EMF.
std::string SourceWmf;

bool CountsAs(const char* path, const char* extension) {
  return EndsWithNoCase(path, extension) || IsSupportedImageFile(path, extension);
}

// Owns a decoded image for the length of one branch.
struct DecodedImage {
  imaging::Image image;
  ~DecodedImage() { imaging::Destroy(image); }
};

// A metafile's size in pixels and resolution, as far as it is known.
struct MetafileSize {
  int width = 0;
  int height = 0;
  int dpi = 0;
  bool byBounds = false;  // the size is the header's bounds: they, not the frame, fill the page
};

// The size in pixels of the metafile the native route draws next.
MetafileSize NativeSize;

void SetMargins(int left, int top, int right, int bottom) {
  metaMarginLeft = left;
  metaMarginTop = top;
  metaMarginRight = right;
  metaMarginBottom = bottom;
}

void LogMargins(const char* indent) {
  if (Settings.logImageDetails)
    LogLine("%sMeta-margins: %d %d %d %d", indent, metaMarginLeft, metaMarginTop, metaMarginRight, metaMarginBottom);
}

// Reads a WMF, takes the placeable header's size, resolution and margins,
// and writes the EMF it becomes under a new temporary name. nullptr on
// success, else the failure's text.
const char* ConvertWmf(const char* path, const MetafileMessages& m, bool keepLogicalUnits, std::string& emfName,
                       MetafileSize* size) {
  emfName.clear();
  if (!FileExists(path)) return m.wmfOpen;
  const bool placeable = IsPlaceableWmf(path);
  gdi::Wmf wmf;
  int read = gdi::ReadWmfFile(path, wmf);
  if (read == gdi::kWmfErrMemory) return m.wmfMemory;
  if (read != gdi::kWmfOk) {
    LogLine("ERROR: %s: %s", path, wmf.lastError);
    return placeable ? m.placeableOpen : m.wmfOpen;
  }
  if (wmf.warning[0] != '\0') LogLine("Warning: %s: %s", path, wmf.warning);
  if (wmf.placeable.present) {
    const gdi::WmfPlaceable& box = wmf.placeable;
    int width = box.right - box.left;
    int height = box.bottom - box.top;
    if (Settings.metaMargins) {
      const int horizontal = std::abs(static_cast<int>(box.left));
      const int vertical = std::abs(static_cast<int>(box.top));
      SetMargins(horizontal, vertical, horizontal, vertical);
      LogMargins("");
      width += 2 * horizontal;
      height += 2 * vertical;
    } else {
      SetMargins(0, 0, 0, 0);
    }
    size->width = width;
    size->height = height;
    size->dpi = box.inch;
    if (Settings.logImageDetails)
      LogLine("%ld x %ld (%ld DPI)", static_cast<long>(width), static_cast<long>(height), static_cast<long>(box.inch));
  }
  gdi::WmfToEmfOptions options;
  options.mode = keepLogicalUnits ? gdi::kWmfKeepLogicalUnits : gdi::kWmfFitReferenceDevice;
  gdi::EmfFromWmf emf;
  int converted = gdi::ConvertWmfToEmf(wmf, options, emf);
  if (converted == gdi::kWmfConvertErrMemory || converted == gdi::kWmfConvertErrTooLarge) return m.wmfMemory;
  if (converted != gdi::kWmfConvertOk) return m.wmfConvert;
  if (!keepLogicalUnits && (size->width <= 0 || size->height <= 0)) {
    // Without a placeable box the page is the WMF's window as the converted
    // EMF frames it, so it keeps the WMF's proportions and shows all of it.
    const double pxPerHundredthX = gdi::kRefDevicePixelsX / (100.0 * gdi::kRefDeviceMillimetersX);
    const double pxPerHundredthY = gdi::kRefDevicePixelsY / (100.0 * gdi::kRefDeviceMillimetersY);
    const int64_t width = std::llround((static_cast<double>(emf.frame[2]) - emf.frame[0]) * pxPerHundredthX);
    const int64_t height = std::llround((static_cast<double>(emf.frame[3]) - emf.frame[1]) * pxPerHundredthY);
    if (width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX) {
      SetMargins(0, 0, 0, 0);
      size->width = static_cast<int>(width);
      size->height = static_cast<int>(height);
      size->dpi = kScreenDpi;
      if (Settings.logImageDetails)
        LogLine("%ld x %ld (%ld dpi)", static_cast<long>(width), static_cast<long>(height), static_cast<long>(size->dpi));
    }
  }
  if (!MakeTempFileName(emfName, ".emf")) return m.emfSave;
  if (gdi::WriteEmfFile(emf, emfName.c_str()) != gdi::kWmfConvertOk) {
    unlink(emfName.c_str());
    return m.emfSave;
  }
  return nullptr;
}

// The resolution the header states: pixels of the reference device over
// its width in inches, rounded, with 99 and 1 (modulo 100) moved to the
// round hundred. A width of 0 mm or less, or a result below 1, gives the
// screen's resolution.
int HeaderDpi(const gdi::EmfHeader& header) {
  if (header.millimeters.cx <= 0) return kScreenDpi;
  double d = static_cast<double>(header.device.cx) / (static_cast<double>(header.millimeters.cx) / 25.4);
  if (!std::isfinite(d) || d < 1.0 || d > 1e9) return kScreenDpi;
  int dpi = static_cast<int>(d);
  if (d - dpi >= 0.5) ++dpi;
  const int r = dpi % 100;
  if (r == 99) ++dpi;
  if (r == 1) --dpi;
  return dpi < 1 ? kScreenDpi : dpi;
}

bool FitsInt(int64_t value) { return value >= 1 && value <= INT_MAX; }

// The largest bitmap a metafile may take, in pixels.
int64_t PixelLimit(float megapixels) {
  double limit = static_cast<double>(megapixels) * 1024.0 * 1024.0;
  if (!(limit > 0)) return 0;
  return limit >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int64_t>(limit);
}

// The whole percentage (99 down to 2) at which a bitmap of width x height
// first fits the limit; 100 when it fits as it is.
int LimitPercent(int64_t width, int64_t height, int64_t limit) {
  if (width * height <= limit) return 100;
  int p = 99;
  while (p > 2 && (width * p / 100) * (height * p / 100) > limit) --p;
  return p;
}

// Rasterising settings of an input image or of the stamp.
struct RasterRules {
  float maxMegapixels;
  float scalePercent;
  float verticalScale;  // 1.0 for the stamp
};

// The playback rectangle on which the header's bounds fill `bounds`.
gdi::RectL BoundsOntoRect(const gdi::EmfHeader& h, const gdi::RectL& bounds) {
  double left = bounds.left, top = bounds.top, right = bounds.right, bottom = bounds.bottom;
  if (!gdi::BoundsOntoRect(h, left, top, right, bottom)) return bounds;
  auto edge = [](double v) {
    if (!(v > -1e9)) return int32_t{-1000000000};
    if (v > 1e9) return int32_t{1000000000};
    return static_cast<int32_t>(std::lround(v));
  };
  gdi::RectL r;
  r.left = edge(left);
  r.top = edge(top);
  r.right = edge(right);
  r.bottom = edge(bottom);
  return r;
}

// Plays the metafile into a white bitmap of size (shrunk first to the
// megapixel limit). nullptr on success, else the failure's text.
const char* Rasterise(const char* path, const gdi::EmfFile& emf, MetafileSize size, const RasterRules& rules,
                      const MetafileMessages& m, imaging::Image& image) {
  int64_t width = size.width, height = size.height;
  const int64_t limit = PixelLimit(rules.maxMegapixels);
  if (width * height > limit) {
    const int p = LimitPercent(width, height, limit);
    width = width * p / 100;
    height = height * p / 100;
    // Even the smallest step leaves too large a bitmap: nothing is allocated.
    if (width * height > limit || width < 1 || height < 1) return m.bitmapMemory;
    metaMarginLeft = metaMarginLeft * p / 100;
    metaMarginTop = metaMarginTop * p / 100;
    metaMarginRight = metaMarginRight * p / 100;
    metaMarginBottom = metaMarginBottom * p / 100;
    if (Settings.logImageDetails) LogLine("Scaled to %ld x %ld", static_cast<long>(width), static_cast<long>(height));
  }
  int64_t drawnHeight = height;
  if (rules.verticalScale != 1.0f) {
    double scaled = static_cast<double>(height) * rules.verticalScale;
    drawnHeight = !(scaled > 0) ? 0 : scaled >= INT_MAX ? INT_MAX : static_cast<int64_t>(scaled);
  }
  gdi::RectL rect;
  rect.left = metaMarginLeft;
  rect.top = metaMarginTop;
  rect.right = static_cast<int32_t>(std::max<int64_t>(rect.left, width - metaMarginRight));
  rect.bottom = static_cast<int32_t>(std::max<int64_t>(rect.top, drawnHeight - metaMarginBottom));
  if (!gdi::CreateWhiteBitmap(static_cast<uint32_t>(width), static_cast<uint32_t>(height), image)) {
    LogLine("ERROR: %s", imaging::LastError(image));
    return m.bitmapMemory;
  }
  if (size.byBounds) rect = BoundsOntoRect(emf.header, rect);
  gdi::PlaybackOptions options;
  options.fontQuality = Settings.metaBitmapFontQuality;
  char error[gdi::kPlayErrorTextSize] = {};
  if (gdi::PlayEmf(emf, image, rect, options, error, sizeof error) != gdi::kPlayOk) {
    LogLine("ERROR: %s", error);
    return m.play;
  }
  // Records that could not be played were skipped, as GDI plays on.
  if (error[0] != '\0') LogLine("Warning: %s: %s", path, error);
  if (rules.scalePercent < 100.0f) {
    const uint32_t w = static_cast<uint32_t>(static_cast<double>(width) * rules.scalePercent / 100.0);
    const uint32_t h = static_cast<uint32_t>(static_cast<double>(height) * rules.scalePercent / 100.0);
    if (w > 0 && h > 0) imaging::Resample(image, w, h);
  }
  return nullptr;
}

// Reads the EMF (unless emf holds it) and works out its size unless the
// WMF header gave it.
// nullptr on success, else the failure's text.
const char* MeasureEmf(const char* path, const MetafileMessages& m, const char* detailsIndent, gdi::EmfFile& emf,
                       MetafileSize* size) {
  const bool sized = size->width > 0 && size->height > 0;
  // The split test may have read the file already.
  if (emf.bytes.empty() && gdi::ReadEmfFile(path, emf) != gdi::kEmfOk) {
    LogLine("ERROR: %s: %s", path, emf.lastError);
    return sized ? m.emfOpen : m.bounds;
  }
  if (emf.warning[0] != '\0') LogLine("Warning: %s: %s", path, emf.warning);
  if (size->dpi == 0) size->dpi = kScreenDpi;
  if (sized) return nullptr;
  if (!GetEmfSize(emf, &size->width, &size->height, &size->dpi)) return m.bounds;
  const gdi::RectL& b = emf.header.bounds;
  size->byBounds = !Settings.useEmfDeviceSize && !Settings.useEmfFrameSize && b.right >= b.left && b.bottom >= b.top;
  if (Settings.logImageDetails)
    LogLine("%s%ld x %ld (%ld dpi)", detailsIndent, static_cast<long>(size->width), static_cast<long>(size->height),
            static_cast<long>(size->dpi));
  return nullptr;
}

// A text record's characters as one byte string in code page 1252 (a
// blank for what it cannot show), up to the first NUL.
std::string SplitTextOf(const gdi::EmfRecord& record) {
  std::string text;
  auto add = [&text](char16_t unit, bool wide) {
    int byte = !wide || unit < 0x80 ? static_cast<int>(unit & 0xFF) : gdi::UnicodeToCodePageByte(unit, 1252);
    text += static_cast<char>(byte < 0 ? ' ' : byte);
  };
  if (record.type == gdi::kEmrExtTextOutA || record.type == gdi::kEmrExtTextOutW) {
    std::optional<gdi::EmfExtTextOut> out = gdi::ReadExtTextOut(record);
    if (!out) return text;
    for (uint32_t i = 0; i < out->text.chars; ++i) add(out->text.Unit(i), out->text.wide);
  } else if (record.type == gdi::kEmrSmallTextOut) {
    std::optional<gdi::EmfSmallText> small = gdi::ReadSmallTextOut(record);
    if (!small) return text;
    for (uint32_t i = 0; i < small->chars; ++i) add(small->Unit(i), !small->smallChars);
  }
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The marked text of a metafile against the current split value: true
// when a known value changes. With stopAtChange off every marked text is
// taken, so the last one becomes the current value.
bool MetaTextChanged(const gdi::EmfFile& emf, bool stopAtChange) {
  const std::string before = JobResetState.splitValue;
  for (const gdi::EmfRecord& record : gdi::EmfRecords(emf)) {
    if (record.type != gdi::kEmrExtTextOutA && record.type != gdi::kEmrExtTextOutW &&
        record.type != gdi::kEmrSmallTextOut)
      continue;
    if (CheckSplitText(SplitTextOf(record).c_str()) && stopAtChange) break;
  }
  return !before.empty() && before != JobResetState.splitValue;
}

// The native page takes the raster route's page size: the size of the
// bitmap that route would make, shrunk to the megapixel limit and by the
// scale percentage.
void RasterPageSize(MetafileInput* input) {
  int64_t width = input->width, height = input->height;
  const int p = LimitPercent(width, height, PixelLimit(Settings.metaImageMaxMP));
  width = width * p / 100;
  height = height * p / 100;
  if (width < 1 || height < 1) return;  // the raster route fails there; the native page keeps its size
  if (Settings.metaImageScale < 100.0f) {
    const auto w = static_cast<int64_t>(static_cast<double>(width) * Settings.metaImageScale / 100.0);
    const auto h = static_cast<int64_t>(static_cast<double>(height) * Settings.metaImageScale / 100.0);
    if (w > 0 && h > 0) width = w, height = h;
  }
  input->width = static_cast<int>(width);
  input->height = static_cast<int>(height);
}

// The steps of an input image; nullptr on success, else the failure's text.
const char* PrepareInput(const char* path, bool firstOfDocument, std::string& embedName, MetafileInput* input,
                         std::string& emfPath) {
  MetafileSize size;
  emfPath = path;
  if (CountsAs(path, ".wmf")) {
    std::string emfName;
    const bool native = Settings.metaToNativePDF != 0;
    // Both routes draw the same EMF, framed by the WMF's window.
    const char* failure = ConvertWmf(path, kInputMessages, false, emfName, &size);
    if (failure != nullptr) return failure;
    AddTempFile(emfName);
    MetafileFromWmf = native;
    emfPath = emfName;
  }
  gdi::EmfFile emf;
  if (Settings.metaToNativePDF && Settings.metaSplitMarker[0] != '\0') {
    // The first image of a document is never deferred, so every image is
    // placed and no metafile can split the output without end.
    if (gdi::ReadEmfFile(emfPath.c_str(), emf) == gdi::kEmfOk && MetaTextChanged(emf, !firstOfDocument) &&
        !firstOfDocument) {
      LogLine("Note: Detected meta split text change in this image - will not process this image until have saved PDF");
      input->route = MetafileRoute::kSplit;
      return nullptr;
    }
  }
  if (const char* failure = MeasureEmf(emfPath.c_str(), kInputMessages, "", emf, &size)) return failure;
  input->width = size.width;
  input->height = size.height;
  input->dpi = size.dpi;
  if (Settings.metaToNativePDF) {
    if (Settings.useImageDpi) CurrentDpi = DotsPerInch{static_cast<unsigned>(size.dpi), static_cast<unsigned>(size.dpi)};
    embedName = emfPath;
    NativeSize = size;
    RasterPageSize(input);
    input->route = MetafileRoute::kNative;
    return nullptr;
  }
  DecodedImage decoded;
  const RasterRules rules{Settings.metaImageMaxMP, Settings.metaImageScale, Settings.metaVerticalRenderScale};
  if (const char* failure = Rasterise(path, emf, size, rules, kInputMessages, decoded.image)) return failure;
  if (Settings.useImageDpi)
    CurrentDpi = DotsPerInch{static_cast<unsigned>(decoded.image.xDpi), static_cast<unsigned>(decoded.image.xDpi)};
  if (!ConvertToTempImage(decoded.image, embedName)) return kInputMessages.converted;
  AddTempFile(embedName);
  input->route = MetafileRoute::kRaster;
  return nullptr;
}

}  // namespace

bool GetEmfSize(const gdi::EmfFile& emf, int* width, int* height, int* dpi) {
  const gdi::EmfHeader& h = emf.header;
  SetMargins(0, 0, 0, 0);
  const int headerDpi = HeaderDpi(h);
  if (Settings.logImageDetails) {
    LogLine("  Reference device resolution (pixels): %d x %d", h.device.cx, h.device.cy);
    LogLine("  Reference device resolution (millimeters): %d x %d", h.millimeters.cx, h.millimeters.cy);
    LogLine("  Bounds (device units):   (%d,%d) (%d,%d)", h.bounds.left, h.bounds.top, h.bounds.right, h.bounds.bottom);
    LogLine("  Frame (.01 millimeters): (%d,%d) (%d,%d)", h.frame.left, h.frame.top, h.frame.right, h.frame.bottom);
  }
  int64_t w = 0, ht = 0;
  if (Settings.useEmfDeviceSize) {
    w = h.device.cx;
    ht = h.device.cy;
  } else if (Settings.useEmfFrameSize) {
    const double frameW = (static_cast<double>(h.frame.right) - h.frame.left) * headerDpi / 2540.0;
    const double frameH = (static_cast<double>(h.frame.bottom) - h.frame.top) * headerDpi / 2540.0;
    w = frameW >= INT_MAX ? int64_t{INT_MAX} + 1 : static_cast<int64_t>(frameW);
    ht = frameH >= INT_MAX ? int64_t{INT_MAX} + 1 : static_cast<int64_t>(frameH);
  } else if (h.bounds.right < h.bounds.left || h.bounds.bottom < h.bounds.top) {
    // Empty bounds: nothing is drawn. The page is the frame's size, blank,
    // as other readers show it, rather than a page of no size.
    const double frameW = std::fabs(static_cast<double>(h.frame.right) - h.frame.left) * headerDpi / 2540.0;
    const double frameH = std::fabs(static_cast<double>(h.frame.bottom) - h.frame.top) * headerDpi / 2540.0;
    w = frameW >= INT_MAX ? int64_t{INT_MAX} + 1 : std::max<int64_t>(1, std::llround(frameW));
    ht = frameH >= INT_MAX ? int64_t{INT_MAX} + 1 : std::max<int64_t>(1, std::llround(frameH));
  } else {
    w = std::llabs(static_cast<int64_t>(h.bounds.right) - h.bounds.left) + 1;
    ht = std::llabs(static_cast<int64_t>(h.bounds.bottom) - h.bounds.top) + 1;
    if (Settings.metaMargins) {
      const int64_t horizontal = std::llabs(static_cast<int64_t>(h.bounds.left));
      const int64_t vertical = std::llabs(static_cast<int64_t>(h.bounds.top));
      if (!FitsInt(horizontal + 1) || !FitsInt(vertical + 1)) return false;
      SetMargins(static_cast<int>(horizontal), static_cast<int>(vertical), static_cast<int>(horizontal),
                 static_cast<int>(vertical));
      LogMargins("  ");
      w += 2 * horizontal;
      ht += 2 * vertical;
    }
  }
  // Sizes are worked out in 64 bits; one that no int holds gives no size.
  if (!FitsInt(w) || !FitsInt(ht)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(ht);
  *dpi = headerDpi;
  return true;
}

bool CheckSplitText(const char* text) {
  const char* marker = Settings.metaSplitMarker;
  const size_t markerLength = strlen(marker);
  if (markerLength == 0 || strncmp(text, marker, markerLength) != 0) return false;
  const std::string before = JobResetState.splitValue;
  memset(JobResetState.splitValue, 0, sizeof JobResetState.splitValue);
  snprintf(JobResetState.splitValue, kSplitValueMax + 1, "%s", text + markerLength);
  JobResetState.splitValueLength = static_cast<int>(strlen(JobResetState.splitValue));
  return !before.empty() && before != JobResetState.splitValue;
}

MetafileInput PrepareMetafileInput(HPDF_Doc doc, int slot, bool firstOfDocument, std::string& embedName) {
  MetafileFromWmf = false;
  SourceWmf.clear();
  const std::string path = ImageList.imagePaths[slot];
  MetafileInput input;
  embedName.clear();
  std::string emfPath;
  const char* failure = PrepareInput(path.c_str(), firstOfDocument, embedName, &input, emfPath);
  const bool converted = emfPath != path;
  if (failure == nullptr && input.route == MetafileRoute::kNative && converted) {
    // The slot names the temporary EMF until the image is drawn.
    SourceWmf = path;
    snprintf(ImageList.imagePaths[slot], sizeof ImageList.imagePaths[slot], "%s", emfPath.c_str());
  } else if (converted) {
    // Rasterised, deferred or failed: a converted WMF's EMF is no longer
    // needed (a deferred one is converted again in the next PDF).
    unlink(emfPath.c_str());
  }
  if (failure != nullptr) {
    input.route = MetafileRoute::kTaken;
    if (!HandleFailedImage(doc, path.c_str(), failure)) RaiseJobError(failure, path.c_str());
  }
  return input;
}

void FinishMetafileInput(int slot) {
  if (SourceWmf.empty()) return;
  char* slotPath = ImageList.imagePaths[slot];
  if (strcmp(slotPath, SourceWmf.c_str()) != 0 && EndsWithNoCase(slotPath, ".emf")) unlink(slotPath);
  snprintf(slotPath, sizeof ImageList.imagePaths[slot], "%s", SourceWmf.c_str());
  SourceWmf.clear();
}

int RenderNativeMetafile(const char* path, HPDF_Doc doc, HPDF_Page page, float left, float bottom, float width,
                         float height, int dpi) {
  SetMetaFromWmf(MetafileFromWmf ? 1 : 0);
  SetMetaBoundsFillBox(NativeSize.byBounds ? 1 : 0);
  SetMetaPageDpi(CurrentDpi.x, CurrentDpi.y);
  SetExtractedImageSaver(Settings.extractedImagesPath[0] ? SaveExtractedImage : nullptr);
  // The raster route plays the frame into its bitmap inside the margins.
  if (NativeSize.width > 0 && NativeSize.height > 0) {
    const float sx = width / static_cast<float>(NativeSize.width);
    const float sy = height / static_cast<float>(NativeSize.height);
    left += static_cast<float>(metaMarginLeft) * sx;
    bottom += static_cast<float>(metaMarginBottom) * sy;
    width -= static_cast<float>(metaMarginLeft + metaMarginRight) * sx;
    height -= static_cast<float>(metaMarginTop + metaMarginBottom) * sy;
  }
  return RenderEMF(path, doc, page, left, bottom, width, height, dpi);
}

const char* SlotSourcePath(int slot) {
  return SourceWmf.empty() ? ImageList.imagePaths[slot] : SourceWmf.c_str();
}

const char* ConvertMetafileStamp(const char* stampPath) {
  const MetafileMessages& m = kStampMessages;
  MetafileSize size;
  std::string emfPath = stampPath;
  if (CountsAs(stampPath, ".wmf")) {
    if (const char* failure = ConvertWmf(stampPath, m, false, Document.StampEmfTempFile, &size)) RaiseJobError(failure, stampPath);
    emfPath = Document.StampEmfTempFile;
  }
  gdi::EmfFile emf;
  if (const char* failure = MeasureEmf(emfPath.c_str(), m, "  ", emf, &size)) RaiseJobError(failure, stampPath);
  DecodedImage decoded;
  const RasterRules rules{Settings.metaStampImageMaxMP, Settings.metaStampImageScale, 1.0f};
  if (const char* failure = Rasterise(stampPath, emf, size, rules, m, decoded.image)) RaiseJobError(failure, stampPath);
  if (!SaveTempImage(decoded.image)) RaiseJobError(m.converted, stampPath);
  return Document.StampTempFile.c_str();
}
