#include "platform/exit_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstring>

namespace {

constexpr int kSlots = 16384;
constexpr size_t kPathSize = 256;

enum SlotState : int { kFree = 0, kHeld = 1 };

// Fixed storage and lock-free flags: a signal handler may read it at any
// moment, so nothing is allocated, freed or locked.
struct Slot {
  std::atomic<int> state;
  char path[kPathSize];
};

Slot Slots[kSlots];
std::atomic<int> SlotsUsed{0};
std::atomic<bool> Removing{false};

void ConnectHost() {
  if (&zembra_remove_run_files != nullptr && zembra_remove_run_files == nullptr)
    zembra_remove_run_files = RemoveCreatedFiles;
}

}  // namespace

void TrackCreatedFile(const char* path) {
  ConnectHost();
  size_t length = strlen(path);
  if (length >= kPathSize) return;
  int i = SlotsUsed.fetch_add(1);
  if (i >= kSlots) {
    SlotsUsed.store(kSlots);
    return;
  }
  memcpy(Slots[i].path, path, length + 1);
  Slots[i].state.store(kHeld);
  // Made while the handler ran: it may have missed this slot.
  if (Removing.load()) unlink(path);
}

void ForgetCreatedFile(const char* path) {
  for (int i = std::min(SlotsUsed.load(), kSlots) - 1; i >= 0; --i) {
    if (Slots[i].state.load() == kHeld && strcmp(Slots[i].path, path) == 0) {
      Slots[i].state.store(kFree);
      return;
    }
  }
}

void ForgetCreatedFiles() {
  int used = std::min(SlotsUsed.load(), kSlots);
  for (int i = 0; i < used; ++i) Slots[i].state.store(kFree);
  SlotsUsed.store(0);
}

void RemoveCreatedFiles() {
  Removing.store(true);
  int used = std::min(SlotsUsed.load(), kSlots);
  for (int i = 0; i < used; ++i)
    if (Slots[i].state.load() == kHeld) unlink(Slots[i].path);
}

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  // The caller reads errno of the call it guarded.
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  errno = error;
}
