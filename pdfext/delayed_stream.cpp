/*
 * Gives a libharu dict a stream whose bytes come from a source opened when the dict is written,
 * not held in memory. AttachDelayedSource installs the callback stream and the write hooks: the
 * before-write hook opens the source, the stream callbacks pull data through the ops table, and
 * the after-write hook closes it. AttachFileRange builds on this for a byte range of a file,
 * checked at each opening against its recorded size and optional summary. Two further helpers open
 * an image file at load time and create the image dictionary.
 */
#include "pdfext/delayed_stream.h"

#include <hpdf_doc.h>
#include <hpdf_error.h>
#include <hpdf_streams.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "pdfext/pdfext_error.h"
#include "platform/files.h"

namespace {

// Owned by the stream and deleted in DelayedFree. ops is only borrowed, so the table must outlive
// the stream; state is released through ops->destroy.
struct DelayedStreamAttr {
  const DelayedSourceOps* ops;
  void* state;
};

HPDF_STATUS DelayedRead(HPDF_Stream stream, HPDF_BYTE* buf, HPDF_UINT* size);

DelayedStreamAttr* AttrOfStream(HPDF_Stream stream) {
  // The read callback serves as the type tag: attr may be cast only if the stream is one made
  // here, since a dict's stream can be replaced after the hooks were set.
  if (stream == nullptr || stream->read_fn != DelayedRead) return nullptr;
  return static_cast<DelayedStreamAttr*>(stream->attr);
}

HPDF_STATUS DelayedRead(HPDF_Stream stream, HPDF_BYTE* buf, HPDF_UINT* size) {
  auto* attr = static_cast<DelayedStreamAttr*>(stream->attr);
  HPDF_STATUS ret = attr->ops->read(attr->state, buf, size, stream->error);
  // End of data is a normal result and must not be recorded as an error. Recording a code the
  // source has already reported changes nothing, because the first error stays.
  if (ret != HPDF_OK && ret != HPDF_STREAM_EOF) RecordDelayedError(stream->error, ret, 0);
  return ret;
}

HPDF_STATUS DelayedSeek(HPDF_Stream stream, HPDF_INT pos, HPDF_WhenceMode mode) {
  // The source can only start over, so a seek to any place but the beginning is refused.
  if (pos != 0 || mode != HPDF_SEEK_SET) return RecordDelayedError(stream->error, HPDF_INVALID_OPERATION, 0);
  auto* attr = static_cast<DelayedStreamAttr*>(stream->attr);
  HPDF_STATUS ret = attr->ops->rewind(attr->state, stream->error);
  if (ret != HPDF_OK) RecordDelayedError(stream->error, ret, 0);
  return ret;
}

HPDF_INT32 DelayedTell(HPDF_Stream) { return 0; }

HPDF_UINT32 DelayedSize(HPDF_Stream stream) {
  auto* attr = static_cast<DelayedStreamAttr*>(stream->attr);
  return attr->ops->size(attr->state);
}

void DelayedFree(HPDF_Stream stream) {
  auto* attr = static_cast<DelayedStreamAttr*>(stream->attr);
  if (attr == nullptr) return;
  // Close comes before destroy, as the source may still be open if writing stopped before the
  // after-write hook ran.
  attr->ops->close(attr->state);
  attr->ops->destroy(attr->state);
  delete attr;
  stream->attr = nullptr;
}

HPDF_STATUS DelayedBeforeWrite(HPDF_Dict dict) {
  DelayedStreamAttr* attr = AttrOfStream(dict->stream);
  if (attr == nullptr) return RecordDelayedError(dict->error, HPDF_INVALID_STREAM, 0);
  // Drops anything left open by an earlier write that did not finish. A source's close must
  // therefore accept a state that is not open.
  attr->ops->close(attr->state);
  HPDF_STATUS ret = attr->ops->open(attr->state, dict->error);
  if (ret != HPDF_OK) {
    RecordDelayedError(dict->error, ret, 0);
    // An open that fails halfway may leave a file in the state, so sources need not clean up in
    // their own error paths.
    attr->ops->close(attr->state);
  }
  return ret;
}

HPDF_STATUS DelayedAfterWrite(HPDF_Dict dict) {
  DelayedStreamAttr* attr = AttrOfStream(dict->stream);
  if (attr != nullptr) attr->ops->close(attr->state);
  return HPDF_OK;
}

}  // namespace

