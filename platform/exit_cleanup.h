// The files a run has made and not yet removed, kept where a host can
// remove them from a signal handler before the signal ends the process.
#pragma once

// Remembers a file just created (paths of 256 bytes or more are not kept).
void TrackCreatedFile(const char* path);
// Drops one path, or every path, once the files are gone or handed over.
void ForgetCreatedFile(const char* path);
void ForgetCreatedFiles();
// Removes every remembered file. Async-signal-safe; files created after it
// started remove themselves.
void RemoveCreatedFiles();

extern "C" {
// A host program that removes the run's files when SIGINT or SIGTERM ends
// it defines and exports this pointer; the library sets it to
// RemoveCreatedFiles when it first makes a file. A reference, not an export
// of the library: without such a host it stays unresolved and unused.
extern void (*zembra_remove_run_files)(void) __attribute__((weak, visibility("default")));
}
