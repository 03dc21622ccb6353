// Writes benchmark inputs: photo-like JPEG or PNG pages of a given size.
//   make_inputs jpeg|png COUNT WIDTH HEIGHT DPI FOLDER
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Smooth shapes with some grain: compresses like a scanned photo.
void FillRow(std::vector<unsigned char>& row, int y, int width, int height, int seed, unsigned* noise) {
  for (int x = 0; x < width; ++x) {
    double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
    double wave = std::sin((fx * 7 + seed) * 3.1) * std::cos((fy * 5 + seed * 0.3) * 2.7);
    *noise = *noise * 1103515245u + 12345u;
    int grain = static_cast<int>((*noise >> 16) & 15) - 8;
    for (int c = 0; c < 3; ++c) {
      int v = static_cast<int>(128 + 90 * wave * (c + 1) / 3.0 + 40 * fx - 30 * fy * c) + grain;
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
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.density_unit = 1;
  c.X_density = c.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  unsigned noise = static_cast<unsigned>(seed) * 7919u;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: make_inputs jpeg|png COUNT WIDTH HEIGHT DPI FOLDER\n");
    return 2;
  }
  std::string kind = argv[1];
  int count = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]), dpi = atoi(argv[5]);
  std::string folder = argv[6];
  for (int i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "/page%03d.%s", i + 1, kind == "png" ? "png" : "jpg");
    bool ok = kind == "png" ? WritePng(folder + name, width, height, dpi, i) : WriteJpeg(folder + name, width, height, dpi, i);
    if (!ok) {
      fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
