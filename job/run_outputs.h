// The PDFs one run has saved: no later document of the run replaces one of
// them, and no source is deleted that is one of them.
#pragma once

#include <string>

// Forgets the PDFs of the last run; called when a run starts.
void StartRunOutputs();

// The name itself, or, when it leads to a PDF saved earlier in this run,
// the first of name-2.pdf, name-3.pdf ... that does not, with a log line.
std::string DistinctOutputName(const std::string& name);

// Remembers a PDF just saved under name.
void RememberSavedOutput(const char* name);

// True when path itself (not what a link leads to) is a PDF this run saved.
bool IsSavedOutput(const char* path);

// True when path leads to a PDF this run saved, or to the same file as target.
bool LeadsToOutput(const char* path, const char* target);
