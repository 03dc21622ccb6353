/*
 * Turns a PDF date into its XMP form, for a string or for a libHaru stream. Both entry points wrap
 * their target in a sink and run the same conversion, which emits the date in small pieces. A
 * failure part-way leaves the earlier pieces in the target.
 */
#include "pdfext/pdf_date.h"

#include <hpdf_error.h>
#include <hpdf_streams.h>

#include <cstring>

namespace {

// Sink for the pieces of a converted date: either a string or a stream.
struct DateSink {
  // Put writes to the stream when one is set, so text must be non-null whenever stream is null.
  std::string* text;
  HPDF_Stream stream;
};

HPDF_STATUS Put(DateSink& sink, const char* bytes, std::size_t n) {
  if (sink.stream != nullptr) {
    return HPDF_Stream_Write(sink.stream, reinterpret_cast<const HPDF_BYTE*>(bytes), static_cast<HPDF_UINT>(n));
  }
  try {
    sink.text->append(bytes, n);
  } catch (...) {
    return HPDF_FAILD_TO_ALLOC_MEM;
  }
  return HPDF_OK;
}

HPDF_STATUS Convert(DateSink& sink, const char* pdfDate) {
  if (pdfDate == nullptr || std::strlen(pdfDate) < 16 || pdfDate[0] != 'D' || pdfDate[1] != ':') {
    return HPDF_INVALID_PARAMETER;
  }
  const char* d = pdfDate + 2;
  // (offset into d, length, separator written after it)
  static const struct {
    int offset;
    int length;
    const char* after;
  } kPieces[] = {{0, 4, "-"}, {4, 2, "-"}, {6, 2, "T"}, {8, 2, ":"}, {10, 2, ":"}, {12, 2, nullptr}};
  HPDF_STATUS ret = HPDF_OK;
  // D:20240131235959 gives 2024-01-31T23:59:59. Those are exactly the 16 characters required
  // above, so no offset runs past the end.
  for (const auto& piece : kPieces) {
    ret = Put(sink, d + piece.offset, static_cast<std::size_t>(piece.length));
    if (ret != HPDF_OK) return ret;
    if (piece.after != nullptr) {
      ret = Put(sink, piece.after, 1);
      if (ret != HPDF_OK) return ret;
    }
  }
  const char* zone = pdfDate + 16;
  if (*zone == '\0') return HPDF_OK;  // no zone: still a valid XMP date
  if (*zone != '+' && *zone != '-') {
    if (sink.stream != nullptr) HPDF_SetError(sink.stream->error, HPDF_INVALID_PARAMETER, 0);
    return HPDF_INVALID_PARAMETER;
  }
  // A zone without apostrophes is copied as it stands; +01'00' goes through the loop and becomes
  // +01:00.
  if (std::strchr(zone, '\'') == nullptr) return Put(sink, zone, std::strlen(zone));
  for (const char* p = zone; *p != '\0'; ++p) {
    if (*p == '\'') {
      if (p[1] == '\0') break;  // the closing apostrophe has no XMP counterpart
      ret = Put(sink, ":", 1);
    } else {
      ret = Put(sink, p, 1);
    }
    if (ret != HPDF_OK) return ret;
  }
  return ret;
}

}  // namespace

HPDF_STATUS AppendXmpDate(const char* pdfDate, std::string& out) {
  DateSink sink{&out, nullptr};
  return Convert(sink, pdfDate);
}

HPDF_STATUS WriteXmpDate(HPDF_Stream stream, const char* pdfDate) {
  // Without this check Put would take the null stream for a string target and append through a
  // null pointer.
  if (stream == nullptr) return HPDF_INVALID_STREAM;
  DateSink sink{nullptr, stream};
  return Convert(sink, pdfDate);
}
