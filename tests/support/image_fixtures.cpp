/*
 * Builds JPEG, PNG, BMP and CCITT G4 TIFF test images, along with cut or damaged PNG data, and
 * runs work in a child process under a memory cap. Pixels follow from the options alone, so equal
 * options give equal samples, and PngBytes works out from those same samples the picture a reader
 * should show over white. The JPEG and PNG encoders run in functions that hold plain data only,
 * because libjpeg and libpng report errors by a long jump; their callers own the buffers and turn
 * a false return into std::runtime_error. RunInChild reports trouble through the fields of its
 * result instead of throwing.
 */
#include "support/image_fixtures.h"

#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// libjpeg needs FILE declared first.
#include <jpeglib.h>

#include "support/test_util.h"

namespace zbrimg {

namespace {

// A fixed, well-mixed sample for pixel (x, y), channel c: neighbours differ,
// so a shifted, mirrored or flipped picture never matches by chance.
unsigned Sample(int x, int y, int c, unsigned seed, unsigned maxValue) {
  // Unsigned products wrap by definition, so the value is the same on every run. Channel 0 still
  // adds its own term because c + 1 is used.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c + 1) * 83492791u ^ seed * 2654435761u;
  // These steps carry high bits down to the low ones. The final modulo needs that: for a 1-bit
  // sample it keeps the lowest bit alone.
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h % (maxValue + 1);
}

// ---- JPEG ----

struct JpegErrorJump {
  // Must stay the first member: libjpeg hands back a pointer to this part, and JpegErrorExit casts
  // it to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's own handler, which would end the process. It must not return, since libjpeg
// does not expect to go on after an error.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorJump*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Plain data only between setjmp and the jump; returns false with the
// message set when libjpeg fails.
bool EncodeJpeg(const JpegOptions& opt, const unsigned char* samples, int components, unsigned char** out,
                unsigned long* outSize, JpegErrorJump* err, jpeg_compress_struct* state) {
  jpeg_compress_struct& cinfo = *state;
  std::memset(&cinfo, 0, sizeof cinfo);
  // The error manager has to be in place before jpeg_create_compress, which can already report an
  // error through it.
  cinfo.err = jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  err->message[0] = '\0';
  // Set before the first libjpeg call that can fail. The compressor state and the message belong
  // to the caller, so both are still valid after the jump.
  if (setjmp(err->jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With *out null, libjpeg allocates the buffer itself and replaces it as the data grows. Pointer
  // and size are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(opt.width);
  cinfo.image_height = static_cast<JDIMENSION>(opt.height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  // Four channels are stored as plain CMYK, not converted to YCCK. Like the settings below, this
  // has to follow jpeg_set_defaults, which would overwrite it.
  if (components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, opt.quality, TRUE);
  // JFIF covers grey and YCbCr only, so CMYK never gets the header. The density values below reach
  // the file only through this header; without it they have no effect.
  cinfo.write_JFIF_header = (opt.jfif && components != 4) ? TRUE : FALSE;
  cinfo.density_unit = static_cast<UINT8>(opt.densityUnit);
  cinfo.X_density = static_cast<UINT16>(opt.xDensity);
  cinfo.Y_density = static_cast<UINT16>(opt.yDensity);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(opt.width) * components;
  // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- PNG ----

struct PngOut {
  std::string bytes;
};

// libpng delivers the file in many pieces, in order, so each one is appended.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngOut*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
}

// Nothing to flush for a string, but the function must exist: given null, libpng would use its
// default flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// All that EncodePng needs, as plain data and borrowed pointers, so a jump out of libpng skips no
// destructor. The rows and the output string stay with PngBytes.
struct PngWriteJob {
  const PngOptions* opt;
  png_bytep* rows;
  png_color palette[256];
  int paletteSize;
  png_byte transAlpha[256];
  int transCount;
  png_color_16 transColor;
  PngOut* out;
  char message[200];
};

// Keeps the message, cut to 199 characters, and jumps back into EncodePng. libpng requires that an
// error handler does not return.
void PngErrorFn(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "libpng error");
  png_longjmp(png, 1);
}

void PngWarningFn(png_structp, png_const_charp) {}

bool EncodePng(PngWriteJob* job) {
  const PngOptions& opt = *job->opt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngErrorFn, PngWarningFn);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // One branch serves two cases: the info struct could not be made, or a later libpng call jumped
  // back here. The order of the test matters, as the jump point is set only once info exists.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, job->out, PngWriteData, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(opt.width), static_cast<png_uint_32>(opt.height), opt.bitDepth,
               opt.colorType, opt.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // IHDR has to be set first, because libpng checks palette and transparency against its colour
  // type and depth.
  if (opt.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, job->palette, job->paletteSize);
  if (opt.trns) {
    if (opt.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, job->transAlpha, job->transCount, nullptr);
    } else {
      png_set_tRNS(png, info, nullptr, 0, &job->transColor);
    }
  }
  if (opt.phys) png_set_pHYs(png, info, opt.ppmX, opt.ppmY, opt.physUnit);
  png_write_info(png, info);
  // The rows are handed over whole; libpng picks the pixels of the seven Adam7 passes out of them.
  if (opt.interlace) png_set_interlace_handling(png);
  png_write_image(png, job->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Samples per pixel for a PNG colour type; a palette image has one, the index. The 0 for an
// unknown type is not reached from PngBytes, where DepthAllowed refuses such a type first.
int Channels(int colorType) {
  switch (colorType) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  return 0;
}

bool DepthAllowed(int colorType, int depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
  }
  return false;
}

// Scales the full range of a depth to 0..255 and rounds to nearest: 5 of 15 gives 85, and 1 of 1
// gives 255.
int To8(unsigned value, unsigned maxValue) {
  return static_cast<int>((static_cast<double>(value) * 255.0) / maxValue + 0.5);
}

// Blends one channel with a white page and rounds. Colour 100 at alpha 128/255 gives 50.2 + 127 =
// 177.2, so 177; alpha 0 gives 255 whatever the colour.
int OverWhite(int colour8, double alpha) { return static_cast<int>(colour8 * alpha + 255.0 * (1.0 - alpha) + 0.5); }

// Writes one sample in PNG order: high byte first at 16 bits, leftmost pixel in the high bits
// below 8. The row must start zeroed, since small samples are ORed in, and the value must fit the
// depth or it spills into its neighbour. Depth 2, index 5, value 3: byte 1, shift 4, so 0x30 is
// set.
void PutSample(std::vector<unsigned char>& row, int index, int depth, unsigned value) {
  if (depth == 16) {
    row[static_cast<size_t>(index) * 2] = static_cast<unsigned char>(value >> 8);
    row[static_cast<size_t>(index) * 2 + 1] = static_cast<unsigned char>(value & 0xFF);
  } else if (depth == 8) {
    row[static_cast<size_t>(index)] = static_cast<unsigned char>(value);
  } else {
    int perByte = 8 / depth;
    size_t byte = static_cast<size_t>(index / perByte);
    int shift = 8 - depth * (index % perByte + 1);
    row[byte] = static_cast<unsigned char>(row[byte] | (value << shift));
  }
}

}  // namespace

std::string JpegBytes(const JpegOptions& opt) {
  int components = opt.color == JpegColor::kGrey ? 1 : opt.color == JpegColor::kRgb ? 3 : 4;
  std::vector<unsigned char> samples(static_cast<size_t>(opt.width) * opt.height * components);
  for (int y = 0; y < opt.height; ++y) {
    for (int x = 0; x < opt.width; ++x) {
      unsigned char* p = &samples[(static_cast<size_t>(y) * opt.width + x) * components];
      if (opt.solid) {
        const int rgb[3] = {opt.solidColor.r, opt.solidColor.g, opt.solidColor.b};
        // Only RGB takes all three colour values; grey and CMYK put the red value in every
        // channel.
        for (int c = 0; c < components; ++c) p[c] = static_cast<unsigned char>(components == 3 ? rgb[c] : rgb[0]);
      } else {
        // Smooth gradients keep the JPEG small and the header a small share of it.
        for (int c = 0; c < components; ++c)
          p[c] = static_cast<unsigned char>((x * 255 / (opt.width > 1 ? opt.width - 1 : 1) * (c == 0) +
                                             y * 255 / (opt.height > 1 ? opt.height - 1 : 1) * (c != 0) +
                                             static_cast<int>(opt.seed) * 29 * (c + 1)) &
                                            0xFF);
      }
    }
  }
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  JpegErrorJump err;
  jpeg_compress_struct cinfo;
  bool ok = EncodeJpeg(opt, samples.data(), components, &out, &outSize, &err, &cinfo);
  std::string bytes;
  if (ok && out != nullptr) bytes.assign(reinterpret_cast<const char*>(out), outSize);
  // The buffer came from libjpeg's malloc, hence free and not delete, and it goes before the throw
  // so that a failure does not leak it. Null is fine here.
  std::free(out);
  if (!ok) throw std::runtime_error(std::string("libjpeg: ") + err.message);
  return bytes;
}

void WriteJpeg(const std::string& path, const JpegOptions& opt) { zbrtest::WriteFile(path, JpegBytes(opt)); }

// Returns the position of the 0xFF of the frame header, or npos. It starts after the two-byte SOI
// and hops from segment to segment.
size_t JpegFrameOffset(const std::string& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    // C4, C8 and CC lie in the range of the frame markers but are the Huffman tables, a reserved
    // code and the arithmetic coding conditions.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return at;
    size_t length =
        (static_cast<size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    // Coded data follows the scan header and has no length fields, so the walk cannot go on past
    // it.
    if (marker == 0xDA) return std::string::npos;
    // The stored length counts its own two bytes but not the marker. A segment at 2 with length 16
    // is followed by one at 20.
    at += 2 + length;
  }
  return std::string::npos;
}

// Same walk as JpegFrameOffset, but it ends at the first byte of coded data: a scan header at 600
// with length 12 gives 614.
size_t JpegScanDataOffset(const std::string& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    size_t length =
        (static_cast<size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xDA) return at + 2 + length;
    at += 2 + length;
  }
  return std::string::npos;
}

// Returns the file and, if shows is not null, the expected picture. shows is written only after
// encoding succeeded, so a throw leaves the caller's picture as it was.
std::string PngBytes(const PngOptions& opt, Pic* shows) {
  if (!DepthAllowed(opt.colorType, opt.bitDepth))
    throw std::runtime_error("PNG colour type and depth do not go together");
  if (opt.trns && (opt.colorType == 4 || opt.colorType == 6)) throw std::runtime_error("tRNS with an alpha channel");
  const int channels = Channels(opt.colorType);
  const int depth = opt.bitDepth;
  const unsigned maxValue = (1u << depth) - 1u;

  // Zeroed so that message is a valid empty string even if libpng gives up without calling
  // PngErrorFn.
  PngWriteJob job{};
  job.opt = &opt;
  if (opt.colorType == 3) {
    // An 8-bit palette stops at 200 entries, short of the 256 an index could reach; smaller depths
    // fill their whole range.
    job.paletteSize = depth == 8 ? 200 : (1 << depth);
    for (int i = 0; i < job.paletteSize; ++i) {
      job.palette[i].red = static_cast<png_byte>(Sample(i, 0, 0, opt.seed + 7, 255));
      job.palette[i].green = static_cast<png_byte>(Sample(i, 0, 1, opt.seed + 7, 255));
      job.palette[i].blue = static_cast<png_byte>(Sample(i, 0, 2, opt.seed + 7, 255));
      // Alpha 0, 255, 128 in turn; the last entry is left to tRNS's default (opaque).
      job.transAlpha[i] = static_cast<png_byte>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 128);
    }
    // One alpha value fewer than colours. At depth 1 only index 0 gets one, which is 0, and index
    // 1 stays opaque.
    job.transCount = job.paletteSize > 1 ? job.paletteSize - 1 : 1;
  }
  // The key colour of tRNS for grey and RGB.
  unsigned key[3] = {maxValue / 3, maxValue / 2, maxValue / 5};
  // At 8 bits the key is 85, 127, 51; at 1 bit it is 0, so black. Both gray and red are filled,
  // and libpng uses what fits the colour type.
  if (opt.trns) {
    job.transColor.gray = static_cast<png_uint_16>(key[0]);
    job.transColor.red = static_cast<png_uint_16>(key[0]);
    job.transColor.green = static_cast<png_uint_16>(key[1]);
    job.transColor.blue = static_cast<png_uint_16>(key[2]);
  }

