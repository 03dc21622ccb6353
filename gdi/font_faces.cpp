// FreeType faces: the shared library and face cache, face references, cairo
// font faces, design metrics and the LOGFONT size conversions.
#include <cairo-ft.h>
#include <ft2build.h>
#include <sys/stat.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gdi/fonts.h"
#include "gdi/fonts_internal.h"

namespace gdi {
namespace {

// FreeType's library and faces are reference counted but not thread-safe:
// every creation, reference and release goes through this lock.
std::mutex gFaceMutex;

// The library's memory functions live in static storage, so the library can
// be released by whoever drops the last reference (a face reference or a
// cairo font face), in any order at exit.
void* FtAlloc(FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); }
void FtFree(FT_Memory, void* block) { std::free(block); }
void* FtRealloc(FT_Memory, long, long newSize, void* block) {
  return std::realloc(block, static_cast<size_t>(newSize));
}
FT_MemoryRec_ gFtMemory = {nullptr, FtAlloc, FtFree, FtRealloc};

// The one library every face comes from. Each face reference also holds a
// reference to it, so it stays valid for as long as any face is in use.
FT_Library gLibrary = nullptr;

// Add evicts the least recently used entry at this limit. An evicted face stays open while a
// FontFace or cairo font face still references it.
constexpr size_t kCacheSize = 16;

// What tells a file apart from the one that was at its path before.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, so a link pointed at another file yields a new identity and Find
// drops the old entry. On false, id is left untouched.
bool IdentifyFile(const char* path, FileIdentity& id) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

struct CacheEntry {
  std::string path;
  int faceIndex = 0;
  FileIdentity file;
  FT_Face face = nullptr;
  uint64_t lastUse = 0;
};

// The process's FreeType library and its recently opened faces. The cache
// holds one reference to each face and one to the library.
class FaceCache {
 public:
  // Runs at exit, possibly while FontFace objects or cairo font faces remain. It drops just the
  // cache's own references; the remaining holders later release theirs through gLibrary, which is
  // therefore not reset. Faces go before the library, which FreeType needs to close them.
  ~FaceCache() {
    std::lock_guard<std::mutex> lock(gFaceMutex);
    for (CacheEntry& e : entries_) FT_Done_Face(e.face);
    entries_.clear();
    if (library_ != nullptr) FT_Done_Library(library_);
    library_ = nullptr;
  }

  // Caller holds gFaceMutex.
  FT_Library Library() {
    if (library_ == nullptr && !tried_) {
      // Set before the attempt, so after a failed start later calls return nullptr without trying
      // again.
      tried_ = true;
      FT_Library lib = nullptr;
      if (FT_New_Library(&gFtMemory, &lib) == 0) {
        // FT_New_Library gives a library without modules; without this step there would be no font
        // driver to open a file.
        FT_Add_Default_Modules(lib);
        FT_Set_Default_Properties(lib);
        library_ = lib;
        gLibrary = lib;
      }
    }
    return library_;
  }

  // Caller holds gFaceMutex. The face of the entry, nullptr when not cached;
  // an entry for a file that has since changed is dropped.
  FT_Face Find(const char* path, int faceIndex, const FileIdentity& file) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->faceIndex != faceIndex || it->path != path) continue;
      if (!(it->file == file)) {
        FT_Done_Face(it->face);
        // Erasing invalidates the iterator, so the loop must end here. Open then loads the new
        // file, while holders of the old face keep it through their own references.
        entries_.erase(it);
        return nullptr;
      }
      it->lastUse = ++clock_;
      return it->face;
    }
    return nullptr;
  }

  // Caller holds gFaceMutex. Takes over the creation reference of `face`.
  bool Add(const char* path, int faceIndex, const FileIdentity& file, FT_Face face) {
    // On false the caller still owns `face` and must close it, as Open does.
    try {
      if (entries_.size() >= kCacheSize) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const CacheEntry& a, const CacheEntry& b) { return a.lastUse < b.lastUse; });
        FT_Done_Face(oldest->face);
        entries_.erase(oldest);
      }
      CacheEntry e;
      e.path = path;
      e.faceIndex = faceIndex;
      e.file = file;
      e.face = face;
      e.lastUse = ++clock_;
      entries_.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

 private:
  FT_Library library_ = nullptr;
  bool tried_ = false;
  std::vector<CacheEntry> entries_;
  uint64_t clock_ = 0;
};

FaceCache& Cache() {
  static FaceCache cache;
  return cache;
}

