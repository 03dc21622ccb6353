// The files a run has made and not yet removed, kept where a host can
// remove them from a signal handler before the signal ends the process.
#pragma once

#include <signal.h>

// Remembers a file just created (paths of 256 bytes or more are not kept).
void TrackCreatedFile(const char* path);
// Drops one path, or every path, once the files are gone or handed over.
void ForgetCreatedFile(const char* path);
void ForgetCreatedFiles();
// Removes every remembered file. Async-signal-safe; files created after it
// started remove themselves.
void RemoveCreatedFiles();

// Holds SIGINT and SIGTERM back in this thread while it lives: a file is
// created and tracked inside one, so that no signal finds it made but not
// yet tracked.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld();
  ~TerminatingSignalsHeld();
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

extern "C" {
// A host program that removes the run's files when SIGINT or SIGTERM ends
// it defines and exports this pointer; the library sets it to
// RemoveCreatedFiles when it first makes a file. A reference, not an export
// of the library: without such a host it stays unresolved and unused.
extern void (*zembra_remove_run_files)(void) __attribute__((weak, visibility("default")));
}
