#include "pdfext/delayed_stream.h"

#include <hpdf_error.h>
#include <hpdf_streams.h>

#include <new>

namespace {

struct DelayedStreamAttr {
  const DelayedSourceOps* ops;
  void* state;
};

HPDF_STATUS DelayedRead(HPDF_Stream stream, HPDF_BYTE* buf, HPDF_UINT* size);

DelayedStreamAttr* AttrOfStream(HPDF_Stream stream) {
  if (stream == nullptr || stream->read_fn != DelayedRead) return nullptr;
  return static_cast<DelayedStreamAttr*>(stream->attr);
}

HPDF_STATUS DelayedRead(HPDF_Stream stream, HPDF_BYTE* buf, HPDF_UINT* size) {
  auto* attr = static_cast<DelayedStreamAttr*>(stream->attr);
  HPDF_STATUS ret = attr->ops->read(attr->state, buf, size, stream->error);
  if (ret != HPDF_OK && ret != HPDF_STREAM_EOF) RecordDelayedError(stream->error, ret, 0);
  return ret;
}

HPDF_STATUS DelayedSeek(HPDF_Stream stream, HPDF_INT pos, HPDF_WhenceMode mode) {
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
  attr->ops->close(attr->state);
  attr->ops->destroy(attr->state);
  delete attr;
  stream->attr = nullptr;
}

HPDF_STATUS DelayedBeforeWrite(HPDF_Dict dict) {
  DelayedStreamAttr* attr = AttrOfStream(dict->stream);
  if (attr == nullptr) return RecordDelayedError(dict->error, HPDF_INVALID_STREAM, 0);
  attr->ops->close(attr->state);
  HPDF_STATUS ret = attr->ops->open(attr->state, dict->error);
  if (ret != HPDF_OK) {
    RecordDelayedError(dict->error, ret, 0);
    attr->ops->close(attr->state);
  }
  return ret;
}

HPDF_STATUS DelayedAfterWrite(HPDF_Dict dict) {
  DelayedStreamAttr* attr = AttrOfStream(dict->stream);
  if (attr != nullptr) attr->ops->close(attr->state);
  return HPDF_OK;
}

// libHaru writes the document to its file 4 KB at a time, which for large
// images means one system call per 4 KB. When the first delayed image is
// written, the output file gets a larger buffer (glibc flushes what is
// pending and then uses it). The buffer lives for the process: libHaru
// closes the file, and with it the last use of the buffer, before the save
// returns, and one document is written at a time.
HPDF_STATUS DelayedOnWrite(HPDF_Dict, HPDF_Stream out) {
  EnlargeOutputBuffer(out);
  return HPDF_OK;
}

}  // namespace

namespace {
FILE* BufferedOutputFile = nullptr;
}  // namespace

void BeginDelayedSave() { BufferedOutputFile = nullptr; }

void EnlargeOutputBuffer(HPDF_Stream out) {
  static char* buffer = nullptr;
  constexpr size_t kOutputBufferSize = 1 << 20;
  if (out == nullptr || out->type != HPDF_STREAM_FILE || out->attr == nullptr) return;
  FILE* file = static_cast<FILE*>(out->attr);
  if (file == BufferedOutputFile) return;
  if (buffer == nullptr) buffer = new (std::nothrow) char[kOutputBufferSize];
  if (buffer == nullptr) return;
  if (setvbuf(file, buffer, _IOFBF, kOutputBufferSize) == 0) BufferedOutputFile = file;
}

FILE* OpenForDelayedRead(const char* path, std::unique_ptr<char[]>& buffer) {
  constexpr size_t kBufferSize = 256 * 1024;
  FILE* file = std::fopen(path, "rbe");
  if (file == nullptr) return nullptr;
  if (!buffer) buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (buffer) setvbuf(file, buffer.get(), _IOFBF, kBufferSize);
  return file;
}

HPDF_STATUS RecordDelayedError(HPDF_Error error, HPDF_STATUS code, HPDF_STATUS detail) {
  if (error != nullptr && HPDF_Error_GetCode(error) == HPDF_OK) HPDF_SetError(error, code, detail);
  return code;
}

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
  if (dict->stream != nullptr) HPDF_Stream_Free(dict->stream);
  dict->stream = stream;
  dict->before_write_fn = DelayedBeforeWrite;
  if (dict->write_fn == nullptr) dict->write_fn = DelayedOnWrite;
  dict->after_write_fn = DelayedAfterWrite;
  return HPDF_OK;
}