  // Rounded up to whole bytes: ten 1-bit pixels take two.
  const size_t rowBytes = (static_cast<size_t>(opt.width) * channels * depth + 7) / 8;
  std::vector<std::vector<unsigned char>> rows(static_cast<size_t>(opt.height),
                                               std::vector<unsigned char>(rowBytes, 0));
  Pic picture(static_cast<uint32_t>(opt.width), static_cast<uint32_t>(opt.height));

  for (int y = 0; y < opt.height; ++y) {
    for (int x = 0; x < opt.width; ++x) {
      unsigned v[4] = {0, 0, 0, 0};
      for (int c = 0; c < channels; ++c) v[c] = Sample(x, y, c, opt.seed, maxValue);
      // Keeps the index inside the palette: sample 230 of an 8-bit image becomes 30.
      if (opt.colorType == 3) v[0] %= static_cast<unsigned>(job.paletteSize);
      if (opt.solid) {
        const unsigned s[3] = {static_cast<unsigned>(opt.solidColor.r), static_cast<unsigned>(opt.solidColor.g),
                               static_cast<unsigned>(opt.solidColor.b)};
        // At 16 bits the factor 257 repeats the byte, so 255 becomes 65535. Below 8 bits the value
        // is masked, not scaled: 255 gives 15 at 4 bits, but 128 gives 0.
        for (int c = 0; c < channels && c < 3; ++c) v[c] = depth == 16 ? s[c] * 257u : s[c] & maxValue;
        // For grey with alpha the loop above put green into the alpha sample; this makes the pixel
        // opaque again.
        if (opt.colorType == 4) v[1] = maxValue;
        if (opt.colorType == 6) v[3] = maxValue;
      }
      // Every fifth pixel carries the key colour, so tRNS has work to do.
      if (opt.trns && opt.colorType != 3 && (x + 2 * y) % 5 == 0)
        for (int c = 0; c < channels; ++c) v[c] = key[c];
      // At 16 bits the next pixel misses the key only in its low bits: it
      // shows the key's 8-bit colour but stays opaque.
      if (opt.trns && depth == 16 && opt.colorType != 3 && (x + 2 * y) % 5 == 1)
        for (int c = 0; c < channels; ++c) v[c] = key[c] - 1;
      for (int c = 0; c < channels; ++c) PutSample(rows[static_cast<size_t>(y)], x * channels + c, depth, v[c]);

      Rgb8 colour;
      double alpha = 1.0;
      switch (opt.colorType) {
        case 0:
          colour.r = colour.g = colour.b = To8(v[0], maxValue);
          // Compared at full depth, before the cut to 8 bits. At 16 bits the key 21845 and its
          // neighbour 21844 both show as 85, yet only the first is transparent.
          if (opt.trns && v[0] == key[0]) alpha = 0.0;
          break;
        case 2:
          colour = {To8(v[0], maxValue), To8(v[1], maxValue), To8(v[2], maxValue)};
          if (opt.trns && v[0] == key[0] && v[1] == key[1] && v[2] == key[2]) alpha = 0.0;
          break;
        case 3: {
          const png_color& p = job.palette[v[0]];
          colour = {p.red, p.green, p.blue};
          // Indexes past the alpha table keep alpha 1.0, the PNG rule for a short tRNS chunk.
          if (opt.trns && static_cast<int>(v[0]) < job.transCount) alpha = job.transAlpha[v[0]] / 255.0;
          break;
        }
        case 4:
          colour.r = colour.g = colour.b = To8(v[0], maxValue);
          alpha = static_cast<double>(v[1]) / maxValue;
          break;
        case 6:
          colour = {To8(v[0], maxValue), To8(v[1], maxValue), To8(v[2], maxValue)};
          alpha = static_cast<double>(v[3]) / maxValue;
          break;
      }
      picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) =
          Rgb(static_cast<uint8_t>(OverWhite(colour.r, alpha)), static_cast<uint8_t>(OverWhite(colour.g, alpha)),
              static_cast<uint8_t>(OverWhite(colour.b, alpha)));
    }
  }

