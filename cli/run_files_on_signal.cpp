#include "run_files_on_signal.h"

#include <signal.h>

#include <initializer_list>

// Filled in by the library when it makes its first file: the function that
// removes every file of the run that is still there. Only async-signal-safe
// calls happen behind it. Exported from the program so the library finds it.
extern "C" {
__attribute__((visibility("default"))) void (*zembra_remove_run_files)(void) = nullptr;
}

namespace {

void OnTerminatingSignal(int signal) {
  void (*remove)(void) = zembra_remove_run_files;
  if (remove != nullptr) remove();
  // Ended by the signal itself, as the caller expects.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

}  // namespace

void RemoveRunFilesOnSignal() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(signal, &action, nullptr);
  }
}
