// Helpers of the pdfext test suites: documents, rendering, pdfimages and
// qpdf output, JPEG fixtures.
#pragma once

#include "support/test_util.h"

#include <hpdf.h>
#include <hpdf_objects.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace pdfexttest {

// Owns a libHaru document.
struct Doc {
  HPDF_Doc pdf;
  Doc() : pdf(HPDF_New(nullptr, nullptr)) {}
  Doc(HPDF_Error_Handler handler, void* user) : pdf(HPDF_New(handler, user)) {}
  ~Doc() { HPDF_Free(pdf); }
  // Copying is barred because two copies would both pass the same handle to HPDF_Free.
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  HPDF_UINT ObjectCount() const { return pdf->xref->entries->count; }
};

inline int ObjectNumber(void* obj) {
  // The low 24 bits of obj_id hold the number and the bits above them hold flags, so 0x40000007
  // gives 7. The cast relies on the header being the first member of obj.
  return static_cast<int>(static_cast<HPDF_Obj_Header*>(obj)->obj_id & 0x00FFFFFF);
}

// A page the size of the image times scale, with the image drawn over all of it.
inline HPDF_Page AddImagePage(HPDF_Doc pdf, HPDF_Image image, int scale) {
  HPDF_Page page = HPDF_AddPage(pdf);
  // An 8x4 image at scale 10 gives an 80x40 point page. RenderPages works at one pixel per point,
  // so each image pixel becomes a 10x10 block.
  HPDF_REAL w = static_cast<HPDF_REAL>(HPDF_Image_GetWidth(image) * scale);
  HPDF_REAL h = static_cast<HPDF_REAL>(HPDF_Image_GetHeight(image) * scale);
  HPDF_Page_SetWidth(page, w);
  HPDF_Page_SetHeight(page, h);
  HPDF_Page_DrawImage(page, image, 0, 0, w, h);
  return page;
}

struct Rgb {
  int r, g, b;
};

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // Pixels are row by row, three bytes each: with width 10, (2,1) starts at (1*10+2)*3 = 36.
  // Nothing checks the range, so x and y must lie inside the raster; an empty one has no valid
  // pixel.
  Rgb At(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Raster ReadPpm(const std::string& path) {
  Raster r;
  std::string data = zbrtest::ReadFile(path);
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> r.width >> r.height >> maxval;
  // Exactly one whitespace byte separates the header from the samples. Skipping more could swallow
  // samples whose values happen to be 10 or 32.
  in.get();
  if (magic != "P6" || maxval != 255) return Raster{};
  std::size_t offset = static_cast<std::size_t>(in.tellg());
  r.rgb.assign(data.begin() + static_cast<long>(offset), data.end());
  // A 2x3 image must have exactly 18 bytes; a short or overlong file yields an empty raster.
  if (r.rgb.size() != static_cast<std::size_t>(r.width) * r.height * 3) return Raster{};
  return r;
}

// Every page of a PDF rendered at 72 dpi, in page order.
inline std::vector<Raster> RenderPages(const std::string& pdfPath, const std::string& dir) {
  // Pages follow the order ListDir returns. Use a fresh dir for each call, since page*.ppm files
  // from an earlier render would be picked up too.
  std::vector<Raster> pages;
  auto res = zbrtest::Run({"pdftoppm", "-r", "72", pdfPath, dir + "/page"});
  EXPECT_EQ(res.exitCode, 0) << res.err;
  for (const auto& name : zbrtest::ListDir(dir)) {
    if (name.rfind("page", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".ppm") {
      pages.push_back(ReadPpm(dir + "/" + name));
    }
  }
  return pages;
}

struct ImageRow {
  int page = 0;
  std::string type, color, enc;
  int width = 0, height = 0, comp = 0, bpc = 0, object = 0;
};

inline std::vector<ImageRow> ListImages(const std::string& pdfPath) {
  std::vector<ImageRow> rows;
  auto res = zbrtest::Run({"pdfimages", "-list", pdfPath});
  EXPECT_EQ(res.exitCode, 0) << res.err;
  auto lines = zbrtest::SplitLines(res.out);
  // The first two lines are the column titles and a rule of dashes.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    ImageRow row;
    int num = 0;
    std::string interp;
    int gen = 0;
    in >> row.page >> num >> row.type >> row.width >> row.height >> row.color >> row.comp >> row.bpc >> row.enc >>
        interp >> row.object >> gen;
    // A row that fails to parse is dropped, such as an inline image, which has no object number.
    // Columns after gen are ignored.
    if (in) rows.push_back(row);
  }
  return rows;
}

// The result is returned unjudged, so the caller must test exitCode.
inline zbrtest::CommandResult QpdfCheck(const std::string& pdfPath) {
  return zbrtest::Run({"qpdf", "--check", pdfPath});
}

// Returns the bytes as stored, with no filter undone; for a DCT image that is the JPEG data
// itself.
inline std::string RawStream(const std::string& pdfPath, int object) {
  auto res = zbrtest::Run({"qpdf", "--show-object=" + std::to_string(object), "--raw-stream-data", pdfPath});
  EXPECT_EQ(res.exitCode, 0) << res.err;
  return res.out;
}

inline std::string FilteredStream(const std::string& pdfPath, int object) {
  auto res = zbrtest::Run({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdfPath});
  EXPECT_EQ(res.exitCode, 0) << res.err;
  return res.out;
}

// The whole file in qpdf's uncompressed QDF form, for looking at its objects.
inline std::string QdfText(const std::string& pdfPath, const std::string& dir) {
  std::string out = dir + "/qdf.pdf";
  auto res = zbrtest::Run({"qpdf", "--qdf", "--object-streams=disable", "--stream-data=preserve", pdfPath, out});
  // qpdf exits with 3 when it only had warnings, and the output is still written.
  EXPECT_TRUE(res.exitCode == 0 || res.exitCode == 3) << res.err;
  return zbrtest::ReadFile(out);
}

// The limit is inclusive and applies to each channel alone: with tolerance 3, 250 matches 253 but
// not 254.
inline bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string Describe(const Rgb& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Writes a JPEG of components 1 (grey), 3 (colour) or 4 (CMYK, stored
// inverted as Adobe's applications do) from interleaved samples. Fixture
// code: the data are well-formed, so libjpeg's default error exit is fine.
inline void WriteJpeg(const std::string& path, int width, int height, int components,
                      const std::vector<std::uint8_t>& samples, int quality = 100) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failure leaves only this function, so the caller's test runs on without the file.
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // that is set afterwards. Colour input is converted to YCbCr with subsampled chroma, so even
  // quality 100 is not exact.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * components; ++i) {
      // Rows are packed without padding: in a 2x2 RGB image the second starts at sample 6. Values
      // pass through unchanged, so CMYK samples must arrive already inverted.
      row[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(y * width * components + i)];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// Records the errors that libHaru reports through the document's handler.
struct ErrorLog {
  std::vector<HPDF_STATUS> codes;
  // The user pointer given to Doc must be an ErrorLog that outlives the document. The handler
  // returns normally, so the failing libHaru call still returns to the test.
  static void Handler(HPDF_STATUS error, HPDF_STATUS, void* user) {
    static_cast<ErrorLog*>(user)->codes.push_back(error);
  }
};

}  // namespace pdfexttest