// Caller holds gFaceMutex.
void ReferenceFace(FT_Face face) {
  FT_Reference_Face(face);
  FT_Reference_Library(gLibrary);
}

// Caller holds gFaceMutex. The library is released after the face, which
// needs it.
void ReleaseFace(FT_Face face) {
  FT_Done_Face(face);
  FT_Done_Library(gLibrary);
}

// Destroy callback for the user data set in CreateCairoFontFace; it must not run with gFaceMutex
// already held.
void ReleaseFaceForCairo(void* data) {
  std::lock_guard<std::mutex> lock(gFaceMutex);
  ReleaseFace(static_cast<FT_Face>(data));
}

// Mean of the non-zero advances of all glyphs, in font units; 0 when none.
int MeanAdvance(FT_Face face) {
  // Blocks keep the buffer on the stack: 600 glyphs take three calls, for 256, 256 and 88.
  constexpr FT_UInt kChunk = 256;
  FT_Fixed advances[kChunk];
  int64_t sum = 0;
  int64_t count = 0;
  FT_Long glyphs = face->num_glyphs;
  for (FT_Long first = 0; first < glyphs; first += kChunk) {
    FT_UInt n = static_cast<FT_UInt>(std::min<FT_Long>(kChunk, glyphs - first));
    // FT_LOAD_NO_SCALE asks for font units, so the face needs no size set. An error ends the scan,
    // and the mean covers the blocks read so far.
    if (FT_Get_Advances(face, static_cast<FT_UInt>(first), n, FT_LOAD_NO_SCALE, advances) != 0) break;
    for (FT_UInt i = 0; i < n; ++i) {
      if (advances[i] > 0) {
        sum += advances[i];
        ++count;
      }
    }
  }
  // Adding half the count rounds to the nearest unit: a sum of 7 over 2 glyphs gives (7 + 1) / 2 =
  // 4, not 3.
  return count > 0 ? static_cast<int>((sum + count / 2) / count) : 0;
}

}  // namespace

namespace detail {

void SetError(char* error, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(error, kFontErrorSize, fmt, args);
  va_end(args);
}

FontMetrics DeriveFontMetrics(const RawFontValues& raw) {
  FontMetrics m;
  m.unitsPerEm = raw.unitsPerEm > 0 ? raw.unitsPerEm : 1000;
  int ascent = 0;
  int descent = 0;
  // The first source with a positive total wins: OS/2 win values, then hhea, then the bounding
  // box. The hhea descender and the box's lower edge are normally negative, measured upwards from
  // the baseline, hence their sign change; winDescent is already a distance downwards.
  if (raw.hasOs2 && raw.winAscent + raw.winDescent > 0) {
    ascent = raw.winAscent;
    descent = raw.winDescent;
  } else if (raw.hheaAscender - raw.hheaDescender > 0) {
    ascent = raw.hheaAscender;
    descent = -raw.hheaDescender;
  } else if (raw.bboxYMax - raw.bboxYMin > 0) {
    ascent = raw.bboxYMax;
    descent = -raw.bboxYMin;
  }
  // A face lying wholly on one side of the baseline would give a negative part, which becomes 0.
  // If nothing usable remains, the em is split 4 to 1: 2048 units give 2048 * 4 / 5 = 1638 above
  // and 410 below.
  ascent = std::max(ascent, 0);
  descent = std::max(descent, 0);
  if (ascent + descent <= 0) {
    ascent = m.unitsPerEm * 4 / 5;
    descent = m.unitsPerEm - ascent;
  }
  m.ascent = ascent;
  m.descent = descent;
  if (raw.hasOs2 && raw.avgCharWidth > 0) m.averageWidth = raw.avgCharWidth;
  else if (raw.meanAdvance > 0) m.averageWidth = raw.meanAdvance;
  else m.averageWidth = std::max(m.unitsPerEm / 2, 1);
  // A maximum below the average, such as 0 for none, is raised to the average, so maxAdvance is at
  // least 1.
  m.maxAdvance = std::max(raw.maxAdvance, m.averageWidth);
  m.underlineThickness = raw.underlineThickness > 0 ? raw.underlineThickness : std::max(m.unitsPerEm / 20, 1);
  m.underlinePosition = raw.underlinePosition;
  if (raw.hasOs2 && raw.strikeoutSize > 0) {
    m.strikeoutSize = raw.strikeoutSize;
    m.strikeoutPosition = raw.strikeoutPosition;
  } else {
    m.strikeoutSize = m.underlineThickness;
    m.strikeoutPosition = m.ascent / 2;
  }
  m.fixedPitch = raw.fixedPitch;
  return m;
}

}  // namespace detail

