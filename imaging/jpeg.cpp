// JPEG decoding and encoding with libjpeg.
//
// libjpeg reports errors through error_exit, which must not return; ours
// longjmps back to a small frame. Every function that may be jumped over
// keeps only trivially destructible locals; buffers live in the job
// structure owned by the caller's frame.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// A progressive scan can take very few bytes and still cost a pass over the whole picture, so
// decoding time is bounded by the number of scans and not by the file size. OnJpegProgress
// enforces the limit.
constexpr int kMaxScans = 1000;  // far beyond any real progressive file

// The libjpeg callbacks receive only a jpeg_error_mgr pointer and cast it back to this type, so
// pub has to stay the first member.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool hitEnd;      // the data ran out
  JDIMENSION endRow;  // first row not yet returned when it did
  // format_message may write up to JMSG_LENGTH_MAX bytes and image error texts up to
  // kErrorTextSize, so the buffer takes the larger of the two.
  char text[kErrorTextSize > JMSG_LENGTH_MAX ? kErrorTextSize : JMSG_LENGTH_MAX];
};

// State of one decode or encode. It lives in the frame of DecodeJpeg or EncodeJpeg, below the
// setjmp frame, so a longjmp leaves it intact and those functions can still clean up. The
// destructor releases temp and its charge, but not the libjpeg structs or outBuffer.
struct JpegJob {
  Image* img = nullptr;
  JpegError err{};
  jpeg_progress_mgr progress{};
  jpeg_decompress_struct dec{};
  jpeg_compress_struct enc{};
  // Set just before the libjpeg struct is created; tells the caller that it has a struct to
  // destroy, whether or not the run succeeded.
  bool created = false;
  const uint8_t* data = nullptr;
  size_t size = 0;
  // One row of converted samples: CMYK as decoded, or palette pixels expanded for the encoder. It
  // stays empty when rows can pass straight to or from the image.
  std::vector<uint8_t> temp;
  BudgetCharge tempCharge;
  // Encoding.
  int quality = 90;
  unsigned options = 0;
  unsigned char* outBuffer = nullptr;  // malloc'ed, the job's until freed
  size_t outCapacity = 0;
  unsigned long outSize = 0;
  // OutputJob casts libjpeg's destination pointer back to this struct, which works only while pub
  // comes first.
  struct {
    jpeg_destination_mgr pub;
    JpegJob* job;
  } destination{};
  bool infoOnly = false;  // stop after the header: size, depth, resolution
};

// The encoder's output grows in the job's own buffer. libjpeg's memory
// destination frees its first buffer when it grows and names the new one
// only at the end, so after a failure (out of memory) the caller would
// free a buffer that is gone.
JpegJob* OutputJob(j_compress_ptr c) {
  return reinterpret_cast<decltype(JpegJob::destination)*>(c->dest)->job;
}

// libjpeg calls this from jpeg_start_compress. ERREXIT1 ends in OnJpegError's longjmp, so the
// lines after a failed malloc are not reached.
void StartOutput(j_compress_ptr c) {
  JpegJob* job = OutputJob(c);
  if (job->outBuffer == nullptr) {
    constexpr size_t kFirstSize = 64 * 1024;
    job->outBuffer = static_cast<unsigned char*>(malloc(kFirstSize));
    if (job->outBuffer == nullptr) ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
    job->outCapacity = kFirstSize;
  }
  c->dest->next_output_byte = job->outBuffer;
  c->dest->free_in_buffer = job->outCapacity;
}

// Called when the buffer is full. libjpeg expects the whole buffer to be taken as used, whatever
// free_in_buffer says, hence used is the full capacity. The first growth goes from 65536 to 131072
// bytes and writing resumes at offset 65536.
boolean GrowOutput(j_compress_ptr c) {
  JpegJob* job = OutputJob(c);
  const size_t used = job->outCapacity, size = used * 2;
  auto* grown = static_cast<unsigned char*>(realloc(job->outBuffer, size));
  // A failed realloc leaves the old block valid and still owned by the job, so EncodeJpeg frees it
  // as usual.
  if (grown == nullptr) ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
  job->outBuffer = grown;
  job->outCapacity = size;
  c->dest->next_output_byte = grown + used;
  c->dest->free_in_buffer = size - used;
  return TRUE;
}

