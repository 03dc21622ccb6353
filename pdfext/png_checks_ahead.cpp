#include "pdfext/png_checks_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Each check inflates a whole image, and the document is written only
// once every image is checked: one worker per processor, up to this many.
constexpr unsigned kMaxWorkers = 16;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && Same(a.modified, b.modified) &&
         Same(a.changed, b.changed);
}

enum class CheckState { kQueued, kChecking, kDone, kLeftToLoader };

struct Entry {
  std::string path;
  CheckState state = CheckState::kQueued;
  bool opened = false;  // the worker opened a regular file and knows it
  FileIdentity identity;
  PngVerdict verdict;
};

struct ChecksAhead {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Entry> entries;  // never resized once the workers run
  std::unordered_map<std::string, size_t> byPath;
  size_t next = 0;  // the first entry a worker may take
  bool stopping = false;
  std::vector<std::thread> workers;
};

// Used from the caller's thread only: made, read and ended there.
ChecksAhead* Current = nullptr;

void Check(Entry& e) {
  // Never a FIFO or a device: the open would block or consume it.
  int fd = open(e.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  FILE* file = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return;
  }
  e.opened = true;
  e.identity = IdentityOf(st);
  e.verdict.status = InspectPngStream(file, e.path.c_str(), &e.verdict.layout, e.verdict.ihdr, &e.verdict.err);
  std::fclose(file);
}

void Work(ChecksAhead* ahead) {
  std::unique_lock<std::mutex> lock(ahead->mutex);
  while (!ahead->stopping) {
    while (ahead->next < ahead->entries.size() && ahead->entries[ahead->next].state != CheckState::kQueued)
      ++ahead->next;
    if (ahead->next >= ahead->entries.size()) return;
    Entry& e = ahead->entries[ahead->next++];
    e.state = CheckState::kChecking;
    lock.unlock();
    try {
      Check(e);
    } catch (...) {
      e.opened = false;  // left to the loader
    }
    lock.lock();
    e.state = CheckState::kDone;
    ahead->done.notify_all();
  }
}

void Stop(ChecksAhead* ahead) {
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stopping = true;
  }
  for (std::thread& t : ahead->workers)
    if (t.joinable()) t.join();
}

}  // namespace

PngChecksAhead::PngChecksAhead(const std::vector<std::string>& paths) {
  // With one file there is nothing to do at the same time.
  if (Current != nullptr || paths.size() < 2) return;
  std::unique_ptr<ChecksAhead> ahead;
  try {
    ahead = std::make_unique<ChecksAhead>();
    ahead->entries.reserve(paths.size());
    for (const std::string& path : paths) {
      if (!ahead->byPath.emplace(path, ahead->entries.size()).second) continue;
      ahead->entries.emplace_back();
      ahead->entries.back().path = path;
    }
    unsigned workers = std::thread::hardware_concurrency();
    if (workers == 0) workers = 2;
    if (workers > kMaxWorkers) workers = kMaxWorkers;
    if (workers > ahead->entries.size()) workers = static_cast<unsigned>(ahead->entries.size());
    for (unsigned i = 0; i < workers; ++i) ahead->workers.emplace_back(Work, ahead.get());
  } catch (...) {
    // Without workers (or with the ones that started) the loader checks
    // what is left itself.
    if (!ahead || ahead->workers.empty()) return;
  }
  Current = ahead.release();
  started_ = true;
}

PngChecksAhead::~PngChecksAhead() {
  if (!started_) return;
  Stop(Current);
  delete Current;
  Current = nullptr;
}

bool TakeVerdictMadeAhead(const char* path, const struct stat& st, PngVerdict* out) {
  ChecksAhead* ahead = Current;
  if (ahead == nullptr || path == nullptr) return false;
  std::unique_lock<std::mutex> lock(ahead->mutex);
  auto it = ahead->byPath.find(path);
  if (it == ahead->byPath.end()) return false;
  Entry& e = ahead->entries[it->second];
  if (e.state == CheckState::kQueued) {
    // Not begun: the loader is at it now, no worker need be.
    e.state = CheckState::kLeftToLoader;
    return false;
  }
  ahead->done.wait(lock, [&e] { return e.state != CheckState::kChecking; });
  if (e.state != CheckState::kDone || !e.opened || !SameFile(e.identity, IdentityOf(st))) return false;
  *out = e.verdict;
  return true;
}