  std::vector<png_bytep> rowPointers;
  // The rows are complete and no longer resized, so these pointers stay valid while EncodePng
  // reads them.
  for (auto& row : rows) rowPointers.push_back(row.data());
  PngOut out;
  job.rows = rowPointers.data();
  job.out = &out;
  if (!EncodePng(&job)) throw std::runtime_error(std::string("libpng: ") + job.message);
  if (shows != nullptr) *shows = picture;
  return out.bytes;
}

void WritePng(const std::string& path, const PngOptions& opt, Pic* shows) {
  zbrtest::WriteFile(path, PngBytes(opt, shows));
}

std::string Truncated(const std::string& bytes, size_t keep) {
  return bytes.substr(0, keep < bytes.size() ? keep : bytes.size());
}

// Returns where the chunk's length field starts, not its type, or npos. A chunk is length, type,
// data and CRC, 12 bytes plus the data: IHDR at 8 with 13 data bytes is followed by a chunk at 33.
size_t PngChunkOffset(const std::string& png, const char* chunkType) {
  size_t at = 8;
  while (at + 12 <= png.size()) {
    size_t length = (static_cast<size_t>(static_cast<unsigned char>(png[at])) << 24) |
                    (static_cast<size_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
                    (static_cast<size_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
                    static_cast<unsigned char>(png[at + 3]);
    if (png.compare(at + 4, 4, chunkType, 4) == 0) return at;
    at += 12 + length;
  }
  return std::string::npos;
}

std::string WithBrokenChunkCrc(const std::string& png, const char* chunkType) {
  size_t at = PngChunkOffset(png, chunkType);
  if (at == std::string::npos) throw std::runtime_error(std::string("no chunk ") + chunkType);
  size_t length = (static_cast<size_t>(static_cast<unsigned char>(png[at])) << 24) |
                  (static_cast<size_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
                  (static_cast<size_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
                  static_cast<unsigned char>(png[at + 3]);
  std::string copy = png;
  size_t crcAt = at + 8 + length;
  // XOR with a nonzero value always changes the byte, so the CRC is sure to be wrong while all
  // sizes and offsets stay the same. For IHDR at 8 this is byte 29.
  copy[crcAt] = static_cast<char>(copy[crcAt] ^ 0x5A);
  return copy;
}

// Signature and IHDR are valid, a 1x1 grey image, so that a reader gets as far as the second
// chunk. That one announces 0x7FFFFFFF bytes, the most PNG allows, and only three follow.
std::string PngWithOversizedChunk(const char* chunkType) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr = "IHDR";
  be32(ihdr, 1);
  be32(ihdr, 1);
  // The explicit length is needed because the literal contains zero bytes, at which a plain
  // conversion would stop.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  be32(png, 13);
  png += ihdr;
  // A chunk's CRC covers type and data but not the length, which is why the type is already part
  // of ihdr.
  be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()))));
  be32(png, 0x7FFFFFFFu);
  png += std::string(chunkType, 4);
  png += "abc";
  return png;
}

