// Writes benchmark inputs: photo-like JPEG, PNG or BMP pages of a given
// size, a multi-page G4 TIFF, or an animated GIF of COUNT frames.
//   make_inputs jpeg|png|bmp|tiffg4|gif COUNT WIDTH HEIGHT DPI FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

// Smooth shapes with some grain: compresses like a scanned photo.
void FillRow(std::vector<unsigned char>& row, int y, int width, int height, int seed, unsigned* noise) {
  // Fills one RGB row. The caller owns the noise state and passes it from row to row, so the grain
  // does not repeat in each row, while the same seed still gives the same picture.
  for (int x = 0; x < width; ++x) {
    double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
    double wave = std::sin((fx * 7 + seed) * 3.1) * std::cos((fy * 5 + seed * 0.3) * 2.7);
    *noise = *noise * 1103515245u + 12345u;
    // Four bits of the generator, shifted to -8 to 7. They come from the upper half because the
    // low bits of such a generator repeat after short periods.
    int grain = static_cast<int>((*noise >> 16) & 15) - 8;
    for (int c = 0; c < 3; ++c) {
      int v = static_cast<int>(128 + 90 * wave * (c + 1) / 3.0 + 40 * fx - 30 * fy * c) + grain;
      // The sum can leave the byte range at both ends; without the clamp a value of 260 would wrap
      // to 4, a dark speck in a bright area.
      row[x * 3 + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

bool WriteJpeg(const std::string& path, int width, int height, int dpi, int seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Reads in_color_space, so it must follow the input fields. It also resets quality and density,
  // so those are set after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  // Unit 1 means dots per inch.
  c.density_unit = 1;
  c.X_density = c.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  unsigned noise = static_cast<unsigned>(seed) * 7919u;
  // The library advances next_scanline with each row written, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    FillRow(row, static_cast<int>(c.next_scanline), width, height, seed, &noise);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
  return true;
}

bool WritePng(const std::string& path, int width, int height, int dpi, int seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // PNG counts pixels per metre and an inch is 0.0254 m: 300 dpi gives 11811.02, stored as 11811.
  png_uint_32 ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  unsigned noise = static_cast<unsigned>(seed) * 7919u;
  for (int y = 0; y < height; ++y) {
    FillRow(row, y, width, height, seed, &noise);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

// Text-like bilevel page: lines of "words" on white, as a scanned letter.
void FillBilevelRow(std::vector<unsigned char>& row, int y, int width, int page) {
  // Zero is white here, as the file is written with PHOTOMETRIC_MINISWHITE. This also clears what
  // the previous row left in the shared buffer.
  std::fill(row.begin(), row.end(), 0);
  int line = y / 40, inLine = y % 40;
  if (inLine < 8 || inLine > 30 || y < 150 || y > 3300) return;
  // The seed depends on the line and page but not on the row, so the random columns are the same
  // through a whole line and form upright strokes.
  unsigned seed = static_cast<unsigned>(line * 7919 + page * 104729);
  for (int x = 150; x < width - 150; ++x) {
    seed = seed * 1103515245u + 12345u;
    // Cells 23 pixels wide make the words and one cell in five is a gap, shifted by line and page.
    // Inside a word the ink is the random columns plus slanted strokes every 7 pixels.
    bool ink = ((x / 23 + line + page) % 5 != 0) && ((seed >> 16) % 3 == 0 || (x + inLine) % 7 == 0);
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
    if (ink) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
}

bool WriteG4Tiff(const std::string& path, int pages, int width, int height, int dpi) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  // Rounded up to whole bytes: a width of 2481 takes 311.
  std::vector<unsigned char> row(static_cast<size_t>((width + 7) / 8));
  for (int page = 0; page < pages; ++page) {
    // The tags are set again for each page, because TIFFWriteDirectory finishes one directory and
    // starts an empty one.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, pages);
    for (int y = 0; y < height; ++y) {
      FillBilevelRow(row, y, width, page);
      if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
        TIFFClose(tiff);
        return false;
      }
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return true;
}

// Appends the low bytes of value, lowest first: 54 in 4 bytes is 36 00 00 00 in hex.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteBmp(const std::string& path, int width, int height, int dpi, int seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
  const uint32_t stride = static_cast<uint32_t>((width * 3 + 3) & ~3);
  const uint32_t imageSize = stride * static_cast<uint32_t>(height);
  std::string header;
  header += "BM";
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
  PutLe(header, 54 + imageSize, 4);
  PutLe(header, 0, 4);
  PutLe(header, 54, 4);
  PutLe(header, 40, 4);
  PutLe(header, static_cast<uint32_t>(width), 4);
  PutLe(header, static_cast<uint32_t>(height), 4);
  PutLe(header, 1, 2);
  PutLe(header, 24, 2);
  PutLe(header, 0, 4);
  PutLe(header, imageSize, 4);
  const uint32_t ppm = static_cast<uint32_t>(dpi / 0.0254 + 0.5);
  PutLe(header, ppm, 4);
  PutLe(header, ppm, 4);
  PutLe(header, 0, 4);
  PutLe(header, 0, 4);
  fwrite(header.data(), 1, header.size(), f);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3), padded(stride, 0);
  unsigned noise = static_cast<unsigned>(seed) * 7919u;
  // A positive height means the rows are stored bottom first, so the picture is generated from its
  // last row upwards.
  for (int y = height - 1; y >= 0; --y) {
    FillRow(row, y, width, height, seed, &noise);
    for (int x = 0; x < width; ++x) {  // BMP stores blue, green, red
      padded[3 * x] = row[3 * x + 2];
      padded[3 * x + 1] = row[3 * x + 1];
      padded[3 * x + 2] = row[3 * x];
    }
    fwrite(padded.data(), 1, stride, f);
  }
  // Closing writes out what is still buffered, so a late write error shows up only in this result.
  return fclose(f) == 0;
}

// GIF's variable-width LZW: codes from minCodeSize + 1 bits up to 12, the
// table cleared when it is full, packed least significant bit first into
// sub-blocks of at most 255 bytes.
class LzwWriter {
 public:
  // Keeps a reference to out and appends to it, so the string must outlive the writer.
  LzwWriter(std::string& out, int minCodeSize) : out_(out), min_(minCodeSize) {}

  // Extends the current string while the table knows it, then emits its code and enters the string
  // one pixel longer. With min_ 8, clear is 256, the end code 257 and the first new entry 258.
  void Encode(const std::vector<unsigned char>& pixels) {
    const int clear = 1 << min_;
    // Indexed by the code of a string times 256 plus the next pixel; the value is the code of the
    // extended string, or -1 while there is none.
    std::vector<int16_t> table(static_cast<size_t>(4096) * 256, -1);
    int codeSize = min_ + 1, maxCode = clear + 1;
    Put(clear, codeSize);
    int current = -1;
    for (unsigned char p : pixels) {
      if (current < 0) {
        current = p;
        continue;
      }
      int16_t& next = table[static_cast<size_t>(current) * 256 + p];
      if (next >= 0) {
        current = next;
        continue;
      }
      Put(current, codeSize);
      next = static_cast<int16_t>(++maxCode);
      // The code just emitted still had the old width. With min_ 8 the codes start at 9 bits, and
      // entry 512 raises the width to 10.
      if (maxCode >= (1 << codeSize) && codeSize < 12) ++codeSize;
      if (maxCode == 4095) {
        // The clear code goes out at the present width; after it both sides start again with an
        // empty table and short codes.
        Put(clear, codeSize);
        std::fill(table.begin(), table.end(), static_cast<int16_t>(-1));
        codeSize = min_ + 1;
        maxCode = clear + 1;
      }
      current = p;
    }
    Put(current, codeSize);
    Put(clear, codeSize);
    // The clear code before it has put the decoder back to the starting width, so the end code is
    // written at that width.
    Put(clear + 1, min_ + 1);
    if (bits_ > 0) Byte(static_cast<unsigned char>(acc_));
    Flush();
    // A sub-block of length zero ends the image data.
    out_.push_back('\0');
  }

 private:
  // Fewer than 8 bits are left over between calls, so with a code of 12 bits the accumulator holds
  // at most 19.
  void Put(int code, int size) {
    acc_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += size;
    while (bits_ >= 8) {
      Byte(static_cast<unsigned char>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void Byte(unsigned char b) {
    block_.push_back(static_cast<char>(b));
    // The length of a sub-block is stored in one byte, so it is sent at 255.
    if (block_.size() == 255) Flush();
  }
  void Flush() {
    if (block_.empty()) return;
    out_.push_back(static_cast<char>(block_.size()));
    out_ += block_;
    block_.clear();
  }

  std::string& out_;
  int min_;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::string block_;
};

// An animation as screen recordings and stickers are: a 256-colour global
// table, a full first frame, then frames that redraw a moving part of the
// picture over what is kept.
bool WriteGif(const std::string& path, int frames, int width, int height) {
  std::string out = "GIF89a";
  PutLe(out, static_cast<uint32_t>(width), 2);
  PutLe(out, static_cast<uint32_t>(height), 2);
  out += std::string("\xF7\x00\x00", 3);  // global table of 256 entries, background 0
  for (int i = 0; i < 256; ++i) {         // 6 x 7 x 6 colour cube and greys
    // Index 100 gives red 2 * 51 = 102, green 2 * 42 = 84 and blue 4 * 51 = 204. The last four
    // entries are the greys 0, 85, 170 and 255.
    int r = i < 252 ? (i / 42) * 51 : (i - 252) * 85, g = i < 252 ? ((i / 6) % 7) * 42 : r, b = i < 252 ? (i % 6) * 51 : r;
    out.push_back(static_cast<char>(r));
    out.push_back(static_cast<char>(g));
    out.push_back(static_cast<char>(b));
  }
  out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3), pixels;
  for (int k = 0; k < frames; ++k) {
    // Every frame the full screen for the first, else a band that moves down.
    const int top = k == 0 ? 0 : (k * 37) % (height / 2), h = k == 0 ? height : height / 2;
    pixels.clear();
    unsigned noise = static_cast<unsigned>(k + 1) * 7919u;
    for (int y = top; y < top + h; ++y) {
      // y is the row in the full picture, not in the band, so a band is shaded as that part of a
      // whole frame would be.
      FillRow(row, y, width, height, k, &noise);
      for (int x = 0; x < width; ++x)
        pixels.push_back(static_cast<unsigned char>((row[3 * x] * 6 / 256) * 42 + (row[3 * x + 1] * 7 / 256) * 6 +
                                                    row[3 * x + 2] * 6 / 256));
    }
    out += std::string("\x21\xF9\x04\x04\x05\x00\x00\x00", 8);  // keep the frame, 50 ms
    out.push_back(',');
    PutLe(out, 0, 2);
    PutLe(out, static_cast<uint32_t>(top), 2);
    PutLe(out, static_cast<uint32_t>(width), 2);
    PutLe(out, static_cast<uint32_t>(h), 2);
    out.push_back('\0');
    out.push_back('\x08');
    // The 8 must equal the minimum code size byte written just before, from which the decoder
    // takes its first width.
    LzwWriter(out, 8).Encode(pixels);
  }
  out.push_back(';');
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when a file cannot be written. The TIFF and GIF
// kinds put COUNT pages or frames into one file; the others write COUNT files.
int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: make_inputs jpeg|png|bmp|tiffg4|gif COUNT WIDTH HEIGHT DPI FOLDER\n");
    return 2;
  }
  std::string kind = argv[1];
  int count = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]), dpi = atoi(argv[5]);
  std::string folder = argv[6];
  if (kind == "tiffg4") return WriteG4Tiff(folder + "/pages.tif", count, width, height, dpi) ? 0 : 1;
  if (kind == "gif") return WriteGif(folder + "/anim.gif", count, width, height) ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "/page%03d.%s", i + 1, kind.c_str() == std::string("jpeg") ? "jpg" : kind.c_str());
    bool ok = kind == "png"   ? WritePng(folder + name, width, height, dpi, i)
              : kind == "bmp" ? WriteBmp(folder + name, width, height, dpi, i)
                              : WriteJpeg(folder + name, width, height, dpi, i);
    if (!ok) {
      fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