FILE* OpenForDelayedRead(const char* path, std::unique_ptr<char[]>& buffer) {
  constexpr size_t kBufferSize = 256 * 1024;
  FILE* file = OpenRegularStreamForRead(path);
  if (file == nullptr) return nullptr;
  // The buffer is kept by the caller and reused at the next opening. It must outlive the FILE,
  // which goes on using it until fclose. If the allocation fails, reading goes on with stdio's
  // default buffer.
  if (!buffer) buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (buffer) setvbuf(file, buffer.get(), _IOFBF, kBufferSize);
  return file;
}

// On failure *file may still hold an open FILE (a size mismatch, for example), and the caller has
// to close it. With a null buffer the stream keeps stdio's default buffering.
HPDF_STATUS OpenUnchangedFile(const char* kind, const char* path, std::uint64_t fileSize,
                              std::unique_ptr<char[]>* buffer, FILE** file, HPDF_Error error) {
  *file = buffer != nullptr ? OpenForDelayedRead(path, *buffer) : OpenRegularStreamForRead(path);
  if (*file == nullptr) {
    // Saved at once, since the calls below may overwrite errno.
    int e = errno;
    if (e == kNotRegularFile) {
      RecordDelayedWriteText("%s file changed since it was loaded: %s", kind, path);
      return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
    }
    RecordDelayedWriteText("%s file cannot be opened: %s (%s)", kind, path, OpenErrorText(e));
    return RecordDelayedError(error, HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(e));
  }
  struct stat st;
  // Asks the open descriptor, not the path, so the file checked is the one that will be read even
  // if the path is replaced meanwhile. Only the size is compared here, not the content.
  if (fstat(fileno(*file), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != fileSize) {
    RecordDelayedWriteText("%s file changed since it was loaded: %s", kind, path);
    return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  }
  return HPDF_OK;
}

// Keeps the first error, which is nearest to the cause, and returns the given code in any case so
// that callers can record and return in one statement.
HPDF_STATUS RecordDelayedError(HPDF_Error error, HPDF_STATUS code, HPDF_STATUS detail) {
  if (error != nullptr && HPDF_Error_GetCode(error) == HPDF_OK) HPDF_SetError(error, code, detail);
  return code;
}

// Takes ownership of state whatever the outcome: on failure it is destroyed here, so the caller
// must not free it again.
HPDF_STATUS AttachDelayedSource(HPDF_Dict dict, const DelayedSourceOps* ops, void* state) {
  auto* attr = new (std::nothrow) DelayedStreamAttr{ops, state};
  if (attr == nullptr) {
    ops->destroy(state);
    return RecordDelayedError(dict->error, HPDF_FAILD_TO_ALLOC_MEM, 0);
  }
  HPDF_Stream stream =
      HPDF_CallbackReader_New(dict->mmgr, DelayedRead, DelayedSeek, DelayedTell, DelayedSize, attr);
  if (stream == nullptr) {
    delete attr;
    ops->destroy(state);
    return HPDF_Error_GetCode(dict->error) != HPDF_OK ? HPDF_Error_GetCode(dict->error)
                                                       : HPDF_FAILD_TO_ALLOC_MEM;
  }
  stream->free_fn = DelayedFree;
  // The old stream is freed only once the new one exists, so a failure above leaves the dict
  // unchanged.
  if (dict->stream != nullptr) HPDF_Stream_Free(dict->stream);
  dict->stream = stream;
  dict->before_write_fn = DelayedBeforeWrite;
  dict->after_write_fn = DelayedAfterWrite;
  return HPDF_OK;
}

namespace {

// The range is read in pieces of this size, never past its end (a stdio
// buffer would read on into the next page's data).
constexpr std::size_t kRangePiece = 256 * 1024;

struct FileRangeSource {
  std::string kind;
  std::string path;
  std::uint64_t fileSize = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  FileSummary summary;
  FILE* file = nullptr;  // read through stdio only for the summary
  std::unique_ptr<char[]> piece;  // the range's bytes read but not handed out
  std::size_t pieceUsed = 0, pieceFilled = 0;
  // Whenever the piece is used up, this is also the number of bytes read from the file, so offset
  // + done is the next read position.
  std::uint64_t done = 0;  // bytes handed out
};

void StartRange(FileRangeSource* src) {
  src->done = 0;
  src->pieceUsed = src->pieceFilled = 0;
}

HPDF_STATUS RangeOpen(void* state, HPDF_Error error) {
  auto* src = static_cast<FileRangeSource*>(state);
  HPDF_STATUS ret =
      OpenUnchangedFile(src->kind.c_str(), src->path.c_str(), src->fileSize, nullptr, &src->file, error);
  if (ret != HPDF_OK) return ret;
  const FileSummary& expect = src->summary;
  // Without a read function there is no summary and the size check has to do. Otherwise the
  // summary is computed afresh, which can reveal a change that kept the file size.
  if (expect.read != nullptr) {
    unsigned char now[sizeof expect.expected];
    if (!expect.read(src->file, now, expect.size)) {
      RecordDelayedWriteText("file is no longer a %s file: %s", src->kind.c_str(), src->path.c_str());
      return RecordDelayedError(error, expect.badKindCode, 0);
    }
    if (std::memcmp(now, expect.expected, expect.size) != 0) {
      RecordDelayedWriteText("%s file changed since it was loaded: %s", src->kind.c_str(), src->path.c_str());
      return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
    }
  }
  if (!src->piece) src->piece.reset(new (std::nothrow) char[kRangePiece]);
  if (!src->piece) return RecordDelayedError(error, HPDF_FAILD_TO_ALLOC_MEM, 0);
  StartRange(src);
  return HPDF_OK;
}

HPDF_STATUS RangeRewind(void* state, HPDF_Error error) {
  auto* src = static_cast<FileRangeSource*>(state);
  if (src->file == nullptr) return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
  StartRange(src);
  return HPDF_OK;
}

// Hands out up to *size bytes and sets *size to the number given. HPDF_STREAM_EOF comes together
// with the last bytes, not in a call after them. A range of 600 KiB is read as pieces of 256, 256
// and 88 KiB if no read falls short.
HPDF_STATUS RangeRead(void* state, HPDF_BYTE* buf, HPDF_UINT* size, HPDF_Error error) {
  auto* src = static_cast<FileRangeSource*>(state);
  if (src->file == nullptr || !src->piece) return RecordDelayedError(error, HPDF_INVALID_STREAM, 0);
  if (src->pieceUsed == src->pieceFilled && src->done < src->length) {
    // The minimum is taken in 64 bits before narrowing, so a long remainder is not cut off.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(src->length - src->done, kRangePiece));
    ssize_t got;
    do {
      // pread takes its own position, so it does not matter where the summary's stdio reads left
      // the file. A short read is fine: the next refill continues from done.
      got = pread(fileno(src->file), src->piece.get(), want, static_cast<off_t>(src->offset + src->done));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      *size = 0;
      if (got < 0) {
        RecordDelayedWriteText("%s file cannot be read: %s (%s)", src->kind.c_str(), src->path.c_str(),
                               strerror(errno));
      } else {
        // Zero bytes inside the range mean the file now ends earlier than it did at the size check
        // in RangeOpen.
        RecordDelayedWriteText("%s file shrank while the PDF was written: %s", src->kind.c_str(), src->path.c_str());
      }
      return RecordDelayedError(error, HPDF_FILE_IO_ERROR, 0);
    }
    src->pieceUsed = 0;
    src->pieceFilled = static_cast<std::size_t>(got);
  }
  const std::size_t n = std::min<std::size_t>(*size, src->pieceFilled - src->pieceUsed);
  std::memcpy(buf, src->piece.get() + src->pieceUsed, n);
  src->pieceUsed += n;
  src->done += n;
  *size = static_cast<HPDF_UINT>(n);
  return src->done == src->length ? HPDF_STREAM_EOF : HPDF_OK;
}

void RangeClose(void* state) {
  auto* src = static_cast<FileRangeSource*>(state);
  if (src->file != nullptr) {
    std::fclose(src->file);
    src->file = nullptr;
    // Frees the piece between writes, so an attached image costs little memory; RangeOpen
    // allocates it again.
    src->piece.reset();
  }
}

void RangeDestroy(void* state) { delete static_cast<FileRangeSource*>(state); }

HPDF_UINT32 RangeSize(void* state) { return static_cast<HPDF_UINT32>(static_cast<FileRangeSource*>(state)->length); }

const DelayedSourceOps kRangeOps = {RangeOpen, RangeRead, RangeRewind, RangeClose, RangeDestroy, RangeSize};

}  // namespace

HPDF_STATUS AttachFileRange(HPDF_Dict dict, const char* kind, const char* path, std::uint64_t fileSize,
                            std::uint64_t offset, std::uint64_t length, const FileSummary* summary) {
  // Subtracting avoids the overflow that offset + length could have: with fileSize 1000, offset
  // 900 and length 200, 200 > 100 is refused. The 32-bit limit is there because RangeSize returns
  // an HPDF_UINT32.
  if (length == 0 || length > 0xFFFFFFFFu || offset > fileSize || length > fileSize - offset ||
      (summary != nullptr && summary->size > sizeof summary->expected))
    return RecordDelayedError(dict->error, HPDF_INVALID_PARAMETER, 0);
  auto* src = new (std::nothrow) FileRangeSource;
  if (src == nullptr) return RecordDelayedError(dict->error, HPDF_FAILD_TO_ALLOC_MEM, 0);
  // Copying the strings can throw, and no exception may leave this function or leak src.
  try {
    src->kind = kind;
    src->path = path;
  } catch (...) {
    delete src;
    return RecordDelayedError(dict->error, HPDF_FAILD_TO_ALLOC_MEM, 0);
  }
  src->fileSize = fileSize;
  src->offset = offset;
  src->length = length;
  if (summary != nullptr) src->summary = *summary;
  return AttachDelayedSource(dict, &kRangeOps, src);
}

// The caller closes the returned file. *fileSize is set only on success.
FILE* OpenImageForLoad(HPDF_Doc pdf, const char* path, std::uint64_t* fileSize, PdfExtError* err) {
  ClearPdfExtError(err);
  if (!HPDF_HasDoc(pdf)) {
    SetPdfExtError(err, HPDF_INVALID_DOCUMENT, "no document");
    return nullptr;
  }
  if (path == nullptr || path[0] == '\0') {
    SetPdfExtError(err, HPDF_INVALID_PARAMETER, "no file name");
    return nullptr;
  }
  FILE* file = OpenRegularStreamForRead(path);
  if (file == nullptr) {
    SetPdfExtError(err, HPDF_FILE_OPEN_ERROR, "cannot open %s: %s", path, OpenErrorText(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    std::fclose(file);
    SetPdfExtError(err, HPDF_FILE_OPEN_ERROR, "cannot read %s", path);
    return nullptr;
  }
  *fileSize = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// Returns null with the reason in *code on failure. The dict is not freed then, because
// HPDF_DictStream_New has already registered it with the xref, which owns it. Width and height
// must fit in HPDF_INT32.
HPDF_Dict NewImageObject(HPDF_Doc pdf, std::uint32_t width, std::uint32_t height, int bits, HPDF_STATUS* code) {
  HPDF_Dict image = HPDF_DictStream_New(pdf->mmgr, pdf->xref);
  if (image == nullptr) {
    const HPDF_STATUS recorded = HPDF_Error_GetCode(&pdf->error);
    *code = recorded != HPDF_OK ? recorded : HPDF_FAILD_TO_ALLOC_MEM;
    return nullptr;
  }
  image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
  // Each step runs only if the ones before succeeded, so ret keeps the first failure.
  HPDF_STATUS ret = HPDF_Dict_AddName(image, "Type", "XObject");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddName(image, "Subtype", "Image");
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "Width", static_cast<HPDF_INT32>(width));
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "Height", static_cast<HPDF_INT32>(height));
  if (ret == HPDF_OK) ret = HPDF_Dict_AddNumber(image, "BitsPerComponent", bits);
  *code = ret;
  return ret == HPDF_OK ? image : nullptr;
}