// Wraps the PNG in a 14-byte file header and a 40-byte info header, so the data starts at 54: a
// PNG of 100 bytes gives a file of 154. Values are written byte by byte, low byte first, whatever
// the host's order.
std::string BmpAroundPng(const std::string& png, int width, int height) {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string bmp = "BM";
  le(bmp, static_cast<uint32_t>(54 + png.size()), 4);
  le(bmp, 0, 4);
  le(bmp, 54, 4);
  le(bmp, 40, 4);
  le(bmp, static_cast<uint32_t>(width), 4);
  le(bmp, static_cast<uint32_t>(height), 4);
  le(bmp, 1, 2);
  le(bmp, 0, 2);   // bit count: given by the PNG
  le(bmp, 5, 4);   // BI_PNG
  le(bmp, static_cast<uint32_t>(png.size()), 4);
  le(bmp, 0, 4);
  le(bmp, 0, 4);
  le(bmp, 0, 4);
  le(bmp, 0, 4);
  return bmp + png;
}

namespace {

// A "VmSize" or "VmPeak" line of /proc/self/status, in bytes; 0 if absent.
uint64_t StatusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t value = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kib = 0;
    // The colon test stops a key from matching a longer name that merely begins with it.
    if (std::strncmp(line, key, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%llu", &kib) == 1) {
      value = static_cast<uint64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace

// The work runs in a forked copy, so whatever it changes in memory is lost to the caller; only its
// result and the growth of its peak come back, through a pipe.
ChildRun RunInChild(uint64_t capBytes, const std::function<bool()>& work) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (pid == 0) {
    close(fds[0]);
    // A new process starts with its peak at its present size.
    const uint64_t start = StatusBytes("VmPeak");
    // The child inherits the parent's address space, so the cap is added to the present size: 200
    // MiB in use and capBytes of 64 MiB give a limit of 264 MiB.
    const uint64_t cap = StatusBytes("VmSize") + capBytes;
    rlimit limit{static_cast<rlim_t>(cap), static_cast<rlim_t>(cap)};
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would otherwise be written twice.
    if (start == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    uint64_t report[2] = {work() ? 1u : 0u, 0};
    const uint64_t peak = StatusBytes("VmPeak");
    report[1] = peak > start ? peak - start : 0;
    _exit(write(fds[1], report, sizeof report) == static_cast<ssize_t>(sizeof report) ? 0 : 3);
  }
  // Without this the parent would hold a write end itself, and the read below would wait forever
  // if the child died before reporting.
  close(fds[1]);
  uint64_t report[2] = {0, 0};
  // The 16-byte report is below the pipe's atomic write size, so it arrives in one piece and one
  // read is enough.
  const bool got = read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  // A child that crashed, was killed or could not set its limit fails at least one of these tests.
  run.finished = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.result = report[0] != 0;
  run.peakGrowth = report[1];
  return run;
}

// Turns readable bits into bytes, high bit first, padding the last byte with zeros: "1010 0000 11"
// gives 0xA0 0xC0. Starting at 8 makes the first bit open a byte, so an empty text gives an empty
// string.
std::string PackBits(const std::string& bits) {
  std::string out;
  int used = 8;
  for (char c : bits) {
    if (c == ' ') continue;
    if (c != '0' && c != '1') throw std::runtime_error("not a bit string");
    if (used == 8) {
      out.push_back('\0');
      used = 0;
    }
    if (c == '1') out.back() = static_cast<char>(out.back() | (0x80 >> used));
    ++used;
  }
  return out;
}

namespace {

// The fields of a one-strip bilevel min-is-white G4 page.
void SetG4Page(TIFF* t, uint32_t width, uint32_t height) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // A strip as tall as the page makes strip 0 the whole image, which is the one strip the
  // functions below write or read.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
}

}  // namespace

// The strip must already be G4 coded: it is stored as it stands and not checked against width and
// height, so a test can also store broken data.
void WriteG4Tiff(const std::string& path, uint32_t width, uint32_t height, const std::string& strip) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot create " + path);
  SetG4Page(t, width, height);
  std::string data = strip;
  bool ok = TIFFWriteRawStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())) >= 0 && TIFFWriteDirectory(t) == 1;
  // Closed before the throw, so a failed write does not leak the handle.
  TIFFClose(t);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// Uses libtiff as the G4 encoder: writes the rows to a scratch file, reopens it and reads the
// strip back still coded, in the form WriteG4Tiff takes. Rows are packed at one bit per pixel, 1
// for black, each padded to a whole byte, so a width of 10 needs two bytes per row.
std::string G4Coded(uint32_t width, uint32_t height, const std::string& rows) {
  zbrtest::ScratchDir dir("g4");
  const std::string path = dir.File("g4.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot create " + path);
  SetG4Page(t, width, height);
  std::string data = rows;
  bool ok = TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())) >= 0 && TIFFWriteDirectory(t) == 1;
  TIFFClose(t);
  // A failed write leaves t null, so it ends in the same throw as a failed reopening.
  t = ok ? TIFFOpen(path.c_str(), "r") : nullptr;
  if (t == nullptr) throw std::runtime_error("cannot code G4 data");
  // The size is that of the coded strip in the file, not of the unpacked rows.
  std::string raw(static_cast<size_t>(TIFFRawStripSize(t, 0)), '\0');
  ok = TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size())) >= 0;
  TIFFClose(t);
  if (!ok) throw std::runtime_error("cannot read G4 data back");
  return raw;
}

}  // namespace zbrimg
