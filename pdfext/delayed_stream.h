// Image streams whose bytes are produced only while the document is written:
// a libHaru callback stream plus the dictionary's before/after-write hooks.
// Internal to pdfext.
#pragma once

#include <hpdf.h>
#include <hpdf_objects.h>

#include "pdfext/pdfext_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Operations of one save-time data source. Each failing operation records its
// error on `error` (HPDF_SetError) itself and returns the code.
struct DelayedSourceOps {
  // Just before the object is written: open and check the file.
  HPDF_STATUS (*open)(void* state, HPDF_Error error);
  // Next bytes into buf (capacity *size); sets *size; HPDF_OK, HPDF_STREAM_EOF
  // with the last bytes, or an error.
  HPDF_STATUS (*read)(void* state, HPDF_BYTE* buf, HPDF_UINT* size, HPDF_Error error);
  // Back to the first byte (called once by the writer before reading).
  HPDF_STATUS (*rewind)(void* state, HPDF_Error error);
  // After the object is written, or when the source is reopened or destroyed.
  void (*close)(void* state);
  // Frees the state (with the document).
  void (*destroy)(void* state);
  // Number of bytes the source produces (non-zero).
  HPDF_UINT32 (*size)(void* state);
};

// A new image XObject of the document holding /Type /XObject, /Subtype
// /Image, /Width, /Height and /BitsPerComponent; the caller adds its colour
// space, filter and data. NULL on failure, with the code in *code (the
// document's own error when it recorded one).
HPDF_Dict NewImageObject(HPDF_Doc pdf, std::uint32_t width, std::uint32_t height, int bits, HPDF_STATUS* code);

// Replaces dict's stream by one that reads from `state` at save time and
// installs the write hooks. The stream owns `state` from then on; on failure
// `state` is destroyed and the error code returned.
HPDF_STATUS AttachDelayedSource(HPDF_Dict dict, const DelayedSourceOps* ops, void* state);

// Opens a file for a save-time source with a large read buffer: libHaru
// asks for 4 KB at a time, which would be one system call each.
// The buffer is kept in `buffer`, which must outlive the stream.
FILE* OpenForDelayedRead(const char* path, std::unique_ptr<char[]>& buffer);

// What a file-range source checks, beyond its size, when the save opens
// its file again: `read` sums the file up from its first byte into
// `summary` (false when it is no longer a file of its kind), and the sum
// must equal `expected`, taken when the image was loaded.
struct FileSummary {
  bool (*read)(FILE* file, unsigned char* summary, std::size_t size) = nullptr;
  unsigned char expected[16] = {};
  std::size_t size = 0;
  HPDF_STATUS badKindCode = HPDF_INVALID_IMAGE;  // the save's error when read fails
};

// Attaches a save-time source that copies `length` bytes from `offset` of
// a file, unchanged. The file must still have `fileSize` bytes when the
// document is written and, with a summary, the same summary; `kind` names
// the file in the error texts ("JPEG", "TIFF").
HPDF_STATUS AttachFileRange(HPDF_Dict dict, const char* kind, const char* path, std::uint64_t fileSize,
                            std::uint64_t offset, std::uint64_t length, const FileSummary* summary);

// The checks every loader makes before it creates any object: a document,
// a name, and a regular file that opens. The open file, or NULL with the
// error report filled.
FILE* OpenImageForLoad(HPDF_Doc pdf, const char* path, std::uint64_t* fileSize, PdfExtError* err);

// Keeps the first failure text of a delayed image for the save in progress
// (printf-style); ignored outside a save.
void RecordDelayedWriteText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens a save-time source's file (OpenForDelayedRead with `buffer`, or
// with stdio's own small buffer when it is null) and checks that it is
// still the regular file of `fileSize` bytes it was when loaded. On failure
// the error is recorded with a text naming `kind` ("PNG", ...); *file may
// then be open, for the source's close to release.
HPDF_STATUS OpenUnchangedFile(const char* kind, const char* path, std::uint64_t fileSize,
                              std::unique_ptr<char[]>* buffer, FILE** file, HPDF_Error error);

// Records an error on a libHaru error record unless one is pending already.
HPDF_STATUS RecordDelayedError(HPDF_Error error, HPDF_STATUS code, HPDF_STATUS detail);