// ---- face references ------------------------------------------------------------

FontFace::~FontFace() { Reset(); }

FontFace::FontFace(const FontFace& other) {
  std::lock_guard<std::mutex> lock(gFaceMutex);
  face_ = other.face_;
  if (face_ != nullptr) ReferenceFace(face_);
}

FontFace& FontFace::operator=(const FontFace& other) {
  if (this != &other) {
    FontFace copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FontFace::FontFace(FontFace&& other) noexcept : face_(other.face_) { other.face_ = nullptr; }

FontFace& FontFace::operator=(FontFace&& other) noexcept {
  if (this != &other) {
    // The old face must be released before face_ is overwritten, or its reference would be lost.
    // The incoming reference changes hands without touching any count.
    Reset();
    face_ = other.face_;
    other.face_ = nullptr;
  }
  return *this;
}

void FontFace::Reset() {
  if (face_ == nullptr) return;
  std::lock_guard<std::mutex> lock(gFaceMutex);
  ReleaseFace(face_);
  face_ = nullptr;
}

// The previous face is dropped before any check, so after a failure the object is empty and
// lastError_ holds the reason. The file is identified before the lock is taken; cache and FreeType
// work happens under it.
int FontFace::Open(const char* path, int faceIndex) {
  Reset();
  lastError_[0] = '\0';
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= kFontPathSize) {
    detail::SetError(lastError_, "no usable font path");
    return kFontErrOpen;
  }
  // FreeType keeps the face number in the low 16 bits of its index and a named instance of a
  // variable font above them, and treats a negative index as a query. This range therefore admits
  // plain faces only.
  if (faceIndex < 0 || faceIndex >= 0x10000) {
    detail::SetError(lastError_, "the font file %s has no face %d", path, faceIndex);
    return kFontErrFormat;
  }
  FileIdentity file;
  if (!IdentifyFile(path, file)) {
    detail::SetError(lastError_, "cannot open the font file %s", path);
    return kFontErrOpen;
  }
  std::lock_guard<std::mutex> lock(gFaceMutex);
  FaceCache& cache = Cache();
  FT_Face face = cache.Find(path, faceIndex, file);
  if (face == nullptr) {
    FT_Library library = cache.Library();
    if (library == nullptr) {
      detail::SetError(lastError_, "FreeType could not be initialised");
      return kFontErrMemory;
    }
    FT_Error err = FT_New_Face(library, path, faceIndex, &face);
    if (err != 0) {
      if (err == FT_Err_Cannot_Open_Resource) {
        detail::SetError(lastError_, "cannot open the font file %s", path);
        return kFontErrOpen;
      }
      if (err == FT_Err_Out_Of_Memory) {
        detail::SetError(lastError_, "out of memory for the font file %s", path);
        return kFontErrMemory;
      }
      if (err == FT_Err_Unknown_File_Format) detail::SetError(lastError_, "%s is not a font file", path);
      else if (err == FT_Err_Invalid_Argument) detail::SetError(lastError_, "the font file %s has no face %d", path, faceIndex);
      else detail::SetError(lastError_, "the font file %s could not be read (FreeType error %d)", path, err);
      return kFontErrFormat;
    }
    if (!cache.Add(path, faceIndex, file, face)) {
      FT_Done_Face(face);
      detail::SetError(lastError_, "out of memory for the font cache");
      return kFontErrMemory;
    }
  }
  // The cache keeps the creation reference and this object takes its own, under the same lock,
  // before another thread's Open could evict the entry and close the face.
  ReferenceFace(face);
  face_ = face;
  return kFontOk;
}

bool FaceHasChar(const FontFace& face, char32_t ch) {
  // Glyph 0 is the missing glyph, which FreeType returns for a character the font does not map.
  return face && FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(ch)) != 0;
}

cairo_font_face_t* CreateCairoFontFace(const FontFace& face, int loadFlags) {
  FT_Face f = face.get();
  if (f == nullptr) return nullptr;
  {
    // The lock sits in its own block so that it is released before the cairo calls: setting the
    // user data may run ReleaseFaceForCairo, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(gFaceMutex);
    ReferenceFace(f);
  }
  // cairo may hand back a font face it already made for this FT_Face; the
  // user data it replaces then releases that earlier reference.
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(f, loadFlags);
  // cairo tells keys apart by address, so one static object has to serve all calls.
  static const cairo_user_data_key_t kFaceKey = {};
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cf, &kFaceKey, f, ReleaseFaceForCairo) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    // The callback was not registered, so cairo will not release the reference taken above; it is
    // given back here.
    ReleaseFaceForCairo(f);
    return nullptr;
  }
  return cf;
}