// Runs only from jpeg_finish_compress, so outSize stays 0 when encoding is abandoned earlier.
void EndOutput(j_compress_ptr c) {
  JpegJob* job = OutputJob(c);
  job->outSize = static_cast<unsigned long>(job->outCapacity - c->dest->free_in_buffer);
}

// Replaces libjpeg's default handler, which would exit the process. A text that is already set is
// kept, and control returns through the setjmp in RunDecode or RunEncode.
void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (!err->text[0]) (*cinfo->err->format_message)(cinfo, err->text);
  longjmp(err->jump, 1);
}

// Warnings about corrupt data are tolerated (the picture is still there);
// data that ends inside the image is noted.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Negative levels are warnings. Only the first end-of-data warning is recorded, because the
  // memory source then feeds made-up end markers and later warnings would move endRow past the row
  // where the data really stopped.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !err->hitEnd && cinfo->is_decompressor) {
    err->hitEnd = true;
    err->endRow = reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline;
  }
}

void OnJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    snprintf(err->text, sizeof err->text, "too many scans");
    longjmp(err->jump, 1);
  }
}

// Resolution from the first directory of an Exif block (after "Exif\0\0").
bool ExifResolution(const uint8_t* p, size_t n, int& xDpi, int& yDpi) {
  // The TIFF header takes 8 bytes: byte order, the number 42 and the offset of the first
  // directory. Offsets in the block count from p.
  if (n < 8) return false;
  bool le = p[0] == 'I' && p[1] == 'I';
  if (!le && !(p[0] == 'M' && p[1] == 'M')) return false;
  auto u16 = [&](size_t o) -> uint32_t {
    return le ? static_cast<uint32_t>(p[o] | (p[o + 1] << 8)) : static_cast<uint32_t>((p[o] << 8) | p[o + 1]);
  };
  auto u32 = [&](size_t o) -> uint32_t {
    return le ? (static_cast<uint32_t>(p[o]) | (static_cast<uint32_t>(p[o + 1]) << 8) |
                 (static_cast<uint32_t>(p[o + 2]) << 16) | (static_cast<uint32_t>(p[o + 3]) << 24))
              : ((static_cast<uint32_t>(p[o]) << 24) | (static_cast<uint32_t>(p[o + 1]) << 16) |
                 (static_cast<uint32_t>(p[o + 2]) << 8) | static_cast<uint32_t>(p[o + 3]));
  };
  if (u16(2) != 42) return false;
  // Offsets are held in 64 bits, so adding to a 32-bit value from the file cannot wrap round and
  // slip past the checks against n.
  uint64_t ifd = u32(4);
  if (ifd + 2 > n) return false;
  uint32_t count = u16(static_cast<size_t>(ifd));
  double xr = 0, yr = 0;
  uint32_t unit = 2;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each and follow the 2-byte count: with the directory at 8, entry 1
    // starts at 8 + 2 + 12 = 22. An entry that runs past the block ends the loop, but values found
    // before it still count.
    uint64_t e = ifd + 2 + 12ull * i;
    if (e + 12 > n) break;
    uint32_t tag = u16(static_cast<size_t>(e)), type = u16(static_cast<size_t>(e + 2));
    if (tag == 0x0128 && type == 3) unit = u16(static_cast<size_t>(e + 8));
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
      // A rational takes 8 bytes and does not fit the entry's 4-byte value field, so the field
      // holds the offset of numerator and denominator.
      uint64_t off = u32(static_cast<size_t>(e + 8));
      if (off + 8 > n) continue;
      uint32_t num = u32(static_cast<size_t>(off)), den = u32(static_cast<size_t>(off + 4));
      if (den == 0) continue;
      (tag == 0x011A ? xr : yr) = static_cast<double>(num) / den;
    }
  }
  // Without a horizontal resolution the block is of no use; a missing vertical one is taken to be
  // equal to it.
  if (!(xr > 0)) return false;
  if (!(yr > 0)) yr = xr;
  // Unit 3 is dots per centimetre: 118 becomes 299.72, which rounds to 300 dpi. Unit 2, also the
  // default when the tag is absent, is inches; other units give no usable resolution.
  if (unit == 3) {
    xr *= 2.54;
    yr *= 2.54;
  } else if (unit != 2) {
    return false;
  }
  xDpi = DpiFromInches(xr);
  yDpi = DpiFromInches(yr);
  return true;
}

void ReadResolution(JpegJob* job) {
  jpeg_decompress_struct& d = job->dec;
  Image& img = *job->img;
  img.xDpi = img.yDpi = kDefaultDpi;
  // A JFIF density wins over Exif. Density unit 0 gives only the pixel aspect ratio, so such files
  // go on to the Exif search below.
  if (d.saw_JFIF_marker && (d.density_unit == 1 || d.density_unit == 2) && d.X_density > 0) {
    double f = d.density_unit == 2 ? 2.54 : 1.0;
    img.xDpi = DpiFromInches(d.X_density * f);
    img.yDpi = d.Y_density > 0 ? DpiFromInches(d.Y_density * f) : img.xDpi;
    return;
  }
  for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && memcmp(m->data, "Exif\0\0", 6) == 0) {
      int x = 0, y = 0;
      if (ExifResolution(m->data + 6, m->data_length - 6, x, y)) {
        img.xDpi = x;
        img.yDpi = y;
      }
      // Only the first Exif block is consulted; if it has no usable resolution, the default set
      // above stays.
      return;
    }
  }
}

// Must run under RunDecode's setjmp, since every failure here leaves by longjmp. Because of that
// it may hold no local with a destructor.
bool DecodeBody(JpegJob* job) {
  Image& img = *job->img;
  jpeg_decompress_struct& d = job->dec;
  job->created = true;  // destroying a zeroed struct is harmless
  jpeg_create_decompress(&d);
  d.err = &job->err.pub;
  job->progress.progress_monitor = OnJpegProgress;
  d.progress = &job->progress;
  jpeg_mem_src(&d, job->data, static_cast<unsigned long>(job->size));
  // Has to come before jpeg_read_header: libjpeg drops APP1 markers unless told to save them, and
  // ReadResolution would find no Exif block.
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d, TRUE);

  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  const bool grey = d.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg turns YCCK into CMYK but does not convert CMYK to RGB, so those files come out with
  // four components and are converted in the row loop.
  d.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const int bpp = grey ? 8 : 24;
  if (job->infoOnly) {
    img.width = d.image_width;
    img.height = d.image_height;
    img.bpp = bpp;
    ReadResolution(job);
    return true;
  }
  // Allocating before jpeg_start_decompress lets the size limits and the budget refuse a picture
  // before libjpeg sets up its own decoding buffers.
  if (!AllocatePixels(img, d.image_width, d.image_height, bpp, false, "JPEG")) {
    snprintf(job->err.text, sizeof job->err.text, "%s", img.lastError);
    longjmp(job->err.jump, 1);
  }
  if (grey) SetGreyPalette(img);
  ReadResolution(job);

  jpeg_start_decompress(&d);
  // The rows were sized from the header, so any other output width or component count would make
  // jpeg_read_scanlines write past a row.
  if (d.output_width != img.width || d.output_height != img.height ||
      d.output_components != (grey ? 1 : cmyk ? 4 : 3)) {
    snprintf(job->err.text, sizeof job->err.text, "unexpected output layout");
    longjmp(job->err.jump, 1);
  }
  if (cmyk && !ChargedResize(img, job->tempCharge, job->temp, static_cast<size_t>(img.width) * 4, "JPEG")) {
    snprintf(job->err.text, sizeof job->err.text, "%s", img.lastError);
    longjmp(job->err.jump, 1);
  }
  // Adobe writers store CMYK inverted (0 = full ink).
  const bool inverted = d.saw_Adobe_marker;
  while (d.output_scanline < d.output_height) {
    // libjpeg delivers the top row first while the image stores the bottom row first: at height
    // 100, scanline 0 goes to row 99.
    const uint32_t y = img.height - 1 - d.output_scanline;
    JSAMPROW row = cmyk ? job->temp.data() : Row(img, y);
    if (jpeg_read_scanlines(&d, &row, 1) != 1) {
      snprintf(job->err.text, sizeof job->err.text, "image data is truncated");
      longjmp(job->err.jump, 1);
    }
    if (cmyk) {
      uint8_t* dst = Row(img, y);
      const uint8_t* s = job->temp.data();
      for (uint32_t x = 0; x < img.width; ++x, s += 4) {
        uint32_t c = s[0], m = s[1], ye = s[2], k = s[3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        // Here 255 means no ink, so each colour is its ink value scaled by black. Adding 127
        // rounds to nearest: 200 * 130 / 255 is 101.96 and gives 102, where plain division would
        // give 101.
        dst[3 * x] = static_cast<uint8_t>((ye * k + 127) / 255);
        dst[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        dst[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
      }
    }
  }
  // The decoder reads ahead, so a file that only lacks its end marker runs
  // out while the last row band is decoded; earlier means rows are missing.
  const JDIMENSION band = static_cast<JDIMENSION>(d.max_v_samp_factor) * DCTSIZE;
  // With a vertical sampling factor of 2 the band is 16 rows. At height 100, data that ended at
  // row 90 passes (106 is not below 100), while an end at row 80 fails (96 is).
  if (job->err.hitEnd && job->err.endRow + band < d.output_height) {
    snprintf(job->err.text, sizeof job->err.text, "file is truncated");
    longjmp(job->err.jump, 1);
  }
  return true;
}

// The setjmp needs a frame that is still active when libjpeg jumps, so DecodeBody is called from
// here, and no local of this function can be left with an indeterminate value.
bool RunDecode(JpegJob* job) {
  if (setjmp(job->err.jump)) return false;
  return DecodeBody(job);
}

// Looser than IsGrayScale: entries may be any greys in any order, such as an inverted ramp. Unused
// entries are black and so do not spoil the result.
bool IsGreyPalette(const Image& img) {
  if (img.bpp > 8) return false;
  for (int i = 0; i < (1 << img.bpp); ++i) {
    const PaletteEntry& p = img.palette[i];
    if (p.red != p.green || p.green != p.blue) return false;
  }
  return true;
}

bool EncodeBody(JpegJob* job) {
  Image& img = *job->img;
  jpeg_compress_struct& c = job->enc;
  job->created = true;
  jpeg_create_compress(&c);
  c.err = &job->err.pub;
  job->destination.pub.init_destination = StartOutput;
  job->destination.pub.empty_output_buffer = GrowOutput;
  job->destination.pub.term_destination = EndOutput;
  job->destination.job = job;
  c.dest = &job->destination.pub;
  const bool grey = IsGreyPalette(img);
  // Rows can go to libjpeg unconverted when they are already BGR, or when the palette index equals
  // the grey value. All other images are looked up in the palette row by row.
  const bool direct = img.bpp == 24 || (img.bpp == 8 && IsGrayScale(img) && img.paletteSize == 256);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults depend on in_color_space, so that is set before; quality, optimisation and
  // progression come after, or this call would overwrite them.
  jpeg_set_defaults(&c);
  int q = job->quality < 1 ? 1 : job->quality > 100 ? 100 : job->quality;
  jpeg_set_quality(&c, q, TRUE);
  if (job->options & kJpegOptimize) c.optimize_coding = TRUE;
  if (job->options & kJpegProgressive) jpeg_simple_progression(&c);
  c.write_JFIF_header = TRUE;
  c.density_unit = 1;
  // The JFIF density fields are 16 bits wide, while an image resolution can be larger and would
  // wrap.
  c.X_density = static_cast<UINT16>(img.xDpi > 65535 ? 65535 : img.xDpi);
  c.Y_density = static_cast<UINT16>(img.yDpi > 65535 ? 65535 : img.yDpi);
  if (!direct && !ChargedResize(img, job->tempCharge, job->temp, static_cast<size_t>(img.width) * (grey ? 1 : 3),
                                "JPEG")) {
    snprintf(job->err.text, sizeof job->err.text, "%s", img.lastError);
    longjmp(job->err.jump, 1);
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint32_t y = img.height - 1 - c.next_scanline;
    JSAMPROW row;
    if (direct) {
      row = Row(img, y);
    } else {
      uint8_t* d = job->temp.data();
      const uint8_t* s = Row(img, y);
      for (uint32_t x = 0; x < img.width; ++x) {
        const PaletteEntry& p = img.palette[GetPacked(s, x, img.bpp)];
        if (grey) {
          // The three components are equal in a grey palette, so red alone gives the sample.
          d[x] = p.red;
        } else {
          d[3 * x] = p.blue;
          d[3 * x + 1] = p.green;
          d[3 * x + 2] = p.red;
        }
      }
      row = d;
    }
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

bool RunEncode(JpegJob* job) {
  if (setjmp(job->err.jump)) return false;
  return EncodeBody(job);
}

void InitError(JpegJob& job) {
  jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = OnJpegError;
  job.err.pub.emit_message = OnJpegMessage;
  job.err.text[0] = 0;
  job.err.hitEnd = false;
  job.err.endRow = 0;
}

}  // namespace

namespace detail {

bool DecodeJpeg(Image& img, const uint8_t* data, size_t size, bool infoOnly) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) {
    SetError(img, "JPEG: not a JPEG file");
    return false;
  }
  JpegJob job;
  job.img = &img;
  job.data = data;
  job.size = size;
  job.infoOnly = infoOnly;
  InitError(job);
  // Set before the struct is created, because jpeg_create_decompress can itself report an error
  // and needs the handler then.
  job.dec.err = &job.err.pub;
  bool ok = RunDecode(&job);
  if (job.created) jpeg_destroy_decompress(&job.dec);
  if (!ok) {
    // Texts copied from lastError after a failed allocation already start with the prefix, so it
    // is not added twice.
    if (strncmp(job.err.text, "JPEG: ", 6) == 0) SetError(img, "%s", job.err.text);
    else SetError(img, "JPEG: %s", job.err.text[0] ? job.err.text : "cannot decode");
    return false;
  }
  return true;
}

}  // namespace detail

bool EncodeJpeg(Image& img, int quality, unsigned options, std::vector<uint8_t>& out) {
  out.clear();
  if (!IsValid(img)) {
    SetError(img, "JPEG: image holds no pixels");
    return false;
  }
  BudgetScope scope(img);
  JpegJob job;
  job.img = &img;
  job.quality = quality;
  job.options = options;
  InitError(job);
  job.enc.err = &job.err.pub;
  bool ok = RunEncode(&job);
  if (job.created) jpeg_destroy_compress(&job.enc);
  if (ok) {
    // The interface promises not to throw, so a failed vector allocation becomes an ordinary
    // error. The malloc'ed buffer is freed below on either path.
    try {
      out.assign(job.outBuffer, job.outBuffer + job.outSize);
    } catch (...) {
      ok = false;
      snprintf(job.err.text, sizeof job.err.text, "out of memory");
    }
  }
  free(job.outBuffer);
  if (!ok) {
    out.clear();
    SetError(img, "JPEG: %s", job.err.text[0] ? job.err.text : "cannot encode");
    return false;
  }
  return true;
}

// The whole JPEG is built in memory first, so a failed encode never touches the file at path.
bool SaveJpeg(Image& img, const char* path, int quality, unsigned options) {
  std::vector<uint8_t> bytes;
  if (!EncodeJpeg(img, quality, options, bytes)) return false;
  return WriteWholeFile(img, path, bytes);
}

}  // namespace imaging