// ---- metrics ------------------------------------------------------------------------

int ReadFontMetrics(const FontFace& face, FontMetrics& out) {
  out = FontMetrics();
  FT_Face f = face.get();
  if (f == nullptr) return kFontErrFormat;
  detail::RawFontValues raw;
  raw.unitsPerEm = f->units_per_EM;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF, even where the pointer is not null.
  if (os2 != nullptr && os2->version != 0xFFFF) {
    raw.hasOs2 = true;
    raw.winAscent = os2->usWinAscent;
    raw.winDescent = os2->usWinDescent;
    raw.avgCharWidth = os2->xAvgCharWidth;
    raw.strikeoutPosition = os2->yStrikeoutPosition;
    raw.strikeoutSize = os2->yStrikeoutSize;
  }
  const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  if (hhea != nullptr) {
    raw.hheaAscender = hhea->Ascender;
    raw.hheaDescender = hhea->Descender;
    raw.maxAdvance = hhea->advance_Width_Max;
  } else {
    // Not an SFNT font: FreeType's own vertical metrics.
    raw.hheaAscender = f->ascender;
    raw.hheaDescender = f->descender;
    raw.maxAdvance = f->max_advance_width;
  }
  raw.bboxYMax = static_cast<int>(f->bbox.yMax);
  raw.bboxYMin = static_cast<int>(f->bbox.yMin);
  raw.underlinePosition = f->underline_position;
  raw.underlineThickness = f->underline_thickness;
  raw.fixedPitch = FT_IS_FIXED_WIDTH(f);
  // This walks the font's glyphs, so it is done just when OS/2 offers no average, the one case in
  // which DeriveFontMetrics uses the result.
  if (!(raw.hasOs2 && raw.avgCharWidth > 0)) raw.meanAdvance = MeanAdvance(f);
  out = detail::DeriveFontMetrics(raw);
  return kFontOk;
}

// A negative height is the em size, a positive one the cell height, and 0 takes the default cell
// height. With 2048 units per em, ascent 1854 and descent 434, the cell is 2288 units: height 16
// gives 16 * 2048 / 2288 = 14.3, height -16 gives 16.
double EmSizeForHeight(const FontMetrics& metrics, int32_t height, double defaultCellHeight) {
  double unitsPerEm = metrics.unitsPerEm > 0 ? metrics.unitsPerEm : 1000.0;
  double cell = metrics.ascent + metrics.descent > 0 ? metrics.ascent + metrics.descent : unitsPerEm;
  // Converting before negating matters because the lowest int32_t has no positive counterpart.
  if (height < 0) return -static_cast<double>(height);
  double cellHeight = height > 0 ? static_cast<double>(height) : defaultCellHeight;
  // The negated comparison also catches NaN, and isfinite catches infinity.
  if (!(cellHeight > 0) || !std::isfinite(cellHeight)) cellHeight = kDefaultCellHeight;
  return cellHeight * unitsPerEm / cell;
}

// All values follow from the em size. For the face in the EmSizeForHeight example, height -16
// gives a scale of 16 / 2048 = 1 / 128, a cell height of 2288 / 128 = 17.875 and an internal
// leading of 1.875.
ScaledFontMetrics ScaleFontMetrics(const FontMetrics& metrics, int32_t height, int32_t width,
                                   double defaultCellHeight) {
  ScaledFontMetrics s;
  double unitsPerEm = metrics.unitsPerEm > 0 ? metrics.unitsPerEm : 1000.0;
  s.emSize = EmSizeForHeight(metrics, height, defaultCellHeight);
  double scale = s.emSize / unitsPerEm;
  s.ascent = metrics.ascent * scale;
  s.descent = metrics.descent * scale;
  s.height = s.ascent + s.descent;
  s.internalLeading = s.height - s.emSize;
  double naturalWidth = metrics.averageWidth * scale;
  // A non-zero width, its sign ignored, is the wanted average character width: a natural 8 and a
  // requested 12 stretch by 1.5. Width 0 leaves horizontalScale at its initial value.
  if (width != 0 && naturalWidth > 0) s.horizontalScale = std::fabs(static_cast<double>(width)) / naturalWidth;
  s.averageWidth = naturalWidth * s.horizontalScale;
  s.maxWidth = metrics.maxAdvance * scale * s.horizontalScale;
  return s;
}

}  // namespace gdi
